// The card's own set-up and state: video standard, video, sync and audio
// sources, bypass relays, the picture controls and lock mode of video input
// 0, the genlock phases, versions and serial number, register diagnostics
// and the log switches.
//
// The source and relay codes of the public interface are not the board's:
// each translating row turns the host's code into the board's before the
// call and the board's back into the host's after it. The setters log the
// code the host passed, the getters the code they stored. A getter stores
// only what the board delivered; a relay number outside its pair is refused
// before any board access, without a line.
//
// Locks: SetVideoSource, PhaseAdjust and GetSerialNumber take the API lock
// (inside the SDK-API object); the rest take none and run while a playback
// call of the same card holds it.
#include "api/exports/ExportRows.h"

#include <cstdint>
#include <string>

using namespace vxapi;

namespace {

// The video and audio inputs and the relays these rows address.
constexpr int kInput = 0;

// ---- code translations ----

std::uint32_t VideoSourceToBoard(std::uint32_t uiSource) {
    // Host codes 0 to 2 pass through unchanged and 4 to 7 become board codes 35 and 8 to 10; any
    // other code, 3 included, becomes board 0.
    switch (uiSource) {
    case 0:
    case 1:
    case 2:
        return uiSource;
    case 4:
        return 35; // SDI
    case 5:
        return 8;
    case 6:
        return 9;
    case 7:
        return 10;
    default:
        return 0;
    }
}

// Reverses VideoSourceToBoard for the codes it produces; any other board code is reported as host
// 0, so the getter never stores a code the host does not know.
std::uint32_t VideoSourceFromBoard(int iCode) {
    switch (iCode) {
    case 0:
    case 1:
    case 2:
        return static_cast<std::uint32_t>(iCode);
    case 35:
        return 4;
    case 8:
        return 5;
    case 9:
        return 6;
    case 10:
        return 7;
    default:
        return 0;
    }
}

constexpr std::uint32_t kInternalSync = 128;

// Internal sync keeps the code 128 on both sides, and any host code the table does not know also
// falls back to it.
std::uint32_t SyncSourceToBoard(std::uint32_t uiSource) {
    switch (uiSource) {
    case kInternalSync:
        return kInternalSync;
    case 0:
    case 1:
    case 2:
        return 0; // the reference input of decoder 0, whichever input the host names
    case 32:
        return 16; // genlock
    case 4:
        return 35; // SDI
    default:
        return kInternalSync;
    }
}

// Host inputs 0 to 2 all become board 0, so reading back after any of them gives 0: set 2, get 0.
std::uint32_t SyncSourceFromBoard(std::uint32_t uiCode) {
    switch (uiCode) {
    case kInternalSync:
        return kInternalSync;
    case 0:
        return 0;
    case 16:
        return 32;
    case 35:
        return 4;
    default:
        return kInternalSync;
    }
}

// Unlike the sync translation, inputs 1 and 2 keep their own numbers here and 128 passes as it is;
// an unknown host code asks about internal sync.
int InputStatusSourceToBoard(std::uint32_t uiSource) {
    switch (uiSource) {
    case 0:
    case 1:
    case 2:
    case kInternalSync:
        return static_cast<int>(uiSource);
    case 32:
        return 16;
    case 4:
        return 35;
    default:
        return kInternalSync;
    }
}

// Host 1, 3 and 2 select RCA, XLR and SDI; any other host code, 0 included, selects RCA.
int AudioSourceToBoard(std::uint32_t uiSource) {
    switch (uiSource) {
    case 1:
        return 0; // RCA
    case 3:
        return 1; // XLR
    case 2:
        return 16; // SDI
    default:
        return 0;
    }
}

// Board 1 and 16 come back as host 3 and 2; board 0 and any unknown board code come back as host
// 1, RCA.
std::uint32_t AudioSourceFromBoard(int iCode) {
    switch (iCode) {
    case 1:
        return 3;
    case 16:
        return 2;
    default:
        return 1;
    }
}

// The board's number of a video bypass relay (10 and 11 are 0 and 1).
std::uint32_t VideoRelayToBoard(std::uint32_t uiRelay) {
    // Unsigned subtraction, meaningful only for 10 and 11, the numbers the relay rows check before
    // calling it.
    return uiRelay - 10;
}

// A getter of one value the board delivers as a `Raw`, stored as it is; the
// line prints the value as it stands afterwards.
template <typename Raw, typename Read>
int ValueGetter(unsigned int uiCardNumber, unsigned int* puiValue, Read read, const char* pszFormat,
                const char* pszName) {
    // Getter<Raw> has read fill a Raw and stores it in *puiValue without translation;
    // OutValueRow's format takes the name, card number, stored value and result in that order.
    return OutValueRow(pszFormat, pszName, uiCardNumber, puiValue, Getter<Raw>(puiValue, read));
}

// A version getter: a line, without the version, only on success.
template <typename Read>
int VersionGetter(unsigned int uiCardNumber, unsigned int* puiVersion, Read read,
                  const char* pszName) {
    // No translation function is given to Getter, so the board's version number is stored
    // unchanged.
    return SuccessRow(uiCardNumber, Getter<std::uint32_t>(puiVersion, read),
                      [&] { LogLine("%s uiCardNumber=%d ", pszName, Int(uiCardNumber)); });
}

} // namespace

extern "C" {

// ---- standard and sources ----

int Tarnel_Vx7kcast_GetVideoMode(unsigned int* uiMode, unsigned int uiCardNumber) {
    // The mode is stored exactly as the board gives it, unlike the source getters, which
    // translate.
    return ValueGetter<std::uint32_t>(
        uiCardNumber, uiMode,
        [](CVx7000castSdkApi& api, std::uint32_t* p) { return api.GetVideoMode(p); },
        "%s uiCardNumber=%d uiMode=%d  result=%d", __func__);
}

// The unsigned mode reaches the board as an int, so on two's-complement targets 0xFFFFFFFF arrives
// as -1; the line still prints the host's value.
int Tarnel_Vx7kcast_SetVideoMode(unsigned int uiMode, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiMode=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.SetVideoMode(static_cast<int>(uiMode)); }, uiMode);
}

// The board first (input 0); the engine hears of the source only when the
// board took it.
int Tarnel_Vx7kcast_SetVideoSource(unsigned int uiSource, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiSource=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) {
            // Only the translated code varies between calls: host 4 reaches the board as 35, and
            // host 3 or any unknown code as 0.
            return api.SetVideoSource("", VideoSourceToBoard(uiSource));
        },
        uiSource);
}

int Tarnel_Vx7kcast_GetVideoSource(unsigned int* uiSource, unsigned int uiCardNumber) {
    // The export's name is taken here because __func__ inside the lambda would name the lambda's
    // call operator.
    const char* name = __func__;
    // Getter<int> reads the board's code into an int, passes it through VideoSourceFromBoard and
    // stores the host's code, which the line prints; board 35 is stored as 4.
    return SuccessRow(
        uiCardNumber,
        Getter<int>(
            uiSource, [](CVx7000castSdkApi& api, int* p) { return api.GetVideoSource(kInput, p); },
            VideoSourceFromBoard),
        [&] { LogLine("%s uiCardNumber=%d uiSource=%d", name, Int(uiCardNumber), Out(uiSource)); });
}

// A reference input takes the board about a second to lock; without the lock
// the board falls back to internal sync.
int Tarnel_Vx7kcast_SetSyncSource(unsigned int uiSource, unsigned int uiCardNumber) {
    // Host inputs 0, 1 and 2 all send board code 0, genlock 32 sends 16, and SDI 4 sends 35; the
    // line shows the host's code.
    return ValueRow(
        "%s uiCardNumber=%d uiSource=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.SetSyncSource(SyncSourceToBoard(uiSource)); },
        uiSource);
}

// Board 16 is stored as host 32 and board 35 as 4; any code the table does not know is stored as
// 128, internal sync.
int Tarnel_Vx7kcast_GetSyncSource(unsigned int* uiSource, unsigned int uiCardNumber) {
    const char* name = __func__;
    return SuccessRow(
        uiCardNumber,
        Getter<std::uint32_t>(
            uiSource, [](CVx7000castSdkApi& api, std::uint32_t* p) { return api.GetSyncSource(p); },
            SyncSourceFromBoard),
        [&] {
            LogLine("%s uiCardNumber=%d uiSource=%d ", name, Int(uiCardNumber), Out(uiSource));
        });
}

int Tarnel_Vx7kcast_SetAudioSource(unsigned int uiSource, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiSource=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) {
            // Host 3 (XLR) reaches audio input 0 as board code 1; host 0 falls to RCA like any
            // unknown code.
            return api.SetAudioSource(kInput, AudioSourceToBoard(uiSource));
        },
        uiSource);
}

// Because both translations treat unknown codes as RCA, setting host 0 and reading back stores 1.
int Tarnel_Vx7kcast_GetAudioSource(unsigned int* uiSource, unsigned int uiCardNumber) {
    const char* name = __func__;
    return SuccessRow(
        uiCardNumber,
        Getter<int>(
            uiSource, [](CVx7000castSdkApi& api, int* p) { return api.GetAudioSource(kInput, p); },
            AudioSourceFromBoard),
        [&] { LogLine("%s uiCardNumber=%d uiSource=%d", name, Int(uiCardNumber), Out(uiSource)); });
}

// The card number is the second argument here.
int Tarnel_Vx7kcast_GetVideoInputStatus(unsigned int* puiStatus, unsigned int uiCardNumber,
                                        unsigned int uiSource) {
    // The status is stored untranslated; only the source argument goes through
    // InputStatusSourceToBoard, so host 32 asks about board source 16.
    return SilentRow(uiCardNumber, Getter<int>(puiStatus, [&](CVx7000castSdkApi& api, int* p) {
                         return api.GetVideoInputStatus(InputStatusSourceToBoard(uiSource), p);
                     }));
}

// ---- relays ----

int Tarnel_Vx7kcast_SetVideoRelayMode(unsigned int uiRelayNumber, unsigned int uiMode,
                                      unsigned int uiCardNumber) {
    // The check uses the host's relay number, 10 or 11; the conversion to the board's 0 or 1
    // happens only inside the lambda.
    if (!IsVideoRelay(uiRelayNumber)) {
        return 0;
    }
    return ValueRow(
        "%s uiCardNumber=%d uiRelayNumber=%d uiMode=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) {
            // Host relay 11 reaches the board as relay 1; the mode passes unchanged apart from the
            // cast to int.
            return api.SetVideoRelayMode(VideoRelayToBoard(uiRelayNumber),
                                         static_cast<int>(uiMode));
        },
        uiRelayNumber, uiMode);
}

int Tarnel_Vx7kcast_GetVideoRelayMode(unsigned int uiRelayNumber, unsigned int* uiMode,
                                      unsigned int uiCardNumber) {
    if (!IsVideoRelay(uiRelayNumber)) {
        return 0;
    }
    const char* name = __func__;
    // Row passes the call's result to the log lambda, which prints it after the stored mode and
    // the host's relay number.
    return Row(uiCardNumber,
               Getter<int>(uiMode,
                           [&](CVx7000castSdkApi& api, int* p) {
                               return api.GetVideoRelayMode(VideoRelayToBoard(uiRelayNumber), p);
                           }),
               [&](int result) {
                   LogLine("%s uiCardNumber=%d uiRelayNumber=%d uiMode=%d  result=%d", name,
                           Int(uiCardNumber), Int(uiRelayNumber), Out(uiMode), result);
               });
}

int Tarnel_Vx7kcast_SetAudioRelayMode(unsigned int uiRelayNumber, unsigned int uiMode,
                                      unsigned int uiCardNumber) {
    if (!IsAudioRelay(uiRelayNumber)) {
        return 0;
    }
    return ValueRow(
        "%s uiCardNumber=%d uiRelayNumber=%d uiMode=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) {
            // Audio relay numbers reach the board as the host passed them, unlike the video
            // relays, which lose 10 first.
            return api.SetAudioRelayMode(uiRelayNumber, static_cast<int>(uiMode));
        },
        uiRelayNumber, uiMode);
}

int Tarnel_Vx7kcast_GetAudioRelayMode(unsigned int uiRelayNumber, unsigned int* uiMode,
                                      unsigned int uiCardNumber) {
    if (!IsAudioRelay(uiRelayNumber)) {
        return 0;
    }
    const char* name = __func__;
    // The mode is stored as the board gives it; the relay number in the line is the host's.
    return Row(uiCardNumber,
               Getter<int>(uiMode, [&](CVx7000castSdkApi& api,
                                       int* p) { return api.GetAudioRelayMode(uiRelayNumber, p); }),
               [&](int result) {
                   LogLine("%s uiCardNumber=%d uiRelayNumber=%d uiMode=%d result=%d", name,
                           Int(uiCardNumber), Int(uiRelayNumber), Out(uiMode), result);
               });
}

// ---- video input 0: lock mode and picture controls ----

int Tarnel_Vx7kcast_GetVideoInputLockMode(unsigned int* uiMode, unsigned int uiCardNumber) {
    // Every call of this section addresses input 0 through kInput; the host has no way to name
    // another input here.
    return ValueGetter<int>(
        uiCardNumber, uiMode,
        [](CVx7000castSdkApi& api, int* p) { return api.GetVideoInputLockMode(kInput, p); },
        "%s uiCardNumber=%d uiMode=%d result=%d", __func__);
}

int Tarnel_Vx7kcast_SetVideoInputLockMode(unsigned int uiMode, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiMode=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) {
            return api.SetVideoInputLockMode(kInput, static_cast<int>(uiMode));
        },
        uiMode);
}

// Contrast, brightness, hue and saturation share one pattern: the getter stores the board's int
// into the host's unsigned value as it is, and the setter casts the host's value to int.
int Tarnel_Vx7kcast_GetVideoInputContrast(unsigned int* uiContrast, unsigned int uiCardNumber) {
    return ValueGetter<int>(
        uiCardNumber, uiContrast,
        [](CVx7000castSdkApi& api, int* p) { return api.GetVideoInputContrast(kInput, p); },
        "%s uiCardNumber=%d uiContrast=%d result=%d", __func__);
}

// No range check happens here; the SDK-API object receives whatever the host passed, cast to int.
int Tarnel_Vx7kcast_SetVideoInputContrast(unsigned int uiContrast, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiContrast=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) {
            return api.SetVideoInputContrast(kInput, static_cast<int>(uiContrast));
        },
        uiContrast);
}

int Tarnel_Vx7kcast_GetVideoInputBrightness(unsigned int* uiBrightness, unsigned int uiCardNumber) {
    return ValueGetter<int>(
        uiCardNumber, uiBrightness,
        [](CVx7000castSdkApi& api, int* p) { return api.GetVideoInputBrightness(kInput, p); },
        "%s uiCardNumber=%d uiBrightness=%d result=%d", __func__);
}

int Tarnel_Vx7kcast_SetVideoInputBrightness(unsigned int uiBrightness, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiBrightness=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) {
            return api.SetVideoInputBrightness(kInput, static_cast<int>(uiBrightness));
        },
        uiBrightness);
}

int Tarnel_Vx7kcast_GetVideoInputHue(unsigned int* uiHue, unsigned int uiCardNumber) {
    return ValueGetter<int>(
        uiCardNumber, uiHue,
        [](CVx7000castSdkApi& api, int* p) { return api.GetVideoInputHue(kInput, p); },
        "%s uiCardNumber=%d uiHue=%d result=%d", __func__);
}

int Tarnel_Vx7kcast_SetVideoInputHue(unsigned int uiHue, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiHue=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) {
            return api.SetVideoInputHue(kInput, static_cast<int>(uiHue));
        },
        uiHue);
}

int Tarnel_Vx7kcast_GetVideoInputSaturation(unsigned int* uiSaturation, unsigned int uiCardNumber) {
    return ValueGetter<int>(
        uiCardNumber, uiSaturation,
        [](CVx7000castSdkApi& api, int* p) { return api.GetVideoInputSaturation(kInput, p); },
        "%s uiCardNumber=%d uiSaturation=%d result=%d", __func__);
}

int Tarnel_Vx7kcast_SetVideoInputSaturation(unsigned int uiSaturation, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d uiSaturation=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) {
            return api.SetVideoInputSaturation(kInput, static_cast<int>(uiSaturation));
        },
        uiSaturation);
}

// The black level has no effect: 1, and the getter writes nothing.
int Tarnel_Vx7kcast_SetVideoBlackLevel(unsigned int uiBlackLevel, unsigned int uiCardNumber) {
    // StandardRow gets only the export's name, with no format and no values, so its line cannot
    // carry the black level.
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        return api.SetVideoBlackLevel(kInput, uiBlackLevel);
    });
}

// The host's pointer goes to the SDK-API call without a null check here.
int Tarnel_Vx7kcast_GetVideoBlackLevel(unsigned int* puiBlackLevel, unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        return api.GetVideoBlackLevel(kInput, puiBlackLevel);
    });
}

// ---- genlock phases ----

int Tarnel_Vx7kcast_GetLinePhase(unsigned int* puiLinePhase, unsigned int uiCardNumber) {
    // The line and field phases take no input index; the getters store the board's values
    // unchanged.
    return ValueGetter<int>(
        uiCardNumber, puiLinePhase,
        [](CVx7000castSdkApi& api, int* p) { return api.GetLinePhase(p); },
        "%s uiCardNumber=%d linePhase=%d result=%d", __func__);
}

// The phase is cast to int before the call and printed as the host passed it.
int Tarnel_Vx7kcast_SetLinePhase(unsigned int uiLinePhase, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d linePhase=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.SetLinePhase(static_cast<int>(uiLinePhase)); },
        uiLinePhase);
}

int Tarnel_Vx7kcast_GetFieldPhase(unsigned int* puiFieldPhase, unsigned int uiCardNumber) {
    return ValueGetter<int>(
        uiCardNumber, puiFieldPhase,
        [](CVx7000castSdkApi& api, int* p) { return api.GetFieldPhase(p); },
        "%s uiCardNumber=%d fieldPhase=%d result=%d", __func__);
}

int Tarnel_Vx7kcast_SetFieldPhase(unsigned int uiFieldPhase, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d fieldPhase=%d  result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.SetFieldPhase(static_cast<int>(uiFieldPhase)); },
        uiFieldPhase);
}

int Tarnel_Vx7kcast_PhaseAdjust(unsigned int uiCardNumber) {
    // Takes no value and stores nothing; the result of the SDK-API call is all that comes back.
    return SilentRow(uiCardNumber, [](CVx7000castSdkApi& api) { return api.PhaseAdjust(); });
}

// ---- versions, identity, diagnostics, log ----

int Tarnel_Vx7kcast_GetBoardVersion(unsigned int* puiVersion, unsigned int uiCardNumber) {
    // The three version getters differ only in the SDK-API method their lambda calls.
    return VersionGetter(
        uiCardNumber, puiVersion,
        [](CVx7000castSdkApi& api, std::uint32_t* p) { return api.GetBoardVersion(p); }, __func__);
}

int Tarnel_Vx7kcast_GetFPGAVersion(unsigned int* puiVersion, unsigned int uiCardNumber) {
    return VersionGetter(
        uiCardNumber, puiVersion,
        [](CVx7000castSdkApi& api, std::uint32_t* p) { return api.GetFPGAVersion(p); }, __func__);
}

int Tarnel_Vx7kcast_GetDriverVersion(unsigned int* puiVersion, unsigned int uiCardNumber) {
    return VersionGetter(
        uiCardNumber, puiVersion,
        [](CVx7000castSdkApi& api, std::uint32_t* p) { return api.GetDriverVersion(p); }, __func__);
}

// StandardRow is given no format and no value, so the serial number does not appear in its line.
int Tarnel_Vx7kcast_GetSerialNumber(unsigned int* puiSerialNumber, unsigned int uiCardNumber) {
    return StandardRow(
        __func__, uiCardNumber,
        Getter<std::uint32_t>(puiSerialNumber, [](CVx7000castSdkApi& api, std::uint32_t* p) {
            return api.GetSerialNumber(p);
        }));
}

// The record goes to the board as it is; the length is passed on unread.
int Tarnel_Vx7kcast_Test(stDebugCommand* pCommand, unsigned int uiLength,
                         unsigned int uiCardNumber) {
    // A null record returns 0 inside the lambda, so the board is not reached.
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        return pCommand != nullptr ? api.Test(pCommand, uiLength) : 0;
    });
}

// The flag is cast to int as it is, so a host value of 2 stays 2 rather than becoming 1.
int Tarnel_Vx7kcast_SetWriteFlag(unsigned int bWriteFlag, unsigned int uiCardNumber) {
    return ValueRow(
        "%s uiCardNumber=%d bWriteFlag=%d result=%d", __func__, uiCardNumber,
        [&](CVx7000castSdkApi& api) { return api.SetWriteFlag(static_cast<int>(bWriteFlag)); },
        bWriteFlag);
}

int Tarnel_Vx7kcast_SetWriteLogFileName(const char* szFileName, unsigned int uiCardNumber) {
    return StandardRow(__func__, uiCardNumber, [&](CVx7000castSdkApi& api) {
        // The SDK-API call receives a std::string built from the host's characters, never the
        // host's pointer; a null name returns 0 without the call.
        return szFileName != nullptr ? api.SetWriteLogFileName(std::string(szFileName)) : 0;
    });
}

} // extern "C"
