// A recording renderer built on the real base renderer, and a small graph wrapper, for testing
// the stand-in filters inside real graphs.
#pragma once

#include "dsfilters/Filters.h"
#include "dshow/base/renderer.h"
#include "dshow/control.h"
#include "os_testing/os_testing.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace dstest {

// One sample as the recording renderer saw it.
struct Recorded {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool timed = false;
    bool discontinuity = false;
    std::vector<std::uint8_t> data; // pictures: kept for the first few only
    std::size_t size = 0;
    int flushes = 0; // flushes seen before this sample
};

// Renders packed 4:2:2 video or 16-bit PCM audio by recording it. Fails every other type.
class RecordingRenderer : public CBaseRenderer {
public:
    enum class Kind { Video, Audio };
    // A new renderer with one reference held by the caller (Release it). `paced`: samples wait
    // for their time on the clock (a late one may be dropped), else they are recorded on arrival.
    static RecordingRenderer* Create(Kind kind, bool paced = false);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    HRESULT BeginFlush() override;
    HRESULT EndOfStream() override;
    // Unpaced, every sample is recorded on arrival: a busy test machine must not make a late
    // picture go missing. The end of the stream is reported on the clock either way.
    HRESULT ShouldDrawSampleNow(IMediaSample* sample, REFERENCE_TIME* start,
                                REFERENCE_TIME* stop) override;

    std::vector<Recorded> samples() const;
    // Waits until at least `count` samples were recorded; false when `milliseconds` pass first.
    bool waitForSamples(std::size_t count, int milliseconds) const;
    // Samples after the last flush.
    std::vector<Recorded> samplesAfterFlush() const;
    int endOfStreams() const;
    // The connected picture size (video) or channels and rate (audio).
    int width() const { return width_; }
    int height() const { return height_; }
    int channels() const { return channels_; }
    int rate() const { return rate_; }
    IBaseFilter* filter() { return this; }
    IPin* pin() { return GetPin(0); }

private:
    RecordingRenderer(Kind kind, bool paced, HRESULT* phr);
    Kind kind_;
    bool paced_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Recorded> samples_;
    int flushes_ = 0;
    bool pendingDiscontinuity_ = false;
    int endOfStreams_ = 0;
    int width_ = 0;
    int height_ = 0;
    int channels_ = 0;
    int rate_ = 0;
};

// A filter graph of the graph layer with its control interfaces.
class Graph {
public:
    Graph();
    ~Graph();
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    bool ok() const { return graph_ != nullptr; }
    IGraphBuilder* builder() { return graph_; }
    IMediaSeeking* seeking() { return seeking_; }

    // Creates a filter by class id and adds it; null on failure (with the reason in *hr).
    IBaseFilter* Add(REFCLSID clsid, const wchar_t* name, HRESULT* hr = nullptr);
    HRESULT AddExisting(IBaseFilter* filter, const wchar_t* name);
    // Creates a file-source-like filter, adds it and loads the file.
    IBaseFilter* AddSource(REFCLSID clsid, const std::string& path, HRESULT* hr = nullptr);

    // The first pin of the direction (optionally whose name contains `part`, or offering the
    // major type); null when none. AddRef'd: Release.
    static IPin* FindPin(IBaseFilter* filter, PIN_DIRECTION dir, const wchar_t* part = nullptr);
    static IPin* FindPinOfType(IBaseFilter* filter, PIN_DIRECTION dir, REFGUID major, int skip = 0);
    static std::vector<std::wstring> PinNames(IBaseFilter* filter, PIN_DIRECTION dir);
    // Connects the first free output of `from` offering `major` (any when GUID_NULL) to the first
    // free input of `to`, through the graph (intelligent connect).
    HRESULT Connect(IBaseFilter* from, IBaseFilter* to, REFGUID major = GUID_NULL, int skip = 0);
    HRESULT ConnectPins(IPin* out, IPin* in);

    HRESULT Run();
    HRESULT Pause();
    HRESULT Stop();
    // Waits for EC_COMPLETE (true) or an abort event (false, code in *code) or the time-out.
    bool WaitForCompletion(int timeoutMs, LONG* code = nullptr);
    HRESULT SeekTo(REFERENCE_TIME position);

private:
    IGraphBuilder* graph_ = nullptr;
    IMediaControl* control_ = nullptr;
    IMediaEventEx* events_ = nullptr;
    IMediaSeeking* seeking_ = nullptr;
    std::vector<IBaseFilter*> filters_;
};

// Holds COM for the calling thread and points the registry at a private folder.
class ComScope {
public:
    ComScope();
    ~ComScope();
    const std::string& registryDir() const { return registry_.dir(); }

private:
    ostesting::TemporaryRegistry registry_; // made before COM starts, removed after it ends
};

// Sets HKEY_CURRENT_USER\<key>\<name> to a DWORD.
bool SetRegistryDword(const std::string& key, const char* name, DWORD value);

} // namespace dstest
