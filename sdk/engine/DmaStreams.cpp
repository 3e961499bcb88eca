#include "engine/DmaStreams.h"

#include "hardware/board/BoardSupport.h"

#include "os/memory.h"

namespace {

CPciBridge* BridgeOf(CIoCardBoardSupport* pBoard) {
    return pBoard != nullptr ? pBoard->m_pIoPciBridge : nullptr;
}

std::uint8_t* AllocateAligned(std::uint32_t bytes) {
    return static_cast<std::uint8_t*>(os::_aligned_malloc(bytes, 16));
}

void FreeAligned(std::uint8_t*& p) {
    os::_aligned_free(p);
    p = nullptr;
}

// Work pictures for a format: 1 needs A, 2 needs A and B, others none.
int SetWorkPictures(int nFormat, int& format, std::uint8_t*& a, std::uint8_t*& b) {
    if (nFormat == kStreamFormatBgra || nFormat == kStreamFormatBgraFlip) {
        if (a == nullptr) {
            a = AllocateAligned(kStreamPictureBytes);
            if (a == nullptr) {
                return 0;
            }
        }
        if (nFormat == kStreamFormatBgraFlip && b == nullptr) {
            b = AllocateAligned(kStreamPictureBytes);
            if (b == nullptr) {
                return 0;
            }
        }
    } else {
        FreeAligned(a);
        FreeAligned(b);
    }
    format = nFormat;
    return 1;
}

template <class Empty, class Full>
int RingStatus(std::uint32_t* puiStatus, Empty isEmpty, Full isFull) {
    if (puiStatus == nullptr) {
        return 0;
    }
    if (isEmpty()) {
        *puiStatus = kRingEmpty;
    } else if (isFull()) {
        *puiStatus = kRingFull;
    } else {
        *puiStatus = kRingNeither;
    }
    return 1;
}

} // namespace

// ---- video playback ----

CVideoPlaybackStream::CVideoPlaybackStream(CIoCardBoardSupport* pBoardSupport,
                                           const stCardBuffer& buffer)
    : m_nFormat(kStreamFormatYuy2), m_pWorkA(nullptr), m_pWorkB(nullptr), m_uiLastDirectTime(0),
      m_rtLastFrameTimeStamp(0), m_pBoardSupport(pBoardSupport),
      m_pPciBridge(BridgeOf(pBoardSupport)), m_uiDmaChannel(0), m_uiChannel(buffer.uiChannel),
      m_uiBaseAddress(buffer.uiBaseAddress), m_uiFrameSize(buffer.uiBufferSize),
      m_uiLastBufferNo(0) {}

CVideoPlaybackStream::~CVideoPlaybackStream() {
    FreeAligned(m_pWorkA);
    FreeAligned(m_pWorkB);
}

int CVideoPlaybackStream::SetFormat(int nFormat) {
    return SetWorkPictures(nFormat, m_nFormat, m_pWorkA, m_pWorkB);
}

int CVideoPlaybackStream::Reset() {
    return m_pBoardSupport->ResetVideoPlayback(static_cast<int>(m_uiChannel));
}

int CVideoPlaybackStream::ReadCardClock(std::int64_t* prtTime) {
    if (prtTime == nullptr) {
        return 0;
    }
    return m_pBoardSupport->GetVideoCaptureTime(prtTime, static_cast<int>(m_uiChannel));
}

int CVideoPlaybackStream::GetStatus(std::uint32_t* puiStatus) {
    const int ch = static_cast<int>(m_uiChannel);
    return RingStatus(
        puiStatus, [&] { return m_pBoardSupport->IsVideoPlaybackEmpty(ch); },
        [&] { return m_pBoardSupport->IsVideoPlaybackFull(ch); });
}

int CVideoPlaybackStream::WriteOneFrameToBuffer(std::int64_t, const std::uint8_t*) {
    return 0;
}

int CVideoPlaybackStream::WriteFrameDirect(std::uint32_t, const std::uint8_t*) {
    return 0;
}

// ---- video capture ----

CVideoCaptureStream::CVideoCaptureStream(CIoCardBoardSupport* pBoardSupport,
                                         const stCardBuffer& buffer)
    : m_nFormat(kStreamFormatYuy2), m_pWorkA(nullptr), m_pWorkB(nullptr),
      m_pBoardSupport(pBoardSupport), m_pPciBridge(BridgeOf(pBoardSupport)), m_uiDmaChannel(0),
      m_uiChannel(buffer.uiChannel), m_uiBaseAddress(buffer.uiBaseAddress),
      m_uiFrameSize(buffer.uiBufferSize), m_uiLastBufferNo(0) {}

CVideoCaptureStream::~CVideoCaptureStream() {
    FreeAligned(m_pWorkA);
    FreeAligned(m_pWorkB);
}

int CVideoCaptureStream::SetFormat(int nFormat) {
    return SetWorkPictures(nFormat, m_nFormat, m_pWorkA, m_pWorkB);
}

int CVideoCaptureStream::Start() {
    return m_pBoardSupport->StartVideoStream(static_cast<int>(m_uiChannel));
}

int CVideoCaptureStream::Stop() {
    return m_pBoardSupport->StopVideoStream(static_cast<int>(m_uiChannel));
}

int CVideoCaptureStream::GetStatus(std::uint32_t* puiStatus) {
    const int ch = static_cast<int>(m_uiChannel);
    return RingStatus(
        puiStatus, [&] { return m_pBoardSupport->IsVideoCaptureEmpty(ch); },
        [&] { return m_pBoardSupport->IsVideoCaptureFull(ch); });
}

int CVideoCaptureStream::ReadOneFrameFromBuffer(std::int64_t*, std::uint8_t*) {
    return 0;
}

int CVideoCaptureStream::ReadFrameDirect(std::uint32_t*, std::uint8_t*) {
    return 0;
}

// ---- audio playback ----

CAudioPlaybackStream::CAudioPlaybackStream(CIoCardBoardSupport* pBoardSupport,
                                           const stCardBuffer& buffer)
    : m_bPal(1), m_uiLastDirectTime(0), m_rtLastTime(0), m_pBoardSupport(pBoardSupport),
      m_pPciBridge(BridgeOf(pBoardSupport)), m_uiDmaChannel(0), m_stBuffer(buffer),
      m_pDmaBuffer(AllocateAligned(kStreamAudioBufferBytes)), m_fResamplePos(0.0f), m_nPrevLeft(0),
      m_nPrevRight(0) {}

CAudioPlaybackStream::~CAudioPlaybackStream() {
    FreeAligned(m_pDmaBuffer);
}

int CAudioPlaybackStream::Reset() {
    return m_pBoardSupport->ResetAudioPlayback(static_cast<int>(m_stBuffer.uiChannel));
}

int CAudioPlaybackStream::GetStatus(std::uint32_t* puiStatus) {
    const int ch = static_cast<int>(m_stBuffer.uiChannel);
    return RingStatus(
        puiStatus, [&] { return m_pBoardSupport->IsAudioPlaybackEmpty(ch); },
        [&] { return m_pBoardSupport->IsAudioPlaybackFull(ch); });
}

int CAudioPlaybackStream::WriteOneFrameToBuffer(std::int64_t, const std::uint8_t*, int) {
    return 0;
}

int CAudioPlaybackStream::WriteFrameDirect(std::uint32_t, const std::uint8_t*, int) {
    return 0;
}

// ---- audio capture ----

CAudioCaptureStream::CAudioCaptureStream(CIoCardBoardSupport* pBoardSupport,
                                         const stCardBuffer& buffer)
    : m_bPal(1), m_uiLastDirectTime(0), m_rtLastTime(0), m_pBoardSupport(pBoardSupport),
      m_pPciBridge(BridgeOf(pBoardSupport)), m_uiDmaChannel(0), m_stBuffer(buffer),
      m_pDmaBuffer(AllocateAligned(kStreamAudioBufferBytes)),
      m_pResampleBuffer(AllocateAligned(kStreamAudioBufferBytes)), m_fResamplePos(0.0f),
      m_nPrevLeft(0), m_nPrevRight(0) {}

CAudioCaptureStream::~CAudioCaptureStream() {
    FreeAligned(m_pDmaBuffer);
    FreeAligned(m_pResampleBuffer);
}

int CAudioCaptureStream::Start() {
    return m_pBoardSupport->StartAudioStream(static_cast<int>(m_stBuffer.uiChannel));
}

int CAudioCaptureStream::Stop() {
    return m_pBoardSupport->StopAudioStream(static_cast<int>(m_stBuffer.uiChannel));
}

int CAudioCaptureStream::GetStatus(std::uint32_t* puiStatus) {
    const int ch = static_cast<int>(m_stBuffer.uiChannel);
    return RingStatus(
        puiStatus, [&] { return m_pBoardSupport->IsAudioCaptureEmpty(ch); },
        [&] { return m_pBoardSupport->IsAudioCaptureFull(ch); });
}

int CAudioCaptureStream::ReadOneFrameFromBuffer(std::int64_t*, std::uint8_t*, int) {
    return 0;
}

int CAudioCaptureStream::ReadFrameDirect(std::uint32_t*, std::uint8_t*, int) {
    return 0;
}
