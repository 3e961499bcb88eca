// The generic level's calls on the chips, with recording chips in every slot
// (no card of the family fits all of them): which chip each code reaches and
// in which order the sync switch calls them.
#include "hardware/board/BoardSupport.h"
#include "hardware/chips/AudioCodec.h"
#include "hardware/chips/NvRam.h"
#include "hardware/chips/VideoDecoder.h"
#include "hardware/chips/VideoEncoder.h"
#include "hardware/fpga/Fpga.h"

#include "FpgaTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Stands in for one decoder slot. Each input-select, sync-reference and saturation call appends
// "dec<slot> <operation>" to the shared list and returns 1, so the board sees success and a test
// can compare the whole ordered list of calls.
class RecordingDecoder : public CVideoDecoder {
public:
    // The list is not owned and must outlive the decoder. n becomes the slot prefix, so the
    // decoder built with n = 2 records "dec2 ...".
    RecordingDecoder(Calls* calls, int n) : CVideoDecoder(nullptr), calls_(calls), n_(n) {}
    int EnableSyncReference() override { return Add("EnableSyncReference"); }
    int RestartSyncReference() override { return Add("RestartSyncReference"); }
    // The one override that records nothing, so expected lists never show lock queries, however
    // often a wait asks. It answers with the public locked field.
    int IsInputLocked() override { return locked; }
    int SelectInputCode0() override { return Add("SelectInputCode0"); }
    int SelectInputCode1() override { return Add("SelectInputCode1"); }
    int SelectInputCode2() override { return Add("SelectInputCode2"); }
    int SelectInputCode3() override { return Add("SelectInputCode3"); }
    int SelectInputCode7() override { return Add("SelectInputCode7"); }
    int SelectInputCode8() override { return Add("SelectInputCode8"); }
    int SelectInputCode9() override { return Add("SelectInputCode9"); }
    int SelectInputCode10() override { return Add("SelectInputCode10"); }
    // Records the value first, then the component: SetChromaSaturation(300, 1) on slot 2 records
    // "dec2 SetChromaSaturation 300 1". That is how the chroma test shows the decoder gets the
    // whole 300.
    int SetChromaSaturation(int v, int c) override {
        return Add("SetChromaSaturation " + std::to_string(v) + " " + std::to_string(c));
    }

    // Starts at 1, so a lock wait is satisfied at once; the lock-wait test sets 0 on slot 1 to
    // make the wait run out.
    int locked = 1;

private:
    int Add(const std::string& s) {
        calls_->push_back("dec" + std::to_string(n_) + " " + s);
        return 1;
    }
    Calls* calls_;
    int n_;
};

// Encoder counterpart of the recording decoder, with the prefix "enc". Mode and format arguments
// are written out, so SetGenlockMode(0) on slot 3 records "enc3 Genlock 0".
class RecordingEncoder : public CVideoEncoder {
public:
    RecordingEncoder(Calls* calls, int n) : CVideoEncoder(nullptr), calls_(calls), n_(n) {}
    int SetFreeRunMode() override { return Add("FreeRun"); }
    int SetGenlockMode(int f) override { return Add("Genlock " + std::to_string(f)); }
    int SetChromaPhase(int v) override { return Add("ChromaPhase " + std::to_string(v)); }
    int SelectOutputFormatA() override { return Add("FormatA"); }
    int SelectOutputFormatB() override { return Add("FormatB"); }
    int SelectOutputFormatC() override { return Add("FormatC"); }
    int SelectOutputFormatD() override { return Add("FormatD"); }

private:
    int Add(const std::string& s) {
        calls_->push_back("enc" + std::to_string(n_) + " " + s);
        return 1;
    }
    Calls* calls_;
    int n_;
};

// The store as a map; output sources keep their owner as the EEPROM does.
class MapNvRam : public CNonvolatileRam {
public:
    MapNvRam() : CNonvolatileRam(nullptr) {}
    // Keys name the setting and its indices, such as "sync", "video0", "sat21", "out1" and
    // "owner1". Tests read them with operator[], which inserts 0 for an absent key; the no-chip
    // block uses count so that its check adds no key.
    std::map<std::string, int> values;
    int SetChromaPhase(int v) override { return Set("chroma", v); }
    // Keeps only the low byte, so every sync code below 256 the tests use is compared unchanged.
    int SetSyncSource(int v) override { return Set("sync", v & 0xFF); }
    int SetVideoSource(int ch, int v) override { return Set("video" + std::to_string(ch), v); }
    // The two indices are joined as decimal text: input 2 and component 1 give "sat21".
    int SetVideoInputSaturation(int i, int c, int v) override {
        return Set("sat" + std::to_string(i) + std::to_string(c), v);
    }
    // The channel is not part of the value's key, so a set from another channel replaces the value
    // and takes over the owner entry.
    int SetVideoOutputSource(int ch, int out, int v) override {
        Set("out" + std::to_string(out), v);
        return Set("owner" + std::to_string(out), ch);
    }
    // Only the channel recorded as owner gets the value; any other channel gets 0 and *v is left
    // as it was. An output never set reads owner 0 through operator[].
    int GetVideoOutputSource(int ch, int out, int* v) override {
        if (values["owner" + std::to_string(out)] != ch) {
            return 0;
        }
        *v = values["out" + std::to_string(out)];
        return 1;
    }

private:
    int Set(const std::string& k, int v) {
        values[k] = v;
        return 1;
    }
};

// Builds a board over a fake bridge, with a recording chip in each of the four decoder and encoder
// slots, all writing to one list in call order. Members are destroyed in reverse order of
// declaration, so board, declared last, goes before the chips and store it points to.
struct Board {
    Board() : globals(fpgatest::MakeGlobals(2)) {
        // Built in the body because it needs the addresses of bridge and globals; its register
        // writes land in bridge, which Bit23Writes reads back.
        fpga = std::make_unique<CVx7000castFpga>(&bridge, globals.get());
        for (int i = 0; i < 4; ++i) {
            dec.push_back(std::make_unique<RecordingDecoder>(&calls, i));
            enc.push_back(std::make_unique<RecordingEncoder>(&calls, i));
        }
        // Each chip kind goes in as four pointers in slot order, so m_apVideoDecoder[i] is dec[i]
        // and m_apVideoEncoder[i] is enc[i]. The tests null these entries to take a chip away.
        board = std::make_unique<CBoardSupport>(
            2, &bridge, fpga.get(), globals.get(), &nvram, dec[0].get(), dec[1].get(), dec[2].get(),
            dec[3].get(), enc[0].get(), enc[1].get(), enc[2].get(), enc[3].get(), &adec[0],
            &adec[1], &adec[2], &adec[3], &aenc[0], &aenc[1], &aenc[2], &aenc[3], nullptr);
    }
    // CTRL1 bit 23 as the sync switch wrote it, in order.
    std::vector<int> Bit23Writes() const {
        std::vector<int> v;
        // Every write the bridge saw at offset 0x90, in order, reduced to bit 23: writes of
        // 0x00800000 and then 0 give {1, 0}.
        for (std::uint32_t w : bridge.WritesTo(0x90)) {
            v.push_back(static_cast<int>((w >> 23) & 1));
        }
        return v;
    }
    fpgatest::FakeBridge bridge;
    std::unique_ptr<CGlobalVars> globals;
    std::unique_ptr<CVx7000castFpga> fpga;
    MapNvRam nvram;
    Calls calls;
    std::vector<std::unique_ptr<RecordingDecoder>> dec;
    std::vector<std::unique_ptr<RecordingEncoder>> enc;
    // Default audio chips that record nothing; they only fill the four audio slots of each kind.
    CAudioDecoder adec[4];
    CAudioEncoder aenc[4];
    std::unique_ptr<CBoardSupport> board;
};

// The high nibble of the code picks the decoder and the low nibble the select operation: 0x27
// reaches decoder 2's SelectInputCode7, and 0x3A reaches decoder 3's SelectInputCode10. Inputs 5
// and 6 go to decoder 0's code 0 whatever the group, as 0x15 and 0x36 show.
TEST(BoardChipCallsTest, VideoInputCodesReachTheirDecoderOperation) {
    const std::tuple<int, const char*> cases[] = {
        {0x00, "dec0 SelectInputCode0"}, {0x11, "dec1 SelectInputCode1"},
        {0x22, "dec2 SelectInputCode2"}, {0x33, "dec3 SelectInputCode3"},
        {0x15, "dec0 SelectInputCode0"}, {0x36, "dec0 SelectInputCode0"},
        {0x27, "dec2 SelectInputCode7"}, {0x08, "dec0 SelectInputCode8"},
        {0x19, "dec1 SelectInputCode9"}, {0x3A, "dec3 SelectInputCode10"},
    };
    for (const auto& [code, call] : cases) {
        SCOPED_TRACE(code);
        // A fresh board for each code, so the list holds only this code's calls.
        Board b;
        EXPECT_EQ(b.board->SetVideoSource(0, code), 1);
        EXPECT_EQ(b.calls, Calls{call});
    }
    Board b;
    // Low nibble 4 is accepted with no chip call, and -3 on the next line is treated the same way.
    EXPECT_EQ(b.board->SetVideoSource(0, 0x24), 1);
    EXPECT_EQ(b.board->SetVideoSource(0, -3), 1);
    // Low nibble 0xB matches no operation, so the code is refused with 0 and no chip call. The
    // store has already taken it, as the last check shows.
    EXPECT_EQ(b.board->SetVideoSource(0, 0x0B), 0);
    EXPECT_TRUE(b.calls.empty());
    EXPECT_EQ(b.nvram.values["video0"], 0x0B) << "stored before it was refused";
}

TEST(BoardChipCallsTest, OutputFormatsAndTheOwnerOfAnOutput) {
    Board b;
    // 0x14 is output 1 (high nibble) with format 4. It is stored under out1 with channel 0 as
    // owner and reaches encoder 0's format A, while 0x33 below reaches encoder 3's format D.
    EXPECT_EQ(b.board->SetVideoOutputSource(0, 0x14), 1);
    EXPECT_EQ(b.calls, Calls{"enc0 FormatA"}) << "formats 4-6 are encoder 0's format A";
    EXPECT_EQ(b.nvram.values["out1"], 0x14);
    EXPECT_EQ(b.nvram.values["owner1"], 0);
    b.calls.clear();
    EXPECT_EQ(b.board->SetVideoOutputSource(0, 0x33), 1);
    EXPECT_EQ(b.calls, Calls{"enc3 FormatD"});

    // Channel 1 takes output 0, so channel 0's read of output 0 is refused and channel 1 reads
    // back its 2.
    EXPECT_EQ(b.board->SetVideoOutputSource(1, 0x02), 1);
    int v = -1;
    EXPECT_EQ(b.board->GetVideoOutputSource(0, 0, &v), 0);
    EXPECT_EQ(b.board->GetVideoOutputSource(1, 0, &v), 1);
    EXPECT_EQ(v, 2);

    // With encoder slot 3 empty, the same 0x33 that succeeded above is refused.
    b.board->m_apVideoEncoder[3] = nullptr;
    EXPECT_EQ(b.board->SetVideoOutputSource(0, 0x33), 0);
}

TEST(BoardChipCallsTest, ChromaPhaseAndSaturationComponentTakeTheWholeValue) {
    Board b;
    // 0x1AB is 427. Encoder 0 gets all of it, while the store gets 0xAB; MapNvRam keeps what it is
    // given, so the board itself cuts the byte.
    EXPECT_EQ(b.board->SetChromaPhase(0x1AB), 1);
    EXPECT_EQ(b.nvram.values["chroma"], 0xAB);
    // The same split applies here: the decoder gets 300 and the store gets 300 & 0xFF = 44. The
    // expected list also fixes the order, with the chroma-phase encoder call first.
    EXPECT_EQ(b.board->SetVideoInputSaturationComponent(2, 1, 300), 1);
    EXPECT_EQ(b.nvram.values["sat21"], 44);
    EXPECT_EQ(b.calls, (Calls{"enc0 ChromaPhase 427", "dec2 SetChromaSaturation 300 1"}));
}

// Generic level (card id 0 reads from this FPGA: no lock wait).
TEST(BoardChipCallsTest, SyncSwitchOrderEncodersThenTheGroupsDecoderInsideTheBit23Bracket) {
    struct Case {
        std::uint32_t code;
        Calls calls;
    };
    // Code 128 frees every encoder. Code 52 puts all encoders in genlock 0 and calls no decoder.
    // The other codes add the decoder picked by the high nibble: decoder 2 for 0x24, decoder 1 for
    // 0x13, and decoder 0 for code 3, which also restarts its reference.
    const Case cases[] = {
        {128, {"enc0 FreeRun", "enc1 FreeRun", "enc2 FreeRun", "enc3 FreeRun"}},
        {52, {"enc0 Genlock 0", "enc1 Genlock 0", "enc2 Genlock 0", "enc3 Genlock 0"}},
        {0x24,
         {"enc0 Genlock 0", "enc1 Genlock 0", "enc2 Genlock 0", "enc3 Genlock 0",
          "dec2 EnableSyncReference"}},
        {3,
         {"enc0 Genlock 0", "enc1 Genlock 0", "enc2 Genlock 0", "enc3 Genlock 0",
          "dec0 EnableSyncReference", "dec0 RestartSyncReference"}},
        {0x13,
         {"enc0 Genlock 0", "enc1 Genlock 0", "enc2 Genlock 0", "enc3 Genlock 0",
          "dec1 EnableSyncReference"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The board's card id is 0 here, off the lock-wait list, so each call returns with just
        // the chip calls of its code.
        Board b;
        EXPECT_EQ(b.board->SetSyncSource(c.code), 1);
        EXPECT_EQ(b.calls, c.calls);
        EXPECT_EQ(b.nvram.values["sync"], static_cast<int>(c.code));
        const std::vector<int> bit23 = b.Bit23Writes();
        // ASSERT rather than EXPECT stops the case before front() and back() run on fewer than two
        // writes. The first write clears bit 23 and the last sets it, bracketing the chip calls.
        ASSERT_GE(bit23.size(), 2u);
        EXPECT_EQ(bit23.front(), 0);
        EXPECT_EQ(bit23.back(), 1);
    }
}

// The generic level waits for the lock only on its own list of card ids.
TEST(BoardChipCallsTest, GenericLockWaitFallsBackToFreeRunOrSkipsWithoutChipObjects) {
    // One capture serves the whole test; later blocks search from an offset so that earlier lines
    // don't match.
    fpgatest::LogCapture logs;
    {
        Board b;
        // The generic level reads the card id from register 28. 0x7A50 is on its lock-wait list,
        // and 0x7A20 in the last block is not.
        b.bridge.Reg(28) = 0x7A50;
        b.dec[1]->locked = 0;
        auto start = std::chrono::steady_clock::now();
        // Code 17 (0x11) waits on decoder 1, which reports no lock. After at least a second the
        // code becomes 128, and the list holds only the free-run calls, none of code 17's own.
        EXPECT_EQ(b.board->SetSyncSource(17), 1);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
        EXPECT_EQ(b.nvram.values["sync"], 128);
        EXPECT_EQ(b.calls, (Calls{"enc0 FreeRun", "enc1 FreeRun", "enc2 FreeRun", "enc3 FreeRun"}));
        EXPECT_TRUE(logs.Contains("setsyncmode uimode=128 unlocked! "));
    }
    {
        // The owner of the card without a decoder in the group: nothing can
        // lock, so the wait runs out and the card runs free.
        Board b;
        b.bridge.Reg(28) = 0x7A50;
        // With decoder slot 1 empty, nothing answers for group 1, and the result matches an
        // unlocked decoder.
        b.board->m_apVideoDecoder[1] = nullptr;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(b.board->SetSyncSource(17), 1);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
        EXPECT_EQ(b.nvram.values["sync"], 128);
        EXPECT_EQ(b.calls, (Calls{"enc0 FreeRun", "enc1 FreeRun", "enc2 FreeRun", "enc3 FreeRun"}));
    }
    {
        // A process without chip objects cannot ask: no wait, the reference
        // of the code, nothing stored.
        Board b;
        b.bridge.Reg(28) = 0x7A50;
        // Every chip slot is emptied, so the wait is skipped: the call returns 1 within half a
        // second, stores nothing and records no call.
        for (int i = 0; i < 4; ++i) {
            b.board->m_apVideoDecoder[i] = nullptr;
            b.board->m_apVideoEncoder[i] = nullptr;
            b.board->m_apAudioDecoder[i] = nullptr;
            b.board->m_apAudioEncoder[i] = nullptr;
        }
        // Later searches start here, so the "unlocked!" lines of the first two blocks don't count.
        const std::size_t logged = logs.Text().size();
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(b.board->SetSyncSource(17), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        // Uses count rather than operator[], so the check itself adds no "sync" key.
        EXPECT_EQ(b.nvram.values.count("sync"), 0u);
        EXPECT_TRUE(b.calls.empty());
        EXPECT_EQ(logs.Text().find("unlocked", logged), std::string::npos);
    }
    {
        // Card ids off the list do not wait, whatever the input says.
        Board b;
        b.bridge.Reg(28) = 0x7A20;
        b.dec[1]->locked = 0;
        // With a card id off the list, 17 is stored as given even though decoder 1 reports no
        // lock.
        EXPECT_EQ(b.board->SetSyncSource(17), 1);
        EXPECT_EQ(b.nvram.values["sync"], 17);
    }
}

} // namespace
