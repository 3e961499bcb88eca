// The interfaces of filters, pins, samples, allocators, clocks and the filter graph, with their
// result codes.
#pragma once

#include "com/objbase.h"
#include "dshow/formats.h"
#include "dshow/uuids.h"

// ---- result codes ----------------------------------------------------------------------------

inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = VX_HR(0x00040103);
inline constexpr HRESULT VFW_E_BAD_KEY = VX_HR(0x800403F2);
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = VX_HR(0x80040200);
inline constexpr HRESULT VFW_E_INVALIDSUBTYPE = VX_HR(0x80040201);
inline constexpr HRESULT VFW_E_NEED_OWNER = VX_HR(0x80040202);
inline constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = VX_HR(0x80040203);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = VX_HR(0x80040204);
inline constexpr HRESULT VFW_E_FILTER_ACTIVE = VX_HR(0x80040205);
inline constexpr HRESULT VFW_E_NO_TYPES = VX_HR(0x80040206);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = VX_HR(0x80040207);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = VX_HR(0x80040208);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = VX_HR(0x80040209);
inline constexpr HRESULT VFW_E_NO_ALLOCATOR = VX_HR(0x8004020A);
inline constexpr HRESULT VFW_E_RUNTIME_ERROR = VX_HR(0x8004020B);
inline constexpr HRESULT VFW_E_BUFFER_NOTSET = VX_HR(0x8004020C);
inline constexpr HRESULT VFW_E_BUFFER_OVERFLOW = VX_HR(0x8004020D);
inline constexpr HRESULT VFW_E_BADALIGN = VX_HR(0x8004020E);
inline constexpr HRESULT VFW_E_ALREADY_COMMITTED = VX_HR(0x8004020F);
inline constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = VX_HR(0x80040210);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = VX_HR(0x80040211);
inline constexpr HRESULT VFW_E_SIZENOTSET = VX_HR(0x80040212);
inline constexpr HRESULT VFW_E_NO_CLOCK = VX_HR(0x80040213);
inline constexpr HRESULT VFW_E_NO_SINK = VX_HR(0x80040214);
inline constexpr HRESULT VFW_E_NO_INTERFACE = VX_HR(0x80040215);
inline constexpr HRESULT VFW_E_NOT_FOUND = VX_HR(0x80040216);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = VX_HR(0x80040217);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = VX_HR(0x80040218);
inline constexpr HRESULT VFW_E_CHANGING_FORMAT = VX_HR(0x80040219);
inline constexpr HRESULT VFW_E_STATE_CHANGED = VX_HR(0x80040223);
inline constexpr HRESULT VFW_E_NOT_STOPPED = VX_HR(0x80040224);
inline constexpr HRESULT VFW_E_NOT_PAUSED = VX_HR(0x80040225);
inline constexpr HRESULT VFW_E_NOT_RUNNING = VX_HR(0x80040226);
inline constexpr HRESULT VFW_E_WRONG_STATE = VX_HR(0x80040227);
inline constexpr HRESULT VFW_E_START_TIME_AFTER_END = VX_HR(0x80040228);
inline constexpr HRESULT VFW_E_INVALID_RECT = VX_HR(0x80040229);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = VX_HR(0x8004022A);
inline constexpr HRESULT VFW_E_SAMPLE_REJECTED = VX_HR(0x8004022B);
inline constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS = VX_HR(0x8004022C);
inline constexpr HRESULT VFW_E_DUPLICATE_NAME = VX_HR(0x8004022D);
inline constexpr HRESULT VFW_S_DUPLICATE_NAME = VX_HR(0x0004022D);
inline constexpr HRESULT VFW_E_TIMEOUT = VX_HR(0x8004022E);
inline constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = VX_HR(0x8004022F);
inline constexpr HRESULT VFW_E_ENUM_OUT_OF_RANGE = VX_HR(0x80040230);
inline constexpr HRESULT VFW_E_CIRCULAR_GRAPH = VX_HR(0x80040231);
inline constexpr HRESULT VFW_E_TIME_ALREADY_PASSED = VX_HR(0x80040233);
inline constexpr HRESULT VFW_E_ALREADY_CANCELLED = VX_HR(0x80040234);
inline constexpr HRESULT VFW_E_ADVISE_ALREADY_SET = VX_HR(0x80040236);
inline constexpr HRESULT VFW_S_STATE_INTERMEDIATE = VX_HR(0x00040237);
inline constexpr HRESULT VFW_E_NO_ADVISE_SET = VX_HR(0x80040239);
inline constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = VX_HR(0x80040240);
inline constexpr HRESULT VFW_E_CANNOT_LOAD_SOURCE_FILTER = VX_HR(0x80040241);
inline constexpr HRESULT VFW_S_PARTIAL_RENDER = VX_HR(0x00040242);
inline constexpr HRESULT VFW_E_FILE_TOO_SHORT = VX_HR(0x80040243);
inline constexpr HRESULT VFW_S_SOME_DATA_IGNORED = VX_HR(0x00040245);
inline constexpr HRESULT VFW_E_INVALID_CLSID = VX_HR(0x80040247);
inline constexpr HRESULT VFW_E_INVALID_MEDIA_TYPE = VX_HR(0x80040248);
inline constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = VX_HR(0x80040249);
inline constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = VX_HR(0x80040251);
inline constexpr HRESULT VFW_E_NO_TIME_FORMAT_SET = VX_HR(0x80040252);
inline constexpr HRESULT VFW_S_MEDIA_TYPE_IGNORED = VX_HR(0x00040254);
inline constexpr HRESULT VFW_E_NO_DECOMPRESSOR = VX_HR(0x80040255);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = VX_HR(0x8004025F);
inline constexpr HRESULT VFW_E_NO_TIME_FORMAT = VX_HR(0x80040261);
inline constexpr HRESULT VFW_E_READ_ONLY = VX_HR(0x80040262);
inline constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = VX_HR(0x80040265);
inline constexpr HRESULT VFW_S_CANT_CUE = VX_HR(0x00040268);
inline constexpr HRESULT VFW_S_NO_STOP_TIME = VX_HR(0x00040270);

// ---- basic structures ------------------------------------------------------------------------

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

inline constexpr int MAX_PIN_NAME = 128;
inline constexpr int MAX_FILTER_NAME = 128;

struct IBaseFilter;
struct IFilterGraph;
struct IEnumMediaTypes;
struct IMediaSample;
struct IMemAllocator;
struct IReferenceClock;

struct PIN_INFO {
    IBaseFilter* pFilter; // AddRef'd: the receiver releases it
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph; // AddRef'd when not null: the receiver releases it
};

struct ALLOCATOR_PROPERTIES {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    LONG cbPrefix;
};

enum QualityMessageType { Famine = 0, Flood = 1 };

struct Quality {
    QualityMessageType Type;
    LONG Proportion; // 1000 is the right rate
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};

using HEVENT = DWORD_PTR;     // an event HANDLE, as a clock's advise takes it
using HSEMAPHORE = DWORD_PTR; // a semaphore HANDLE

// ---- interface ids ---------------------------------------------------------------------------

DEFINE_GUID(IID_IPin, 0x56A86891, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IEnumPins, 0x56A86892, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
            0x70);
DEFINE_GUID(IID_IEnumMediaTypes, 0x89C31040, 0x846B, 0x11CE, 0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55,
            0x59, 0x5A);
DEFINE_GUID(IID_IFilterGraph, 0x56A8689F, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
            0x70);
DEFINE_GUID(IID_IEnumFilters, 0x56A86893, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
            0x70);
DEFINE_GUID(IID_IMediaFilter, 0x56A86899, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
            0x70);
DEFINE_GUID(IID_IBaseFilter, 0x56A86895, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
            0x70);
DEFINE_GUID(IID_IReferenceClock, 0x56A86897, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
            0xA7, 0x70);
DEFINE_GUID(IID_IMediaSample, 0x56A8689A, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
            0x70);
DEFINE_GUID(IID_IMemAllocator, 0x56A8689C, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
            0x70);
DEFINE_GUID(IID_IMemInputPin, 0x56A8689D, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
            0x70);
DEFINE_GUID(IID_IGraphBuilder, 0x56A868A9, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
            0x70);
DEFINE_GUID(IID_IMediaEventSink, 0x56A868A2, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
            0xA7, 0x70);
DEFINE_GUID(IID_IQualityControl, 0x56A868A5, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
            0xA7, 0x70);
DEFINE_GUID(IID_IMediaSeeking, 0x36B73880, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF,
            0x60);
DEFINE_GUID(IID_IAsyncReader, 0x56A868AA, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
            0x70);
DEFINE_GUID(IID_IFileSourceFilter, 0x56A868A6, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
            0xA7, 0x70);
DEFINE_GUID(IID_IFileSinkFilter, 0xA2104830, 0x7C70, 0x11CF, 0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3,
            0xF1, 0xA6);
DEFINE_GUID(IID_IAMStreamConfig, 0xC6E13340, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11,
            0x89, 0x56);
DEFINE_GUID(IID_IAMCrossbar, 0xC6E13380, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89,
            0x56);
DEFINE_GUID(IID_ICaptureGraphBuilder2, 0x93E5A4E0, 0x2D50, 0x11D2, 0xAB, 0xFA, 0x00, 0xA0, 0xC9,
            0xC6, 0xE3, 0x8D);
DEFINE_GUID(IID_IFilterMapper2, 0xB79BB0B0, 0x33C1, 0x11D1, 0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05,
            0xF3, 0x75);
DEFINE_GUID(IID_IAMFilterMiscFlags, 0x2DD74950, 0xA890, 0x11D1, 0xAB, 0xE8, 0x00, 0xA0, 0xC9, 0x05,
            0xF3, 0x75);
DEFINE_GUID(IID_IKsPropertySet, 0x31EFAC30, 0x515C, 0x11D0, 0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61,
            0xBE, 0x93);
DEFINE_GUID(IID_IDMOWrapperFilter, 0x52D6F586, 0x9F0F, 0x4824, 0x8F, 0xC8, 0xE3, 0x2C, 0xA0, 0x49,
            0x30, 0xC2);

// ---- pins and filters ------------------------------------------------------------------------

struct IPin : public IUnknown {
    // Connects this output pin to `pReceivePin`, with `pmt` when given (a partial type narrows the
    // choice), else with a type both accept.
    virtual HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) = 0;
    // Called on an input pin by the output pin that connects to it.
    virtual HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT Disconnect() = 0;
    // The peer (AddRef'd), or VFW_E_NOT_CONNECTED.
    virtual HRESULT ConnectedTo(IPin** pPin) = 0;
    // A copy of the connection's type (free its format block), or VFW_E_NOT_CONNECTED.
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* pInfo) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* pPinDir) = 0;
    virtual HRESULT QueryId(LPWSTR* Id) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) = 0;
    virtual HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) = 0;
};

struct IEnumPins : public IUnknown {
    virtual HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cPins) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** ppEnum) = 0;
};

struct IEnumMediaTypes : public IUnknown {
    // Hands out types in task memory (DeleteMediaType frees each).
    virtual HRESULT Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cMediaTypes) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** ppEnum) = 0;
};

struct IMediaFilter : public IPersist {
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME tStart) = 0;
    // S_OK, or VFW_S_STATE_INTERMEDIATE when the change is not complete within the time-out
    // (State then tells the state it is going to), or VFW_S_CANT_CUE.
    virtual HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock* pClock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** pClock) = 0;
};

struct IBaseFilter : public IMediaFilter {
    virtual HRESULT EnumPins(IEnumPins** ppEnum) = 0;
    virtual HRESULT FindPin(LPCWSTR Id, IPin** ppPin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* pInfo) = 0;
    // Called by the graph when the filter joins (graph and name) or leaves it (nulls). The
    // filter does not hold a reference on the graph.
    virtual HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) = 0;
    virtual HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) = 0;
};

struct IEnumFilters : public IUnknown {
    virtual HRESULT Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cFilters) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters** ppEnum) = 0;
};

struct IFilterGraph : public IUnknown {
    // Adds a filter under a name; a name in use gets a number appended and VFW_S_DUPLICATE_NAME.
    virtual HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* pFilter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** ppEnum) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) = 0;
    virtual HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT Reconnect(IPin* ppin) = 0;
    virtual HRESULT Disconnect(IPin* ppin) = 0;
    virtual HRESULT SetDefaultSyncSource() = 0;
};

struct IGraphBuilder : public IFilterGraph {
    // Connects two pins, directly or through filters of the graph or registered ones.
    virtual HRESULT Connect(IPin* ppinOut, IPin* ppinIn) = 0;
    // Completes the graph downstream of an output pin to a renderer.
    virtual HRESULT Render(IPin* ppinOut) = 0;
    virtual HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
    virtual HRESULT AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                    IBaseFilter** ppFilter) = 0;
    virtual HRESULT SetLogFile(DWORD_PTR hFile) = 0;
    virtual HRESULT Abort() = 0;
    virtual HRESULT ShouldOperationContinue() = 0;
};

// ---- samples, allocators, clocks -------------------------------------------------------------

struct IReferenceClock : public IUnknown {
    virtual HRESULT GetTime(REFERENCE_TIME* pTime) = 0;
    // Sets the event once the clock reaches baseTime + streamTime.
    virtual HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                               DWORD_PTR* pdwAdviseCookie) = 0;
    // Releases the semaphore at startTime and every periodTime after it.
    virtual HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                   HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) = 0;
    virtual HRESULT Unadvise(DWORD_PTR dwAdviseCookie) = 0;
};

struct IMediaSample : public IUnknown {
    virtual HRESULT GetPointer(BYTE** ppBuffer) = 0;
    virtual LONG GetSize() = 0;
    // S_OK with both times, VFW_S_NO_STOP_TIME with the start only (stop = start + 1), or
    // VFW_E_SAMPLE_TIME_NOT_SET leaving the arguments untouched.
    virtual HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
    // Null start: the sample has no times.
    virtual HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(BOOL bIsSyncPoint) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL bIsPreroll) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0;
    // S_FALSE with null when the type did not change; else a copy to delete with DeleteMediaType.
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) = 0;
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL bDiscontinuity) = 0;
    virtual HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
    virtual HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
};

inline constexpr DWORD AM_GBF_PREVFRAMESKIPPED = 1;
inline constexpr DWORD AM_GBF_NOTASYNCPOINT = 2;
inline constexpr DWORD AM_GBF_NOWAIT = 4;

struct IMemAllocator : public IUnknown {
    // Asks for buffers; pActual tells what was granted. VFW_E_ALREADY_COMMITTED while committed,
    // VFW_E_BUFFERS_OUTSTANDING while samples are out.
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                  ALLOCATOR_PROPERTIES* pActual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) = 0;
    virtual HRESULT Commit() = 0;
    // Releases waiting GetBuffer calls (VFW_E_NOT_COMMITTED); the memory goes when the last
    // sample comes back.
    virtual HRESULT Decommit() = 0;
    // A free sample, waiting for one unless AM_GBF_NOWAIT (then VFW_E_TIMEOUT).
    virtual HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                              REFERENCE_TIME* pEndTime, DWORD dwFlags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample* pBuffer) = 0;
};

struct IMemInputPin : public IUnknown {
    virtual HRESULT GetAllocator(IMemAllocator** ppAllocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) = 0;
    virtual HRESULT Receive(IMediaSample* pSample) = 0;
    virtual HRESULT ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                    LONG* nSamplesProcessed) = 0;
    // S_OK when Receive may block (the caller should not hold locks others need), else S_FALSE.
    virtual HRESULT ReceiveCanBlock() = 0;
};

struct IMediaEventSink : public IUnknown {
    // A filter's notice to the graph (EC_... codes).
    virtual HRESULT Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) = 0;
};

struct IQualityControl : public IUnknown {
    virtual HRESULT Notify(IBaseFilter* pSelf, Quality q) = 0;
    virtual HRESULT SetSink(IQualityControl* piqc) = 0;
};

// ---- seeking ---------------------------------------------------------------------------------

enum AM_SEEKING_SEEKING_CAPABILITIES : DWORD {
    AM_SEEKING_CanSeekAbsolute = 0x1,
    AM_SEEKING_CanSeekForwards = 0x2,
    AM_SEEKING_CanSeekBackwards = 0x4,
    AM_SEEKING_CanGetCurrentPos = 0x8,
    AM_SEEKING_CanGetStopPos = 0x10,
    AM_SEEKING_CanGetDuration = 0x20,
    AM_SEEKING_CanPlayBackwards = 0x40,
    AM_SEEKING_CanDoSegments = 0x80,
    AM_SEEKING_Source = 0x100,
};

enum AM_SEEKING_SEEKING_FLAGS : DWORD {
    AM_SEEKING_NoPositioning = 0x0,
    AM_SEEKING_AbsolutePositioning = 0x1,
    AM_SEEKING_RelativePositioning = 0x2,
    AM_SEEKING_IncrementalPositioning = 0x3,
    AM_SEEKING_PositioningBitsMask = 0x3,
    AM_SEEKING_SeekToKeyFrame = 0x4,
    AM_SEEKING_ReturnTime = 0x8,
    AM_SEEKING_Segment = 0x10,
    AM_SEEKING_NoFlush = 0x20,
};

struct IMediaSeeking : public IUnknown {
    virtual HRESULT GetCapabilities(DWORD* pCapabilities) = 0;
    // S_OK when all asked capabilities exist, S_FALSE when some do (*pCapabilities keeps those),
    // E_FAIL when none do.
    virtual HRESULT CheckCapabilities(DWORD* pCapabilities) = 0;
    virtual HRESULT IsFormatSupported(const GUID* pFormat) = 0;
    virtual HRESULT QueryPreferredFormat(GUID* pFormat) = 0;
    virtual HRESULT GetTimeFormat(GUID* pFormat) = 0;
    virtual HRESULT IsUsingTimeFormat(const GUID* pFormat) = 0;
    virtual HRESULT SetTimeFormat(const GUID* pFormat) = 0;
    virtual HRESULT GetDuration(LONGLONG* pDuration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* pStop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* pCurrent) = 0;
    virtual HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                      const GUID* pSourceFormat) = 0;
    virtual HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                 DWORD dwStopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) = 0;
    virtual HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) = 0;
    virtual HRESULT SetRate(double dRate) = 0;
    virtual HRESULT GetRate(double* pdRate) = 0;
    virtual HRESULT GetPreroll(LONGLONG* pllPreroll) = 0;
};

// ---- sources, sinks and devices --------------------------------------------------------------

struct IAsyncReader : public IUnknown {
    virtual HRESULT RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                     IMemAllocator** ppActual) = 0;
    // Queues a read into the sample: its start time, in bytes times UNITS, is the position and
    // its stop time the end.
    virtual HRESULT Request(IMediaSample* pSample, DWORD_PTR dwUser) = 0;
    virtual HRESULT WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) = 0;
    virtual HRESULT SyncReadAligned(IMediaSample* pSample) = 0;
    virtual HRESULT SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) = 0;
    virtual HRESULT Length(LONGLONG* pTotal, LONGLONG* pAvailable) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
};

struct IFileSourceFilter : public IUnknown {
    virtual HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
    // The name in task memory and, when pmt is not null, the type of the file.
    virtual HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;
};

struct IFileSinkFilter : public IUnknown {
    virtual HRESULT SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;
};

struct IAMStreamConfig : public IUnknown {
    virtual HRESULT SetFormat(AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) = 0;
    virtual HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) = 0;
    virtual HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) = 0;
};

struct IAMCrossbar : public IUnknown {
    virtual HRESULT get_PinCounts(LONG* OutputPinCount, LONG* InputPinCount) = 0;
    virtual HRESULT CanRoute(LONG OutputPinIndex, LONG InputPinIndex) = 0;
    virtual HRESULT Route(LONG OutputPinIndex, LONG InputPinIndex) = 0;
    virtual HRESULT get_IsRoutedTo(LONG OutputPinIndex, LONG* InputPinIndex) = 0;
    virtual HRESULT get_CrossbarPinInfo(BOOL IsInputPin, LONG PinIndex, LONG* PinIndexRelated,
                                        LONG* PhysicalType) = 0;
};

inline constexpr DWORD AMPROPERTY_PIN_CATEGORY = 0;
inline constexpr HRESULT E_PROP_ID_UNSUPPORTED = VX_HR(0x80070490);
inline constexpr HRESULT E_PROP_SET_UNSUPPORTED = VX_HR(0x80070492);

struct IKsPropertySet : public IUnknown {
    virtual HRESULT Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData,
                        DWORD cbInstanceData, LPVOID pPropData, DWORD cbPropData) = 0;
    virtual HRESULT Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData,
                        DWORD cbInstanceData, LPVOID pPropData, DWORD cbPropData,
                        DWORD* pcbReturned) = 0;
    virtual HRESULT QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) = 0;
};

inline constexpr ULONG AM_FILTER_MISC_FLAGS_IS_RENDERER = 0x1;
inline constexpr ULONG AM_FILTER_MISC_FLAGS_IS_SOURCE = 0x2;

struct IAMFilterMiscFlags : public IUnknown {
    virtual ULONG GetMiscFlags() = 0;
};

struct IDMOWrapperFilter : public IUnknown {
    virtual HRESULT Init(REFCLSID clsidDMO, REFCLSID catDMO) = 0;
};

struct ICaptureGraphBuilder2 : public IUnknown {
    virtual HRESULT SetFiltergraph(IGraphBuilder* pfg) = 0;
    virtual HRESULT GetFiltergraph(IGraphBuilder** ppfg) = 0;
    // Finds an interface on the filter, on its pin of the category and major type (when given),
    // then on the filters upstream and then downstream of it.
    virtual HRESULT FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf,
                                  REFIID riid, void** ppint) = 0;
};

// ---- filter registration ---------------------------------------------------------------------

inline constexpr DWORD MERIT_PREFERRED = 0x800000;
inline constexpr DWORD MERIT_NORMAL = 0x600000;
inline constexpr DWORD MERIT_UNLIKELY = 0x400000;
inline constexpr DWORD MERIT_DO_NOT_USE = 0x200000;
inline constexpr DWORD MERIT_SW_COMPRESSOR = 0x100000;
inline constexpr DWORD MERIT_HW_COMPRESSOR = 0x100050;

struct REGPINTYPES {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
};

struct REGFILTERPINS {
    LPCWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    LPCWSTR strConnectsToPin;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
};

struct REGPINMEDIUM {
    CLSID clsMedium;
    DWORD dw1;
    DWORD dw2;
};

inline constexpr DWORD REG_PINFLAG_B_ZERO = 0x1;
inline constexpr DWORD REG_PINFLAG_B_RENDERER = 0x2;
inline constexpr DWORD REG_PINFLAG_B_MANY = 0x4;
inline constexpr DWORD REG_PINFLAG_B_OUTPUT = 0x8;

struct REGFILTERPINS2 {
    DWORD dwFlags;
    UINT cInstances;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
    UINT nMediums;
    const REGPINMEDIUM* lpMedium;
    const CLSID* clsPinCategory;
};

// A filter's registration: its merit and pins, in the form of version 1 (REGFILTERPINS) or 2
// (REGFILTERPINS2).
struct REGFILTER2 {
    DWORD dwVersion;
    DWORD dwMerit;
    union {
        struct {
            ULONG cPins;
            const REGFILTERPINS* rgPins;
        };
        struct {
            ULONG cPins2;
            const REGFILTERPINS2* rgPins2;
        };
    };
};

struct IFilterMapper2 : public IUnknown {
    virtual HRESULT CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                                   LPCWSTR Description) = 0;
    virtual HRESULT UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                     REFCLSID Filter) = 0;
    // Records the filter in a category (default: the DirectShow filters) under an instance name
    // (default: its CLSID); ppMoniker, when not null, receives a moniker of the record.
    virtual HRESULT RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                   const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                   const REGFILTER2* prf2) = 0;
    // Monikers of the registered filters with at least dwMerit whose pins match, best merit
    // first. Types are (major, minor) pairs; GUID_NULL matches anything unless bExactMatch.
    virtual HRESULT EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch,
                                        DWORD dwMerit, BOOL bInputNeeded, DWORD cInputTypes,
                                        const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
                                        const CLSID* pPinCategoryIn, BOOL bRender,
                                        BOOL bOutputNeeded, DWORD cOutputTypes,
                                        const GUID* pOutputTypes, const REGPINMEDIUM* pMedOut,
                                        const CLSID* pPinCategoryOut) = 0;
};
