// The objects behind the Windows Media interfaces: stream configurations with their property
// vault, profiles, the profile manager with the codec tables, the multi-language object.
#pragma once

#include "dshow/base/mediatype.h"
#include "dshow/base/unknown.h"
#include "wmf/wmsdk.h"

#include <map>
#include <string>
#include <vector>

namespace wmf::detail {

// Named values with their types, as a property vault and the codec settings keep them.
class PropertyStore {
public:
    struct Value {
        WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
        std::vector<BYTE> bytes;
    };
    HRESULT Get(const WCHAR* name, WMT_ATTR_DATATYPE* type, BYTE* value, DWORD* size) const;
    HRESULT Set(const WCHAR* name, WMT_ATTR_DATATYPE type, const BYTE* value, DWORD size);
    void SetDword(const std::wstring& name, DWORD value);
    void SetBool(const std::wstring& name, bool value);
    // The value read as a 32-bit number (BOOL, DWORD, WORD); `fallback` when absent.
    DWORD Number(const std::wstring& name, DWORD fallback) const;
    const std::map<std::wstring, Value>& values() const { return values_; }
    void clear() { values_.clear(); }

private:
    std::map<std::wstring, Value> values_;
};

// One stream of a profile: its number, names, bit rate, buffer window, language, media type,
// video properties and property vault.
class StreamConfig : public CUnknown,
                     public IWMStreamConfig3,
                     public IWMVideoMediaProps,
                     public IWMPropertyVault {
public:
    explicit StreamConfig(const GUID& type);
    // A new object with the same contents and one reference.
    StreamConfig* Clone() const;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IWMStreamConfig
    STDMETHODIMP GetStreamType(GUID* pguidStreamType) override;
    STDMETHODIMP GetStreamNumber(WORD* pwStreamNum) override;
    STDMETHODIMP SetStreamNumber(WORD wStreamNum) override;
    STDMETHODIMP GetStreamName(WCHAR* pwszStreamName, WORD* pcchStreamName) override;
    STDMETHODIMP SetStreamName(WCHAR* pwszStreamName) override;
    STDMETHODIMP GetConnectionName(WCHAR* pwszInputName, WORD* pcchInputName) override;
    STDMETHODIMP SetConnectionName(WCHAR* pwszInputName) override;
    STDMETHODIMP GetBitrate(DWORD* pdwBitrate) override;
    STDMETHODIMP SetBitrate(DWORD pdwBitrate) override;
    STDMETHODIMP GetBufferWindow(DWORD* pmsBufferWindow) override;
    STDMETHODIMP SetBufferWindow(DWORD msBufferWindow) override;
    // IWMStreamConfig3
    STDMETHODIMP GetLanguage(WCHAR* pwszLanguageString, WORD* pcchLanguageStringLength) override;
    STDMETHODIMP SetLanguage(WCHAR* pwszLanguageString) override;
    // IWMMediaProps, IWMVideoMediaProps
    STDMETHODIMP GetType(GUID* pguidType) override;
    STDMETHODIMP GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) override;
    STDMETHODIMP SetMediaType(WM_MEDIA_TYPE* pType) override;
    STDMETHODIMP GetMaxKeyFrameSpacing(LONGLONG* pllTime) override;
    STDMETHODIMP SetMaxKeyFrameSpacing(LONGLONG llTime) override;
    STDMETHODIMP GetQuality(DWORD* pdwQuality) override;
    STDMETHODIMP SetQuality(DWORD dwQuality) override;
    // IWMPropertyVault
    STDMETHODIMP GetPropertyCount(DWORD* pdwCount) override;
    STDMETHODIMP GetPropertyByName(const WCHAR* pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                   DWORD* pdwSize) override;
    STDMETHODIMP SetProperty(const WCHAR* pszName, WMT_ATTR_DATATYPE pType, BYTE* pValue,
                             DWORD dwSize) override;
    STDMETHODIMP Clear() override;

    const GUID type;
    WORD number = 0;
    std::wstring name;
    std::wstring connection;
    std::wstring language;
    DWORD bitrate = 0;
    DWORD bufferWindow = 3000;
    CMediaType mediaType;
    LONGLONG maxKeyFrameSpacing = 0;
    DWORD quality = 0;
    PropertyStore properties;
};

// Our own stream configuration behind an interface pointer, or null for a stranger's.
StreamConfig* AsStreamConfig(IUnknown* unknown);

class Profile : public CUnknown, public IWMProfile3 {
public:
    explicit Profile(WMT_VERSION version);
    ~Profile() override;
    // A new object with copies of the streams and one reference.
    Profile* Clone() const;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP GetVersion(WMT_VERSION* pdwVersion) override;
    STDMETHODIMP GetName(WCHAR* pwszName, DWORD* pcchName) override;
    STDMETHODIMP SetName(const WCHAR* pwszName) override;
    STDMETHODIMP GetDescription(WCHAR* pwszDescription, DWORD* pcchDescription) override;
    STDMETHODIMP SetDescription(const WCHAR* pwszDescription) override;
    STDMETHODIMP GetStreamCount(DWORD* pcStreams) override;
    STDMETHODIMP GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) override;
    STDMETHODIMP GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig) override;
    STDMETHODIMP RemoveStream(IWMStreamConfig* pConfig) override;
    STDMETHODIMP RemoveStreamByNumber(WORD wStreamNum) override;
    STDMETHODIMP AddStream(IWMStreamConfig* pConfig) override;
    STDMETHODIMP ReconfigStream(IWMStreamConfig* pConfig) override;
    STDMETHODIMP CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig) override;
    STDMETHODIMP GetProfileID(GUID* pguidID) override;

    // The profile as XML (see IWMProfileManager::SaveProfile).
    std::wstring ToXml() const;
    // The streams, in the order they were added (the profile keeps the references).
    const std::vector<StreamConfig*>& streams() const { return streams_; }

private:
    WMT_VERSION version_;
    std::wstring name_;
    std::wstring description_;
    std::vector<StreamConfig*> streams_;
};

Profile* AsProfile(IUnknown* unknown);

// Copies a wide string into a caller's buffer of *length characters (with the terminator):
// null buffer, only the length; too small, ASF_E_BUFFERTOOSMALL with the length needed.
template <typename Count> HRESULT CopyOut(const std::wstring& text, WCHAR* buffer, Count* length) {
    if (length == nullptr) {
        return E_POINTER;
    }
    const std::size_t needed = text.size() + 1;
    if (needed > static_cast<std::size_t>(static_cast<Count>(~Count{0}))) {
        return E_UNEXPECTED;
    }
    if (buffer == nullptr) {
        *length = static_cast<Count>(needed);
        return S_OK;
    }
    if (*length < needed) {
        *length = static_cast<Count>(needed);
        return ASF_E_BUFFERTOOSMALL;
    }
    text.copy(buffer, text.size());
    buffer[text.size()] = L'\0';
    *length = static_cast<Count>(needed);
    return S_OK;
}

} // namespace wmf::detail
