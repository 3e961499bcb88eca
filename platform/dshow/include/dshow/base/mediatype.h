// Media type helpers: CMediaType owns its format block; the free functions handle task-memory
// AM_MEDIA_TYPE structures as they cross interfaces.
#pragma once

#include "dshow/strmif.h"

// A media type that owns its format block and its pUnk reference.
class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    explicit CMediaType(const GUID* majortype);
    CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr = nullptr);
    CMediaType(const CMediaType& mt, HRESULT* phr = nullptr);
    ~CMediaType();

    CMediaType& operator=(const CMediaType& mt);
    CMediaType& operator=(const AM_MEDIA_TYPE& mt);
    // Equal major type, subtype, format type and format bytes.
    BOOL operator==(const CMediaType& mt) const;
    BOOL operator!=(const CMediaType& mt) const;

    HRESULT Set(const CMediaType& mt);
    HRESULT Set(const AM_MEDIA_TYPE& mt);

    // A type with a major type.
    BOOL IsValid() const;

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* ptype);
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* ptype);
    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    ULONG GetSampleSize() const;
    void SetSampleSize(ULONG sz);
    void SetVariableSize();
    void SetTemporalCompression(BOOL bCompressed);

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    void SetFormatType(const GUID* pformattype);
    const GUID* FormatType() const { return &formattype; }
    // Copies `length` bytes into a new format block; FALSE when out of memory.
    BOOL SetFormat(BYTE* pFormat, ULONG length);
    void ResetFormatBuffer();
    // A format block of `length` bytes (the current one when it already has that length); its
    // contents are not cleared. Null when out of memory.
    BYTE* AllocFormatBuffer(ULONG length);
    // Resizes the format block keeping what fits.
    BYTE* ReallocFormatBuffer(ULONG length);

    // Clears the type to fixed-size samples of 1 byte and no format.
    void InitMediaType();
    // TRUE when every field `ppartial` specifies (those not GUID_NULL, and the format when it
    // has one) matches this type.
    BOOL MatchesPartial(const CMediaType* ppartial) const;
    // TRUE when the major type, subtype or format type is GUID_NULL.
    BOOL IsPartiallySpecified() const;
};

// A new task-memory copy of a type; null when out of memory. Free with DeleteMediaType.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc);
// Copies the source into the target, with a new format block; E_OUTOFMEMORY on failure.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
// Frees the format block and the pUnk reference of a type, leaving it empty of them.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees a type made by CreateMediaType (or handed out by an enumerator). Null is ignored.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);

// The subtype of a FOURCC: {XXXXXXXX-0000-0010-8000-00AA00389B71}.
class FOURCCMap : public GUID {
public:
    FOURCCMap();
    explicit FOURCCMap(DWORD fourcc);
    explicit FOURCCMap(const GUID* pGuid);
    DWORD GetFOURCC() const { return Data1; }
    void SetFOURCC(DWORD fourcc);
    void SetFOURCC(const GUID* pGuid);
};
