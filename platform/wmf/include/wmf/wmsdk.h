// The Windows Media vocabulary the recording graph is written against: the profile manager with
// its codec information, profiles and their stream configurations, the property vault, the
// multi-language object and the ASF writer filter's configuration interface.
//
// Behind it, FFmpeg's ASF muxer with its wmv2 and wmav2 encoders does the work. Interfaces,
// method names and error codes follow the platform's documented ones; only what the system's
// code calls is offered. Wide strings are wchar_t, as everywhere in the COM layer.
#pragma once

#include "com/objbase.h"
#include "dshow/strmif.h"

#define WMF_API __attribute__((visibility("default")))

// ---- media types -----------------------------------------------------------------------------

// The Windows Media media type has the layout of the DirectShow one.
using WM_MEDIA_TYPE = AM_MEDIA_TYPE;

inline constexpr GUID WMMEDIATYPE_Video = MEDIATYPE_Video;
inline constexpr GUID WMMEDIATYPE_Audio = MEDIATYPE_Audio;
inline constexpr GUID WMFORMAT_VideoInfo = FORMAT_VideoInfo;
inline constexpr GUID WMFORMAT_WaveFormatEx = FORMAT_WaveFormatEx;
// {32564D57-0000-0010-8000-00AA00389B71}: 'WMV2'
DEFINE_GUID(WMMEDIASUBTYPE_WMV2, 0x32564D57, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38,
            0x9B, 0x71);
// {00000161-0000-0010-8000-00AA00389B71}: WAVE format 0x161
DEFINE_GUID(WMMEDIASUBTYPE_WMAudioV8, 0x00000161, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00,
            0x38, 0x9B, 0x71);
inline constexpr WORD WAVE_FORMAT_WMAUDIO2 = 0x0161;

// ---- values and errors -----------------------------------------------------------------------

enum WMT_VERSION : DWORD {
    WMT_VER_4_0 = 0x00040000,
    WMT_VER_7_0 = 0x00070000,
    WMT_VER_8_0 = 0x00080000,
    WMT_VER_9_0 = 0x00090000,
};

enum WMT_ATTR_DATATYPE : DWORD {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3, // a 4-byte BOOL
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
    WMT_TYPE_GUID = 6,
};

// Names of codec enumeration settings and stream properties.
inline constexpr const wchar_t* g_wszVBREnabled = L"_VBRENABLED";
inline constexpr const wchar_t* g_wszVBRQuality = L"_VBRQUALITY";
inline constexpr const wchar_t* g_wszNumPasses = L"_PASSESUSED";
inline constexpr const wchar_t* g_wszComplexityEx = L"_COMPLEXITYEX";

// The property or setting does not exist for this object (or codec).
inline constexpr HRESULT NS_E_UNSUPPORTED_PROPERTY = VX_HR(0xC00D0BCD);
// The object is not in a state for the request (a writer reconfigured while it runs).
inline constexpr HRESULT NS_E_INVALID_REQUEST = VX_HR(0xC00D002B);
// A stream number already used in the profile, or none set.
inline constexpr HRESULT NS_E_INVALID_STREAM = VX_HR(0xC00D0067);
// A caller's buffer is too small for the answer (the size is given back).
inline constexpr HRESULT ASF_E_BUFFERTOOSMALL = VX_HR(0xC00D07D2);

// ---- interface ids ---------------------------------------------------------------------------

DEFINE_GUID(IID_IWMProfileManager, 0xD16679F2, 0x6CA0, 0x472D, 0x8D, 0x31, 0x2F, 0x5D, 0x55, 0xAE,
            0xE1, 0x55);
DEFINE_GUID(IID_IWMCodecInfo, 0xA970F41E, 0x34DE, 0x4A98, 0xB3, 0xBA, 0xE4, 0xB3, 0xCA, 0x75, 0x28,
            0xF0);
DEFINE_GUID(IID_IWMCodecInfo2, 0xAA65E273, 0xB686, 0x4056, 0x91, 0xEC, 0xDD, 0x76, 0x8D, 0x4D, 0xF7,
            0x10);
DEFINE_GUID(IID_IWMCodecInfo3, 0x7E51F487, 0x4D93, 0x4F98, 0x8A, 0xB4, 0x27, 0xD0, 0x56, 0x5A, 0xDC,
            0x51);
DEFINE_GUID(IID_IWMProfile, 0x96406BDB, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08,
            0xFF);
DEFINE_GUID(IID_IWMProfile2, 0x07E72D33, 0xD94E, 0x4BE7, 0x88, 0x43, 0x60, 0xAE, 0x5F, 0xF7, 0xE5,
            0xF5);
DEFINE_GUID(IID_IWMProfile3, 0x00EF96CC, 0xA461, 0x4546, 0x8B, 0xCD, 0xC9, 0xA2, 0x8F, 0x0E, 0x06,
            0xF5);
DEFINE_GUID(IID_IWMStreamConfig, 0x96406BDC, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61,
            0x08, 0xFF);
DEFINE_GUID(IID_IWMStreamConfig2, 0x7688D8CB, 0xFC0D, 0x43BD, 0x94, 0x59, 0x5A, 0x8D, 0xEC, 0x20,
            0x0C, 0xFA);
DEFINE_GUID(IID_IWMStreamConfig3, 0xCB164104, 0x3AA9, 0x45A7, 0x9A, 0xC9, 0x4D, 0xAE, 0xE1, 0x31,
            0xD6, 0xE1);
DEFINE_GUID(IID_IWMMediaProps, 0x96406BCE, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08,
            0xFF);
DEFINE_GUID(IID_IWMVideoMediaProps, 0x96406BCF, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61,
            0x08, 0xFF);
DEFINE_GUID(IID_IWMPropertyVault, 0x72995A79, 0x5090, 0x42A4, 0x9C, 0x8C, 0xD9, 0xD0, 0xB6, 0xD3,
            0x4B, 0xE5);
DEFINE_GUID(IID_IConfigAsfWriter, 0x45086030, 0xF7E4, 0x486A, 0xB5, 0x04, 0x82, 0x6B, 0xB5, 0x79,
            0x2A, 0x3B);
DEFINE_GUID(IID_IMultiLanguage, 0x275C23E1, 0x3747, 0x11D0, 0x9F, 0xEA, 0x00, 0xAA, 0x00, 0x3F,
            0x86, 0x46);
DEFINE_GUID(CLSID_CMultiLanguage, 0x275C23E2, 0x3747, 0x11D0, 0x9F, 0xEA, 0x00, 0xAA, 0x00, 0x3F,
            0x86, 0x46);

// ---- interfaces ------------------------------------------------------------------------------

struct IWMStreamConfig;

// Named values of a stream or a codec format.
struct IWMPropertyVault : public IUnknown {
    virtual HRESULT GetPropertyCount(DWORD* pdwCount) = 0;
    // With pValue null, only the type and the size (in *pdwSize) are given; with a buffer too
    // small, ASF_E_BUFFERTOOSMALL and the size needed. NS_E_UNSUPPORTED_PROPERTY when unset.
    virtual HRESULT GetPropertyByName(const WCHAR* pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                      DWORD* pdwSize) = 0;
    virtual HRESULT SetProperty(const WCHAR* pszName, WMT_ATTR_DATATYPE pType, BYTE* pValue,
                                DWORD dwSize) = 0;
    virtual HRESULT Clear() = 0;
};

// The media type of a stream.
struct IWMMediaProps : public IUnknown {
    virtual HRESULT GetType(GUID* pguidType) = 0;
    // The type and its format block in one piece of *pcbType bytes (pType null: the size only).
    virtual HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) = 0;
    virtual HRESULT SetMediaType(WM_MEDIA_TYPE* pType) = 0;
};

struct IWMVideoMediaProps : public IWMMediaProps {
    // In 100 ns units.
    virtual HRESULT GetMaxKeyFrameSpacing(LONGLONG* pllTime) = 0;
    virtual HRESULT SetMaxKeyFrameSpacing(LONGLONG llTime) = 0;
    // 0 (smoothest motion) to 100 (sharpest pictures).
    virtual HRESULT GetQuality(DWORD* pdwQuality) = 0;
    virtual HRESULT SetQuality(DWORD dwQuality) = 0;
};

struct IWMStreamConfig : public IUnknown {
    virtual HRESULT GetStreamType(GUID* pguidStreamType) = 0;
    virtual HRESULT GetStreamNumber(WORD* pwStreamNum) = 0;
    // 1 to 63.
    virtual HRESULT SetStreamNumber(WORD wStreamNum) = 0;
    // Characters with the terminator; pwszStreamName null: the length only.
    virtual HRESULT GetStreamName(WCHAR* pwszStreamName, WORD* pcchStreamName) = 0;
    virtual HRESULT SetStreamName(WCHAR* pwszStreamName) = 0;
    virtual HRESULT GetConnectionName(WCHAR* pwszInputName, WORD* pcchInputName) = 0;
    virtual HRESULT SetConnectionName(WCHAR* pwszInputName) = 0;
    virtual HRESULT GetBitrate(DWORD* pdwBitrate) = 0;
    virtual HRESULT SetBitrate(DWORD pdwBitrate) = 0;
    // Milliseconds.
    virtual HRESULT GetBufferWindow(DWORD* pmsBufferWindow) = 0;
    virtual HRESULT SetBufferWindow(DWORD msBufferWindow) = 0;
};

struct IWMStreamConfig2 : public IWMStreamConfig {};

struct IWMStreamConfig3 : public IWMStreamConfig2 {
    // An RFC 1766 language name, characters with the terminator.
    virtual HRESULT GetLanguage(WCHAR* pwszLanguageString, WORD* pcchLanguageStringLength) = 0;
    virtual HRESULT SetLanguage(WCHAR* pwszLanguageString) = 0;
};

struct IWMProfile : public IUnknown {
    virtual HRESULT GetVersion(WMT_VERSION* pdwVersion) = 0;
    // Characters with the terminator; pwszName null: the length only.
    virtual HRESULT GetName(WCHAR* pwszName, DWORD* pcchName) = 0;
    virtual HRESULT SetName(const WCHAR* pwszName) = 0;
    virtual HRESULT GetDescription(WCHAR* pwszDescription, DWORD* pcchDescription) = 0;
    virtual HRESULT SetDescription(const WCHAR* pwszDescription) = 0;
    virtual HRESULT GetStreamCount(DWORD* pcStreams) = 0;
    // A copy of the stream's configuration: a change reaches the profile through ReconfigStream.
    virtual HRESULT GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) = 0;
    virtual HRESULT GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig) = 0;
    virtual HRESULT RemoveStream(IWMStreamConfig* pConfig) = 0;
    virtual HRESULT RemoveStreamByNumber(WORD wStreamNum) = 0;
    // Copies the configuration into the profile; its stream number must be set and unused.
    virtual HRESULT AddStream(IWMStreamConfig* pConfig) = 0;
    virtual HRESULT ReconfigStream(IWMStreamConfig* pConfig) = 0;
    // A new, empty configuration of a stream of that major type (not yet part of the profile).
    virtual HRESULT CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig) = 0;
};

struct IWMProfile2 : public IWMProfile {
    virtual HRESULT GetProfileID(GUID* pguidID) = 0;
};

// Asked for by callers that want the newest profile form; it adds nothing they use.
struct IWMProfile3 : public IWMProfile2 {};

struct IWMProfileManager : public IUnknown {
    // A profile without streams, of version WMT_VER_7_0 to WMT_VER_9_0.
    virtual HRESULT CreateEmptyProfile(WMT_VERSION dwVersion, IWMProfile** ppProfile) = 0;
    virtual HRESULT LoadProfileByID(REFGUID guidProfile, IWMProfile** ppProfile) = 0;
    virtual HRESULT LoadProfileByData(const WCHAR* pwszProfile, IWMProfile** ppProfile) = 0;
    // The profile as XML text. *pdwLength is in characters with the terminator: with
    // pwszProfile null it is only set; with a smaller buffer ASF_E_BUFFERTOOSMALL and set.
    // Characters outside ASCII are written as character references, so the count is the same
    // in any encoding of the text.
    virtual HRESULT SaveProfile(IWMProfile* pIWMProfile, WCHAR* pwszProfile, DWORD* pdwLength) = 0;
    virtual HRESULT GetSystemProfileCount(DWORD* pcProfiles) = 0;
    virtual HRESULT LoadSystemProfile(DWORD dwProfileIndex, IWMProfile** ppProfile) = 0;
};

// The codecs and their formats, by major type and index.
struct IWMCodecInfo : public IUnknown {
    virtual HRESULT GetCodecInfoCount(REFGUID guidType, DWORD* pcCodecs) = 0;
    virtual HRESULT GetCodecFormatCount(REFGUID guidType, DWORD dwCodecIndex, DWORD* pcFormat) = 0;
    // A new stream configuration holding the format (media type, bit rate, properties), under
    // the codec's current enumeration settings.
    virtual HRESULT GetCodecFormat(REFGUID guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                                   IWMStreamConfig** ppIStreamConfig) = 0;
};

struct IWMCodecInfo2 : public IWMCodecInfo {
    virtual HRESULT GetCodecName(REFGUID guidType, DWORD dwCodecIndex, WCHAR* wszName,
                                 DWORD* pcchName) = 0;
    virtual HRESULT GetCodecFormatDesc(REFGUID guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                                       IWMStreamConfig** ppIStreamConfig, WCHAR* wszDesc,
                                       DWORD* pcchDesc) = 0;
};

struct IWMCodecInfo3 : public IWMCodecInfo2 {
    virtual HRESULT GetCodecFormatProp(REFGUID guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                                       const WCHAR* pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                       DWORD* pdwSize) = 0;
    virtual HRESULT GetCodecProp(REFGUID guidType, DWORD dwCodecIndex, const WCHAR* pszName,
                                 WMT_ATTR_DATATYPE* pType, BYTE* pValue, DWORD* pdwSize) = 0;
    // "_VBRENABLED" (WMT_TYPE_BOOL) and "_PASSESUSED" (WMT_TYPE_DWORD, 1 or 2) on video codecs;
    // audio codecs have neither (NS_E_UNSUPPORTED_PROPERTY).
    virtual HRESULT SetCodecEnumerationSetting(REFGUID guidType, DWORD dwCodecIndex,
                                               const WCHAR* pszName, WMT_ATTR_DATATYPE Type,
                                               const BYTE* pValue, DWORD dwSize) = 0;
    virtual HRESULT GetCodecEnumerationSetting(REFGUID guidType, DWORD dwCodecIndex,
                                               const WCHAR* pszName, WMT_ATTR_DATATYPE* pType,
                                               BYTE* pValue, DWORD* pdwSize) = 0;
};

// The ASF writer's configuration: the profile its streams are written with.
struct IConfigAsfWriter : public IUnknown {
    virtual HRESULT ConfigureFilterUsingProfileId(DWORD dwProfileId) = 0;
    virtual HRESULT GetCurrentProfileId(DWORD* pdwProfileId) = 0;
    virtual HRESULT ConfigureFilterUsingProfileGuid(REFGUID guidProfile) = 0;
    virtual HRESULT GetCurrentProfileGuid(GUID* pProfileGuid) = 0;
    // Takes a copy of the profile. The profile may hold at most one audio and one video stream;
    // the writer's audio and video inputs stay, connections included. Only while stopped.
    virtual HRESULT ConfigureFilterUsingProfile(IWMProfile* pProfile) = 0;
    // A copy of the current profile; null (S_OK) before any.
    virtual HRESULT GetCurrentProfile(IWMProfile** ppProfile) = 0;
    virtual HRESULT SetIndexMode(BOOL bIndexFile) = 0;
    virtual HRESULT GetIndexMode(BOOL* pbIndexFile) = 0;
};

// Locale names.
struct IMultiLanguage : public IUnknown {
    // The RFC 1766 name of a locale ("zh-CN" for 0x804) as a new BSTR; E_FAIL for a locale it
    // does not know, E_INVALIDARG for a null result pointer.
    virtual HRESULT GetRfc1766FromLcid(LCID Locale, BSTR* pbstrRfc1766) = 0;
};

// A new profile manager (with one reference). The ASF writer (CLSID_WMAsfWriter) and the
// multi-language object (CLSID_CMultiLanguage) are classes of the process once this library is
// loaded.
extern "C" WMF_API HRESULT WMCreateProfileManager(IWMProfileManager** ppProfileManager);
