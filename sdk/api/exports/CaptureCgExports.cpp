// The output besides media files: the captured input passed through (delay,
// DVE window, sound, matting, layering), the CG layer, the preview windows
// with their safe margins, the transitions, and whether output frames reach
// the card at all.
//
// Locks: the three CG image functions, the CG overlay switches and the CG
// clear take no SDK lock (a CG client draws while the owner's threads run);
// the two CG updates take the CG-update lock; everything else the API lock.
// A pointer a row reads or writes that is null gives 0 without reaching the
// card, logged where the row logs.
#include "api/exports/ExportRows.h"

#include "os/types.h"

#include <cstdint>

using namespace vxapi;

namespace {

// A window handle as the host hands it over (an X11 window id, or a handle
// of the display layer's own windows).
os::HWND Window(std::uintptr_t hWnd) {
    // The host's integer is reinterpreted as a handle without any check; 0 becomes a null handle
    // and reaches the SDK-API call as such.
    return reinterpret_cast<os::HWND>(hWnd);
}

} // namespace

extern "C" {

// ---- captured input ----

int Tarnel_Vx7kcast_EnableCapturedStreamPlayback(unsigned int uiCardNumber) {
    // StandardRow gets only the name and card number, so this switch and the other argument-free
    // switches below log no value.
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.EnableCapturedStreamPlayback(); });
}

int Tarnel_Vx7kcast_DisableCapturedStreamPlayback(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.DisableCapturedStreamPlayback(); });
}

// The delay switches take no argument; the delay length comes from CapturedStreamSetDelayTime.
int Tarnel_Vx7kcast_CapturedStreamEnableDelay(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.CapturedStreamEnableDelay(); });
}

int Tarnel_Vx7kcast_CapturedStreamDisableDelay(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.CapturedStreamDisableDelay(); });
}

// Seconds and frames stay two separate unsigned values; nothing here combines them into one frame
// count, and both are printed before the result.
int Tarnel_Vx7kcast_CapturedStreamSetDelayTime(unsigned int uiSecond, unsigned int uiFrame,
                                               unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiSecond=%d uiFrame=%d  result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.CapturedStreamSetDelayTime(uiSecond, uiFrame); },
        uiSecond, uiFrame);
}

int Tarnel_Vx7kcast_CapturedStreamEnablePlaybackDve(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [](CVx7000castSdkApi& api) {
        return api.CapturedStreamEnablePlaybackDve();
    });
}

int Tarnel_Vx7kcast_CapturedStreamDisablePlaybackDve(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [](CVx7000castSdkApi& api) {
        return api.CapturedStreamDisablePlaybackDve();
    });
}

// The four coordinates of the destination window pass untouched and, with StandardRow, stay out of
// the line.
int Tarnel_Vx7kcast_CapturedStreamSetDveDestWindow(unsigned int uiX, unsigned int uiY,
                                                   unsigned int uiWidth, unsigned int uiHeight,
                                                   unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        return api.CapturedStreamSetDveDestWindow(uiX, uiY, uiWidth, uiHeight);
    });
}

// The source window follows the same path as the destination window, with its own SDK-API method.
int Tarnel_Vx7kcast_CapturedStreamSetDveSourceWindow(unsigned int uiX, unsigned int uiY,
                                                     unsigned int uiWidth, unsigned int uiHeight,
                                                     unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        return api.CapturedStreamSetDveSourceWindow(uiX, uiY, uiWidth, uiHeight);
    });
}

// The volume goes on unsigned, without a clamp here, and is printed as the host passed it.
int Tarnel_Vx7kcast_CapturedStreamSetAudioVolumn(unsigned int uiAudioVolumn,
                                                 unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiAudioVolumn=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.CapturedStreamSetAudioVolumn(uiAudioVolumn); },
        uiAudioVolumn);
}

// The channel number goes on unchecked.
int Tarnel_Vx7kcast_CapturedStreamSetAudioChannel(unsigned int uiAudioChannel,
                                                  unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiAudioChannel=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.CapturedStreamSetAudioChannel(uiAudioChannel); },
        uiAudioChannel);
}

// The mute switches take no argument and log by name only.
int Tarnel_Vx7kcast_CapturedStreamEnableAudioMute(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.CapturedStreamEnableAudioMute(); });
}

int Tarnel_Vx7kcast_CapturedStreamDisableAudioMute(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.CapturedStreamDisableAudioMute(); });
}

int Tarnel_Vx7kcast_CapturedStreamEnableAudioVolumnAutoAdjust(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [](CVx7000castSdkApi& api) {
        return api.CapturedStreamEnableAudioVolumnAutoAdjust();
    });
}

int Tarnel_Vx7kcast_CapturedStreamDisableAudioVolumnAutoAdjust(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [](CVx7000castSdkApi& api) {
        return api.CapturedStreamDisableAudioVolumnAutoAdjust();
    });
}

// The bar and the mode are not printed.
int Tarnel_Vx7kcast_CapturedStreamSetVolumnShowBarMode(unsigned int uiVolumnChannel,
                                                       unsigned int uiShowMode, uintptr_t hWnd,
                                                       unsigned int uiCardNumber) {
    // Window converts the host's handle before the call; the channel is not printed either, since
    // StandardRow receives none of the three arguments.
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        return api.CapturedStreamSetVolumnShowBarMode(uiVolumnChannel, uiShowMode, Window(hWnd));
    });
}

int Tarnel_Vx7kcast_CapturedStreamGetAudioVolumn(unsigned int* puiLeft, unsigned int* puiRight,
                                                 unsigned int uiCardNumber) {
    return SilentRow(uiCardNumber, [&](CVx7000castSdkApi& api) {
        // The null check sits inside the lambda because the row supplies the SDK-API object; with
        // either pointer null the SDK-API is not called and neither value is written.
        if (puiLeft == nullptr || puiRight == nullptr) {
            return 0;
        }
        return api.CapturedStreamGetAudioVolumn(puiLeft, puiRight);
    });
}

// The count goes on unchecked, zero included.
int Tarnel_Vx7kcast_CapturedStreamSetVideoBufferNumber(unsigned int uiBufferNum,
                                                       unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiBufferNum=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.CapturedStreamSetVideoBufferNumber(uiBufferNum); },
        uiBufferNum);
}

int Tarnel_Vx7kcast_CapturedStreamGetVideoBufferNumber(unsigned int* uiBufferNum,
                                                       unsigned int uiCardNumber) {
    // With a null pointer the lambda returns 0 and the SDK-API is never called; otherwise the
    // format's uiBufferNum field shows the value after the call.
    return OutValueRow("%s uiCardNumber=%d uiBufferNum=%d result=%d", __func__, uiCardNumber,
                       uiBufferNum, [&](CVx7000castSdkApi& api) {
                           return uiBufferNum != nullptr
                                      ? api.CapturedStreamGetVideoBufferNumber(uiBufferNum)
                                      : 0;
                       });
}

int Tarnel_Vx7kcast_CapturedStreamSetAudioBufferNumber(unsigned int uiBufferNum,
                                                       unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiBufferNum=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.CapturedStreamSetAudioBufferNumber(uiBufferNum); },
        uiBufferNum);
}

int Tarnel_Vx7kcast_CapturedStreamGetAudioBufferNumber(unsigned int* uiBufferNum,
                                                       unsigned int uiCardNumber) {
    // Follows the same pattern as the video buffer count, with the audio method.
    return OutValueRow("%s uiCardNumber=%d uiBufferNum=%d  result=%d", __func__, uiCardNumber,
                       uiBufferNum, [&](CVx7000castSdkApi& api) {
                           return uiBufferNum != nullptr
                                      ? api.CapturedStreamGetAudioBufferNumber(uiBufferNum)
                                      : 0;
                       });
}

int Tarnel_Vx7kcast_CapturedStreamSetVideoMattingParam(const VideoMattingParam* pParam,
                                                       unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        // Only the pointer goes on; the record's fields are read by the SDK-API call, not here.
        return pParam != nullptr ? api.CapturedStreamSetVideoMattingParam(pParam) : 0;
    });
}

int Tarnel_Vx7kcast_CapturedStreamEnableVideoMatting(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [](CVx7000castSdkApi& api) {
        return api.CapturedStreamEnableVideoMatting();
    });
}

int Tarnel_Vx7kcast_CapturedStreamDisableVideoMatting(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [](CVx7000castSdkApi& api) {
        return api.CapturedStreamDisableVideoMatting();
    });
}

// This mode belongs to the captured video and is separate from CgSetOverlayMode below; both pass
// the unsigned mode unchecked.
int Tarnel_Vx7kcast_SetVideoOverlayMode(unsigned int uiMode, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiMode=%d  result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.SetVideoOverlayMode(uiMode); }, uiMode);
}

// ---- CG layer ----

// 1 whatever the engine gives: without a CG image the caller's value stays.
int Tarnel_Vx7kcast_CgGetBufferAddress(void** ppBuffer, unsigned int uiCardNumber) {
    return SilentRow(uiCardNumber, [&](CVx7000castSdkApi& api) {
        // A nonzero SDK-API result becomes 1 and zero stays 0; a null ppBuffer gives 0 without the
        // call.
        return ppBuffer != nullptr && api.CgGetBufferAddress(ppBuffer) ? 1 : 0;
    });
}

int Tarnel_Vx7kcast_CgGetRectangle(unsigned int uiX, unsigned int uiY, unsigned int uiWidth,
                                   unsigned int uiHeight, unsigned int* puiPixels,
                                   unsigned int uiCardNumber) {
    return SilentRow(uiCardNumber, [&](CVx7000castSdkApi& api) {
        // Only the null check happens here; the coordinates and the size of the caller's buffer
        // are left to the SDK-API call.
        return puiPixels != nullptr ? api.CgGetRectangle(uiX, uiY, uiWidth, uiHeight, puiPixels)
                                    : 0;
    });
}

int Tarnel_Vx7kcast_CgSetRectangle(unsigned int uiX, unsigned int uiY, unsigned int uiWidth,
                                   unsigned int uiHeight, const unsigned int* puiPixels,
                                   unsigned int uiCardNumber) {
    // The same path as CgGetRectangle, but the pixels are read from the caller's buffer, which the
    // const pointer leaves unchanged.
    return SilentRow(uiCardNumber, [&](CVx7000castSdkApi& api) {
        return puiPixels != nullptr ? api.CgSetRectangle(uiX, uiY, uiWidth, uiHeight, puiPixels)
                                    : 0;
    });
}

// The overlay switches take no argument and log by name only.
int Tarnel_Vx7kcast_EnableCgOverlay(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.EnableCgOverlay(); });
}

int Tarnel_Vx7kcast_DisableCgOverlay(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.DisableCgOverlay(); });
}

int Tarnel_Vx7kcast_CgClearScreen(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.CgClearScreen(); });
}

// The frame and field updates differ only in the SDK-API method called; neither takes an argument.
int Tarnel_Vx7kcast_CgUpdateOneFrame(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.CgUpdateOneFrame(); });
}

int Tarnel_Vx7kcast_CgUpdateOneField(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.CgUpdateOneField(); });
}

// These switches take no argument; the field updating they turn on and off is held by the SDK-API
// object.
int Tarnel_Vx7kcast_EnableCGUpdateField(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.EnableCGUpdateField(); });
}

int Tarnel_Vx7kcast_DisableCGUpdateField(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.DisableCGUpdateField(); });
}

// The mode goes on unsigned and unchecked, and the line prints the host's value.
int Tarnel_Vx7kcast_CgSetOverlayMode(unsigned int uiMode, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiMode=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.CgSetOverlayMode(uiMode); }, uiMode);
}

// The value is not written; the line prints it as the caller left it, so a
// null pointer is refused.
int Tarnel_Vx7kcast_CgGetOverlayMode(unsigned int* uiMode, unsigned int uiCardNumber) {
    // The format's uiMode field shows *uiMode as it stands after the call.
    return OutValueRow("%s uiCardNumber=%d uiMode=%d result=%d", __func__, uiCardNumber, uiMode,
                       [&](CVx7000castSdkApi& api) {
                           return uiMode != nullptr ? api.CgGetOverlayMode(uiMode) : 0;
                       });
}

// ---- preview windows ----

int Tarnel_Vx7kcast_EnableVideoPreviewWindow(unsigned int uiWindowNumber,
                                             unsigned int uiCardNumber) {
    // The window number is passed as the host gave it; no range is checked here.
    return ValueRow(
        "%s uiCardNumber=%d uiWindowNumber=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.EnableVideoPreviewWindow(uiWindowNumber); },
        uiWindowNumber);
}

int Tarnel_Vx7kcast_DisableVideoPreviewWindow(unsigned int uiWindowNumber,
                                              unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiWindowNumber=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.DisableVideoPreviewWindow(uiWindowNumber); },
        uiWindowNumber);
}

int Tarnel_Vx7kcast_VideoPreviewWindowSet(unsigned int uiWindowNumber, uintptr_t hWnd,
                                          unsigned int uiX, unsigned int uiY, unsigned int uiWidth,
                                          unsigned int uiHeight, unsigned int uiCardNumber) {
    // The coordinates pass unchanged and stay out of the line; only the handle is converted.
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        return api.VideoPreviewWindowSet(uiWindowNumber, Window(hWnd), uiX, uiY, uiWidth, uiHeight);
    });
}

// The safe-margin switches take no argument and log by name only.
int Tarnel_Vx7kcast_EnableShowSafeMargins(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.EnableShowSafeMargins(); });
}

int Tarnel_Vx7kcast_DisableShowSafeMargins(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.DisableShowSafeMargins(); });
}

// ---- transitions and output ----

int Tarnel_Vx7kcast_VideoStreamSetTransformEffect(unsigned int uiEffect,
                                                  unsigned int uiCardNumber) {
    // Effect, mode and duration of a transition each have their own setter; this one passes the
    // effect code unchecked.
    return ValueRow(
        "%s uiCardNumber=%d uiEffect=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.VideoStreamSetTransformEffect(uiEffect); },
        uiEffect);
}

int Tarnel_Vx7kcast_VideoStreamSetTransformMode(unsigned int uiMode, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiMode=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.VideoStreamSetTransformMode(uiMode); }, uiMode);
}

// The duration is the only signed argument in these exports, so a negative value passes through
// and is printed as negative.
int Tarnel_Vx7kcast_VideoStreamSetTransformEffectDuration(int nDuration,
                                                          unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d nDuration=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) {
            return api.VideoStreamSetTransformEffectDuration(nDuration);
        },
        nDuration);
}

// Takes no argument; the row returns the result of the SDK-API's trigger call.
int Tarnel_Vx7kcast_VideoStreamTriggerTransform(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.VideoStreamTriggerTransform(); });
}

// The enable and disable calls take no argument; whether output frames reach the card is switched
// on the SDK-API object.
int Tarnel_Vx7kcast_SetPlayBackWriteCardEnable(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.SetPlayBackWriteCardEnable(); });
}

int Tarnel_Vx7kcast_SetPlayBackWriteCardDisable(unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber,
                       [](CVx7000castSdkApi& api) { return api.SetPlayBackWriteCardDisable(); });
}

// Mode and source reach the SDK-API unchanged, unlike the audio source codes of the board exports,
// which are translated first.
int Tarnel_Vx7kcast_SetAudioPlayBackMode(unsigned int uiMode, unsigned int uiSource,
                                         unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiMode=%d uiSource=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.SetAudioPlayBackMode(uiMode, uiSource); }, uiMode,
        uiSource);
}

} // extern "C"
