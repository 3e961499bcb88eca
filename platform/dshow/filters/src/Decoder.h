// The decoder filter: one compressed input (and, for MPEG video, a subpicture input), one
// output of packed 4:2:2 pictures or interleaved 16-bit PCM. One implementation serves every
// decoder class id and the DMO wrapper; a profile per class id says what it accepts and offers.
#pragma once

#include "dsfilters/Filters.h"
#include "dshow/base/seeking.h"
#include "dsmedia/AudioDecoder.h"
#include "dsmedia/Picture.h"
#include "dsmedia/SubpictureDecoder.h"
#include "dsmedia/VideoDecoder.h"

#include <memory>
#include <mutex>
#include <vector>

namespace dsfilters {

struct DecoderProfile {
    const CLSID* clsid;
    const wchar_t* name;
    dsmedia::StreamKind kind; // Video or Audio
    bool adjustment;          // offers IVideoDecoderAdjust
    bool subpicturePin;       // has a second input for DVD subpictures
    // Whether the profile takes a stream of this description (already known to decode).
    bool (*accepts)(const dsmedia::StreamInfo& stream);
};

// The profile of a decoder class id, or null.
const DecoderProfile* FindDecoderProfile(REFCLSID clsid);
// The profile of a DMO class id (for the DMO wrapper), or null.
const DecoderProfile* FindDmoProfile(REFCLSID clsidDmo);
// Every decoder profile, for registration.
const std::vector<DecoderProfile>& DecoderProfiles();

class CDecoderFilter;

class CDecoderInputPin : public CBaseInputPin {
public:
    CDecoderInputPin(CDecoderFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
                     bool subpicture);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    bool subpicture() const { return subpicture_; }

private:
    CDecoderFilter* filter_;
    bool subpicture_;
};

class CDecoderOutputPin : public CBaseOutputPin {
public:
    CDecoderOutputPin(CDecoderFilter* filter, CCritSec* lock, HRESULT* phr);
    ~CDecoderOutputPin() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT CheckConnect(IPin* pPin) override;
    // Lateness reports of the renderer, for dropping pictures that come too late.
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;
    REFERENCE_TIME late() const { return late_.load(); }
    void ResetLate() { late_ = 0; }

private:
    CDecoderFilter* filter_;
    CPosPassThru* position_ = nullptr;
    std::atomic<REFERENCE_TIME> late_{0};
};

class CDecoderFilter : public CBaseFilter, public IVideoDecoderAdjust, public IDMOWrapperFilter {
    friend class CDecoderInputPin;
    friend class CDecoderOutputPin;

public:
    // A decoder with the profile of `clsid`; the DMO wrapper (CLSID_DMOWrapperFilter) has no
    // profile and no pins until Init.
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid);
    ~CDecoderFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    // IDMOWrapperFilter: takes the profile of the DMO (E_UNEXPECTED when it has one already,
    // REGDB_E_CLASSNOTREG for a DMO that does not exist here).
    STDMETHODIMP Init(REFCLSID clsidDMO, REFCLSID catDMO) override;

    // IVideoDecoderAdjust
    STDMETHODIMP EnableAdjustment(int enable) override;
    STDMETHODIMP GetAdjustmentEnabled(int* enabled) override;
    STDMETHODIMP SetBrightness(float value) override;
    STDMETHODIMP SetContrast(float value) override;
    STDMETHODIMP SetHue(float value) override;
    STDMETHODIMP SetSaturation(float value) override;
    STDMETHODIMP GetBrightness(float* value) override;
    STDMETHODIMP GetContrast(float* value) override;
    STDMETHODIMP GetHue(float* value) override;
    STDMETHODIMP GetSaturation(float* value) override;
    STDMETHODIMP SetInterlaceFlags(int enable) override;
    STDMETHODIMP GetInterlaceFlags(int* enabled) override;
    STDMETHODIMP SetErrorConcealment(int enable) override;
    STDMETHODIMP GetErrorConcealment(int* enabled) override;
    STDMETHODIMP SetMultithreading(int enable) override;
    STDMETHODIMP GetMultithreading(int* enabled) override;
    STDMETHODIMP SetLateTolerance(LONGLONG tolerance) override;
    STDMETHODIMP GetPicturesDelivered(LONGLONG* count) override;

private:
    CDecoderFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid, const DecoderProfile* profile);
    HRESULT CreatePins(const DecoderProfile* profile);

    HRESULT CheckInput(const CMediaType* mt, bool subpicture);
    HRESULT CheckOutput(const CMediaType* mt);
    HRESULT OutputType(int position, CMediaType* mt);
    HRESULT StartStreaming();
    void StopStreaming();
    HRESULT Receive(IMediaSample* sample);
    HRESULT ReceiveSubpicture(IMediaSample* sample);
    HRESULT EndOfStream();
    HRESULT BeginFlush();
    HRESULT EndFlush();
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    HRESULT DeliverPictures();
    HRESULT DeliverAudio();
    HRESULT DeliverBlock(const std::int16_t* data, std::size_t frames, int channels,
                         REFERENCE_TIME start, REFERENCE_TIME stop);

    CCritSec lock_;        // filter state
    CCritSec receiveLock_; // streaming: samples, flushes, end of stream
    std::mutex adjustLock_;
    const DecoderProfile* profile_ = nullptr;
    CDecoderInputPin* input_ = nullptr;
    CDecoderInputPin* subpictureInput_ = nullptr;
    CDecoderOutputPin* output_ = nullptr;
    dsmedia::StreamInfo stream_; // what the input carries
    std::unique_ptr<dsmedia::VideoDecoder> video_;
    std::unique_ptr<dsmedia::AudioDecoder> audio_;
    std::mutex subpictureLock_; // the subpicture decoder, apart from the pictures' lock
    std::unique_ptr<dsmedia::SubpictureDecoder> subpictures_;
    std::mutex overlayLock_;
    std::vector<dsmedia::Overlay> overlays_;
    bool discontinuity_ = true;
    bool failed_ = false;
    // picture adjustment and switches
    bool adjustEnabled_ = false;
    dsmedia::PictureAdjust adjust_;
    bool interlaceFlags_ = true;
    bool concealErrors_ = true;
    bool multithreading_ = false;
    std::atomic<LONGLONG> lateTolerance_{0};
    std::atomic<LONGLONG> delivered_{0};
};

} // namespace dsfilters
