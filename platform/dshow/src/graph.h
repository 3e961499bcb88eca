// The filter graph manager (CLSID_FilterGraph).
#pragma once

#include "dshow/streams.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace dshow::detail {

// How long Stop, Pause and Run wait for the filters before they return S_FALSE.
inline constexpr DWORD kStateChangeWaitMs = 1000;
// How long a seek in a running graph waits for the renderers to hold their first samples
// before the clock restarts, so that the first samples are not late.
inline constexpr DWORD kCueWaitMs = 500;
// A run from stopped keeps the filters paused until every one of them has paused (the renderers
// hold their first samples), so that they all start together on one start time. A filter that
// never completes its pause (a renderer whose stream never delivers) holds the start at most
// this long; then the graph runs all the same.
inline constexpr DWORD kRunCueLimitMs = 5000;
// Stream time 0 lies this far after the moment of Run.
inline constexpr REFERENCE_TIME kRunLead = 10 * MILLISECONDS;

// The graph's state changes run on a thread of their own, one command after another, so that an
// application's Stop, Pause or Run returns even when a filter cannot change state at once (a
// renderer busy in its render call): the call waits a while, then returns S_FALSE and GetState
// reports the state the graph is going to until the change is done. The worker outlives the
// graph when a command still runs at the graph's final release.
struct StateWorker;

class CFilterGraph : public CUnknown,
                     public IGraphBuilder,
                     public IMediaControl,
                     public IMediaEventEx,
                     public IMediaSeeking,
                     public IMediaFilter,
                     public IMediaEventSink,
                     public IBasicAudio,
                     public IBasicVideo,
                     public IVideoWindow {
public:
    explicit CFilterGraph(LPUNKNOWN pUnk);
    ~CFilterGraph() override;
    static HRESULT Create(IUnknown* pUnkOuter, REFIID riid, void** ppv);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFilterGraph
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Reconnect(IPin* ppin) override;
    STDMETHODIMP Disconnect(IPin* ppin) override;
    STDMETHODIMP SetDefaultSyncSource() override;
    // IGraphBuilder
    STDMETHODIMP Connect(IPin* ppinOut, IPin* ppinIn) override;
    STDMETHODIMP Render(IPin* ppinOut) override;
    STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
    STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                 IBaseFilter** ppFilter) override;
    STDMETHODIMP SetLogFile(DWORD_PTR hFile) override;
    STDMETHODIMP Abort() override;
    STDMETHODIMP ShouldOperationContinue() override;

    // IMediaControl (Stop and Pause serve IMediaFilter too)
    STDMETHODIMP Run() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP GetState(LONG msTimeout, OAFilterState* pfs) override;
    STDMETHODIMP RenderFile(BSTR strFilename) override;
    STDMETHODIMP StopWhenReady() override;

    // IMediaFilter
    STDMETHODIMP GetClassID(CLSID* pClassID) override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

    // IMediaEvent(Ex)
    STDMETHODIMP GetEventHandle(OAEVENT* hEvent) override;
    STDMETHODIMP GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                          LONG msTimeout) override;
    STDMETHODIMP WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
    STDMETHODIMP CancelDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP RestoreDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
    STDMETHODIMP SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
    STDMETHODIMP SetNotifyFlags(LONG lNoNotifyFlags) override;
    STDMETHODIMP GetNotifyFlags(LONG* lplNoNotifyFlags) override;

    // IMediaEventSink
    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // IMediaSeeking
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    // IBasicAudio, IBasicVideo, IVideoWindow: passed to the first filter that has them.
    STDMETHODIMP put_Volume(LONG lVolume) override;
    STDMETHODIMP get_Volume(LONG* plVolume) override;
    STDMETHODIMP put_Balance(LONG lBalance) override;
    STDMETHODIMP get_Balance(LONG* plBalance) override;
    STDMETHODIMP get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) override;
    STDMETHODIMP get_VideoWidth(LONG* pVideoWidth) override;
    STDMETHODIMP get_VideoHeight(LONG* pVideoHeight) override;
    STDMETHODIMP GetVideoSize(LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP put_Visible(LONG Visible) override;
    STDMETHODIMP get_Visible(LONG* pVisible) override;
    STDMETHODIMP put_Owner(OAHWND Owner) override;
    STDMETHODIMP get_Owner(OAHWND* Owner) override;
    STDMETHODIMP put_MessageDrain(OAHWND Drain) override;
    STDMETHODIMP get_MessageDrain(OAHWND* Drain) override;
    STDMETHODIMP SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
    STDMETHODIMP GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;

    // For the worker: carries out one state change on the filters.
    HRESULT Execute(FILTER_STATE target, bool explicitStart, REFERENCE_TIME tStart,
                    const std::vector<IBaseFilter*>& filters);

private:
    struct Entry {
        IBaseFilter* filter;
        std::wstring name;
    };

    // ---- topology (caller holds m_graphLock) ----
    bool InGraph(IBaseFilter* filter);
    bool PinInGraph(IPin* pin);
    // What a direct and an intelligent connect both check first, under the graph lock: both
    // pins in this graph, the graph stopped, an output and an input.
    HRESULT CheckConnectable(IPin* ppinOut, IPin* ppinIn);
    HRESULT ConnectInternal(IPin* out, IPin* in, int depth, std::vector<IBaseFilter*>& chain);
    bool ConnectThrough(IPin* out, IBaseFilter* via, IPin* in, int depth,
                        std::vector<IBaseFilter*>& chain);
    HRESULT RenderInternal(IPin* out, int depth, std::vector<IBaseFilter*>& chain);
    // After `out` reached a renderer through other filters, renders the outputs those filters
    // left unconnected (a splitter's other streams). Counts the outputs tried and those rendered
    // whole.
    void RenderBranches(IPin* out, int depth, std::vector<IBaseFilter*>& chain, size_t* tried,
                        size_t* rendered);
    HRESULT AddRegisteredFilter(const CLSID& clsid, const std::wstring& name, IBaseFilter** out);
    void RemoveFilterInternal(IBaseFilter* filter);
    // Filters ordered from the renderers upstream (AddRef'd).
    std::vector<IBaseFilter*> SortedFilters();
    std::vector<IBaseFilter*> Renderers(bool connectedOnly);

    // ---- state ----
    HRESULT ChangeState(FILTER_STATE target, bool explicitStart, REFERENCE_TIME tStart);
    // Waits (on the worker) until every filter has completed its pause: true when they have,
    // false when the limit passed or another state change was asked for meanwhile.
    bool WaitForPause(const std::vector<IBaseFilter*>& filters);
    // Waits until no state change is pending; false when `milliseconds` passed first.
    bool WaitIdle(DWORD milliseconds);
    void ChooseDefaultClock();
    void ApplyClock(IReferenceClock* clock);
    REFERENCE_TIME StreamTimeNow();

    // ---- seeking (over a snapshot of the filters, so the worker can use them too) ----
    // The IMediaSeeking of the renderers among `filters` (AddRef'd).
    static std::vector<IMediaSeeking*> SeekingRenderers(const std::vector<IBaseFilter*>& filters);
    // The seeking interfaces of the graph's renderers, each held until the set goes: what every
    // seeking call of the graph fans out to. Made under m_graphLock, from the graph's filters
    // or from a list the caller holds.
    class RendererSeeking {
    public:
        // `keepFilters`: the graph's filters are held too, for the caller's use (filters()).
        explicit RendererSeeking(CFilterGraph& graph, bool keepFilters = false);
        explicit RendererSeeking(const std::vector<IBaseFilter*>& filters)
            : m_seekers(SeekingRenderers(filters)) {}
        ~RendererSeeking();
        RendererSeeking(const RendererSeeking&) = delete;
        RendererSeeking& operator=(const RendererSeeking&) = delete;

        bool empty() const { return m_seekers.empty(); }
        std::size_t size() const { return m_seekers.size(); }
        IMediaSeeking* operator[](std::size_t i) const { return m_seekers[i]; }
        auto begin() const { return m_seekers.begin(); }
        auto end() const { return m_seekers.end(); }
        const std::vector<IMediaSeeking*>& all() const { return m_seekers; }
        operator const std::vector<IMediaSeeking*>&() const { return m_seekers; }
        const std::vector<IBaseFilter*>& filters() const { return m_filters; }
        // The answer of the first renderer, which stands for the graph; `none` without one.
        template <typename Ask> HRESULT First(Ask ask, HRESULT none) const {
            return m_seekers.empty() ? none : ask(m_seekers[0]);
        }

    private:
        std::vector<IBaseFilter*> m_filters;
        std::vector<IMediaSeeking*> m_seekers;
    };
    // The position now in media time, limited to the stop position and the duration.
    HRESULT CurrentMediaTime(const std::vector<IBaseFilter*>& filters, LONGLONG* pos);
    HRESULT ToMediaTime(IMediaSeeking* seeking, LONGLONG value, const GUID& format, LONGLONG* out);
    HRESULT FromMediaTime(IMediaSeeking* seeking, LONGLONG value, const GUID& format,
                          LONGLONG* out);
    // The end of the stream in the current format: the stop position, or the duration when
    // that is earlier; E_FAIL when no renderer knows.
    HRESULT EndPosition(const std::vector<IMediaSeeking*>& seekers, LONGLONG* end);

    // ---- events ----
    void PostEvent(LONG code, LONG_PTR p1, LONG_PTR p2);
    void ResetCompletion();

    template <typename Interface> HRESULT FirstFilterWith(REFIID riid, Interface** out);

    CCritSec m_graphLock;
    std::vector<Entry> m_filters;
    std::atomic<LONG> m_version{0};

    // State and time, guarded by m_stateMutex.
    std::mutex m_stateMutex;
    FILTER_STATE m_state = State_Stopped;  // what the filters were last told
    FILTER_STATE m_target = State_Stopped; // what the last request asked
    IReferenceClock* m_pClock = nullptr;
    bool m_clockChosen = false;
    REFERENCE_TIME m_tStart = 0; // clock time of stream time 0 while running
    REFERENCE_TIME m_tPausedStreamTime = 0;
    bool m_restartStreamTime = true; // the next run starts stream time at 0
    LONGLONG m_segmentStart = 0;     // media time at stream time 0
    double m_rate = 1.0;
    GUID m_timeFormat = TIME_FORMAT_MEDIA_TIME;
    std::shared_ptr<StateWorker> m_worker;

    // Events, guarded by m_eventMutex.
    struct Event {
        LONG code;
        LONG_PTR p1;
        LONG_PTR p2;
    };
    std::mutex m_eventMutex;
    std::condition_variable m_eventAdded;
    std::deque<Event> m_events;
    HANDLE m_hEvent = nullptr;
    std::vector<IUnknown*> m_renderers; // identities counted for EC_COMPLETE (not counted refs)
    std::set<IUnknown*> m_completed;
    bool m_completePosted = false;
    bool m_defaultComplete = true;
    LONG m_notifyFlags = 0;
    OAHWND m_notifyWindow = 0;
    LONG m_notifyMessage = 0;
    LONG_PTR m_notifyInstance = 0;
};

} // namespace dshow::detail
