// The status block and its server: the block operations and the request
// decoding on plain memory, then the server on simulated cards of the two
// kinds (with and without a status server).
#include "CardSimTest.h"

#include "api/Vx7000castSdkCard.h"
#include "engine/FFMServer.h"
#include "engine/Vx7000castMainFunc.h"
#include "hardware/base/LogFile.h"

#include "os/handles.h"
#include "os/mapping.h"
#include "os/sync.h"
#include "os/testing.h"
#include "os/thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string UniqueName(const char* what) {
    return std::string("VxFfmTest_") + std::to_string(::getpid()) + "_" + what;
}

std::uint32_t WordAt(const std::uint8_t* p, std::size_t offset) {
    std::uint32_t w = 0;
    std::memcpy(&w, p + offset, 4);
    return w;
}

void PutWord(std::uint8_t* p, std::size_t offset, std::uint32_t w) {
    std::memcpy(p + offset, &w, 4);
}

// A block holding one message: header, then the payload words at offset 31.
std::vector<std::uint8_t> Block(std::uint32_t magic, std::uint32_t id, std::uint32_t length,
                                const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> b(kFfmBlockSize, 0);
    PutWord(b.data(), 0, magic);
    PutWord(b.data(), 4, id);
    PutWord(b.data(), 8, length);
    for (std::size_t i = 0; i < words.size(); ++i) {
        PutWord(b.data(), kFfmPayloadOffset + 4 * i, words[i]);
    }
    return b;
}

} // namespace

TEST(FfmServer, WriteMessageLaysOutHeaderZerosAndPayload) {
    CFFMServer server(nullptr, UniqueName("layout").c_str(), 0);
    ASSERT_NE(server.View(), nullptr);
    EXPECT_EQ(server.Size(), kFfmBlockSize);
    std::memset(server.View(), 0xAB, 64);
    const std::uint32_t payload[3] = {0x11111111, 0x22222222, 0x33333333};
    ASSERT_EQ(server.WriteMessage(7, 12, payload), 1);
    const std::uint8_t* v = server.View();
    EXPECT_EQ(WordAt(v, 0), kFfmMagic);
    EXPECT_EQ(WordAt(v, 4), 7u);
    EXPECT_EQ(WordAt(v, 8), 12u);
    for (int i = 12; i <= 30; ++i) {
        EXPECT_EQ(v[i], 0) << "byte " << i;
    }
    EXPECT_EQ(std::memcmp(v + 31, payload, 12), 0);
    EXPECT_EQ(v[43], 0xAB) << "nothing written past the payload";

    std::uint32_t length = 99;
    ASSERT_EQ(server.GetMessageLength(&length), 1);
    EXPECT_EQ(length, 12u);
    std::uint32_t back[3] = {};
    ASSERT_EQ(server.ReadMessage(0, 12, back), 1);
    EXPECT_EQ(std::memcmp(back, payload, 12), 0);
}

TEST(FfmServer, FailuresKeepTheirErrors) {
    CFFMServer server(nullptr, UniqueName("errors").c_str(), 4096);
    ASSERT_NE(server.View(), nullptr);
    std::uint32_t length = 5;

    PutWord(server.View(), 0, 0x12345678);
    PutWord(server.View(), 4, 1);
    EXPECT_EQ(server.GetMessageLength(&length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(server.LastError(), kFfmErrorMagic);
    EXPECT_EQ(os::GetLastError(), kFfmErrorMagic);

    PutWord(server.View(), 0, kFfmMagic);
    PutWord(server.View(), 4, 0);
    EXPECT_EQ(server.GetMessageLength(&length), 0);
    EXPECT_EQ(server.LastError(), kFfmErrorNoId);

    EXPECT_EQ(server.WriteMessage(0, 0, nullptr), 0);
    EXPECT_EQ(server.LastError(), kFfmErrorNoId);
    EXPECT_EQ(server.WriteMessage(1, 4, nullptr), 0);
    EXPECT_EQ(server.LastError(), kFfmErrorNoData);

    server.Close();
    EXPECT_EQ(server.View(), nullptr);
    std::uint32_t buffer[4] = {};
    EXPECT_EQ(server.GetMessageLength(&length), 0);
    EXPECT_EQ(server.LastError(), kFfmErrorNoView);
    EXPECT_EQ(server.ReadMessage(0, 4, buffer), 0);
    EXPECT_EQ(server.LastError(), kFfmErrorNoView);
    EXPECT_EQ(server.WriteMessage(1, 4, buffer), 0);
    EXPECT_EQ(server.LastError(), kFfmErrorNoView);
}

TEST(StatusRequestDecoding, OnlyWholeValidCommandsAreCarriedOut) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> block;
        StatusRequest::Kind kind;
    };
    const Case cases[] = {
        {"command", Block(kFfmMagic, 1, 20, {16, 242, 28, 0, 0}), StatusRequest::kCommand},
        {"longer command", Block(kFfmMagic, 1, 64, {16, 242, 28, 0, 0}), StatusRequest::kCommand},
        {"not a command", Block(kFfmMagic, 1, 20, {3, 242, 28, 0, 0}), StatusRequest::kAnswer},
        {"wrong magic", Block(1, 1, 20, {16, 242, 28, 0, 0}), StatusRequest::kAnswer},
        {"id 0", Block(kFfmMagic, 0, 20, {16, 242, 28, 0, 0}), StatusRequest::kAnswer},
        {"16 bytes of kind 16", Block(kFfmMagic, 1, 16, {16, 242, 28, 0}), StatusRequest::kAnswer},
        {"longer than the buffer", Block(kFfmMagic, 1, 5000, {16, 242, 28, 0, 0}),
         StatusRequest::kAnswer},
        {"past the block", Block(kFfmMagic, 1, 70000, {16, 242, 28, 0, 0}), StatusRequest::kAnswer},
        {"length 0", Block(kFfmMagic, 1, 0, {16, 242, 28, 0, 0}), StatusRequest::kAnswer},
    };
    for (const Case& c : cases) {
        const StatusRequest r = DecodeStatusRequest(c.block.data(), c.block.size(), nullptr, 0);
        EXPECT_EQ(r.kind, c.kind) << c.what;
    }
    const auto cmd = Block(kFfmMagic, 1, 20, {16, 241, 0x40, 0x1234, 9});
    const StatusRequest r = DecodeStatusRequest(cmd.data(), cmd.size(), nullptr, 0);
    EXPECT_EQ(r.command.uiType, 241u);
    EXPECT_EQ(r.command.uiRegister, 0x40u);
    EXPECT_EQ(r.command.uiValue, 0x1234u);
    EXPECT_EQ(r.command.uiResult, 9u);

    EXPECT_EQ(DecodeStatusRequest(nullptr, 0, nullptr, 0).kind, StatusRequest::kNothing);

    // A block whose length reaches just past a short block is not read.
    const auto shortBlock = Block(kFfmMagic, 1, 20, {16, 242, 28, 0, 0});
    EXPECT_EQ(DecodeStatusRequest(shortBlock.data(), 50, nullptr, 0).kind, StatusRequest::kAnswer);
}

TEST(StatusRequestDecoding, TheServersOwnAnswerIsNeverCarriedOut) {
    // An answer whose saved result is 16 looks like a debug command whose
    // "command" would be the two status registers.
    auto block = Block(kFfmMagic, kFfmMagic, 12, {16, 241, 364});
    std::vector<std::uint8_t> last(block.begin(), block.begin() + kFfmPayloadOffset + 12);
    EXPECT_EQ(DecodeStatusRequest(block.data(), block.size(), last.data(), last.size()).kind,
              StatusRequest::kAnswer);
    // A tool's new request differs from the answer and is read.
    auto request = Block(kFfmMagic, 5, 20, {16, 242, 28, 0, 0});
    EXPECT_EQ(DecodeStatusRequest(request.data(), request.size(), last.data(), last.size()).kind,
              StatusRequest::kCommand);
}

namespace {

class StatusServerOnCard : public ::testing::Test {
protected:
    void Open(const std::string& config, std::uint32_t mode = 0) {
        cards_ = std::make_unique<cardsimtest::SimulatedCards>(config);
        ASSERT_TRUE(cards_->installed());
        sim_ = cards_->Attach(0);
        ASSERT_NE(sim_, nullptr);
        card_ = std::make_unique<CVx7000castSdkCard>(0);
        ASSERT_EQ(card_->CreateCardObjects(mode), 1);
    }
    void TearDown() override {
        if (card_ != nullptr && card_->m_pCardMainFunc != nullptr) {
            EXPECT_EQ(card_->Close(), 1);
        }
        card_.reset();
        sim_.reset();
        cards_.reset();
    }

    ostesting::TemporaryLogFolder logs_{kLogDirEnv};
    std::unique_ptr<cardsimtest::SimulatedCards> cards_;
    std::unique_ptr<cardsim::Card> sim_;
    std::unique_ptr<CVx7000castSdkCard> card_;
};

// A tool's side: the block and the read event by name.
struct Tool {
    Tool() {
        mapping = os::OpenFileMappingA(os::FILE_MAP_ALL_ACCESS, os::FALSE, "MAP_VX7000II_Read_0");
        if (mapping != nullptr) {
            view = static_cast<std::uint8_t*>(
                os::MapViewOfFile(mapping, os::FILE_MAP_ALL_ACCESS, 0, 0, kFfmBlockSize));
        }
        event = os::OpenEventA(os::EVENT_ALL_ACCESS, os::FALSE, "Global\\Event_VX7000II_Read_0");
    }
    ~Tool() {
        if (view != nullptr) {
            os::UnmapViewOfFile(view);
        }
        for (os::HANDLE h : {mapping, event}) {
            if (h != nullptr) {
                os::CloseHandle(h);
            }
        }
    }
    // Writes the block, clears the id field of any answer, sets the event and
    // waits for the server's answer.
    bool Ask(const std::vector<std::uint8_t>& block) {
        std::memcpy(view, block.data(), kFfmPayloadOffset + 64);
        os::SetEvent(event);
        return cardsimtest::WaitFor(
            [&] {
                return WordAt(view, 4) == kFfmMagic && WordAt(view, 8) == 12 &&
                       WordAt(view, 0) == kFfmMagic;
            },
            5000);
    }
    std::uint32_t AnswerWord(int i) const { return WordAt(view, kFfmPayloadOffset + 4 * i); }

    os::HANDLE mapping = nullptr;
    os::HANDLE event = nullptr;
    std::uint8_t* view = nullptr;
};

} // namespace

TEST_F(StatusServerOnCard, ADebugCommandsResultComesBackWithTheStatusRegisters) {
    Open("card = id=0x7A20");
    sim_->SetFpgaRegister(364, 0x5A5);
    Tool tool;
    ASSERT_NE(tool.view, nullptr);
    ASSERT_NE(tool.event, nullptr);

    ASSERT_TRUE(tool.Ask(Block(kFfmMagic, 1, 20, {16, 242, 28, 0, 0})));
    EXPECT_EQ(tool.AnswerWord(0), 0x7A20u) << "register 28 read by the debug command";
    EXPECT_EQ(tool.AnswerWord(1), sim_->FpgaRegister(20));
    EXPECT_EQ(tool.AnswerWord(2), sim_->FpgaRegister(364));

    // Oversized, out-of-block and short requests are answered, not read: the
    // saved result stays that of the command before.
    for (std::uint32_t length : {5000u, 70000u, 16u}) {
        auto block = Block(kFfmMagic, 1, length, {16, 242, 20, 0, 0});
        ASSERT_TRUE(tool.Ask(block)) << length;
        EXPECT_EQ(tool.AnswerWord(0), 0x7A20u) << length;
    }
}

namespace {

// How long a status thread may take from the close's stop request to its end: a wake-up and a
// return, however busy the host. A thread that ended only on a time-out of its own wait, or
// that waited on the shared read event alone (its close would ask for ever), takes longer.
constexpr auto kEndBound = std::chrono::seconds(1);

// Watches one status thread through a close, on a thread of its own: the time from the close's
// stop request (the manual-reset stop event, set once) to the status thread's end. The rest of a
// close (the levels below, the card) takes what a busy host gives it and is not measured. A
// thread still running at the bound is released through the read event, so that the close
// returns and the test fails instead of hanging.
class StatusThreadEnd {
public:
    explicit StatusThreadEnd(const CVx7000castMainFunc& engine)
        : stop_(engine.m_hStatusStop), thread_(engine.m_hStatusThread),
          read_(engine.m_hStatusReadEvent) {
        watcher_ = std::thread([this] { Watch(); });
    }
    ~StatusThreadEnd() {
        if (watcher_.joinable()) {
            // No close came (a failed set-up): the watcher is released as the close would.
            os::SetEvent(stop_);
            watcher_.join();
        }
    }
    // Whether the watcher and the status thread both wait on the stop event.
    bool Ready() const { return os::testing::WaitUntilBlocked(stop_, 2, 60000); }
    // After the close: the time from the request to the end (or "no request").
    ::testing::AssertionResult EndedAtOnce() {
        watcher_.join();
        if (!requested_) {
            return ::testing::AssertionFailure() << "the close never set the stop event";
        }
        if (!ended_ || took_ > kEndBound) {
            return ::testing::AssertionFailure()
                   << "the status thread ended "
                   << std::chrono::duration_cast<std::chrono::milliseconds>(took_).count()
                   << " ms after the stop request" << (ended_ ? "" : " (or not at all)");
        }
        return ::testing::AssertionSuccess();
    }

private:
    void Watch() {
        if (os::WaitForSingleObject(stop_, os::INFINITE) != os::WAIT_OBJECT_0) {
            return;
        }
        requested_ = true;
        const auto start = std::chrono::steady_clock::now();
        const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(kEndBound);
        // A handle the close has closed already belongs to a thread that has ended.
        const os::DWORD r =
            os::WaitForSingleObject(thread_, static_cast<os::DWORD>(bound.count()) + 1);
        took_ = std::chrono::steady_clock::now() - start;
        ended_ = r != os::WAIT_TIMEOUT;
        if (!ended_) {
            os::SetEvent(read_);
        }
    }

    os::HANDLE stop_;
    os::HANDLE thread_;
    os::HANDLE read_;
    bool requested_ = false;
    bool ended_ = false;
    std::chrono::steady_clock::duration took_{};
    std::thread watcher_;
};

} // namespace

TEST_F(StatusServerOnCard, TheCloseEndsTheThreadAtOnceAndReleasesTheBlock) {
    Open("card = id=0x7A40");
    ASSERT_NE(card_->m_pCardMainFunc->m_hStatusThread, nullptr);
    StatusThreadEnd end(*card_->m_pCardMainFunc);
    ASSERT_TRUE(end.Ready()) << "the status thread waits on its stop event";
    EXPECT_EQ(card_->Close(), 1);
    EXPECT_TRUE(end.EndedAtOnce());
    Tool tool;
    EXPECT_EQ(tool.mapping, nullptr) << "the block went with the close";
    EXPECT_EQ(tool.event, nullptr);
}

TEST_F(StatusServerOnCard, AnotherCardModelHasNoBlockAndNoEvent) {
    Open("card = id=0x7A00");
    EXPECT_EQ(card_->m_pCardMainFunc->m_hStatusThread, nullptr);
    Tool tool;
    EXPECT_EQ(tool.mapping, nullptr);
    EXPECT_EQ(tool.event, nullptr);
}

TEST_F(StatusServerOnCard, OwnerAndCgClientEachEndTheirThreadAtOnce) {
    Open("card = id=0x7A20", 1);
    // A drawing client of the same card: a status thread of its own on the
    // shared read event.
    CVx7000castSdkCard client(0);
    ASSERT_EQ(client.CreateCardObjects(2), 1);
    ASSERT_NE(client.m_pCardMainFunc->m_hStatusThread, nullptr);
    ASSERT_NE(card_->m_pCardMainFunc->m_hStatusThread, nullptr);
    for (CVx7000castSdkCard* closing : {&client, card_.get()}) {
        StatusThreadEnd end(*closing->m_pCardMainFunc);
        ASSERT_TRUE(end.Ready()) << "the status thread waits on its stop event";
        EXPECT_EQ(closing->Close(), 1);
        EXPECT_TRUE(end.EndedAtOnce());
    }
    card_.reset();
}
