// The file source (async reader), the system audio renderer and the synthetic capture device.
#pragma once

#include "dsfilters/Filters.h"
#include "dshow/base/renderer.h"
#include "dshow/base/source.h"
#include "dsmedia/ByteSource.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace dsfilters {

class CFileSource;

// The file source's output: hands out the file's bytes through IAsyncReader.
class CAsyncOutputPin : public CBasePin, public IAsyncReader {
public:
    CAsyncOutputPin(CFileSource* filter, CCritSec* lock, HRESULT* phr);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CheckConnect(IPin* pPin) override;

    // IAsyncReader (BeginFlush and EndFlush serve IPin as well).
    STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                  IMemAllocator** ppActual) override;
    STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
    STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
    STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
    STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
    STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    HRESULT ReadInto(IMediaSample* sample);

    CFileSource* filter_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<IMediaSample*, DWORD_PTR>> requests_;
    bool flushing_ = false;
};

// CLSID_AsyncReader: reads a file for a splitter and tells its type from its first bytes.
class CFileSource : public CBaseFilter, public IFileSourceFilter {
    friend class CAsyncOutputPin;

public:
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
    ~CFileSource() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // Opens the file (E_UNEXPECTED when one is loaded already); its subtype comes from its
    // content (MPEG-1 VideoCD, system or video stream, MPEG-2 program stream, MP4), else
    // GUID_NULL; a type given by the caller replaces the one found.
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    // The name and the type (MEDIATYPE_Stream with the subtype found).
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

private:
    CFileSource(LPUNKNOWN outer, HRESULT* phr);

    CCritSec lock_;
    CAsyncOutputPin* output_ = nullptr;
    std::shared_ptr<dsmedia::FileByteSource> file_;
    std::wstring fileName_;
    CMediaType type_;
};

// CLSID_AudioRender: takes PCM and plays it against the reference clock, with no sound device:
// each sample is held until its time, then dropped. Reports the end of the stream (EC_COMPLETE)
// when the clock reaches the end of the last sample.
class CAudioRendererFilter : public CBaseRenderer {
public:
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* pMediaSample) override;

private:
    CAudioRendererFilter(LPUNKNOWN outer, HRESULT* phr);
};

// The synthetic capture device's output pin "Capture": packed 4:2:2 test pictures (colour bars
// and the picture number as a row of blocks), with IAMStreamConfig and the capture pin
// category.
class CCapturePin : public CSourceStream, public IAMStreamConfig, public IKsPropertySet {
public:
    CCapturePin(HRESULT* phr, CSource* filter);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT GetMediaType(CMediaType* pMediaType) override;
    HRESULT CheckMediaType(const CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT OnThreadStartPlay() override;

    // IAMStreamConfig: one capability, packed 4:2:2 with VIDEOINFOHEADER, even widths 32..1920,
    // heights 32..1088, 25 pictures per second.
    STDMETHODIMP SetFormat(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE** ppmt) override;
    STDMETHODIMP GetNumberOfCapabilities(int* piCount, int* piSize) override;
    STDMETHODIMP GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;

    // IKsPropertySet: the pin category (PIN_CATEGORY_CAPTURE), read-only.
    STDMETHODIMP Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData,
                     DWORD cbInstanceData, LPVOID pPropData, DWORD cbPropData) override;
    STDMETHODIMP Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData,
                     DWORD cbInstanceData, LPVOID pPropData, DWORD cbPropData,
                     DWORD* pcbReturned) override;
    STDMETHODIMP QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) override;

    static bool ValidSize(int width, int height);

private:
    std::mutex formatLock_;
    int width_ = 320;
    int height_ = 240;
    LONGLONG frame_ = 0;
};

class CCaptureDevice : public CSource {
public:
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);

private:
    CCaptureDevice(LPUNKNOWN outer, HRESULT* phr);
};

} // namespace dsfilters
