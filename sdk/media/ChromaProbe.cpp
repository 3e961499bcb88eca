/*
 * Finds the chroma format offered by a filter's free output pins and turns media subtype GUIDs
 * into readable names. ProbeChromaFormat enumerates the filter's pins and, for each unconnected
 * output, looks at that pin's first video media type. An MPEG-2 video format block is passed to
 * ReadChromaFormatBlock; a failure there stops the scan and is returned.
 */
#include "media/ChromaProbe.h"

#include "dshow/base/guidnames.h"
#include "dshow/base/mediatype.h"

// Returns a negative HRESULT on failure, otherwise the chroma format, or 0 when no pin carried a
// sequence extension. A later pin's value overwrites an earlier one's.
int ProbeChromaFormat(IBaseFilter* pFilter) {
    if (pFilter == nullptr) {
        return E_POINTER;
    }
    IEnumPins* pins = nullptr;
    HRESULT hr = pFilter->EnumPins(&pins);
    if (FAILED(hr)) {
        return hr;
    }
    if (pins == nullptr) {
        return E_FAIL;
    }
    int result = 0;
    HRESULT verdict = S_OK;
    IPin* pin = nullptr;
    while (verdict == S_OK && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        IPin* peer = nullptr;
        const bool output = SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT;
        // A pin counts as free when ConnectedTo fails; any peer returned is released at once,
        // because only the connection state is needed.
        const bool free = FAILED(pin->ConnectedTo(&peer));
        if (peer != nullptr) {
            peer->Release();
        }
        IEnumMediaTypes* types = nullptr;
        if (output && free && SUCCEEDED(pin->EnumMediaTypes(&types)) && types != nullptr) {
            AM_MEDIA_TYPE* mt = nullptr;
            while (types->Next(1, &mt, nullptr) == S_OK) {
                const bool video = mt->majortype == MEDIATYPE_Video;
                if (video && mt->formattype == FORMAT_MPEG2Video && mt->pbFormat != nullptr) {
                    int chroma = 0;
                    HRESULT read = ReadChromaFormatBlock(mt->pbFormat, mt->cbFormat, &chroma);
                    if (read == S_OK) {
                        result = chroma;
                    } else if (FAILED(read)) {
                        verdict = read;
                    }
                }
                DeleteMediaType(mt);
                if (video) {
                    break; // only the pin's first video type counts
                }
            }
            types->Release();
        }
        pin->Release();
    }
    pins->Release();
    if (FAILED(verdict)) {
        return verdict;
    }
    return result & 0xFF;
}

std::string GetSubtypeName(const GUID& subtype) {
    if (subtype == GUID_NULL) {
        return "Any type";
    }
    // The placeholder text compared below marks a GUID with no known name; it is replaced by the
    // GUID's string form.
    std::string name = GuidNames[subtype];
    if (name == "Unknown GUID Name") {
        wchar_t text[64] = {};
        if (StringFromGUID2(subtype, text, 64) > 0) {
            name = com::ToUtf8(text);
        } else {
            name = com::GuidToString(GUID_NULL);
        }
    }
    const std::size_t at = name.find("MEDIASUBTYPE");
    // Drops the first 13 characters, the length of "MEDIASUBTYPE_", so "MEDIASUBTYPE_MPEG2_AUDIO"
    // becomes "MPEG2_AUDIO".
    if (at != std::string::npos && name.size() >= 13) {
        name.erase(0, 13);
    }
    return name;
}
