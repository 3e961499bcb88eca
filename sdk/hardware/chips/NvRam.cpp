/*
 * Maps each card setting to fixed bytes of the card's 256-byte I2C EEPROM and moves those bytes
 * one single-byte transfer at a time through the card's I2C master. Every getter and setter ends
 * in WriteBytes or ReadBytes, mostly through SetByte and GetByte or the clamping pair that adds
 * each setting's range. WriteBytes and ReadBytes issue one transfer per address and pause after
 * each. The bus addresses come from a derived class such as CVx4000dxNvRam. Multi-byte values are
 * split and joined most significant byte first by two local helpers, and the board record is
 * guarded by a valid byte that is written last.
 */
#include "hardware/chips/NvRam.h"

#include "hardware/base/Pauses.h"
#include "hardware/chips/IicMaster.h"

#include "os/thread.h"

namespace {

// The EEPROM map.
constexpr std::uint8_t kSelfTestArea = 0; // 48 bytes
// SelfTest overwrites bytes 0-47, so no setting is mapped there; the settings map starts at 56.
constexpr int kSelfTestBytes = 48;
constexpr std::uint8_t kVideoMode = 56;
constexpr std::uint8_t kSyncSource = 57;
constexpr std::uint8_t kVideoSource0 = 58;
constexpr std::uint8_t kSetting59 = 59;
constexpr std::uint8_t kInputLockMode = 60;
constexpr std::uint8_t kChromaPhase = 61;
constexpr std::uint8_t kLinePhase = 62;
constexpr std::uint8_t kFieldPhase = 63;
constexpr std::uint8_t kRegister48 = 64;
constexpr std::uint8_t kControl0Bit3 = 65;
constexpr std::uint8_t kSetting70 = 70;
constexpr std::uint8_t kAudioSource0 = 89;
// Outputs 0-3 use 90-93, with their owning channel at 209-212; the audio pair uses 214-217 for
// values and 218-221 for owners.
constexpr std::uint8_t kVideoOutput = 90; // + output
constexpr std::uint8_t kMediaAudioLevel = 94;
constexpr std::uint8_t kCapturedAudioLevel = 95;
constexpr std::uint8_t kSetting96 = 96;
constexpr std::uint8_t kSetting100 = 100;
constexpr std::uint8_t kSwitchFlag = 123;
// Four bytes, 124-127, stored in the caller's order without any byte-order conversion.
constexpr std::uint8_t kBoardVersion = 124; // 4 bytes
constexpr std::uint8_t kSaturation1 = 192;  // + input
constexpr std::uint8_t kVideoSource1 = 208;
constexpr std::uint8_t kVideoOutputOwner = 209; // + output
constexpr std::uint8_t kAudioSource1 = 213;
constexpr std::uint8_t kAudioOutput = 214;      // + output
constexpr std::uint8_t kAudioOutputOwner = 218; // + output
constexpr std::uint8_t kSetting223 = 223;       // 4 bytes
// The board record spans 240-252: field 1 at 240-241, the valid flag at 242, field 2 at 243-244,
// field 3 at 245-248 and field 4 at 249-252.
constexpr std::uint8_t kRecordField1 = 240;
constexpr std::uint8_t kRecordValid = 242;
constexpr std::uint8_t kRecordField2 = 243;
constexpr std::uint8_t kRecordField3 = 245;
constexpr std::uint8_t kRecordField4 = 249;

// Per input 0-3: brightness, contrast, saturation component 0, hue.
constexpr std::uint8_t kBrightness[4] = {66, 176, 180, 184};
// Input 0 keeps its four controls at 66-69, and inputs 1-3 keep theirs in blocks of four from 176;
// each table is indexed only after ValidIndex.
constexpr std::uint8_t kContrast[4] = {67, 177, 181, 185};
constexpr std::uint8_t kSaturation0[4] = {68, 178, 182, 186};
constexpr std::uint8_t kHue[4] = {69, 179, 183, 187};

// The pause after every byte read or written; a test may shorten it, down to the part's
// write cycle.
constexpr int kBytePauseMs = 20;
constexpr int kWriteCycleMs = 5;

// Guards every index into the four-entry tables and every output offset, so an input of 4 or -1
// never reaches them.
bool ValidIndex(int i) {
    return i >= 0 && i < 4;
}

// Writes the low `bytes` bytes of v, most significant first; with bytes 2, 0x12345 gives 0x23,
// 0x45 and the higher bits are dropped.
void BigEndian(std::uint32_t v, std::uint8_t* out, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
    }
}

// Inverse of BigEndian: 0x12, 0x34 with bytes 2 gives 0x1234.
std::uint32_t FromBigEndian(const std::uint8_t* in, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = v << 8 | in[i];
    }
    return v;
}

} // namespace

// Both bus addresses start at 0 and no-card mode starts off; CVx4000dxNvRam sets the addresses
// afterwards.
CNonvolatileRam::CNonvolatileRam(CIicMaster* pIicMaster)
    : m_pIicMaster(pIicMaster), m_ucWriteAddress(0), m_ucReadAddress(0), m_bSimulation(0) {}

// ---- bytes ----

int CNonvolatileRam::WriteBytes(std::uint8_t ucAddress, const std::uint8_t* pucBytes, int iCount) {
    // ok is ANDed rather than returned early, so every byte is attempted even after one fails, and
    // the result is 1 only if all went through.
    int ok = 1;
    for (int i = 0; i < iCount; ++i) {
        // The address wraps in 8 bits: a start of 254 with count 4 writes 254, 255, 0 and 1.
        auto address = static_cast<std::uint8_t>(ucAddress + i);
        ok &= m_pIicMaster->Write(m_ucWriteAddress, address, &pucBytes[i], 1) != 0 ? 1 : 0;
        // The pause follows every byte, the last included, so a following transfer starts only
        // after it has passed.
        os::Sleep(static_cast<os::DWORD>(SettlePauseMs(kBytePauseMs, kWriteCycleMs)));
    }
    return ok;
}

int CNonvolatileRam::ReadBytes(std::uint8_t ucAddress, std::uint8_t* pucBuffer, int iCount) {
    int ok = 1;
    for (int i = 0; i < iCount; ++i) {
        auto address = static_cast<std::uint8_t>(ucAddress + i);
        // Reads take the same per-byte pause as writes; a failed byte keeps whatever the master
        // left in its slot, and the loop goes on.
        ok &= m_pIicMaster->Read(m_ucReadAddress, address, &pucBuffer[i], 1) != 0 ? 1 : 0;
        os::Sleep(static_cast<os::DWORD>(SettlePauseMs(kBytePauseMs, kWriteCycleMs)));
    }
    return ok;
}

int CNonvolatileRam::SetByte(std::uint8_t ucAddress, std::uint32_t uiValue) {
    // Only the low byte is kept: 0x1234 stores 0x34, and -1 stores 0xFF.
    auto byte = static_cast<std::uint8_t>(uiValue);
    return WriteBytes(ucAddress, &byte, 1);
}

int CNonvolatileRam::GetByte(std::uint8_t ucAddress, std::uint8_t* pucByte) {
    // The local byte shields the caller: *pucByte changes only after a successful read.
    std::uint8_t byte = 0xFF;
    if (!ReadBytes(ucAddress, &byte, 1)) {
        return 0;
    }
    *pucByte = byte;
    return 1;
}

int CNonvolatileRam::SetClamped(std::uint8_t ucAddress, int iValue, std::uint32_t uiMax) {
    // The cast makes negative values huge, so they clamp to the maximum too: -1 with max 1 stores
    // 1.
    auto v = static_cast<std::uint32_t>(iValue);
    return SetByte(ucAddress, v > uiMax ? uiMax : v);
}

int CNonvolatileRam::GetClamped(std::uint8_t ucAddress, int* piValue, std::uint32_t uiMax) {
    std::uint8_t byte = 0;
    if (!GetByte(ucAddress, &byte)) {
        return 0;
    }
    *piValue = static_cast<int>(byte > uiMax ? uiMax : byte);
    return 1;
}

// ---- board identity ----

int CNonvolatileRam::WriteBoardVersion(const std::uint8_t aucVersion[4]) {
    return WriteBytes(kBoardVersion, aucVersion, 4);
}

int CNonvolatileRam::ReadBoardVersion(std::uint8_t aucVersion[4]) {
    // Copied only after all four reads succeed, so a failed read leaves the caller's array
    // unchanged.
    std::uint8_t bytes[4];
    if (!ReadBytes(kBoardVersion, bytes, 4)) {
        return 0;
    }
    for (int i = 0; i < 4; ++i) {
        aucVersion[i] = bytes[i];
    }
    return 1;
}

int CNonvolatileRam::SetBoardRecord(int iField1, int iValid, int iField2, int iField3,
                                    int iField4) {
    // Any other valid value is refused before any write, so the stored record stays as it was.
    if (iValid != 1) {
        return 0;
    }
    // The valid flag is down while the fields change, so a reader in another
    // process never takes a half-written record for a valid one.
    std::uint8_t flag = 0;
    int ok = WriteBytes(kRecordValid, &flag, 1);
    std::uint8_t field[4];
    // One four-byte buffer serves every field: iField1 0x0102 lands as 0x01 at 240 and 0x02 at
    // 241.
    BigEndian(static_cast<std::uint32_t>(iField1), field, 2);
    ok &= WriteBytes(kRecordField1, field, 2);
    BigEndian(static_cast<std::uint32_t>(iField2), field, 2);
    ok &= WriteBytes(kRecordField2, field, 2);
    BigEndian(static_cast<std::uint32_t>(iField3), field, 4);
    ok &= WriteBytes(kRecordField3, field, 4);
    BigEndian(static_cast<std::uint32_t>(iField4), field, 4);
    ok &= WriteBytes(kRecordField4, field, 4);
    // A failure in any step, the flag clear included, skips the final write, so GetBoardRecord
    // fails until a full rewrite succeeds.
    if (!ok) {
        return 0; // the flag stays down
    }
    // Set last, and only after every field byte went through.
    flag = 1;
    return WriteBytes(kRecordValid, &flag, 1);
}

int CNonvolatileRam::GetBoardRecord(int* piField1, int* piValid, int* piField2, int* piField3,
                                    int* piField4) {
    std::uint8_t valid = 0;
    if (!GetByte(kRecordValid, &valid)) {
        return 0;
    }
    *piValid = valid;
    // The valid byte reaches the caller even when it is not 1, so a 0 or a blank 0xFF is reported
    // alongside the failure.
    if (valid != 1) {
        return 0;
    }
    // Fields land in locals first: the outputs change only when all four reads succeed, and the ||
    // chain stops at the first read that fails.
    std::uint8_t f1[2], f2[2], f3[4], f4[4];
    if (!ReadBytes(kRecordField1, f1, 2) || !ReadBytes(kRecordField2, f2, 2) ||
        !ReadBytes(kRecordField3, f3, 4) || !ReadBytes(kRecordField4, f4, 4)) {
        return 0;
    }
    *piField1 = static_cast<int>(FromBigEndian(f1, 2));
    *piField2 = static_cast<int>(FromBigEndian(f2, 2));
    *piField3 = static_cast<int>(FromBigEndian(f3, 4));
    *piField4 = static_cast<int>(FromBigEndian(f4, 4));
    return 1;
}

int CNonvolatileRam::SetSwitchFlag(int iValue) {
    // Any non-zero value stores 1, so the byte is 0 or 1 once written.
    return SetByte(kSwitchFlag, iValue != 0 ? 1 : 0);
}

int CNonvolatileRam::GetSwitchFlag(int* piValue) {
    std::uint8_t byte = 0;
    if (!GetByte(kSwitchFlag, &byte)) {
        return 0;
    }
    *piValue = byte == 1 ? 1 : 0;
    return 1;
}

// ---- video standard, sync, sources ----

int CNonvolatileRam::GetVideoMode(int* piValue) {
    // No-card mode answers 1 without touching the bus; the setter has no such shortcut and still
    // writes.
    if (m_bSimulation) {
        *piValue = 1;
        return 1;
    }
    return GetClamped(kVideoMode, piValue, 1);
}

int CNonvolatileRam::SetVideoMode(int iValue) {
    return SetClamped(kVideoMode, iValue, 1);
}

int CNonvolatileRam::GetSyncSource(int* piValue) {
    // Max 0xFF can never clamp a byte; the call only widens the stored byte to int.
    return GetClamped(kSyncSource, piValue, 0xFF);
}

int CNonvolatileRam::SetSyncSource(int iValue) {
    // The setter keeps the low byte instead of clamping, so 300 stores 44.
    return SetByte(kSyncSource, static_cast<std::uint32_t>(iValue));
}

int CNonvolatileRam::GetVideoSource(int iChannel, int* piValue) {
    // Only channels 0 and 1 have a slot.
    if (iChannel != 0 && iChannel != 1) {
        return 0;
    }
    return GetClamped(iChannel == 0 ? kVideoSource0 : kVideoSource1, piValue, 0xFF);
}

int CNonvolatileRam::SetVideoSource(int iChannel, int iValue) {
    if (iChannel != 0 && iChannel != 1) {
        return 0;
    }
    return SetByte(iChannel == 0 ? kVideoSource0 : kVideoSource1,
                   static_cast<std::uint32_t>(iValue));
}

int CNonvolatileRam::GetVideoOutputSource(int iChannel, int iOutput, int* piValue) {
    if (!ValidIndex(iOutput)) {
        return 0;
    }
    std::uint8_t owner = 0;
    // The owner byte is compared with the channel's low byte, so only the channel that last set
    // this output gets its value; a blank 0xFF owner matches neither channel 0 nor 1.
    if (!GetByte(static_cast<std::uint8_t>(kVideoOutputOwner + iOutput), &owner) ||
        owner != static_cast<std::uint8_t>(iChannel)) {
        return 0;
    }
    return GetClamped(static_cast<std::uint8_t>(kVideoOutput + iOutput), piValue, 0xFF);
}

int CNonvolatileRam::SetVideoOutputSource(int iChannel, int iOutput, int iValue) {
    if (!ValidIndex(iOutput)) {
        return 0;
    }
    // The owner is written before the value, and both writes are attempted; if the value write
    // fails, the owner already names the new channel.
    int ok = SetByte(static_cast<std::uint8_t>(kVideoOutputOwner + iOutput),
                     static_cast<std::uint32_t>(iChannel));
    ok &= SetByte(static_cast<std::uint8_t>(kVideoOutput + iOutput),
                  static_cast<std::uint32_t>(iValue));
    return ok;
}

int CNonvolatileRam::GetSetting59(int* piValue) {
    return GetClamped(kSetting59, piValue, 3);
}

int CNonvolatileRam::SetSetting59(int iValue) {
    return SetClamped(kSetting59, iValue, 3);
}

int CNonvolatileRam::GetVideoInputLockMode(int* piValue) {
    return GetClamped(kInputLockMode, piValue, 1);
}

int CNonvolatileRam::SetVideoInputLockMode(int iValue) {
    return SetClamped(kInputLockMode, iValue, 1);
}

int CNonvolatileRam::GetAudioSource(int iChannel, int* piValue) {
    if (iChannel != 0 && iChannel != 1) {
        return 0;
    }
    return GetClamped(iChannel == 0 ? kAudioSource0 : kAudioSource1, piValue, 0xFF);
}

int CNonvolatileRam::SetAudioSource(int iChannel, int iValue) {
    if (iChannel != 0 && iChannel != 1) {
        return 1;
    }
    return SetByte(iChannel == 0 ? kAudioSource0 : kAudioSource1,
                   static_cast<std::uint32_t>(iValue));
}

int CNonvolatileRam::GetAudioOutputSource(int iChannel, int iOutput, int* piValue) {
    if (!ValidIndex(iOutput)) {
        return 0;
    }
    std::uint8_t owner = 0;
    // The same ownership check as for video outputs, made against 218 + output.
    if (!GetByte(static_cast<std::uint8_t>(kAudioOutputOwner + iOutput), &owner) ||
        owner != static_cast<std::uint8_t>(iChannel)) {
        return 0;
    }
    return GetClamped(static_cast<std::uint8_t>(kAudioOutput + iOutput), piValue, 0xFF);
}

int CNonvolatileRam::SetAudioOutputSource(int iChannel, int iOutput, int iValue) {
    if (!ValidIndex(iOutput)) {
        return 0;
    }
    // Owner first, then value, and both are attempted, as for video outputs.
    int ok = SetByte(static_cast<std::uint8_t>(kAudioOutputOwner + iOutput),
                     static_cast<std::uint32_t>(iChannel));
    ok &= SetByte(static_cast<std::uint8_t>(kAudioOutput + iOutput),
                  static_cast<std::uint32_t>(iValue));
    return ok;
}

// ---- phases and FPGA settings ----

int CNonvolatileRam::GetChromaPhase(int* piValue) {
    return GetClamped(kChromaPhase, piValue, 0xFF);
}
int CNonvolatileRam::SetChromaPhase(int iValue) {
    return SetClamped(kChromaPhase, iValue, 0xFF);
}
int CNonvolatileRam::GetLinePhase(int* piValue) {
    return GetClamped(kLinePhase, piValue, 0xFF);
}
int CNonvolatileRam::SetLinePhase(int iValue) {
    return SetClamped(kLinePhase, iValue, 0xFF);
}
int CNonvolatileRam::GetFieldPhase(int* piValue) {
    return GetClamped(kFieldPhase, piValue, 0xFF);
}
int CNonvolatileRam::SetFieldPhase(int iValue) {
    return SetClamped(kFieldPhase, iValue, 0xFF);
}
int CNonvolatileRam::GetRegister48Setting(int* piValue) {
    return GetClamped(kRegister48, piValue, 0xFF);
}
int CNonvolatileRam::SetRegister48Setting(int iValue) {
    return SetClamped(kRegister48, iValue, 0xFF);
}
int CNonvolatileRam::GetSetting70(int* piValue) {
    return GetClamped(kSetting70, piValue, 5);
}
int CNonvolatileRam::SetSetting70(int iValue) {
    return SetClamped(kSetting70, iValue, 5);
}
int CNonvolatileRam::GetControl0Bit3Setting(int* piValue) {
    return GetClamped(kControl0Bit3, piValue, 1);
}
int CNonvolatileRam::SetControl0Bit3Setting(int iValue) {
    return SetClamped(kControl0Bit3, iValue, 1);
}

// ---- picture controls ----

int CNonvolatileRam::GetVideoInputContrast(int iInput, int* piValue) {
    // An out-of-range input returns 0 before the table is indexed.
    return ValidIndex(iInput) ? GetClamped(kContrast[iInput], piValue, 0xFF) : 0;
}
int CNonvolatileRam::SetVideoInputContrast(int iInput, int iValue) {
    return ValidIndex(iInput) ? SetClamped(kContrast[iInput], iValue, 0xFF) : 0;
}
int CNonvolatileRam::GetVideoInputBrightness(int iInput, int* piValue) {
    return ValidIndex(iInput) ? GetClamped(kBrightness[iInput], piValue, 0xFF) : 0;
}
int CNonvolatileRam::SetVideoInputBrightness(int iInput, int iValue) {
    return ValidIndex(iInput) ? SetClamped(kBrightness[iInput], iValue, 0xFF) : 0;
}
int CNonvolatileRam::GetVideoInputHue(int iInput, int* piValue) {
    return ValidIndex(iInput) ? GetClamped(kHue[iInput], piValue, 0xFF) : 0;
}
int CNonvolatileRam::SetVideoInputHue(int iInput, int iValue) {
    return ValidIndex(iInput) ? SetClamped(kHue[iInput], iValue, 0xFF) : 0;
}

int CNonvolatileRam::GetVideoInputSaturation(int iInput, int iComponent, int* piValue) {
    if (!ValidIndex(iInput)) {
        return 0;
    }
    // Component 0 takes the table entry; every other component, 1, 7 or -1 alike, shares 192 +
    // input.
    std::uint8_t address =
        iComponent == 0 ? kSaturation0[iInput] : static_cast<std::uint8_t>(kSaturation1 + iInput);
    return GetClamped(address, piValue, 0xFF);
}

int CNonvolatileRam::SetVideoInputSaturation(int iInput, int iComponent, int iValue) {
    if (!ValidIndex(iInput)) {
        return 0;
    }
    std::uint8_t address =
        iComponent == 0 ? kSaturation0[iInput] : static_cast<std::uint8_t>(kSaturation1 + iInput);
    return SetClamped(address, iValue, 0xFF);
}

// ---- audio levels and further settings ----

int CNonvolatileRam::SetMediaAudioLevel(int iValue) {
    return SetClamped(kMediaAudioLevel, iValue, 0xFF);
}
int CNonvolatileRam::GetMediaAudioLevel(int* piValue) {
    return GetClamped(kMediaAudioLevel, piValue, 0xFF);
}
int CNonvolatileRam::SetCapturedAudioLevel(int iValue) {
    return SetClamped(kCapturedAudioLevel, iValue, 0xFF);
}
int CNonvolatileRam::GetCapturedAudioLevel(int* piValue) {
    return GetClamped(kCapturedAudioLevel, piValue, 0xFF);
}
int CNonvolatileRam::SetSetting96(int iValue) {
    return SetByte(kSetting96, static_cast<std::uint32_t>(iValue));
}
// The raw byte, with no clamp, goes straight into the caller's byte.
int CNonvolatileRam::GetSetting96(std::uint8_t* pucValue) {
    return GetByte(kSetting96, pucValue);
}
int CNonvolatileRam::SetSetting100(int iValue) {
    return SetByte(kSetting100, static_cast<std::uint32_t>(iValue));
}
int CNonvolatileRam::GetSetting100(std::uint8_t* pucValue) {
    return GetByte(kSetting100, pucValue);
}
int CNonvolatileRam::SetSetting223(const std::uint8_t aucValue[4]) {
    return WriteBytes(kSetting223, aucValue, 4);
}
int CNonvolatileRam::GetSetting223(std::uint8_t aucValue[4]) {
    // As for the board version, the caller's array changes only after all four reads succeed.
    std::uint8_t bytes[4];
    if (!ReadBytes(kSetting223, bytes, 4)) {
        return 0;
    }
    for (int i = 0; i < 4; ++i) {
        aucValue[i] = bytes[i];
    }
    return 1;
}

// ---- self test ----

int CNonvolatileRam::SelfTest() {
    // Each address gets its own index as its value, so two addresses that reach the same cell show
    // up as a mismatch on readback.
    for (int i = 0; i < kSelfTestBytes; ++i) {
        auto byte = static_cast<std::uint8_t>(i);
        // Write results are ignored here; a failed write is caught by the readback that follows.
        WriteBytes(static_cast<std::uint8_t>(kSelfTestArea + i), &byte, 1);
    }
    for (int i = 0; i < kSelfTestBytes; ++i) {
        std::uint8_t byte = 0;
        if (!ReadBytes(static_cast<std::uint8_t>(kSelfTestArea + i), &byte, 1) || byte != i) {
            return 0;
        }
    }
    // The second pattern checks the other bit values and, when the test passes, leaves the area at
    // the blank value 0xFF.
    for (int i = 0; i < kSelfTestBytes; ++i) {
        std::uint8_t byte = 0xFF;
        WriteBytes(static_cast<std::uint8_t>(kSelfTestArea + i), &byte, 1);
    }
    for (int i = 0; i < kSelfTestBytes; ++i) {
        std::uint8_t byte = 0;
        if (!ReadBytes(static_cast<std::uint8_t>(kSelfTestArea + i), &byte, 1) || byte != 0xFF) {
            return 0;
        }
    }
    return 1;
}

CVx4000dxNvRam::CVx4000dxNvRam(CIicMaster* pIicMaster) : CNonvolatileRam(pIicMaster) {
    // Both directions use 0xA0, since the I2C master sets the direction bit for reads itself.
    m_ucWriteAddress = 0xA0;
    m_ucReadAddress = 0xA0;
}
