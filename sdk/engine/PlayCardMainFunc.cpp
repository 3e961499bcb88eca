/*
 * Builds, opens and tears down the engine of one card. The constructor makes the critical
 * sections, level bars and picture buffers, but no named object or thread. Initial opens the
 * shared CG image for the open mode. For an owner it also fills the frame-queue pairs, creates the
 * stop, tick and CG events, starts six worker threads and then the media controller with its
 * monitor. Close reverses this in a fixed order: player stopped, stop flag set, renderer Gets
 * drained, threads joined, controller ended, encoder deleted and only then queue buffers freed.
 * The destructor repeats every release, each of which is a no-op once done.
 */
#include "engine/PlayCardMainFunc.h"

#include "frameops/MediaBufferOps.h"
#include "hardware/base/LogFile.h"
#include "hardware/board/BoardSupport.h"

#include "os/errors.h"
#include "os/mapping.h"
#include "os/memory.h"
#include "os/thread.h"

#include <cstdio>
#include <cstring>

namespace {

// Formats one integer into a 64-byte buffer; a longer result is truncated by snprintf. For
// example, card 3 with the ready-event format yields that prefix followed by "3".
std::string Format(const char* format, int n) {
    char name[64];
    std::snprintf(name, sizeof(name), format, n);
    return name;
}

// Nulls the handle after closing, so the destructor's pass after a Close finds nothing left to
// close.
void CloseIfOpen(os::HANDLE& handle) {
    if (handle != nullptr) {
        os::CloseHandle(handle);
        handle = nullptr;
    }
}

// Fill128 takes a count of 4-byte units, one packed 4:2:2 pixel pair each: 829440 bytes gives
// 207360 units. A failed allocation returns null, which ConstructorBuffersReady reports at
// Initial.
std::uint8_t* AllocateBlack(std::uint32_t bytes) {
    auto* p = static_cast<std::uint8_t*>(os::_aligned_malloc(bytes, 16));
    if (p != nullptr) {
        CMediaBufferOps().Fill128(p, kBlackYuy2, static_cast<int>(bytes / 4));
    }
    return p;
}

std::uint8_t* AllocateZero(std::uint32_t bytes) {
    return static_cast<std::uint8_t*>(os::AllocateZeroedAligned(bytes, 16));
}

// Resets the pointer after freeing, so later passes in Close or the destructor see null.
void FreeAligned(std::uint8_t*& p) {
    os::_aligned_free(p);
    p = nullptr;
}

constexpr os::RECT kNoRect = {0, 0, 0, 0};

// The seven thread entries: each runs one body of the engine.
template <int (CPlayCardMainFunc::*Body)()> os::DWORD ThreadEntry(void* parameter) {
    // The parameter is the engine passed to CreateThread, and the body's int result becomes the
    // thread's exit code.
    return static_cast<os::DWORD>((static_cast<CPlayCardMainFunc*>(parameter)->*Body)());
}

} // namespace

CPlayCardMainFunc::CPlayCardMainFunc(int nCardNumber, CIoCardBoardSupport* pBoardSupport,
                                     CDmaManager* pDmaManager)
    : CIoCardMainFunc(pBoardSupport, pDmaManager), m_nCardNumber(nCardNumber),
      m_hCgMapping(nullptr), m_pCgView(nullptr), m_hCgReadyCreated(nullptr),
      m_hCgTakenCreated(nullptr), m_hCgReady(nullptr), m_hCgTaken(nullptr), m_bStop(0),
      m_hStopEvent(nullptr), m_hFrameTick(nullptr), m_ahThreads{}, m_nVideoMode(1),
      m_nVideoSource(0), m_bWriteCard(1), m_rtFrameDuration(400000), m_MediaFrame{},
      m_anFrameSizes{{720, 576}, {720, 480}, {1920, 1080}, {1280, 720}}, m_nCapturedWidth(720),
      m_nCapturedHeight(576), m_nOutputWidth(720), m_nOutputHeight(576), m_nCardWidth(720),
      m_nCardHeight(576), m_bMediaPlayback(0), m_bCapturedPlayback(1), m_bDelay(0), m_bCgOverlay(0),
      m_bMediaDve(0), m_bCapturedDve(0), m_bWindowRatioAutoAdjust(0), m_bAudioRebase(0),
      m_bVideoRebase(0), m_rtPlayBase(0), m_rtStreamOffset(0), m_Render0VideoTimeBase{},
      m_Render1VideoTimeBase{}, m_Render0AudioTimeBase{}, m_Render1AudioTimeBase{},
      m_nAlignChannel(-1),
      m_rtFirstPictureTime(0), m_rcCapturedSource{0, 0, 720, 576}, m_rcCapturedDest{0, 0, 720, 576},
      m_rcMediaSource(kNoRect), m_rcNextSource(kNoRect), m_rcMediaDest{0, 0, 720, 576},
      m_rcNextDest{0, 0, 720, 576}, m_rcMediaRatio{0, 0, 720, 576}, m_rcNextRatio{0, 0, 720, 576},
      m_bAutoSwitch(1), m_nAudioPlaybackMode(1), m_nAudioPlaybackSubMode(1),
      m_nOverlayMode(1), m_aMosaic{}, m_nMosaicCount(0), m_nVideoChannel(0), m_nAudioChannel(0),
      m_nTargetChannel(0), m_bVideoSwitchPending(0), m_bAudioSwitchPending(0),
      m_nTransformEffect(0), m_nTransformDuration(0), m_nTransformMode(0), m_bTransformTrigger(0),
      m_bRecording(0), m_nCapturedVideoCount(8), m_nCapturedAudioCount(8),
      m_nCapturedVideoLatency(8), m_nCapturedAudioLatency(8), m_nVideoDelayCount(750),
      m_nAudioDelayCount(750), m_nRenderLatency(8), m_nRenderVideoCount(8), m_nRenderAudioCount(8),
      m_nCgCount(8), m_nRecorderVideoCount(64), m_nRecorderAudioCount(64), m_nVideoDelayFrames(50),
      m_nAudioDelayFrames(50), m_rtSharedBase(0), m_stCapturedAudio{}, m_stMediaAudio{},
      m_fAutoVolumeReference(5000.0F), m_fAutoVolumeMaxGain(20.0F), m_nMediaAudioLevel(255),
      m_nCapturedAudioLevel(255), m_nCapturedAudioVolumn(255), m_nCapturedAudioChannel(3),
      m_bMediaAudioMute(0), m_bCapturedAudioMute(0), m_bMediaAutoVolume(0),
      m_bCapturedAutoVolume(0), m_nMediaMeterLeft(0), m_nMediaMeterRight(0),
      m_nCapturedMeterLeft(0), m_nCapturedMeterRight(0), m_pBackground(nullptr),
      m_pCardFrame(nullptr), m_apPreviewYuy2{}, m_apPreviewBgra{}, m_pCgField(nullptr),
      m_bCgUpdateField(0), m_nCgFieldCount(0), m_nDelayVideoCapacity(750),
      m_nDelayAudioCapacity(750), m_nCapturedLevelLeft(0), m_nCapturedLevelRight(0),
      m_nVideoCapturePasses(0), m_nAudioCapturePasses(0) {
    os::InitializeCriticalSection(&m_csCapturedLevels);
    os::InitializeCriticalSection(&m_csRecorderAudio);
    os::InitializeCriticalSection(&m_csSnapshot);
    os::InitializeCriticalSection(&m_csBars);
    for (os::CRITICAL_SECTION& cs : m_csPreviewWindow) {
        os::InitializeCriticalSection(&cs);
    }
    // Two meters with four bars each; the destructor deletes all eight.
    for (int meter = 0; meter < 2; ++meter) {
        m_pMediaWindowBar[meter] = new CVolumnShowBar();
        m_pMediaFrameBar[meter] = new CVolumnShowBar();
        m_pCapturedWindowBar[meter] = new CVolumnShowBar();
        m_pCapturedFrameBar[meter] = new CVolumnShowBar();
    }
    // Sized for the largest BGRA output, so a snapshot of any output size fits.
    m_pSnapshotPixels = AllocateZero(kMaxOutputBgraBytes);
    // The matting library's defaults. Words 16 and 17 carried the address of
    // an empty text in 32-bit builds; here they stay 0 and are never read.
    const std::int32_t matting[22] = {-60, -130, 0, 720, 0, 576, 0, 0, 1};
    // Ties the 22-word array to the parameter record's size, so the memcpy fills it exactly.
    static_assert(sizeof(matting) == sizeof(m_MattingParam));
    std::memcpy(&m_MattingParam, matting, sizeof(matting));
    // This list must match the one in the destructor, or a section is left uninitialised or
    // deleted twice.
    os::CRITICAL_SECTION* sections[] = {
        &m_csSettings,   &m_csTimeBase,   &m_csFrameOutput, &m_csCommand,  &m_csMeters,
        &m_csPreview[0], &m_csPreview[1], &m_csPreview[2],  &m_csCgUpdate, &m_csRecorder,
        &m_csMosaic,     &m_csTransition, &m_csKeying,      &m_csRender0,  &m_csRender1};
    static_assert(sizeof(sections) / sizeof(sections[0]) == 15);
    for (os::CRITICAL_SECTION* cs : sections) {
        os::InitializeCriticalSection(cs);
    }
    // The background covers the largest output size; the card frame and the preview pictures cover
    // only the captured 720 x 576 size.
    m_pBackground = AllocateBlack(kMaxOutputYuy2Bytes);
    m_pCardFrame = AllocateBlack(kCapturedPictureBytes);
    for (int i = 0; i < 3; ++i) {
        m_apPreviewYuy2[i] = AllocateBlack(kCapturedPictureBytes);
        m_apPreviewBgra[i] = AllocateZero(kCgFrameBytes);
    }
    m_pCgField = AllocateZero(kCgFrameBytes);
    // Both level states start from their reset values before any audio thread reads them.
    ResetAudioLevelState(&m_stCapturedAudio);
    ResetAudioLevelState(&m_stMediaAudio);
}

CPlayCardMainFunc::~CPlayCardMainFunc() {
    // A card close normally released all of these already; an object deleted
    // without one (or after a failed one) leaves no thread, buffer or named
    // object behind.
    StopThreads();
    // Runs after StopThreads, so the media monitor has ended before the controller it uses is
    // deleted.
    EndMediaPlayer();
    CloseIfOpen(m_hEndOfFileEvent);
    CloseIfOpen(m_hStopEvent);
    CloseIfOpen(m_hFrameTick);
    // The encoder goes before DrainQueues, because it reads recorder buffers, the same order Close
    // keeps.
    DeleteEncoder();
    DrainQueues();
    CloseIfOpen(m_hCgReady);
    CloseIfOpen(m_hCgTaken);
    CloseIfOpen(m_hCgReadyCreated);
    CloseIfOpen(m_hCgTakenCreated);
    // The view is unmapped before the mapping handle below is closed.
    if (m_pCgView != nullptr) {
        os::UnmapViewOfFile(m_pCgView);
    }
    CloseIfOpen(m_hCgMapping);

    FreeAligned(m_pBackground);
    FreeAligned(m_pCardFrame);
    for (int i = 0; i < 3; ++i) {
        FreeAligned(m_apPreviewYuy2[i]);
        FreeAligned(m_apPreviewBgra[i]);
    }
    FreeAligned(m_pCgField);
    DeletePreviewObjects();
    for (int meter = 0; meter < 2; ++meter) {
        for (CVolumnShowBar** bar : {&m_pMediaWindowBar[meter], &m_pMediaFrameBar[meter],
                                     &m_pCapturedWindowBar[meter], &m_pCapturedFrameBar[meter]}) {
            delete *bar;
            *bar = nullptr;
        }
    }
    FreeOverlayLibraries();
    FreeAligned(m_pSnapshotPixels);
    // The fallback preview buffers are freed only here, not in Close.
    for (int k = 0; k < 3; ++k) {
        FreeAligned(m_apGdiDeinterlaced[k]);
        FreeAligned(m_apGdiScaled[k]);
        FreeAligned(m_apGdiBgra[k]);
    }
    // Critical sections are deleted last, once no thread or object that could take them remains.
    os::DeleteCriticalSection(&m_csSnapshot);
    os::DeleteCriticalSection(&m_csBars);
    for (os::CRITICAL_SECTION& cs : m_csPreviewWindow) {
        os::DeleteCriticalSection(&cs);
    }
    os::DeleteCriticalSection(&m_csCapturedLevels);
    os::DeleteCriticalSection(&m_csRecorderAudio);
    os::CRITICAL_SECTION* sections[] = {
        &m_csSettings,   &m_csTimeBase,   &m_csFrameOutput, &m_csCommand,  &m_csMeters,
        &m_csPreview[0], &m_csPreview[1], &m_csPreview[2],  &m_csCgUpdate, &m_csRecorder,
        &m_csMosaic,     &m_csTransition, &m_csKeying,      &m_csRender0,  &m_csRender1};
    for (os::CRITICAL_SECTION* cs : sections) {
        os::DeleteCriticalSection(cs);
    }
}

// Constructor allocations are not checked where they happen; an owner's Initial fails here
// instead.
bool CPlayCardMainFunc::ConstructorBuffersReady() const {
    if (m_pBackground == nullptr || m_pCardFrame == nullptr || m_pCgField == nullptr ||
        m_pSnapshotPixels == nullptr) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (m_apPreviewYuy2[i] == nullptr || m_apPreviewBgra[i] == nullptr) {
            return false;
        }
    }
    return true;
}

bool CPlayCardMainFunc::StopRequested() const {
    return m_bStop != 0;
}

// ---- CG image and events ----

int CPlayCardMainFunc::OpenCgImage() {
    // The name depends only on the card number, so every process opening this card meets the same
    // mapping.
    m_strCgMappingName = Format(kCgMappingNameFormat, m_nCardNumber);
    // Owner modes create the image in the paging file. A second owner gets a handle to the
    // existing mapping with ERROR_ALREADY_EXISTS, and drops it below.
    if (m_uiOpenMode == 0 || m_uiOpenMode == 1) {
        m_hCgMapping = os::CreateFileMappingA(os::INVALID_HANDLE_VALUE, nullptr, os::PAGE_READWRITE,
                                              0, kCgImageBytes, m_strCgMappingName.c_str());
        if (m_hCgMapping == nullptr) {
            theLogFile.WriteLog("%s create fail", m_strCgMappingName.c_str());
            return 0;
        }
        if (os::GetLastError() == os::ERROR_ALREADY_EXISTS) {
            // Another process owns this card's CG image.
            theLogFile.WriteLog("%s already exists", m_strCgMappingName.c_str());
            CloseIfOpen(m_hCgMapping);
            return 0;
        }
    } else if (m_uiOpenMode == 2) {
        m_hCgMapping =
            os::OpenFileMappingA(os::FILE_MAP_ALL_ACCESS, os::FALSE, m_strCgMappingName.c_str());
        if (m_hCgMapping == nullptr) {
            theLogFile.WriteLog("%s open fail", m_strCgMappingName.c_str());
            return 0;
        }
    } else {
        return 0;
    }
    // Size 0 maps the whole mapping, kCgImageBytes for an owner.
    m_pCgView = os::MapViewOfFile(m_hCgMapping, os::FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (m_pCgView == nullptr) {
        return 0;
    }
    m_pCgBuffer = static_cast<std::uint32_t*>(m_pCgView);
    return 1;
}

// Auto-reset and initially unsignalled. If the second event fails, the first stays open for Close
// or the destructor.
int CPlayCardMainFunc::CreateCgEvents() {
    m_hCgReadyCreated = os::CreateEventA(nullptr, os::FALSE, os::FALSE,
                                         Format(kCgReadyEventNameFormat, m_nCardNumber).c_str());
    if (m_hCgReadyCreated == nullptr) {
        return 0;
    }
    m_hCgTakenCreated = os::CreateEventA(nullptr, os::FALSE, os::FALSE,
                                         Format(kCgTakenEventNameFormat, m_nCardNumber).c_str());
    return m_hCgTakenCreated != nullptr ? 1 : 0;
}

// Both opens are tried even when the first fails; whichever opened stays for Close.
int CPlayCardMainFunc::OpenCgEvents() {
    m_hCgReady = os::OpenEventA(os::EVENT_ALL_ACCESS, os::FALSE,
                                Format(kCgReadyEventNameFormat, m_nCardNumber).c_str());
    m_hCgTaken = os::OpenEventA(os::EVENT_ALL_ACCESS, os::FALSE,
                                Format(kCgTakenEventNameFormat, m_nCardNumber).c_str());
    return m_hCgReady != nullptr && m_hCgTaken != nullptr ? 1 : 0;
}

// ---- queues ----

std::uint8_t* CPlayCardMainFunc::AllocateFrameBuffer(std::uint32_t uiBytes) {
    return static_cast<std::uint8_t*>(
        os::VirtualAlloc(nullptr, uiBytes, os::MEM_COMMIT, os::PAGE_READWRITE));
}

// Size 0 with MEM_RELEASE frees the whole allocation that VirtualAlloc made.
void CPlayCardMainFunc::FreeFrameBuffer(std::uint8_t* pBuffer) {
    if (pBuffer != nullptr) {
        os::VirtualFree(pBuffer, 0, os::MEM_RELEASE);
    }
}

int CPlayCardMainFunc::FillQueuePair(stFrameQueuePair& pair, int count, std::uint32_t uiBytes) {
    // -1 marks a pair with no records kept for a next file since a switch.
    pair.m_nFilledSinceClose = -1;
    // Both queues get the same capacity, so every record fits in either one.
    if (!pair.m_qFree.SetSize(count) || !pair.m_qFilled.SetSize(count)) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        MediaFrame frame{};
        frame.pBuffer = AllocateFrameBuffer(uiBytes);
        // Records already pushed stay in the free queue, and Close's DrainQueues frees their
        // buffers.
        if (frame.pBuffer == nullptr) {
            // No record travels without a buffer: the open fails instead.
            theLogFile.WriteLog("frame buffer of %u bytes cannot be allocated", uiBytes);
            return 0;
        }
        frame.nSize = static_cast<std::int32_t>(uiBytes);
        // Each record starts with full-output source and destination rectangles, level 255 and
        // mode 0.
        frame.rcSource = {0, 0, m_nOutputWidth, m_nOutputHeight};
        frame.rcDest = frame.rcSource;
        frame.nLevel = 255;
        frame.nMode = 0;
        // A record that cannot be queued has its buffer freed here, since no queue owns it.
        if (!pair.m_qFree.Push(frame)) {
            FreeFrameBuffer(frame.pBuffer);
            return 0;
        }
    }
    return 1;
}

// Fills the capture, capture-device and both render channels' video and audio pairs, then the
// recorder pairs. The delay-line and CG pairs are not filled here.
int CPlayCardMainFunc::FillQueues() {
    struct Fill {
        stFrameQueuePair* pair;
        int count;
        std::uint32_t bytes;
    };
    const Fill fills[] = {
        {&m_CapturedVideo, m_nCapturedVideoCount, kCapturedPictureBytes},
        {&m_CapturedAudio, m_nCapturedAudioCount, kAudioBufferBytes},
        // A capture device may deliver up to the largest output picture.
        {&m_DeviceVideo, m_nCapturedVideoCount, kMaxOutputYuy2Bytes},
        {&m_DeviceAudio, m_nCapturedAudioCount, kAudioBufferBytes},
        {&m_Render0Video, m_nRenderVideoCount, kRenderPictureBytes},
        {&m_Render1Video, m_nRenderVideoCount, kRenderPictureBytes},
        {&m_Render0Audio, m_nRenderAudioCount, kAudioBufferBytes},
        {&m_Render1Audio, m_nRenderAudioCount, kAudioBufferBytes},
    };
    for (const Fill& f : fills) {
        if (!FillQueuePair(*f.pair, f.count, f.bytes)) {
            return 0;
        }
    }
    // The recorder starts cleared: recording with the CG layer, nothing
    // recording, no frame-to-file request.
    m_bRecordWithCg = 1;
    m_bRecording = 0;
    m_bSnapshotRequest = 0;
    if (!FillQueuePair(m_RecorderVideo, m_nRecorderVideoCount, kRecorderPictureBytes) ||
        !FillQueuePair(m_RecorderAudio, m_nRecorderAudioCount, kAudioBufferBytes)) {
        return 0;
    }
    // Transition defaults for the output: effect 10, duration 100, mode 2, not triggered.
    m_nTransformEffect = 10;
    m_nTransformDuration = 100;
    m_nTransformMode = 2;
    m_bTransformTrigger = 0;
    return 1;
}

// Must run only after the threads, the controller and the encoder have stopped, since any of them
// may still write into these buffers.
void CPlayCardMainFunc::DrainQueues() {
    stFrameQueuePair* pairs[] = {
        &m_CapturedVideo, &m_CapturedAudio, &m_DeviceVideo,  &m_DeviceAudio,  &m_DelayVideo,
        &m_DelayAudio,    &m_Render0Video,  &m_Render1Video, &m_Render0Audio, &m_Render1Audio,
        &m_CgFrames,      &m_RecorderVideo, &m_RecorderAudio};
    for (stFrameQueuePair* pair : pairs) {
        for (CHcQueue<MediaFrame>* q : {&pair->m_qFree, &pair->m_qFilled}) {
            MediaFrame frame{};
            // A zero timeout makes Peek return at once on an empty queue. Each record sits in one
            // queue only, so each buffer is freed exactly once.
            while (q->Peek(&frame, 0)) {
                q->Pop();
                FreeFrameBuffer(frame.pBuffer);
            }
        }
    }
}

// ---- threads ----

int CPlayCardMainFunc::WaitForStop(os::HANDLE hAlso) {
    os::HANDLE handles[2] = {m_hStopEvent, hAlso};
    // Without a second handle only the stop event is waited on.
    const os::DWORD count = hAlso != nullptr ? 2 : 1;
    while (!StopRequested()) {
        const os::DWORD r = os::WaitForMultipleObjects(count, handles, os::FALSE, os::INFINITE);
        // Index 0 is the stop event. A failed wait also ends the loop instead of spinning. A
        // signal on the second handle loops and rechecks the flag.
        if (r == os::WAIT_OBJECT_0 || r == os::WAIT_FAILED) {
            break;
        }
        // The CG image-ready event only wakes the loop.
    }
    // A thread hands back every record it holds before it ends, so that the
    // close finds every buffer in a queue. These loops hold none.
    return 0;
}

// The six entries follow the EngineThread order, slots 0 to 5, and the static_assert keeps that
// count equal to kMediaMonitorThread.
int CPlayCardMainFunc::StartThreads() {
    using Entry = os::LPTHREAD_START_ROUTINE;
    const Entry entries[] = {
        &ThreadEntry<&CPlayCardMainFunc::VideoPlaybackThread>,
        &ThreadEntry<&CPlayCardMainFunc::AudioPlaybackThread>,
        &ThreadEntry<&CPlayCardMainFunc::VideoCaptureThread>,
        &ThreadEntry<&CPlayCardMainFunc::AudioCaptureThread>,
        &ThreadEntry<&CPlayCardMainFunc::VideoPreviewThread>,
        &ThreadEntry<&CPlayCardMainFunc::CgUpdateThread>,
    };
    // The media monitor runs beside the play-channel controller; neither is
    // started here.
    static_assert(sizeof(entries) / sizeof(entries[0]) == kMediaMonitorThread);
    for (int i = 0; i < kMediaMonitorThread; ++i) {
        m_ahThreads[i] = os::CreateThread(nullptr, 0, entries[i], this, 0, nullptr);
        // Threads already started keep their handles in m_ahThreads, and Close's StopThreads joins
        // them.
        if (m_ahThreads[i] == nullptr) {
            theLogFile.WriteLog("engine thread %d does not start", i);
            return 0;
        }
    }
    return 1;
}

int CPlayCardMainFunc::StartMediaPlayer() {
    // Without a factory the engine runs without playback control, and Initial still succeeds.
    if (!m_fnCreateMediaPlayer) {
        return 1; // an engine built without the media layer plays no files
    }
    m_pMediaPlayer = m_fnCreateMediaPlayer();
    // On failure the controller, if made, stays for EndMediaPlayer at Close.
    if (m_pMediaPlayer == nullptr || !InitialMediaPlayer()) {
        theLogFile.WriteLog("card %d: the play-channel graphs do not initialise", m_nCardNumber);
        return 0;
    }
    // An end-of-file event set before the controller existed is handed over now.
    if (m_hEndOfFileEvent != nullptr) {
        m_pMediaPlayer->SetEndOfFileEvent(m_hEndOfFileEvent);
    }
    // The monitor takes slot kMediaMonitorThread (6), which StartThreads leaves empty.
    m_ahThreads[kMediaMonitorThread] = os::CreateThread(
        nullptr, 0, &ThreadEntry<&CPlayCardMainFunc::MediaMonitorThread>, this, 0, nullptr);
    if (m_ahThreads[kMediaMonitorThread] == nullptr) {
        theLogFile.WriteLog("engine thread %d does not start", int{kMediaMonitorThread});
        return 0;
    }
    return 1;
}

void CPlayCardMainFunc::EndMediaPlayer() {
    // The null check makes a second call, for example the destructor after Close, a no-op.
    if (m_pMediaPlayer != nullptr) {
        CloseMediaPlayer();
        m_pMediaPlayer.reset();
    }
}

int CPlayCardMainFunc::StopThreads() {
    // Gathers only the started handles, at most kEngineThreads (7), because the wait cannot take
    // null entries.
    os::HANDLE started[kEngineThreads];
    os::DWORD count = 0;
    for (os::HANDLE h : m_ahThreads) {
        if (h != nullptr) {
            started[count++] = h;
        }
    }
    // With nothing started, the stop flag and event are left untouched.
    if (count == 0) {
        return 1;
    }
    m_bStop = 1;
    if (m_hStopEvent != nullptr) {
        os::SetEvent(m_hStopEvent);
    }
    int result = 1;
    // The threads end on the stop flag and event, so the wait ends; a wait
    // that fails is an error to report, not a reason to try again for ever.
    for (;;) {
        // Waits for all threads in one-second steps. A timeout waits again, and any other result,
        // all ended or failed, leaves the loop.
        const os::DWORD r = os::WaitForMultipleObjects(count, started, os::TRUE, 1000);
        if (r == os::WAIT_TIMEOUT) {
            continue;
        }
        if (r == os::WAIT_FAILED) {
            theLogFile.WriteLog("engine threads: wait failed");
            result = 0;
        }
        break;
    }
    // Closing every handle makes a second call find count 0.
    for (os::HANDLE& h : m_ahThreads) {
        CloseIfOpen(h);
    }
    return result;
}

// ---- initialisation and close ----

int CPlayCardMainFunc::Initial(int bFirstProcess, int bFirstLocalOpen) {
    // The base levels open first; a failure there leaves this level untouched.
    if (!CIoCardMainFunc::Initial(bFirstProcess, bFirstLocalOpen)) {
        return 0;
    }
    if (bFirstProcess && bFirstLocalOpen) {
        // Cards with even numbers use DMA channel 0 of their bridge, odd ones 1.
        const auto dma = static_cast<std::uint32_t>(m_nCardNumber & 1);
        if (m_apAudioCapture[0] != nullptr) {
            m_apAudioCapture[0]->m_uiDmaChannel = dma;
        }
        if (m_apVideoCapture[0] != nullptr) {
            m_apVideoCapture[0]->m_uiDmaChannel = dma;
        }
        if (m_apAudioPlayback[0] != nullptr) {
            m_apAudioPlayback[0]->m_uiDmaChannel = dma;
        }
        if (m_apVideoPlayback[0] != nullptr) {
            m_apVideoPlayback[0]->m_uiDmaChannel = dma;
        }
    }

    // 1 selects 576 lines and 0 selects 480, so all three sizes become 720 x 576 or 720 x 480.
    m_nVideoMode = VideoModeIsPal();
    const int height = m_nVideoMode ? 576 : 480;
    m_nCapturedWidth = m_nOutputWidth = m_nCardWidth = 720;
    m_nCapturedHeight = m_nOutputHeight = m_nCardHeight = height;
    // The encoder is made once in any open mode, which is why Close deletes it outside the owner
    // path too.
    if (m_pEncoder == nullptr && m_pfnCreateEncoder != nullptr) {
        m_pEncoder = m_pfnCreateEncoder(&theLogFile, m_nVideoMode);
    }

    m_rcMediaSource = kNoRect;
    m_rcNextSource = kNoRect;
    m_rcMediaDest = {0, 0, m_nOutputWidth, m_nOutputHeight};
    m_rcNextDest = m_rcMediaDest;
    m_rcMediaRatio = m_rcMediaDest;
    m_rcNextRatio = m_rcMediaDest;

    // Runs in every open mode; the mode decides whether the image is created or opened.
    if (!OpenCgImage()) {
        return 0;
    }
    // Queues, events and buffers are all ready before StartThreads, because the thread bodies use
    // them from their first pass.
    if (m_uiOpenMode == 0 || m_uiOpenMode == 1) {
        CreatePreviewSurfaces();
        if (!ConstructorBuffersReady() || !FillQueues()) {
            return 0;
        }
        if (m_pFadeEffect == nullptr) {
            m_pFadeEffect = new CEffectFadeInOut();
        }
        SetUpPictureBars();
        // Manual reset, so one SetEvent releases every thread waiting on it.
        m_hStopEvent = os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr);
        if (m_hStopEvent == nullptr) {
            return 0;
        }
        if (!FillQueuePair(m_CgFrames, m_nCgCount, kCgFrameBytes)) {
            return 0;
        }
        if (!CreateCgEvents()) {
            return 0;
        }
        // Auto reset; its creation is not checked.
        m_hFrameTick = os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr);
        m_bCgOverlay = 1;
        m_bAudioRebase = 0;
        m_bVideoRebase = 0;
        if (!StartThreads()) {
            return 0;
        }
        if (!StartMediaPlayer()) {
            return 0;
        }
    }
    // In mode 0 the events are opened after CreateCgEvents made them, so the names already exist.
    if (m_uiOpenMode == 0 || m_uiOpenMode == 2) {
        if (!OpenCgEvents()) {
            return 0;
        }
    }
    return 1;
}

int CPlayCardMainFunc::Close(int bLastProcess, int bLastLocalClose) {
    int result = 1;
    // The file on air stops while the output threads still take its pictures, so that its
    // renderers are not left waiting for a buffer.
    if (m_pMediaPlayer != nullptr) {
        // The file on air stops first, while the output threads still drain the renderers' queues.
        m_pMediaPlayer->StopCurrent();
    }
    m_bStop = 1;
    // A renderer's Get still waiting for a record sees the stop within a
    // millisecond; the engine must outlive it.
    while (m_nGetsInside != 0) {
        os::Sleep(1);
    }
    if (m_uiOpenMode == 0 || m_uiOpenMode == 1) {
        if (m_hStopEvent != nullptr) {
            os::SetEvent(m_hStopEvent);
        }
        if (m_hCgReadyCreated != nullptr) {
            os::SetEvent(m_hCgReadyCreated); // wakes the CG update thread
        }
        // A failed join is reported, but the close still continues.
        if (!StopThreads()) {
            result = 0;
        }
        // The graphs end before the queues are drained: no renderer writes into a freed buffer.
        EndMediaPlayer();
        CloseIfOpen(m_hStopEvent);
        CloseIfOpen(m_hCgReadyCreated);
        CloseIfOpen(m_hCgTakenCreated);
        CloseIfOpen(m_hFrameTick);
        // The encoder thread reads recorder buffers: it ends before they go.
        DeleteEncoder();
        DrainQueues();
        DeletePreviewObjects();
    }
    // Also covers mode 2, whose Initial may have made an encoder; a second call after the owner
    // path above has nothing to do.
    DeleteEncoder();
    // The shared image and the drawer's events are kept until the last local close, since other
    // local opens may still use them.
    if (bLastLocalClose) {
        CloseIfOpen(m_hCgReady);
        CloseIfOpen(m_hCgTaken);
        if (m_pCgView != nullptr) {
            // A failure is recorded, but the pointers are still cleared and the mapping still
            // closed.
            if (!os::UnmapViewOfFile(m_pCgView)) {
                result = 0;
            }
            m_pCgView = nullptr;
            m_pCgBuffer = nullptr;
        }
        if (m_hCgMapping != nullptr) {
            if (!os::CloseHandle(m_hCgMapping)) {
                result = 0;
            }
            m_hCgMapping = nullptr;
        }
    }
    FreeOverlayLibraries();
    // The base levels close last, after everything this level built on them is gone.
    if (!CIoCardMainFunc::Close(bLastProcess, bLastLocalClose)) {
        result = 0;
    }
    return result;
}

// ---- the operations of this part ----

int CPlayCardMainFunc::LockFrameOutput() {
    os::EnterCriticalSection(&m_csFrameOutput);
    return 1;
}

int CPlayCardMainFunc::UnlockFrameOutput() {
    os::LeaveCriticalSection(&m_csFrameOutput);
    return 1;
}

// 625 lines: 25 frames gives 10,000,000, one second. 525 lines multiplies before dividing to keep
// precision: 30 frames gives 270270000 / 27 = 10010000, and one frame gives 333666 after
// truncation.
std::int64_t CPlayCardMainFunc::FramesToTime(std::int64_t n) {
    return m_nVideoMode ? n * 400000 : n * 9009000 / 27;
}
