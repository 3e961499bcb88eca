// The card's I2C master: every chip driver and the EEPROM store reach the
// card's one I2C bus through it.
//
// CIicMaster is the interface: four pin operations and six transfers.
// CIicMasterPro serialises its callers across threads and processes with the
// card's two named I2C mutexes and hands each transfer to one of two
// workers: CFpgaIicMaster, which bit-banges the bus over the FPGA's I2C
// pins, or CFpgaIicMasterPro, which drives the FPGA's I2C engine. The engine
// flag chooses. CVx7000dxIicMaster, the master the card open builds, sets
// the flag to the engine before every transfer.
//
// Addresses are 8-bit bus addresses; the workers set the direction bit
// themselves, so callers may pass the even address for reads too. Every
// transfer returns 1 when every byte went through (addressed and
// acknowledged) and 0 otherwise; a failed read leaves 0xFF bytes.
//
// Threads: any thread of any process that has the card open. Every transfer
// holds both I2C mutexes (mutex 0, then mutex 1) for its whole span: the two
// guard one bus, so no transfer can interleave with another.
#pragma once

#include <atomic>
#include <cstdint>

class CFpga;
class CGlobalVars;

class CIicMaster {
public:
    CIicMaster() = default;
    virtual ~CIicMaster() = default;
    CIicMaster(const CIicMaster&) = delete;
    CIicMaster& operator=(const CIicMaster&) = delete;

    // ---- pins ----
    virtual int SetSda(int bLevel) = 0;
    virtual int GetSda(int* pbLevel) = 0;
    virtual int SetSdaDirection(int bInput) = 0; // 1: released (an input)
    virtual int SetScl(int bLevel) = 0;

    // ---- transfers ----
    // count bytes from data to registers reg, reg + 1, ...
    virtual int Write(std::uint8_t ucAddress, std::uint8_t ucRegister, const std::uint8_t* pucData,
                      std::uint8_t ucCount) = 0;
    // count bytes from registers reg, reg + 1, ... into the buffer.
    virtual int Read(std::uint8_t ucAddress, std::uint8_t ucRegister, std::uint8_t* pucBuffer,
                     std::uint8_t ucCount) = 0;
    // Reads the register through the read address, replaces bits shift to
    // shift + width - 1 by the low bits of the value, writes it back through
    // the write address.
    virtual int WriteBits(std::uint8_t ucWriteAddress, std::uint8_t ucReadAddress,
                          std::uint8_t ucRegister, const std::uint8_t* pucValue,
                          std::uint8_t ucShift, std::uint8_t ucWidth) = 0;
    // Write, also storing byte i into shadow[reg + i].
    virtual int WriteShadowed(std::uint8_t ucAddress, std::uint8_t ucRegister,
                              const std::uint8_t* pucData, std::uint8_t ucCount,
                              std::uint8_t* pucShadow) = 0;
    // Copies shadow[reg + i] into the buffer; no bus traffic.
    virtual int ReadShadow(std::uint8_t ucAddress, std::uint8_t ucRegister, std::uint8_t* pucBuffer,
                           std::uint8_t ucCount, const std::uint8_t* pucShadow) = 0;
    // WriteBits with the old byte taken from shadow[reg]; written with WriteShadowed.
    virtual int WriteBitsShadowed(std::uint8_t ucWriteAddress, std::uint8_t ucReadAddress,
                                  std::uint8_t ucRegister, const std::uint8_t* pucValue,
                                  std::uint8_t ucShift, std::uint8_t ucWidth,
                                  std::uint8_t* pucShadow) = 0;
};

// The new byte of a bit-field write: width bits at shift replaced, in 8 bits
// (width 0 changes nothing, width 8 or more replaces the whole byte).
std::uint8_t IicMergeBits(std::uint8_t ucOld, std::uint8_t ucValue, std::uint8_t ucShift,
                          std::uint8_t ucWidth);

// The bit-banged worker: the I2C protocol over the FPGA's I2C pins.
class CFpgaIicMaster : public CIicMaster {
public:
    explicit CFpgaIicMaster(CFpga* pFpga);

    int SetSda(int bLevel) override;
    int GetSda(int* pbLevel) override;
    int SetSdaDirection(int bInput) override;
    int SetScl(int bLevel) override;

    int Write(std::uint8_t ucAddress, std::uint8_t ucRegister, const std::uint8_t* pucData,
              std::uint8_t ucCount) override;
    int Read(std::uint8_t ucAddress, std::uint8_t ucRegister, std::uint8_t* pucBuffer,
             std::uint8_t ucCount) override;
    int WriteBits(std::uint8_t ucWriteAddress, std::uint8_t ucReadAddress, std::uint8_t ucRegister,
                  const std::uint8_t* pucValue, std::uint8_t ucShift,
                  std::uint8_t ucWidth) override;
    int WriteShadowed(std::uint8_t ucAddress, std::uint8_t ucRegister, const std::uint8_t* pucData,
                      std::uint8_t ucCount, std::uint8_t* pucShadow) override;
    int ReadShadow(std::uint8_t ucAddress, std::uint8_t ucRegister, std::uint8_t* pucBuffer,
                   std::uint8_t ucCount, const std::uint8_t* pucShadow) override;
    int WriteBitsShadowed(std::uint8_t ucWriteAddress, std::uint8_t ucReadAddress,
                          std::uint8_t ucRegister, const std::uint8_t* pucValue,
                          std::uint8_t ucShift, std::uint8_t ucWidth,
                          std::uint8_t* pucShadow) override;

    // Eight bits, most significant first, then one acknowledge clock; 1 when
    // the device acknowledged (and every pin change was taken).
    int WriteByte(std::uint8_t ucByte);
    // Eight bits into the destination, then the answer: acknowledge (0) or
    // not (non-zero).
    int ReadByte(std::uint8_t* pucByte, int bNack);

    CFpga* m_pFpga;

private:
    int Start();
    int Stop();
    // Write with an optional shadow table.
    int WriteBytes(std::uint8_t ucAddress, std::uint8_t ucRegister, const std::uint8_t* pucData,
                   std::uint8_t ucCount, std::uint8_t* pucShadow);
};

// The engine worker: the I2C protocol through the FPGA's I2C engine. Each
// byte is a transaction of its own (start, address, register, data, stop).
class CFpgaIicMasterPro {
public:
    explicit CFpgaIicMasterPro(CFpga* pFpga);
    virtual ~CFpgaIicMasterPro() = default;
    CFpgaIicMasterPro(const CFpgaIicMasterPro&) = delete;
    CFpgaIicMasterPro& operator=(const CFpgaIicMasterPro&) = delete;

    virtual int Write(std::uint8_t ucAddress, std::uint8_t ucRegister, const std::uint8_t* pucData,
                      std::uint8_t ucCount);
    virtual int Read(std::uint8_t ucAddress, std::uint8_t ucRegister, std::uint8_t* pucBuffer,
                     std::uint8_t ucCount);
    virtual int WriteBits(std::uint8_t ucWriteAddress, std::uint8_t ucReadAddress,
                          std::uint8_t ucRegister, const std::uint8_t* pucValue,
                          std::uint8_t ucShift, std::uint8_t ucWidth);
    virtual int WriteShadowed(std::uint8_t ucAddress, std::uint8_t ucRegister,
                              const std::uint8_t* pucData, std::uint8_t ucCount,
                              std::uint8_t* pucShadow);
    virtual int ReadShadow(std::uint8_t ucAddress, std::uint8_t ucRegister, std::uint8_t* pucBuffer,
                           std::uint8_t ucCount, const std::uint8_t* pucShadow);
    virtual int WriteBitsShadowed(std::uint8_t ucWriteAddress, std::uint8_t ucReadAddress,
                                  std::uint8_t ucRegister, const std::uint8_t* pucValue,
                                  std::uint8_t ucShift, std::uint8_t ucWidth,
                                  std::uint8_t* pucShadow);

    // One register: start, address, register, repeated start, read with
    // no-acknowledge and stop. 0 at the first engine step that fails.
    int ReadRegisterByte(std::uint8_t ucAddress, std::uint8_t ucRegister, std::uint8_t* pucByte);

    CFpga* m_pFpga;

private:
    int WriteBytes(std::uint8_t ucAddress, std::uint8_t ucRegister, const std::uint8_t* pucData,
                   std::uint8_t ucCount, std::uint8_t* pucShadow);
};

class CIicMasterPro : public CIicMaster {
public:
    // Keeps the FPGA and the global variables (which hold the I2C mutexes;
    // neither owned) and builds both workers.
    CIicMasterPro(CFpga* pFpga, CGlobalVars* pGlobalVars);
    ~CIicMasterPro() override;

    // The pins belong to the workers: these do nothing.
    int SetSda(int) override { return 1; }
    int GetSda(int*) override { return 1; }
    int SetSdaDirection(int) override { return 1; }
    int SetScl(int) override { return 1; }

    int Write(std::uint8_t ucAddress, std::uint8_t ucRegister, const std::uint8_t* pucData,
              std::uint8_t ucCount) override;
    int Read(std::uint8_t ucAddress, std::uint8_t ucRegister, std::uint8_t* pucBuffer,
             std::uint8_t ucCount) override;
    int WriteBits(std::uint8_t ucWriteAddress, std::uint8_t ucReadAddress, std::uint8_t ucRegister,
                  const std::uint8_t* pucValue, std::uint8_t ucShift,
                  std::uint8_t ucWidth) override;
    int WriteShadowed(std::uint8_t ucAddress, std::uint8_t ucRegister, const std::uint8_t* pucData,
                      std::uint8_t ucCount, std::uint8_t* pucShadow) override;
    int ReadShadow(std::uint8_t ucAddress, std::uint8_t ucRegister, std::uint8_t* pucBuffer,
                   std::uint8_t ucCount, const std::uint8_t* pucShadow) override;
    int WriteBitsShadowed(std::uint8_t ucWriteAddress, std::uint8_t ucReadAddress,
                          std::uint8_t ucRegister, const std::uint8_t* pucValue,
                          std::uint8_t ucShift, std::uint8_t ucWidth,
                          std::uint8_t* pucShadow) override;

    // CTRL1 bit 19 through the FPGA; their result.
    virtual int EnableFpgaIic();
    virtual int DisableFpgaIic();

    // 0: the bit-banged worker; any other value: the engine. Atomic, since
    // the model master sets it before it takes the mutexes.
    std::atomic<int> m_bUseEngine;
    CFpga* m_pFpga;
    CGlobalVars* m_pGlobalVars;
    CFpgaIicMaster* m_pPinMaster;
    CFpgaIicMasterPro* m_pEngineMaster;

private:
    template <typename F> int Locked(F&& fn);
};

class CVx7000dxIicMaster : public CIicMasterPro {
public:
    CVx7000dxIicMaster(CFpga* pFpga, CGlobalVars* pGlobalVars);

    // Each sets the engine flag to 1, then runs the transfer of CIicMasterPro.
    int Write(std::uint8_t ucAddress, std::uint8_t ucRegister, const std::uint8_t* pucData,
              std::uint8_t ucCount) override;
    int Read(std::uint8_t ucAddress, std::uint8_t ucRegister, std::uint8_t* pucBuffer,
             std::uint8_t ucCount) override;
    int WriteBits(std::uint8_t ucWriteAddress, std::uint8_t ucReadAddress, std::uint8_t ucRegister,
                  const std::uint8_t* pucValue, std::uint8_t ucShift,
                  std::uint8_t ucWidth) override;
    int WriteShadowed(std::uint8_t ucAddress, std::uint8_t ucRegister, const std::uint8_t* pucData,
                      std::uint8_t ucCount, std::uint8_t* pucShadow) override;
    int ReadShadow(std::uint8_t ucAddress, std::uint8_t ucRegister, std::uint8_t* pucBuffer,
                   std::uint8_t ucCount, const std::uint8_t* pucShadow) override;
    int WriteBitsShadowed(std::uint8_t ucWriteAddress, std::uint8_t ucReadAddress,
                          std::uint8_t ucRegister, const std::uint8_t* pucValue,
                          std::uint8_t ucShift, std::uint8_t ucWidth,
                          std::uint8_t* pucShadow) override;

    CGlobalVars* m_pCardGlobalVars;
};
