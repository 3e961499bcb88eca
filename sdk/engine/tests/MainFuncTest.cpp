#include "engine/Vx7000castMainFunc.h"

#include "os/mapping.h"
#include "os/sync.h"
#include "os_testing/os_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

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
    std::string name = "MainFuncCgBufferObject" + std::to_string(card);
    os::HANDLE h = os::OpenFileMappingA(os::FILE_MAP_ALL_ACCESS, os::FALSE, name.c_str());
    if (h == nullptr) {
        return false;
    }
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
    for (Case c : {Case{1, 1, true}, Case{0, 1, false}, Case{1, 0, false}}) {
        auto e = Engine(0, 1);
        ASSERT_EQ(e->Initial(c.first, c.local), 1);
        const stCardBuffer& v1 = e->m_astCardBuffer[kVideoPlaybackBuffer][1];
        EXPECT_EQ(v1.uiBaseAddress != 0, c.written) << c.first << c.local;
        ASSERT_EQ(e->Close(1, 1), 1);
    }

    auto e = Engine(0, 1);
    ASSERT_EQ(e->Initial(1, 1), 1);
    struct Ring {
        int kind;
        std::uint32_t base0, base1, size, frame;
    };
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
    // The drawer's handle and the owner's name the same event.
    os::SetEvent(owner->m_hCgReady);
    EXPECT_TRUE(Signalled(owner->m_hCgReadyCreated));
    os::SetEvent(owner->m_hCgTakenCreated);
    EXPECT_TRUE(Signalled(owner->m_hCgTaken));
    // The image starts transparent.
    EXPECT_EQ(owner->m_pCgBuffer[0], 0u);
    EXPECT_EQ(owner->m_pCgBuffer[kCgImageBytes / 4 - 1], 0u);

    ASSERT_EQ(owner->Close(1, 1), 1);
    EXPECT_EQ(owner->m_pCgBuffer, nullptr);
    EXPECT_EQ(owner->m_hCgReady, nullptr);
    EXPECT_FALSE(MappingExists(2)) << "the last close removes the image";
}

TEST(MainFunc, OwnerAndClientShareTheImageAndEvents) {
    auto owner = Engine(5, 1);
    ASSERT_EQ(owner->Initial(1, 1), 1);
    EXPECT_EQ(owner->m_hCgReady, nullptr) << "a playback-only owner does not draw";

    auto client = Engine(5, 2);
    ASSERT_EQ(client->Initial(0, 1), 1);
    EXPECT_EQ(client->m_hCgReadyCreated, nullptr);
    EXPECT_EQ(client->m_bCgOverlay, 0);
    client->m_pCgBuffer[720 * 10 + 3] = 0x80FF0000u;
    EXPECT_EQ(owner->m_pCgBuffer[720 * 10 + 3], 0x80FF0000u);

    // One hand-over: the client says "ready", the owner answers "taken".
    os::SetEvent(client->m_hCgReady);
    EXPECT_EQ(os::WaitForSingleObject(owner->m_hCgReadyCreated, 1000), os::WAIT_OBJECT_0);
    EXPECT_FALSE(Signalled(owner->m_hCgReadyCreated)) << "automatic reset";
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
    EXPECT_EQ(lonely->Initial(0, 1), 0);
    EXPECT_EQ(lonely->Close(1, 1), 1);

    // A second owner while the first holds the image; the first keeps it.
    auto first = Engine(7, 0);
    ASSERT_EQ(first->Initial(1, 1), 1);
    for (std::uint32_t mode : {0u, 1u}) {
        auto second = Engine(7, mode);
        EXPECT_EQ(second->Initial(0, 1), 0) << mode;
        EXPECT_EQ(second->m_hCgMapping, nullptr);
        EXPECT_EQ(second->Close(0, 1), 1);
    }
    EXPECT_TRUE(MappingExists(7));

    // Modes above 2 are no engine modes.
    auto odd = Engine(8, 3);
    EXPECT_EQ(odd->Initial(1, 1), 0);
    EXPECT_FALSE(MappingExists(8));
    EXPECT_EQ(odd->Close(1, 1), 1);

    ASSERT_EQ(first->Close(1, 1), 1);
    // Once the owner has gone, a client is refused again.
    auto late = Engine(7, 2);
    EXPECT_EQ(late->Initial(0, 1), 0);
}

TEST(MainFunc, DestructorReleasesWhatCloseDidNot) {
    {
        auto owner = Engine(9, 0);
        ASSERT_EQ(owner->Initial(1, 1), 1);
    }
    EXPECT_FALSE(MappingExists(9));
}
