// The EEPROM settings store: the card's settings, board version and board
// record in the card's I2C EEPROM (256 bytes), one getter and one setter per
// setting. It is the only code that knows where each setting lives.
//
// Every byte is one I2C transfer through the card's I2C master followed by a
// 20 ms pause (the EEPROM's write cycle), so a one-byte setting costs about
// 20 ms. Setters clamp their argument and getters their stored byte as the
// map below says.
//
// Results: 1 on success. A setter whose transfer fails returns 0; a getter
// whose transfer fails returns 0 and leaves its output as it was (a blank
// EEPROM reads 0xFF, which is not a failure and passes the read clamps).
// Index arguments out of range (channel, output, input) return 0 without an
// EEPROM access, except SetAudioSource, which returns 1.
//
// Threads: any; the store holds no lock of its own. Each byte transfer is
// serialised by the I2C master; a value of several bytes is not written
// atomically, except that the board record's valid flag is cleared while
// the record is rewritten.
#pragma once

#include <cstdint>

class CIicMaster;

class CNonvolatileRam {
public:
    // Keeps the I2C master (not owned); the bus addresses are the derived class's.
    explicit CNonvolatileRam(CIicMaster* pIicMaster);
    virtual ~CNonvolatileRam() = default;
    CNonvolatileRam(const CNonvolatileRam&) = delete;
    CNonvolatileRam& operator=(const CNonvolatileRam&) = delete;

    // ---- board identity ----
    // Bytes 124-127 as given / as stored (lowest byte of the version first).
    virtual int WriteBoardVersion(const std::uint8_t aucVersion[4]);
    virtual int ReadBoardVersion(std::uint8_t aucVersion[4]);
    // Fields 1 (16 bit, 240), 2 (16 bit, 243), 3 and 4 (32 bit, 245 and 249),
    // most significant byte first; valid flag at 242. Refused (nothing
    // written) unless valid is 1.
    virtual int SetBoardRecord(int iField1, int iValid, int iField2, int iField3, int iField4);
    // Fails unless byte 242 is 1 (then only the valid flag is delivered).
    virtual int GetBoardRecord(int* piField1, int* piValid, int* piField2, int* piField3,
                               int* piField4);
    // 123: non-zero stores 1; reads 1 only for a stored 1.
    virtual int SetSwitchFlag(int iValue);
    virtual int GetSwitchFlag(int* piValue);

    // ---- video standard, sync, sources ----
    // 56: 1 = 625 lines, 0 = 525; 2 and above are 1 both ways. In no-card
    // mode the getter reports 1 without an access.
    virtual int GetVideoMode(int* piValue);
    virtual int SetVideoMode(int iValue);
    virtual int GetSyncSource(int* piValue); // 57, low byte
    virtual int SetSyncSource(int iValue);
    // Channel 0: 58, channel 1: 208.
    virtual int GetVideoSource(int iChannel, int* piValue);
    virtual int SetVideoSource(int iChannel, int iValue);
    // Outputs 0-3: value at 90 + output, owning channel at 209 + output; the
    // getter fails when another channel owns the output.
    virtual int GetVideoOutputSource(int iChannel, int iOutput, int* piValue);
    virtual int SetVideoOutputSource(int iChannel, int iOutput, int iValue);
    virtual int GetSetting59(int* piValue); // 59, 0-3
    virtual int SetSetting59(int iValue);
    virtual int GetVideoInputLockMode(int* piValue); // 60, 0-1
    virtual int SetVideoInputLockMode(int iValue);
    // Channel 0: 89, channel 1: 213.
    virtual int GetAudioSource(int iChannel, int* piValue);
    virtual int SetAudioSource(int iChannel, int iValue);
    // Outputs 0-3: value at 214 + output, owning channel at 218 + output.
    virtual int GetAudioOutputSource(int iChannel, int iOutput, int* piValue);
    virtual int SetAudioOutputSource(int iChannel, int iOutput, int iValue);

    // ---- phases and FPGA settings (0-255 unless noted) ----
    virtual int GetChromaPhase(int* piValue); // 61
    virtual int SetChromaPhase(int iValue);
    virtual int GetLinePhase(int* piValue); // 62
    virtual int SetLinePhase(int iValue);
    virtual int GetFieldPhase(int* piValue); // 63
    virtual int SetFieldPhase(int iValue);
    virtual int GetRegister48Setting(int* piValue); // 64
    virtual int SetRegister48Setting(int iValue);
    virtual int GetSetting70(int* piValue); // 70, 0-5
    virtual int SetSetting70(int iValue);
    virtual int GetControl0Bit3Setting(int* piValue); // 65, 0-1
    virtual int SetControl0Bit3Setting(int iValue);

    // ---- picture controls of inputs 0-3 ----
    virtual int GetVideoInputContrast(int iInput, int* piValue); // 67, 177, 181, 185
    virtual int SetVideoInputContrast(int iInput, int iValue);
    virtual int GetVideoInputBrightness(int iInput, int* piValue); // 66, 176, 180, 184
    virtual int SetVideoInputBrightness(int iInput, int iValue);
    virtual int GetVideoInputHue(int iInput, int* piValue); // 69, 179, 183, 187
    virtual int SetVideoInputHue(int iInput, int iValue);
    // Component 0: 68, 178, 182, 186; any other component: 192-195.
    virtual int GetVideoInputSaturation(int iInput, int iComponent, int* piValue);
    virtual int SetVideoInputSaturation(int iInput, int iComponent, int iValue);

    // ---- audio levels and further settings ----
    virtual int SetMediaAudioLevel(int iValue); // 94
    virtual int GetMediaAudioLevel(int* piValue);
    virtual int SetCapturedAudioLevel(int iValue); // 95
    virtual int GetCapturedAudioLevel(int* piValue);
    virtual int SetSetting96(int iValue); // 96, low byte
    virtual int GetSetting96(std::uint8_t* pucValue);
    virtual int SetSetting100(int iValue); // 100, low byte
    virtual int GetSetting100(std::uint8_t* pucValue);
    virtual int SetSetting223(const std::uint8_t aucValue[4]); // 223-226
    virtual int GetSetting223(std::uint8_t aucValue[4]);

    // The EEPROM test over bytes 0-47: each its own address, read back, then
    // 0xFF, read back. 0 at the first mismatch (the area is left part
    // written); about 3.8 s.
    int SelfTest();
    // count bytes, one transfer and a 20 ms pause each, at (address + i) mod
    // 256; 1 when every transfer went through.
    int WriteBytes(std::uint8_t ucAddress, const std::uint8_t* pucBytes, int iCount);
    // The same for reading; the buffer holds what the master delivered.
    int ReadBytes(std::uint8_t ucAddress, std::uint8_t* pucBuffer, int iCount);

    CIicMaster* m_pIicMaster;
    std::uint8_t m_ucWriteAddress; // bus address for writes
    std::uint8_t m_ucReadAddress;  // bus address for reads
    int m_bSimulation;             // no-card mode

private:
    int SetByte(std::uint8_t ucAddress, std::uint32_t uiValue);
    // The stored byte, or 0 with *pucByte untouched.
    int GetByte(std::uint8_t ucAddress, std::uint8_t* pucByte);
    // Clamps above `max` to `max` on both sides.
    int SetClamped(std::uint8_t ucAddress, int iValue, std::uint32_t uiMax);
    int GetClamped(std::uint8_t ucAddress, int* piValue, std::uint32_t uiMax);
};

class CVx4000dxNvRam : public CNonvolatileRam {
public:
    // The card family's EEPROM answers at 0xA0.
    explicit CVx4000dxNvRam(CIicMaster* pIicMaster);
};
