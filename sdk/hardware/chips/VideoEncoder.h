// The video encoders: the I2C-controlled chips behind the analogue outputs
// (SAA7128 on most cards, ADV7343 on the cards 0x7A20 and 0x7A30) and the
// FPGA's SDI output. The board support creates them by card id and drives
// them for bring-up and shutdown, the standard, genlock or free run, the
// output selection and the self test.
//
// An encoder stores no setting and writes no log file. Every register
// access is a one-byte transfer through the card's I2C master; the encoders
// take no lock. Every operation returns 1 except a failed TestWrite.
#pragma once

#include <cstdint>

class CIicMasterPro;

class CVideoEncoder {
public:
    // Addresses 0 until a derived class sets them; the master is not owned.
    explicit CVideoEncoder(CIicMasterPro* pIicMaster);
    virtual ~CVideoEncoder() = default;
    CVideoEncoder(const CVideoEncoder&) = delete;
    CVideoEncoder& operator=(const CVideoEncoder&) = delete;

    virtual int Initialize() { return 1; }
    virtual int Shutdown() { return 1; }
    // One byte through the read address into a cleared word.
    virtual int ReadRegister(std::uint8_t ucRegister, std::uint32_t* puiValue);
    // The low byte through the write address.
    virtual int WriteRegister(std::uint8_t ucRegister, std::uint32_t uiValue);
    virtual int SetVideoModePal() { return 1; }
    virtual int SetVideoModeNtsc() { return 1; }
    virtual int SetFreeRunMode() { return 1; }
    virtual int SetGenlockMode(int) { return 1; }
    virtual int EnableRealTimeControl(int) { return 1; }
    virtual int DisableRealTimeControl() { return 1; }
    virtual int Reserved10() { return 1; }
    virtual int Reserved11() { return 1; }
    virtual int Reserved12() { return 1; }
    virtual int Reserved13() { return 1; }
    virtual int Reserved14() { return 1; }
    virtual int Reserved15() { return 1; }
    virtual int Reserved16() { return 1; }
    virtual int Reserved17() { return 1; }
    virtual int EnableSyncBit() { return 1; }
    virtual int DisableSyncBit() { return 1; }
    virtual int SetChromaPhase(int) { return 1; }
    virtual int EnableOutputBit() { return 1; }
    virtual int DisableOutputBit() { return 1; }
    virtual int SelectOutputFormatA() { return 1; }
    virtual int SelectOutputFormatB() { return 1; }
    virtual int SelectOutputFormatC() { return 1; }
    virtual int SelectOutputFormatD() { return 1; }
    // The chip's write test; 0 (after a message box) on a mismatch.
    virtual int TestWrite() { return 1; }

    std::uint8_t m_ucWriteAddress;
    std::uint8_t m_ucReadAddress;
    CIicMasterPro* m_pIicMaster;

protected:
    void Write(std::uint8_t ucRegister, std::uint8_t ucValue);
    // Bits of the register := value, read through `read`, written through `write`.
    void WriteBits(std::uint8_t ucWrite, std::uint8_t ucRead, std::uint8_t ucRegister,
                   std::uint8_t ucValue, std::uint8_t ucShift, std::uint8_t ucWidth);
};

class CVideoEncoderSaa7128 : public CVideoEncoder {
public:
    // At 0x88 until the board moves it with SetAlternateAddress.
    explicit CVideoEncoderSaa7128(CIicMasterPro* pIicMaster);

    int Initialize() override; // 104 pairs
    int Shutdown() override;
    int SetVideoModePal() override;
    int SetVideoModeNtsc() override;
    // Real-time control off (0x62 bit 7), then the sync bit off (0x5E bit 6).
    int SetFreeRunMode() override;
    int DisableRealTimeControl() override;
    int EnableSyncBit() override;
    int DisableSyncBit() override;
    int SetChromaPhase(int iValue) override; // register 0x5A
    int EnableOutputBit() override;
    int DisableOutputBit() override;
    int TestWrite() override; // register 0x26

    void SetAlternateAddress(); // 0x8C for both directions
    void EnableOutputs();
    void DisableOutputs();
    void SetRegister3ABit3();
};

class CVideoEncoderAdv7343 : public CVideoEncoder {
public:
    // At 0x54 / 0x55 (boards below version 0x020100).
    explicit CVideoEncoderAdv7343(CIicMasterPro* pIicMaster);
    CVideoEncoderAdv7343(CIicMasterPro* pIicMaster, std::uint8_t ucWriteAddress,
                         std::uint8_t ucReadAddress);

    int Shutdown() override;
    int SetVideoModePal() override;
    int SetVideoModeNtsc() override;
    int SetFreeRunMode() override;
    int SetGenlockMode(int iFlag) override;
    // Register 0x84 bits 1-2: 1 for a non-zero flag, 3 for 0; a debug line first.
    int EnableRealTimeControl(int iFlag) override;
    int DisableRealTimeControl() override;
    int EnableOutputBit() override;
    int DisableOutputBit() override;
    int TestWrite() override; // register 0x84
};

// The FPGA's SDI output: every operation as the base, without I2C traffic.
class CVideoEncoderFpgaSdi : public CVideoEncoder {
public:
    explicit CVideoEncoderFpgaSdi(CIicMasterPro* pIicMaster);
};

// A further encoder of the family that no card of this family carries: the
// board never creates it. It behaves as the base.
class CVideoEncoderSaa7105 : public CVideoEncoder {
public:
    explicit CVideoEncoderSaa7105(CIicMasterPro* pIicMaster);
};
