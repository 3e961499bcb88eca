/*
 * Lays out the card's buffer rings for channels 0 and 1 as descriptor tables, builds the four
 * kinds of DMA stream from entry 0 of those tables, and hands per-channel calls on to those
 * streams. Initial must fill the tables before it creates streams, since each stream is built from
 * a copy of its table entry. Close stops the two capture kinds before it frees everything. The
 * destructor frees whatever is left. ClearCardBuffer works apart from the streams: it pushes one
 * black frame through DMA channel 1 into each frame slot of the video playback and capture rings.
 */
#include "engine/IoCardMainFunc.h"

#include "frameops/MediaBufferOps.h"
#include "hardware/base/LogFile.h"
#include "hardware/board/BoardSupport.h"
#include "hardware/pci/PciBridge.h"

#include "os/memory.h"
#include "os/thread.h"

#include <cstring>

namespace {

// The black fill goes through DMA channel 1 whatever the card number.
constexpr int kClearDmaChannel = 1;
// Ring sizes and base addresses are counted in 4-byte words, so multiplying by 4 gives the byte
// length of one video frame; ClearCardBuffer scales base addresses the same way.
constexpr std::uint32_t kFrameBytes = kVideoPlaybackRing0.uiBufferSize * 4;
// The number of frame slots cleared in each video ring.
constexpr int kRingFrames = 8;

// Field periods in microseconds, passed to WaitField; the standard chosen is whatever IsPal
// reports at the time of the call.
constexpr std::uint32_t kFieldMicrosecondsPal = 20000;
constexpr std::uint32_t kFieldMicrosecondsNtsc = 16683;

// Each slot is set back to null after the delete, so Close followed by the destructor, which both
// call FreeStreams, does not free anything twice.
template <class T> void DeleteAll(T* (&streams)[kCardBufferTableSize]) {
    for (T*& s : streams) {
        delete s;
        s = nullptr;
    }
}

} // namespace

// Each stream count starts at 1, so CreateStreams builds only index 0 of every kind. Audio
// resampling starts on, the raw layout starts off, and every stream slot starts null.
CIoCardMainFunc::CIoCardMainFunc(CIoCardBoardSupport* pBoardSupport, CDmaManager* pDmaManager)
    : CCardMainFunc(pBoardSupport), m_bResampleAudio(1),
      m_bRawAudio(0), m_anStreamCount{1, 1, 1, 1}, m_pIoBoardSupport(pBoardSupport),
      m_pDmaManager(pDmaManager), m_apAudioCapture{}, m_apVideoCapture{}, m_apAudioPlayback{},
      m_apVideoPlayback{} {
    // Table entries that FillCardBuffers never writes, from index 2 up, stay all zero.
    std::memset(m_astCardBuffer, 0, sizeof(m_astCardBuffer));
}

CIoCardMainFunc::~CIoCardMainFunc() {
    FreeStreams();
}

// Frees the streams without stopping them; stopping happens only in Close.
void CIoCardMainFunc::FreeStreams() {
    DeleteAll(m_apAudioCapture);
    DeleteAll(m_apAudioPlayback);
    DeleteAll(m_apVideoCapture);
    DeleteAll(m_apVideoPlayback);
}

// Fills, for each kind, channel n's entry as {channel, raw flag, ring-0 base + n *
// kChannelStrideWords, buffer size, frame size}. For example, channel 1's video capture entry
// starts one kChannelStrideWords after channel 0's. Only audio entries change with m_bRawAudio.
void CIoCardMainFunc::FillCardBuffers() {
    const std::uint32_t raw = static_cast<std::uint32_t>(m_bRawAudio);
    // The raw layout carries twice the audio words per buffer, which moves
    // the audio playback ring up behind the larger capture ring.
    const std::uint32_t audioBuffer = m_bRawAudio ? 8192 : kAudioCaptureRing0.uiBufferSize;
    const std::uint32_t audioFrame = m_bRawAudio ? 3840 : kAudioCaptureRing0.uiFrameSize;
    const std::uint32_t audioPlaybackBase =
        m_bRawAudio ? 3798016 : kAudioPlaybackRing0.uiBaseAddress;
    // Only entries 0 and 1 are written, whatever kCardBufferTableSize is.
    for (std::uint32_t ch = 0; ch < 2; ++ch) {
        const std::uint32_t offset = ch * kChannelStrideWords;
        m_astCardBuffer[kVideoCaptureBuffer][ch] = {
            ch, raw, kVideoCaptureRing0.uiBaseAddress + offset, kVideoCaptureRing0.uiBufferSize,
            kVideoCaptureRing0.uiFrameSize};
        m_astCardBuffer[kVideoPlaybackBuffer][ch] = {
            ch, raw, kVideoPlaybackRing0.uiBaseAddress + offset, kVideoPlaybackRing0.uiBufferSize,
            kVideoPlaybackRing0.uiFrameSize};
        m_astCardBuffer[kAudioCaptureBuffer][ch] = {
            ch, raw, kAudioCaptureRing0.uiBaseAddress + offset, audioBuffer, audioFrame};
        m_astCardBuffer[kAudioPlaybackBuffer][ch] = {ch, raw, audioPlaybackBase + offset,
                                                     audioBuffer, audioFrame};
    }
}

// Builds the kinds in a fixed order: audio capture (which must be Ready and then Start), audio
// playback (Ready only), video capture (Start only), then video playback (no check). Each stream
// goes into its table before it is checked, so one that fails is still freed later by Close or the
// destructor. The first failure returns 0 and no later kind is built.
int CIoCardMainFunc::CreateStreams() {
    CIoCardBoardSupport* board = m_pIoBoardSupport;
    for (int i = 0; i < m_anStreamCount[kAudioCaptureBuffer]; ++i) {
        auto* s = new CAudioCaptureStream(board, m_astCardBuffer[kAudioCaptureBuffer][i]);
        m_apAudioCapture[i] = s;
        // The stream's DMA channel is its index, so the index-0 streams use DMA channel 0.
        s->m_uiDmaChannel = static_cast<std::uint32_t>(i);
        if (!s->Ready() || !s->Start()) {
            theLogFile.WriteLog("audio capture stream %d does not start", i);
            return 0;
        }
    }
    for (int i = 0; i < m_anStreamCount[kAudioPlaybackBuffer]; ++i) {
        auto* s = new CAudioPlaybackStream(board, m_astCardBuffer[kAudioPlaybackBuffer][i]);
        m_apAudioPlayback[i] = s;
        s->m_uiDmaChannel = static_cast<std::uint32_t>(i);
        if (!s->Ready()) {
            return 0;
        }
    }
    for (int i = 0; i < m_anStreamCount[kVideoCaptureBuffer]; ++i) {
        auto* s = new CVideoCaptureStream(board, m_astCardBuffer[kVideoCaptureBuffer][i]);
        m_apVideoCapture[i] = s;
        s->m_uiDmaChannel = static_cast<std::uint32_t>(i);
        if (!s->Start()) {
            theLogFile.WriteLog("video capture stream %d does not start", i);
            return 0;
        }
    }
    for (int i = 0; i < m_anStreamCount[kVideoPlaybackBuffer]; ++i) {
        auto* s = new CVideoPlaybackStream(board, m_astCardBuffer[kVideoPlaybackBuffer][i]);
        m_apVideoPlayback[i] = s;
        s->m_uiDmaChannel = static_cast<std::uint32_t>(i);
    }
    return 1;
}

// Runs the generic level first and gives up if it fails. Without board support the tables are
// still filled, but no stream is made, so every forwarder then returns 0.
int CIoCardMainFunc::Initial(int bFirstProcess, int bFirstLocalOpen) {
    if (!CCardMainFunc::Initial(bFirstProcess, bFirstLocalOpen)) {
        return 0;
    }
    if (bFirstProcess && bFirstLocalOpen) {
        FillCardBuffers();
        if (m_pIoBoardSupport != nullptr && !CreateStreams()) {
            return 0;
        }
    }
    return 1;
}

// The result is 1 only if every capture stop and the generic close all succeed. Playback streams
// are freed without any stop call.
int CIoCardMainFunc::Close(int bLastProcess, int bLastLocalClose) {
    int result = 1;
    if (bLastProcess && bLastLocalClose) {
        // A stop that fails is reported, but the rest is still stopped and
        // freed: a close that gave up here would leave the card capturing and
        // the streams behind.
        for (CAudioCaptureStream*& s : m_apAudioCapture) {
            if (s != nullptr && !s->Stop()) {
                theLogFile.WriteLog("audio capture stream does not stop");
                result = 0;
            }
        }
        for (CVideoCaptureStream*& s : m_apVideoCapture) {
            if (s != nullptr && !s->Stop()) {
                theLogFile.WriteLog("video capture stream does not stop");
                result = 0;
            }
        }
        FreeStreams();
    }
    // The generic close runs on every path, even when a stop failed.
    if (!CCardMainFunc::Close(bLastProcess, bLastLocalClose)) {
        result = 0;
    }
    return result;
}

// Reuses one 16-byte-aligned black frame as the source of all 16 transfers. The buffer is freed on
// every path after it has been allocated.
int CIoCardMainFunc::ClearCardBuffer() {
    if (m_pIoBoardSupport == nullptr) {
        return 1; // no card to clear
    }
    CPciBridge* bridge = m_pIoBoardSupport->m_pIoPciBridge;
    auto* buffer = static_cast<std::uint8_t*>(os::_aligned_malloc(kFrameBytes, 16));
    if (buffer == nullptr) {
        return 0;
    }
    CMediaBufferOps ops;
    ops.Fill128(buffer, kBlackYuy2, static_cast<int>(kFrameBytes / 4));
    // A failed lock is only logged; the transfers are still attempted.
    if (!bridge->LockDma(kClearDmaChannel)) {
        theLogFile.WriteLog("clear card buffer: lock dma failed");
    }
    // The playback ring first, then the capture ring, 8 frames each.
    const std::uint32_t rings[] = {kVideoPlaybackRing0.uiBaseAddress * 4,
                                   kVideoCaptureRing0.uiBaseAddress * 4};
    int result = 1;
    for (std::uint32_t base : rings) {
        // Once result becomes 0, this condition also ends the loop for the remaining ring, so
        // nothing is transferred after the first failure.
        for (int frame = 0; frame < kRingFrames && result; ++frame) {
            // The byte address of a slot is the ring base times 4 plus frame * kFrameBytes; for
            // example, frame 3 lies 3 * kFrameBytes past the ring's start.
            const std::uint32_t address = base + static_cast<std::uint32_t>(frame) * kFrameBytes;
            // Waiting for the channel's interrupt before the next transfer means the shared source
            // buffer is never handed over twice at once.
            result = bridge->DmaTransfer(kClearDmaChannel, buffer, address, kFrameBytes, 0) &&
                     bridge->WaitDmaInterrupt(kClearDmaChannel);
        }
    }
    bridge->UnlockDma(kClearDmaChannel);
    os::_aligned_free(buffer);
    return result ? 1 : 0;
}

int CIoCardMainFunc::WaitNextField(std::uint32_t* puiStatus) {
    return WaitField(puiStatus, IsPal() ? kFieldMicrosecondsPal : kFieldMicrosecondsNtsc);
}

// ---- stream forwarders ----

namespace {

// The stream of a table at index ch, or null.
template <class T> T* Find(T* const (&table)[kCardBufferTableSize], int ch) {
    // Returns null both for an index outside the table and for a slot with no stream, so every
    // forwarder returns 0 in either case.
    return ch >= 0 && ch < kCardBufferTableSize ? table[ch] : nullptr;
}

} // namespace

// Every forwarder below follows the same pattern: 0 when there is no stream at ch, otherwise the
// stream's own result.
int CIoCardMainFunc::StartAudioCapture(int ch) {
    auto* s = Find(m_apAudioCapture, ch);
    if (s == nullptr) {
        return 0;
    }
    return s->Start();
}
int CIoCardMainFunc::StopAudioCapture(int ch) {
    auto* s = Find(m_apAudioCapture, ch);
    if (s == nullptr) {
        return 0;
    }
    return s->Stop();
}
int CIoCardMainFunc::StopVideoCapture(int ch) {
    auto* s = Find(m_apVideoCapture, ch);
    if (s == nullptr) {
        return 0;
    }
    return s->Stop();
}
int CIoCardMainFunc::StartVideoCapture(int ch) {
    auto* s = Find(m_apVideoCapture, ch);
    if (s == nullptr) {
        return 0;
    }
    return s->Start();
}
int CIoCardMainFunc::ResetAudioPlayback(int ch) {
    auto* s = Find(m_apAudioPlayback, ch);
    if (s == nullptr) {
        return 0;
    }
    return s->Reset();
}
int CIoCardMainFunc::ResetVideoPlayback(int ch) {
    auto* s = Find(m_apVideoPlayback, ch);
    if (s == nullptr) {
        return 0;
    }
    return s->Reset();
}
int CIoCardMainFunc::SetVideoCaptureFormat(int ch, int nFormat) {
    auto* s = Find(m_apVideoCapture, ch);
    if (s == nullptr) {
        return 0;
    }
    return s->SetFormat(nFormat);
}
int CIoCardMainFunc::SetVideoPlaybackFormat(int ch, int nFormat) {
    auto* s = Find(m_apVideoPlayback, ch);
    if (s == nullptr) {
        return 0;
    }
    return s->SetFormat(nFormat);
}
int CIoCardMainFunc::GetAudioCaptureStatus(int ch, std::uint32_t* puiStatus) {
    auto* s = Find(m_apAudioCapture, ch);
    if (s == nullptr) {
        return 0;
    }
    return s->GetStatus(puiStatus);
}
int CIoCardMainFunc::GetAudioPlaybackStatus(int ch, std::uint32_t* puiStatus) {
    auto* s = Find(m_apAudioPlayback, ch);
    if (s == nullptr) {
        return 0;
    }
    // A null status pointer returns 0 before the sleep. Reporting kRingNeither keeps a caller that
    // is polling for room from spinning or stalling.
    if (m_bSimulation) {
        // Without a card the ring never fills: pace the caller instead.
        if (puiStatus == nullptr) {
            return 0;
        }
        os::Sleep(5);
        *puiStatus = kRingNeither;
        return 1;
    }
    return s->GetStatus(puiStatus);
}
int CIoCardMainFunc::GetVideoCaptureStatus(int ch, std::uint32_t* puiStatus) {
    auto* s = Find(m_apVideoCapture, ch);
    if (s == nullptr) {
        return 0;
    }
    return s->GetStatus(puiStatus);
}
int CIoCardMainFunc::GetVideoPlaybackStatus(int ch, std::uint32_t* puiStatus) {
    auto* s = Find(m_apVideoPlayback, ch);
    if (s == nullptr) {
        return 0;
    }
    if (m_bSimulation) {
        if (puiStatus == nullptr) {
            return 0;
        }
        // Same as the audio case, with a 30 ms sleep that paces a video playback loop.
        os::Sleep(30);
        *puiStatus = kRingNeither;
        return 1;
    }
    return s->GetStatus(puiStatus);
}
int CIoCardMainFunc::ReadOneVideoFrame(int ch, std::int64_t* prtTime, std::uint8_t* pPicture) {
    auto* s = Find(m_apVideoCapture, ch);
    if (s == nullptr) {
        return 0;
    }
    return s->ReadOneFrameFromBuffer(prtTime, pPicture);
}
int CIoCardMainFunc::ReadVideoFrameDirect(int ch, std::uint32_t* puiTimeLow,
                                          std::uint8_t* pPicture) {
    auto* s = Find(m_apVideoCapture, ch);
    if (s == nullptr) {
        return 0;
    }
    return s->ReadFrameDirect(puiTimeLow, pPicture);
}
int CIoCardMainFunc::WriteOneVideoFrame(int ch, std::int64_t rtTime, const std::uint8_t* pPicture) {
    auto* s = Find(m_apVideoPlayback, ch);
    if (s == nullptr) {
        return 0;
    }
    return s->WriteOneFrameToBuffer(rtTime, pPicture);
}
int CIoCardMainFunc::WriteVideoFrameDirect(int ch, std::uint32_t uiTimeLow,
                                           const std::uint8_t* pPicture) {
    auto* s = Find(m_apVideoPlayback, ch);
    if (s == nullptr) {
        return 0;
    }
    return s->WriteFrameDirect(uiTimeLow, pPicture);
}
// Unlike Reserved51 to Reserved56, this one returns 0.
int CIoCardMainFunc::Reserved45(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 0;
}
int CIoCardMainFunc::ReadOneAudioFrame(int ch, std::int64_t* prtTime, std::uint8_t* pBlock) {
    auto* s = Find(m_apAudioCapture, ch);
    if (s == nullptr) {
        return 0;
    }
    // m_bResampleAudio is read on each call, so a change to it applies from the next read or write
    // onward.
    return s->ReadOneFrameFromBuffer(prtTime, pBlock, m_bResampleAudio);
}
int CIoCardMainFunc::ReadAudioFrameDirect(int ch, std::uint32_t* puiTimeLow, std::uint8_t* pBlock) {
    auto* s = Find(m_apAudioCapture, ch);
    if (s == nullptr) {
        return 0;
    }
    return s->ReadFrameDirect(puiTimeLow, pBlock, m_bResampleAudio);
}
int CIoCardMainFunc::WriteOneAudioFrame(int ch, std::int64_t rtTime, const std::uint8_t* pBlock) {
    auto* s = Find(m_apAudioPlayback, ch);
    if (s == nullptr) {
        return 0;
    }
    return s->WriteOneFrameToBuffer(rtTime, pBlock, m_bResampleAudio);
}
int CIoCardMainFunc::WriteAudioFrameDirect(int ch, std::uint32_t uiTimeLow,
                                           const std::uint8_t* pBlock) {
    auto* s = Find(m_apAudioPlayback, ch);
    if (s == nullptr) {
        return 0;
    }
    return s->WriteFrameDirect(uiTimeLow, pBlock, m_bResampleAudio);
}

// Reads the clock through the video playback stream at ch and adds one field. For example, on PAL
// a clock of 1000000 gives *prtTime = 1200000.
int CIoCardMainFunc::GetCardTimeStamp(int ch, std::int64_t* prtTime) {
    auto* s = Find(m_apVideoPlayback, ch);
    if (s == nullptr) {
        return 0;
    }
    if (prtTime == nullptr) {
        return 0;
    }
    // The video time register already counts in 100 ns: no conversion here.
    std::int64_t time = 0;
    // *prtTime is left untouched when the clock read fails.
    if (!s->ReadCardClock(&time)) {
        return 0;
    }
    *prtTime = time + (IsPal() ? kFieldTimePal : kFieldTimeNtsc);
    return 1;
}

// Reserved51 to Reserved56 ignore their arguments and return 1.
int CIoCardMainFunc::Reserved51(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 1;
}
int CIoCardMainFunc::Reserved52(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 1;
}
int CIoCardMainFunc::Reserved53(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 1;
}
int CIoCardMainFunc::Reserved54(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 1;
}
int CIoCardMainFunc::Reserved55(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 1;
}
int CIoCardMainFunc::Reserved56(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 1;
}
