// The video decoders: the I2C-controlled chips that digitise the analogue
// inputs (TVP5147 on most cards, two ADV7180 on the cards 0x7A20 and
// 0x7A30) and the FPGA's SDI input. The board support creates them by card
// id and drives them for the standard, the input selection, the genlock
// reference, the picture controls, the lock status and the self test.
//
// A decoder knows its chip's register values; it stores no setting and
// writes no log. Every register access is a one-byte transfer through the
// card's I2C master, which serialises them; the decoders take no lock.
// Operations the base leaves empty return 1 (IsInputLocked and TestWrite
// report the base answers "locked" and "passed").
#pragma once

#include <cstdint>

class CIicMasterPro;

class CVideoDecoder {
public:
    // Addresses 0 until a derived class sets them; the master is not owned.
    explicit CVideoDecoder(CIicMasterPro* pIicMaster);
    virtual ~CVideoDecoder() = default;
    CVideoDecoder(const CVideoDecoder&) = delete;
    CVideoDecoder& operator=(const CVideoDecoder&) = delete;

    // One byte through the read address; *puiValue = the byte. Returns 1.
    virtual int ReadRegister(std::uint8_t ucRegister, std::uint32_t* puiValue);
    // The low byte through the write address. Returns 1.
    virtual int WriteRegister(std::uint8_t ucRegister, std::uint32_t uiValue);
    virtual int Reserved2() { return 1; }
    virtual int Initialize() { return 1; }
    virtual int SetVideoModePal() { return 1; }
    virtual int SetVideoModeNtsc() { return 1; }
    virtual int EnableSyncReference() { return 1; }
    virtual int DisableSyncReference() { return 1; }
    virtual int RestartSyncReference() { return 1; }
    // 1 when the selected input is locked.
    virtual int IsInputLocked() { return 1; }
    // Input codes: 0 composite, 1 S-Video, 2 component, 3 SDI, 7 a further
    // input, 8 to 10 composite on the Y, U and V connectors.
    virtual int SelectInputCode0() { return 1; }
    virtual int SelectInputCode8() { return 1; }
    virtual int SelectInputCode9() { return 1; }
    virtual int SelectInputCode10() { return 1; }
    virtual int SelectInputCode1() { return 1; }
    virtual int SelectInputCode2() { return 1; }
    virtual int SelectInputCode7() { return 1; }
    virtual int SelectInputCode3() { return 1; }
    virtual int DisableInputLockMode() { return 1; }
    virtual int EnableInputLockMode() { return 1; }
    // Picture controls, value 0-255.
    virtual int SetContrast(int) { return 1; }
    virtual int SetBrightness(int) { return 1; }
    virtual int SetHue(int) { return 1; }
    virtual int SetChromaSaturation(int, int) { return 1; }
    virtual int SetSaturation(int) { return 1; }
    // The chip's write test; 0 (after a message box) on a mismatch.
    virtual int TestWrite() { return 1; }

    std::uint8_t m_ucWriteAddress;
    std::uint8_t m_ucReadAddress;
    CIicMasterPro* m_pIicMaster;

protected:
    // Register := value through the write address.
    void Write(std::uint8_t ucRegister, std::uint8_t ucValue);
    // Bits shift .. shift + width - 1 of the register := value.
    void WriteBits(std::uint8_t ucRegister, std::uint8_t ucValue, std::uint8_t ucShift,
                   std::uint8_t ucWidth);
    // 1 with the byte when the read went through.
    int Read(std::uint8_t ucRegister, std::uint8_t* pucValue);
};

class CVideoDecoderTvp5147 : public CVideoDecoder {
public:
    // At 0xB8 for writes and reads.
    explicit CVideoDecoderTvp5147(CIicMasterPro* pIicMaster);

    // 43 pairs, with a 100 ms pause after the 18th.
    int Initialize() override;
    int SetVideoModePal() override;
    int SetVideoModeNtsc() override;
    int EnableSyncReference() override;
    int DisableSyncReference() override;
    // Register 0x3A bits 1 and 2 both set; 0 when the status cannot be read.
    int IsInputLocked() override;
    int SelectInputCode0() override;
    int SelectInputCode1() override;
    int SelectInputCode2() override;
    int EnableInputLockMode() override;
    int SetContrast(int iValue) override;
    int SetBrightness(int iValue) override;
    int SetHue(int iValue) override; // value - 128
    int SetSaturation(int iValue) override;
    int TestWrite() override; // register 0xE8
};

class CVideoDecoderAdv7180 : public CVideoDecoder {
public:
    // At 0x40 / 0x41 until the board moves it.
    explicit CVideoDecoderAdv7180(CIicMasterPro* pIicMaster);

    int SetVideoModeNtsc() override;
    int EnableSyncReference() override;
    int DisableSyncReference() override;
    // Register 0x10 bit 0; 0 when the status cannot be read.
    int IsInputLocked() override;
    // The chip at 0x42 selects code 0 with the table of code 7.
    int SelectInputCode0() override;
    int SelectInputCode8() override;
    int SelectInputCode9() override;
    int SelectInputCode10() override;
    int SelectInputCode1() override;
    int SelectInputCode2() override;
    int SelectInputCode7() override;
    int SetContrast(int iValue) override;
    int SetBrightness(int iValue) override; // value - 128
    int SetHue(int iValue) override;        // value - 128
    // Component 0 to 0xE3, component 1 to 0xE4, others nothing.
    int SetChromaSaturation(int iValue, int iComponent) override;
    int TestWrite() override; // register 0xE8

    void SetFirstAddress();  // 0x40 / 0x41
    void SetSecondAddress(); // 0x42 / 0x43
};

// The FPGA's SDI input: locked, passes its test, ignores every command. It
// has no chip; its register operations reach address 0, where none answers.
class CVideoDecoderFpgaSdi : public CVideoDecoder {
public:
    explicit CVideoDecoderFpgaSdi(CIicMasterPro* pIicMaster);
};
