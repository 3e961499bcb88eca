// The demultiplexer filter: a container read through libavformat, one output pin per stream.
// Splitters pull the file through an input pin connected to a file source (IAsyncReader);
// sources open the file themselves (IFileSourceFilter). One implementation serves every class
// id; a profile per class id says which containers it takes and whether it offers subpictures.
#pragma once

#include "dsfilters/Filters.h"
#include "dshow/base/seeking.h"
#include "dsmedia/Demuxer.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dsfilters {

enum class SubpictureOutputs {
    Never,
    PerProgram, // the "Subpicture support" value of the running program's own key
    Default,    // the "Subpicture support" value of the default key
};

struct DemuxProfile {
    const CLSID* clsid;
    const wchar_t* name;
    bool source; // opens files itself (IFileSourceFilter) instead of pulling from an input
    std::vector<dsmedia::Container> containers;
    SubpictureOutputs subpictures;
};

const DemuxProfile* FindDemuxProfile(REFCLSID clsid);
const std::vector<DemuxProfile>& DemuxProfiles();

// Registry keys (under HKEY_CURRENT_USER) whose DWORD value "Subpicture support" switches the
// subpicture outputs on.
inline constexpr const char* kSubpictureValue = "Subpicture support";
inline constexpr const char* kDefaultSubpictureKey =
    "Software\\MainConcept\\MainConcept MPEG Demultiplexes\\Default";
inline constexpr const char* kPerProgramSubpictureKey =
    "Software\\Elecard\\Elecard MPEG Demultiplexer\\";

class CDemuxFilter;

class CDemuxInputPin : public CBasePin {
public:
    CDemuxInputPin(CDemuxFilter* filter, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }

private:
    CDemuxFilter* filter_;
};

class CDemuxOutputPin : public CBaseOutputPin, public CMediaTimeSeeking {
public:
    CDemuxOutputPin(CDemuxFilter* filter, CCritSec* lock, HRESULT* phr, const std::wstring& name,
                    const std::wstring& id, const dsmedia::StreamInfo& stream);
    ~CDemuxOutputPin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // IMediaSeeking: every pin seeks the whole filter, in media time (the base's formats).
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;

    int streamIndex() const { return stream_.index; }
    // Subpicture pins deliver from the reading thread itself, without a queue.
    bool direct() const { return stream_.kind == dsmedia::StreamKind::Subpicture; }
    const dsmedia::StreamInfo& stream() const { return stream_; }

    // The delivery queue and its thread (filter's streaming machinery).
    void Start(REFERENCE_TIME segmentStart, REFERENCE_TIME segmentStop, double rate);
    // Queues a packet (start already relative to the segment); waits while the queue is full.
    // False when the pin is stopping.
    bool Push(dsmedia::Packet&& packet);
    void PushEnd();
    // Stops the thread; with `flush`, queued packets are dropped.
    void Halt();

private:
    void Run(REFERENCE_TIME segmentStart, REFERENCE_TIME segmentStop, double rate);
    HRESULT DeliverPacket(const dsmedia::Packet& packet);

    CDemuxFilter* filter_;
    std::wstring id_;
    dsmedia::StreamInfo stream_;
    std::vector<CMediaType> types_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<dsmedia::Packet> queue_;
    std::size_t queuedBytes_ = 0;
    bool end_ = false;
    bool halt_ = false;
    bool discontinuity_ = true;
};

class CDemuxFilter : public CBaseFilter, public IFileSourceFilter {
    friend class CDemuxInputPin;
    friend class CDemuxOutputPin;

public:
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid);
    ~CDemuxFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    // IFileSourceFilter (sources only)
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

private:
    CDemuxFilter(LPUNKNOWN outer, HRESULT* phr, const DemuxProfile* profile);
    // Opens the container and makes the output pins.
    HRESULT Open(std::shared_ptr<dsmedia::ByteSource> source);
    void Close();
    bool SubpicturesWanted() const;
    HRESULT StartStreaming();
    void StopStreaming();
    void ReadLoop(REFERENCE_TIME start, REFERENCE_TIME stop);
    HRESULT Seek(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags);

    CCritSec lock_;
    CCritSec seekLock_;   // the positions
    CCritSec streamLock_; // starting and stopping the reading threads (after lock_)
    const DemuxProfile* profile_;
    CDemuxInputPin* input_ = nullptr;
    std::vector<CDemuxOutputPin*> outputs_;
    std::unique_ptr<dsmedia::Demuxer> demuxer_;
    std::wstring fileName_;
    REFERENCE_TIME duration_ = 0;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = 0;
    double rate_ = 1.0;
    std::thread reader_;
    std::atomic<bool> streaming_{false};
    std::atomic<bool> halt_{false};
};

} // namespace dsfilters
