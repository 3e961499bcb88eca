/*
 * Carries out the playback, range, picture-setting and teardown operations of a graph object built
 * on CDXGraph. Setters store their values in members and pass them to the card video and audio
 * renderers, or to the MPEG decoder's adjustment interface, when those are present. Seeks work in
 * 100 ns media time, converted to and from hour/minute/second/frame time codes at the open file's
 * frame duration, and the stored range bounds what GetPosition answers. Teardown goes slot by
 * slot: interfaces are released first, then each filter is removed from the graph and released,
 * and a refused removal stops the sequence. The DVD subpicture switch stops the graph, rebuilds
 * the decoder between the demultiplexer and the renderer, and seeks back to where playback was.
 */
#include "media/FilterGraph.h"

#include "dvdsplit/Dvdsplit.h"

#include "dshow/base/mediatype.h"
#include "os/thread.h"

#include <string>

namespace {

// What the switch of a subpicture stream hands the new decoder's late tolerance: the pictures it
// delivered times this, plus the offset.
constexpr LONGLONG kLateToleranceFactor = 33333;
constexpr LONGLONG kLateToleranceOffset = 37265308;

// Media time counts in 100 ns units, so one second is 10,000,000 units in every conversion below.
constexpr std::uint64_t kUnitsPerSecond = 10000000;

// Nulls the pointer after the release, so a second call on the same slot does nothing; this lets
// the destructor run over slots that CloseGraph already emptied.
template <typename T> void SafeRelease(T*& p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

// Allocated with the COM task allocator and zeroed, so DeleteMediaType can free it later; a failed
// allocation returns null, and callers store that as it is.
AM_MEDIA_TYPE* NewEmptyMediaType() {
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (mt != nullptr) {
        *mt = AM_MEDIA_TYPE{};
    }
    return mt;
}

} // namespace

CFilterGraph::CFilterGraph(int pushSourceValue, int renderChannel)
    : nPushSourceValue(pushSourceValue), nRenderChannel(renderChannel) {}

CFilterGraph::~CFilterGraph() {
    // The destructor only releases filters and never calls RemoveFilter, so a filter still in the
    // graph is not taken out here; interface slots go first, then filter slots, then the event
    // interface.
    FreeMediaTypeHolders();
    strVideoSubtypeName.clear();
    strAudioSubtypeName.clear();
    strFileName.clear();
    // References still held (a graph destroyed without CloseGraph) go with the object.
    ReleasePinTables();
    // Interface slots of different types are cast to IUnknown pointers so that one loop can
    // release them all.
    for (IUnknown** slot : std::initializer_list<IUnknown**>{
             reinterpret_cast<IUnknown**>(&pFileSource),
             reinterpret_cast<IUnknown**>(&pRealMediaSource),
             reinterpret_cast<IUnknown**>(&pDecoderAdjust),
             reinterpret_cast<IUnknown**>(&m_pStreamConfig),
             reinterpret_cast<IUnknown**>(&m_pCrossbar), &pVideoPushSource, &pAudioPushSource,
             reinterpret_cast<IUnknown**>(&pVideoRenderer),
             reinterpret_cast<IUnknown**>(&pAudioRenderer),
             reinterpret_cast<IUnknown**>(&pAudioRendererSeeking)}) {
        SafeRelease(*slot);
    }
    for (IBaseFilter** slot :
         {&pSourceFilter, &pRealMediaSourceFilter, &pAudioSourceFilter, &pAudioParserFilter,
          &pDemultiplexerFilter, &pVobSourceFilter, &pVobDemultiplexerFilter, &pVideoDecoderFilter,
          &pAudioDecoderFilter, &pYuvTransformFilter, &pVideoRendererFilter, &pAudioRendererFilter,
          &pCaptureFilter, &pVideoPushSourceFilter, &pAudioPushSourceFilter, &pSinkFilter,
          &pFileWriterFilter}) {
        SafeRelease(*slot);
    }
    SafeRelease(m_pEvent);
}

void CFilterGraph::FreeMediaTypeHolders() {
    // Nulling each holder after freeing it keeps InitialGraph, ShutdownGraph and the destructor
    // from freeing the same block twice, whichever runs first.
    DeleteMediaType(pConnectedVideoType);
    pConnectedVideoType = nullptr;
    DeleteMediaType(pConnectedAudioType);
    pConnectedAudioType = nullptr;
}

void CFilterGraph::ReleasePinTables() {
    // Every entry of both tables is released and nulled, whether or not a build filled it.
    for (int i = 0; i < kMaxPins; ++i) {
        SafeRelease(SubPicturePins[i]);
        SafeRelease(AudioPins[i]);
    }
}

// An empty slot counts as removed. Without a graph builder or graph interface, the filter is only
// released. When RemoveFilter fails, the reference stays in the slot and the caller stops its
// sequence.
bool CFilterGraph::RemoveSlot(IBaseFilter*& slot) {
    if (slot == nullptr) {
        return true;
    }
    if (pGraphBuilder != nullptr && pFilterGraph != nullptr &&
        FAILED(pFilterGraph->RemoveFilter(slot))) {
        return false;
    }
    SafeRelease(slot);
    return true;
}

bool CFilterGraph::WaitUntilStopped() {
    // The 64-bit tick count keeps the difference from wrapping. The state is checked before the
    // timeout, so a graph that reports stopped at 4999 ms answers true, and one still not stopped
    // at 5000 ms answers false.
    const ULONGLONG start = os::GetTickCount64();
    for (;;) {
        if (IsStopped()) {
            return true;
        }
        if (os::GetTickCount64() - start >= kStopWaitMs) {
            return false;
        }
        os::Sleep(1);
    }
}

// ---- virtual operations ----------------------------------------------------------------------

int CFilterGraph::Reserved(int) {
    return 0;
}

int CFilterGraph::RunGraph() {
    // Both renderers get the same start time. The stored nVolumn is pushed again so that a
    // renderer created after the last SetVolumn call still gets it.
    if (pVideoRenderer != nullptr) {
        pVideoRenderer->SetStartTimeStamp(rtPlayStartTime);
    }
    if (pAudioRenderer != nullptr) {
        pAudioRenderer->SetStartTimeStamp(rtPlayStartTime);
        pAudioRenderer->SetAudioVolumn(static_cast<std::uint32_t>(nVolumn));
    }
    // The callers start their clocks on this answer: a graph that did not start must say so.
    return RunIfNotRunning();
}

// Example at 400,000 units per frame with a 60 s file: start 0:0:10:0 and stop 0:0:20:0 give from
// 100,000,000 and to 200,000,000 with notify 1. A stop of 0:1:30:0 is clamped to 600,000,000 and
// notify drops to 0.
int CFilterGraph::SeekToRange(TimeCode start, TimeCode stop) {
    LONGLONG from = TimeCodeToTime(start);
    LONGLONG to = TimeCodeToTime(stop);
    int notify = 1;
    // A zero stop means no stop, so it is exempt from the order check. Notify stays 1 only when
    // both ends lie inside the file and the stop is nonzero.
    if (to < from && to != 0) {
        return 0;
    }
    if (from >= rtDuration) {
        from = rtDuration;
        notify = 0;
    }
    if (to >= rtDuration) {
        to = rtDuration;
        notify = 0;
    }
    if (to == 0) {
        notify = 0;
    }
    // The members change only after the graph accepts the positions, so a failed seek leaves the
    // previous range in place.
    if (!SetPositionsMediaTime(from, to)) {
        return 0;
    }
    rtRangeStart = from;
    rtRangeStop = to;
    bEndOfRangeNotify = notify;
    // Only graphs whose renderers see the whole range end get the notice: a video path alone,
    // the counting audio branch, or a RealMedia source.
    const bool tellEnd =
        (dwContentFlags & 0x100) != 0 || dwContentFlags == 0x1 || dwContentFlags == 0x21;
    // Both renderers get the range with the frame duration; the notify flag goes only to graphs
    // whose content flags pass the test above.
    if (pVideoRenderer != nullptr) {
        pVideoRenderer->SetPlayRange(from, to, FileInfo.rtAvgTimePerFrame);
        if (tellEnd) {
            pVideoRenderer->EnableEndOfRangeNotify(notify);
        }
    }
    if (pAudioRenderer != nullptr) {
        pAudioRenderer->SetPlayRange(from, to, FileInfo.rtAvgTimePerFrame);
        if (tellEnd) {
            pAudioRenderer->EnableEndOfRangeNotify(notify);
        }
    }
    return 1;
}

int CFilterGraph::StopGraph() {
    // Without a graph or media control, nothing can be stopped.
    if (pGraphBuilder == nullptr || pMediaControl == nullptr) {
        return 0;
    }
    StopIfNotStopped();
    if (!WaitUntilStopped()) {
        return 0;
    }
    // The rewind and the range-start reset happen only after the graph reports stopped.
    // rtRangeStop is left as it was, so a later GetPosition still caps at it.
    SetPositionSeconds(0.0);
    rtRangeStart = 0;
    return 1;
}

// Switches the seeking time format to frames, reads the position, then restores the saved format
// even when the read failed, so other callers keep seeing media time.
int CFilterGraph::GetCurrentFrame(LONGLONG* pFrame) {
    if (pFrame == nullptr || pMediaSeeking == nullptr ||
        pMediaSeeking->IsFormatSupported(&TIME_FORMAT_FRAME) != S_OK) {
        return 0;
    }
    GUID saved = GUID_NULL;
    if (FAILED(pMediaSeeking->GetTimeFormat(&saved)) ||
        FAILED(pMediaSeeking->SetTimeFormat(&TIME_FORMAT_FRAME))) {
        return 0;
    }
    HRESULT hr = pMediaSeeking->GetCurrentPosition(pFrame);
    pMediaSeeking->SetTimeFormat(&saved);
    return SUCCEEDED(hr) ? 1 : 0;
}

// Example: with range stop 200,000,000 and current position 210,000,000 the answer is 200,000,000.
// With no range stop (0), a current position past rtDuration answers rtDuration.
int CFilterGraph::GetPosition(LONGLONG* pPosition) {
    if (pPosition == nullptr) {
        return 0;
    }
    LONGLONG current = 0;
    LONGLONG stop = 0;
    if (!GetPositionsMediaTime(&current, &stop)) {
        return 0;
    }
    if (rtRangeStop != 0 && current > rtRangeStop) {
        *pPosition = rtRangeStop;
    } else {
        *pPosition = current > rtDuration ? rtDuration : current;
    }
    return 1;
}

// ---- operations ------------------------------------------------------------------------------

int CFilterGraph::InitialGraph(std::uint32_t cardNumber) {
    // The card number is kept even when graph creation fails.
    uiCardNumber = cardNumber;
    // A second initialisation replaces the holders of the first.
    FreeMediaTypeHolders();
    // A failed allocation leaves that holder null without failing the call.
    pConnectedVideoType = NewEmptyMediaType();
    pConnectedAudioType = NewEmptyMediaType();
    if (!CreateGraph()) {
        return 0;
    }
    // Any earlier event interface is dropped first. A failed query leaves m_pEvent null, but the
    // initialisation still answers 1.
    SafeRelease(m_pEvent);
    if (FAILED(pGraphBuilder->QueryInterface(IID_IMediaEventEx,
                                             reinterpret_cast<void**>(&m_pEvent)))) {
        m_pEvent = nullptr;
    }
    return 1;
}

// Answers 1 whatever PauseIfNotPaused does.
int CFilterGraph::PauseGraph() {
    if (!IsPaused()) {
        PauseIfNotPaused();
    }
    return 1;
}

// The offset is converted at the file's frame duration and added to the limited position. For
// example, position 100,000,000 plus 0:0:5:10 at 400,000 per frame gives 154,000,000. A target
// past rtDuration is refused rather than clamped, and the stop is passed as 0.
int CFilterGraph::SeekForward(int hours, int minutes, int seconds, int frames) {
    LONGLONG position = 0;
    if (!GetPosition(&position)) {
        return 0;
    }
    const LONGLONG target = position + TimeCodeToTime(TimeCode{hours, minutes, seconds, frames});
    if (target > rtDuration) {
        return 0;
    }
    return SetPositionsMediaTime(target, 0);
}

int CFilterGraph::GetRange(LONGLONG* pStart, LONGLONG* pStop) {
    if (pStart == nullptr || pStop == nullptr) {
        return 0;
    }
    *pStart = rtRangeStart;
    *pStop = rtRangeStop;
    return 1;
}

int CFilterGraph::GetRangeTimeCodes(TimeCode* pStart, TimeCode* pStop) {
    if (pStart == nullptr || pStop == nullptr) {
        return 0;
    }
    *pStart = TimeToTimeCode(rtRangeStart);
    *pStop = TimeToTimeCode(rtRangeStop);
    return 1;
}

// The value is only stored here; RunGraph hands it to the renderers.
int CFilterGraph::SetPlayStartTime(LONGLONG cardTime) {
    rtPlayStartTime = cardTime;
    return 1;
}

int CFilterGraph::SetVolumn(int volume) {
    // Values above 255 are clamped and negative values pass through unchanged. The stored value is
    // handed on again by RunGraph.
    if (volume > 255) {
        volume = 255;
    }
    nVolumn = volume;
    if (pAudioRenderer != nullptr) {
        pAudioRenderer->SetAudioVolumn(static_cast<std::uint32_t>(volume));
    }
    return 1;
}

int CFilterGraph::SetAudioChannel(int mode) {
    if (pAudioRenderer != nullptr) {
        pAudioRenderer->SetAudioChannel(mode);
    }
    return 1;
}

// Maps 0..255 linearly: 0 gives -255, 128 gives 0 and 255 gives about 253.0.
float CFilterGraph::BrightnessValue(int value) {
    const double v = value > 255 ? 255 : value;
    return static_cast<float>(v / 256.0 * 510.0 - 255.0);
}

// Two linear pieces meet at 128: 0..128 maps to 0..1 and 128..255 maps to 1..10, so 64 gives 0.5,
// 128 gives 1.0 and 255 gives 10.0.
float CFilterGraph::ContrastValue(int value) {
    const double v = value > 255 ? 255 : value;
    return static_cast<float>(v <= 128 ? v / 128.0 : 1.0 + 9.0 * (v - 128.0) / 127.0);
}

// 0 gives -180, 128 gives 0 and 255 gives about 178.6.
float CFilterGraph::HueValue(int value) {
    const double v = value > 255 ? 255 : value;
    return static_cast<float>(v / 256.0 * 360.0 - 180.0);
}

int CFilterGraph::SetBrightness(int value) {
    if (pDecoderAdjust == nullptr) {
        return 0;
    }
    // Only S_OK counts as success; any other success code answers 0.
    return pDecoderAdjust->SetBrightness(BrightnessValue(value)) == S_OK ? 1 : 0;
}

int CFilterGraph::SetContrast(int value) {
    if (pDecoderAdjust == nullptr) {
        return 0;
    }
    return pDecoderAdjust->SetContrast(ContrastValue(value)) == S_OK ? 1 : 0;
}

int CFilterGraph::SetHue(int value) {
    if (pDecoderAdjust == nullptr) {
        return 0;
    }
    return pDecoderAdjust->SetHue(HueValue(value)) == S_OK ? 1 : 0;
}

int CFilterGraph::SetSaturation(int value) {
    if (pDecoderAdjust == nullptr) {
        return 0;
    }
    // Saturation uses the contrast curve, so 128 is neutral (1.0).
    return pDecoderAdjust->SetSaturation(ContrastValue(value)) == S_OK ? 1 : 0;
}

int CFilterGraph::SetVideoStandard(int standard) {
    // Only 0 and 1 are accepted; the value is stored for later use.
    if (standard != 0 && standard != 1) {
        return 0;
    }
    nVideoStandard = standard;
    return 1;
}

int CFilterGraph::SetDemultiplexerNumber(int number) {
    // Any number up to 1 is stored, negative numbers included.
    if (number > 1) {
        return 0;
    }
    nDemultiplexer = number;
    return 1;
}

int CFilterGraph::SetDveSourceWindow(int x, int y, int width, int height) {
    // The rectangle is stored even without a renderer, but then the call answers 0.
    // SetDveDestWindow answers 1 either way.
    rcDveSource = RECT{x, y, x + width, y + height};
    if (pVideoRenderer == nullptr) {
        return 0;
    }
    pVideoRenderer->SetSourceRect(rcDveSource);
    return 1;
}

int CFilterGraph::SetDveDestWindow(int x, int y, int width, int height) {
    rcDveDest = RECT{x, y, x + width, y + height};
    if (pVideoRenderer != nullptr) {
        pVideoRenderer->SetDestRect(rcDveDest);
    }
    return 1;
}

int CFilterGraph::SetMosaicRectangles(const MosaicBlockRect* rects, int count) {
    // A count above kMaxMosaicRects is refused. A negative count skips the loop and is passed on
    // as 0.
    if (rects == nullptr || count > kMaxMosaicRects || pVideoRenderer == nullptr) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        const MosaicBlockRect& r = rects[i];
        // Each area must lie within 720 x 576, be non-empty and hold at least one block of its
        // block size; for example, left 0 and right 16 with blockWidth 32 fails. One bad area
        // rejects the whole list before any of it reaches the renderer.
        const bool ok = r.top <= 576 && r.bottom <= 576 && r.left <= 720 && r.right <= 720 &&
                        r.top < r.bottom && r.left < r.right && r.blockWidth <= 720 &&
                        r.blockHeight <= 576 && r.blockWidth <= r.right - r.left &&
                        r.blockHeight <= r.bottom - r.top;
        if (!ok) {
            return 0;
        }
    }
    pVideoRenderer->SetMosaicRectangles(rects, count < 0 ? 0 : count);
    return 1;
}

int CFilterGraph::SetDiscardSamples(int discard) {
    // Both renderers get the same flag; the answer is 1 even without renderers.
    if (pVideoRenderer != nullptr) {
        pVideoRenderer->SetDiscardSamples(discard);
    }
    if (pAudioRenderer != nullptr) {
        pAudioRenderer->SetDiscardSamples(discard);
    }
    return 1;
}

// The flag is preset to 0, so an absent renderer, or one that leaves the flag unwritten, reads as
// idle.
int CFilterGraph::GetVideoRenderBusy(int* pBusy) {
    if (pBusy == nullptr) {
        return 0;
    }
    *pBusy = 0;
    if (pVideoRenderer != nullptr) {
        pVideoRenderer->GetRenderBusy(pBusy);
    }
    return 1;
}

int CFilterGraph::GetAudioRenderBusy(int* pBusy) {
    if (pBusy == nullptr) {
        return 0;
    }
    *pBusy = 0;
    if (pAudioRenderer != nullptr) {
        pAudioRenderer->GetRenderBusy(pBusy);
    }
    return 1;
}

// Both outputs are zeroed before the renderer check, so an answer of 0 never leaves stale values
// behind.
int CFilterGraph::GetRenderStatus(int* pPictures, LONGLONG* pLastTime) {
    if (pPictures == nullptr || pLastTime == nullptr) {
        return 0;
    }
    *pPictures = 0;
    *pLastTime = 0;
    if (pVideoRenderer == nullptr) {
        return 0;
    }
    // The renderer's answer is passed on as it is: nonzero means the two values are valid.
    return static_cast<int>(pVideoRenderer->GetRenderStatus(pPictures, pLastTime));
}

int CFilterGraph::GetFileInformation(MediaFileInfo* pInfo) {
    if (pInfo == nullptr) {
        return 0;
    }
    // While no file is open, the cached information is wiped as well as the output, so values from
    // an earlier file cannot be read later.
    if (bFileOpen) {
        *pInfo = FileInfo;
        return 1;
    }
    FileInfo = MediaFileInfo{};
    *pInfo = FileInfo;
    return 0;
}

int CFilterGraph::SetDvdSubPictureIndex(int index) {
    // The same index needs no rebuild. While the graph is neither running nor has a file open, the
    // index is only stored for the next build. Otherwise it must be below the stream count the
    // build found.
    if (index == nDvdSubPictureIndex) {
        return 1;
    }
    // Only an index that names an entry of the pin table can ever be used.
    if (index < 0 || index >= kMaxPins) {
        return 0;
    }
    if (!IsRunning() && !bFileOpen) {
        nDvdSubPictureIndex = index;
        return 1;
    }
    if (index >= nDvdSubPictureStreams) {
        return 0;
    }
    // The position is read before StopGraph rewinds to 0, and is kept as a time code at the file's
    // frame duration for the seek back.
    LONGLONG current = 0;
    LONGLONG stop = 0;
    if (!GetPositionsMediaTime(&current, &stop)) {
        return 0;
    }
    const TimeCode resume = TimeToTimeCode(current);
    StopGraph();

    // The build connected entry 0 when the stored index was not below the count.
    const int inUse = nSubPictureEntryInUse >= 0 && nSubPictureEntryInUse < kMaxPins
                          ? nSubPictureEntryInUse
                      : nDvdSubPictureIndex >= 0 && nDvdSubPictureIndex < nDvdSubPictureStreams &&
                              nDvdSubPictureIndex < kMaxPins
                          ? nDvdSubPictureIndex
                          : 0;
    // Disconnecting both ends of the old subpicture link frees the decoder's input before the
    // decoder is removed; the peer reference from ConnectedTo is released here.
    if (IPin* pin = SubPicturePins[inUse]) {
        IPin* peer = nullptr;
        if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer != nullptr) {
            DisconnectPin(peer);
            peer->Release();
        }
        DisconnectPin(pin);
    }

    // The adjustment interface belongs to the old decoder, so it goes before the decoder is
    // removed; AddMpegVideoDecoder fills it again.
    SafeRelease(pDecoderAdjust);
    if (pVideoDecoderFilter != nullptr) {
        RemoveFilter(pVideoDecoderFilter);
        SafeRelease(pVideoDecoderFilter);
    }
    // On failure the graph stays stopped without a decoder, and the stored index is unchanged.
    if (!AddMpegVideoDecoder(L"Tarnel MPEG Video Decoder", &pVideoDecoderFilter)) {
        return 0;
    }
    // The picture settings go back to neutral with the new decoder.
    pDecoderAdjust->SetBrightness(0.0f);
    pDecoderAdjust->SetContrast(1.0f);
    pDecoderAdjust->SetHue(0.0f);
    pDecoderAdjust->SetSaturation(1.0f);
    pDecoderAdjust->SetInterlaceFlags(1);
    pDecoderAdjust->SetErrorConcealment(1);
    pDecoderAdjust->SetMultithreading(1);
    // The late tolerance comes from the new decoder's delivered-picture count: with 0 pictures
    // delivered it is kLateToleranceOffset alone. The enable result is checked only after every
    // setting has been sent.
    const HRESULT enabled = pDecoderAdjust->EnableAdjustment(1);
    LONGLONG delivered = 0;
    pDecoderAdjust->GetPicturesDelivered(&delivered);
    pDecoderAdjust->SetLateTolerance(delivered * kLateToleranceFactor + kLateToleranceOffset);
    if (FAILED(enabled)) {
        return 0;
    }
    // Connection order: the demultiplexer's video output to the decoder, then the chosen
    // subpicture pin, then the decoder to the renderer. A failure leaves the earlier links in
    // place.
    if (FAILED(ConnectVideoOutputToFilter(pDemultiplexerFilter, pVideoDecoderFilter)) ||
        FAILED(ConnectPinToFilter(SubPicturePins[index], pVideoDecoderFilter)) ||
        FAILED(ConnectFilters(pVideoDecoderFilter, pVideoRendererFilter))) {
        return 0;
    }
    // Continue where the graph was; a range stop set before is dropped.
    SeekToRange(resume, TimeCode{0, 0, 0, 0});
    // The index is recorded only after the reconnect succeeds; the seek's answer does not affect
    // it.
    nDvdSubPictureIndex = index;
    nSubPictureEntryInUse = index;
    return 1;
}

int CFilterGraph::CloseGraph() {
    // State is cleared before any removal, so even when a removal is refused and 0 comes back, the
    // object reports no open file. The event interface is kept for the next build.
    bFileOpen = 0;
    bCaptureDeviceBuilt = 0;
    bRecorderBusy = 0;
    bEndOfRangeNotify = 0;
    dwContentFlags = 0;
    rtDuration = 0;
    rtRangeStart = 0;
    rtRangeStop = 0;
    FileInfo.dwPictAspectRatioX = 0;
    FileInfo.dwPictAspectRatioY = 0;
    FileInfo.nPictureWidth = 0;
    FileInfo.nPictureHeight = 0;

    ReleasePinTables();
    // -1 marks that no entry is connected; SetDvdSubPictureIndex then falls back to the stored
    // index or entry 0.
    nSubPictureEntryInUse = -1;
    nDvdSubPictureIndex = 0;
    nDvdSubPictureStreams = 0;
    nDvdAudioIndex = 0;
    nDvdAudioStreams = 0;
    nMpegBuildMode = 0;

    SafeRelease(pFileSource);
    SafeRelease(pRealMediaSource);
    SafeRelease(pDecoderAdjust);
    SafeRelease(m_pStreamConfig);
    SafeRelease(m_pCrossbar);
    SafeRelease(pVideoPushSource);
    SafeRelease(pAudioPushSource);

    // Slots go in the order the header lists them, with each renderer's interfaces released before
    // its filter. A refused removal returns at once and leaves the later slots filled.
    for (IBaseFilter** slot :
         {&pSourceFilter, &pRealMediaSourceFilter, &pAudioSourceFilter, &pAudioParserFilter,
          &pDemultiplexerFilter, &pVobSourceFilter, &pVobDemultiplexerFilter, &pVideoDecoderFilter,
          &pAudioDecoderFilter, &pYuvTransformFilter}) {
        if (!RemoveSlot(*slot)) {
            return 0;
        }
    }
    SafeRelease(pVideoRenderer);
    if (!RemoveSlot(pVideoRendererFilter)) {
        return 0;
    }
    SafeRelease(pAudioRenderer);
    SafeRelease(pAudioRendererSeeking);
    if (!RemoveSlot(pAudioRendererFilter)) {
        return 0;
    }
    for (IBaseFilter** slot : {&pCaptureFilter, &pVideoPushSourceFilter, &pAudioPushSourceFilter,
                               &pSinkFilter, &pFileWriterFilter}) {
        if (!RemoveSlot(*slot)) {
            return 0;
        }
    }
    // Whatever a builder added without keeping a slot.
    RemoveAllFilters();
    return 1;
}

// The renderers and the VOB branch stay. A refused removal stops the sequence with the rest in
// place.
int CFilterGraph::ReleaseDecodeChain() {
    ReleasePinTables();
    SafeRelease(pFileSource);
    SafeRelease(pRealMediaSource);
    if (!RemoveSlot(pSourceFilter) || !RemoveSlot(pDemultiplexerFilter)) {
        return 0;
    }
    SafeRelease(pDecoderAdjust);
    if (!RemoveSlot(pVideoDecoderFilter) || !RemoveSlot(pAudioDecoderFilter)) {
        return 0;
    }
    return 1;
}

int CFilterGraph::ShutdownGraph() {
    // The holders are freed even when the graph then refuses to stop. The answer is 1 whatever
    // CloseGraph answers.
    FreeMediaTypeHolders();
    if (pGraphBuilder != nullptr && pMediaControl != nullptr && !StopGraph()) {
        return 0; // the graph would not stop: its filters stay
    }
    CloseGraph();
    return 1;
}

int CFilterGraph::StopAndReleaseRecorder() {
    // Without a graph the stop is skipped and the recorder filters are released anyway. The answer
    // is 1 whatever ReleaseRecorderFilters answers.
    if (pGraphBuilder != nullptr && pMediaControl != nullptr && !StopGraph()) {
        return 0;
    }
    ReleaseRecorderFilters(1);
    return 1;
}

// Each push-source interface goes before its filter. When withSink is 0 the sink stays in its
// slot, but the file writer is removed either way.
int CFilterGraph::ReleaseRecorderFilters(int withSink) {
    SafeRelease(pVideoPushSource);
    if (!RemoveSlot(pVideoPushSourceFilter)) {
        return 0;
    }
    SafeRelease(pAudioPushSource);
    if (!RemoveSlot(pAudioPushSourceFilter)) {
        return 0;
    }
    if (withSink && !RemoveSlot(pSinkFilter)) {
        return 0;
    }
    if (!RemoveSlot(pFileWriterFilter)) {
        return 0;
    }
    return 1;
}

int CFilterGraph::ConnectSourcesToSink(IBaseFilter* pVideoSource, IBaseFilter* pAudioSource,
                                       IBaseFilter* pSink) {
    if (pVideoSource == nullptr || pAudioSource == nullptr || pSink == nullptr) {
        return 0;
    }
    // Video is connected before audio, so a failed audio connection leaves the video link in
    // place.
    if (FAILED(ConnectFiltersByOutputType(pVideoSource, pSink, MEDIATYPE_Video)) ||
        FAILED(ConnectFiltersByOutputType(pAudioSource, pSink, MEDIATYPE_Audio))) {
        return 0;
    }
    return 1;
}

int CFilterGraph::ConnectSourcesToSinkWithoutClock(IBaseFilter* pVideoSource,
                                                   IBaseFilter* pAudioSource, IBaseFilter* pSink) {
    if (pVideoSource == nullptr || pAudioSource == nullptr || pSink == nullptr) {
        return 0;
    }
    // The video connection also asks for a video input on the sink. Clearing the sync source makes
    // the graph run without a reference clock.
    if (FAILED(ConnectFiltersByType(pVideoSource, pSink, MEDIATYPE_Video, MEDIATYPE_Video)) ||
        FAILED(ConnectFiltersByOutputType(pAudioSource, pSink, MEDIATYPE_Audio))) {
        return 0;
    }
    if (pMediaFilter == nullptr || FAILED(pMediaFilter->SetSyncSource(nullptr))) {
        return 0;
    }
    return 1;
}

int CFilterGraph::ConnectSourcesThroughMux(IBaseFilter* pVideoSource, IBaseFilter* pAudioSource,
                                           IBaseFilter* pMux, IBaseFilter* pFileWriter) {
    // The mux takes the sink's place, and its output then goes to the file writer.
    if (pFileWriter == nullptr || !ConnectSourcesToSink(pVideoSource, pAudioSource, pMux)) {
        return 0;
    }
    return SUCCEEDED(ConnectFilters(pMux, pFileWriter)) ? 1 : 0;
}

int CFilterGraph::AddVobDemultiplexer(const char* fileName, IBaseFilter** ppSource,
                                      IBaseFilter** ppDemultiplexer) {
    if (fileName == nullptr || ppSource == nullptr || ppDemultiplexer == nullptr) {
        return 0;
    }
    // The file is opened a second time through its own reader, for the subpicture demultiplexer.
    // Filters already added stay in the caller's slots when a later step fails.
    if (FAILED(AddFilterByClsid(CLSID_AsyncReader, L"AsyncReaderVob", ppSource))) {
        return 0;
    }
    IFileSourceFilter* source = nullptr;
    if (FAILED((*ppSource)->QueryInterface(IID_IFileSourceFilter,
                                           reinterpret_cast<void**>(&source))) ||
        source == nullptr) {
        return 0;
    }
    // The whole name: a name cut short could open another file.
    const std::wstring wide = com::FromUtf8(fileName);
    source->Load(wide.c_str(), nullptr);
    source->Release();
    if (FAILED(AddFilterByClsid(CLSID_DvdSubpicDemux, L"Tarnel Vob Demux", ppDemultiplexer))) {
        return 0;
    }
    return SUCCEEDED(ConnectFilters(*ppSource, *ppDemultiplexer)) ? 1 : 0;
}

bool CFilterGraph::LoadFileSource(REFCLSID clsid, const wchar_t* pName, const char* fileName) {
    // pSourceFilter keeps the filter even when the query or Load fails, so CloseGraph can still
    // remove it.
    if (FAILED(AddFilterByClsid(clsid, pName, &pSourceFilter)) ||
        FAILED(pSourceFilter->QueryInterface(IID_IFileSourceFilter,
                                             reinterpret_cast<void**>(&pFileSource)))) {
        pFileSource = nullptr;
        return false;
    }
    // The whole name: a name cut short could open another file.
    const std::wstring wide = com::FromUtf8(fileName);
    return SUCCEEDED(pFileSource->Load(wide.c_str(), nullptr));
}

// Needs pFileSource set, as after a successful LoadFileSource. The name and the media type from
// GetCurFile are freed on every path, and a source that reports no file name fails even when the
// call succeeded.
bool CFilterGraph::LoadedFileSubtype(GUID* pSubtype) {
    LPOLESTR current = nullptr;
    AM_MEDIA_TYPE sourceType{};
    if (FAILED(pFileSource->GetCurFile(&current, &sourceType)) || current == nullptr) {
        CoTaskMemFree(current);
        FreeMediaType(sourceType);
        return false;
    }
    CoTaskMemFree(current);
    *pSubtype = sourceType.subtype;
    FreeMediaType(sourceType);
    return true;
}

bool CFilterGraph::AddMpegVideoDecoder(const wchar_t* pName, IBaseFilter** ppVideoDecoder) {
    // The decoder stays in its slot when the adjustment query fails.
    if (FAILED(AddFilterByClsid(CLSID_MpegVideoDecoder, pName, ppVideoDecoder)) ||
        FAILED((*ppVideoDecoder)
                   ->QueryInterface(IID_IVideoDecoderAdjust,
                                    reinterpret_cast<void**>(&pDecoderAdjust)))) {
        pDecoderAdjust = nullptr;
        return false;
    }
    return true;
}

int CFilterGraph::ProbeChromaFormat(IBaseFilter* pFilter) {
    // Forwards to the free function of the same name.
    return ::ProbeChromaFormat(pFilter);
}

std::string CFilterGraph::GetSubtypeName(const GUID& subtype) {
    return ::GetSubtypeName(subtype);
}

// ---- time codes ------------------------------------------------------------------------------

LONGLONG CFilterGraph::TimeCodeToTime(const TimeCode& code) const {
    // Unsigned 64-bit arithmetic, as the fields are unsigned; frames count at the file's own
    // frame duration even when it is 0.
    const std::uint64_t seconds = std::uint64_t{static_cast<std::uint32_t>(code.nHours)} * 3600 +
                                  std::uint64_t{static_cast<std::uint32_t>(code.nMinutes)} * 60 +
                                  std::uint64_t{static_cast<std::uint32_t>(code.nSeconds)};
    // Example at 400,000 per frame: 0:1:30:12 gives 90 x 10,000,000 + 12 x 400,000 = 904,800,000.
    const std::uint64_t frames = std::uint64_t{static_cast<std::uint32_t>(code.nFrames)} *
                                 static_cast<std::uint64_t>(FileInfo.rtAvgTimePerFrame);
    return static_cast<LONGLONG>(seconds * kUnitsPerSecond + frames);
}

TimeCode CFilterGraph::TimeToTimeCode(LONGLONG time) const {
    // A frame duration of 0 or less falls back to 400,000 here, so the division is never by zero.
    // For example, 904,800,000 gives 0:1:30, and the remaining 4,800,000 / 400,000 gives 12
    // frames.
    const LONGLONG d = FileInfo.rtAvgTimePerFrame > 0 ? FileInfo.rtAvgTimePerFrame : 400000;
    const LONGLONG total = time / static_cast<LONGLONG>(kUnitsPerSecond);
    TimeCode code{};
    // Hours are not wrapped at 24; minutes and seconds wrap at 60.
    code.nHours = static_cast<std::int32_t>(total / 3600);
    code.nMinutes = static_cast<std::int32_t>((total / 60) % 60);
    code.nSeconds = static_cast<std::int32_t>(total % 60);
    code.nFrames = static_cast<std::int32_t>((time % static_cast<LONGLONG>(kUnitsPerSecond)) / d);
    return code;
}
