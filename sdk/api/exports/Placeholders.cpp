// The exports whose operations are not built yet: each runs the frame's checks
// (card number, table entry, the row's argument checks), returns 0 and writes
// the line its row gives with result=0 and the out-values as the caller left
// them. Rows that never log, or log only on success, write nothing.
#include "api/exports/ExportFrame.h"

using namespace vxapi;

extern "C" {

// Each C-callable entry point runs its body as a lambda handed to Guard, resolves the card number
// through CardAt, and ends with the literal 0 before any logging when that lookup gives nullptr.
// Past that point each row yields kNotBuilt. Most rows first pass LogLine the export's own name,
// the card number, any scalar arguments wrapped in Int, any out-pointer wrapped in Out, and the
// result. The two relay-mode pairs add an IsVideoRelay or IsAudioRelay check after the card check.
// No row dereferences a pointer argument itself; out-pointers reach only Out.
int Tarnel_Vx7kcast_EnableCapturedStreamPlayback(unsigned int uiCardNumber) {
    // The lambda captures by reference, so it reads the parameters in place. Every return in it
    // must deduce to int, because lambda return type deduction needs all returns to agree.
    return Guard([&] {
        // Card lookup comes first in every row, so an unknown card number ends the call before any
        // other argument check or any line is written.
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        // Holding the value in result makes the number printed in the line and the number returned
        // the same.
        const int result = kNotBuilt;
        // The format string is spelled out per row and is exactly the text that reaches the log,
        // so its field order and spacing (two spaces before result here) are part of this row's
        // output. Each %d takes a value passed through Int or Out.
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_EnableCapturedStreamPlayback",
                Int(uiCardNumber), result);
        return result;
    });
}

// Same path as EnableCapturedStreamPlayback with its own name in the line; the card number is the
// only argument, and the only value printed besides result.
int Tarnel_Vx7kcast_DisableCapturedStreamPlayback(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_DisableCapturedStreamPlayback",
                Int(uiCardNumber), result);
        return result;
    });
}

// Takes only the card number; after CardAt succeeds, the line shows the card number and result,
// and no delay setting is read or stored here.
int Tarnel_Vx7kcast_CapturedStreamEnableDelay(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_CapturedStreamEnableDelay",
                Int(uiCardNumber), result);
        return result;
    });
}

// Counterpart of CapturedStreamEnableDelay, with identical checks and line shape. The two rows
// share no state in this code, so neither depends on the other having run first.
int Tarnel_Vx7kcast_CapturedStreamDisableDelay(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_CapturedStreamDisableDelay",
                Int(uiCardNumber), result);
        return result;
    });
}

// The card number is the last parameter but is checked and printed first. The line then gives
// uiSecond and uiFrame in parameter order.
int Tarnel_Vx7kcast_CapturedStreamSetDelayTime(unsigned int uiSecond, unsigned int uiFrame,
                                               unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        // Seconds and frames get no range check here, so every unsigned pair takes this same path
        // to the log.
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiSecond=%d uiFrame=%d  result=%d",
                "Tarnel_Vx7kcast_CapturedStreamSetDelayTime", Int(uiCardNumber), Int(uiSecond),
                Int(uiFrame), result);
        return result;
    });
}

// Card-only row: a found card leads straight to kNotBuilt and a line with the card number and
// result.
int Tarnel_Vx7kcast_CapturedStreamEnablePlaybackDve(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_CapturedStreamEnablePlaybackDve",
                Int(uiCardNumber), result);
        return result;
    });
}

// Mirror of CapturedStreamEnablePlaybackDve; only the name in the line differs.
int Tarnel_Vx7kcast_CapturedStreamDisablePlaybackDve(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_CapturedStreamDisablePlaybackDve",
                Int(uiCardNumber), result);
        return result;
    });
}

// The four window values are marked maybe_unused and never reach the line. Any rectangle,
// including zero width or height, therefore gives the same outcome and the same text for a given
// card.
int Tarnel_Vx7kcast_CapturedStreamSetDveDestWindow([[maybe_unused]] unsigned int uiX,
                                                   [[maybe_unused]] unsigned int uiY,
                                                   [[maybe_unused]] unsigned int uiWidth,
                                                   [[maybe_unused]] unsigned int uiHeight,
                                                   unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_CapturedStreamSetDveDestWindow",
                Int(uiCardNumber), result);
        return result;
    });
}

// Same shape as the destination-window row. The source rectangle is accepted unchecked and left
// out of the log.
int Tarnel_Vx7kcast_CapturedStreamSetDveSourceWindow([[maybe_unused]] unsigned int uiX,
                                                     [[maybe_unused]] unsigned int uiY,
                                                     [[maybe_unused]] unsigned int uiWidth,
                                                     [[maybe_unused]] unsigned int uiHeight,
                                                     unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_CapturedStreamSetDveSourceWindow",
                Int(uiCardNumber), result);
        return result;
    });
}

// Volume is the first parameter but is printed after the card number. No bound is applied, so
// every unsigned volume takes the same path.
int Tarnel_Vx7kcast_CapturedStreamSetAudioVolumn(unsigned int uiAudioVolumn,
                                                 unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        // This row puts a single space before result, unlike the card-only rows, which use two.
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiAudioVolumn=%d result=%d",
                "Tarnel_Vx7kcast_CapturedStreamSetAudioVolumn", Int(uiCardNumber),
                Int(uiAudioVolumn), result);
        return result;
    });
}

// Channel follows the same order as the volume row: card number first, then uiAudioChannel, then
// result. No channel range is enforced.
int Tarnel_Vx7kcast_CapturedStreamSetAudioChannel(unsigned int uiAudioChannel,
                                                  unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiAudioChannel=%d result=%d",
                "Tarnel_Vx7kcast_CapturedStreamSetAudioChannel", Int(uiCardNumber),
                Int(uiAudioChannel), result);
        return result;
    });
}

// Card-only row. Its line carries no mute state, since nothing about mute is read or kept here.
int Tarnel_Vx7kcast_CapturedStreamEnableAudioMute(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_CapturedStreamEnableAudioMute",
                Int(uiCardNumber), result);
        return result;
    });
}

// Counterpart of CapturedStreamEnableAudioMute, with the same checks and line layout.
int Tarnel_Vx7kcast_CapturedStreamDisableAudioMute(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_CapturedStreamDisableAudioMute",
                Int(uiCardNumber), result);
        return result;
    });
}

// The format string is split across lines only for width. The logged text is the same
// card-and-result shape as the other toggles.
int Tarnel_Vx7kcast_CapturedStreamEnableAudioVolumnAutoAdjust(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d",
                "Tarnel_Vx7kcast_CapturedStreamEnableAudioVolumnAutoAdjust", Int(uiCardNumber),
                result);
        return result;
    });
}

// Disable half of the auto-adjust pair. It behaves exactly like its enable partner apart from the
// name it logs.
int Tarnel_Vx7kcast_CapturedStreamDisableAudioVolumnAutoAdjust(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d",
                "Tarnel_Vx7kcast_CapturedStreamDisableAudioVolumnAutoAdjust", Int(uiCardNumber),
                result);
        return result;
    });
}

// The window handle arrives as a uintptr_t and is never cast, used or checked. Channel, mode and
// handle are all left out of the line, which shows only card number and result.
int Tarnel_Vx7kcast_CapturedStreamSetVolumnShowBarMode(
    [[maybe_unused]] unsigned int uiVolumnChannel, [[maybe_unused]] unsigned int uiShowMode,
    [[maybe_unused]] uintptr_t hWnd, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d",
                "Tarnel_Vx7kcast_CapturedStreamSetVolumnShowBarMode", Int(uiCardNumber), result);
        return result;
    });
}

// No line is written on any path. Neither puiLeft nor puiRight is touched, so null pointers are
// accepted and the caller's values stay as they were.
int Tarnel_Vx7kcast_CapturedStreamGetAudioVolumn([[maybe_unused]] unsigned int* puiLeft,
                                                 [[maybe_unused]] unsigned int* puiRight,
                                                 unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        // Returned directly, without a result variable, because there is no line to share the
        // value with.
        return kNotBuilt;
    });
}

// The buffer count is printed as given. No minimum or maximum is checked, so zero goes through
// like any other value.
int Tarnel_Vx7kcast_CapturedStreamSetVideoBufferNumber(unsigned int uiBufferNum,
                                                       unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiBufferNum=%d result=%d",
                "Tarnel_Vx7kcast_CapturedStreamSetVideoBufferNumber", Int(uiCardNumber),
                Int(uiBufferNum), result);
        return result;
    });
}

// The out-pointer itself goes to Out for the uiBufferNum field. This row never assigns through it,
// so that field reflects the caller's memory.
int Tarnel_Vx7kcast_CapturedStreamGetVideoBufferNumber(unsigned int* uiBufferNum,
                                                       unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiBufferNum=%d result=%d",
                "Tarnel_Vx7kcast_CapturedStreamGetVideoBufferNumber", Int(uiCardNumber),
                Out(uiBufferNum), result);
        return result;
    });
}

// Audio twin of the video buffer setter, with the same field layout and the same lack of bounds.
int Tarnel_Vx7kcast_CapturedStreamSetAudioBufferNumber(unsigned int uiBufferNum,
                                                       unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiBufferNum=%d result=%d",
                "Tarnel_Vx7kcast_CapturedStreamSetAudioBufferNumber", Int(uiCardNumber),
                Int(uiBufferNum), result);
        return result;
    });
}

// Audio twin of the video buffer getter. Here two spaces precede result, where the video getter
// has one.
int Tarnel_Vx7kcast_CapturedStreamGetAudioBufferNumber(unsigned int* uiBufferNum,
                                                       unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiBufferNum=%d  result=%d",
                "Tarnel_Vx7kcast_CapturedStreamGetAudioBufferNumber", Int(uiCardNumber),
                Out(uiBufferNum), result);
        return result;
    });
}

// pParam is a const pointer that is never read. A null pointer or any matting values produce the
// same line with card number and result only.
int Tarnel_Vx7kcast_CapturedStreamSetVideoMattingParam(
    [[maybe_unused]] const VideoMattingParam* pParam, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d",
                "Tarnel_Vx7kcast_CapturedStreamSetVideoMattingParam", Int(uiCardNumber), result);
        return result;
    });
}

// Card-only toggle. The matting parameters set by the row above play no part in it.
int Tarnel_Vx7kcast_CapturedStreamEnableVideoMatting(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_CapturedStreamEnableVideoMatting",
                Int(uiCardNumber), result);
        return result;
    });
}

// Counterpart of CapturedStreamEnableVideoMatting, with identical checks and line layout.
int Tarnel_Vx7kcast_CapturedStreamDisableVideoMatting(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d",
                "Tarnel_Vx7kcast_CapturedStreamDisableVideoMatting", Int(uiCardNumber), result);
        return result;
    });
}

// Mode is printed after the card number and is not compared against any list of modes.
int Tarnel_Vx7kcast_SetVideoOverlayMode(unsigned int uiMode, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiMode=%d  result=%d", "Tarnel_Vx7kcast_SetVideoOverlayMode",
                Int(uiCardNumber), Int(uiMode), result);
        return result;
    });
}

// Writes no line and never assigns to *ppBuffer, so the caller's pointer variable keeps whatever
// it held before the call.
int Tarnel_Vx7kcast_CgGetBufferAddress([[maybe_unused]] void** ppBuffer,
                                       unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        return kNotBuilt;
    });
}

// puiPixels is never filled and no buffer size is derived from the width and height, so nothing
// about the caller's buffer length matters to this row. It writes no line.
int Tarnel_Vx7kcast_CgGetRectangle([[maybe_unused]] unsigned int uiX,
                                   [[maybe_unused]] unsigned int uiY,
                                   [[maybe_unused]] unsigned int uiWidth,
                                   [[maybe_unused]] unsigned int uiHeight,
                                   [[maybe_unused]] unsigned int* puiPixels,
                                   unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        return kNotBuilt;
    });
}

// The pixel source is not read, so its length and contents have no effect. Only the card lookup
// can change the outcome.
int Tarnel_Vx7kcast_CgSetRectangle([[maybe_unused]] unsigned int uiX,
                                   [[maybe_unused]] unsigned int uiY,
                                   [[maybe_unused]] unsigned int uiWidth,
                                   [[maybe_unused]] unsigned int uiHeight,
                                   [[maybe_unused]] const unsigned int* puiPixels,
                                   unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        return kNotBuilt;
    });
}

// Card-only row that logs its name, the card number and result.
int Tarnel_Vx7kcast_EnableCgOverlay(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_EnableCgOverlay",
                Int(uiCardNumber), result);
        return result;
    });
}

// Counterpart of EnableCgOverlay, with the same checks and line shape.
int Tarnel_Vx7kcast_DisableCgOverlay(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_DisableCgOverlay",
                Int(uiCardNumber), result);
        return result;
    });
}

// Card-only row. No buffer is touched, so the call has no effect on any pixel data in this code.
int Tarnel_Vx7kcast_CgClearScreen(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_CgClearScreen", Int(uiCardNumber),
                result);
        return result;
    });
}

// Card-only row like CgUpdateOneField. The two differ only in the name written to the line.
int Tarnel_Vx7kcast_CgUpdateOneFrame(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_CgUpdateOneFrame",
                Int(uiCardNumber), result);
        return result;
    });
}

// Card-only row that runs the same checks as CgUpdateOneFrame.
int Tarnel_Vx7kcast_CgUpdateOneField(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_CgUpdateOneField",
                Int(uiCardNumber), result);
        return result;
    });
}

// Toggle with no stored flag. Its result does not change CgUpdateOneField or CgUpdateOneFrame.
int Tarnel_Vx7kcast_EnableCGUpdateField(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_EnableCGUpdateField",
                Int(uiCardNumber), result);
        return result;
    });
}

// Counterpart of EnableCGUpdateField, with identical checks and line layout.
int Tarnel_Vx7kcast_DisableCGUpdateField(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_DisableCGUpdateField",
                Int(uiCardNumber), result);
        return result;
    });
}

// The mode is printed but not kept, so a later CgGetOverlayMode cannot report it.
int Tarnel_Vx7kcast_CgSetOverlayMode(unsigned int uiMode, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiMode=%d result=%d", "Tarnel_Vx7kcast_CgSetOverlayMode",
                Int(uiCardNumber), Int(uiMode), result);
        return result;
    });
}

// The getter passes its pointer to Out for the uiMode field and never writes through it.
int Tarnel_Vx7kcast_CgGetOverlayMode(unsigned int* uiMode, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiMode=%d result=%d", "Tarnel_Vx7kcast_CgGetOverlayMode",
                Int(uiCardNumber), Out(uiMode), result);
        return result;
    });
}

// The window number is printed after the card number. No window range is checked, so any unsigned
// number reaches the line.
int Tarnel_Vx7kcast_EnableVideoPreviewWindow(unsigned int uiWindowNumber,
                                             unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiWindowNumber=%d result=%d",
                "Tarnel_Vx7kcast_EnableVideoPreviewWindow", Int(uiCardNumber), Int(uiWindowNumber),
                result);
        return result;
    });
}

// Disable half of the preview-window pair, with the same field layout and no window-number check.
int Tarnel_Vx7kcast_DisableVideoPreviewWindow(unsigned int uiWindowNumber,
                                              unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiWindowNumber=%d result=%d",
                "Tarnel_Vx7kcast_DisableVideoPreviewWindow", Int(uiCardNumber), Int(uiWindowNumber),
                result);
        return result;
    });
}

// All six window arguments, handle included, are maybe_unused. The line holds only card number and
// result, whatever window or rectangle is passed.
int Tarnel_Vx7kcast_VideoPreviewWindowSet([[maybe_unused]] unsigned int uiWindowNumber,
                                          [[maybe_unused]] uintptr_t hWnd,
                                          [[maybe_unused]] unsigned int uiX,
                                          [[maybe_unused]] unsigned int uiY,
                                          [[maybe_unused]] unsigned int uiWidth,
                                          [[maybe_unused]] unsigned int uiHeight,
                                          unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_VideoPreviewWindowSet",
                Int(uiCardNumber), result);
        return result;
    });
}

// Card-only toggle that logs its name, the card number and result.
int Tarnel_Vx7kcast_EnableShowSafeMargins(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_EnableShowSafeMargins",
                Int(uiCardNumber), result);
        return result;
    });
}

// Counterpart of EnableShowSafeMargins, with the same checks and line shape.
int Tarnel_Vx7kcast_DisableShowSafeMargins(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_DisableShowSafeMargins",
                Int(uiCardNumber), result);
        return result;
    });
}

// The effect value is printed as given. No table of effects is consulted.
int Tarnel_Vx7kcast_VideoStreamSetTransformEffect(unsigned int uiEffect,
                                                  unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiEffect=%d result=%d",
                "Tarnel_Vx7kcast_VideoStreamSetTransformEffect", Int(uiCardNumber), Int(uiEffect),
                result);
        return result;
    });
}

// The mode is printed after the card number, with no check against valid modes.
int Tarnel_Vx7kcast_VideoStreamSetTransformMode(unsigned int uiMode, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiMode=%d result=%d",
                "Tarnel_Vx7kcast_VideoStreamSetTransformMode", Int(uiCardNumber), Int(uiMode),
                result);
        return result;
    });
}

// nDuration is a signed int, yet it goes through the same Int wrapper as the unsigned values.
// Negative durations are not rejected here.
int Tarnel_Vx7kcast_VideoStreamSetTransformEffectDuration(int nDuration,
                                                          unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d nDuration=%d result=%d",
                "Tarnel_Vx7kcast_VideoStreamSetTransformEffectDuration", Int(uiCardNumber),
                Int(nDuration), result);
        return result;
    });
}

// Trigger row. It reads none of the effect, mode or duration passed to the three setters above,
// which keep no state.
int Tarnel_Vx7kcast_VideoStreamTriggerTransform(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_VideoStreamTriggerTransform",
                Int(uiCardNumber), result);
        return result;
    });
}

// Card-only row that logs its name, the card number and result.
int Tarnel_Vx7kcast_SetPlayBackWriteCardEnable(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_SetPlayBackWriteCardEnable",
                Int(uiCardNumber), result);
        return result;
    });
}

// Counterpart of SetPlayBackWriteCardEnable, with identical checks and line layout.
int Tarnel_Vx7kcast_SetPlayBackWriteCardDisable(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_SetPlayBackWriteCardDisable",
                Int(uiCardNumber), result);
        return result;
    });
}

// Mode, then source, follow the card number in the line, matching their parameter order. Neither
// is range-checked.
int Tarnel_Vx7kcast_SetAudioPlayBackMode(unsigned int uiMode, unsigned int uiSource,
                                         unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiMode=%d uiSource=%d result=%d",
                "Tarnel_Vx7kcast_SetAudioPlayBackMode", Int(uiCardNumber), Int(uiMode),
                Int(uiSource), result);
        return result;
    });
}

// The getter hands uiMode to Out. This row assigns nothing through it, so a later SetVideoMode
// result cannot show up here.
int Tarnel_Vx7kcast_GetVideoMode(unsigned int* uiMode, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        // Two spaces precede result here, while SetVideoMode's line uses one.
        LogLine("%s uiCardNumber=%d uiMode=%d  result=%d", "Tarnel_Vx7kcast_GetVideoMode",
                Int(uiCardNumber), Out(uiMode), result);
        return result;
    });
}

// Setter counterpart of GetVideoMode. The mode is printed but not stored anywhere in this code.
int Tarnel_Vx7kcast_SetVideoMode(unsigned int uiMode, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiMode=%d result=%d", "Tarnel_Vx7kcast_SetVideoMode",
                Int(uiCardNumber), Int(uiMode), result);
        return result;
    });
}

// The source is printed after the card number. Nothing is kept for GetVideoSource to read back.
int Tarnel_Vx7kcast_SetVideoSource(unsigned int uiSource, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiSource=%d result=%d", "Tarnel_Vx7kcast_SetVideoSource",
                Int(uiCardNumber), Int(uiSource), result);
        return result;
    });
}

// uiSource is never written, so after the call the caller's variable holds what it held before.
int Tarnel_Vx7kcast_GetVideoSource([[maybe_unused]] unsigned int* uiSource,
                                   unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        // Logged only on success.
        return kNotBuilt;
    });
}

// Same layout as SetVideoSource, under the sync-source name.
int Tarnel_Vx7kcast_SetSyncSource(unsigned int uiSource, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiSource=%d result=%d", "Tarnel_Vx7kcast_SetSyncSource",
                Int(uiCardNumber), Int(uiSource), result);
        return result;
    });
}

// Sync-source getter. Its pointer is never written, and the card lookup is the only check.
int Tarnel_Vx7kcast_GetSyncSource([[maybe_unused]] unsigned int* uiSource,
                                  unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        // Logged only on success.
        return kNotBuilt;
    });
}

// Audio-source setter with the same field order as the video and sync setters.
int Tarnel_Vx7kcast_SetAudioSource(unsigned int uiSource, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiSource=%d result=%d", "Tarnel_Vx7kcast_SetAudioSource",
                Int(uiCardNumber), Int(uiSource), result);
        return result;
    });
}

// Audio-source getter. The pointer is not used, and the card lookup is the only check.
int Tarnel_Vx7kcast_GetAudioSource([[maybe_unused]] unsigned int* uiSource,
                                   unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        // Logged only on success.
        return kNotBuilt;
    });
}

// This row breaks the usual order: uiCardNumber is the middle parameter and uiSource comes after
// it. No line is written and puiStatus is not set.
int Tarnel_Vx7kcast_GetVideoInputStatus([[maybe_unused]] unsigned int* puiStatus,
                                        unsigned int uiCardNumber,
                                        [[maybe_unused]] unsigned int uiSource) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        return kNotBuilt;
    });
}

// The card is checked first, then the relay number. The line orders card, relay and mode.
int Tarnel_Vx7kcast_SetVideoRelayMode(unsigned int uiRelayNumber, unsigned int uiMode,
                                      unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        // A relay number rejected by IsVideoRelay returns the same literal 0 as a missing card,
        // with no line written, so the two failures look alike to the caller.
        if (!IsVideoRelay(uiRelayNumber)) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiRelayNumber=%d uiMode=%d result=%d",
                "Tarnel_Vx7kcast_SetVideoRelayMode", Int(uiCardNumber), Int(uiRelayNumber),
                Int(uiMode), result);
        return result;
    });
}

// Getter form of the video relay row. The relay number is passed through Int and the mode pointer
// through Out.
int Tarnel_Vx7kcast_GetVideoRelayMode(unsigned int uiRelayNumber, unsigned int* uiMode,
                                      unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        // Same relay check as the setter, so a number that fails there fails here too, before any
        // logging.
        if (!IsVideoRelay(uiRelayNumber)) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiRelayNumber=%d uiMode=%d  result=%d",
                "Tarnel_Vx7kcast_GetVideoRelayMode", Int(uiCardNumber), Int(uiRelayNumber),
                Out(uiMode), result);
        return result;
    });
}

// The audio pair uses IsAudioRelay instead of IsVideoRelay. A relay number accepted for video is
// checked separately before it is accepted here.
int Tarnel_Vx7kcast_SetAudioRelayMode(unsigned int uiRelayNumber, unsigned int uiMode,
                                      unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        // A rejected audio relay number ends the call with 0 and writes nothing, just as a missing
        // card does.
        if (!IsAudioRelay(uiRelayNumber)) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiRelayNumber=%d uiMode=%d result=%d",
                "Tarnel_Vx7kcast_SetAudioRelayMode", Int(uiCardNumber), Int(uiRelayNumber),
                Int(uiMode), result);
        return result;
    });
}

// The mode pointer reaches only Out. This row has one space before result, where the video relay
// getter has two.
int Tarnel_Vx7kcast_GetAudioRelayMode(unsigned int uiRelayNumber, unsigned int* uiMode,
                                      unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        // The relay check is repeated in this getter, so invalid relay numbers never reach the
        // line.
        if (!IsAudioRelay(uiRelayNumber)) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiRelayNumber=%d uiMode=%d result=%d",
                "Tarnel_Vx7kcast_GetAudioRelayMode", Int(uiCardNumber), Int(uiRelayNumber),
                Out(uiMode), result);
        return result;
    });
}

// The lock-mode pointer is passed to Out and left unwritten by this row.
int Tarnel_Vx7kcast_GetVideoInputLockMode(unsigned int* uiMode, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiMode=%d result=%d", "Tarnel_Vx7kcast_GetVideoInputLockMode",
                Int(uiCardNumber), Out(uiMode), result);
        return result;
    });
}

// The lock mode is printed without a range check or any record for the getter.
int Tarnel_Vx7kcast_SetVideoInputLockMode(unsigned int uiMode, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiMode=%d result=%d", "Tarnel_Vx7kcast_SetVideoInputLockMode",
                Int(uiCardNumber), Int(uiMode), result);
        return result;
    });
}

// The contrast pointer goes to Out. This row never assigns a contrast value.
int Tarnel_Vx7kcast_GetVideoInputContrast(unsigned int* uiContrast, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiContrast=%d result=%d",
                "Tarnel_Vx7kcast_GetVideoInputContrast", Int(uiCardNumber), Out(uiContrast),
                result);
        return result;
    });
}

// Contrast is printed as given. Zero and large values take the same path.
int Tarnel_Vx7kcast_SetVideoInputContrast(unsigned int uiContrast, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiContrast=%d result=%d",
                "Tarnel_Vx7kcast_SetVideoInputContrast", Int(uiCardNumber), Int(uiContrast),
                result);
        return result;
    });
}

// Brightness getter with the same Out-only use of its pointer as the contrast getter.
int Tarnel_Vx7kcast_GetVideoInputBrightness(unsigned int* uiBrightness, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiBrightness=%d result=%d",
                "Tarnel_Vx7kcast_GetVideoInputBrightness", Int(uiCardNumber), Out(uiBrightness),
                result);
        return result;
    });
}

// Brightness is printed as given, with no bounds applied.
int Tarnel_Vx7kcast_SetVideoInputBrightness(unsigned int uiBrightness, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiBrightness=%d result=%d",
                "Tarnel_Vx7kcast_SetVideoInputBrightness", Int(uiCardNumber), Int(uiBrightness),
                result);
        return result;
    });
}

// The hue pointer is passed to Out and never written here.
int Tarnel_Vx7kcast_GetVideoInputHue(unsigned int* uiHue, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiHue=%d result=%d", "Tarnel_Vx7kcast_GetVideoInputHue",
                Int(uiCardNumber), Out(uiHue), result);
        return result;
    });
}

// Hue is printed as given, with no range check.
int Tarnel_Vx7kcast_SetVideoInputHue(unsigned int uiHue, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiHue=%d result=%d", "Tarnel_Vx7kcast_SetVideoInputHue",
                Int(uiCardNumber), Int(uiHue), result);
        return result;
    });
}

// Saturation getter. Its pointer reaches only Out.
int Tarnel_Vx7kcast_GetVideoInputSaturation(unsigned int* uiSaturation, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiSaturation=%d result=%d",
                "Tarnel_Vx7kcast_GetVideoInputSaturation", Int(uiCardNumber), Out(uiSaturation),
                result);
        return result;
    });
}

// Saturation is printed as given, and nothing is kept for the getter above.
int Tarnel_Vx7kcast_SetVideoInputSaturation(unsigned int uiSaturation, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d uiSaturation=%d result=%d",
                "Tarnel_Vx7kcast_SetVideoInputSaturation", Int(uiCardNumber), Int(uiSaturation),
                result);
        return result;
    });
}

// uiBlackLevel is maybe_unused and not printed, unlike the other input-level setters, which log
// their value.
int Tarnel_Vx7kcast_SetVideoBlackLevel([[maybe_unused]] unsigned int uiBlackLevel,
                                       unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_SetVideoBlackLevel",
                Int(uiCardNumber), result);
        return result;
    });
}

// Unlike the other getters, this row does not pass its pointer to Out, so the line has no value
// field at all.
int Tarnel_Vx7kcast_GetVideoBlackLevel([[maybe_unused]] unsigned int* puiBlackLevel,
                                       unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_GetVideoBlackLevel",
                Int(uiCardNumber), result);
        return result;
    });
}

// The log field is labelled linePhase rather than using the parameter name, and the pointer
// reaches only Out.
int Tarnel_Vx7kcast_GetLinePhase(unsigned int* puiLinePhase, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d linePhase=%d result=%d", "Tarnel_Vx7kcast_GetLinePhase",
                Int(uiCardNumber), Out(puiLinePhase), result);
        return result;
    });
}

// The value is printed under the linePhase label, with no range check.
int Tarnel_Vx7kcast_SetLinePhase(unsigned int uiLinePhase, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d linePhase=%d result=%d", "Tarnel_Vx7kcast_SetLinePhase",
                Int(uiCardNumber), Int(uiLinePhase), result);
        return result;
    });
}

// The log field is labelled fieldPhase, and the pointer is handed to Out and not written.
int Tarnel_Vx7kcast_GetFieldPhase(unsigned int* puiFieldPhase, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d fieldPhase=%d result=%d", "Tarnel_Vx7kcast_GetFieldPhase",
                Int(uiCardNumber), Out(puiFieldPhase), result);
        return result;
    });
}

// Two spaces precede result here, while GetFieldPhase uses one.
int Tarnel_Vx7kcast_SetFieldPhase(unsigned int uiFieldPhase, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d fieldPhase=%d  result=%d", "Tarnel_Vx7kcast_SetFieldPhase",
                Int(uiCardNumber), Int(uiFieldPhase), result);
        return result;
    });
}

// Card-only row that writes no line. It does not read the line or field phase values set above.
int Tarnel_Vx7kcast_PhaseAdjust(unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        return kNotBuilt;
    });
}

// puiVersion is never assigned, so the caller's variable is unchanged on every path.
int Tarnel_Vx7kcast_GetBoardVersion([[maybe_unused]] unsigned int* puiVersion,
                                    unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        // Logged only on success.
        return kNotBuilt;
    });
}

// Same shape as GetBoardVersion. The pointer is untouched, and the card lookup is the only check.
int Tarnel_Vx7kcast_GetFPGAVersion([[maybe_unused]] unsigned int* puiVersion,
                                   unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        // Logged only on success.
        return kNotBuilt;
    });
}

// Same shape as the other version getters. A null puiVersion is accepted, since it is never
// dereferenced.
int Tarnel_Vx7kcast_GetDriverVersion([[maybe_unused]] unsigned int* puiVersion,
                                     unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        // Logged only on success.
        return kNotBuilt;
    });
}

// Unlike the version getters, this row writes a line, but the line carries no serial value because
// the pointer is never passed to Out.
int Tarnel_Vx7kcast_GetSerialNumber([[maybe_unused]] unsigned int* puiSerialNumber,
                                    unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_GetSerialNumber",
                Int(uiCardNumber), result);
        return result;
    });
}

// Neither pCommand nor uiLength is read, so the length is never compared with the command and a
// null command is accepted.
int Tarnel_Vx7kcast_Test([[maybe_unused]] stDebugCommand* pCommand,
                         [[maybe_unused]] unsigned int uiLength, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_Test", Int(uiCardNumber), result);
        return result;
    });
}

// bWriteFlag is only printed. This row does not change whether LogLine writes, and any nonzero
// value appears as given.
int Tarnel_Vx7kcast_SetWriteFlag(unsigned int bWriteFlag, unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d bWriteFlag=%d result=%d", "Tarnel_Vx7kcast_SetWriteFlag",
                Int(uiCardNumber), Int(bWriteFlag), result);
        return result;
    });
}

// szFileName is never read, so a null or unterminated string is not touched. The name is left out
// of the line, which shows only card number and result.
int Tarnel_Vx7kcast_SetWriteLogFileName([[maybe_unused]] const char* szFileName,
                                        unsigned int uiCardNumber) {
    return Guard([&] {
        if (CardAt(uiCardNumber) == nullptr) {
            return 0;
        }
        const int result = kNotBuilt;
        LogLine("%s uiCardNumber=%d  result=%d", "Tarnel_Vx7kcast_SetWriteLogFileName",
                Int(uiCardNumber), result);
        return result;
    });
}

} // extern "C"
