// Stream configurations, their property vault, and profiles with their XML form.
#include "Objects.h"

#include <cstdio>
#include <cstring>

namespace wmf::detail {

// ---- property store --------------------------------------------------------------------------

HRESULT PropertyStore::Get(const WCHAR* name, WMT_ATTR_DATATYPE* type, BYTE* value,
                           DWORD* size) const {
    // Only the name, type and size pointers are required. A null value pointer is the size query
    // handled below.
    if (name == nullptr || type == nullptr || size == nullptr) {
        return E_POINTER;
    }
    // The lookup matches the whole name exactly, including case, against the names stored by Set.
    auto it = values_.find(name);
    if (it == values_.end()) {
        return NS_E_UNSUPPORTED_PROPERTY;
    }
    *type = it->second.type;
    const auto needed = static_cast<DWORD>(it->second.bytes.size());
    // Size query: the type and the byte count are both reported and nothing is copied. Callers use
    // this to size a buffer before asking again.
    if (value == nullptr) {
        *size = needed;
        return S_OK;
    }
    // A short buffer gets the needed size back and ASF_E_BUFFERTOOSMALL, with *type already
    // written. For example, a stored DWORD read with *size 2 sets *size to 4.
    if (*size < needed) {
        *size = needed;
        return ASF_E_BUFFERTOOSMALL;
    }
    std::memcpy(value, it->second.bytes.data(), needed);
    *size = needed;
    return S_OK;
}

HRESULT PropertyStore::Set(const WCHAR* name, WMT_ATTR_DATATYPE type, const BYTE* value,
                           DWORD size) {
    // A null value is accepted only with size 0, which stores a typed value with no bytes.
    if (name == nullptr || (value == nullptr && size != 0)) {
        return E_POINTER;
    }
    // An empty name is refused, so every stored entry has a non-empty name.
    if (name[0] == L'\0') {
        return E_INVALIDARG;
    }
    Value v;
    v.type = type;
    // With size 0 the byte vector stays empty and the value pointer, which may be null, is never
    // read.
    if (size != 0) {
        v.bytes.assign(value, value + size);
    }
    // Setting a name again replaces its type and bytes, so each name has one entry and the vault
    // count does not grow.
    values_[name] = std::move(v);
    return S_OK;
}

void PropertyStore::SetDword(const std::wstring& name, DWORD value) {
    // Stores the four bytes of the DWORD as they lie in memory. The HRESULT is dropped, so an
    // empty name stores nothing here.
    Set(name.c_str(), WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void PropertyStore::SetBool(const std::wstring& name, bool value) {
    // Stored as a 4-byte BOOL, not a 1-byte bool, so Number reads it through the DWORD path below.
    BOOL b = value ? TRUE : FALSE;
    Set(name.c_str(), WMT_TYPE_BOOL, reinterpret_cast<const BYTE*>(&b), sizeof b);
}

// Chooses the width by how many bytes are stored, whatever the recorded type is.
DWORD PropertyStore::Number(const std::wstring& name, DWORD fallback) const {
    auto it = values_.find(name);
    if (it == values_.end()) {
        return fallback;
    }
    const auto& bytes = it->second.bytes;
    // Four or more bytes: the first four are read as a DWORD and any further bytes, such as the
    // rest of a QWORD, are ignored.
    if (bytes.size() >= 4) {
        DWORD v = 0;
        std::memcpy(&v, bytes.data(), 4);
        return v;
    }
    // Two or three bytes are read as a WORD and zero-extended, so a stored WORD 300 gives 300.
    if (bytes.size() >= 2) {
        WORD v = 0;
        std::memcpy(&v, bytes.data(), 2);
        return v;
    }
    // A one-byte value is widened. A present but empty value falls back just as a missing name
    // does.
    return bytes.empty() ? fallback : bytes[0];
}

// ---- stream configuration --------------------------------------------------------------------

StreamConfig::StreamConfig(const GUID& streamType)
    : CUnknown("WM stream configuration", nullptr), type(streamType) {
    // The media type's major type starts equal to the stream type, which SetMediaType later
    // insists on keeping.
    mediaType.SetType(&type);
}

StreamConfig* StreamConfig::Clone() const {
    // The constructor sets the const stream type. Every other field is assigned after it.
    auto* copy = new StreamConfig(type);
    copy->number = number;
    copy->name = name;
    copy->connection = connection;
    copy->language = language;
    copy->bitrate = bitrate;
    copy->bufferWindow = bufferWindow;
    copy->mediaType = mediaType;
    copy->maxKeyFrameSpacing = maxKeyFrameSpacing;
    copy->quality = quality;
    copy->properties = properties;
    // A new CUnknown starts with no references. This gives the caller one, which a Profile keeps
    // until RemoveStream, ReconfigStream or its destructor releases it.
    copy->NonDelegatingAddRef();
    return copy;
}

HRESULT StreamConfig::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // All three stream-config IIDs return the same IWMStreamConfig3 pointer, which serves for its
    // base interfaces.
    if (riid == IID_IWMStreamConfig || riid == IID_IWMStreamConfig2 ||
        riid == IID_IWMStreamConfig3) {
        return GetInterface(static_cast<IWMStreamConfig3*>(this), ppv);
    }
    // IWMMediaProps is reached through the IWMVideoMediaProps base, so audio streams answer it
    // too.
    if (riid == IID_IWMMediaProps) {
        return GetInterface(static_cast<IWMMediaProps*>(this), ppv);
    }
    // Only video streams expose the video properties. An audio stream falls through to the base
    // class and gets E_NOINTERFACE.
    if (riid == IID_IWMVideoMediaProps && type == WMMEDIATYPE_Video) {
        return GetInterface(static_cast<IWMVideoMediaProps*>(this), ppv);
    }
    if (riid == IID_IWMPropertyVault) {
        return GetInterface(static_cast<IWMPropertyVault*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

StreamConfig* AsStreamConfig(IUnknown* unknown) {
    // Returns null for any object that is not a StreamConfig. Profile uses this before reading
    // fields directly.
    return dynamic_cast<StreamConfig*>(unknown);
}

HRESULT StreamConfig::GetStreamType(GUID* pguidStreamType) {
    CheckPointer(pguidStreamType, E_POINTER);
    *pguidStreamType = type;
    return S_OK;
}
HRESULT StreamConfig::GetStreamNumber(WORD* pwStreamNum) {
    CheckPointer(pwStreamNum, E_POINTER);
    *pwStreamNum = number;
    return S_OK;
}
HRESULT StreamConfig::SetStreamNumber(WORD wStreamNum) {
    // Numbers are limited to 1–63. Zero stays the "not yet numbered" value that AddStream refuses.
    if (wStreamNum < 1 || wStreamNum > 63) {
        return NS_E_INVALID_STREAM;
    }
    number = wStreamNum;
    return S_OK;
}
HRESULT StreamConfig::GetStreamName(WCHAR* pwszStreamName, WORD* pcchStreamName) {
    // WORD counts: CopyOut returns E_UNEXPECTED when the name plus its terminator exceeds 65535
    // characters.
    return CopyOut(name, pwszStreamName, pcchStreamName);
}
HRESULT StreamConfig::SetStreamName(WCHAR* pwszStreamName) {
    CheckPointer(pwszStreamName, E_POINTER);
    // The text is copied, so the caller's buffer may be reused after the call.
    name = pwszStreamName;
    return S_OK;
}
HRESULT StreamConfig::GetConnectionName(WCHAR* pwszInputName, WORD* pcchInputName) {
    return CopyOut(connection, pwszInputName, pcchInputName);
}
HRESULT StreamConfig::SetConnectionName(WCHAR* pwszInputName) {
    CheckPointer(pwszInputName, E_POINTER);
    connection = pwszInputName;
    return S_OK;
}
HRESULT StreamConfig::GetBitrate(DWORD* pdwBitrate) {
    CheckPointer(pdwBitrate, E_POINTER);
    *pdwBitrate = bitrate;
    return S_OK;
}
HRESULT StreamConfig::SetBitrate(DWORD pdwBitrate) {
    // No range check: any bit rate, including 0, is stored.
    bitrate = pdwBitrate;
    return S_OK;
}
HRESULT StreamConfig::GetBufferWindow(DWORD* pmsBufferWindow) {
    CheckPointer(pmsBufferWindow, E_POINTER);
    *pmsBufferWindow = bufferWindow;
    return S_OK;
}
HRESULT StreamConfig::SetBufferWindow(DWORD msBufferWindow) {
    bufferWindow = msBufferWindow;
    return S_OK;
}
HRESULT StreamConfig::GetLanguage(WCHAR* pwszLanguageString, WORD* pcchLanguageStringLength) {
    return CopyOut(language, pwszLanguageString, pcchLanguageStringLength);
}
HRESULT StreamConfig::SetLanguage(WCHAR* pwszLanguageString) {
    CheckPointer(pwszLanguageString, E_POINTER);
    language = pwszLanguageString;
    return S_OK;
}

HRESULT StreamConfig::GetType(GUID* pguidType) {
    // IWMMediaProps::GetType reports the same major type as GetStreamType.
    return GetStreamType(pguidType);
}

HRESULT StreamConfig::GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) {
    CheckPointer(pcbType, E_POINTER);
    // The caller's block holds the structure followed by the format bytes. For example, an 18-byte
    // format block needs sizeof(WM_MEDIA_TYPE) + 18.
    const DWORD needed = static_cast<DWORD>(sizeof(WM_MEDIA_TYPE)) + mediaType.cbFormat;
    if (pType == nullptr) {
        *pcbType = needed;
        return S_OK;
    }
    if (*pcbType < needed) {
        *pcbType = needed;
        return ASF_E_BUFFERTOOSMALL;
    }
    *pType = static_cast<const AM_MEDIA_TYPE&>(mediaType);
    pType->pUnk = nullptr;
    pType->pbFormat = nullptr;
    if (mediaType.cbFormat != 0) {
        // The format bytes go directly after the structure in the caller's block, and pbFormat
        // points there. One allocation therefore holds the whole type.
        pType->pbFormat = reinterpret_cast<BYTE*>(pType + 1);
        std::memcpy(pType->pbFormat, mediaType.pbFormat, mediaType.cbFormat);
    }
    *pcbType = needed;
    return S_OK;
}

HRESULT StreamConfig::SetMediaType(WM_MEDIA_TYPE* pType) {
    CheckPointer(pType, E_POINTER);
    // The major type fixed at construction cannot change, and a format size with no format bytes
    // is refused.
    if (pType->majortype != type || (pType->cbFormat != 0 && pType->pbFormat == nullptr)) {
        return E_INVALIDARG;
    }
    HRESULT hr = mediaType.Set(*pType);
    // A failure from Set is passed through, and any success code is reported as S_OK.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT StreamConfig::GetMaxKeyFrameSpacing(LONGLONG* pllTime) {
    CheckPointer(pllTime, E_POINTER);
    *pllTime = maxKeyFrameSpacing;
    return S_OK;
}
HRESULT StreamConfig::SetMaxKeyFrameSpacing(LONGLONG llTime) {
    // Negative spacing is refused, while zero is accepted.
    if (llTime < 0) {
        return E_INVALIDARG;
    }
    maxKeyFrameSpacing = llTime;
    return S_OK;
}
HRESULT StreamConfig::GetQuality(DWORD* pdwQuality) {
    CheckPointer(pdwQuality, E_POINTER);
    *pdwQuality = quality;
    return S_OK;
}
HRESULT StreamConfig::SetQuality(DWORD dwQuality) {
    // Quality is limited to 0–100.
    if (dwQuality > 100) {
        return E_INVALIDARG;
    }
    quality = dwQuality;
    return S_OK;
}

HRESULT StreamConfig::GetPropertyCount(DWORD* pdwCount) {
    CheckPointer(pdwCount, E_POINTER);
    *pdwCount = static_cast<DWORD>(properties.values().size());
    return S_OK;
}
HRESULT StreamConfig::GetPropertyByName(const WCHAR* pszName, WMT_ATTR_DATATYPE* pType,
                                        BYTE* pValue, DWORD* pdwSize) {
    return properties.Get(pszName, pType, pValue, pdwSize);
}
HRESULT StreamConfig::SetProperty(const WCHAR* pszName, WMT_ATTR_DATATYPE pType, BYTE* pValue,
                                  DWORD dwSize) {
    return properties.Set(pszName, pType, pValue, dwSize);
}
HRESULT StreamConfig::Clear() {
    // Empties only the property vault. Number, names, rates and the media type stay as they are.
    properties.clear();
    return S_OK;
}

// ---- profile ---------------------------------------------------------------------------------

Profile::Profile(WMT_VERSION version) : CUnknown("WM profile", nullptr), version_(version) {}

Profile::~Profile() {
    // Drops the one reference that Clone handed the profile for each stored stream.
    for (auto* s : streams_) {
        s->NonDelegatingRelease();
    }
}

Profile* Profile::Clone() const {
    auto* copy = new Profile(version_);
    copy->name_ = name_;
    copy->description_ = description_;
    // Each stream is cloned, so the copy and the original never share a StreamConfig.
    for (auto* s : streams_) {
        copy->streams_.push_back(s->Clone());
    }
    copy->NonDelegatingAddRef();
    return copy;
}

Profile* AsProfile(IUnknown* unknown) {
    return dynamic_cast<Profile*>(unknown);
}

HRESULT Profile::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // Each profile IID returns the same IWMProfile3 pointer.
    if (riid == IID_IWMProfile || riid == IID_IWMProfile2 || riid == IID_IWMProfile3) {
        return GetInterface(static_cast<IWMProfile3*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT Profile::GetVersion(WMT_VERSION* pdwVersion) {
    CheckPointer(pdwVersion, E_POINTER);
    *pdwVersion = version_;
    return S_OK;
}
HRESULT Profile::GetName(WCHAR* pwszName, DWORD* pcchName) {
    return CopyOut(name_, pwszName, pcchName);
}
HRESULT Profile::SetName(const WCHAR* pwszName) {
    CheckPointer(pwszName, E_POINTER);
    name_ = pwszName;
    return S_OK;
}
HRESULT Profile::GetDescription(WCHAR* pwszDescription, DWORD* pcchDescription) {
    return CopyOut(description_, pwszDescription, pcchDescription);
}
HRESULT Profile::SetDescription(const WCHAR* pwszDescription) {
    CheckPointer(pwszDescription, E_POINTER);
    description_ = pwszDescription;
    return S_OK;
}
HRESULT Profile::GetStreamCount(DWORD* pcStreams) {
    CheckPointer(pcStreams, E_POINTER);
    *pcStreams = static_cast<DWORD>(streams_.size());
    return S_OK;
}
HRESULT Profile::GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) {
    CheckPointer(ppConfig, E_POINTER);
    *ppConfig = nullptr;
    // Index, not stream number: valid values run from 0 to the count minus one.
    if (dwStreamIndex >= streams_.size()) {
        return E_INVALIDARG;
    }
    *ppConfig = streams_[dwStreamIndex]->Clone();
    return S_OK;
}
HRESULT Profile::GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig) {
    CheckPointer(ppConfig, E_POINTER);
    *ppConfig = nullptr;
    // Linear scan. AddStream keeps numbers unique, so at most one stream matches.
    for (auto* s : streams_) {
        if (s->number == wStreamNum) {
            *ppConfig = s->Clone();
            return S_OK;
        }
    }
    return NS_E_INVALID_STREAM;
}
HRESULT Profile::RemoveStream(IWMStreamConfig* pConfig) {
    StreamConfig* config = AsStreamConfig(pConfig);
    // A null pointer and a foreign object both give E_INVALIDARG. Removal goes by number, so a
    // clone from GetStream removes the stored stream.
    CheckPointer(config, E_INVALIDARG);
    return RemoveStreamByNumber(config->number);
}
HRESULT Profile::RemoveStreamByNumber(WORD wStreamNum) {
    for (auto it = streams_.begin(); it != streams_.end(); ++it) {
        if ((*it)->number == wStreamNum) {
            (*it)->NonDelegatingRelease();
            streams_.erase(it);
            return S_OK;
        }
    }
    return NS_E_INVALID_STREAM;
}
HRESULT Profile::AddStream(IWMStreamConfig* pConfig) {
    CheckPointer(pConfig, E_POINTER);
    // Foreign configurations are refused because the profile reads and clones StreamConfig fields
    // directly.
    StreamConfig* config = AsStreamConfig(pConfig);
    if (config == nullptr) {
        return E_INVALIDARG;
    }
    // A configuration whose number was never set, such as a fresh one from CreateNewStream, cannot
    // be added.
    if (config->number == 0) {
        return NS_E_INVALID_STREAM;
    }
    // Duplicate numbers are refused, which keeps lookups by number unambiguous.
    for (auto* s : streams_) {
        if (s->number == config->number) {
            return NS_E_INVALID_STREAM;
        }
    }
    // Stores a clone, so later changes to the caller's object stay outside the profile.
    streams_.push_back(config->Clone());
    return S_OK;
}
HRESULT Profile::ReconfigStream(IWMStreamConfig* pConfig) {
    CheckPointer(pConfig, E_POINTER);
    StreamConfig* config = AsStreamConfig(pConfig);
    if (config == nullptr) {
        return E_INVALIDARG;
    }
    // A reference to the slot lets the replacement keep the stream's position in the order.
    for (auto*& s : streams_) {
        if (s->number == config->number) {
            // A reconfiguration may change anything except the stream type.
            if (s->type != config->type) {
                return E_INVALIDARG;
            }
            s->NonDelegatingRelease();
            // The old stored stream is released and replaced by a fresh clone with its own
            // reference.
            s = config->Clone();
            return S_OK;
        }
    }
    return NS_E_INVALID_STREAM;
}
HRESULT Profile::CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig) {
    CheckPointer(ppConfig, E_POINTER);
    *ppConfig = nullptr;
    // Only video and audio streams can be created.
    if (guidStreamType != WMMEDIATYPE_Video && guidStreamType != WMMEDIATYPE_Audio) {
        return E_INVALIDARG;
    }
    auto* config = new StreamConfig(guidStreamType);
    // The caller owns the one reference. The new stream is not part of the profile until AddStream
    // copies it in.
    config->NonDelegatingAddRef();
    *ppConfig = config;
    return S_OK;
}
HRESULT Profile::GetProfileID(GUID* pguidID) {
    CheckPointer(pguidID, E_POINTER);
    *pguidID = GUID_NULL; // a profile built in code has no identity of its own
    return S_OK;
}

// ---- XML -------------------------------------------------------------------------------------

namespace {

// Attribute text: markup characters and everything outside ASCII as character references.
std::wstring Escape(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        default:
            // Control characters and anything above 0x7E become hex character references. For
            // example, U+4E2D becomes "&#x4E2D;" and a tab becomes "&#x9;", so the output is pure
            // ASCII.
            if (c < 0x20 || c > 0x7E) {
                char ref[16];
                // The reference is formatted as narrow text and widened one character at a time,
                // since it contains only ASCII.
                std::snprintf(ref, sizeof ref, "&#x%X;", static_cast<unsigned>(c));
                for (const char* p = ref; *p != '\0'; ++p) {
                    out += static_cast<wchar_t>(*p);
                }
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::wstring Wide(const std::string& s) {
    // Each char is widened to one wchar_t by value, with no decoding.
    return std::wstring(s.begin(), s.end());
}

std::wstring Num(long long v) {
    return std::to_wstring(v);
}

std::wstring Guid(const GUID& g) {
    return Wide(com::GuidToString(g));
}

std::wstring Hex(const BYTE* data, std::size_t size) {
    // Two uppercase hex digits per byte, high nibble first: {0x01, 0xAB} gives "01AB".
    static const char digits[] = "0123456789ABCDEF";
    std::wstring out;
    for (std::size_t i = 0; i < size; ++i) {
        out += static_cast<wchar_t>(digits[data[i] >> 4]);
        out += static_cast<wchar_t>(digits[data[i] & 0xF]);
    }
    return out;
}

std::wstring FourCC(DWORD code) {
    std::wstring out;
    for (int i = 0; i < 4; ++i) {
        // The lowest byte comes first, so MAKEFOURCC('W','M','V','2') prints "WMV2". Any byte
        // outside printable ASCII prints as '?'.
        auto c = static_cast<char>((code >> (8 * i)) & 0xFF);
        out += static_cast<wchar_t>(c >= 0x20 && c < 0x7F ? c : '?');
    }
    // Printable characters can still include markup characters, so the text is escaped for use as
    // an attribute.
    return Escape(out);
}

std::wstring Rect(const wchar_t* tag, const RECT& r) {
    return std::wstring(L"<") + tag + L" left=\"" + Num(r.left) + L"\" top=\"" + Num(r.top) +
           L"\" right=\"" + Num(r.right) + L"\" bottom=\"" + Num(r.bottom) + L"\"/>";
}

std::wstring FormatXml(const CMediaType& mt) {
    // Read only when the block holds a whole WAVEFORMATEX, copied into a local structure rather
    // than read in place.
    if (mt.formattype == FORMAT_WaveFormatEx && mt.cbFormat >= sizeof(WAVEFORMATEX)) {
        WAVEFORMATEX wf;
        std::memcpy(&wf, mt.pbFormat, sizeof wf);
        // Codec data is limited to the bytes actually present. With cbFormat 28, cbSize 10 gives
        // 10 bytes, and cbSize 20 also gives 10.
        const std::size_t extra =
            std::min<std::size_t>(wf.cbSize, mt.cbFormat - sizeof(WAVEFORMATEX));
        return L"<waveformatex wFormatTag=\"" + Num(wf.wFormatTag) + L"\" nChannels=\"" +
               Num(wf.nChannels) + L"\" nSamplesPerSec=\"" + Num(wf.nSamplesPerSec) +
               L"\" nAvgBytesPerSec=\"" + Num(wf.nAvgBytesPerSec) + L"\" nBlockAlign=\"" +
               Num(wf.nBlockAlign) + L"\" wBitsPerSample=\"" + Num(wf.wBitsPerSample) +
               L"\" codecdata=\"" + Hex(mt.pbFormat + sizeof(WAVEFORMATEX), extra) + L"\"/>";
    }
    // Video needs a whole VIDEOINFOHEADER. Any bitmap data past the header is not written.
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        VIDEOINFOHEADER vih;
        std::memcpy(&vih, mt.pbFormat, sizeof vih);
        const BITMAPINFOHEADER& bi = vih.bmiHeader;
        return L"<videoinfoheader dwbitrate=\"" + Num(vih.dwBitRate) + L"\" dwbiterrorrate=\"" +
               Num(vih.dwBitErrorRate) + L"\" avgtimeperframe=\"" + Num(vih.AvgTimePerFrame) +
               L"\">" + Rect(L"rcsource", vih.rcSource) + Rect(L"rctarget", vih.rcTarget) +
               L"<bitmapinfoheader biwidth=\"" + Num(bi.biWidth) + L"\" biheight=\"" +
               Num(bi.biHeight) + L"\" biplanes=\"" + Num(bi.biPlanes) + L"\" bibitcount=\"" +
               Num(bi.biBitCount) + L"\" bicompression=\"" + FourCC(bi.biCompression) +
               L"\" bisizeimage=\"" + Num(bi.biSizeImage) + L"\" bixpelspermeter=\"" +
               Num(bi.biXPelsPerMeter) + L"\" biypelspermeter=\"" + Num(bi.biYPelsPerMeter) +
               L"\" biclrused=\"" + Num(bi.biClrUsed) + L"\" biclrimportant=\"" +
               Num(bi.biClrImportant) + L"\"/></videoinfoheader>";
    }
    // Other format types, or blocks too small for their header, leave wmmediatype with no format
    // child.
    return L"";
}

} // namespace

std::wstring Profile::ToXml() const {
    // The version is written in decimal, so 0x90000 appears as "589824". The storage format is
    // always "1".
    std::wstring xml = L"<profile version=\"" + Num(version_) + L"\" storageformat=\"1\" name=\"" +
                       Escape(name_) + L"\" description=\"" + Escape(description_) + L"\">";
    for (const auto* s : streams_) {
        xml += L"<streamconfig majortype=\"" + Guid(s->type) + L"\" streamnumber=\"" +
               Num(s->number) + L"\" streamname=\"" + Escape(s->name) + L"\" inputname=\"" +
               Escape(s->connection) + L"\" bitrate=\"" + Num(s->bitrate) + L"\" bufferwindow=\"" +
               Num(s->bufferWindow) + L"\" rfc1766langid=\"" + Escape(s->language) + L"\">";
        // Only video streams carry key-frame spacing and quality, matching the interface they are
        // set through.
        if (s->type == WMMEDIATYPE_Video) {
            xml += L"<videomediaprops maxkeyframespacing=\"" + Num(s->maxKeyFrameSpacing) +
                   L"\" quality=\"" + Num(s->quality) + L"\"/>";
        }
        // Properties come out in map order, sorted by name, with each value as hex bytes and its
        // type as a number.
        for (const auto& [name, value] : s->properties.values()) {
            xml += L"<property name=\"" + Escape(name) + L"\" type=\"" + Num(value.type) +
                   L"\" value=\"" + Hex(value.bytes.data(), value.bytes.size()) + L"\"/>";
        }
        const CMediaType& mt = s->mediaType;
        // Flags are written as 0 or 1 whatever nonzero value they hold.
        xml += L"<wmmediatype subtype=\"" + Guid(mt.subtype) + L"\" bfixedsizesamples=\"" +
               Num(mt.bFixedSizeSamples ? 1 : 0) + L"\" btemporalcompression=\"" +
               Num(mt.bTemporalCompression ? 1 : 0) + L"\" lsamplesize=\"" + Num(mt.lSampleSize) +
               L"\">" + FormatXml(mt) + L"</wmmediatype></streamconfig>";
    }
    xml += L"</profile>";
    return xml;
}

} // namespace wmf::detail
