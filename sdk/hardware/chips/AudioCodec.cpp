/*
 * Programs the UDA1345TS codec over L3 and selects the analogue input. Register values are cached
 * in m_ucStatus and m_aucData. Operations edit the cache, then WriteStatus or WriteData frames an
 * address with L3SelectStatus or L3SelectData and clocks the bytes out through L3WriteByte, whose
 * line calls the card subclass maps onto FPGA register 108. Step results are ANDed, so any failure
 * gives 0 while the rest of the sequence still runs.
 */
#include "hardware/chips/AudioCodec.h"

#include "hardware/fpga/Fpga.h"

namespace {

constexpr std::uint8_t kL3Data = 0x14;
constexpr std::uint8_t kL3Status = 0x16;

} // namespace

int CAudioDecoder::SetIndex(int iIndex) {
    m_iIndex = iIndex;
    return 1;
}

CVx7000dxAudioDecoder::CVx7000dxAudioDecoder(CFpga* pFpga) : m_pFpga(pFpga) {}

int CVx7000dxAudioDecoder::SelectInput(int iCode) {
    // Index 2 with code 1 writes 2 * 16 + 1 = 33, so each index has its own block of sixteen
    // codes.
    return m_pFpga->WriteControl1Bit17(static_cast<std::uint32_t>(m_iIndex * 16 + iCode));
}

// ---- L3 protocol ----

int CAudioCodecUda1345ts::L3WriteByte(std::uint8_t ucByte) {
    // Each line change is followed by WaitL3 so it can settle. DATA is set while CLOCK is low, and
    // only then is CLOCK raised.
    int ok = WaitL3();
    for (int bit = 0; bit < 8; ++bit) {
        ok &= SetL3ClockLow();
        ok &= WaitL3();
        ok &= ((ucByte >> bit) & 1) != 0 ? SetL3DataHigh() : SetL3DataLow();
        ok &= WaitL3();
        ok &= SetL3ClockHigh();
        ok &= WaitL3();
    }
    return ok;
}

int CAudioCodecUda1345ts::L3SelectData() {
    int ok = WaitL3();
    ok &= SetL3ModeLow();
    ok &= WaitL3();
    ok &= L3WriteByte(kL3Data);
    ok &= WaitL3();
    ok &= SetL3ModeHigh();
    ok &= WaitL3();
    return ok;
}

int CAudioCodecUda1345ts::L3SelectStatus() {
    int ok = WaitL3();
    ok &= SetL3ModeLow();
    ok &= WaitL3();
    ok &= L3WriteByte(kL3Status);
    ok &= WaitL3();
    ok &= SetL3ModeHigh();
    ok &= WaitL3();
    return ok;
}

int CAudioCodecUda1345ts::L3WriteDataByte(std::uint8_t ucByte) {
    int ok = WaitL3();
    ok &= SetL3ModeHigh();
    ok &= WaitL3();
    ok &= L3WriteByte(ucByte);
    ok &= WaitL3();
    ok &= SetL3ModeHigh();
    ok &= WaitL3();
    return ok;
}

int CAudioCodecUda1345ts::WriteStatus() {
    int ok = WaitL3();
    ok &= SetL3ModeHigh();
    ok &= WaitL3();
    ok &= SetL3ClockHigh();
    ok &= WaitL3();
    ok &= L3SelectStatus();
    ok &= WaitL3();
    ok &= L3WriteDataByte(m_ucStatus);
    ok &= WaitL3();
    return ok;
}

int CAudioCodecUda1345ts::WriteData(int iFirst, int iCount) {
    // Bytes must lie within indices 0-3. First 2 with count 3 gives 2 + 3 - 1 = 4 and returns 0
    // before any line moves. A count of 0 passes and sends only the data address.
    if (iFirst < 0 || iFirst > 3 || iCount < 0 || iCount > 4 || iFirst + iCount - 1 > 3) {
        return 0;
    }
    int ok = WaitL3();
    ok &= SetL3ModeHigh();
    ok &= WaitL3();
    ok &= SetL3ClockHigh();
    ok &= WaitL3();
    ok &= L3SelectData();
    ok &= WaitL3();
    for (int i = 0; i < iCount; ++i) {
        // Bytes come from the cached m_aucData, so callers change the copy first and then send the
        // affected range.
        ok &= L3WriteDataByte(m_aucData[iFirst + i]);
        ok &= WaitL3();
        if (i != iCount - 1) {
            // A MODE pulse without clocks separates two data bytes.
            ok &= SetL3ModeLow();
            ok &= WaitL3();
            ok &= SetL3ModeHigh();
            ok &= WaitL3();
        }
    }
    return ok;
}

// ---- codec operations ----

int CAudioCodecUda1345ts::Initialize() {
    int ok = WaitL3();
    ok &= SetL3ModeHigh();
    ok &= WaitL3();
    ok &= SetL3ClockHigh();
    ok &= WaitL3();
    m_ucStatus = 0x21;
    m_aucData[0] = 0x00;
    m_aucData[1] = 0x40;
    m_aucData[2] = 0x80;
    m_aucData[3] = 0xC3;
    ok &= WriteStatus();
    ok &= WriteData(0, 4);
    m_aucData[0] &= 0xC0;
    ok &= WriteData(0, 1);
    return ok;
}

int CAudioCodecUda1345ts::ResetCodec() {
    m_aucData[0] |= 0x3F;
    return WriteData(0, 1);
}

int CAudioCodecUda1345ts::SetCodecMode1() {
    // Clears bit 0 and sets bit 2 of data byte 2, so 0x80 becomes 0x84.
    m_aucData[2] = static_cast<std::uint8_t>((m_aucData[2] & ~0x01) | 0x04);
    return WriteData(2, 1);
}

int CAudioCodecUda1345ts::SetCodecMode0() {
    // Clears bit 0 only, so bit 2 keeps whatever SetCodecMode1 left: 0x84 stays 0x84.
    m_aucData[2] = static_cast<std::uint8_t>(m_aucData[2] & ~0x01);
    return WriteData(2, 1);
}

// ---- lines on FPGA register 108 ----

int CIoCardAudioCodecUda1345ts::SetL3ModeHigh() {
    return m_pFpga->SetRegister108Bit0();
}
int CIoCardAudioCodecUda1345ts::SetL3ModeLow() {
    return m_pFpga->ClearRegister108Bit0();
}
int CIoCardAudioCodecUda1345ts::SetL3ClockHigh() {
    return m_pFpga->SetRegister108Bit1();
}
int CIoCardAudioCodecUda1345ts::SetL3ClockLow() {
    return m_pFpga->ClearRegister108Bit1();
}
int CIoCardAudioCodecUda1345ts::SetL3DataHigh() {
    return m_pFpga->SetRegister108Bit2();
}
int CIoCardAudioCodecUda1345ts::SetL3DataLow() {
    return m_pFpga->ClearRegister108Bit2();
}
int CIoCardAudioCodecUda1345ts::SetL3Bit3High() {
    return m_pFpga->SetRegister108Bit3();
}
int CIoCardAudioCodecUda1345ts::SetL3Bit3Low() {
    return m_pFpga->ClearRegister108Bit3();
}

int CIoCardAudioCodecUda1345ts::WaitL3() {
    for (int i = 0; i < 10; ++i) {
        // The values read are discarded; the call is there only for the time the reads take, and
        // WaitL3 always reports success.
        m_pFpga->ReadRegister108();
    }
    return 1;
}
