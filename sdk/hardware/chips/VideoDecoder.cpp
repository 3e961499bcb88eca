/*
 * Drives the analogue video decoder chips through the shared I2C master. Each operation becomes
 * register writes of three kinds: whole bytes (Write), bit fields (WriteBits, which is given both
 * addresses) or tables of "register=value" pairs sent by WriteChipTable to the write address. The
 * base leaves both addresses at 0, so each chip's constructor sets them before any call. The
 * ADV7180 can move between two address pairs, and its code-0 selection depends on the current
 * pair, so SetSecondAddress has to come before SelectInputCode0 for that chip to get the code-7
 * table.
 */
#include "hardware/chips/VideoDecoder.h"

#include "hardware/base/Pauses.h"
#include "hardware/chips/ChipTable.h"
#include "hardware/chips/IicMaster.h"

#include "os/thread.h"

namespace {

// TVP5147 start-up. Groups of E8, E9, EA, E0 write one byte through the
// chip's indirect address; the chip needs 100 ms after the reset pair 03.
constexpr const char* kTvpInitFirst = "E8=02 E9=00 EA=80 E0=01 E8=60 E9=00 EA=B0 E0=01 "
                                      "E8=16 E9=00 EA=A0 E0=16 E8=60 E9=00 EA=B0 E0=00 "
                                      "03=01 03=00";
// Sent only after the pause that follows kTvpInitFirst. Its 1E/1F pairs match what SetVideoModePal
// writes, so a freshly initialised chip starts in that mode.
constexpr const char* kTvpInitSecond = "00=0C 02=00 04=23 05=04 06=00 07=04 08=00 0E=0E 1E=70 "
                                       "1F=02 2D=00 2E=8A 33=40 34=11 35=6A 36=AF 75=16 "
                                       "E8=61 E9=00 EA=80 E0=11 E8=4D E9=00 EA=80 E0=08";
// The pause goes through SettlePauseMs before the sleep, so the wait is whatever that function
// returns for 100.
constexpr int kTvpInitPauseMs = 100;

// ADV7180 input selections.
constexpr const char* kAdvCode0First = "00=01 04=D7 0C=12 0D=88 27=58 17=41 31=02 34=66 35=37 "
                                       "36=35 3D=A2 3E=6A 3F=A0 0E=80 55=81 0E=00";
// Also used by SelectInputCode0 when the chip sits at write address 0x42. It differs from
// kAdvCode0First only in the value of register 0x00 and in lacking the 34, 35 and 36 pairs.
constexpr const char* kAdvCode7 = "00=03 04=D7 0C=12 0D=88 27=58 17=41 31=02 3D=A2 3E=6A 3F=A0 "
                                  "0E=80 55=81 0E=00";
// Codes 1 and 2 never write register 0x17. Code 1 adds 58=04, and code 2 writes 27=D8 where the
// other tables write 27=58.
constexpr const char* kAdvCode1 = "00=08 04=D7 0C=12 0D=88 27=58 31=02 3D=A2 3E=6A 3F=A0 58=04 "
                                  "0E=80 55=81 0E=00";
constexpr const char* kAdvCode2 = "00=09 04=D7 0C=12 0D=88 27=D8 31=02 3D=A2 3E=6A 3F=A0 0E=80 "
                                  "55=81 0E=00";
// The code 8, 9 and 10 tables and kAdvCode0First are identical except for register 0x00: 01, 00,
// 03 and 04.
constexpr const char* kAdvCode8 = "00=00 04=D7 0C=12 0D=88 27=58 17=41 31=02 34=66 35=37 36=35 "
                                  "3D=A2 3E=6A 3F=A0 0E=80 55=81 0E=00";
constexpr const char* kAdvCode9 = "00=03 04=D7 0C=12 0D=88 27=58 17=41 31=02 34=66 35=37 36=35 "
                                  "3D=A2 3E=6A 3F=A0 0E=80 55=81 0E=00";
constexpr const char* kAdvCode10 = "00=04 04=D7 0C=12 0D=88 27=58 17=41 31=02 34=66 35=37 36=35 "
                                   "3D=A2 3E=6A 3F=A0 0E=80 55=81 0E=00";

// Handed to ChipTestWrite by both decoders' TestWrite, so the same register number serves two
// different chips.
constexpr std::uint8_t kTestRegister = 0xE8;

} // namespace

// ---- base ----

CVideoDecoder::CVideoDecoder(CIicMasterPro* pIicMaster)
    : m_ucWriteAddress(0), m_ucReadAddress(0), m_pIicMaster(pIicMaster) {}

// Reads through the read address, which differs from the write address only on the ADV7180 (0x41
// against 0x40, 0x43 against 0x42).
int CVideoDecoder::ReadRegister(std::uint8_t ucRegister, std::uint32_t* puiValue) {
    std::uint8_t byte = 0;
    m_pIicMaster->Read(m_ucReadAddress, ucRegister, &byte, 1);
    *puiValue = byte;
    return 1;
}

// Only the low byte is sent: 0x1234 goes out as 0x34.
int CVideoDecoder::WriteRegister(std::uint8_t ucRegister, std::uint32_t uiValue) {
    auto byte = static_cast<std::uint8_t>(uiValue);
    m_pIicMaster->Write(m_ucWriteAddress, ucRegister, &byte, 1);
    return 1;
}

void CVideoDecoder::Write(std::uint8_t ucRegister, std::uint8_t ucValue) {
    m_pIicMaster->Write(m_ucWriteAddress, ucRegister, &ucValue, 1);
}

// The master receives both addresses, so bits outside shift..shift+width-1 keep their read-back
// value. Example: value 5, shift 0, width 3 sets bits 0-2 to binary 101.
void CVideoDecoder::WriteBits(std::uint8_t ucRegister, std::uint8_t ucValue, std::uint8_t ucShift,
                              std::uint8_t ucWidth) {
    m_pIicMaster->WriteBits(m_ucWriteAddress, m_ucReadAddress, ucRegister, &ucValue, ucShift,
                            ucWidth);
}

// Passes the master's result through, which IsInputLocked uses to tell a failed read from a real
// status byte.
int CVideoDecoder::Read(std::uint8_t ucRegister, std::uint8_t* pucValue) {
    return m_pIicMaster->Read(m_ucReadAddress, ucRegister, pucValue, 1);
}

// ---- TVP5147 ----

CVideoDecoderTvp5147::CVideoDecoderTvp5147(CIicMasterPro* pIicMaster) : CVideoDecoder(pIicMaster) {
    m_ucWriteAddress = 0xB8;
    m_ucReadAddress = 0xB8;
}

// The two tables must go in this order with the pause between them; os::Sleep blocks the calling
// thread for the whole wait.
int CVideoDecoderTvp5147::Initialize() {
    WriteChipTable(m_pIicMaster, m_ucWriteAddress, kTvpInitFirst);
    os::Sleep(static_cast<os::DWORD>(SettlePauseMs(kTvpInitPauseMs)));
    WriteChipTable(m_pIicMaster, m_ucWriteAddress, kTvpInitSecond);
    return 1;
}

int CVideoDecoderTvp5147::SetVideoModePal() {
    WriteChipTable(m_pIicMaster, m_ucWriteAddress, "1E=70 1F=02");
    return 1;
}

int CVideoDecoderTvp5147::SetVideoModeNtsc() {
    WriteChipTable(m_pIicMaster, m_ucWriteAddress, "1E=02 1F=00");
    return 1;
}

int CVideoDecoderTvp5147::EnableSyncReference() {
    // Register 0x31 bits 0-2 become 5. DisableSyncReference clears the same three bits.
    WriteBits(0x31, 5, 0, 3);
    return 1;
}

int CVideoDecoderTvp5147::DisableSyncReference() {
    WriteBits(0x31, 0, 0, 3);
    return 1;
}

int CVideoDecoderTvp5147::IsInputLocked() {
    std::uint8_t status = 0;
    // An unread status is no lock: a failed read would give 0xFF, all bits set.
    if (!Read(0x3A, &status)) {
        return 0;
    }
    // Both bits are required: 0x06 or 0x07 give 1, while 0x02 or 0x04 give 0.
    return (status & 0x06) == 0x06 ? 1 : 0;
}

int CVideoDecoderTvp5147::SelectInputCode0() {
    // Each input code writes the same three places: all of register 0x00, register 0x07 bits 6-7
    // and register 0x0D bit 3. Code 0 clears both fields. Codes 1 and 2 set them to the same
    // values and differ only in register 0x00.
    WriteBits(0x00, 0x0C, 0, 8);
    WriteBits(0x07, 0, 6, 2);
    WriteBits(0x0D, 0, 3, 1);
    return 1;
}

int CVideoDecoderTvp5147::SelectInputCode1() {
    WriteBits(0x00, 0x55, 0, 8);
    WriteBits(0x07, 2, 6, 2);
    WriteBits(0x0D, 1, 3, 1);
    return 1;
}

int CVideoDecoderTvp5147::SelectInputCode2() {
    WriteBits(0x00, 0x96, 0, 8);
    WriteBits(0x07, 2, 6, 2);
    WriteBits(0x0D, 1, 3, 1);
    return 1;
}

int CVideoDecoderTvp5147::EnableInputLockMode() {
    // Only 0x75 bit 4 is touched. DisableInputLockMode is not overridden here, so that call
    // returns 1 and writes nothing.
    WriteBits(0x75, 1, 4, 1);
    return 1;
}

int CVideoDecoderTvp5147::SetContrast(int iValue) {
    // The int is cut to its low 8 bits: 300 becomes 44, and -1 becomes 255.
    Write(0x0A, static_cast<std::uint8_t>(iValue));
    return 1;
}

int CVideoDecoderTvp5147::SetBrightness(int iValue) {
    Write(0x09, static_cast<std::uint8_t>(iValue));
    return 1;
}

int CVideoDecoderTvp5147::SetHue(int iValue) {
    // Hue is centred: 128 writes 0x00, 0 writes 0x80 and 255 writes 0x7F.
    Write(0x0C, static_cast<std::uint8_t>(iValue - 128));
    return 1;
}

int CVideoDecoderTvp5147::SetSaturation(int iValue) {
    Write(0x0B, static_cast<std::uint8_t>(iValue));
    return 1;
}

int CVideoDecoderTvp5147::TestWrite() {
    // Both addresses passed are the write address, which on this chip is also the read address.
    return ChipTestWrite(m_pIicMaster, m_ucWriteAddress, m_ucWriteAddress, kTestRegister,
                         "Tvp5147 Wr %x error!!");
}

// ---- ADV7180 ----

CVideoDecoderAdv7180::CVideoDecoderAdv7180(CIicMasterPro* pIicMaster) : CVideoDecoder(pIicMaster) {
    // Starts at the first pair; SetSecondAddress moves it.
    SetFirstAddress();
}

void CVideoDecoderAdv7180::SetFirstAddress() {
    m_ucWriteAddress = 0x40;
    m_ucReadAddress = 0x41;
}

void CVideoDecoderAdv7180::SetSecondAddress() {
    m_ucWriteAddress = 0x42;
    m_ucReadAddress = 0x43;
}

int CVideoDecoderAdv7180::SetVideoModeNtsc() {
    // Overwrites all of register 0x04, including bit 1 that the sync-reference calls manage. 0xD7
    // has that bit set, and so do the input tables, which also write 04=D7.
    Write(0x04, 0xD7);
    return 1;
}

int CVideoDecoderAdv7180::EnableSyncReference() {
    WriteBits(0x04, 1, 1, 1);
    return 1;
}

int CVideoDecoderAdv7180::DisableSyncReference() {
    WriteBits(0x04, 0, 1, 1);
    return 1;
}

int CVideoDecoderAdv7180::IsInputLocked() {
    std::uint8_t status = 0;
    if (!Read(0x10, &status)) {
        return 0;
    }
    // Only bit 0 counts, returned as is, so the result is 0 or 1.
    return status & 0x01;
}

int CVideoDecoderAdv7180::SelectInputCode0() {
    // Compares the current write address with 0x42, so the table follows whichever of
    // SetFirstAddress or SetSecondAddress ran last.
    WriteChipTable(m_pIicMaster, m_ucWriteAddress,
                   m_ucWriteAddress == 0x42 ? kAdvCode7 : kAdvCode0First);
    return 1;
}

int CVideoDecoderAdv7180::SelectInputCode8() {
    WriteChipTable(m_pIicMaster, m_ucWriteAddress, kAdvCode8);
    return 1;
}

int CVideoDecoderAdv7180::SelectInputCode9() {
    WriteChipTable(m_pIicMaster, m_ucWriteAddress, kAdvCode9);
    return 1;
}

int CVideoDecoderAdv7180::SelectInputCode10() {
    WriteChipTable(m_pIicMaster, m_ucWriteAddress, kAdvCode10);
    return 1;
}

int CVideoDecoderAdv7180::SelectInputCode1() {
    WriteChipTable(m_pIicMaster, m_ucWriteAddress, kAdvCode1);
    return 1;
}

int CVideoDecoderAdv7180::SelectInputCode2() {
    WriteChipTable(m_pIicMaster, m_ucWriteAddress, kAdvCode2);
    return 1;
}

int CVideoDecoderAdv7180::SelectInputCode7() {
    WriteChipTable(m_pIicMaster, m_ucWriteAddress, kAdvCode7);
    return 1;
}

int CVideoDecoderAdv7180::SetContrast(int iValue) {
    Write(0x08, static_cast<std::uint8_t>(iValue));
    return 1;
}

int CVideoDecoderAdv7180::SetBrightness(int iValue) {
    // Brightness, like hue, is shifted by 128: 128 writes 0, and 0 writes 0x80.
    Write(0x0A, static_cast<std::uint8_t>(iValue - 128));
    return 1;
}

int CVideoDecoderAdv7180::SetHue(int iValue) {
    Write(0x0B, static_cast<std::uint8_t>(iValue - 128));
    return 1;
}

int CVideoDecoderAdv7180::SetChromaSaturation(int iValue, int iComponent) {
    // Components other than 0 and 1 write nothing but still return 1.
    if (iComponent == 0) {
        Write(0xE3, static_cast<std::uint8_t>(iValue));
    } else if (iComponent == 1) {
        Write(0xE4, static_cast<std::uint8_t>(iValue));
    }
    return 1;
}

int CVideoDecoderAdv7180::TestWrite() {
    return ChipTestWrite(m_pIicMaster, m_ucWriteAddress, m_ucWriteAddress, kTestRegister,
                         "adv7180 Wr %x error!!");
}

// ---- SDI ----

CVideoDecoderFpgaSdi::CVideoDecoderFpgaSdi(CIicMasterPro* pIicMaster) : CVideoDecoder(pIicMaster) {}
