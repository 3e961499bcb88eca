// The profile manager with its codec tables, and the multi-language object.
#include "Encoder.h"
#include "Objects.h"
#include "dshow/builtin.h"

#include <array>
#include <cstring>
#include <mutex>
#include <optional>

namespace wmf::detail {
namespace {

// One row of an audio codec's format list; bitRate is in bits per second, as FormatsOf multiplies
// the kbps figure by 1000.
struct AudioFormat {
    int rate;
    int channels;
    int bitRate;
};

// name is what GetCodecName copies out, and the format index used by the IWMCodecInfo methods
// selects a row of formats.
struct AudioCodec {
    const wchar_t* name;
    std::vector<AudioFormat> formats;
};

// Each audio codec lists wmav2 formats by rate, then channels and bit rate; the rows the
// recording graph asks for (codec 0 format 18, codec 2 format 21) are 48 kHz stereo.
std::vector<AudioFormat> FormatsOf(std::initializer_list<std::pair<int, int>> channelsAndKbps) {
    std::vector<AudioFormat> formats;
    // Rate is the outer loop, so format index = rateIndex × (number of pairs) + pairIndex. For
    // codec 0 with five pairs, index 18 = 3 × 5 + 3, which is 48000 Hz with the fourth pair {2,
    // 48}. For codec 2 with six pairs, index 21 = 3 × 6 + 3, which is {2, 64}.
    for (int rate : {22050, 32000, 44100, 48000}) {
        for (auto [channels, kbps] : channelsAndKbps) {
            formats.push_back({rate, channels, kbps * 1000});
        }
    }
    return formats;
}

const std::vector<AudioCodec>& AudioCodecs() {
    // Built on first call as a function-local static, so the table exists before any caller
    // indexes it. Codec 0 gets 20 formats, codec 1 gets 8 and codec 2 gets 24.
    static const std::vector<AudioCodec> codecs = {
        {L"wmav2 (standard rates)", FormatsOf({{1, 32}, {1, 48}, {2, 32}, {2, 48}, {2, 64}})},
        {L"wmav2 (mono)", FormatsOf({{1, 32}, {1, 48}})},
        {L"wmav2 (high rates)", FormatsOf({{1, 32}, {1, 48}, {2, 48}, {2, 64}, {2, 96}, {2, 128}})},
    };
    return codecs;
}

struct VideoCodec {
    const wchar_t* name;
    int width;
    int height;
    int bitRate;
    // timePerFrame is in 100 ns units (REFERENCE_TIME). For example, 400000 × 100 ns = 40 ms,
    // which is 25 pictures per second.
    LONGLONG timePerFrame;
};

// Video codecs, each with one format; all are wmv2.
const std::array<VideoCodec, 5> kVideoCodecs = {{
    {L"wmv2 (low rate)", 176, 144, 64000, 666667},
    {L"wmv2 (small)", 320, 240, 256000, 400000},
    {L"wmv2 (medium)", 352, 288, 768000, 400000},
    {L"wmv2 (large)", 640, 480, 1500000, 333667},
    {L"wmv2 (standard definition)", 720, 576, 4000000, 400000},
}};

// The encoder's view of each audio format, asked once.
std::optional<AudioProbe> Probe(const AudioFormat& format) {
    // A refused format is cached as an empty optional, so ProbeAudioFormat runs at most once per
    // (rate, channels, bitRate) triple, whether it succeeds or fails.
    static std::mutex mutex;
    static std::map<std::array<int, 3>, std::optional<AudioProbe>> cache;
    // The lock is held across ProbeAudioFormat, so concurrent probes are serialized and two
    // callers cannot insert the same key.
    std::lock_guard<std::mutex> guard(mutex);
    std::array<int, 3> key{format.rate, format.channels, format.bitRate};
    auto it = cache.find(key);
    if (it == cache.end()) {
        AudioProbe probe;
        std::optional<AudioProbe> result;
        if (ProbeAudioFormat(format.rate, format.channels, format.bitRate, &probe)) {
            result = probe;
        }
        it = cache.emplace(key, result).first;
    }
    // Returns a copy of the cached record, so callers can keep it after the lock is released.
    return it->second;
}

// Serves both the profile interface and the codec tables. The only state it keeps is the
// per-video-codec enumeration settings, which MakeFormat reads when it builds a video stream
// config.
class ProfileManager : public CUnknown, public IWMProfileManager, public IWMCodecInfo3 {
public:
    ProfileManager() : CUnknown("WM profile manager", nullptr) {}

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IWMProfileManager) {
            return GetInterface(static_cast<IWMProfileManager*>(this), ppv);
        }
        // All three codec-info IIDs resolve to the same IWMCodecInfo3 pointer, because that
        // interface derives from the other two.
        if (riid == IID_IWMCodecInfo || riid == IID_IWMCodecInfo2 || riid == IID_IWMCodecInfo3) {
            return GetInterface(static_cast<IWMCodecInfo3*>(this), ppv);
        }
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    // IWMProfileManager
    STDMETHODIMP CreateEmptyProfile(WMT_VERSION dwVersion, IWMProfile** ppProfile) override {
        CheckPointer(ppProfile, E_POINTER);
        *ppProfile = nullptr;
        // Any other version is rejected before an object is allocated, so nothing leaks.
        if (dwVersion != WMT_VER_7_0 && dwVersion != WMT_VER_8_0 && dwVersion != WMT_VER_9_0) {
            return E_INVALIDARG;
        }
        auto* profile = new Profile(dwVersion);
        // The DirectShow CUnknown starts with a reference count of zero. This AddRef hands the
        // caller the one reference it owns.
        profile->NonDelegatingAddRef();
        *ppProfile = profile;
        return S_OK;
    }
    // Profiles by ID, by data and from the system list are not supported. NoProfile nulls the out
    // pointer and reports E_NOTIMPL.
    STDMETHODIMP LoadProfileByID(REFGUID, IWMProfile** ppProfile) override {
        return NoProfile(ppProfile);
    }
    STDMETHODIMP LoadProfileByData(const WCHAR*, IWMProfile** ppProfile) override {
        return NoProfile(ppProfile);
    }
    STDMETHODIMP SaveProfile(IWMProfile* pIWMProfile, WCHAR* pwszProfile,
                             DWORD* pdwLength) override {
        CheckPointer(pIWMProfile, E_POINTER);
        // AsProfile returns null for a profile object it does not recognize, and that case is
        // reported as E_INVALIDARG.
        Profile* profile = AsProfile(pIWMProfile);
        if (profile == nullptr) {
            return E_INVALIDARG;
        }
        return CopyOut(profile->ToXml(), pwszProfile, pdwLength);
    }
    // Reports an empty system list, which matches LoadSystemProfile refusing every index.
    STDMETHODIMP GetSystemProfileCount(DWORD* pcProfiles) override {
        CheckPointer(pcProfiles, E_POINTER);
        *pcProfiles = 0;
        return S_OK;
    }
    STDMETHODIMP LoadSystemProfile(DWORD, IWMProfile** ppProfile) override {
        return NoProfile(ppProfile);
    }

    // IWMCodecInfo
    STDMETHODIMP GetCodecInfoCount(REFGUID guidType, DWORD* pcCodecs) override {
        CheckPointer(pcCodecs, E_POINTER);
        // Any media type other than video or audio is rejected with E_INVALIDARG, and *pcCodecs is
        // left unwritten.
        if (guidType == WMMEDIATYPE_Video) {
            *pcCodecs = static_cast<DWORD>(kVideoCodecs.size());
        } else if (guidType == WMMEDIATYPE_Audio) {
            *pcCodecs = static_cast<DWORD>(AudioCodecs().size());
        } else {
            return E_INVALIDARG;
        }
        return S_OK;
    }
    STDMETHODIMP GetCodecFormatCount(REFGUID guidType, DWORD dwCodecIndex,
                                     DWORD* pcFormat) override {
        CheckPointer(pcFormat, E_POINTER);
        // Each video codec has exactly one format, so the only valid format index for video is 0.
        if (guidType == WMMEDIATYPE_Video && dwCodecIndex < kVideoCodecs.size()) {
            *pcFormat = 1;
        } else if (guidType == WMMEDIATYPE_Audio && dwCodecIndex < AudioCodecs().size()) {
            *pcFormat = static_cast<DWORD>(AudioCodecs()[dwCodecIndex].formats.size());
        } else {
            return E_INVALIDARG;
        }
        return S_OK;
    }
    STDMETHODIMP GetCodecFormat(REFGUID guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                                IWMStreamConfig** ppIStreamConfig) override {
        // A null description pointer tells MakeFormat to skip building the text.
        return MakeFormat(guidType, dwCodecIndex, dwFormatIndex, ppIStreamConfig, nullptr);
    }

    // IWMCodecInfo2
    STDMETHODIMP GetCodecName(REFGUID guidType, DWORD dwCodecIndex, WCHAR* wszName,
                              DWORD* pcchName) override {
        if (guidType == WMMEDIATYPE_Video && dwCodecIndex < kVideoCodecs.size()) {
            return CopyOut(kVideoCodecs[dwCodecIndex].name, wszName, pcchName);
        }
        if (guidType == WMMEDIATYPE_Audio && dwCodecIndex < AudioCodecs().size()) {
            return CopyOut(AudioCodecs()[dwCodecIndex].name, wszName, pcchName);
        }
        return E_INVALIDARG;
    }
    STDMETHODIMP GetCodecFormatDesc(REFGUID guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                                    IWMStreamConfig** ppIStreamConfig, WCHAR* wszDesc,
                                    DWORD* pcchDesc) override {
        // MakeFormat always builds a config, even when the caller only wants the text. The config
        // is released below if it is not handed out.
        std::wstring description;
        IWMStreamConfig* config = nullptr;
        HRESULT hr = MakeFormat(guidType, dwCodecIndex, dwFormatIndex, &config, &description);
        if (FAILED(hr)) {
            return hr;
        }
        // The description is copied only when a length pointer is given. The config can still be
        // returned without it.
        if (pcchDesc != nullptr) {
            hr = CopyOut(description, wszDesc, pcchDesc);
        }
        if (ppIStreamConfig != nullptr && SUCCEEDED(hr)) {
            *ppIStreamConfig = config;
        } else {
            // Dropping the reference when the caller passed no out pointer, or when CopyOut
            // failed, leaves no stream config with a dangling count.
            config->Release();
        }
        return hr;
    }

    // IWMCodecInfo3
    STDMETHODIMP GetCodecFormatProp(REFGUID, DWORD, DWORD, const WCHAR*, WMT_ATTR_DATATYPE*, BYTE*,
                                    DWORD*) override {
        // Neither per-format nor per-codec properties can be read, whatever arguments are passed.
        return NS_E_UNSUPPORTED_PROPERTY;
    }
    STDMETHODIMP GetCodecProp(REFGUID, DWORD, const WCHAR*, WMT_ATTR_DATATYPE*, BYTE*,
                              DWORD*) override {
        return NS_E_UNSUPPORTED_PROPERTY;
    }
    STDMETHODIMP SetCodecEnumerationSetting(REFGUID guidType, DWORD dwCodecIndex,
                                            const WCHAR* pszName, WMT_ATTR_DATATYPE Type,
                                            const BYTE* pValue, DWORD dwSize) override {
        PropertyStore* settings = nullptr;
        // Settings runs first, so an unknown codec or name is rejected before pValue is examined.
        HRESULT hr = Settings(guidType, dwCodecIndex, pszName, &settings);
        if (FAILED(hr)) {
            return hr;
        }
        CheckPointer(pValue, E_POINTER);
        const std::wstring name = pszName;
        // VBREnabled is accepted only as a BOOL of exactly sizeof(BOOL) bytes. Its value is not
        // otherwise checked.
        if (name == g_wszVBREnabled && (Type != WMT_TYPE_BOOL || dwSize != sizeof(BOOL))) {
            return E_INVALIDARG;
        }
        // NumPasses must be a DWORD of 1 or 2. For example, 3 or 0 is rejected with E_INVALIDARG
        // and the store is left unchanged.
        if (name == g_wszNumPasses) {
            DWORD passes = 0;
            if (Type != WMT_TYPE_DWORD || dwSize != sizeof(DWORD)) {
                return E_INVALIDARG;
            }
            std::memcpy(&passes, pValue, sizeof passes);
            if (passes < 1 || passes > 2) {
                return E_INVALIDARG;
            }
        }
        // The pointer from Settings stays valid after that lock is released, because std::map
        // never moves its nodes. The store itself is only touched under mutex_.
        std::lock_guard<std::mutex> guard(mutex_);
        return settings->Set(pszName, Type, pValue, dwSize);
    }
    STDMETHODIMP GetCodecEnumerationSetting(REFGUID guidType, DWORD dwCodecIndex,
                                            const WCHAR* pszName, WMT_ATTR_DATATYPE* pType,
                                            BYTE* pValue, DWORD* pdwSize) override {
        PropertyStore* settings = nullptr;
        HRESULT hr = Settings(guidType, dwCodecIndex, pszName, &settings);
        if (FAILED(hr)) {
            return hr;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        return settings->Get(pszName, pType, pValue, pdwSize);
    }

private:
    // Nulls the out pointer before failing, so callers that release on failure see null.
    static HRESULT NoProfile(IWMProfile** ppProfile) {
        CheckPointer(ppProfile, E_POINTER);
        *ppProfile = nullptr;
        return E_NOTIMPL;
    }

    // The enumeration settings of a video codec, with their defaults; audio codecs have none.
    HRESULT Settings(REFGUID guidType, DWORD codec, const WCHAR* name, PropertyStore** store) {
        CheckPointer(name, E_POINTER);
        // For audio, a valid codec index gives NS_E_UNSUPPORTED_PROPERTY and an invalid one gives
        // E_INVALIDARG, so callers can tell the two apart.
        if (guidType == WMMEDIATYPE_Audio) {
            return codec < AudioCodecs().size() ? NS_E_UNSUPPORTED_PROPERTY : E_INVALIDARG;
        }
        if (guidType != WMMEDIATYPE_Video || codec >= kVideoCodecs.size()) {
            return E_INVALIDARG;
        }
        // Only VBREnabled and NumPasses are stored. Any other name is refused here, so it never
        // enters the map.
        const std::wstring setting = name;
        if (setting != g_wszVBREnabled && setting != g_wszNumPasses) {
            return NS_E_UNSUPPORTED_PROPERTY;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        PropertyStore& s = videoSettings_[codec];
        // The map entry is created on first access. Defaults (VBR off, one pass) are filled in
        // only when the store is empty, so values set later are never overwritten.
        if (s.values().empty()) {
            s.SetBool(g_wszVBREnabled, false);
            s.SetDword(g_wszNumPasses, 1);
        }
        *store = &s;
        return S_OK;
    }

    // Builds a new stream config holding one reference, which passes to the caller through *out.
    // On every failure path *out stays null and any config that was made is released.
    HRESULT MakeFormat(REFGUID guidType, DWORD codec, DWORD format, IWMStreamConfig** out,
                       std::wstring* description) {
        CheckPointer(out, E_POINTER);
        *out = nullptr;
        StreamConfig* config = nullptr;
        if (guidType == WMMEDIATYPE_Video) {
            if (codec >= kVideoCodecs.size() || format != 0) {
                return E_INVALIDARG;
            }
            const VideoCodec& vc = kVideoCodecs[codec];
            config = new StreamConfig(WMMEDIATYPE_Video);
            config->NonDelegatingAddRef();
            config->bitrate = static_cast<DWORD>(vc.bitRate);
            // Buffer window in milliseconds: 5000 ms for video here, against 3000 ms for audio
            // below.
            config->bufferWindow = 5000;
            // UNITS is 10,000,000 per second in DirectShow, so this is a spacing of 8 seconds
            // between key frames.
            config->maxKeyFrameSpacing = 8 * UNITS;
            config->quality = 75;
            VIDEOINFOHEADER vih{};
            vih.rcSource = {0, 0, vc.width, vc.height};
            vih.rcTarget = vih.rcSource;
            vih.dwBitRate = static_cast<DWORD>(vc.bitRate);
            vih.AvgTimePerFrame = vc.timePerFrame;
            vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            vih.bmiHeader.biWidth = vc.width;
            vih.bmiHeader.biHeight = vc.height;
            vih.bmiHeader.biPlanes = 1;
            vih.bmiHeader.biBitCount = 24;
            // A 24-bit bitmap header tagged with the WMV2 FourCC describes the compressed picture
            // size.
            vih.bmiHeader.biCompression = MAKEFOURCC('W', 'M', 'V', '2');
            CMediaType& mt = config->mediaType;
            mt.SetType(&WMMEDIATYPE_Video);
            mt.SetSubtype(&WMMEDIASUBTYPE_WMV2);
            mt.SetFormatType(&WMFORMAT_VideoInfo);
            mt.SetTemporalCompression(TRUE);
            mt.SetVariableSize();
            if (!mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof vih)) {
                config->Release();
                return E_OUTOFMEMORY;
            }
            {
                // operator[] creates an empty store for a codec that was never configured. Number
                // then falls back to its defaults, giving VBR off.
                std::lock_guard<std::mutex> guard(mutex_);
                const PropertyStore& settings = videoSettings_[codec];
                const bool vbr = settings.Number(g_wszVBREnabled, FALSE) != 0;
                config->properties.SetBool(g_wszVBREnabled, vbr);
                // NumPasses is copied only when VBR is on, so a constant-rate config never carries
                // a pass count.
                if (vbr) {
                    config->properties.SetDword(g_wszNumPasses, settings.Number(g_wszNumPasses, 1));
                }
            }
            config->properties.SetDword(g_wszComplexityEx, 2);
            // For example, codec 1 gives "320 x 240, 256 kbps".
            if (description != nullptr) {
                *description = std::to_wstring(vc.width) + L" x " + std::to_wstring(vc.height) +
                               L", " + std::to_wstring(vc.bitRate / 1000) + L" kbps";
            }
        } else if (guidType == WMMEDIATYPE_Audio) {
            if (codec >= AudioCodecs().size() || format >= AudioCodecs()[codec].formats.size()) {
                return E_INVALIDARG;
            }
            const AudioFormat& af = AudioCodecs()[codec].formats[format];
            // The block size and private bytes come from the encoder itself. A format that FFmpeg
            // refuses makes this call fail with E_FAIL, and no config is allocated.
            std::optional<AudioProbe> probe = Probe(af);
            if (!probe) {
                return E_FAIL;
            }
            // The format block is a WAVEFORMATEX followed directly by the codec's private bytes,
            // with cbSize counting only those trailing bytes.
            std::vector<BYTE> block(sizeof(WAVEFORMATEX) + probe->extra.size());
            WAVEFORMATEX wf{};
            wf.wFormatTag = WAVE_FORMAT_WMAUDIO2;
            wf.nChannels = static_cast<WORD>(af.channels);
            wf.nSamplesPerSec = static_cast<DWORD>(af.rate);
            // Bits per second become bytes per second. For example, 64000 / 8 = 8000.
            wf.nAvgBytesPerSec = static_cast<DWORD>(af.bitRate / 8);
            wf.nBlockAlign = static_cast<WORD>(probe->blockAlign);
            wf.wBitsPerSample = 16;
            wf.cbSize = static_cast<WORD>(probe->extra.size());
            std::memcpy(block.data(), &wf, sizeof wf);
            if (!probe->extra.empty()) {
                std::memcpy(block.data() + sizeof wf, probe->extra.data(), probe->extra.size());
            }
            config = new StreamConfig(WMMEDIATYPE_Audio);
            config->NonDelegatingAddRef();
            config->bitrate = static_cast<DWORD>(af.bitRate);
            config->bufferWindow = 3000;
            CMediaType& mt = config->mediaType;
            mt.SetType(&WMMEDIATYPE_Audio);
            mt.SetSubtype(&WMMEDIASUBTYPE_WMAudioV8);
            mt.SetFormatType(&WMFORMAT_WaveFormatEx);
            // The sample size equals the probed block alignment, so each sample is one encoded
            // block.
            mt.SetSampleSize(static_cast<ULONG>(probe->blockAlign));
            if (!mt.SetFormat(block.data(), static_cast<ULONG>(block.size()))) {
                config->Release();
                return E_OUTOFMEMORY;
            }
            // For example, codec 0 format 18 gives "48 kbps, 48000 Hz, stereo".
            if (description != nullptr) {
                *description = std::to_wstring(af.bitRate / 1000) + L" kbps, " +
                               std::to_wstring(af.rate) + L" Hz, " +
                               (af.channels == 2 ? L"stereo" : L"mono");
            }
        } else {
            return E_INVALIDARG;
        }
        *out = config;
        return S_OK;
    }

    // Guards videoSettings_ for the set, get and MakeFormat paths, which may run on different
    // threads.
    std::mutex mutex_;
    // Keyed by video codec index. Entries appear on first access through Settings or MakeFormat.
    std::map<DWORD, PropertyStore> videoSettings_;
};

// ---- multi-language object -------------------------------------------------------------------

class MultiLanguage : public CUnknown, public IMultiLanguage {
public:
    // outer is passed to CUnknown, so the object can be aggregated.
    MultiLanguage(LPUNKNOWN outer) : CUnknown("multi-language", outer) {}

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IMultiLanguage) {
            return GetInterface(static_cast<IMultiLanguage*>(this), ppv);
        }
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP GetRfc1766FromLcid(LCID Locale, BSTR* pbstrRfc1766) override {
        // A null out pointer is reported as E_INVALIDARG rather than E_POINTER.
        CheckPointer(pbstrRfc1766, E_INVALIDARG);
        *pbstrRfc1766 = nullptr;
        struct Name {
            LCID lcid;
            const wchar_t* name;
        };
        // The search is linear and returns the first match. Two of the LCIDs here yield the same
        // name.
        static const Name kNames[] = {
            {0x0404, L"zh-TW"}, {0x0804, L"zh-CN"}, {0x0C04, L"zh-HK"}, {0x1004, L"zh-SG"},
            {0x0409, L"en-US"}, {0x0809, L"en-GB"}, {0x0C09, L"en-AU"}, {0x1009, L"en-CA"},
            {0x0407, L"de-DE"}, {0x040C, L"fr-FR"}, {0x0410, L"it-IT"}, {0x0411, L"ja-JP"},
            {0x0412, L"ko-KR"}, {0x0413, L"nl-NL"}, {0x0416, L"pt-BR"}, {0x0816, L"pt-PT"},
            {0x0419, L"ru-RU"}, {0x040A, L"es-ES"}, {0x0C0A, L"es-ES"}, {0x041D, L"sv-SE"},
        };
        for (const auto& n : kNames) {
            if (n.lcid == Locale) {
                *pbstrRfc1766 = SysAllocString(n.name);
                return *pbstrRfc1766 != nullptr ? S_OK : E_OUTOFMEMORY;
            }
        }
        // An LCID that is not in the table gives E_FAIL, with the out pointer left null.
        return E_FAIL;
    }
};

// The factory lambda ignores its HRESULT out parameter and returns the new object.
// DShowCreateInstance then answers riid from it.
HRESULT CreateMultiLanguage(IUnknown* outer, REFIID riid, void** ppv) {
    return DShowCreateInstance(
        [](LPUNKNOWN o, HRESULT*) -> CUnknown* { return new MultiLanguage(o); }, outer, riid, ppv);
}

} // namespace

// Makes CLSID_CMultiLanguage resolvable through the built-in class registry, with
// CreateMultiLanguage as its factory.
void RegisterMultiLanguage() {
    com::RegisterBuiltinClass(CLSID_CMultiLanguage, &CreateMultiLanguage);
}

} // namespace wmf::detail

HRESULT WMCreateProfileManager(IWMProfileManager** ppProfileManager) {
    CheckPointer(ppProfileManager, E_POINTER);
    // Each call creates a separate manager with its own enumeration settings. The AddRef gives the
    // caller the single reference it must release.
    auto* manager = new wmf::detail::ProfileManager();
    manager->NonDelegatingAddRef();
    *ppProfileManager = manager;
    return S_OK;
}
