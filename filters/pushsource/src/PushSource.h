// The video and audio push sources: each pin's streaming thread asks the SDK for the next
// recorded picture or block of sound and delivers it with the SDK's time stamp.
#pragma once

#include "pushsource/ITarnelPushSource.h"

#include "Vx7000cast.h"
#include "dshow/base/source.h"

namespace pushsource {

// What both pins share: the SDK request loop, the buffer negotiation and the refusal of
// quality notices (no frame is ever dropped for quality).
class CPushPin : public CSourceStream {
public:
    CPushPin(HRESULT* phr, CSource* filter);

    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    STDMETHODIMP Notify(IBaseFilter* pSelf, Quality q) override;

    void SetCardNumber(int card);
    void SetReserved1(int value);
    void SetReserved2(int value);

protected:
    // One request to the SDK into the record; its result.
    virtual int Read(MediaFrame* frame, unsigned int bufferSize, unsigned int card) = 0;
    // The size of one sample of the connected type.
    virtual LONG SampleBytes() const = 0;
    virtual const GUID& Major() const = 0;
    virtual const GUID& Subtype() const = 0;
    // The picture size handed to the SDK with each request (0 for sound).
    virtual void PictureSize(int* width, int* height) const;

    CCritSec* StateLock() { return m_pFilter->pStateLock(); }

    // Members guarded by the filter's state lock.
    REFERENCE_TIME m_rtSampleStart = 0;
    REFERENCE_TIME m_rtSampleStop = 400000;
    LONG m_lBufferSize = 0;
    MediaFrame m_Frame{};
    int m_nCardNumber = 0;
    int m_nReserved1 = 0;
    int m_nReserved2 = 0;
};

class CVideoPushPin : public CPushPin {
public:
    CVideoPushPin(HRESULT* phr, CSource* filter);
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT SetVideoSize(unsigned int width, unsigned int height);

protected:
    int Read(MediaFrame* frame, unsigned int bufferSize, unsigned int card) override;
    LONG SampleBytes() const override;
    const GUID& Major() const override { return MEDIATYPE_Video; }
    const GUID& Subtype() const override { return MEDIASUBTYPE_YUY2; }
    void PictureSize(int* width, int* height) const override;

private:
    unsigned int m_uiWidth = 720;
    unsigned int m_uiHeight = 576;
};

class CAudioPushPin : public CPushPin {
public:
    CAudioPushPin(HRESULT* phr, CSource* filter);
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;

protected:
    int Read(MediaFrame* frame, unsigned int bufferSize, unsigned int card) override;
    LONG SampleBytes() const override;
    const GUID& Major() const override { return MEDIATYPE_Audio; }
    const GUID& Subtype() const override { return MEDIASUBTYPE_PCM; }
};

class CVideoPushSource : public CSource, public ITarnelVideoPushSource {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CVideoPushSource() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP SetCardNumber(int card) override;
    STDMETHODIMP SetReserved1(int value) override;
    STDMETHODIMP SetReserved2(int value) override;
    STDMETHODIMP SetReserved3(int value1, int value2) override;
    STDMETHODIMP SetVideoSize(unsigned int width, unsigned int height) override;

private:
    CVideoPushSource(LPUNKNOWN pUnk, HRESULT* phr);
    CVideoPushPin* m_pPin = nullptr;
};

class CAudioPushSource : public CSource, public ITarnelAudioPushSource {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CAudioPushSource() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP SetCardNumber(int card) override;
    STDMETHODIMP SetReserved1(int value) override;
    STDMETHODIMP SetReserved2(int value) override;
    STDMETHODIMP SetReserved3(int value1, int value2) override;

private:
    CAudioPushSource(LPUNKNOWN pUnk, HRESULT* phr);
    CAudioPushPin* m_pPin = nullptr;
};

} // namespace pushsource
