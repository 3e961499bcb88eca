// Transitions, and the keying and matting libraries through which the
// output thread layers the captured picture in overlay modes 4 and 3.
#include "engine/PlayCardMainFunc.h"

#include "hardware/base/LogFile.h"

#include "os/module.h"
#include "os/process.h"

#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kFadeEffect = 10;
constexpr const char* kMattingLibraryFile = "libMasquer.so";
constexpr const char* kKeyingLibraryFile = "libLumakey.so";

// The executable's folder with its last separator.
std::string ExecutableFolder() {
    // The executable's full path is copied here; only the n characters the call reports as written
    // go into the string.
    char path[4096] = {};
    const os::DWORD n = os::GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string folder(path, n);
    // Both separators are searched, so "/opt/app/player" gives "/opt/app/" and "C:\app\player.exe"
    // gives "C:\app\". A path with no separator gives an empty folder, so the library name is then
    // used on its own.
    const std::size_t last = folder.find_last_of("/\\");
    folder.resize(last == std::string::npos ? 0 : last + 1);
    return folder;
}

// Gives null when the module has no export of that name, which every caller below checks before
// using the pointer.
template <typename Function> Function Lookup(os::HMODULE module, const char* name) {
    return reinterpret_cast<Function>(os::GetProcAddress(module, name));
}

} // namespace

// ---- transitions ----

int CPlayCardMainFunc::VideoStreamSetTransformEffect(std::uint32_t uiEffect) {
    // The setting is written under m_csSettings, the same lock every reader of the transition
    // settings in these files takes.
    os::CriticalSectionLock lock(&m_csSettings);
    m_nTransformEffect = static_cast<int>(uiEffect);
    return 1;
}

int CPlayCardMainFunc::VideoStreamSetTransformMode(std::uint32_t uiMode) {
    os::CriticalSectionLock lock(&m_csSettings);
    m_nTransformMode = static_cast<int>(uiMode);
    return 1;
}

int CPlayCardMainFunc::VideoStreamSetTransformEffectDuration(int nDuration) {
    // A negative duration would make the fade step negative.
    if (nDuration > 100 || nDuration < 0) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_csSettings);
    // The fade object is updated at once only while the fade effect is the current one. The stored
    // duration is kept for any other effect.
    if (static_cast<std::uint32_t>(m_nTransformEffect) == kFadeEffect && m_pFadeEffect != nullptr) {
        m_pFadeEffect->SetDuration(nDuration);
    }
    m_nTransformDuration = nDuration;
    return 1;
}

int CPlayCardMainFunc::VideoStreamTriggerTransform() {
    os::CriticalSectionLock lock(&m_csSettings);
    // A trigger only counts in transform mode 2 while media playback is on. Otherwise the call
    // still returns 1 but nothing is set.
    if (m_nTransformMode == 2 && m_bMediaPlayback) {
        if (static_cast<std::uint32_t>(m_nTransformEffect) == kFadeEffect &&
            m_pFadeEffect != nullptr) {
            m_pFadeEffect->TriggerTransform();
        }
        m_bTransformTrigger = 1;
    }
    return 1;
}

// ---- keying and matting ----

int CPlayCardMainFunc::SetVideoOverlayMode(std::uint32_t uiMode) {
    // Modes 0 to 4 are accepted. Modes 0, 1 and 2 need no library and are stored directly.
    if (uiMode > 4) {
        return 0;
    }
    const std::string folder = ExecutableFolder();
    if (uiMode <= 2) {
        os::CriticalSectionLock lock(&m_csSettings);
        m_nOverlayMode = static_cast<int>(uiMode);
        return 1;
    }
    // A library already loaded is used again; a new one is resolved into
    // locals and taken over only when every entry point is there, so the
    // output thread never sees a half-set library and a failure changes
    // nothing.
    {
        os::CriticalSectionLock lock(&m_csSettings);
        if ((uiMode == 3 && m_hMattingLibrary != nullptr) ||
            (uiMode == 4 && m_hKeyingLibrary != nullptr)) {
            m_nOverlayMode = static_cast<int>(uiMode);
            return 1;
        }
    }
    // The library is loaded with the settings lock released, so a slow load does not block the
    // threads that read settings. A concurrent call may therefore install its own copy first,
    // which the check under the lock below catches.
    const std::string path = folder + (uiMode == 3 ? kMattingLibraryFile : kKeyingLibraryFile);
    os::HMODULE library = os::LoadLibraryA(path.c_str());
    if (library == nullptr) {
        theLogFile.WriteLog("card %d overlay mode %u: %s cannot be loaded", m_nCardNumber, uiMode,
                            path.c_str());
        return 0;
    }
    // Matting needs one entry point, while keying needs three.
    if (uiMode == 3) {
        const auto matting = Lookup<PFN_Tarnel_VideoMatting>(library, "Tarnel_VideoMatting");
        if (matting == nullptr) {
            theLogFile.WriteLog("card %d %s lacks Tarnel_VideoMatting", m_nCardNumber,
                                path.c_str());
            os::FreeLibrary(library);
            return 0;
        }
        os::CriticalSectionLock lock(&m_csSettings);
        // Only the first call to reach this point installs its handle. A later one keeps its local
        // handle, which is freed below, but it still switches the mode.
        if (m_hMattingLibrary == nullptr) {
            m_hMattingLibrary = library;
            m_pfnVideoMatting = matting;
            library = nullptr;
        }
        m_nOverlayMode = 3;
    } else {
        const auto init = Lookup<PFN_Tarnel_VideoKeyingInit>(library, "Tarnel_VideoKeyingInit");
        const auto keying = Lookup<PFN_Tarnel_VideoKeying>(library, "Tarnel_VideoKeying");
        const auto release =
            Lookup<PFN_Tarnel_VideoKeyingRelease>(library, "Tarnel_VideoKeyingRelease");
        if (init == nullptr || keying == nullptr || release == nullptr) {
            theLogFile.WriteLog("card %d %s lacks a keying entry point", m_nCardNumber,
                                path.c_str());
            os::FreeLibrary(library);
            return 0;
        }
        os::CriticalSectionLock lock(&m_csSettings);
        if (m_hKeyingLibrary == nullptr) {
            m_hKeyingLibrary = library;
            m_pfnVideoKeyingInit = init;
            m_pfnVideoKeying = keying;
            m_pfnVideoKeyingRelease = release;
            library = nullptr;
        }
        m_nOverlayMode = 4;
    }
    if (library != nullptr) {
        os::FreeLibrary(library); // another call took its own load over first
    }
    return 1;
}

// Handles and function pointers are cleared under the lock, and the libraries are unloaded only
// after the lock is released. A reader taking the lock afterwards finds null pointers rather than
// pointers into an unloaded library. An active mode 3 or 4 falls back to mode 1.
void CPlayCardMainFunc::FreeOverlayLibraries() {
    os::HMODULE matting = nullptr;
    os::HMODULE keying = nullptr;
    {
        os::CriticalSectionLock lock(&m_csSettings);
        matting = m_hMattingLibrary;
        keying = m_hKeyingLibrary;
        m_hMattingLibrary = nullptr;
        m_hKeyingLibrary = nullptr;
        m_pfnVideoMatting = nullptr;
        m_pfnVideoKeyingInit = nullptr;
        m_pfnVideoKeying = nullptr;
        m_pfnVideoKeyingRelease = nullptr;
        if (m_nOverlayMode == 3 || m_nOverlayMode == 4) {
            m_nOverlayMode = 1;
        }
    }
    if (matting != nullptr) {
        os::FreeLibrary(matting);
    }
    if (keying != nullptr) {
        os::FreeLibrary(keying);
    }
}

int CPlayCardMainFunc::CapturedStreamSetVideoMattingParam(const VideoMattingParam* pParam) {
    if (pParam == nullptr) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_csSettings);
    // The caller's structure must be a whole VideoMattingParam, because its bytes are copied as
    // they stand.
    std::memcpy(&m_MattingParam, pParam, sizeof(m_MattingParam));
    return 1;
}

int CPlayCardMainFunc::CapturedStreamEnableVideoMatting() {
    os::CriticalSectionLock lock(&m_csSettings);
    m_bMatting = 1;
    return 1;
}

int CPlayCardMainFunc::CapturedStreamDisableVideoMatting() {
    os::CriticalSectionLock lock(&m_csSettings);
    m_bMatting = 0;
    return 1;
}

int CPlayCardMainFunc::CapturedStreamSetVideoKeyingParam(const float* pfParam) {
    if (pfParam == nullptr) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_csSettings);
    // The full size of m_KeyingParam is copied, so pfParam must point to at least that many
    // floats.
    std::memcpy(m_KeyingParam, pfParam, sizeof(m_KeyingParam));
    return 1;
}
