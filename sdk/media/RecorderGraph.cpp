// The Windows Media recording graph: the push sources of the TarnelPushSource module connected
// to the ASF writer, which encodes with a profile built from the recorder settings.
#include "media/FilterGraph.h"

#include "os/process.h"
#include "pushsource/ITarnelPushSource.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The only record type that goes past the push sources to the ASF writer.
constexpr int kWindowsMediaRecord = 3;
constexpr LCID kStreamLanguage = 0x804;
constexpr DWORD kBufferWindowMs = 5000;

// Each char becomes one wide character of the same value; used for the names and descriptions
// built in this file.
std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// The profile's XML as the file keeps it: 16-bit little-endian characters, `length` of them
// (the terminator included), no byte-order mark.
std::vector<unsigned char> Utf16Le(const WCHAR* text, DWORD length) {
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<std::size_t>(length) * 2);
    // Low byte first: the character 0x0041 gives 41 00.
    for (DWORD i = 0; i < length; ++i) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        bytes.push_back(static_cast<unsigned char>((c >> 8) & 0xFF));
    }
    return bytes;
}

} // namespace

DWORD CFilterGraph::WindowsMajorVersion() {
    os::OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    // 0 when the version query fails, which selects the non-6 audio settings in AddProfileStreams.
    return os::GetVersionExA(&info) ? info.dwMajorVersion : 0;
}

int CFilterGraph::BuildRecorderGraph(const char* fileName, int recordType, int width, int height) {
    if (fileName == nullptr || pGraphBuilder == nullptr) {
        return 0;
    }
    // The push sources always go; the writer only when the kind of recording changes.
    if (!ReleaseRecorderFilters(recordType != nRecordType ? 1 : 0)) {
        return 0;
    }
    // Each push source is added, then its interface kept for the settings that follow.
    if (FAILED(AddFilterByClsid(CLSID_TarnelVideoPushSource, L"Tarnel VideoPush Source",
                                &pVideoPushSourceFilter)) ||
        FAILED(pVideoPushSourceFilter->QueryInterface(
            IID_ITarnelVideoPushSource, reinterpret_cast<void**>(&pVideoPushSource)))) {
        return 0;
    }
    auto* video = static_cast<ITarnelVideoPushSource*>(pVideoPushSource);
    video->SetReserved2(nPushSourceValue);
    video->SetCardNumber(static_cast<int>(uiCardNumber));
    video->SetVideoSize(static_cast<unsigned int>(width), static_cast<unsigned int>(height));

    if (FAILED(AddFilterByClsid(CLSID_TarnelAudioPushSource, L"Tarnel AudioPush Source",
                                &pAudioPushSourceFilter)) ||
        FAILED(pAudioPushSourceFilter->QueryInterface(
            IID_ITarnelAudioPushSource, reinterpret_cast<void**>(&pAudioPushSource)))) {
        return 0;
    }
    auto* audio = static_cast<ITarnelAudioPushSource*>(pAudioPushSource);
    audio->SetReserved2(nPushSourceValue);
    audio->SetCardNumber(static_cast<int>(uiCardNumber));

    // Other record types return 0 here with both push sources added and configured.
    if (recordType != kWindowsMediaRecord) {
        return 0;
    }
    // 525-line pictures come at 30000/1001 per second.
    dRecordFrameRate = height == 480 ? 30000.0 / 1001.0 : 25.0;

    // A writer kept from an earlier build of the same kind is reused.
    if (pSinkFilter == nullptr &&
        FAILED(AddFilterByClsid(CLSID_WMAsfWriter, L"WM Asf Writer", &pSinkFilter))) {
        return 0;
    }
    IFileSinkFilter* sink = nullptr;
    if (FAILED(pSinkFilter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)))) {
        return 0;
    }
    const std::wstring wideName = com::FromUtf8(fileName);
    // The name is set before connecting; the sink interface is released at once, since pSinkFilter
    // still holds the filter.
    HRESULT hr = sink->SetFileName(wideName.c_str(), nullptr);
    sink->Release();
    if (FAILED(hr)) {
        return 0;
    }
    SetTimeFormatIfSupported(TIME_FORMAT_SAMPLE);
    if (!ConnectSourcesToSinkWithoutClock(pVideoPushSourceFilter, pAudioPushSourceFilter,
                                          pSinkFilter)) {
        return 0;
    }
    IWMProfile* profile = nullptr;
    if (FAILED(CreateRecorderProfile(&profile))) {
        return 0;
    }

    // The profile's text beside the SDK's other per-user files; a failure here is no failure of
    // the recording.
    DWORD length = 0;
    // The first SaveProfile asks only for the length; the second fills a buffer one character
    // longer.
    if (pProfileManager != nullptr &&
        SUCCEEDED(pProfileManager->SaveProfile(profile, nullptr, &length)) && length > 0) {
        std::vector<WCHAR> text(static_cast<std::size_t>(length) + 1);
        DWORD size = length + 1;
        const std::string folder = RecorderStateFolder();
        if (SUCCEEDED(pProfileManager->SaveProfile(profile, text.data(), &size)) &&
            !folder.empty()) {
            char name[32];
            // Card 2 gives "/Card_2.prx" under the folder.
            std::snprintf(name, sizeof name, "/Card_%u.prx", uiCardNumber);
            const std::vector<unsigned char> bytes = Utf16Le(text.data(), length);
            SaveBufferToFile((folder + name).c_str(), bytes.data(),
                             static_cast<DWORD>(bytes.size()));
        }
    }

    IConfigAsfWriter* config = nullptr;
    hr = pSinkFilter->QueryInterface(IID_IConfigAsfWriter, reinterpret_cast<void**>(&config));
    if (SUCCEEDED(hr)) {
        // The profile is released whether or not configuring succeeds.
        hr = config->ConfigureFilterUsingProfile(profile);
        config->Release();
    }
    profile->Release();
    if (FAILED(hr)) {
        return 0;
    }
    // The record type and busy flag change only after every step has succeeded.
    nRecordType = kWindowsMediaRecord;
    bRecorderBusy = 1;
    return 1;
}

HRESULT CFilterGraph::CreateRecorderProfile(IWMProfile** ppProfile) {
    if (ppProfile == nullptr) {
        return E_POINTER;
    }
    *ppProfile = nullptr;
    if (pProfileManager == nullptr) {
        return E_UNEXPECTED;
    }
    IWMProfile* profile = nullptr;
    HRESULT hr = pProfileManager->CreateEmptyProfile(WMT_VER_9_0, &profile);
    if (FAILED(hr)) {
        return hr;
    }
    IWMProfile3* third = nullptr;
    // The profile must offer IWMProfile3; the interface itself is released at once.
    hr = profile->QueryInterface(IID_IWMProfile3, reinterpret_cast<void**>(&third));
    if (SUCCEEDED(hr)) {
        third->Release();
        hr = AddProfileStreams(profile);
    }
    if (SUCCEEDED(hr)) {
        char name[48];
        // Card 3 gives "tarnelProfile_3".
        std::snprintf(name, sizeof name, "tarnelProfile_%u", uiCardNumber);
        hr = profile->SetName(Wide(name).c_str());
    }
    if (SUCCEEDED(hr)) {
        hr = SetProfileDescription(profile);
    }
    // On failure the profile is released here; on success the caller owns it.
    if (FAILED(hr)) {
        profile->Release();
        return hr;
    }
    *ppProfile = profile;
    return S_OK;
}

HRESULT CFilterGraph::AddProfileStreams(IWMProfile* pProfile) {
    if (pProfile == nullptr) {
        return E_INVALIDARG;
    }
    // 0 when no version function is set.
    const DWORD major = pfnWindowsMajorVersion != nullptr ? pfnWindowsMajorVersion() : 0;
    // Variable bit rate follows the quality of this build: 0 is constant bit rate again.
    bRecordVbr = nRecordQuality > 0 ? 1 : 0;
    const DWORD audioCodec = major == 6 ? 2 : 0;
    const DWORD audioFormat = major == 6 ? 21 : 18;
    // Stream 1 is audio, stream 2 video.
    for (WORD number = 1; number <= 2; ++number) {
        IWMStreamConfig* stream = nullptr;
        HRESULT hr =
            number == 1
                ? MakeWmAudioStream(pProfile, kBufferWindowMs, audioCodec, audioFormat, FALSE, 1,
                                    kStreamLanguage, &stream)
                : MakeWmVideoStream(pProfile, 4, static_cast<DWORD>(nRecordBitRate),
                                    kBufferWindowMs, nRecordWidth, nRecordHeight, dRecordFrameRate,
                                    30, 8, bRecordVbr ? TRUE : FALSE,
                                    static_cast<DWORD>(nRecordQuality), kStreamLanguage, &stream);
        if (SUCCEEDED(hr)) {
            hr = stream->SetStreamNumber(number);
        }
        if (SUCCEEDED(hr)) {
            // The names come out as "Audio1" and "Video1".
            std::wstring name =
                (number == 1 ? std::wstring(L"Audio") : std::wstring(L"Video")) + L"1";
            hr = stream->SetStreamName(name.data());
        }
        if (SUCCEEDED(hr)) {
            hr = pProfile->AddStream(stream);
        }
        // The stream is released after AddStream either way; on failure the audio stream already
        // added stays in the profile.
        if (stream != nullptr) {
            stream->Release();
        }
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

HRESULT CFilterGraph::SetProfileDescription(IWMProfile* pProfile) {
    if (pProfile == nullptr) {
        return E_INVALIDARG;
    }
    char streams[64];
    // The text comes out as "Streams: 1 audio 1 video  Mutexes: 1", two spaces before "Mutexes".
    std::snprintf(streams, sizeof streams, "Streams: %d audio %d video ", 1, 1);
    char text[96];
    std::snprintf(text, sizeof text, "%s Mutexes: %d", streams, 1);
    std::string description = text;
    while (!description.empty() && description.back() == ' ') {
        description.pop_back();
    }
    return pProfile->SetDescription(Wide(description).c_str());
}
