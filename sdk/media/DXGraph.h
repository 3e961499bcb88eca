// CDXGraph: one filter graph manager of the SDK with its capture graph builder and control
// interfaces, and the helpers every graph builder uses (adding filters, finding pins, connecting,
// seeking in media time, video input devices, property frames).
//
// Results: operations returning int give 1 for success and 0 for failure; the lower helpers
// return the HRESULT itself. Nothing logs, nothing throws. Interface references handed out
// (pins, filters) carry one reference that the caller releases.
//
// Threads: a graph is created on one thread, which initialises COM (apartment-threaded) for it;
// its operations may be called from any thread of the process, one at a time (the callers
// serialise them).
#pragma once

#include "dshow/dshow.h"

#include <cstdint>

class CDXGraph {
public:
    // The most pins a multi-pin search collects and the most audio subtypes the callers keep.
    static constexpr int kMaxPins = 16;
    static constexpr int kMaxAudioSubtypes = 16;
    // GetGraphState's codes.
    static constexpr int kGraphStopped = 3;
    static constexpr int kGraphPaused = 1;
    static constexpr int kGraphRunning = 2;

    CDXGraph();
    virtual ~CDXGraph();
    CDXGraph(const CDXGraph&) = delete;
    CDXGraph& operator=(const CDXGraph&) = delete;

    // Initialises COM on the calling thread, creates the graph manager and the capture graph
    // builder, registers the graph in the running-object table and queries the control
    // interfaces. 0 when COM cannot be initialised in the apartment model (a multithreaded
    // thread), when a graph already exists (the first is kept) or when a creation fails; the COM
    // initialisation of a call that ends without a graph of its own is undone at once. The one
    // kept is undone by the destructor on the creating thread only (a graph made anew on another
    // thread after ReleaseGraph leaves that thread's initialisation in place).
    virtual int CreateGraph();
    // Revokes the running-object-table entry and releases every interface; the object is empty
    // again and CreateGraph may run anew.
    virtual void ReleaseGraph();
    // Adopts a graph manager made elsewhere (a reference of its own), registers it and queries
    // its interfaces; 1 at once for null (after the release).
    virtual int AttachGraph(IGraphBuilder* pGraph);

    // Queries the control interfaces from the graph manager, keeping whatever it gets, and
    // switches seeking to media time. 1 only when every query succeeded.
    int QueryGraphInterfaces();
    // Registers the graph manager as "FilterGraph <pointer> pid <process id>"; failures are
    // ignored.
    void RegisterInRunningObjectTable();

    // The state (stopped 3, paused 1, running 2; a change under way reports its target) with
    // 1, or 0 with 0.
    int GetGraphState(int* pState);
    int IsRunning();
    int IsStopped();
    int IsPaused();
    // 1 when the graph is in the state already or the change was accepted.
    int RunIfNotRunning();
    int StopIfNotStopped();
    int PauseIfNotPaused();

    int SetTimeFormatIfSupported(const GUID& format);
    // Positions in media time: the time format is switched for the call and restored; 1 only
    // when the call and the restore succeeded. A stop of 0 leaves the stop position as it is.
    int GetPositionsMediaTime(LONGLONG* pCurrent, LONGLONG* pStop);
    int SetPositionsMediaTime(LONGLONG current, LONGLONG stop);
    int GetDurationMediaTime(LONGLONG* pDuration);
    // Seeks to a key frame at `seconds` without changing the stop.
    int SetPositionSeconds(double seconds);
    int SetRate(double rate);

    // Creates a filter (in-process server) and adds it under `name`; on failure nothing is left
    // and *ppFilter is null.
    HRESULT AddFilterByClsid(REFCLSID clsid, LPCWSTR name, IBaseFilter** ppFilter);
    // Creates the DMO wrapper filter for the DMO and adds it under `name`.
    HRESULT AddDmoFilter(REFCLSID clsidDmo, REFGUID category, LPCWSTR name, IBaseFilter** ppFilter);
    HRESULT AddFilterToGraph(IBaseFilter* pFilter, LPCWSTR name);
    int RemoveFilter(IBaseFilter* pFilter);
    HRESULT DisconnectPin(IPin* pPin);
    // Stops the graph and removes every filter. E_FAIL when the filters cannot be enumerated or
    // a removal is refused (the rest stay).
    HRESULT RemoveAllFilters();

    // Pin searches: free pins (not connected) of a direction (0 input, 1 output) in the filter's
    // order. E_FAIL when none matches or a pin's media types cannot be enumerated.
    HRESULT FindUnconnectedPin(IBaseFilter* pFilter, int direction, IPin** ppPin);
    // With a media type of that major type; `pType`, when given, receives a copy of it (free it
    // with FreeMediaType).
    HRESULT FindUnconnectedPinOfType(IBaseFilter* pFilter, int direction, REFGUID majorType,
                                     IPin** ppPin, AM_MEDIA_TYPE* pType = nullptr);
    // An output offering video other than DVD subpictures.
    HRESULT FindVideoOutputPin(IBaseFilter* pFilter, IPin** ppPin);
    // Every matching pin, up to kMaxPins, into `pins` (the caller's array of kMaxPins); S_OK
    // also when none matched. `pType` receives the matching type of the last pin collected.
    HRESULT FindUnconnectedPinsOfType(IBaseFilter* pFilter, int direction, REFGUID majorType,
                                      AM_MEDIA_TYPE* pType, int* pCount, IPin** pins);
    // A free pin (wantInput 0: output) whose name contains `namePart`; any free pin of the
    // direction when it is null.
    HRESULT FindPinByName(IBaseFilter* pFilter, int wantInput, const char* namePart, IPin** ppPin);

    // Connections through the graph manager (intelligent connect). E_POINTER without a graph
    // manager or with a null argument; a pin search's error; else the connection's HRESULT.
    HRESULT ConnectPinToFilter(IPin* pOutput, IBaseFilter* pDownstream);
    HRESULT ConnectPinToFilterByType(IPin* pOutput, IBaseFilter* pDownstream, REFGUID majorType);
    HRESULT ConnectFilters(IBaseFilter* pUpstream, IBaseFilter* pDownstream);
    HRESULT ConnectFiltersByOutputType(IBaseFilter* pUpstream, IBaseFilter* pDownstream,
                                       REFGUID majorType);
    HRESULT ConnectFiltersByType(IBaseFilter* pUpstream, IBaseFilter* pDownstream,
                                 REFGUID outputMajorType, REFGUID inputMajorType);
    HRESULT ConnectVideoOutputToFilter(IBaseFilter* pUpstream, IBaseFilter* pDownstream);

    // The subtype of the pin's first audio type; E_FAIL when it has none.
    HRESULT GetAudioSubtype(IPin* pPin, GUID* pSubtype);
    // The pin's audio subtypes in its order, at most `capacity`: S_OK when some were found,
    // S_FALSE (1) when none, E_FAIL when the types cannot be enumerated.
    HRESULT GetAudioSubtypes(IPin* pPin, GUID* subtypes, int capacity, int* pCount);

    // The video input devices, from the start; S_FALSE with null when there are none.
    HRESULT CreateVideoInputEnumerator(IEnumMoniker** ppEnum);
    // The device whose friendly name equals `name` exactly (letter case counts).
    HRESULT FindDeviceByFriendlyName(IEnumMoniker* pEnum, const char* name, IBaseFilter** ppFilter);
    HRESULT FindCaptureInterface(const GUID* pCategory, const GUID* pMajorType,
                                 IBaseFilter* pFilter, REFIID riid, void** ppInterface);

    // Builds the graph that plays the file (name in the ANSI code page, here UTF-8).
    int RenderFile(const char* fileName);
    // The filter's property frame (modal; the layer's frame shows nothing and returns at once).
    int ShowFilterPropertyFrame(IBaseFilter* pFilter, const char* caption);
    int ShowFilterPropertyPages(IBaseFilter* pFilter);

    IGraphBuilder* pGraphBuilder = nullptr;
    IMediaControl* pMediaControl = nullptr;
    IMediaEventEx* pMediaEvent = nullptr;
    IBasicVideo* pBasicVideo = nullptr;
    IBasicAudio* pBasicAudio = nullptr;
    IVideoWindow* pVideoWindow = nullptr;
    IMediaSeeking* pMediaSeeking = nullptr;
    IMediaFilter* pMediaFilter = nullptr;
    IFilterGraph* pFilterGraph = nullptr;
    DWORD dwRotRegister = 0;
    ICaptureGraphBuilder2* pCaptureBuilder = nullptr;

private:
    // Calls `call` with the time format switched to media time, restoring it afterwards.
    template <typename Call> int WithMediaTime(Call call);
    // The state through IMediaControl GetState (10 ms); false when it cannot be read.
    bool QueryState(OAFilterState* pState);
    void RevokeFromRunningObjectTable();
    int ShowPropertyFrame(IBaseFilter* pFilter, const char* caption, bool askInfo);

    // The COM initialisation that CreateGraph keeps for the destructor, and its thread.
    bool m_bComInitialised = false;
    DWORD m_dwComThread = 0;
};
