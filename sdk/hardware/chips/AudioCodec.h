// The audio inputs and outputs: the interfaces the board support drives
// (CAudioDecoder, CAudioEncoder), the FPGA's own audio functions, and the
// UDA1345TS codec, programmed over its three-wire L3 bus, which the FPGA
// exposes as lines of register 108 (bit 0 MODE, bit 1 CLOCK, bit 2 DATA).
//
// Every operation returns 1, except CVx7000dxAudioDecoder::SelectInput (the
// FPGA's result) and a WriteData outside the four data bytes (0). No lock:
// the L3 transfers run only from bring-up and teardown, which the card open
// and close serialise.
#pragma once

#include <cstdint>

class CFpga;
class CIoCardFpga;

class CAudioDecoder {
public:
    CAudioDecoder() = default;
    virtual ~CAudioDecoder() = default;
    CAudioDecoder(const CAudioDecoder&) = delete;
    CAudioDecoder& operator=(const CAudioDecoder&) = delete;

    // Input code: 0 the unbalanced input, 1 the balanced one.
    virtual int SelectInput(int) { return 1; }
    virtual int SetIndex(int iIndex);

    int m_iIndex = 0;
};

class CAudioEncoder {
public:
    CAudioEncoder() = default;
    virtual ~CAudioEncoder() = default;
    CAudioEncoder(const CAudioEncoder&) = delete;
    CAudioEncoder& operator=(const CAudioEncoder&) = delete;

    virtual int SelectSource(int) { return 1; }
};

// The cards without a codec: the FPGA selects the analogue input itself.
class CVx7000dxAudioDecoder : public CAudioDecoder {
public:
    explicit CVx7000dxAudioDecoder(CFpga* pFpga);
    // CTRL1 bit 17 through the FPGA with index * 16 + code.
    int SelectInput(int iCode) override;

    CFpga* m_pFpga;
};

class CVx7000dxAudioEncoder : public CAudioEncoder {
public:
    explicit CVx7000dxAudioEncoder(CFpga*) {}
};

class CAudioDecoderFpgaSdi : public CAudioDecoder {};
class CAudioEncoderFpgaSdi : public CAudioEncoder {};

// A codec is one object with a decoder face (first) and an encoder face.
class CAudioCodec : public CAudioDecoder, public CAudioEncoder {
public:
    int SelectInput(int) override { return 1; }
    int SetIndex(int iIndex) override { return CAudioDecoder::SetIndex(iIndex); }
    virtual int Initialize() { return 1; }
    virtual int ResetCodec() { return 1; }
    virtual int Reserved4(int) { return 1; }
    virtual int SetCodecMode1() { return 1; }
    virtual int SetCodecMode0() { return 1; }
    virtual int Reserved7() { return 1; }
    virtual int Reserved8() { return 1; }
};

class CAudioCodecUda1345ts : public CAudioCodec {
public:
    // Lines idle high, status 0x21, data 0x00 0x40 0x80 0xC3 sent, then data
    // byte 0 with its low six bits cleared sent again.
    int Initialize() override;
    // Data byte 0 with its low six bits set.
    int ResetCodec() override;
    int SetCodecMode1() override;
    int SetCodecMode0() override;

    virtual int Reserved9() { return 1; }
    virtual int Reserved10() { return 1; }
    virtual int Reserved11() { return 1; }
    virtual int Reserved12() { return 1; }
    virtual int Reserved13() { return 1; }
    virtual int Reserved14() { return 1; }
    // The L3 lines; at this level they go nowhere.
    virtual int SetL3ModeHigh() { return 1; }
    virtual int SetL3ModeLow() { return 1; }
    virtual int SetL3ClockHigh() { return 1; }
    virtual int SetL3ClockLow() { return 1; }
    virtual int SetL3DataHigh() { return 1; }
    virtual int SetL3DataLow() { return 1; }
    virtual int SetL3Bit3High() { return 1; }
    virtual int SetL3Bit3Low() { return 1; }
    virtual int WaitL3() { return 1; }

    // One byte, least significant bit first, each bit taken on CLOCK rising.
    int L3WriteByte(std::uint8_t ucByte);
    // MODE low, the address (data 0x14, status 0x16), MODE high.
    int L3SelectData();
    int L3SelectStatus();
    int L3WriteDataByte(std::uint8_t ucByte);
    // The status byte to the status register.
    int WriteStatus();
    // Data bytes first .. first + count - 1 (within 0-3; else 0 and nothing
    // sent), a MODE pulse between two bytes.
    int WriteData(int iFirst, int iCount);

    std::uint8_t m_ucStatus = 0;
    std::uint8_t m_aucData[4] = {};
};

// The codec on the card: its lines are FPGA register 108.
class CIoCardAudioCodecUda1345ts : public CAudioCodecUda1345ts {
public:
    explicit CIoCardAudioCodecUda1345ts(CIoCardFpga* pFpga) : m_pFpga(pFpga) {}

    int SetL3ModeHigh() override;
    int SetL3ModeLow() override;
    int SetL3ClockHigh() override;
    int SetL3ClockLow() override;
    int SetL3DataHigh() override;
    int SetL3DataLow() override;
    int SetL3Bit3High() override;
    int SetL3Bit3Low() override;
    // Reads register 108 ten times: the only pacing the bus has.
    int WaitL3() override;

    CIoCardFpga* m_pFpga;
};
