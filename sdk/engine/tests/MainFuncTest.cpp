/*
 * Tests the engine's open and close for owner and client processes that share a named CG image
 * mapping and a pair of ready and taken events. Also covered are the card buffer descriptor tables
 * written at the first open, the bounds checks of the CG accessors, slots that lack their work,
 * and the field clock without a card. Engine builds an engine with its open mode set before
 * Initial, and MappingExists probes the named mapping by opening and closing it. The mapping name
 * carries the card number, so tests mostly use their own card numbers and release what they open
 * by Close or destruction, leaving no image for the next test.
 */
#include "FakeMediaPlayer.h"

#include "engine/Vx7000castMainFunc.h"

#include "os/mapping.h"
#include "os/sync.h"
#include "os/testing.h"
#include "os_testing/os_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// The CG objects have fixed names per card number: every test process works in a
// named-object namespace of its own (the test kit's).

std::unique_ptr<CVx7000castMainFunc> Engine(int card, std::uint32_t mode) {
    auto e = std::make_unique<CVx7000castMainFunc>(card, nullptr, nullptr);
    e->m_uiOpenMode = mode;
    return e;
}

bool Signalled(os::HANDLE h) {
    return os::WaitForSingleObject(h, 0) == os::WAIT_OBJECT_0;
}

bool MappingExists(int card) {
    // For example, card 2 gives "MainFuncCgBufferObject2".
    std::string name = "MainFuncCgBufferObject" + std::to_string(card);
    os::HANDLE h = os::OpenFileMappingA(os::FILE_MAP_ALL_ACCESS, os::FALSE, name.c_str());
    if (h == nullptr) {
        return false;
    }
    // The probe handle is closed at once, so it does not itself keep the mapping alive.
    os::CloseHandle(h);
    return true;
}

} // namespace

TEST(MainFunc, ConstructionDefaults) {
    CVx7000castMainFunc e(3, nullptr, nullptr);
    EXPECT_EQ(e.m_bResampleAudio, 1);
    EXPECT_EQ(e.m_bRawAudio, 0);
    EXPECT_EQ(e.m_bSimulation, 0);
    EXPECT_EQ(e.m_pCgBuffer, nullptr);
    EXPECT_EQ(e.SetSimulationMode(), 1);
    EXPECT_EQ(e.m_bSimulation, 1);
    EXPECT_FALSE(MappingExists(3)) << "construction creates no named object";
}

TEST(MainFunc, DescriptorTablesWrittenOnlyAtFirstOpenOfFirstProcess) {
    struct Case {
        int first;
        int local;
        bool written;
    };
    // Only the first open of the first process (both flags 1) writes the tables. Each case closes
    // before the next one reuses card 0.
    for (Case c : {Case{1, 1, true}, Case{0, 1, false}, Case{1, 0, false}}) {
        auto e = Engine(0, 1);
        ASSERT_EQ(e->Initial(c.first, c.local), 1);
        const stCardBuffer& v1 = e->m_astCardBuffer[kVideoPlaybackBuffer][1];
        // Playback channel 1's base stays 0 unless the tables were written.
        EXPECT_EQ(v1.uiBaseAddress != 0, c.written) << c.first << c.local;
        ASSERT_EQ(e->Close(1, 1), 1);
    }

    auto e = Engine(0, 1);
    ASSERT_EQ(e->Initial(1, 1), 1);
    struct Ring {
        int kind;
        std::uint32_t base0, base1, size, frame;
    };
    // For every kind, channel 1 lies 4 194 304 above channel 0; for example, 4 609 024 - 414 720.
    for (Ring r : {Ring{kVideoCaptureBuffer, 414720, 4609024, 207360, 207360},
                   Ring{kVideoPlaybackBuffer, 2073600, 6267904, 207360, 207360},
                   Ring{kAudioCaptureBuffer, 3732480, 7926784, 4096, 1920},
                   Ring{kAudioPlaybackBuffer, 3765248, 7959552, 4096, 1920}}) {
        for (std::uint32_t ch = 0; ch < 2; ++ch) {
            const stCardBuffer& b = e->m_astCardBuffer[r.kind][ch];
            EXPECT_EQ(b.uiChannel, ch);
            EXPECT_EQ(b.uiRawAudio, 0u);
            EXPECT_EQ(b.uiBaseAddress, ch == 0 ? r.base0 : r.base1) << r.kind;
            EXPECT_EQ(b.uiBufferSize, r.size);
            EXPECT_EQ(b.uiFrameSize, r.frame);
        }
        EXPECT_EQ(e->m_astCardBuffer[r.kind][2].uiBaseAddress, 0u) << "entries 2 to 7 stay empty";
    }
    EXPECT_EQ(e->Close(1, 1), 1);
}

TEST(MainFunc, OwnerModeZeroCreatesImageAndBothSidesOfTheEvents) {
    auto owner = Engine(2, 0);
    ASSERT_EQ(owner->Initial(1, 1), 1);
    EXPECT_NE(owner->m_pCgBuffer, nullptr);
    EXPECT_TRUE(MappingExists(2));
    EXPECT_EQ(owner->m_bCgOverlay, 1);
    ASSERT_NE(owner->m_hCgReadyCreated, nullptr);
    ASSERT_NE(owner->m_hCgReady, nullptr);
    // The drawer's handle and the owner's name the same event: the owner's
    // CG update thread waits on "image ready" through the drawer's handle too.
    EXPECT_TRUE(os::testing::WaitUntilBlocked(owner->m_hCgReady, 1, 10000));
    // Setting taken through the created side signals the drawer's handle.
    os::SetEvent(owner->m_hCgTakenCreated);
    EXPECT_TRUE(Signalled(owner->m_hCgTaken));
    // The image starts transparent.
    EXPECT_EQ(owner->m_pCgBuffer[0], 0u);
    EXPECT_EQ(owner->m_pCgBuffer[kCgImageBytes / 4 - 1], 0u);

    ASSERT_EQ(owner->Close(1, 1), 1);
    // Close clears the image pointer and the event handles.
    EXPECT_EQ(owner->m_pCgBuffer, nullptr);
    EXPECT_EQ(owner->m_hCgReady, nullptr);
    EXPECT_FALSE(MappingExists(2)) << "the last close removes the image";
}

// Play-channel graphs that do not initialise fail the open, after the controller was given the
// card number and the open value; no media monitor starts, the threads already started run on
// until the host's close, which stops them.
TEST(MainFunc, AnOpenFailsWhenThePlayChannelGraphsDoNotInitialise) {
    auto e = Engine(4, 0);
    enginetest::FakeMediaPlayer* player = nullptr;
    // The factory hook replaces the play-channel controller with a fake whose initial call fails.
    e->m_fnCreateMediaPlayer = [&player]() -> std::unique_ptr<IMediaPlayer> {
        auto fake = std::make_unique<enginetest::FakeMediaPlayer>();
        fake->initialResult = 0;
        player = fake.get();
        return fake;
    };
    EXPECT_EQ(e->Initial(1, 1), 0);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->initialCalls, 1);
    // The fake records the card number and open mode it was given.
    EXPECT_EQ(player->initialCard, 4);
    EXPECT_EQ(player->initialOpenMode, 0);
    EXPECT_EQ(e->m_ahThreads[kMediaMonitorThread], nullptr) << "no monitor without the graphs";
    // Every thread before the media monitor's slot is started and still running, since a zero wait
    // times out.
    for (int i = 0; i < kMediaMonitorThread; ++i) {
        ASSERT_NE(e->m_ahThreads[i], nullptr) << "thread " << i;
        EXPECT_EQ(os::WaitForSingleObject(e->m_ahThreads[i], 0),
                  static_cast<os::DWORD>(os::WAIT_TIMEOUT))
            << "thread " << i << " runs on";
    }
    // The close stops every engine thread and clears its handle.
    EXPECT_EQ(e->Close(1, 1), 1);
    for (int i = 0; i < kEngineThreads; ++i) {
        EXPECT_EQ(e->m_ahThreads[i], nullptr) << "thread " << i;
    }
    EXPECT_FALSE(MappingExists(4));
}

TEST(MainFunc, OwnerAndClientShareTheImageAndEvents) {
    auto owner = Engine(5, 1);
    ASSERT_EQ(owner->Initial(1, 1), 1);
    // Mode 1 owns the image but opens no drawer events.
    EXPECT_EQ(owner->m_hCgReady, nullptr) << "a playback-only owner does not draw";

    auto client = Engine(5, 2);
    // First flag 0 and local flag 1: a client joining the owner's card.
    ASSERT_EQ(client->Initial(0, 1), 1);
    EXPECT_EQ(client->m_hCgReadyCreated, nullptr);
    EXPECT_EQ(client->m_bCgOverlay, 0);
    // Row 10, column 3 of the 720-word rows; one mapping lies behind both pointers.
    client->m_pCgBuffer[720 * 10 + 3] = 0x80FF0000u;
    EXPECT_EQ(owner->m_pCgBuffer[720 * 10 + 3], 0x80FF0000u);

    // The owner's CG update thread waits for the client's "ready"; the
    // owner's "taken" reaches the client.
    EXPECT_TRUE(os::testing::WaitUntilBlocked(client->m_hCgReady, 1, 10000));
    os::SetEvent(owner->m_hCgTakenCreated);
    EXPECT_EQ(os::WaitForSingleObject(client->m_hCgTaken, 1000), os::WAIT_OBJECT_0);

    // A client that closes first leaves the owner's image in place.
    ASSERT_EQ(client->Close(0, 1), 1);
    EXPECT_TRUE(MappingExists(5));
    ASSERT_EQ(owner->Close(1, 1), 1);
    EXPECT_FALSE(MappingExists(5));
}

TEST(MainFunc, InitialRefusesWrongOwnership) {
    // A client without an owner.
    auto lonely = Engine(7, 2);
    // There is no owner on card 7 yet, so the client is refused; Close still succeeds.
    EXPECT_EQ(lonely->Initial(0, 1), 0);
    EXPECT_EQ(lonely->Close(1, 1), 1);

    // A second owner while the first holds the image; the first keeps it.
    auto first = Engine(7, 0);
    ASSERT_EQ(first->Initial(1, 1), 1);
    for (std::uint32_t mode : {0u, 1u}) {
        auto second = Engine(7, mode);
        // A second owner of either mode is refused and keeps no mapping handle.
        EXPECT_EQ(second->Initial(0, 1), 0) << mode;
        EXPECT_EQ(second->m_hCgMapping, nullptr);
        EXPECT_EQ(second->Close(0, 1), 1);
    }
    EXPECT_TRUE(MappingExists(7));

    // Modes above 2 are no engine modes.
    auto odd = Engine(8, 3);
    // Mode 3 on card 8 is refused before any mapping is created.
    EXPECT_EQ(odd->Initial(1, 1), 0);
    EXPECT_FALSE(MappingExists(8));
    EXPECT_EQ(odd->Close(1, 1), 1);

    ASSERT_EQ(first->Close(1, 1), 1);
    // Once the owner has gone, a client is refused again.
    auto late = Engine(7, 2);
    // The owner has closed, so the mapping is gone and the client is refused again; its destructor
    // releases it.
    EXPECT_EQ(late->Initial(0, 1), 0);
}

TEST(MainFunc, DestructorReleasesWhatCloseDidNot) {
    {
        auto owner = Engine(9, 0);
        // No Close is called: leaving the scope destroys the owner, which must remove the mapping.
        ASSERT_EQ(owner->Initial(1, 1), 1);
    }
    EXPECT_FALSE(MappingExists(9));
}

namespace {

// A CG accessor call with its expected result; calls that are refused must
// leave the image and the caller's words as they were.
struct CgCall {
    const char* what;
    int expected;
    // Receives the engine and the caller's words, and returns the accessor's result.
    int (*call)(CVx7000castMainFunc& e, std::uint32_t* words);
};

} // namespace

TEST(MainFunc, CgAccessorsStayInsideTheOnePageImage) {
    auto e = Engine(11, 2);
    // A client's view of an owner's image: create the image as its owner.
    auto owner = Engine(11, 1);
    ASSERT_EQ(owner->Initial(1, 1), 1);
    ASSERT_EQ(e->Initial(0, 1), 1);
    std::uint32_t* image = e->m_pCgBuffer;
    ASSERT_NE(image, nullptr);
    for (std::uint32_t i = 0; i < kCgPageWords; ++i) {
        // Each word holds its own index, so any stray write shows.
        image[i] = i;
    }

    // Adding a count of 0xFFFFFFFF to x or to a row wraps 32-bit arithmetic; for example, 1 +
    // 0xFFFFFFFF is 0, which must not pass as in range.
    constexpr std::uint32_t kHuge = 0xFFFFFFFFu;
    const CgCall calls[] = {
        {"segment x 719 count 1", 1,
         [](CVx7000castMainFunc& c, std::uint32_t* w) { return c.CgGetLineSegment(719, 0, 1, w); }},
        {"segment x 720", 0,
         [](CVx7000castMainFunc& c, std::uint32_t* w) { return c.CgGetLineSegment(720, 0, 1, w); }},
        {"segment x 700 count 21", 0,
         [](CVx7000castMainFunc& c, std::uint32_t* w) {
             // 700 + 21 = 721, one past the 720-word row.
             return c.CgGetLineSegment(700, 0, 21, w);
         }},
        {"segment count wraps", 0,
         [](CVx7000castMainFunc& c, std::uint32_t* w) {
             return c.CgSetLineSegment(1, 0, kHuge, w);
         }},
        {"segment row 576", 0,
         [](CVx7000castMainFunc& c, std::uint32_t* w) { return c.CgSetLineSegment(0, 576, 1, w); }},
        {"pixel x 720", 0,
         [](CVx7000castMainFunc& c, std::uint32_t*) { return c.CgSetPixel(720, 0, 1); }},
        {"pixel row 576", 0,
         [](CVx7000castMainFunc& c, std::uint32_t*) { return c.CgSetPixel(0, 576, 1); }},
        {"pixel out null", 0,
         [](CVx7000castMainFunc& c, std::uint32_t*) { return c.CgGetPixel(0, 0, nullptr); }},
        {"line row 576", 0,
         [](CVx7000castMainFunc& c, std::uint32_t* w) { return c.CgSetLine(576, w); }},
        {"line null", 0,
         [](CVx7000castMainFunc& c, std::uint32_t*) { return c.CgSetLine(0, nullptr); }},
        {"column x 720", 0,
         [](CVx7000castMainFunc& c, std::uint32_t* w) { return c.CgSetColumn(720, w); }},
        {"column segment past the last row", 0,
         [](CVx7000castMainFunc& c, std::uint32_t* w) {
             // Rows 500 to 576 are 77 rows, one past the last row, 575.
             return c.CgSetColumnSegment(0, 500, 77, w);
         }},
        {"column segment count wraps", 0,
         [](CVx7000castMainFunc& c, std::uint32_t* w) {
             return c.CgSetColumnSegment(0, 1, kHuge, w);
         }},
        {"page 1", 0, [](CVx7000castMainFunc& c, std::uint32_t* w) { return c.CgSetPage(w, 1); }},
        {"page 0 out null", 0,
         [](CVx7000castMainFunc& c, std::uint32_t*) { return c.CgGetPage(nullptr, 0); }},
        {"rectangle huge width", 0,
         [](CVx7000castMainFunc& c, std::uint32_t* w) {
             return c.CgSetRectangle(1, 0, kHuge, 1, w);
         }},
        {"rectangle huge height", 0,
         [](CVx7000castMainFunc& c, std::uint32_t* w) {
             return c.CgWriteRectangle(0, 1, 1, kHuge, w);
         }},
        {"rectangle row 576", 0,
         [](CVx7000castMainFunc& c, std::uint32_t* w) {
             return c.CgGetRectangle(0, 0, 1, 577, w);
         }},
        {"rectangle whole page", 1,
         [](CVx7000castMainFunc& c, std::uint32_t* w) {
             // 720 x 576 is the whole page; words has one extra word after it.
             return c.CgGetRectangle(0, 0, 720, 576, w);
         }},
    };
    // The extra last word is a sentinel that no call may touch.
    std::vector<std::uint32_t> words(kCgPageWords + 1, 0xDEADBEEF);
    for (const CgCall& c : calls) {
        SCOPED_TRACE(c.what);
        std::fill(words.begin(), words.end(), 0xDEADBEEF);
        EXPECT_EQ(c.call(*e, words.data()), c.expected);
        EXPECT_EQ(words.back(), 0xDEADBEEFu) << "nothing past the caller's words";
        if (c.expected == 0) {
            // Only refused calls are checked at words[0], because accepted reads overwrite it.
            EXPECT_EQ(words[0], 0xDEADBEEFu) << "a refused read copies nothing";
        }
        bool intact = true;
        for (std::uint32_t i = 0; i < kCgPageWords && intact; ++i) {
            intact = image[i] == i;
        }
        EXPECT_TRUE(intact) << "the image is untouched";
    }
    std::uint32_t v = 0;
    // Column 719 of row 575 is the last word, whose value is its index, kCgPageWords - 1.
    EXPECT_EQ(e->CgGetLineSegment(719, 575, 1, &v), 1);
    EXPECT_EQ(v, kCgPageWords - 1);

    EXPECT_EQ(e->Close(0, 1), 1);
    // Once closed, the client's accessors refuse.
    EXPECT_EQ(e->CgGetPixel(0, 0, &v), 0) << "no image after the close";
    EXPECT_EQ(owner->Close(1, 1), 1);
}

TEST(MainFunc, SlotsWithoutTheirWorkFailAndReservedOnesSucceed) {
    // Never opened, so this engine has no streams, queues or controller.
    auto e = Engine(12, 2); // a process without streams
    std::uint32_t status = 7;
    std::int64_t time = 7;
    std::uint8_t buffer[16] = {};
    EXPECT_EQ(e->StartAudioCapture(0), 0);
    EXPECT_EQ(e->StopVideoCapture(0), 0);
    EXPECT_EQ(e->ResetVideoPlayback(0), 0);
    EXPECT_EQ(e->SetVideoPlaybackFormat(0, 1), 0);
    EXPECT_EQ(e->GetVideoPlaybackStatus(0, &status), 0);
    // A negative channel is refused too.
    EXPECT_EQ(e->GetAudioCaptureStatus(-1, &status), 0);
    EXPECT_EQ(e->WriteOneVideoFrame(0, 1, buffer), 0);
    EXPECT_EQ(e->ReadOneAudioFrame(0, &time, buffer), 0);
    EXPECT_EQ(e->GetCardTimeStamp(0, &time), 0);
    // Refused calls leave their out values as they were.
    EXPECT_EQ(status, 7u);
    EXPECT_EQ(time, 7);

    EXPECT_EQ(e->Reserved45(1, 2, 3), 0);
    for (int (CIoCardMainFunc::*r)(std::uintptr_t, std::uintptr_t, std::uintptr_t) :
         {&CIoCardMainFunc::Reserved51, &CIoCardMainFunc::Reserved52, &CIoCardMainFunc::Reserved53,
          &CIoCardMainFunc::Reserved54, &CIoCardMainFunc::Reserved55,
          &CIoCardMainFunc::Reserved56}) {
        // Called through a member pointer of the base class; each reserved slot returns 1.
        EXPECT_EQ((e.get()->*r)(0, 0, 0), 1);
    }
    EXPECT_EQ(e->Reserved146(), 1);
    EXPECT_EQ(e->Reserved147(), 1);
    EXPECT_EQ(e->Reserved203(), 1);
    EXPECT_EQ(e->Reserved207(), 1);
    EXPECT_EQ(e->CgSetOverlayMode(3), 1);
    EXPECT_EQ(e->CgGetOverlayMode(&status), 1);
    EXPECT_EQ(status, 7u) << "the overlay-mode pair does nothing";

    // Slots without a body of their own report failure, never success.
    MediaFrame frame{};
    EXPECT_EQ(e->MediaPlay(), 0);
    EXPECT_EQ(e->Render0GetVideoFrameBuffer(&frame), 0);
    TimeCode code{};
    EXPECT_EQ(e->MediaGetTimeCode(&code), 0) << "no play-channel controller";
    EXPECT_EQ(e->InitialMediaPlayer(), 0);
    EXPECT_EQ(e->InitialInterruptEvent("x", nullptr), 0);
    EXPECT_EQ(frame.pBuffer, nullptr);

    // The frame periods of both standards.
    EXPECT_EQ(e->FramesToTime(25), 10000000);
    // In mode 0, 30 frames make 10 010 000. One frame is 10 010 000 / 30 rounded down, 333 666, so
    // 30 single frames would sum to 20 less.
    e->m_nVideoMode = 0;
    EXPECT_EQ(e->FramesToTime(30), 10010000);
    EXPECT_EQ(e->FramesToTime(1), 333666);
}

TEST(MainFunc, NoCardFieldsFollowTheHostClock) {
    CVx7000castMainFunc e(13, nullptr, nullptr);
    // Simulation mode lets WaitNextField run without a card.
    e.SetSimulationMode();
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    ASSERT_EQ(e.WaitNextField(&a), 1);
    ASSERT_EQ(e.WaitNextField(&b), 1);
    // Successive fields alternate in their lowest bit.
    EXPECT_NE(a & 1u, b & 1u);
    // A null out value is refused.
    EXPECT_EQ(e.WaitNextField(nullptr), 0);
}
