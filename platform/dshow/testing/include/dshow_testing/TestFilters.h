// The test kit's filters, built on the real base classes: a synthetic source that pushes
// numbered frames, a pass-through transform that can change the subtype, the recording renderer
// (the one renderer of every module's tests; MediaRenderer.h gives it a face for decoded video
// and audio), and a manual reference clock.
#pragma once

#include "dshow/streams.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// {3F427F3C-9155-4F72-A587-2649229735E1}
DEFINE_GUID(CLSID_TestSource, 0x3F427F3C, 0x9155, 0x4F72, 0xA5, 0x87, 0x26, 0x49, 0x22, 0x97, 0x35,
            0xE1);
// {5A6D333D-34B7-4399-8C30-381C4C98D447}
DEFINE_GUID(CLSID_TestRenderer, 0x5A6D333D, 0x34B7, 0x4399, 0x8C, 0x30, 0x38, 0x1C, 0x4C, 0x98,
            0xD4, 0x47);
// Pass-through transforms of the test server, by merit.
// {3866201E-7681-4AAD-821D-788C3E669197}
DEFINE_GUID(CLSID_TestConverterNormal, 0x3866201E, 0x7681, 0x4AAD, 0x82, 0x1D, 0x78, 0x8C, 0x3E,
            0x66, 0x91, 0x97);
// {BEEB6B52-83A0-4608-B54C-ADCE3056517B}
DEFINE_GUID(CLSID_TestConverterUnlikely, 0xBEEB6B52, 0x83A0, 0x4608, 0xB5, 0x4C, 0xAD, 0xCE, 0x30,
            0x56, 0x51, 0x7B);
// {03259A6A-6A0E-4428-90B2-187DFB5CD00E}
DEFINE_GUID(CLSID_TestConverterDoNotUse, 0x03259A6A, 0x6A0E, 0x4428, 0x90, 0xB2, 0x18, 0x7D, 0xFB,
            0x5C, 0xD0, 0x0E);
// {830F8D49-1ECD-4B21-8D50-50E94E72DCF0}
DEFINE_GUID(CLSID_TestPassThrough, 0x830F8D49, 0x1ECD, 0x4B21, 0x8D, 0x50, 0x50, 0xE9, 0x4E, 0x72,
            0xDC, 0xF0);
// A subtype only the test converters take: the "compressed" form of the synthetic frames.
// {F888F862-78E3-4D2E-8EF2-5AC49A7AB4B2}
DEFINE_GUID(MEDIASUBTYPE_TestPacked, 0xF888F862, 0x78E3, 0x4D2E, 0x8E, 0xF2, 0x5A, 0xC4, 0x9A, 0x7A,
            0xB4, 0xB2);

// ---- manual clock ----------------------------------------------------------------------------

// A reference clock that moves only when the test moves it.
class CManualClock : public CBaseReferenceClock {
public:
    explicit CManualClock(REFERENCE_TIME start = 1000 * MILLISECONDS);
    ~CManualClock() override;
    REFERENCE_TIME GetPrivateTime() override { return m_now; }
    void Advance(REFERENCE_TIME delta);

private:
    std::atomic<REFERENCE_TIME> m_now;
};

// ---- synthetic source ------------------------------------------------------------------------

struct SourceConfig {
    GUID major = MEDIATYPE_Video;
    GUID subtype = MEDIASUBTYPE_YUY2;
    int width = 16;
    int height = 8;
    LONG frames = 50;                  // frames in the stream
    REFERENCE_TIME frameTime = 400000; // 40 ms
    LONG failAtFrame = -1;             // FillBuffer fails at this frame
    HANDLE fillGate = nullptr;         // when set, FillBuffer waits for this event first
    bool capturePin = false;           // the pin says it is a capture pin (IKsPropertySet)
};

class CSyntheticStream;

// A source of numbered frames: frame n carries n in its first four bytes and its media times,
// and starts at stream time (n * frameTime - segment start) / rate. It seeks in media time and
// in frames, and loads "files" (any name) so that RenderFile can use it.
class CSyntheticSource : public CSource, public IFileSourceFilter {
public:
    CSyntheticSource(LPUNKNOWN pUnk, HRESULT* phr, const SourceConfig& config,
                     const CLSID& clsid = CLSID_TestSource);
    ~CSyntheticSource() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    CSyntheticStream* Stream() { return m_stream; }
    const SourceConfig& Config() const { return m_config; }

private:
    SourceConfig m_config;
    CSyntheticStream* m_stream = nullptr;
    std::wstring m_file;
};

// ---- pass-through transform ------------------------------------------------------------------

struct TransformConfig {
    GUID major = MEDIATYPE_Video;
    GUID inSubtype = GUID_NULL;  // GUID_NULL: any
    GUID outSubtype = GUID_NULL; // GUID_NULL: the input's
};

class CPassThroughInput;
class CPassThroughOutput;

// Copies every sample (data, times, flags) from its input to its output, changing the subtype
// when configured to; seeking goes upstream.
class CPassThrough : public CBaseFilter {
public:
    CPassThrough(LPUNKNOWN pUnk, HRESULT* phr, const TransformConfig& config, const CLSID& clsid);
    ~CPassThrough() override;

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;

    const TransformConfig& Config() const { return m_config; }
    HRESULT Process(IMediaSample* pSample);
    CPassThroughInput* Input() { return m_input; }
    CPassThroughOutput* Output() { return m_output; }
    LONG Processed() const { return m_processed; }

private:
    friend class CPassThroughInput;
    friend class CPassThroughOutput;
    CCritSec m_lock;
    CCritSec m_streamLock;
    TransformConfig m_config;
    CPassThroughInput* m_input = nullptr;
    CPassThroughOutput* m_output = nullptr;
    std::atomic<LONG> m_processed{0};
};

// ---- recording renderer ----------------------------------------------------------------------

struct RenderRecord {
    LONG frame = -1; // from the first four bytes
    bool hasTime = false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool discontinuity = false;
    bool syncPoint = false;
    bool hasStreamTime = false;
    REFERENCE_TIME streamTime = 0; // when it was rendered
    REFERENCE_TIME segmentStart = 0;
    LONG length = 0;
    std::vector<BYTE> data; // the sample's bytes, for the first RendererConfig::keepData samples
    int flushes = 0;        // flushes seen before this sample
};

struct RendererConfig {
    GUID major = MEDIATYPE_Video;
    GUID subtype = GUID_NULL;     // GUID_NULL: any
    bool renderOnArrival = false; // ShouldDrawSampleNow says S_OK
    // Preroll samples (before the position) are dropped as a renderer drops them; a break in
    // the stream they carried goes to the next sample recorded.
    bool dropPreroll = false;
    std::size_t keepData = 0; // how many samples keep their bytes
};

// Records each sample it renders. Its render call can be held closed (Block) to play a renderer
// that is busy with its device.
class CRecordingRenderer : public CBaseRenderer {
public:
    CRecordingRenderer(LPUNKNOWN pUnk, HRESULT* phr, const RendererConfig& config,
                       const CLSID& clsid = CLSID_TestRenderer);
    ~CRecordingRenderer() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* pMediaSample) override;
    HRESULT ShouldDrawSampleNow(IMediaSample* pMediaSample, REFERENCE_TIME* ptrStart,
                                REFERENCE_TIME* ptrEnd) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT OnStartStreaming() override;

    std::vector<RenderRecord> Records();
    int Flushes();
    void ClearRecords();
    // Waits until `count` samples were rendered (false after `timeoutMs`).
    bool WaitForRecords(size_t count, DWORD timeoutMs);
    // While blocked, DoRenderSample waits inside the render call.
    void Block();
    void Unblock();
    // True once a render call is waiting on the block (false after `timeoutMs`).
    bool WaitUntilBlocked(DWORD timeoutMs);
    // Waits until the renderer has waited for a sample's time `count` times (false after
    // `timeoutMs`): each wait is a sample held for the clock.
    bool WaitForWaits(LONG count, DWORD timeoutMs);
    void OnWaitStart() override;
    LONG EndOfStreamCount() const { return m_endOfStreams; }
    LONG StreamStarts() const { return m_streamStarts; }
    CRendererInputPin* InputPin() { return m_pInputPin; }

private:
    RendererConfig m_config;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<RenderRecord> m_records;
    bool m_blocked = false;
    bool m_waiting = false;
    int m_flushes = 0;
    bool m_pendingDiscontinuity = false;
    std::atomic<LONG> m_endOfStreams{0};
    std::atomic<LONG> m_streamStarts{0};
    LONG m_waits = 0;
};

// Helpers for tests: creation with a reference held by the caller.
template <typename T> T* Hold(T* object) {
    object->NonDelegatingAddRef();
    return object;
}
IBaseFilter* AsFilter(CBaseFilter* filter);
IPin* PinOf(IBaseFilter* filter, PIN_DIRECTION dir, int index = 0);
