// Overlay modes 3 and 4: the matting and keying libraries loaded from the
// executable's folder. Built three times, each program in a folder of its
// own: with both libraries beside it (OVERLAY_LIBRARIES_BESIDE), with none
// (OVERLAY_LIBRARIES_MISSING), and with a matting library that lacks its
// entry point (OVERLAY_MATTING_WITHOUT_ENTRY).
#include "OutputSeam.h"

#include "outside/VideoKeying.h"

#include "os/module.h"
#include "os/process.h"

#include "os_testing/os_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

using namespace output_test;

namespace {

std::string Beside(const char* file) {
    char path[4096] = {};
    const os::DWORD n = os::GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string folder(path, n);
    folder.resize(folder.rfind('/') + 1);
    return folder + file;
}

// What a library beside the program remembers of its last call.
[[maybe_unused]] StandInLastCall LastCall(const char* file) {
    StandInLastCall call{};
    os::HMODULE library = os::LoadLibraryA(Beside(file).c_str());
    EXPECT_NE(library, nullptr) << file;
    if (library != nullptr) {
        const auto last =
            reinterpret_cast<PFN_StandIn_LastCall>(os::GetProcAddress(library, "StandIn_LastCall"));
        EXPECT_NE(last, nullptr);
        if (last != nullptr) {
            last(&call);
        }
        os::FreeLibrary(library);
    }
    return call;
}

[[maybe_unused]] bool Loaded(const char* file) {
    void* handle = ::dlopen(Beside(file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        ::dlclose(handle);
        return true;
    }
    return false;
}

int Mode(SeamEngine& e) {
    os::EnterCriticalSection(&e.m_csSettings);
    const int mode = e.m_nOverlayMode;
    os::LeaveCriticalSection(&e.m_csSettings);
    return mode;
}

constexpr std::uint32_t kRedYuy2 = 0xF0515A51;

// A captured picture due now and held from then on.
[[maybe_unused]] void HoldCaptured(SeamEngine& e, std::uint32_t colour) {
    PushPicture(e.m_CapturedVideo, e.clock.load() - 7 * kFrame, colour);
    e.Step();
    e.Step();
}

} // namespace

#if defined(OVERLAY_LIBRARIES_BESIDE)

TEST(Overlay, ModeAbove4IsRefusedAndKeepsTheMode) {
    SeamEngine e;
    EXPECT_EQ(e.SetVideoOverlayMode(2), 1);
    EXPECT_EQ(e.SetVideoOverlayMode(5), 0);
    EXPECT_EQ(Mode(e), 2);
    EXPECT_EQ(e.SetVideoOverlayMode(0), 1);
    EXPECT_EQ(Mode(e), 0);
}

TEST(Overlay, RecordsAreCopiedAndANullRecordIsRefused) {
    SeamEngine e;
    EXPECT_EQ(e.CapturedStreamSetVideoMattingParam(nullptr), 0);
    EXPECT_EQ(e.CapturedStreamSetVideoKeyingParam(nullptr), 0);
    const std::int32_t defaults[22] = {-60, -130, 0, 720, 0, 576, 0, 0, 1};
    EXPECT_EQ(std::memcmp(&e.m_MattingParam, defaults, sizeof(defaults)), 0);
    VideoMattingParam record{};
    for (int i = 0; i < 22; ++i) {
        record.auiParam[i] = static_cast<std::uint32_t>(100 + i);
    }
    ASSERT_EQ(e.CapturedStreamSetVideoMattingParam(&record), 1);
    EXPECT_EQ(std::memcmp(&e.m_MattingParam, &record, sizeof(record)), 0);
    EXPECT_EQ(e.CapturedStreamEnableVideoMatting(), 1);
    EXPECT_EQ(e.m_bMatting, 1);
    EXPECT_EQ(e.CapturedStreamDisableVideoMatting(), 1);
    EXPECT_EQ(e.m_bMatting, 0);
}

// A library selected twice is loaded once, and the close frees it.
TEST(Overlay, MattingSelectedTwiceLoadsOnceAndCloseFreesIt) {
    {
        SeamEngine e;
        ASSERT_EQ(e.SetVideoOverlayMode(3), 1);
        const os::HMODULE first = e.m_hMattingLibrary;
        const PFN_Tarnel_VideoMatting entry = e.m_pfnVideoMatting;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(e.SetVideoOverlayMode(1), 1);
        ASSERT_EQ(e.SetVideoOverlayMode(3), 1);
        EXPECT_EQ(e.m_hMattingLibrary, first);
        EXPECT_EQ(e.m_pfnVideoMatting, entry);
        EXPECT_EQ(Mode(e), 3);
        EXPECT_TRUE(Loaded("libMasquer.so"));
    }
    EXPECT_FALSE(Loaded("libMasquer.so")) << "one load, one free";
}

// Matting: the pending trigger goes with the next frame, then 0; the record,
// the transition values and the windows go with every frame.
TEST(Overlay, MattingPassesTheTriggerOnceThenZero) {
    SeamEngine e;
    e.Settings([](SeamEngine& s) { s.m_bMediaPlayback = 1; });
    e.Start();
    VideoMattingParam record{};
    for (int i = 0; i < 22; ++i) {
        record.auiParam[i] = static_cast<std::uint32_t>(i * 3);
    }
    ASSERT_EQ(e.CapturedStreamSetVideoMattingParam(&record), 1);
    HoldCaptured(e, kRedYuy2);
    ASSERT_EQ(e.SetVideoOverlayMode(3), 1);
    ASSERT_EQ(e.VideoStreamSetTransformEffectDuration(40), 1);
    ASSERT_EQ(e.VideoStreamTriggerTransform(), 1);
    const int before = LastCall("libMasquer.so").nCalls;
    e.Step();
    StandInLastCall call = LastCall("libMasquer.so");
    ASSERT_GT(call.nCalls, before);
    const int afterFirst = call.nCalls;
    // A frame may already have been under way when the mode was set; the
    // trigger goes with the first frame that saw it.
    EXPECT_EQ(call.auiScalars[24], 1U) << "trigger";
    for (int i = 0; i < 22; ++i) {
        EXPECT_EQ(call.auiScalars[i], record.auiParam[i]) << "word " << i;
    }
    EXPECT_EQ(call.auiScalars[22], 10U) << "effect";
    EXPECT_EQ(call.auiScalars[23], 40U) << "duration";
    const std::uint32_t windows[] = {0, 0, 720, 576, 0, 0, 720, 576, 720, 576, 720, 576};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(call.auiScalars[25 + i], windows[i]) << "scalar " << 25 + i;
    }
    e.Step();
    call = LastCall("libMasquer.so");
    EXPECT_EQ(call.nCalls, afterFirst + 1);
    EXPECT_EQ(call.auiScalars[24], 0U) << "the trigger was taken";
    os::EnterCriticalSection(&e.m_csSettings);
    EXPECT_EQ(e.m_bTransformTrigger, 0);
    os::LeaveCriticalSection(&e.m_csSettings);
}

// Keying: the bright captured picture over the black output; the keying
// parameters go with every call.
TEST(Overlay, KeyingLaysTheBrightCapturedPictureOverTheOutput) {
    SeamEngine e;
    e.Start();
    float params[14];
    for (int i = 0; i < 14; ++i) {
        params[i] = 0.5F * static_cast<float>(i);
    }
    ASSERT_EQ(e.CapturedStreamSetVideoKeyingParam(params), 1);
    HoldCaptured(e, kRedYuy2);
    ASSERT_EQ(e.SetVideoOverlayMode(4), 1);
    e.Step();
    e.Step();
    const auto picture = e.Picture(e.clock.load() + 9 * kFrame);
    ASSERT_FALSE(picture.empty());
    // Red again after the round trip through 32 bits, within a level or two.
    const std::uint8_t* px = &picture[(300 * 720 + 360) * 2];
    EXPECT_NEAR(px[0], 0x51, 2);
    EXPECT_NEAR(px[1], 0x5A, 2);
    EXPECT_NEAR(px[3], 0xF0, 2);
    const StandInLastCall call = LastCall("libLumakey.so");
    EXPECT_GT(call.nCalls, 0);
    EXPECT_EQ(call.auiScalars[0], 0U);
    EXPECT_EQ(std::memcmp(&call.auiScalars[1], params, sizeof(params)), 0);
    EXPECT_EQ(call.auiScalars[15], 720U);
    EXPECT_EQ(call.auiScalars[16], 576U);
}

// The matting switches alone change nothing in the played picture.
TEST(Overlay, EnablingMattingAloneChangesNothing) {
    SeamEngine e;
    e.Start();
    HoldCaptured(e, kRedYuy2);
    e.Step();
    const auto before = e.Picture(e.clock.load() + 9 * kFrame);
    ASSERT_EQ(e.CapturedStreamEnableVideoMatting(), 1);
    e.Step();
    e.Step();
    const auto after = e.Picture(e.clock.load() + 9 * kFrame);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before, after);
    EXPECT_TRUE(AllWords(after, kRedYuy2));
}

#elif defined(OVERLAY_LIBRARIES_MISSING)

TEST(OverlayWithoutLibraries, MissingLibrariesAreRefusedAndTheModeStays) {
    SeamEngine e;
    EXPECT_EQ(e.SetVideoOverlayMode(3), 0);
    EXPECT_EQ(Mode(e), 1);
    EXPECT_EQ(e.SetVideoOverlayMode(4), 0);
    EXPECT_EQ(Mode(e), 1);
    EXPECT_EQ(e.m_hMattingLibrary, nullptr);
    EXPECT_EQ(e.m_hKeyingLibrary, nullptr);
}

#elif defined(OVERLAY_MATTING_WITHOUT_ENTRY)

// A matting library without its entry point is refused while keying goes on.
TEST(OverlayWithoutMattingEntry, RefusedWhileKeyingGoesOn) {
    SeamEngine e;
    e.Start();
    HoldCaptured(e, kRedYuy2);
    ASSERT_EQ(e.SetVideoOverlayMode(4), 1);
    const os::HMODULE keying = e.m_hKeyingLibrary;
    EXPECT_EQ(e.SetVideoOverlayMode(3), 0);
    EXPECT_EQ(Mode(e), 4);
    EXPECT_EQ(e.m_hMattingLibrary, nullptr);
    EXPECT_EQ(e.m_pfnVideoMatting, nullptr);
    EXPECT_EQ(e.m_hKeyingLibrary, keying);
    EXPECT_FALSE(Loaded("libMasquer.so")) << "the refused library is let go";
    e.Step();
    const int calls = LastCall("libLumakey.so").nCalls;
    e.Step();
    EXPECT_EQ(LastCall("libLumakey.so").nCalls, calls + 1);
}

#endif
