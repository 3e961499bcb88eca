// Media-file playback on the card's two channels: the current one, whose file
// is on air (Media...), and the next one, whose file stands by (MediaNext...).
// Each function checks the card number and the pointers it needs (0 and no
// line when one is missing), makes its one call under the card's API lock
// (the SDK-API operation of its name), translates between the interface's
// packed time codes and file-information record and the engine's records,
// and writes its row's line. Closing the end-of-file event takes no lock.
#include "api/exports/ExportRows.h"

#include "api/TimeCodePacking.h"

#include <cstdint>

using namespace vxapi;

namespace {

// 100-ns units per second, for the frame rate of a frame time.
constexpr std::int64_t kTimePerSecond = 10'000'000;

// The nine fields the file-information functions own; nDemultiplexer is the
// analysis's alone and stays as the caller left it.
void FillFileInformation(const MediaFileInfo& info, MediaFileInformation* pInformation) {
    // The length's hours, minutes, seconds and frames go to the host as one packed time code,
    // through the same PackTimeCode that the peek rows and the time-code getter use.
    TimeCode length{info.nHours, info.nMinutes, info.nSeconds, info.nFrames};
    pInformation->ulTotalTime = PackTimeCode(length);
    pInformation->nPictureWidth = info.nPictureWidth;
    pInformation->nPictureHeight = info.nPictureHeight;
    // Whole frames per second, truncated (29 for an NTSC frame time).
    pInformation->fFrameRate = info.rtAvgTimePerFrame != 0
                                   ? static_cast<float>(kTimePerSecond / info.rtAvgTimePerFrame)
                                   : 0.0F;
    // The frame time stays in 100-ns units, only turned into float; a file at 25 frames per second
    // has 400000 here, and 10000000 / 400000 gives fFrameRate 25.
    pInformation->fAvgTimePerFrame = static_cast<float>(info.rtAvgTimePerFrame);
    // The formats and stream counts are copied without translation.
    pInformation->nAudioFormat = info.nAudioFormat;
    pInformation->nVideoFormat = info.nVideoFormat;
    pInformation->nAudioStreams = info.nAudioStreams;
    pInformation->nSubpictureStreams = info.nSubpictureStreams;
}

// Clearing reuses the fill with a value-initialised record, so the same nine fields are written
// and nDemultiplexer is again left alone; the record's zero frame time takes the branch that sets
// fFrameRate to 0.0 instead of dividing.
void ClearFileInformation(MediaFileInformation* pInformation) {
    FillFileInformation(MediaFileInfo{}, pInformation);
}

// A channel's file information: its nine fields filled, or cleared when the
// read fails; no line.
template <typename Read>
int FileInformationRow(unsigned int uiCardNumber, MediaFileInformation* pInformation, Read read) {
    // Checked before Row because the finish step writes through the pointer when the read fails; a
    // null record thus gives 0 even for an unknown card number.
    if (pInformation == nullptr) {
        return 0;
    }
    return Row(
        uiCardNumber,
        [&](CVx7000castSdkApi& api) {
            // The engine fills only this local record; the host's record is written afterwards in
            // one piece, by the fill on success or by the clear on failure.
            MediaFileInfo info{};
            if (!read(api, &info)) {
                return 0;
            }
            FillFileInformation(info, pInformation);
            return 1;
        },
        [&](int result) {
            // A result of 0 comes from a failed read or from a card whose open left no SDK-API
            // object, and both clear the record; an unknown card number never reaches this step,
            // so its record stays as the caller left it.
            if (result == 0) {
                ClearFileInformation(pInformation);
            }
        });
}

// A channel's in and out points, packed; both 0 when the peek fails. Only a
// peek that succeeds has a line; `pszEnd` ends it.
template <typename Peek>
int PeekRow(const char* pszName, const char* pszEnd, unsigned int uiCardNumber,
            unsigned int* pulInTime, unsigned int* pulOutTime, Peek peek) {
    // Both pointers are checked before Row because the finish step writes both of them on failure.
    if (pulInTime == nullptr || pulOutTime == nullptr) {
        return 0;
    }
    return Row(
        uiCardNumber,
        [&](CVx7000castSdkApi& api) {
            TimeCode in{};
            TimeCode out{};
            // The outputs are packed only after a successful peek; a failed one leaves them to the
            // finish step.
            if (!peek(api, &in, &out)) {
                return 0;
            }
            *pulInTime = PackTimeCode(in);
            *pulOutTime = PackTimeCode(out);
            return 1;
        },
        [&](int result) {
            // A failed peek, or a card without an SDK-API object, leaves 0 in both outputs and
            // writes no line.
            if (result == 0) {
                *pulInTime = 0;
                *pulOutTime = 0;
                return;
            }
            // The line prints the packed values, the same ones the host receives, each through Int
            // with %d.
            LogLine("%s uiCardNumber=%d ulInTime=%d ulOutTime=%d%s", pszName, Int(uiCardNumber),
                    Int(*pulInTime), Int(*pulOutTime), pszEnd);
        });
}

// A channel's seek: the packed in and out points as the engine's eight
// fields; the line prints them as received.
template <typename Seek>
int SeekRow(const char* pszName, unsigned int uiCardNumber, unsigned int ulInTime,
            unsigned int ulOutTime, Seek seek) {
    // Unpacking happens inside the body, so an unknown card or one without an SDK-API object never
    // unpacks; the line gets the packed arguments as the host passed them.
    return ValueRow(
        "%s uiCardNumber=%d ulInTime=%d ulOutTime=%d result=%d", pszName, uiCardNumber,
        [&](CVx7000castSdkApi& api) {
            // Each packed value becomes a TimeCode whose four fields the seek callback spreads
            // into the engine's eight arguments.
            return seek(api, UnpackTimeCode(ulInTime), UnpackTimeCode(ulOutTime));
        },
        ulInTime, ulOutTime);
}

} // namespace

extern "C" {

// The status pointer goes straight to the engine, which writes it; a null pointer gives 0 before
// the card lookup, and SilentRow writes no line whatever the result.
int Tarnel_Vx7kcast_MediaGetStatus(unsigned int* puiStatus, unsigned int uiCardNumber) {
    if (puiStatus == nullptr) {
        return 0;
    }
    return SilentRow(uiCardNumber,
                     [&](CVx7000castSdkApi& api) { return api.MediaGetStatus(puiStatus); });
}

// The standby channel's status, with the same checks and, likewise, no line.
int Tarnel_Vx7kcast_MediaNextGetStatus(unsigned int* puiStatus, unsigned int uiCardNumber) {
    if (puiStatus == nullptr) {
        return 0;
    }
    return SilentRow(uiCardNumber,
                     [&](CVx7000castSdkApi& api) { return api.MediaNextGetStatus(puiStatus); });
}

// Checked before Row because the finish step writes 0 through the pointer when the read fails.
int Tarnel_Vx7kcast_MediaGetTimeCode(unsigned int* pulTimeCode, unsigned int uiCardNumber) {
    if (pulTimeCode == nullptr) {
        return 0;
    }
    // Getter reads into a zeroed local TimeCode and stores its PackTimeCode only on success; with
    // the finish step below, a card in the table leaves the host either a packed code or 0.
    return Row(uiCardNumber,
               Getter<TimeCode>(
                   pulTimeCode,
                   [](CVx7000castSdkApi& api, TimeCode* p) { return api.MediaGetTimeCode(p); },
                   PackTimeCode),
               [&](int result) {
                   // Also reached when the card has no SDK-API object, since the body then never
                   // runs and the result is 0.
                   if (result == 0) {
                       *pulTimeCode = 0;
                   }
               });
}

// No line is written; on a failed read of a card in the table, the record's nine fields are
// cleared.
int Tarnel_Vx7kcast_MediaGetFileInformation(MediaFileInformation* pInformation,
                                            unsigned int uiCardNumber) {
    return FileInformationRow(
        uiCardNumber, pInformation,
        [](CVx7000castSdkApi& api, MediaFileInfo* p) { return api.MediaGetFileInformation(p); });
}

// Same as the current channel's read, through the standby channel's SDK-API call.
int Tarnel_Vx7kcast_MediaNextGetFileInformation(MediaFileInformation* pInformation,
                                                unsigned int uiCardNumber) {
    return FileInformationRow(uiCardNumber, pInformation,
                              [](CVx7000castSdkApi& api, MediaFileInfo* p) {
                                  return api.MediaNextGetFileInformation(p);
                              });
}

// A percent above kMaxAnalysisPercent, or any null pointer, gives 0 before the card lookup; 100
// itself passes, so the whole file may be read.
int Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation(const char* szFileName, unsigned int uiPercent,
                                                    unsigned int* puiError,
                                                    MediaFileInformation* pInformation,
                                                    unsigned int uiCardNumber) {
    if (uiPercent > kMaxAnalysisPercent || szFileName == nullptr || puiError == nullptr ||
        pInformation == nullptr) {
        return 0;
    }
    // Copied to a local because __func__ inside a lambda names the lambda's call operator, not
    // this function.
    const char* name = __func__;
    // Lives outside the body so the finish step, which runs after the call, can read what the
    // analysis filled.
    MediaFileInfo info{};
    // A failed analysis is an answer, not a failed call.
    return AnsweredRow(
        uiCardNumber,
        [&](CVx7000castSdkApi& api) {
            return api.GetAnalyzedMediaFileInformation(szFileName, uiPercent, &info);
        },
        [&](int result) {
            // The line carries the analysis result even though the function then gives 1 for any
            // card in the table.
            LogLine("%s uiCardNumber=%d result=%d", name, Int(uiCardNumber), result);
            // A card whose open left no SDK-API object arrives here with result 0, so it too is
            // answered with puiError 1 and a cleared record.
            if (!result) {
                *puiError = 1;
                ClearFileInformation(pInformation);
                return;
            }
            *puiError = 0;
            FillFileInformation(info, pInformation);
            // Only this row copies nDemultiplexer; the channel reads above leave it as the caller
            // had it.
            pInformation->nDemultiplexer = info.nDemultiplexer;
        });
}

// Both pointers are required; the engine writes the two levels directly and no line is written.
int Tarnel_Vx7kcast_MediaGetAudioPlaybackVolumn(unsigned int* puiLeft, unsigned int* puiRight,
                                                unsigned int uiCardNumber) {
    if (puiLeft == nullptr || puiRight == nullptr) {
        return 0;
    }
    return SilentRow(uiCardNumber, [&](CVx7000castSdkApi& api) {
        return api.MediaGetAudioPlaybackVolumn(puiLeft, puiRight);
    });
}

// Checked here although Printed would print a null name as empty text, because the engine receives
// the pointer as it is.
int Tarnel_Vx7kcast_MediaNextOpen(const char* strFileName, unsigned int uiCardNumber) {
    if (strFileName == nullptr) {
        return 0;
    }
    return ValueRow(
        "%s uiCardNumber=%d  strFileName=%s result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaNextOpen(strFileName); }, strFileName);
}

// A StandardRow: one call without arguments, then the standard line whatever the call gave; the
// playback switches below have the same shape.
int Tarnel_Vx7kcast_EnableMediaFilePlayback(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.EnableMediaFilePlayback(); });
}

int Tarnel_Vx7kcast_DisableMediaFilePlayback(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.DisableMediaFilePlayback(); });
}

// The row itself takes no lock; the frame leaves any locking to the SDK-API call of the same name.
int Tarnel_Vx7kcast_MediaPlay(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.MediaPlay(); });
}

int Tarnel_Vx7kcast_MediaPause(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.MediaPause(); });
}

int Tarnel_Vx7kcast_MediaStop(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.MediaStop(); });
}

int Tarnel_Vx7kcast_MediaSwitch(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.MediaSwitch(); });
}

int Tarnel_Vx7kcast_MediaEnableAutoSwitch(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.MediaEnableAutoSwitch(); });
}

int Tarnel_Vx7kcast_MediaDisableAutoSwitch(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.MediaDisableAutoSwitch(); });
}

int Tarnel_Vx7kcast_MediaEnableFirstFramePause(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.MediaEnableFirstFramePause(); });
}

int Tarnel_Vx7kcast_MediaDisableFirstFramePause(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.MediaDisableFirstFramePause(); });
}

// The in point's hours, minutes, seconds and frames come first, then the out point's, in that
// order.
int Tarnel_Vx7kcast_MediaSeek(unsigned int ulInTime, unsigned int ulOutTime,
                              unsigned int uiCardNumber) {
    return SeekRow(__func__, uiCardNumber, ulInTime, ulOutTime,
                   [](CVx7000castSdkApi& api, const TimeCode& in, const TimeCode& out) {
                       return api.MediaSeek(in.nHours, in.nMinutes, in.nSeconds, in.nFrames,
                                            out.nHours, out.nMinutes, out.nSeconds, out.nFrames);
                   });
}

// The standby channel's seek, with the same argument order and line.
int Tarnel_Vx7kcast_MediaNextSeek(unsigned int ulInTime, unsigned int ulOutTime,
                                  unsigned int uiCardNumber) {
    return SeekRow(__func__, uiCardNumber, ulInTime, ulOutTime,
                   [](CVx7000castSdkApi& api, const TimeCode& in, const TimeCode& out) {
                       return api.MediaNextSeek(in.nHours, in.nMinutes, in.nSeconds, in.nFrames,
                                                out.nHours, out.nMinutes, out.nSeconds,
                                                out.nFrames);
                   });
}

// The current channel's line ends in a blank, the next channel's does not.
int Tarnel_Vx7kcast_MediaPeek(unsigned int* ulInTime, unsigned int* ulOutTime,
                              unsigned int uiCardNumber) {
    return PeekRow(__func__, " ", uiCardNumber, ulInTime, ulOutTime,
                   [](CVx7000castSdkApi& api, TimeCode* pIn, TimeCode* pOut) {
                       return api.MediaPeek(pIn, pOut);
                   });
}

int Tarnel_Vx7kcast_MediaNextPeek(unsigned int* ulInTime, unsigned int* ulOutTime,
                                  unsigned int uiCardNumber) {
    return PeekRow(__func__, "", uiCardNumber, ulInTime, ulOutTime,
                   [](CVx7000castSdkApi& api, TimeCode* pIn, TimeCode* pOut) {
                       return api.MediaNextPeek(pIn, pOut);
                   });
}

// The rate reaches the engine as the host passed it; this row makes no range check, and its line
// prints the rate with %f.
int Tarnel_Vx7kcast_MediaSetRate(double dRate, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d dRate=%f result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaSetRate(dRate); }, dRate);
}

int Tarnel_Vx7kcast_MediaNextSetRate(double dRate, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d dRate=%f result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaNextSetRate(dRate); }, dRate);
}

// The number is passed on unchecked and printed with %d.
int Tarnel_Vx7kcast_MediaNextSetDemultiplexerNumber(unsigned int uiDemultiplexerNumber,
                                                    unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiDemultiplexerNumber=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) {
            return api.MediaNextSetDemultiplexerNumber(uiDemultiplexerNumber);
        },
        uiDemultiplexerNumber);
}

// The handle reaches the host only when the event was made.
int Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent(const char* szEventName, void** phEvent,
                                                  unsigned int uiCardNumber) {
    // Checked first because the body writes through it on success.
    if (phEvent == nullptr) {
        return 0;
    }
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        // The engine writes this local handle; the host's variable receives it only when the
        // result is nonzero, so a failed creation leaves that variable as it was.
        os::HANDLE hEvent = nullptr;
        const int result = api.InitialEndOfFilePlaybackEvent(szEventName, &hEvent);
        if (result) {
            *phEvent = hEvent;
        }
        return result;
    });
}

// Closing is the host's last word on the handle: whatever the close gave (a
// handle closed before, say), the call succeeds.
int Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent(void* hEvent, unsigned int uiCardNumber) {
    // Copied to a local for the same reason as in the analysis row: __func__ inside the lambda
    // would not name this function.
    const char* name = __func__;
    return AnsweredRow(
        uiCardNumber,
        [&](CVx7000castSdkApi& api) {
            // The host's void pointer is turned back into the engine's handle type; AnsweredRow
            // then gives 1 for any card in the table, including one without an SDK-API object,
            // where no close is tried.
            return api.CloseEndOfFilePlaybackEvent(static_cast<os::HANDLE>(hEvent));
        },
        [&](int) { LogLine("%s uiCardNumber=%d ", name, Int(uiCardNumber)); });
}

// The DVE on and off switches are standard rows like the playback switches.
int Tarnel_Vx7kcast_MediaEnablePlaybackDve(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.MediaEnablePlaybackDve(); });
}

int Tarnel_Vx7kcast_MediaDisablePlaybackDve(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.MediaDisablePlaybackDve(); });
}

int Tarnel_Vx7kcast_MediaEnableWindowRatioAutoAdjust(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [](CVx7000castSdkApi& api) {
        return api.MediaEnableWindowRatioAutoAdjust();
    });
}

int Tarnel_Vx7kcast_MediaDisableWindowRatioAutoAdjust(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [](CVx7000castSdkApi& api) {
        return api.MediaDisableWindowRatioAutoAdjust();
    });
}

// Only null is checked: the pointer reaches the engine unchanged, and how much of it is read is
// not decided here.
int Tarnel_Vx7kcast_MediaSetBackgroundPicture(const unsigned int* puiPicture,
                                              unsigned int uiCardNumber) {
    if (puiPicture == nullptr) {
        return 0;
    }
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        return api.MediaSetBackgroundPicture(puiPicture);
    });
}

// Position and size pass through unchecked and are not printed; the line is the standard one.
int Tarnel_Vx7kcast_MediaSetDveDestWindow(unsigned int uiX, unsigned int uiY, unsigned int uiWidth,
                                          unsigned int uiHeight, unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        return api.MediaSetDveDestWindow(uiX, uiY, uiWidth, uiHeight);
    });
}

int Tarnel_Vx7kcast_MediaSetDveSourceWindow(unsigned int uiX, unsigned int uiY,
                                            unsigned int uiWidth, unsigned int uiHeight,
                                            unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        return api.MediaSetDveSourceWindow(uiX, uiY, uiWidth, uiHeight);
    });
}

// The standby channel's destination window, with the same shape.
int Tarnel_Vx7kcast_MediaNextSetDveDestWindow(unsigned int uiX, unsigned int uiY,
                                              unsigned int uiWidth, unsigned int uiHeight,
                                              unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        return api.MediaNextSetDveDestWindow(uiX, uiY, uiWidth, uiHeight);
    });
}

int Tarnel_Vx7kcast_MediaNextSetDveSourceWindow(unsigned int uiX, unsigned int uiY,
                                                unsigned int uiWidth, unsigned int uiHeight,
                                                unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        return api.MediaNextSetDveSourceWindow(uiX, uiY, uiWidth, uiHeight);
    });
}

int Tarnel_Vx7kcast_MediaSetMosaicRectangles(const MosaicRectangle* pRectangles,
                                             unsigned int uiCount, unsigned int uiCardNumber) {
    // The array is read only when there are areas: a count of 0 clears.
    if (uiCount != 0 && pRectangles == nullptr) {
        return 0;
    }
    // With a count of 0 the pointer may be null and reaches the engine as it is.
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        return api.MediaSetMosaicRectangles(pRectangles, uiCount);
    });
}

// The picture adjustments print their value with %d; the formats of this group differ only in the
// blanks before result=, and each row keeps its own.
int Tarnel_Vx7kcast_MediaSetContrast(unsigned int uiContrast, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiContrast=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaSetContrast(uiContrast); }, uiContrast);
}

// This format has two blanks before result=.
int Tarnel_Vx7kcast_MediaSetBrightness(unsigned int uiBrightness, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiBrightness=%d  result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaSetBrightness(uiBrightness); }, uiBrightness);
}

int Tarnel_Vx7kcast_MediaSetHue(unsigned int uiHue, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiHue=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaSetHue(uiHue); }, uiHue);
}

int Tarnel_Vx7kcast_MediaSetSaturation(unsigned int uiSaturation, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiSaturation=%d  result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaSetSaturation(uiSaturation); }, uiSaturation);
}

int Tarnel_Vx7kcast_MediaNextSetContrast(unsigned int uiContrast, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiContrast=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaNextSetContrast(uiContrast); }, uiContrast);
}

int Tarnel_Vx7kcast_MediaNextSetBrightness(unsigned int uiBrightness, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiBrightness=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaNextSetBrightness(uiBrightness); },
        uiBrightness);
}

// Here the standby channel's hue line has the two blanks, not the current channel's.
int Tarnel_Vx7kcast_MediaNextSetHue(unsigned int uiHue, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiHue=%d  result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaNextSetHue(uiHue); }, uiHue);
}

int Tarnel_Vx7kcast_MediaNextSetSaturation(unsigned int uiSaturation, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiSaturation=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaNextSetSaturation(uiSaturation); },
        uiSaturation);
}

// Two blanks before result= here as well, unlike the subpicture line below.
int Tarnel_Vx7kcast_MediaSetDvdAudioIndex(unsigned int uiIndex, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiIndex=%d  result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaSetDvdAudioIndex(uiIndex); }, uiIndex);
}

int Tarnel_Vx7kcast_MediaSetDvdSubPictureIndex(unsigned int uiIndex, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiIndex=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaSetDvdSubPictureIndex(uiIndex); }, uiIndex);
}

// This line has no "=" after uiIndex.
int Tarnel_Vx7kcast_MediaNextSetDvdAudioIndex(unsigned int uiIndex, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiIndex%d  result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaNextSetDvdAudioIndex(uiIndex); }, uiIndex);
}

int Tarnel_Vx7kcast_MediaNextSetDvdSubPictureIndex(unsigned int uiIndex,
                                                   unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiIndex=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaNextSetDvdSubPictureIndex(uiIndex); },
        uiIndex);
}

// The flag is passed as an unsigned int and printed with %d, with no mapping to 0 or 1.
int Tarnel_Vx7kcast_MediaSetDVDSubEnable(unsigned int bDvdsub, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d bDvdsub=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaSetDVDSubEnable(bDvdsub); }, bDvdsub);
}

// The volume level goes through unchecked and prints with %d.
int Tarnel_Vx7kcast_MediaSetAudioVolumn(unsigned int uiAudioVolumn, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiAudioVolumn=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaSetAudioVolumn(uiAudioVolumn); },
        uiAudioVolumn);
}

int Tarnel_Vx7kcast_MediaNextSetAudioVolumn(unsigned int uiAudioVolumn, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiAudioVolumn=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaNextSetAudioVolumn(uiAudioVolumn); },
        uiAudioVolumn);
}

// The channel selection is passed on as given and printed with %d.
int Tarnel_Vx7kcast_MediaSetAudioChannel(unsigned int uiAudioChannel, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiAudioChannel=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaSetAudioChannel(uiAudioChannel); },
        uiAudioChannel);
}

int Tarnel_Vx7kcast_MediaNextSetAudioChannel(unsigned int uiAudioChannel,
                                             unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiAudioChannel=%d  result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.MediaNextSetAudioChannel(uiAudioChannel); },
        uiAudioChannel);
}

// Mute on and off are standard rows.
int Tarnel_Vx7kcast_MediaEnableAudioMute(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.MediaEnableAudioMute(); });
}

int Tarnel_Vx7kcast_MediaDisableAudioMute(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.MediaDisableAudioMute(); });
}

int Tarnel_Vx7kcast_MediaEnableAudioVolumnAutoAdjust(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [](CVx7000castSdkApi& api) {
        return api.MediaEnableAudioVolumnAutoAdjust();
    });
}

int Tarnel_Vx7kcast_MediaDisableAudioVolumnAutoAdjust(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [](CVx7000castSdkApi& api) {
        return api.MediaDisableAudioVolumnAutoAdjust();
    });
}

// hWnd travels as an integer of pointer width and becomes the engine's window handle by
// reinterpret_cast; the line prints the channel and the mode but not the handle.
int Tarnel_Vx7kcast_MediaSetVolumnShowBarMode(unsigned int uiVolumnChannel, unsigned int uiShowMode,
                                              uintptr_t hWnd, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiVolumnChannel=%d uiShowMode=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) {
            return api.MediaSetVolumnShowBarMode(uiVolumnChannel, uiShowMode,
                                                 reinterpret_cast<os::HWND>(hWnd));
        },
        uiVolumnChannel, uiShowMode);
}

} // extern "C"
