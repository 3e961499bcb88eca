/*
 * Builds Windows Media recording streams and saves SDK files on a POSIX file system.
 * MakeWmAudioStream and MakeWmVideoStream each create a stream on the caller's profile and fill it
 * from a codec format. That format comes through MakeCodecMediaType, which gets the codec
 * information (GetWmCodecInfo), applies the VBR settings (ApplyCodecVbrSettings) and reads the
 * format's type (GetCodecFormatType). Media types handed around here are single CoTaskMemAlloc
 * blocks, so FreeWmMediaType frees each with one call. SaveBufferToFile and RecorderStateFolder
 * use open, mkdir and lstat with owner-only modes and refuse symbolic links at the final name.
 */
#include "media/WmProfile.h"

#include "wmf/OnDemand.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Releases a COM pointer and nulls it, so cleanup paths can call it on pointers that were never
// filled.
template <typename T> void SafeRelease(T*& p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

// Maps errno to a Win32 error code so that HRESULT_FROM_WIN32 can turn file failures into
// HRESULTs; an unlisted errno becomes a general failure.
DWORD Win32FromErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EISDIR:
        return 5; // ERROR_ACCESS_DENIED
    case ENOENT:
    case ENOTDIR:
        return 3; // ERROR_PATH_NOT_FOUND
    case ELOOP:
        return 1921; // ERROR_CANT_RESOLVE_FILENAME: a link where a file was expected
    case ENOSPC:
    case EDQUOT:
        return 112; // ERROR_DISK_FULL
    case EROFS:
        return 19; // ERROR_WRITE_PROTECT
    default:
        return 31; // ERROR_GEN_FAILURE
    }
}

// Creates the folder with mode 0700, or accepts one that already exists, then checks it with lstat
// so that a symbolic link at the name fails S_ISDIR. With ownerOnly set, the folder must also
// belong to the effective user and grant no group or other bits; an existing 0755 folder fails
// that check.
bool MakeOwnerFolder(const std::string& path, bool ownerOnly) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    if (ownerOnly && (info.st_uid != ::geteuid() || (info.st_mode & 0077) != 0)) {
        return false;
    }
    return true;
}

} // namespace

// Creates the manager once, thread-safely, through call_once. A failed creation leaves m_p null
// for good, because call_once does not run the lambda again after it has returned.
IWMProfileManager* WmProfileManagerRef::get() const {
    std::call_once(m_made, [this] {
        if (FAILED(wmf::ondemand::CreateProfileManager(&m_p))) {
            m_p = nullptr;
        }
    });
    return m_p;
}

WmProfileManagerRef::~WmProfileManagerRef() {
    SafeRelease(m_p);
}

// *ppCodecInfo is nulled first so every failure leaves it null. A given interface gets a new
// reference. Otherwise a temporary profile manager is asked for IWMCodecInfo3, and the manager's
// own reference is dropped right after the query.
HRESULT GetWmCodecInfo(IWMCodecInfo3* pGiven, IWMCodecInfo3** ppCodecInfo) {
    if (ppCodecInfo == nullptr) {
        return E_POINTER;
    }
    *ppCodecInfo = nullptr;
    if (pGiven != nullptr) {
        pGiven->AddRef();
        *ppCodecInfo = pGiven;
        return S_OK;
    }
    IWMProfileManager* manager = nullptr;
    HRESULT hr = wmf::ondemand::CreateProfileManager(&manager);
    if (FAILED(hr)) {
        return hr;
    }
    hr = manager->QueryInterface(IID_IWMCodecInfo3, reinterpret_cast<void**>(ppCodecInfo));
    manager->Release();
    return hr;
}

HRESULT ApplyCodecVbrSettings(IWMCodecInfo3* pInfo, REFGUID mediaType, DWORD codecIndex, BOOL vbr,
                              DWORD passes) {
    if (pInfo == nullptr) {
        return E_POINTER;
    }
    // The setting is written as a 4-byte BOOL; the 4 passed below is its size.
    BOOL enabled = vbr ? TRUE : FALSE;
    HRESULT hr =
        pInfo->SetCodecEnumerationSetting(mediaType, codecIndex, g_wszVBREnabled, WMT_TYPE_BOOL,
                                          reinterpret_cast<const BYTE*>(&enabled), 4);
    // Only the unsupported-property answer is forgiven, and only with VBR off; with VBR on it is
    // returned as a failure. The pass count is written only when VBR is on.
    if (hr == NS_E_UNSUPPORTED_PROPERTY && !vbr) {
        return S_OK; // a codec without VBR is constant bit rate already
    }
    if (FAILED(hr) || !vbr) {
        return hr;
    }
    return pInfo->SetCodecEnumerationSetting(mediaType, codecIndex, g_wszNumPasses, WMT_TYPE_DWORD,
                                             reinterpret_cast<const BYTE*>(&passes), 4);
}

HRESULT CloneWmMediaType(const WM_MEDIA_TYPE* pType, WM_MEDIA_TYPE** ppCopy) {
    if (pType == nullptr || ppCopy == nullptr) {
        return E_POINTER;
    }
    *ppCopy = nullptr;
    // Struct and format bytes share one block, the format placed right after the struct (copy +
    // 1). For example, cbFormat 88 allocates sizeof(WM_MEDIA_TYPE) + 88 bytes, and one
    // CoTaskMemFree releases both.
    const std::size_t bytes = sizeof(WM_MEDIA_TYPE) + pType->cbFormat;
    auto* copy = static_cast<WM_MEDIA_TYPE*>(CoTaskMemAlloc(bytes));
    if (copy == nullptr) {
        return E_OUTOFMEMORY;
    }
    *copy = *pType;
    // The copy takes no reference on pUnk, and pbFormat is cleared until it is pointed into the
    // block.
    copy->pUnk = nullptr;
    copy->pbFormat = nullptr;
    if (pType->cbFormat != 0) {
        // A non-zero format length with no format bytes is rejected, and the half-made copy is
        // freed.
        if (pType->pbFormat == nullptr) {
            CoTaskMemFree(copy);
            return E_INVALIDARG;
        }
        copy->pbFormat = reinterpret_cast<BYTE*>(copy + 1);
        std::memcpy(copy->pbFormat, pType->pbFormat, pType->cbFormat);
    }
    *ppCopy = copy;
    return S_OK;
}

// One free releases the whole type, because every type here is a single block.
void FreeWmMediaType(WM_MEDIA_TYPE* pType) {
    CoTaskMemFree(pType);
}

HRESULT GetCodecFormatType(IWMCodecInfo3* pInfo, REFGUID mediaType, DWORD codecIndex,
                           DWORD formatIndex, WM_MEDIA_TYPE** ppType, IWMStreamConfig** ppConfig) {
    if (pInfo == nullptr || ppType == nullptr) {
        return E_POINTER;
    }
    *ppType = nullptr;
    if (ppConfig != nullptr) {
        *ppConfig = nullptr;
    }
    IWMStreamConfig* config = nullptr;
    IWMMediaProps* props = nullptr;
    IWMPropertyVault* vault = nullptr;
    WM_MEDIA_TYPE* type = nullptr;
    // Each step runs only if the previous ones succeeded, so a single exit path below releases
    // whatever was obtained.
    HRESULT hr = pInfo->GetCodecFormat(mediaType, codecIndex, formatIndex, &config);
    if (SUCCEEDED(hr)) {
        hr = config->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void**>(&props));
    }
    DWORD size = 0;
    if (SUCCEEDED(hr)) {
        // The first call with a null buffer only reports the size. The second fills a buffer of
        // that size with the whole type.
        hr = props->GetMediaType(nullptr, &size);
    }
    if (SUCCEEDED(hr)) {
        type = static_cast<WM_MEDIA_TYPE*>(CoTaskMemAlloc(size));
        hr = type != nullptr ? props->GetMediaType(type, &size) : E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) {
        hr = config->QueryInterface(IID_IWMPropertyVault, reinterpret_cast<void**>(&vault));
    }
    if (SUCCEEDED(hr)) {
        // The property keeps the type and size it has; a format without it gets a 16-bit one.
        WMT_ATTR_DATATYPE propType = WMT_TYPE_WORD;
        DWORD propSize = 0;
        if (FAILED(vault->GetPropertyByName(g_wszComplexityEx, &propType, nullptr, &propSize)) ||
            (propSize != 2 && propSize != 4)) {
            propType = WMT_TYPE_WORD;
            propSize = 2;
        }
        // A little-endian 3 in the first byte, so both a 2-byte and a 4-byte write store the value
        // 3.
        BYTE value[4] = {3, 0, 0, 0};
        hr = vault->SetProperty(g_wszComplexityEx, propType, value, propSize);
    }
    SafeRelease(vault);
    SafeRelease(props);
    // On failure the type and the configuration are freed. CoTaskMemFree and SafeRelease both
    // accept nulls left by an early failure.
    if (FAILED(hr)) {
        CoTaskMemFree(type);
        SafeRelease(config);
        return hr;
    }
    *ppType = type;
    // On success the caller owns the type and, if it asked, the configuration; otherwise the
    // configuration is released here.
    if (ppConfig != nullptr) {
        *ppConfig = config;
    } else {
        config->Release();
    }
    return S_OK;
}

HRESULT MakeCodecMediaType(IWMCodecInfo3* pGiven, REFGUID mediaType, DWORD codecIndex,
                           DWORD formatIndex, BOOL vbr, DWORD passes, WM_MEDIA_TYPE** ppType,
                           IWMStreamConfig** ppConfig) {
    IWMCodecInfo3* info = nullptr;
    HRESULT hr = GetWmCodecInfo(pGiven, &info);
    if (SUCCEEDED(hr)) {
        // The VBR settings go on the codec before its format is read, so the format is read under
        // them.
        hr = ApplyCodecVbrSettings(info, mediaType, codecIndex, vbr, passes);
    }
    if (SUCCEEDED(hr)) {
        hr = GetCodecFormatType(info, mediaType, codecIndex, formatIndex, ppType, ppConfig);
    }
    SafeRelease(info);
    return hr;
}

HRESULT MakeWmVideoMediaType(IWMCodecInfo3* pGiven, DWORD codecIndex, double frameRate, int width,
                             int height, DWORD bitRate, BOOL vbr, DWORD passes,
                             WM_MEDIA_TYPE** ppType) {
    if (ppType == nullptr) {
        return E_POINTER;
    }
    *ppType = nullptr;
    // Validated before any codec work. A zero frame rate would otherwise divide by zero below.
    if (frameRate <= 0 || width <= 0 || height <= 0) {
        return E_INVALIDARG;
    }
    WM_MEDIA_TYPE* type = nullptr;
    HRESULT hr =
        MakeCodecMediaType(pGiven, WMMEDIATYPE_Video, codecIndex, 0, vbr, passes, &type, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    // Only a VIDEOINFOHEADER block at least its own size is edited; anything else is freed and
    // reported as unexpected.
    if (type->formattype != WMFORMAT_VideoInfo || type->cbFormat < sizeof(VIDEOINFOHEADER)) {
        FreeWmMediaType(type);
        return E_UNEXPECTED;
    }
    VIDEOINFOHEADER vih;
    // The header is read and written through a local copy, so no field access goes through
    // pbFormat directly.
    std::memcpy(&vih, type->pbFormat, sizeof vih);
    vih.rcSource.right = width;
    vih.rcSource.bottom = height;
    vih.rcTarget.right = width;
    vih.rcTarget.bottom = height;
    vih.dwBitRate = bitRate;
    // Frame duration in 100-ns units: 25 fps gives 400000, and 29.97 fps gives 333667 after
    // rounding.
    vih.AvgTimePerFrame = std::llround(10'000'000.0 / frameRate);
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    std::memcpy(type->pbFormat, &vih, sizeof vih);
    // The caller gets a fresh copy made by CloneWmMediaType. The codec's type is freed whether or
    // not the copy succeeds.
    hr = CloneWmMediaType(type, ppType);
    FreeWmMediaType(type);
    return hr;
}

HRESULT ApplyStreamLanguage(IWMStreamConfig* pConfig, LCID language) {
    if (pConfig == nullptr) {
        return E_POINTER;
    }
    IMultiLanguage* ml = nullptr;
    // MLang turns the LCID into its RFC 1766 name; the returned BSTR is freed on every path after
    // that succeeds.
    HRESULT hr = CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IMultiLanguage, reinterpret_cast<void**>(&ml));
    if (FAILED(hr)) {
        return hr;
    }
    BSTR name = nullptr;
    hr = ml->GetRfc1766FromLcid(language, &name);
    ml->Release();
    if (FAILED(hr)) {
        return hr;
    }
    IWMStreamConfig3* third = nullptr;
    // Stream languages need IWMStreamConfig3; a configuration without it returns the query's
    // error.
    hr = pConfig->QueryInterface(IID_IWMStreamConfig3, reinterpret_cast<void**>(&third));
    if (SUCCEEDED(hr)) {
        hr = third->SetLanguage(name);
        third->Release();
    }
    SysFreeString(name);
    return hr;
}

HRESULT MakeWmAudioStream(IWMProfile* pProfile, DWORD bufferWindow, DWORD codecIndex,
                          DWORD formatIndex, BOOL vbr, DWORD passes, LCID language,
                          IWMStreamConfig** ppConfig) {
    if (pProfile == nullptr || ppConfig == nullptr) {
        return E_POINTER;
    }
    *ppConfig = nullptr;
    IWMStreamConfig* stream = nullptr;
    IWMStreamConfig* format = nullptr;
    IWMMediaProps* props = nullptr;
    WM_MEDIA_TYPE* type = nullptr;
    DWORD bitRate = 0;
    HRESULT hr = pProfile->CreateNewStream(WMMEDIATYPE_Audio, &stream);
    if (SUCCEEDED(hr)) {
        // With no codec information given, each call makes its own profile manager. The stream's
        // bit rate is copied from the codec format's configuration.
        hr = MakeCodecMediaType(nullptr, WMMEDIATYPE_Audio, codecIndex, formatIndex, vbr, passes,
                                &type, &format);
    }
    if (SUCCEEDED(hr)) {
        hr = format->GetBitrate(&bitRate);
    }
    if (SUCCEEDED(hr)) {
        hr = stream->SetBitrate(bitRate);
    }
    if (SUCCEEDED(hr)) {
        hr = stream->SetBufferWindow(bufferWindow);
    }
    if (SUCCEEDED(hr)) {
        hr = stream->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void**>(&props));
    }
    if (SUCCEEDED(hr)) {
        hr = props->SetMediaType(type);
    }
    if (SUCCEEDED(hr)) {
        hr = ApplyStreamLanguage(stream, language);
    }
    // The format configuration and the type are freed on both paths. On failure the new stream is
    // released too; on success the caller owns it. Nothing here adds the stream to the profile.
    SafeRelease(props);
    SafeRelease(format);
    FreeWmMediaType(type);
    if (FAILED(hr)) {
        SafeRelease(stream);
        return hr;
    }
    *ppConfig = stream;
    return S_OK;
}

HRESULT MakeWmVideoStream(IWMProfile* pProfile, DWORD codecIndex, DWORD bitRate, DWORD bufferWindow,
                          int width, int height, double frameRate, DWORD quality,
                          DWORD secondsPerKeyFrame, BOOL vbr, DWORD vbrQuality, LCID language,
                          IWMStreamConfig** ppConfig) {
    if (pProfile == nullptr || ppConfig == nullptr) {
        return E_POINTER;
    }
    *ppConfig = nullptr;
    const DWORD passes = 1; // quality-based VBR takes one pass
    IWMStreamConfig* stream = nullptr;
    IWMVideoMediaProps* props = nullptr;
    IWMPropertyVault* vault = nullptr;
    WM_MEDIA_TYPE* type = nullptr;
    HRESULT hr = pProfile->CreateNewStream(WMMEDIATYPE_Video, &stream);
    if (SUCCEEDED(hr)) {
        // The same bit rate goes both on the stream and into the video header built below.
        hr = stream->SetBitrate(bitRate);
    }
    if (SUCCEEDED(hr)) {
        hr = stream->SetBufferWindow(bufferWindow);
    }
    if (SUCCEEDED(hr)) {
        hr = MakeWmVideoMediaType(nullptr, codecIndex, frameRate, width, height, bitRate, vbr,
                                  passes, &type);
    }
    if (SUCCEEDED(hr)) {
        hr = stream->QueryInterface(IID_IWMVideoMediaProps, reinterpret_cast<void**>(&props));
    }
    if (SUCCEEDED(hr)) {
        hr = props->SetQuality(quality);
    }
    if (SUCCEEDED(hr)) {
        // Key-frame spacing is in 100-ns units. Widening before the multiply keeps, for example,
        // 500 s (5,000,000,000) from overflowing 32 bits.
        hr = props->SetMaxKeyFrameSpacing(static_cast<LONGLONG>(secondsPerKeyFrame) * 10'000'000);
    }
    if (SUCCEEDED(hr)) {
        hr = props->SetMediaType(type);
    }
    if (SUCCEEDED(hr)) {
        hr = stream->QueryInterface(IID_IWMPropertyVault, reinterpret_cast<void**>(&vault));
    }
    if (SUCCEEDED(hr)) {
        // These properties go on the stream's own vault, separate from the codec enumeration
        // settings. The VBR quality is written even when VBR is off.
        BOOL enabled = vbr ? TRUE : FALSE;
        hr = vault->SetProperty(g_wszVBREnabled, WMT_TYPE_BOOL, reinterpret_cast<BYTE*>(&enabled),
                                sizeof enabled);
    }
    if (SUCCEEDED(hr)) {
        hr = vault->SetProperty(g_wszVBRQuality, WMT_TYPE_DWORD,
                                reinterpret_cast<BYTE*>(&vbrQuality), sizeof vbrQuality);
    }
    if (SUCCEEDED(hr)) {
        hr = ApplyStreamLanguage(stream, language);
    }
    SafeRelease(vault);
    SafeRelease(props);
    FreeWmMediaType(type);
    if (FAILED(hr)) {
        SafeRelease(stream);
        return hr;
    }
    *ppConfig = stream;
    return S_OK;
}

HRESULT SaveBufferToFile(const char* fileName, const void* data, DWORD size) {
    // Null data is accepted only with size zero, which just creates or truncates the file.
    if (fileName == nullptr || (data == nullptr && size != 0)) {
        return E_POINTER;
    }
    // O_NOFOLLOW makes a symbolic link at the name fail (ELOOP). Mode 0600 applies only when the
    // file is created.
    const int fd = ::open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return HRESULT_FROM_WIN32(Win32FromErrno(errno));
    }
    HRESULT hr = S_OK;
    // fchmod also narrows a file that already existed with wider permissions, since open keeps an
    // existing file's mode.
    if (::fchmod(fd, 0600) != 0) {
        hr = HRESULT_FROM_WIN32(Win32FromErrno(errno));
    }
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    // Writes until every byte is out, so partial writes continue from `done`; an interrupted write
    // (EINTR) is retried.
    while (SUCCEEDED(hr) && done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            hr = HRESULT_FROM_WIN32(Win32FromErrno(errno));
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // A close error is reported only when nothing failed before it, so the first error wins.
    if (::close(fd) != 0 && SUCCEEDED(hr)) {
        hr = HRESULT_FROM_WIN32(Win32FromErrno(errno));
    }
    return hr;
}

std::string RecorderStateFolder() {
    std::string base;
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only an absolute XDG_STATE_HOME is used; otherwise HOME must be absolute, or the result is
    // empty.
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            return {};
        }
        base = std::string(home) + "/.local";
        // The result for ~/.local is ignored. The check on ~/.local/state below is what decides.
        MakeOwnerFolder(base, false);
        base += "/state";
    }
    if (!MakeOwnerFolder(base, false)) {
        return {};
    }
    std::string folder = base + "/vx7000cast";
    // Only the SDK's own subfolder must be owner-only. For HOME=/home/u it is /home/u/.local/state
    // plus that name.
    return MakeOwnerFolder(folder, true) ? folder : std::string();
}
