// The captured-input, CG, preview and transition exports: their lines, the
// CG image through the exports, and the rows that do nothing.
#include "ApiTestSupport.h"

#include "api/exports/ExportFrame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Every test here starts with card 0 opened by SetUp and with the log drained, so the first lines
// a test reads come from its own calls alone.
class CaptureCgExports : public apitest::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        ASSERT_EQ(Tarnel_Vx7kcast_OpenCard(0x8000, 0), 1); // owner with CG, no card
        // Drops the open's own line; without this the first ExpectLine would see two lines and
        // fail.
        NewLines();
    }
    // The one line a call wrote: the text before "result=", then the call's own result.
    void ExpectLine(int result, const std::string& head) {
        // The whole new-line list must equal a one-element list, so a call that writes no line, or
        // two, fails as surely as a wrong text; for example result 1 with head "X uiCardNumber=0
        // " must give exactly "X uiCardNumber=0  result=1".
        EXPECT_EQ(NewLines(), std::vector<std::string>{head + "result=" + std::to_string(result)});
    }
};

TEST_F(CaptureCgExports, GoldenLines) {
    const std::string p = "Tarnel_Vx7kcast_";
    // The card part carries a blank on each side, and rows without values of their own add one
    // more, so a standard line reads "Tarnel_Vx7kcast_CgClearScreen uiCardNumber=0  result=1",
    // with two blanks before "result=".
    const std::string card = " uiCardNumber=0 ";
    // One row per export whose only argument is the card number, paired with the name that opens
    // its log line.
    struct Standard {
        const char* name;
        int (*fn)(unsigned int);
    };
    const Standard standard[] = {
        {"EnableCapturedStreamPlayback", &Tarnel_Vx7kcast_EnableCapturedStreamPlayback},
        {"DisableCapturedStreamPlayback", &Tarnel_Vx7kcast_DisableCapturedStreamPlayback},
        {"CapturedStreamEnableDelay", &Tarnel_Vx7kcast_CapturedStreamEnableDelay},
        {"CapturedStreamDisableDelay", &Tarnel_Vx7kcast_CapturedStreamDisableDelay},
        {"CapturedStreamEnablePlaybackDve", &Tarnel_Vx7kcast_CapturedStreamEnablePlaybackDve},
        {"CapturedStreamDisablePlaybackDve", &Tarnel_Vx7kcast_CapturedStreamDisablePlaybackDve},
        {"CapturedStreamEnableAudioMute", &Tarnel_Vx7kcast_CapturedStreamEnableAudioMute},
        {"CapturedStreamDisableAudioMute", &Tarnel_Vx7kcast_CapturedStreamDisableAudioMute},
        {"CapturedStreamEnableAudioVolumnAutoAdjust",
         &Tarnel_Vx7kcast_CapturedStreamEnableAudioVolumnAutoAdjust},
        {"CapturedStreamDisableAudioVolumnAutoAdjust",
         &Tarnel_Vx7kcast_CapturedStreamDisableAudioVolumnAutoAdjust},
        {"CapturedStreamEnableVideoMatting", &Tarnel_Vx7kcast_CapturedStreamEnableVideoMatting},
        {"CapturedStreamDisableVideoMatting", &Tarnel_Vx7kcast_CapturedStreamDisableVideoMatting},
        {"EnableCgOverlay", &Tarnel_Vx7kcast_EnableCgOverlay},
        {"DisableCgOverlay", &Tarnel_Vx7kcast_DisableCgOverlay},
        {"CgClearScreen", &Tarnel_Vx7kcast_CgClearScreen},
        {"CgUpdateOneFrame", &Tarnel_Vx7kcast_CgUpdateOneFrame},
        {"EnableCGUpdateField", &Tarnel_Vx7kcast_EnableCGUpdateField},
        {"CgUpdateOneField", &Tarnel_Vx7kcast_CgUpdateOneField},
        {"DisableCGUpdateField", &Tarnel_Vx7kcast_DisableCGUpdateField},
        {"EnableShowSafeMargins", &Tarnel_Vx7kcast_EnableShowSafeMargins},
        {"DisableShowSafeMargins", &Tarnel_Vx7kcast_DisableShowSafeMargins},
        {"VideoStreamTriggerTransform", &Tarnel_Vx7kcast_VideoStreamTriggerTransform},
        {"SetPlayBackWriteCardDisable", &Tarnel_Vx7kcast_SetPlayBackWriteCardDisable},
        {"SetPlayBackWriteCardEnable", &Tarnel_Vx7kcast_SetPlayBackWriteCardEnable},
    };
    for (const Standard& s : standard) {
        // Names the failing row in the report, since every row runs through the same two lines.
        SCOPED_TRACE(s.name);
        // The expected text is built from the call's own return, so this loop checks each line's
        // wording and spacing, not whether the call succeeded.
        ExpectLine(s.fn(0), p + s.name + card + " ");
    }
    // The engine's CG layer is there: these succeed.
    EXPECT_EQ(Tarnel_Vx7kcast_EnableCgOverlay(0), 1);
    // After the loop checked only their lines, these two results are checked by value; the
    // NewLines below throws away the two lines they wrote.
    EXPECT_EQ(Tarnel_Vx7kcast_CgUpdateOneFrame(0), 1);
    NewLines();

    // Each export prints its own set of arguments and blanks: the delay time prints both values
    // and ends in two blanks, while the DVE window setters print none of their four coordinates.
    ExpectLine(Tarnel_Vx7kcast_CapturedStreamSetDelayTime(2, 3, 0),
               p + "CapturedStreamSetDelayTime" + card + "uiSecond=2 uiFrame=3  ");
    ExpectLine(Tarnel_Vx7kcast_CapturedStreamSetDveDestWindow(1, 2, 3, 4, 0),
               p + "CapturedStreamSetDveDestWindow" + card + " ");
    ExpectLine(Tarnel_Vx7kcast_CapturedStreamSetDveSourceWindow(1, 2, 3, 4, 0),
               p + "CapturedStreamSetDveSourceWindow" + card + " ");
    ExpectLine(Tarnel_Vx7kcast_CapturedStreamSetAudioVolumn(70, 0),
               p + "CapturedStreamSetAudioVolumn" + card + "uiAudioVolumn=70 ");
    ExpectLine(Tarnel_Vx7kcast_CapturedStreamSetAudioChannel(2, 0),
               p + "CapturedStreamSetAudioChannel" + card + "uiAudioChannel=2 ");
    ExpectLine(Tarnel_Vx7kcast_CapturedStreamSetVolumnShowBarMode(1, 5, 0, 0),
               p + "CapturedStreamSetVolumnShowBarMode" + card + " ");
    ExpectLine(Tarnel_Vx7kcast_CapturedStreamSetVideoBufferNumber(6, 0),
               p + "CapturedStreamSetVideoBufferNumber" + card + "uiBufferNum=6 ");
    ExpectLine(Tarnel_Vx7kcast_CapturedStreamSetAudioBufferNumber(7, 0),
               p + "CapturedStreamSetAudioBufferNumber" + card + "uiBufferNum=7 ");
    unsigned number = 99;
    // number starts at 99 and the expected line is built from whatever the call left in it, so the
    // line must print the same value the getter reports.
    const int video = Tarnel_Vx7kcast_CapturedStreamGetVideoBufferNumber(&number, 0);
    ExpectLine(video, p + "CapturedStreamGetVideoBufferNumber" + card +
                          "uiBufferNum=" + std::to_string(number) + " ");
    number = 99;
    const int audio = Tarnel_Vx7kcast_CapturedStreamGetAudioBufferNumber(&number, 0);
    // Unlike the video getter, this line ends in two blanks.
    ExpectLine(audio, p + "CapturedStreamGetAudioBufferNumber" + card +
                          "uiBufferNum=" + std::to_string(number) + "  ");
    ExpectLine(Tarnel_Vx7kcast_SetVideoOverlayMode(2, 0),
               p + "SetVideoOverlayMode" + card + "uiMode=2  ");
    ExpectLine(Tarnel_Vx7kcast_EnableVideoPreviewWindow(1, 0),
               p + "EnableVideoPreviewWindow" + card + "uiWindowNumber=1 ");
    ExpectLine(Tarnel_Vx7kcast_DisableVideoPreviewWindow(1, 0),
               p + "DisableVideoPreviewWindow" + card + "uiWindowNumber=1 ");
    ExpectLine(Tarnel_Vx7kcast_VideoPreviewWindowSet(0, 0, 0, 0, 360, 288, 0),
               p + "VideoPreviewWindowSet" + card + " ");
    ExpectLine(Tarnel_Vx7kcast_VideoStreamSetTransformEffect(3, 0),
               p + "VideoStreamSetTransformEffect" + card + "uiEffect=3 ");
    ExpectLine(Tarnel_Vx7kcast_VideoStreamSetTransformMode(1, 0),
               p + "VideoStreamSetTransformMode" + card + "uiMode=1 ");
    // The duration is signed: -5 must print as -5, not as a large unsigned number.
    ExpectLine(Tarnel_Vx7kcast_VideoStreamSetTransformEffectDuration(-5, 0),
               p + "VideoStreamSetTransformEffectDuration" + card + "nDuration=-5 ");
    ExpectLine(Tarnel_Vx7kcast_SetAudioPlayBackMode(2, 1, 0),
               p + "SetAudioPlayBackMode" + card + "uiMode=2 uiSource=1 ");

    // A null matting block is refused and logged.
    EXPECT_EQ(Tarnel_Vx7kcast_CapturedStreamSetVideoMattingParam(nullptr, 0), 0);
    // The refused call still writes its line, with result 0.
    ExpectLine(0, p + "CapturedStreamSetVideoMattingParam" + card + " ");
    // A null out-value: 0, logged with 0.
    EXPECT_EQ(Tarnel_Vx7kcast_CapturedStreamGetVideoBufferNumber(nullptr, 0), 0);
    // The line prints 0 for the missing value instead of reading through the null pointer.
    ExpectLine(0, p + "CapturedStreamGetVideoBufferNumber" + card + "uiBufferNum=0 ");
}

// The overlay-mode set and get report success but keep no mode: the get leaves its out-value
// untouched, and its line prints that untouched 77.
TEST_F(CaptureCgExports, TheOverlayModeRowsDoNothingAndSucceed) {
    EXPECT_EQ(Tarnel_Vx7kcast_CgSetOverlayMode(5, 0), 1);
    ExpectLine(1, "Tarnel_Vx7kcast_CgSetOverlayMode uiCardNumber=0 uiMode=5 ");
    unsigned mode = 77;
    EXPECT_EQ(Tarnel_Vx7kcast_CgGetOverlayMode(&mode, 0), 1);
    EXPECT_EQ(mode, 77u) << "not written";
    ExpectLine(1, "Tarnel_Vx7kcast_CgGetOverlayMode uiCardNumber=0 uiMode=77 ");
    // Its line prints the value, so a null pointer is refused.
    EXPECT_EQ(Tarnel_Vx7kcast_CgGetOverlayMode(nullptr, 0), 0);
    // The refused call's line shows uiMode=0.
    ExpectLine(0, "Tarnel_Vx7kcast_CgGetOverlayMode uiCardNumber=0 uiMode=0 ");
}

// The CG image is 720 words wide, and the rectangle exports copy row by row between it and the
// caller's array; none of these calls writes a log line.
TEST_F(CaptureCgExports, TheCgImageThroughTheExportsWithoutLines) {
    void* address = nullptr;
    EXPECT_EQ(Tarnel_Vx7kcast_CgGetBufferAddress(&address, 0), 1);
    // Stops the test here, since every read below goes through this address.
    ASSERT_NE(address, nullptr);
    const std::vector<unsigned> pixels = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(Tarnel_Vx7kcast_CgSetRectangle(100, 50, 3, 2, pixels.data(), 0), 1);
    const auto* image = static_cast<const std::uint32_t*>(address);
    // The first pixel of the 3 by 2 rectangle at (100, 50) lands at word 50 * 720 + 100 = 36100;
    // the sixth, value 6, at column 102 of row 51, word 36822.
    EXPECT_EQ(image[50 * 720 + 100], 1u);
    EXPECT_EQ(image[51 * 720 + 102], 6u);
    std::vector<unsigned> back(6, 0);
    EXPECT_EQ(Tarnel_Vx7kcast_CgGetRectangle(100, 50, 3, 2, back.data(), 0), 1);
    // Reading the same rectangle back gives the six values in the order they were written.
    EXPECT_EQ(back, pixels);
    // Leaving the image, or by a sum that wraps: 0, nothing touched.
    EXPECT_EQ(Tarnel_Vx7kcast_CgSetRectangle(719, 0, 2, 1, pixels.data(), 0), 0);
    // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, which would pass a plain bound check on the sum; the
    // call must still refuse it.
    EXPECT_EQ(Tarnel_Vx7kcast_CgSetRectangle(0xFFFFFFFFu, 0, 2, 1, pixels.data(), 0), 0);
    // Row 575 plus a height of 2 reaches past the last row the call accepts.
    EXPECT_EQ(Tarnel_Vx7kcast_CgGetRectangle(0, 575, 1, 2, back.data(), 0), 0);
    EXPECT_EQ(Tarnel_Vx7kcast_CgSetRectangle(0, 0, 1, 1, nullptr, 0), 0);
    EXPECT_EQ(Tarnel_Vx7kcast_CgGetBufferAddress(nullptr, 0), 0);
    // Neither the successful nor the refused image calls wrote a line.
    EXPECT_EQ(NewLines(), std::vector<std::string>{});
    // The clear empties the image.
    EXPECT_EQ(Tarnel_Vx7kcast_CgClearScreen(0), 1);
    // Through the same address, the pixel written at (100, 50) reads 0 after the clear.
    EXPECT_EQ(image[50 * 720 + 100], 0u);
}

} // namespace
