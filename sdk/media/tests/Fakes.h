// Fakes for the media-graph tests, on the real base classes: the two card renderers recording the
// calls of their control interfaces (and failing the test on calls the graph code never makes), a
// filter with pins of chosen names and media types (optionally seekable, optionally with the MPEG
// decoder's picture adjustment), a filter whose Run fails, and a graph manager that refuses to
// remove one filter.
#pragma once

#include "audiorenderer/ITarnelAudioRenderer.h"
#include "dsfilters/Filters.h"
#include "dshow/streams.h"
#include "outside/TarnelVideoRenderer.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace mediatest {

// Calls seen by a fake, as text ("SetPlayRange 0 400000 400000").
class CallLog {
public:
    void Add(std::string call);
    std::vector<std::string> Calls() const;
    // The calls whose text starts with `prefix`.
    std::vector<std::string> Matching(const std::string& prefix) const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// The card video renderer's fake: takes any video, renders and ends on arrival, records every call
// of ITarnelVideoRenderer. The slots the graph code never calls fail the test.
class FakeVideoRenderer : public CBaseRenderer, public ITarnelVideoRenderer {
public:
    // A new renderer with one reference held by the caller.
    static FakeVideoRenderer* Create();

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample*) override {
        ++samples;
        return S_OK;
    }
    HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override {
        return S_OK;
    }
    // The end of the stream as well, on arrival: not held back until the graph's clock reaches
    // the last sample's time (a second of waiting for every clip played to its end).
    HRESULT SendEndOfStream() override {
        if (!IsEndOfStream() || IsEndOfStreamDelivered()) {
            return S_OK;
        }
        return NotifyEndOfStream();
    }

    STDMETHODIMP SetCardNumber(std::uint32_t cardNumber) override;
    STDMETHODIMP Reserved2() override;
    STDMETHODIMP SetRenderChannel(int channel) override;
    STDMETHODIMP SetAviFlag(int flag) override;
    STDMETHODIMP SetSourceRect(os::RECT rect) override;
    STDMETHODIMP SetDestRect(os::RECT rect) override;
    STDMETHODIMP SetStartTimeStamp(std::int64_t cardTime) override;
    STDMETHODIMP GetRenderStatus(int* pictures, std::int64_t* lastTime) override;
    STDMETHODIMP GetConnectedMediaType(AM_MEDIA_TYPE* type) override;
    STDMETHODIMP SetRenderMode(int mode) override;
    STDMETHODIMP Reserved11() override;
    STDMETHODIMP Reserved12() override;
    STDMETHODIMP SetPlayRange(std::int64_t start, std::int64_t stop,
                              std::int64_t frameDuration) override;
    STDMETHODIMP SetMediaDuration(std::int64_t duration) override;
    STDMETHODIMP Reserved15() override;
    STDMETHODIMP EnableEndOfRangeNotify(int enable) override;
    STDMETHODIMP SetDiscardSamples(int discard) override;
    STDMETHODIMP GetRenderBusy(int* busy) override;
    STDMETHODIMP Reserved19() override;
    STDMETHODIMP SetFileType(int fileType) override;
    STDMETHODIMP SetMosaicRectangles(const MosaicBlockRect* rects, int count) override;
    STDMETHODIMP SetSourceKind(int kind) override;
    STDMETHODIMP SetVideoStandard(int standard) override;

    CallLog log;
    std::atomic<int> samples{0}; // rendered
    // GetConnectedMediaType hands the connection's type without its format block.
    bool withoutFormatBlock = false;
    std::atomic<int> busy{1};
    HRESULT statusResult = S_FALSE; // nonzero: the values are valid
    int statusPictures = 7;
    std::int64_t statusTime = 123456;
    std::vector<MosaicBlockRect> mosaic;

private:
    explicit FakeVideoRenderer(HRESULT* phr);
};

// The card audio renderer's fake: takes any audio, renders and ends on arrival, records every
// call.
class FakeAudioRenderer : public CBaseRenderer, public ITarnelAudioRenderer {
public:
    static FakeAudioRenderer* Create();

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample*) override {
        ++samples;
        return S_OK;
    }
    HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override {
        return S_OK;
    }
    // The end of the stream as well, on arrival: not held back until the graph's clock reaches
    // the last sample's time (a second of waiting for every clip played to its end).
    HRESULT SendEndOfStream() override {
        if (!IsEndOfStream() || IsEndOfStreamDelivered()) {
            return S_OK;
        }
        return NotifyEndOfStream();
    }

    STDMETHODIMP SetRenderChannel(int channel) override;
    STDMETHODIMP SetCardNumber(std::uint32_t cardNumber) override;
    STDMETHODIMP SetReserved(int value) override;
    STDMETHODIMP SetAudioVolumn(std::uint32_t level) override;
    STDMETHODIMP SetAudioChannel(int mode) override;
    STDMETHODIMP SetStartTimeStamp(std::int64_t cardTime) override;
    STDMETHODIMP SetRenderMode(int mode) override;
    STDMETHODIMP SetPlayRange(std::int64_t start, std::int64_t stop,
                              std::int64_t frameDuration) override;
    STDMETHODIMP EnableEndOfRangeNotify(int enable) override;
    STDMETHODIMP SetMediaDuration(std::int64_t duration) override;
    STDMETHODIMP SetDiscardSamples(int discard) override;
    STDMETHODIMP GetRenderBusy(int* busy) override;

    CallLog log;
    std::atomic<int> busy{1};
    std::atomic<int> samples{0}; // rendered

private:
    explicit FakeAudioRenderer(HRESULT* phr);
};

// One pin of a PinFilter.
struct PinDesc {
    std::wstring name;
    PIN_DIRECTION dir = PINDIR_OUTPUT;
    std::vector<CMediaType> types; // offered in this order; an input accepts their major types
    bool failTypes = false;        // EnumMediaTypes fails
};

// Seeking state shared by a PinFilter's output pins (media time only).
struct SeekState {
    std::mutex mutex;
    LONGLONG duration = 100 * UNITS;
    LONGLONG current = 0;
    LONGLONG stop = 100 * UNITS;
};

class PinFilterOutput;
class PinFilterInput;
class RecordingAdjust;
class FakeFileSource;
class FakeDmoWrapper;

// A filter with the pins it is given. Outputs connect with their own types and never deliver;
// with `seekable` they answer IMediaSeeking in media time. With `adjust` the filter offers a
// recording IVideoDecoderAdjust (pictures delivered: `delivered`).
class PinFilter : public CBaseFilter {
public:
    static PinFilter* Create(std::vector<PinDesc> pins, bool seekable = false,
                             REFCLSID clsid = GUID_NULL);
    ~PinFilter() override;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    IBaseFilter* filter() { return this; }
    // The pin by index, AddRef'd.
    IPin* Pin(int n);
    // Offers IVideoDecoderAdjust recording its calls into `log`.
    void EnableAdjust(CallLog* log, LONGLONG delivered);
    // Offers IFileSourceFilter (Load keeps the name in `loadedName`).
    void EnableFileSource();
    // Offers IDMOWrapperFilter (Init keeps the DMO's class id in `dmo`).
    void EnableDmoWrapper();

    std::string loadedName;
    CLSID dmo = GUID_NULL;

    SeekState seek;
    bool seekable = false;

private:
    PinFilter(std::vector<PinDesc> pins, bool seekable, REFCLSID clsid, HRESULT* phr);
    CCritSec m_lock;
    std::vector<CBasePin*> m_pins;
    RecordingAdjust* m_adjust = nullptr;
    FakeFileSource* m_fileSource = nullptr;
    FakeDmoWrapper* m_dmoWrapper = nullptr;
};

// A filter without pins whose Run fails.
class FailingRunFilter : public CBaseFilter {
public:
    static FailingRunFilter* Create();
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }
    STDMETHODIMP Run(REFERENCE_TIME) override { return E_FAIL; }

private:
    explicit FailingRunFilter(HRESULT* phr);
    CCritSec m_lock;
};

// Wraps a real graph manager: every call goes through except RemoveFilter of `refused`, which
// fails. Other interfaces are the inner graph's.
IGraphBuilder* CreateRefusingGraph(IGraphBuilder* inner, IBaseFilter* refused);

// An MPEG-2 video type with an MPEG2VIDEOINFO of the picture size and the sequence-header bytes.
CMediaType Mpeg2VideoType(const std::vector<BYTE>& sequence, int width = 720, int height = 576);
// A type of the major type and subtype without a format block.
CMediaType SimpleType(REFGUID major, REFGUID subtype);

} // namespace mediatest
