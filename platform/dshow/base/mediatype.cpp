/*
 * Manages DirectShow media type descriptions. CMediaType wraps an AM_MEDIA_TYPE and owns both its
 * format block and the reference held on pUnk; the free functions copy, free and allocate bare
 * AM_MEDIA_TYPE structures under the same ownership rules. Every format block in this file comes
 * from CoTaskMemAlloc and goes back through CoTaskMemFree, so a type filled by CopyMediaType can
 * be released by FreeMediaType or DeleteMediaType. Every constructor starts from InitMediaType,
 * and assignment frees the old contents before copying the new. FOURCCMap builds subtype GUIDs by
 * writing a four-character code into Data1 of a fixed base GUID.
 */
#include "dshow/base/mediatype.h"

#include <cstring>

// Leaves a complete but empty type: every GUID is GUID_NULL, there is no format block, and samples
// are fixed-size with size 1.
CMediaType::CMediaType() {
    InitMediaType();
}

// Only the major type is set. Subtype and format type stay GUID_NULL, so IsPartiallySpecified
// reports TRUE. type must not be null.
CMediaType::CMediaType(const GUID* type) {
    InitMediaType();
    majortype = *type;
}

// phr is written only on failure, so the caller must preset it to S_OK. After a failed copy the
// object still holds no format block and a null pUnk, so destroying it releases nothing it doesn't
// own.
CMediaType::CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr) {
    InitMediaType();
    HRESULT hr = CopyMediaType(this, &mt);
    if (FAILED(hr) && phr != nullptr) {
        *phr = hr;
    }
}

CMediaType::CMediaType(const CMediaType& mt, HRESULT* phr) : AM_MEDIA_TYPE() {
    InitMediaType();
    HRESULT hr = CopyMediaType(this, &mt);
    if (FAILED(hr) && phr != nullptr) {
        *phr = hr;
    }
}

// Releases the format block and the pUnk reference that this object took when it was filled.
CMediaType::~CMediaType() {
    FreeMediaType(*this);
}

CMediaType& CMediaType::operator=(const CMediaType& mt) {
    Set(mt);
    return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt) {
    Set(mt);
    return *this;
}

// Sample size, the fixed-size and temporal-compression flags, and pUnk play no part. Format bytes
// are compared only once the lengths match, so memcmp never reads past either block.
BOOL CMediaType::operator==(const CMediaType& mt) const {
    return majortype == mt.majortype && subtype == mt.subtype && formattype == mt.formattype &&
                   cbFormat == mt.cbFormat &&
                   (cbFormat == 0 || std::memcmp(pbFormat, mt.pbFormat, cbFormat) == 0)
               ? TRUE
               : FALSE;
}

BOOL CMediaType::operator!=(const CMediaType& mt) const {
    return *this == mt ? FALSE : TRUE;
}

HRESULT CMediaType::Set(const CMediaType& mt) {
    return Set(static_cast<const AM_MEDIA_TYPE&>(mt));
}

// The self-check matters: freeing first and then copying from itself would read a block that was
// just released. On failure the object is reset to the InitMediaType defaults rather than left
// half-copied.
HRESULT CMediaType::Set(const AM_MEDIA_TYPE& mt) {
    if (&mt == this) {
        return S_OK;
    }
    FreeMediaType(*this);
    HRESULT hr = CopyMediaType(this, &mt);
    if (FAILED(hr)) {
        InitMediaType();
    }
    return hr;
}

BOOL CMediaType::IsValid() const {
    return majortype != GUID_NULL ? TRUE : FALSE;
}

void CMediaType::SetType(const GUID* ptype) {
    majortype = *ptype;
}

void CMediaType::SetSubtype(const GUID* ptype) {
    subtype = *ptype;
}

ULONG CMediaType::GetSampleSize() const {
    return IsFixedSize() ? lSampleSize : 0;
}

// Zero means variable size. lSampleSize is then left as it was, and GetSampleSize reports 0 in its
// place.
void CMediaType::SetSampleSize(ULONG sz) {
    if (sz == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = sz;
    }
}

void CMediaType::SetVariableSize() {
    bFixedSizeSamples = FALSE;
}

void CMediaType::SetTemporalCompression(BOOL bCompressed) {
    bTemporalCompression = bCompressed;
}

void CMediaType::SetFormatType(const GUID* pformattype) {
    formattype = *pformattype;
}

// A length of 0 drops any block and succeeds. On allocation failure FALSE comes back and the old
// block stays, because AllocFormatBuffer frees only after the new block exists.
BOOL CMediaType::SetFormat(BYTE* pFormat, ULONG length) {
    if (length == 0) {
        ResetFormatBuffer();
        return TRUE;
    }
    BYTE* p = AllocFormatBuffer(length);
    if (p == nullptr) {
        return FALSE;
    }
    std::memcpy(p, pFormat, length);
    return TRUE;
}

void CMediaType::ResetFormatBuffer() {
    if (pbFormat != nullptr) {
        CoTaskMemFree(pbFormat);
    }
    cbFormat = 0;
    pbFormat = nullptr;
}

// A block of the same size is reused, and its old bytes remain until they are overwritten.
// Otherwise the new block is allocated before the old one is freed. Example: an existing 88-byte
// block asked for 88 returns the same pointer; asked for 100, a fresh block replaces it.
BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    if (pbFormat != nullptr && cbFormat == length) {
        return pbFormat;
    }
    auto* p = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (p == nullptr) {
        return nullptr;
    }
    ResetFormatBuffer();
    pbFormat = p;
    cbFormat = length;
    return p;
}

// Keeps the first min(old, new) bytes. Growing an 88-byte block to 100 copies 88 and leaves the
// last 12 unset here; shrinking it to 64 copies 64. On failure it returns null and keeps the old
// block.
BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    auto* p = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (p == nullptr) {
        return nullptr;
    }
    if (pbFormat != nullptr) {
        std::memcpy(p, pbFormat, cbFormat < length ? cbFormat : length);
        CoTaskMemFree(pbFormat);
    }
    pbFormat = p;
    cbFormat = length;
    return p;
}

// Clears only the AM_MEDIA_TYPE part. Every caller in this file reaches it when no format block or
// pUnk reference is held, since zeroing would otherwise lose them.
void CMediaType::InitMediaType() {
    std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

// GUID_NULL fields in ppartial act as wildcards. A partial with only majortype MEDIATYPE_Video
// matches any video type. The format is checked only when the partial names a format type, and
// then the length and the bytes must both agree.
BOOL CMediaType::MatchesPartial(const CMediaType* ppartial) const {
    if (ppartial->majortype != GUID_NULL && ppartial->majortype != majortype) {
        return FALSE;
    }
    if (ppartial->subtype != GUID_NULL && ppartial->subtype != subtype) {
        return FALSE;
    }
    if (ppartial->formattype != GUID_NULL) {
        if (ppartial->formattype != formattype) {
            return FALSE;
        }
        if (ppartial->cbFormat != cbFormat) {
            return FALSE;
        }
        if (cbFormat != 0 && std::memcmp(ppartial->pbFormat, pbFormat, cbFormat) != 0) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CMediaType::IsPartiallySpecified() const {
    return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL ? TRUE : FALSE;
}

// A null source gives an all-zero block rather than InitMediaType's defaults, so its lSampleSize
// is 0. The result is meant to be released with DeleteMediaType.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (pmt == nullptr) {
        return nullptr;
    }
    if (pSrc == nullptr) {
        std::memset(pmt, 0, sizeof(*pmt));
        return pmt;
    }
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

// Makes a shallow copy, then replaces the format pointer with a private copy and adds a reference
// to pUnk, so target and source each own what they hold. If the source lacks either a length or a
// pointer, the target gets neither. On allocation failure pUnk is nulled before any AddRef, so
// freeing the target never releases a reference it never took.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
    if (pmtTarget == nullptr || pmtSource == nullptr) {
        return E_POINTER;
    }
    *pmtTarget = *pmtSource;
    if (pmtSource->cbFormat != 0 && pmtSource->pbFormat != nullptr) {
        pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (pmtTarget->pbFormat == nullptr) {
            pmtTarget->cbFormat = 0;
            pmtTarget->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
    } else {
        pmtTarget->pbFormat = nullptr;
        pmtTarget->cbFormat = 0;
    }
    if (pmtTarget->pUnk != nullptr) {
        pmtTarget->pUnk->AddRef();
    }
    return S_OK;
}

// Fields are reset after they are freed, so a second call on the same structure does nothing.
void FreeMediaType(AM_MEDIA_TYPE& mt) {
    if (mt.cbFormat != 0 || mt.pbFormat != nullptr) {
        CoTaskMemFree(mt.pbFormat);
        mt.cbFormat = 0;
        mt.pbFormat = nullptr;
    }
    if (mt.pUnk != nullptr) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) {
        return;
    }
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

namespace {
// Data1 is zero here and is where FOURCCMap writes the code; the remaining fields match those used
// by FourccGuid in guidnames.cpp.
constexpr GUID kFourccBase = {
    0x00000000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

FOURCCMap::FOURCCMap() : GUID(kFourccBase) {}

FOURCCMap::FOURCCMap(DWORD fourcc) : GUID(kFourccBase) {
    Data1 = fourcc;
}

FOURCCMap::FOURCCMap(const GUID* pGuid) : GUID(*pGuid) {}

void FOURCCMap::SetFOURCC(DWORD fourcc) {
    static_cast<GUID&>(*this) = kFourccBase;
    Data1 = fourcc;
}

// Copies the whole GUID as given; it is neither checked against nor rebuilt from the base.
void FOURCCMap::SetFOURCC(const GUID* pGuid) {
    static_cast<GUID&>(*this) = *pGuid;
}
