// The filter graph manager's IMediaSeeking: through the renderers to the upstream pins. The
// graph keeps the position itself: the media time where the current segment starts, plus the
// stream time times the rate.
#include "graph.h"

#include "pinutil.h"

#include <algorithm>

namespace dshow::detail {

// Keeps only renderers that expose IMediaSeeking, in the order of `filters`; each returned pointer
// carries the reference QueryInterface added.
std::vector<IMediaSeeking*>
CFilterGraph::SeekingRenderers(const std::vector<IBaseFilter*>& filters) {
    std::vector<IMediaSeeking*> result;
    for (IBaseFilter* f : filters) {
        if (!IsRenderer(f)) {
            continue;
        }
        IMediaSeeking* s = nullptr;
        if (SUCCEEDED(f->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&s)))) {
            result.push_back(s);
        }
    }
    return result;
}

// Takes the graph's sorted filters and their seeking renderers. With keepFilters false, the filter
// references are dropped at once and only the seeking interfaces are held.
CFilterGraph::RendererSeeking::RendererSeeking(CFilterGraph& graph, bool keepFilters)
    : m_filters(graph.SortedFilters()), m_seekers(SeekingRenderers(m_filters)) {
    if (!keepFilters) {
        ReleaseAll(m_filters);
    }
}

CFilterGraph::RendererSeeking::~RendererSeeking() {
    ReleaseAll(m_seekers);
    ReleaseAll(m_filters);
}

// Media time passes through unchanged; any other format is converted by the given renderer.
// FromMediaTime below does the reverse.
HRESULT CFilterGraph::ToMediaTime(IMediaSeeking* seeking, LONGLONG value, const GUID& format,
                                  LONGLONG* out) {
    if (format == TIME_FORMAT_MEDIA_TIME) {
        *out = value;
        return S_OK;
    }
    return seeking->ConvertTimeFormat(out, &TIME_FORMAT_MEDIA_TIME, value, &format);
}

HRESULT CFilterGraph::FromMediaTime(IMediaSeeking* seeking, LONGLONG value, const GUID& format,
                                    LONGLONG* out) {
    if (format == TIME_FORMAT_MEDIA_TIME) {
        *out = value;
        return S_OK;
    }
    return seeking->ConvertTimeFormat(out, &format, value, &TIME_FORMAT_MEDIA_TIME);
}

// For each renderer, the end is the smaller of stop and duration when both are known, and a
// duration counts only if it is above zero. The graph's end is the latest of these. For example,
// stop 8s with duration 10s gives 8s, and a second renderer with only duration 12s makes the end
// 12s. With no renderer able to answer, E_FAIL is returned and *end is untouched.
HRESULT CFilterGraph::EndPosition(const std::vector<IMediaSeeking*>& seekers, LONGLONG* end) {
    bool known = false;
    LONGLONG result = 0;
    for (IMediaSeeking* s : seekers) {
        LONGLONG stop = 0;
        LONGLONG duration = 0;
        bool haveStop = SUCCEEDED(s->GetStopPosition(&stop));
        bool haveDuration = SUCCEEDED(s->GetDuration(&duration)) && duration > 0;
        LONGLONG e = 0;
        if (haveStop && haveDuration) {
            e = std::min(stop, duration);
        } else if (haveStop || haveDuration) {
            e = haveStop ? stop : duration;
        } else {
            continue;
        }
        result = known ? std::max(result, e) : e;
        known = true;
    }
    if (!known) {
        return E_FAIL;
    }
    *end = result;
    return S_OK;
}

HRESULT CFilterGraph::CurrentMediaTime(const std::vector<IBaseFilter*>& filters, LONGLONG* pos) {
    LONGLONG current;
    GUID format;
    bool completed;
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        // Position is segment start plus stream time times rate. For example, a start of 5s with
        // 2s of stream time at rate 2.0 gives 9s.
        current =
            m_segmentStart + static_cast<LONGLONG>(static_cast<double>(StreamTimeNow()) * m_rate);
        format = m_timeFormat;
    }
    {
        // Completion is read under the event mutex, separately from the state snapshot above.
        std::lock_guard<std::mutex> events(m_eventMutex);
        completed = m_completePosted;
    }
    RendererSeeking seekers(filters);
    LONGLONG end = 0;
    LONGLONG endMedia = 0;
    // The end comes in the current time format and is converted through the first renderer; if
    // either step fails, the position is not clamped to the end.
    if (SUCCEEDED(EndPosition(seekers, &end)) &&
        SUCCEEDED(ToMediaTime(seekers[0], end, format, &endMedia))) {
        // Nothing plays past the end; once the graph completed, it is at the end.
        if (completed || current > endMedia) {
            current = endMedia;
        }
    }
    *pos = current < 0 ? 0 : current;
    return S_OK;
}

STDMETHODIMP CFilterGraph::GetCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    CAutoLock lock(&m_graphLock);
    RendererSeeking seekers(*this);
    // What every renderer can do; nothing when there is none.
    DWORD caps = seekers.empty() ? 0 : 0xFFFFFFFF;
    for (IMediaSeeking* s : seekers) {
        DWORD c = 0;
        caps &= SUCCEEDED(s->GetCapabilities(&c)) ? c : 0;
    }
    *pCapabilities = caps;
    return S_OK;
}

STDMETHODIMP CFilterGraph::CheckCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    DWORD have = 0;
    HRESULT hr = GetCapabilities(&have);
    if (FAILED(hr)) {
        return hr;
    }
    // *pCapabilities is narrowed to the bits the graph has. All of them gives S_OK, some gives
    // S_FALSE, none gives E_FAIL; asking for 0 gives S_OK.
    DWORD asked = *pCapabilities;
    *pCapabilities &= have;
    if (*pCapabilities == asked) {
        return S_OK;
    }
    return *pCapabilities != 0 ? S_FALSE : E_FAIL;
}

STDMETHODIMP CFilterGraph::IsFormatSupported(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    if (*pFormat == TIME_FORMAT_MEDIA_TIME) {
        return S_OK; // the graph itself counts in media time
    }
    CAutoLock lock(&m_graphLock);
    RendererSeeking seekers(*this);
    // Any format other than media time is S_OK only when every renderer answers S_OK; with no
    // renderers it is S_FALSE.
    HRESULT hr = seekers.empty() ? S_FALSE : S_OK;
    for (IMediaSeeking* s : seekers) {
        if (s->IsFormatSupported(pFormat) != S_OK) {
            hr = S_FALSE;
        }
    }
    return hr;
}

STDMETHODIMP CFilterGraph::QueryPreferredFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CFilterGraph::GetTimeFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    std::lock_guard<std::mutex> state(m_stateMutex);
    *pFormat = m_timeFormat;
    return S_OK;
}

STDMETHODIMP CFilterGraph::IsUsingTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    std::lock_guard<std::mutex> state(m_stateMutex);
    return *pFormat == m_timeFormat ? S_OK : S_FALSE;
}

STDMETHODIMP CFilterGraph::SetTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    CAutoLock lock(&m_graphLock);
    WaitIdle(os::INFINITE);
    // The lock and idle wait come first, so no other graph call runs while the renderers switch.
    RendererSeeking seekers(*this);
    GUID old;
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        old = m_timeFormat;
    }
    // Every renderer takes the format, or none does.
    HRESULT hr = S_OK;
    size_t done = 0;
    for (; done < seekers.size(); ++done) {
        hr = seekers[done]->SetTimeFormat(pFormat);
        if (FAILED(hr)) {
            break;
        }
    }
    // On failure, the renderers already switched are set back to the old format and m_timeFormat
    // is unchanged.
    if (FAILED(hr)) {
        for (size_t i = 0; i < done; ++i) {
            seekers[i]->SetTimeFormat(&old);
        }
    } else if (seekers.empty() && *pFormat != TIME_FORMAT_MEDIA_TIME) {
        hr = E_NOTIMPL;
    } else {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_timeFormat = *pFormat;
    }
    return hr;
}

namespace {

// The latest of the renderers' answers to `ask` (a success code of theirs becomes S_OK).
// Renderers that cannot tell (E_NOTIMPL) are passed over; another failure is the answer.
template <typename Ask>
HRESULT LatestOf(const std::vector<IMediaSeeking*>& seekers, LONGLONG* out, Ask ask) {
    // For example, answers of 10s, E_NOTIMPL and 12s give 12s.
    bool answered = false;
    LONGLONG latest = 0;
    for (IMediaSeeking* s : seekers) {
        LONGLONG value = 0;
        HRESULT hr = ask(s, &value);
        if (hr == E_NOTIMPL) {
            continue;
        }
        if (FAILED(hr)) {
            // Any other failure returns at once and leaves *out untouched.
            return hr;
        }
        latest = answered ? std::max(latest, value) : value;
        answered = true;
    }
    if (!answered) {
        return E_NOTIMPL;
    }
    *out = latest;
    return S_OK;
}

} // namespace

// The graph's duration is the latest renderer duration; no renderer able to answer gives
// E_NOTIMPL.
STDMETHODIMP CFilterGraph::GetDuration(LONGLONG* pDuration) {
    CheckPointer(pDuration, E_POINTER);
    CAutoLock lock(&m_graphLock);
    RendererSeeking seekers(*this);
    HRESULT hr = LatestOf(seekers, pDuration,
                          [](IMediaSeeking* s, LONGLONG* v) { return s->GetDuration(v); });
    return hr;
}

STDMETHODIMP CFilterGraph::GetStopPosition(LONGLONG* pStop) {
    CheckPointer(pStop, E_POINTER);
    CAutoLock lock(&m_graphLock);
    RendererSeeking seekers(*this);
    HRESULT hr = LatestOf(seekers, pStop,
                          [](IMediaSeeking* s, LONGLONG* v) { return s->GetStopPosition(v); });
    return hr;
}

// Computes the position in media time, then converts it through the first renderer when another
// format is set. Converting with no renderers gives E_NOTIMPL; *pCurrent is written only on
// success.
STDMETHODIMP CFilterGraph::GetCurrentPosition(LONGLONG* pCurrent) {
    CheckPointer(pCurrent, E_POINTER);
    CAutoLock lock(&m_graphLock);
    std::vector<IBaseFilter*> filters = SortedFilters();
    LONGLONG media = 0;
    HRESULT hr = CurrentMediaTime(filters, &media);
    GUID format;
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        format = m_timeFormat;
    }
    if (SUCCEEDED(hr) && format != TIME_FORMAT_MEDIA_TIME) {
        RendererSeeking seekers(filters);
        hr = seekers.empty() ? E_NOTIMPL : FromMediaTime(seekers[0], media, format, &media);
    }
    ReleaseAll(filters);
    if (SUCCEEDED(hr)) {
        *pCurrent = media;
    }
    return hr;
}

// A null format means the current one. Equal formats are copied without taking the graph lock;
// otherwise the first renderer converts.
STDMETHODIMP CFilterGraph::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                             LONGLONG Source, const GUID* pSourceFormat) {
    CheckPointer(pTarget, E_POINTER);
    GUID current;
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        current = m_timeFormat;
    }
    const GUID& target = pTargetFormat != nullptr ? *pTargetFormat : current;
    const GUID& source = pSourceFormat != nullptr ? *pSourceFormat : current;
    if (target == source) {
        *pTarget = Source;
        return S_OK;
    }
    CAutoLock lock(&m_graphLock);
    RendererSeeking seekers(*this);
    HRESULT hr = seekers.empty() ? E_NOTIMPL
                                 : seekers[0]->ConvertTimeFormat(pTarget, &target, Source, &source);
    return hr;
}

STDMETHODIMP CFilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                        DWORD dwStopFlags) {
    DWORD startBits = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    DWORD stopBits = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    // A null pointer is an error only when its flags ask for positioning.
    if ((startBits != 0 && pCurrent == nullptr) || (stopBits != 0 && pStop == nullptr)) {
        return E_POINTER;
    }
    CAutoLock lock(&m_graphLock);
    WaitIdle(os::INFINITE);
    std::vector<IBaseFilter*> filters = SortedFilters();
    RendererSeeking seekers(filters);
    // No seeking renderer gives E_NOTIMPL even for a call that moves nothing, because this check
    // comes first.
    if (seekers.empty()) {
        ReleaseAll(filters);
        return E_NOTIMPL;
    }
    if (startBits == 0 && stopBits == 0) {
        ReleaseAll(filters);
        return S_OK; // nothing to move
    }
    GUID format;
    FILTER_STATE state;
    {
        std::lock_guard<std::mutex> s(m_stateMutex);
        format = m_timeFormat;
        state = m_state;
    }

    // Positions relative to now or to the stop are made absolute here: the sources count from
    // their segment, the graph from what is playing.
    LONGLONG current = 0;
    LONGLONG stop = 0;
    DWORD currentFlags = dwCurrentFlags;
    DWORD stopFlags = dwStopFlags;
    // Relative and incremental starts both add to the current position in the current format. For
    // example, now 4s with *pCurrent 2s gives an absolute 6s.
    if (startBits == AM_SEEKING_RelativePositioning ||
        startBits == AM_SEEKING_IncrementalPositioning) {
        LONGLONG now = 0;
        CurrentMediaTime(filters, &now);
        FromMediaTime(seekers[0], now, format, &now);
        current = now + *pCurrent;
        currentFlags =
            (currentFlags & ~AM_SEEKING_PositioningBitsMask) | AM_SEEKING_AbsolutePositioning;
    } else if (startBits == AM_SEEKING_AbsolutePositioning) {
        current = *pCurrent;
    }
    // The first renderer's old stop is the base; 10s with *pStop of -3s gives 7s. If that query
    // fails, oldStop stays 0.
    if (stopBits == AM_SEEKING_RelativePositioning) {
        LONGLONG oldStop = 0;
        seekers[0]->GetStopPosition(&oldStop);
        stop = oldStop + *pStop;
        stopFlags = (stopFlags & ~AM_SEEKING_PositioningBitsMask) | AM_SEEKING_AbsolutePositioning;
    } else if (stopBits == AM_SEEKING_IncrementalPositioning) {
        // An incremental stop counts from the new start when one is given, else from 0. For
        // example, start 6s with *pStop 5s gives 11s.
        stop = (startBits != 0 ? current : 0) + *pStop;
        stopFlags = (stopFlags & ~AM_SEEKING_PositioningBitsMask) | AM_SEEKING_AbsolutePositioning;
    } else if (stopBits == AM_SEEKING_AbsolutePositioning) {
        stop = *pStop;
    }
    if (startBits != 0 && current < 0) {
        current = 0;
    }

    // A running graph pauses for the seek and runs again with the stream time from zero.
    bool wasRunning = state == State_Running;
    // Only a seek that moves the start pauses a running graph. The paused stream time is recorded
    // under the state mutex.
    if (wasRunning && startBits != 0) {
        for (IBaseFilter* f : filters) {
            f->Pause();
        }
        std::lock_guard<std::mutex> s(m_stateMutex);
        m_tPausedStreamTime = StreamTimeNow();
        m_state = State_Paused;
    }

    // Every renderer passes the seek upstream. The first failure is the answer: a stream that
    // did not move (audio or video) is not hidden behind another that did. A renderer with
    // nothing upstream that seeks (E_NOTIMPL) is passed over, unless no renderer can seek.
    bool anySucceeded = false;
    HRESULT hr = S_OK;
    bool anySeeks = false;
    for (IMediaSeeking* s : seekers) {
        // Each renderer gets its own copy of the positions. ReturnTime is stripped because the
        // graph fills in returned times itself at the end.
        LONGLONG c = current;
        LONGLONG e = stop;
        HRESULT one =
            s->SetPositions(startBits != 0 ? &c : nullptr, currentFlags & ~AM_SEEKING_ReturnTime,
                            stopBits != 0 ? &e : nullptr, stopFlags & ~AM_SEEKING_ReturnTime);
        if (one == E_NOTIMPL) {
            continue;
        }
        anySeeks = true;
        if (SUCCEEDED(one)) {
            anySucceeded = true;
        } else if (SUCCEEDED(hr)) {
            hr = one;
        }
    }
    // If every renderer answered E_NOTIMPL, the seek as a whole is E_NOTIMPL.
    if (!anySeeks) {
        hr = E_NOTIMPL;
    }

    // The streams that did move start their new segment: the graph's position follows them.
    if (anySucceeded && startBits != 0) {
        // The new segment start is kept in media time. The restart flag and the zeroed paused time
        // make the stream time count from zero in the new segment.
        LONGLONG media = current;
        ToMediaTime(seekers[0], current, format, &media);
        {
            std::lock_guard<std::mutex> s(m_stateMutex);
            m_segmentStart = media;
            m_restartStreamTime = true;
            m_tPausedStreamTime = 0;
        }
        ResetCompletion();
    }

    if (wasRunning && startBits != 0) {
        // The renderers hold the first samples of the new segment before the clock restarts.
        for (IBaseFilter* f : filters) {
            FILTER_STATE fs;
            // The GetState result is ignored; each call only waits up to kCueWaitMs for that
            // filter to settle.
            f->GetState(kCueWaitMs, &fs);
        }
        IReferenceClock* clock = nullptr;
        {
            std::lock_guard<std::mutex> s(m_stateMutex);
            clock = m_pClock;
            if (clock != nullptr) {
                clock->AddRef();
            }
        }
        REFERENCE_TIME now = 0;
        if (clock != nullptr) {
            clock->GetTime(&now);
            clock->Release();
        }
        // Without a clock, `now` stays 0, so the start time is kRunLead alone.
        REFERENCE_TIME tStart = now + kRunLead;
        {
            std::lock_guard<std::mutex> s(m_stateMutex);
            m_tStart = tStart;
            m_restartStreamTime = false;
        }
        for (IBaseFilter* f : filters) {
            f->Run(tStart);
        }
        std::lock_guard<std::mutex> s(m_stateMutex);
        m_state = State_Running;
    }

    if (SUCCEEDED(hr)) {
        // The returned current position is the absolute value computed here, in the current
        // format. The returned stop is read back from the first renderer.
        if ((dwCurrentFlags & AM_SEEKING_ReturnTime) && pCurrent != nullptr) {
            *pCurrent = current;
        }
        if ((dwStopFlags & AM_SEEKING_ReturnTime) && pStop != nullptr) {
            seekers[0]->GetStopPosition(pStop);
        }
    }
    ReleaseAll(filters);
    return hr;
}

// Either pointer may be null; a failure reading the current position skips the stop.
STDMETHODIMP CFilterGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    HRESULT hr = S_OK;
    if (pCurrent != nullptr) {
        hr = GetCurrentPosition(pCurrent);
        if (FAILED(hr)) {
            return hr;
        }
    }
    if (pStop != nullptr) {
        hr = GetStopPosition(pStop);
    }
    return hr;
}

STDMETHODIMP CFilterGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    CAutoLock lock(&m_graphLock);
    RendererSeeking seekers(*this);
    // Only the first renderer is asked, and both pointers are passed to it unchecked.
    HRESULT hr = seekers.empty() ? E_NOTIMPL : seekers[0]->GetAvailable(pEarliest, pLatest);
    return hr;
}

// Zero is rejected. The position is read at the old rate before any renderer changes. On the first
// renderer failure the rest are not asked and m_rate is unchanged. Then the graph lock is
// released, and SetPositions takes it again to restart the segment here.
STDMETHODIMP CFilterGraph::SetRate(double dRate) {
    if (dRate == 0.0) {
        return E_INVALIDARG;
    }
    LONGLONG here = 0;
    {
        CAutoLock lock(&m_graphLock);
        WaitIdle(os::INFINITE);
        std::vector<IBaseFilter*> filters = SortedFilters();
        RendererSeeking seekers(filters);
        if (seekers.empty()) {
            ReleaseAll(filters);
            return E_NOTIMPL;
        }
        CurrentMediaTime(filters, &here);
        HRESULT hr = S_OK;
        for (IMediaSeeking* s : seekers) {
            hr = s->SetRate(dRate);
            if (FAILED(hr)) {
                break;
            }
        }
        ReleaseAll(filters);
        if (FAILED(hr)) {
            return hr;
        }
        std::lock_guard<std::mutex> s(m_stateMutex);
        m_rate = dRate;
    }
    // The new rate applies from where the graph is now: the stream restarts there.
    GUID format;
    {
        std::lock_guard<std::mutex> s(m_stateMutex);
        format = m_timeFormat;
    }
    LONGLONG position = here;
    // SetPositions takes values in the current format; if conversion fails, the media-time value
    // is passed as it is.
    if (format != TIME_FORMAT_MEDIA_TIME) {
        LONGLONG converted = 0;
        if (SUCCEEDED(ConvertTimeFormat(&converted, &format, here, &TIME_FORMAT_MEDIA_TIME))) {
            position = converted;
        }
    }
    return SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                        AM_SEEKING_NoPositioning);
}

STDMETHODIMP CFilterGraph::GetRate(double* pdRate) {
    CheckPointer(pdRate, E_POINTER);
    std::lock_guard<std::mutex> s(m_stateMutex);
    *pdRate = m_rate;
    return S_OK;
}

STDMETHODIMP CFilterGraph::GetPreroll(LONGLONG* pllPreroll) {
    CheckPointer(pllPreroll, E_POINTER);
    CAutoLock lock(&m_graphLock);
    RendererSeeking seekers(*this);
    *pllPreroll = 0;
    HRESULT hr = seekers.empty() ? S_OK : seekers[0]->GetPreroll(pllPreroll);
    // The first renderer's preroll is reported; with no renderers it is 0, and a renderer failure
    // is still reported as S_OK.
    return FAILED(hr) ? S_OK : hr;
}

} // namespace dshow::detail
