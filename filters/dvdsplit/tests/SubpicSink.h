// A sink for the Vob demultiplexer's output in test graphs: one input pin that takes DVD
// subpicture units and records, in order, every sample, new segment, end of stream and flush.
#pragma once

#include "dshow/streams.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace dvdtest {

struct SinkEvent {
    enum Kind { Sample, Segment, EndOfStream, BeginFlush, EndFlush } kind = Sample;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    double rate = 0.0;
    bool discontinuity = false;
    std::vector<std::uint8_t> data;
};

class CSubpicSinkPin;

class CSubpicSink : public CBaseFilter {
public:
    // A new sink whose pin takes `major` with the DVD subpicture subtype; the caller holds one
    // reference (Release it).
    static CSubpicSink* Create(const GUID& major = MEDIATYPE_Video);
    ~CSubpicSink() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    IBaseFilter* filter() { return this; }
    IPin* pin();

    std::vector<SinkEvent> events() const;
    std::vector<SinkEvent> samples() const;
    // Waits until `done` holds for the events (false after `timeoutMs`).
    bool WaitFor(const std::function<bool(const std::vector<SinkEvent>&)>& done,
                 int timeoutMs = 20000) const;
    bool WaitForSamples(std::size_t count, int timeoutMs = 20000) const;
    bool WaitForEndOfStream(int timeoutMs = 20000) const;
    void Clear();

private:
    friend class CSubpicSinkPin;
    CSubpicSink(const GUID& major, HRESULT* phr);
    void Record(SinkEvent e);

    CCritSec lock_;
    GUID major_;
    CSubpicSinkPin* pin_ = nullptr;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<SinkEvent> events_;
};

} // namespace dvdtest
