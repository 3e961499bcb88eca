// The graph helper of the test kit: a filter graph of the graph layer with its control
// interfaces, filters added by class id or as objects, pins found by direction, name or type,
// connections through intelligent connect, and waits for the graph's events. Used by the graph
// layer's tests and, with the harness of GraphHarness.h, by every test that builds graphs of the
// stand-in filters.
#pragma once

#include "dshow/control.h"
#include "dshow/strmif.h"

#include <string>
#include <vector>

namespace dstest {

// A filter graph of the graph layer with its control interfaces.
class Graph {
public:
    Graph();
    ~Graph();
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    bool ok() const { return graph_ != nullptr; }
    IGraphBuilder* builder() { return graph_; }
    IMediaControl* control() { return control_; }
    IMediaEventEx* events() { return events_; }
    IMediaSeeking* seeking() { return seeking_; }
    IMediaFilter* mediaFilter() { return mediaFilter_; }

    // Stops the graph, removes and releases the filters it added and lets go of the graph;
    // returns the graph's last reference count (0 when nothing else holds it). The
    // destructor does it when the test did not.
    ULONG Close();
    // Hands the graph's control interface over to the caller, who releases it; a graph without
    // it is closed without a stop.
    IMediaControl* TakeControl() {
        IMediaControl* c = control_;
        control_ = nullptr;
        return c;
    }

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
    // Runs the graph as a host does: when Run answers S_FALSE (a filter has not finished the
    // change yet), waits up to `timeoutMs` for it with GetState. S_OK once every filter runs;
    // otherwise Run's failure, or GetState's answer (VFW_S_STATE_INTERMEDIATE when the change did
    // not finish in time).
    HRESULT RunAndWait(LONG timeoutMs = 30000);
    HRESULT Pause();
    HRESULT Stop();
    // Waits for EC_COMPLETE (true) or an abort event (false, code in *code) or the time-out.
    bool WaitForCompletion(int timeoutMs, LONG* code = nullptr);
    // The next event (E_ABORT when none came within `ms`).
    HRESULT NextEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG ms);
    // Waits for an event of the code, skipping others; false when none came within `ms`.
    bool WaitForEvent(LONG wanted, LONG ms, LONG_PTR* p1 = nullptr, LONG_PTR* p2 = nullptr);
    HRESULT SeekTo(REFERENCE_TIME position);

private:
    IGraphBuilder* graph_ = nullptr;
    IMediaControl* control_ = nullptr;
    IMediaEventEx* events_ = nullptr;
    IMediaSeeking* seeking_ = nullptr;
    IMediaFilter* mediaFilter_ = nullptr;
    std::vector<IBaseFilter*> filters_;
};

} // namespace dstest
