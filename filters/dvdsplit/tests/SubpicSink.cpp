/*
 * A DirectShow test filter with one input pin that accepts only DVD subpicture media under the
 * major type given at creation. It records everything the pin receives. Samples, end of stream,
 * both flush calls and new segments each become a SinkEvent, appended under a mutex, and each
 * append wakes every waiter on a condition variable. Tests read copies through events() or
 * samples(), or block in WaitFor and its two helpers until a condition on the list holds or the
 * timeout passes. Clear empties the list between runs.
 */
#include "SubpicSink.h"

#include <chrono>

namespace dvdtest {

// {6C1D3B52-0E5A-4F3B-9E0E-2B7B1C8E4A10}
DEFINE_GUID(CLSID_SubpicSink, 0x6C1D3B52, 0x0E5A, 0x4F3B, 0x9E, 0x0E, 0x2B, 0x7B, 0x1C, 0x8E, 0x4A,
            0x10);

class CSubpicSinkPin : public CBaseInputPin {
public:
    // The pin shares the filter's lock. It keeps the owner to record events and to read the
    // accepted major type.
    CSubpicSinkPin(CSubpicSink* sink, CCritSec* lock, HRESULT* phr)
        : CBaseInputPin(NAME("subpicture sink input"), sink, lock, phr, L"In"), sink_(sink) {}

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        return pmt->majortype == sink_->major_ && pmt->subtype == MEDIASUBTYPE_DVD_SUBPICTURE
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    STDMETHODIMP Receive(IMediaSample* sample) override {
        // Any result other than S_OK from the base check is returned unchanged, and nothing is
        // recorded.
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK) {
            return hr;
        }
        SinkEvent e;
        e.kind = SinkEvent::Sample;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The bytes are copied so the event outlives the sample.
        e.data.assign(data, data + sample->GetActualDataLength());
        sample->GetTime(&e.start, &e.stop);
        e.discontinuity = sample->IsDiscontinuity() == S_OK;
        sink_->Record(std::move(e));
        return S_OK;
    }
    STDMETHODIMP EndOfStream() override {
        SinkEvent e;
        e.kind = SinkEvent::EndOfStream;
        sink_->Record(e);
        return S_OK;
    }
    STDMETHODIMP BeginFlush() override {
        // The flush is recorded after the base class starts it. EndFlush records before calling
        // the base class, so both events fall inside the flush.
        CBaseInputPin::BeginFlush();
        SinkEvent e;
        e.kind = SinkEvent::BeginFlush;
        sink_->Record(e);
        return S_OK;
    }
    STDMETHODIMP EndFlush() override {
        SinkEvent e;
        e.kind = SinkEvent::EndFlush;
        sink_->Record(e);
        return CBaseInputPin::EndFlush();
    }
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
        // The base class stores the segment values. The event keeps its own copy for the tests.
        CBasePin::NewSegment(start, stop, rate);
        SinkEvent e;
        e.kind = SinkEvent::Segment;
        e.start = start;
        e.stop = stop;
        e.rate = rate;
        sink_->Record(e);
        return S_OK;
    }

private:
    CSubpicSink* sink_;
};

CSubpicSink::CSubpicSink(const GUID& major, HRESULT* phr)
    : CBaseFilter(NAME("subpicture sink"), nullptr, &lock_, CLSID_SubpicSink, phr), major_(major) {
    // The pin is made after the filter base and deleted in the destructor.
    pin_ = new CSubpicSinkPin(this, &lock_, phr);
}

CSubpicSink::~CSubpicSink() {
    delete pin_;
}

CSubpicSink* CSubpicSink::Create(const GUID& major) {
    HRESULT hr = S_OK;
    auto* sink = new CSubpicSink(major, &hr);
    // Adds one reference, so the caller starts out owning a count of one.
    sink->NonDelegatingAddRef();
    return sink;
}

CBasePin* CSubpicSink::GetPin(int n) {
    // Only index 0 has a pin.
    return n == 0 ? pin_ : nullptr;
}

IPin* CSubpicSink::pin() {
    return pin_;
}

void CSubpicSink::Record(SinkEvent e) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(std::move(e));
    changed_.notify_all();
}

std::vector<SinkEvent> CSubpicSink::events() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
}

std::vector<SinkEvent> CSubpicSink::samples() const {
    std::vector<SinkEvent> out;
    // Filters a copy taken under the lock, so the mutex is not held while filtering.
    for (auto& e : events()) {
        if (e.kind == SinkEvent::Sample) {
            out.push_back(e);
        }
    }
    return out;
}

bool CSubpicSink::WaitFor(const std::function<bool(const std::vector<SinkEvent>&)>& done,
                          int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // done runs with the mutex held and is tested before any wait. The result is false only if the
    // timeout passes while done is still false. done must not call events(), which would lock the
    // same mutex.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return done(events_); });
}

bool CSubpicSink::WaitForSamples(std::size_t count, int timeoutMs) const {
    // Counts every sample in the list, including those recorded before the call. Clear first to
    // count only new ones.
    return WaitFor(
        [count](const std::vector<SinkEvent>& events) {
            std::size_t n = 0;
            for (const auto& e : events) {
                n += e.kind == SinkEvent::Sample ? 1 : 0;
            }
            return n >= count;
        },
        timeoutMs);
}

bool CSubpicSink::WaitForEndOfStream(int timeoutMs) const {
    return WaitFor(
        [](const std::vector<SinkEvent>& events) {
            for (const auto& e : events) {
                if (e.kind == SinkEvent::EndOfStream) {
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

void CSubpicSink::Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.clear();
}

} // namespace dvdtest
