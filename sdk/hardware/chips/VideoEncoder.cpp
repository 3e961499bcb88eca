/*
 * Drives the analogue video encoder chips, SAA7128 and ADV7343, through the shared I2C master. A
 * standard change sends a "register=value" table through WriteChipTable and then adjusts bit
 * fields with WriteBits, where each caller names the read and write addresses. The SAA7128 bit
 * fields stop short of the bits owned by the single-bit calls (sync, real-time control, outputs),
 * so a standard change leaves those bits as they were. The ADV7343's real-time control calls also
 * emit a debug line through OutputDebugStringA. The SDI and SAA7105 classes add nothing to the
 * base.
 */
#include "hardware/chips/VideoEncoder.h"

#include "hardware/chips/ChipTable.h"
#include "hardware/chips/IicMaster.h"

#include "os/process.h"

#include <cstdio>

namespace {

// SAA7128 start-up: 0x01 to 0x27 cleared, then the rest of the chip.
constexpr const char* kSaaInitClear =
    "01=00 02=00 03=00 04=00 05=00 06=00 07=00 08=00 09=00 0A=00 0B=00 0C=00 0D=00 0E=00 0F=00 "
    "10=00 11=00 12=00 13=00 14=00 15=00 16=00 17=00 18=00 19=00 1A=00 1B=00 1C=00 1D=00 1E=00 "
    "1F=00 20=00 21=00 22=00 23=00 24=00 25=00 26=00 27=00";
// Carries the same values for the standard registers as kSaaPal (28=21, 5D-5F, 63-66 and others),
// so Initialize leaves the chip in that mode. With 61=86 and 2D=38, the output bits are as
// DisableOutputs leaves them until EnableOutputs runs.
constexpr const char* kSaaInit =
    "28=21 29=1D 2A=00 2B=00 2C=00 2D=38 2E=00 2F=00 30=00 31=00 32=00 33=00 34=00 35=00 36=00 "
    "37=00 38=1A 39=1A 3A=1B 4E=00 50=00 54=0C 55=00 56=00 57=00 58=00 59=00 5A=0F 5B=7D 5C=AF "
    "5D=33 5E=35 5F=35 60=00 61=86 62=33 63=CB 64=8A 65=09 66=2A 67=00 68=00 69=00 6A=00 6B=00 "
    "6C=02 6D=20 6E=A0 6F=14 70=49 71=49 72=00 73=42 74=08 75=03 76=05 77=16 78=04 79=16 7A=00 "
    "7B=00 7C=00 7D=00 7E=00 7F=00";
// Registers 0x63 to 0x66 hold the colour subcarrier word, lowest byte first.
constexpr const char* kSaaPal = "5A=0F 5B=7D 5C=AF 63=CB 64=8A 65=09 66=2A 73=42 76=05 77=16 "
                                "78=04 79=16";
// Same registers as kSaaPal. SetVideoModeNtsc's WriteBits calls then finish 0x28, 0x5D-0x5F, 0x61
// and 0x62.
constexpr const char* kSaaNtsc = "5A=35 5B=76 5C=A5 63=1F 64=7C 65=F0 66=21 73=54 76=06 77=10 "
                                 "78=05 79=10";

// Registers 8C-8F carry the same four bytes as SAA7128 registers 63-66 for the same standard. The
// two tables differ only in 80, 82 and 8C-8F.
constexpr const char* kAdvPal = "17=02 00=FC 01=80 80=11 82=C3 87=20 8C=CB 8D=8A 8E=09 8F=2A";
constexpr const char* kAdvNtsc = "17=02 00=FC 01=80 80=10 82=CB 87=20 8C=1F 8D=7C 8E=F0 8F=21";

} // namespace

// ---- base ----

CVideoEncoder::CVideoEncoder(CIicMasterPro* pIicMaster)
    : m_ucWriteAddress(0), m_ucReadAddress(0), m_pIicMaster(pIicMaster) {}

// The byte is widened into a cleared word, so the top 24 bits of the result are 0.
int CVideoEncoder::ReadRegister(std::uint8_t ucRegister, std::uint32_t* puiValue) {
    std::uint32_t word = 0;
    std::uint8_t byte = 0;
    m_pIicMaster->Read(m_ucReadAddress, ucRegister, &byte, 1);
    word = byte;
    *puiValue = word;
    return 1;
}

// Goes through Write, so only the low byte reaches the chip: 0x1FF sends 0xFF.
int CVideoEncoder::WriteRegister(std::uint8_t ucRegister, std::uint32_t uiValue) {
    Write(ucRegister, static_cast<std::uint8_t>(uiValue));
    return 1;
}

void CVideoEncoder::Write(std::uint8_t ucRegister, std::uint8_t ucValue) {
    m_pIicMaster->Write(m_ucWriteAddress, ucRegister, &ucValue, 1);
}

// The field is read through ucRead and written through ucWrite; bits outside the field keep their
// read-back value.
void CVideoEncoder::WriteBits(std::uint8_t ucWrite, std::uint8_t ucRead, std::uint8_t ucRegister,
                              std::uint8_t ucValue, std::uint8_t ucShift, std::uint8_t ucWidth) {
    m_pIicMaster->WriteBits(ucWrite, ucRead, ucRegister, &ucValue, ucShift, ucWidth);
}

// ---- SAA7128 ----

CVideoEncoderSaa7128::CVideoEncoderSaa7128(CIicMasterPro* pIicMaster) : CVideoEncoder(pIicMaster) {
    m_ucWriteAddress = 0x88;
    m_ucReadAddress = 0x88;
}

void CVideoEncoderSaa7128::SetAlternateAddress() {
    m_ucWriteAddress = 0x8C;
    m_ucReadAddress = 0x8C;
}

// The clear has to come first so that 0x01-0x27 are zero before the rest is written.
int CVideoEncoderSaa7128::Initialize() {
    WriteChipTable(m_pIicMaster, m_ucWriteAddress, kSaaInitClear);
    WriteChipTable(m_pIicMaster, m_ucWriteAddress, kSaaInit);
    return 1;
}

int CVideoEncoderSaa7128::SetVideoModePal() {
    const std::uint8_t a = m_ucWriteAddress;
    WriteChipTable(m_pIicMaster, a, kSaaPal);
    // The fields stop below other calls' bits: 0x5E bits 0-5 leave sync bit 6, and 0x62 bits 0-6
    // leave real-time control bit 7. The 0x61 single bits leave output bit 7.
    WriteBits(a, a, 0x28, 0x21, 0, 6);
    WriteBits(a, a, 0x5D, 0x33, 0, 6);
    WriteBits(a, a, 0x5E, 0x35, 0, 6);
    WriteBits(a, a, 0x5F, 0x35, 0, 6);
    // Here 0x61 bits 4, 1 and 0 become 0, 1 and 0; the NTSC setter makes them 1, 0 and 1.
    WriteBits(a, a, 0x61, 0, 4, 1);
    WriteBits(a, a, 0x61, 1, 1, 1);
    WriteBits(a, a, 0x61, 0, 0, 1);
    WriteBits(a, a, 0x62, 0x33, 0, 7);
    return 1;
}

int CVideoEncoderSaa7128::SetVideoModeNtsc() {
    const std::uint8_t a = m_ucWriteAddress;
    WriteChipTable(m_pIicMaster, a, kSaaNtsc);
    // Same fields as the PAL setter with NTSC values: 0x28 bits 0-5 become 0x19 instead of 0x21.
    WriteBits(a, a, 0x28, 0x19, 0, 6);
    WriteBits(a, a, 0x5D, 0x3A, 0, 6);
    WriteBits(a, a, 0x5E, 0x2E, 0, 6);
    WriteBits(a, a, 0x5F, 0x2E, 0, 6);
    WriteBits(a, a, 0x61, 1, 4, 1);
    WriteBits(a, a, 0x61, 0, 1, 1);
    WriteBits(a, a, 0x61, 1, 0, 1);
    WriteBits(a, a, 0x62, 0x42, 0, 7);
    return 1;
}

// Only two single bits change: 0x62 bit 7, then 0x5E bit 6.
int CVideoEncoderSaa7128::SetFreeRunMode() {
    DisableRealTimeControl();
    DisableSyncBit();
    return 1;
}

int CVideoEncoderSaa7128::DisableRealTimeControl() {
    WriteBits(m_ucWriteAddress, m_ucReadAddress, 0x62, 0, 7, 1);
    return 1;
}

int CVideoEncoderSaa7128::EnableSyncBit() {
    WriteBits(m_ucWriteAddress, m_ucReadAddress, 0x5E, 1, 6, 1);
    return 1;
}

int CVideoEncoderSaa7128::DisableSyncBit() {
    WriteBits(m_ucWriteAddress, m_ucReadAddress, 0x5E, 0, 6, 1);
    return 1;
}

int CVideoEncoderSaa7128::SetChromaPhase(int iValue) {
    // The whole register is written. Both standard tables also write 0x5A, so a later standard
    // change replaces this value.
    Write(0x5A, static_cast<std::uint8_t>(iValue));
    return 1;
}

int CVideoEncoderSaa7128::EnableOutputBit() {
    WriteBits(m_ucWriteAddress, m_ucReadAddress, 0x3A, 1, 7, 1);
    return 1;
}

int CVideoEncoderSaa7128::DisableOutputBit() {
    WriteBits(m_ucWriteAddress, m_ucReadAddress, 0x3A, 0, 7, 1);
    return 1;
}

int CVideoEncoderSaa7128::Shutdown() {
    // Sets 0x6E bit 6 first. DisableOutputs then sets 0x61 bit 7 and clears 0x2D bits 0-2;
    // EnableOutputs reverses only those last two.
    WriteBits(m_ucWriteAddress, m_ucReadAddress, 0x6E, 1, 6, 1);
    DisableOutputs();
    return 1;
}

void CVideoEncoderSaa7128::EnableOutputs() {
    WriteBits(m_ucWriteAddress, m_ucReadAddress, 0x61, 0, 7, 1);
    WriteBits(m_ucWriteAddress, m_ucReadAddress, 0x2D, 7, 0, 3);
}

void CVideoEncoderSaa7128::DisableOutputs() {
    WriteBits(m_ucWriteAddress, m_ucReadAddress, 0x61, 1, 7, 1);
    WriteBits(m_ucWriteAddress, m_ucReadAddress, 0x2D, 0, 0, 3);
}

void CVideoEncoderSaa7128::SetRegister3ABit3() {
    WriteBits(m_ucWriteAddress, m_ucReadAddress, 0x3A, 1, 3, 1);
}

int CVideoEncoderSaa7128::TestWrite() {
    // Register 0x26 is one of those that kSaaInitClear sets to zero.
    return ChipTestWrite(m_pIicMaster, m_ucWriteAddress, m_ucWriteAddress, 0x26,
                         "Saa7128 Wr %x error!!");
}

// ---- ADV7343 ----

CVideoEncoderAdv7343::CVideoEncoderAdv7343(CIicMasterPro* pIicMaster)
    : CVideoEncoderAdv7343(pIicMaster, 0x54, 0x55) {}

// The one-argument constructor delegates here with 0x54/0x55. The card test expects 0x56 for board
// version 0x020100.
CVideoEncoderAdv7343::CVideoEncoderAdv7343(CIicMasterPro* pIicMaster, std::uint8_t ucWriteAddress,
                                           std::uint8_t ucReadAddress)
    : CVideoEncoder(pIicMaster) {
    m_ucWriteAddress = ucWriteAddress;
    m_ucReadAddress = ucReadAddress;
}

int CVideoEncoderAdv7343::SetVideoModePal() {
    WriteChipTable(m_pIicMaster, m_ucWriteAddress, kAdvPal);
    return 1;
}

int CVideoEncoderAdv7343::SetVideoModeNtsc() {
    WriteChipTable(m_pIicMaster, m_ucWriteAddress, kAdvNtsc);
    return 1;
}

int CVideoEncoderAdv7343::EnableRealTimeControl(int iFlag) {
    // A non-zero flag puts 01 in bits 2-1 (register bits 0x02); zero puts 11 there (0x06).
    int value = iFlag != 0 ? 1 : 3;
    char line[160];
    std::snprintf(line, sizeof(line), "%s result =%d readadd=%d  writeadd=%d",
                  "CVideoEncoderAdv7343::EnableRealTimeControl", value, m_ucReadAddress,
                  m_ucWriteAddress);
    os::OutputDebugStringA(line);
    // The debug line goes out before the write. DisableRealTimeControl does the reverse, clearing
    // the same two bits first.
    WriteBits(m_ucWriteAddress, m_ucReadAddress, 0x84, static_cast<std::uint8_t>(value), 1, 2);
    return 1;
}

int CVideoEncoderAdv7343::DisableRealTimeControl() {
    WriteBits(m_ucWriteAddress, m_ucReadAddress, 0x84, 0, 1, 2);
    char line[128];
    std::snprintf(line, sizeof(line), "DisableRealTimeControl result =%d readadd=%d  writeadd=%d",
                  0, m_ucReadAddress, m_ucWriteAddress);
    os::OutputDebugStringA(line);
    return 1;
}

int CVideoEncoderAdv7343::SetGenlockMode(int iFlag) {
    // The flag is forwarded unchanged, so a zero flag also writes 3.
    EnableRealTimeControl(iFlag);
    return 1;
}

int CVideoEncoderAdv7343::SetFreeRunMode() {
    DisableRealTimeControl();
    return 1;
}

int CVideoEncoderAdv7343::EnableOutputBit() {
    // This bit 6 shares register 0x84 with the real-time control bits 1-2, which the
    // read-modify-write keeps.
    WriteBits(m_ucWriteAddress, m_ucReadAddress, 0x84, 1, 6, 1);
    return 1;
}

int CVideoEncoderAdv7343::DisableOutputBit() {
    WriteBits(m_ucWriteAddress, m_ucReadAddress, 0x84, 0, 6, 1);
    return 1;
}

int CVideoEncoderAdv7343::Shutdown() {
    WriteBits(m_ucWriteAddress, m_ucWriteAddress, 0x83, 1, 3, 1);
    return 1;
}

int CVideoEncoderAdv7343::TestWrite() {
    // This is the only test that passes the read address as ChipTestWrite's second address.
    return ChipTestWrite(m_pIicMaster, m_ucWriteAddress, m_ucReadAddress, 0x84,
                         "adv7343 Wr %x error!!");
}

// ---- SDI and the family's unused encoder ----

CVideoEncoderFpgaSdi::CVideoEncoderFpgaSdi(CIicMasterPro* pIicMaster) : CVideoEncoder(pIicMaster) {}

// Only the base constructor runs, so both addresses stay 0 and every operation is the base's.
CVideoEncoderSaa7105::CVideoEncoderSaa7105(CIicMasterPro* pIicMaster) : CVideoEncoder(pIicMaster) {}
