#include "engine/DmaStreams.h"

#include "hardware/board/BoardSupport.h"

#include "hardware/base/LogFile.h"
#include "hardware/pci/PciBridge.h"

#include "frameops/MediaBufferOps.h"

#include "os/memory.h"
#include "os/thread.h"

#include <cstring>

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

// The card's picture: 720 x 576, packed 4:2:2 lines of 1440 bytes.
constexpr int kPictureWidth = 720;
constexpr int kPictureHeight = 576;
constexpr int kYuy2Stride = kPictureWidth * 2;
constexpr int kBgraStride = kPictureWidth * 4;

// Sample rates of the resampled audio mode: the host's and the card's.
constexpr float kHostAudioRate = 48000.0f;
constexpr float kCardAudioRate = 52734.375f;
// Card samples per capture buffer in the resampled mode: 8 buffers carry
// 16875 pairs, so buffer k starts at k x 2109.375.
constexpr float kCardPairsPerBuffer = 2109.375f;

// Host time given to a capture ring to report the hold. A card answers at
// once; the bound only frees the DMA channel on a card that never does.
constexpr std::uint64_t kHeldWaitMs = 100;

constexpr std::uint32_t kRingBuffers = 8;

bool NoCard(const CPciBridge* pBridge) {
    return pBridge == nullptr || pBridge->m_bSimulation != 0;
}

// Whether ring number n breaks the one-step order after `last` (7 wraps to
// 0). A repeat counts unless bNoCard: without a card every number reads 0.
bool OutOfSequence(std::uint32_t n, std::uint32_t last, bool bNoCard) {
    if (n == last) {
        return !bNoCard;
    }
    if (n > last + 1) {
        return true;
    }
    return n < last && n != 0 && last != 7;
}

// Polls `held` with yields until it reports the hold, for at most
// kHeldWaitMs of host time.
template <class Held> bool WaitHeld(Held held) {
    const std::uint64_t deadline = os::GetTickCount64() + kHeldWaitMs;
    while (!held()) {
        if (os::GetTickCount64() > deadline) {
            return held();
        }
        os::Sleep(0);
    }
    return true;
}

// The raw layout: every 32-bit sample pair s becomes two words, the left
// sample in the high half of the first, the right in the high half of the
// second with the marker 2 below.
void PackRawAudio(const std::uint32_t* pIn, std::uint32_t uiPairs, std::uint32_t* pOut) {
    for (std::uint32_t i = 0; i < uiPairs; ++i) {
        pOut[2 * i] = pIn[i] << 16;
        pOut[2 * i + 1] = (pIn[i] & 0xFFFF0000u) | 2u;
    }
}

// The reverse of PackRawAudio, in groups of 12 card words: output word j is
// the high half of card word 2j + 1 over the high half of card word 2j.
void UnpackRawAudio(const std::uint32_t* pIn, std::uint32_t* pOut) {
    for (std::uint32_t group = 0; group < kRawAudioGroups; ++group) {
        const std::uint32_t* in = pIn + 12 * group;
        std::uint32_t* out = pOut + 6 * group;
        for (int j = 0; j < 6; ++j) {
            out[j] = (in[2 * j + 1] & 0xFFFF0000u) | (in[2 * j] >> 16);
        }
    }
}

std::uint32_t* Words(std::uint8_t* p) {
    return reinterpret_cast<std::uint32_t*>(p);
}
const std::uint32_t* Words(const std::uint8_t* p) {
    return reinterpret_cast<const std::uint32_t*>(p);
}

} // namespace

int ResampleAudioLinear(const std::uint32_t* pSource, float fSourceRate, int nCount,
                        std::uint32_t* pDest, float fDestRate, int* pnOutCount, float* pfPosition,
                        std::int16_t* pnPrevLeft, std::int16_t* pnPrevRight) {
    if (nCount == 0 || fSourceRate == 0.0f || fDestRate == 0.0f) {
        return 0;
    }
    // The position is carried between blocks as a float, but stepped in
    // double within a block: 2110 float additions of the step drift by up to
    // a twentieth of a pair, and the drift would add up from block to block.
    const double step = static_cast<double>(fSourceRate) / static_cast<double>(fDestRate);
    double position = *pfPosition;
    int m = 0;
    int lastI = nCount - 1;
    while (position < static_cast<double>(nCount)) {
        const int i = static_cast<int>(position);
        std::int16_t prevLeft = *pnPrevLeft;
        std::int16_t prevRight = *pnPrevRight;
        if (i > 0) {
            prevLeft = static_cast<std::int16_t>(pSource[i - 1] & 0xFFFFu);
            prevRight = static_cast<std::int16_t>(pSource[i - 1] >> 16);
        }
        const auto left = static_cast<std::int16_t>(pSource[i] & 0xFFFFu);
        const auto right = static_cast<std::int16_t>(pSource[i] >> 16);
        const auto d = static_cast<float>(static_cast<double>(i + 1) - position);
        const int outLeft =
            static_cast<int>(static_cast<float>(static_cast<float>(prevLeft) * d +
                                                static_cast<float>(left) * (1.0f - d)) +
                             0.5f);
        const int outRight =
            static_cast<int>(static_cast<float>(static_cast<float>(prevRight) * d +
                                                static_cast<float>(right) * (1.0f - d)) +
                             0.5f);
        pDest[m] = (static_cast<std::uint32_t>(outLeft) & 0xFFFFu) |
                   (static_cast<std::uint32_t>(outRight) << 16);
        ++m;
        lastI = i;
        position += step;
    }
    *pfPosition = static_cast<float>(position - static_cast<double>(lastI) - 1.0);
    *pnPrevLeft = static_cast<std::int16_t>(pSource[nCount - 1] & 0xFFFFu);
    *pnPrevRight = static_cast<std::int16_t>(pSource[nCount - 1] >> 16);
    *pnOutCount = m;
    return 1;
}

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
    // The output thread converts into the work pictures while it holds the channel's DMA
    // lock: they are replaced only between two of its writes.
    const int dma = static_cast<int>(m_uiDmaChannel);
    const bool locked = m_pPciBridge != nullptr && m_pPciBridge->LockDma(dma);
    const int result = SetWorkPictures(nFormat, m_nFormat, m_pWorkA, m_pWorkB);
    if (locked) {
        m_pPciBridge->UnlockDma(dma);
    }
    return result;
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

// The picture as the card stores it: the caller's own (format 0) or a work
// picture converted from it.
const std::uint8_t* CVideoPlaybackStream::PrepareCardPicture(const std::uint8_t* pPicture) {
    CMediaBufferOps ops;
    if (m_nFormat == kStreamFormatBgra && m_pWorkA != nullptr) {
        ops.ConvertBgraToYuy2(pPicture, kBgraStride, m_pWorkA, kYuy2Stride, kPictureWidth,
                              kPictureHeight);
        return m_pWorkA;
    }
    if (m_nFormat == kStreamFormatBgraFlip && m_pWorkA != nullptr && m_pWorkB != nullptr) {
        ops.ConvertBgraToYuy2(pPicture, kBgraStride, m_pWorkB, kYuy2Stride, kPictureWidth,
                              kPictureHeight);
        ops.FlipVertical(m_pWorkB, kYuy2Stride, m_pWorkA, kYuy2Stride, kPictureWidth,
                         kPictureHeight);
        return m_pWorkA;
    }
    return pPicture;
}

int CVideoPlaybackStream::WriteOneFrameToBuffer(std::int64_t rtTime, const std::uint8_t* pPicture) {
    const int ch = static_cast<int>(m_uiChannel);
    const int dma = static_cast<int>(m_uiDmaChannel);
    if (rtTime <= m_rtLastFrameTimeStamp) {
        theLogFile.WriteLog("Video Playback rtFrameTimeStamp <= m_rtLastFrameTimeStamp! "
                            "rtFrameTimeStamp= %f  m_rtLastFrameTimeStamp = %f  \n",
                            static_cast<double>(rtTime),
                            static_cast<double>(m_rtLastFrameTimeStamp));
        return 1;
    }
    if (m_pBoardSupport->IsVideoPlaybackFull(ch)) {
        theLogFile.WriteLog(" \n Video Playback BufferFull!!!! ");
        return 0;
    }
    if (!m_pPciBridge->LockDma(dma)) {
        theLogFile.WriteLog("Video Playback lock Dma fial!\n");
    }
    std::uint32_t n = 0;
    m_pBoardSupport->GetVideoPlaybackWriteBuffer(&n, ch);
    if (n >= kRingBuffers) {
        theLogFile.WriteLog("Video Playback uiPlaybackBufferWriteNo >=8 ");
    }
    if (OutOfSequence(n, m_uiLastBufferNo, NoCard(m_pPciBridge))) {
        theLogFile.WriteLog("Video Playback  uiPlaybackBufferWriteNo Err  %d", static_cast<int>(n));
    }
    m_uiLastBufferNo = n;
    m_pBoardSupport->SetVideoPlaybackFrameTime(rtTime, ch);
    const std::uint8_t* picture = PrepareCardPicture(pPicture);
    int result =
        m_pPciBridge->DmaTransfer(dma, const_cast<std::uint8_t*>(picture),
                                  (m_uiFrameSize * n + m_uiBaseAddress) * 4, m_uiFrameSize * 4, 0);
    if (!result) {
        theLogFile.WriteLog("Video Playback Wirte Dma Fail!\n");
    } else if (m_pPciBridge->WaitDmaInterrupt(dma)) {
        m_pBoardSupport->AdvanceVideoPlaybackWrite(ch);
        m_rtLastFrameTimeStamp = rtTime;
    } else {
        theLogFile.WriteLog("Video Playback Canot get Playback dma %d interrupt!\n", ch);
        result = 0;
    }
    if (!m_pPciBridge->UnlockDma(dma)) {
        theLogFile.WriteLog("Video Playback unlock Dma fial!!! \n");
    }
    return result;
}

int CVideoPlaybackStream::WriteFrameDirect(std::uint32_t uiTimeLow, const std::uint8_t* pPicture) {
    const int ch = static_cast<int>(m_uiChannel);
    const int dma = static_cast<int>(m_uiDmaChannel);
    m_pPciBridge->LockDma(dma);
    std::uint32_t n = 0;
    m_pBoardSupport->GetVideoPlaybackWriteBuffer(&n, ch);
    m_pBoardSupport->SetVideoPlaybackFrameTimeLow(uiTimeLow, ch);
    const std::uint8_t* picture = PrepareCardPicture(pPicture);
    int result = m_pPciBridge->DmaTransfer(dma, const_cast<std::uint8_t*>(picture),
                                           (m_uiFrameSize * n + m_uiBaseAddress) * 4,
                                           m_uiFrameSize * 4, 0) &&
                 m_pPciBridge->WaitDmaInterrupt(dma);
    if (result) {
        m_pBoardSupport->AdvanceVideoPlaybackWrite(ch);
        m_uiLastDirectTime = uiTimeLow;
    }
    m_pPciBridge->UnlockDma(dma);
    return result;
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

// Converts a picture read into work picture A into the caller's format.
void CVideoCaptureStream::DeliverPicture(std::uint8_t* pPicture) {
    CMediaBufferOps ops;
    if (m_nFormat == kStreamFormatBgra && m_pWorkA != nullptr) {
        ops.ConvertYuy2ToBgra(m_pWorkA, kYuy2Stride, pPicture, kBgraStride, kPictureWidth,
                              kPictureHeight, 255);
    } else if (m_nFormat == kStreamFormatBgraFlip && m_pWorkA != nullptr && m_pWorkB != nullptr) {
        ops.FlipVertical(m_pWorkA, kYuy2Stride, m_pWorkB, kYuy2Stride, kPictureWidth,
                         kPictureHeight);
        ops.ConvertYuy2ToBgra(m_pWorkB, kYuy2Stride, pPicture, kBgraStride, kPictureWidth,
                              kPictureHeight, 255);
    }
}

// Formats 1 and 2 read into work picture A and convert from there.
std::uint8_t* CVideoCaptureStream::TransferTarget(std::uint8_t* pPicture) const {
    const bool converted =
        (m_nFormat == kStreamFormatBgra && m_pWorkA != nullptr) ||
        (m_nFormat == kStreamFormatBgraFlip && m_pWorkA != nullptr && m_pWorkB != nullptr);
    return converted ? m_pWorkA : pPicture;
}

int CVideoCaptureStream::ReadOneFrameFromBuffer(std::int64_t* prtTime, std::uint8_t* pPicture) {
    const int ch = static_cast<int>(m_uiChannel);
    const int dma = static_cast<int>(m_uiDmaChannel);
    if (m_pBoardSupport->IsVideoCaptureEmpty(ch)) {
        return 0;
    }
    m_pPciBridge->LockDma(dma);
    m_pBoardSupport->HoldVideoCapture(ch);
    if (!WaitHeld([&] { return m_pBoardSupport->IsVideoCaptureHeld(ch) != 0; })) {
        // A card that never reports the hold must not keep the channel's
        // DMA mutex, which every stream of every process shares.
        m_pBoardSupport->ReleaseVideoCapture(ch);
        m_pPciBridge->UnlockDma(dma);
        theLogFile.WriteLog("Video Capture hold not reported, read of channel %d given up\n", ch);
        return 0;
    }
    std::uint32_t n = 0;
    m_pBoardSupport->GetVideoCaptureReadBuffer(&n, ch);
    if (OutOfSequence(n, m_uiLastBufferNo, NoCard(m_pPciBridge))) {
        theLogFile.WriteLog("@@@@@@V  uiCaptureBufferReadNo Err  %d --%d", static_cast<int>(n),
                            static_cast<int>(m_uiLastBufferNo));
    }
    m_uiLastBufferNo = n;
    m_pBoardSupport->GetVideoCaptureBufferTime(n, prtTime, ch);
    int result =
        m_pPciBridge->DmaTransfer(dma, TransferTarget(pPicture),
                                  (m_uiFrameSize * n + m_uiBaseAddress) * 4, m_uiFrameSize * 4, 1);
    if (!result) {
        if (!NoCard(m_pPciBridge)) {
            theLogFile.WriteLog("Video Capture dma fialed!!! ");
        }
    } else if (m_pPciBridge->WaitDmaInterrupt(dma)) {
        DeliverPicture(pPicture);
        m_pBoardSupport->AdvanceVideoCaptureRead(ch);
    } else {
        theLogFile.WriteLog("Canot get Video Capture dma %d interrupt!!! \n", ch);
        result = 0;
    }
    m_pBoardSupport->ReleaseVideoCapture(ch);
    m_pPciBridge->UnlockDma(dma);
    return result;
}

int CVideoCaptureStream::ReadFrameDirect(std::uint32_t* puiTimeLow, std::uint8_t* pPicture) {
    const int ch = static_cast<int>(m_uiChannel);
    const int dma = static_cast<int>(m_uiDmaChannel);
    if (m_pBoardSupport->IsVideoCaptureEmpty(ch)) {
        return 0;
    }
    m_pBoardSupport->HoldVideoCapture(ch);
    if (!WaitHeld([&] { return m_pBoardSupport->IsVideoCaptureHeld(ch) != 0; })) {
        m_pBoardSupport->ReleaseVideoCapture(ch);
        return 0;
    }
    std::uint32_t n = 0;
    m_pBoardSupport->GetVideoCaptureReadBuffer(&n, ch);
    m_pBoardSupport->GetVideoCaptureBufferTimeLow(n, puiTimeLow, ch);
    int result = m_pPciBridge->DmaTransfer(dma, TransferTarget(pPicture),
                                           (m_uiFrameSize * n + m_uiBaseAddress) * 4,
                                           m_uiFrameSize * 4, 1) &&
                 m_pPciBridge->WaitDmaInterrupt(dma);
    if (result) {
        DeliverPicture(pPicture);
        m_pBoardSupport->AdvanceVideoCaptureRead(ch);
    }
    m_pBoardSupport->ReleaseVideoCapture(ch);
    return result;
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

// Resamples one host block of 1920 pairs to the card's rate into the DMA
// buffer.
void CAudioPlaybackStream::ResampleToCard(const std::uint8_t* pBlock) {
    int out = 0;
    ResampleAudioLinear(Words(pBlock), kHostAudioRate, static_cast<int>(m_stBuffer.uiFrameSize),
                        Words(m_pDmaBuffer), kCardAudioRate, &out, &m_fResamplePos, &m_nPrevLeft,
                        &m_nPrevRight);
}

// One whole ring buffer to the card at write number n; advances the ring
// when the transfer completed. The transfer's result.
int CAudioPlaybackStream::TransferBuffer(std::uint32_t n, bool bLog) {
    const int ch = static_cast<int>(m_stBuffer.uiChannel);
    const int dma = static_cast<int>(m_uiDmaChannel);
    int result = m_pPciBridge->DmaTransfer(
        dma, m_pDmaBuffer, (m_stBuffer.uiBufferSize * n + m_stBuffer.uiBaseAddress) * 4,
        m_stBuffer.uiBufferSize * 4, 0);
    if (!result) {
        if (bLog) {
            theLogFile.WriteLog("Audio playback  Wirte Dma Fail!!! \n");
        }
        return 0;
    }
    if (!m_pPciBridge->WaitDmaInterrupt(dma)) {
        if (bLog) {
            theLogFile.WriteLog("Audio playback Canot get Capture dma %d interrupt!!! \n", ch);
        }
        return 0;
    }
    m_pBoardSupport->AdvanceAudioPlaybackWrite(ch);
    return 1;
}

int CAudioPlaybackStream::WriteOneFrameToBuffer(std::int64_t rtTime, const std::uint8_t* pBlock,
                                                int bResample) {
    const int ch = static_cast<int>(m_stBuffer.uiChannel);
    const int dma = static_cast<int>(m_uiDmaChannel);
    if (rtTime <= m_rtLastTime) {
        return 1;
    }
    if (m_pBoardSupport->IsAudioPlaybackFull(ch)) {
        theLogFile.WriteLog(" \n AudioPlaybackBufferFull! ");
        return 0;
    }
    if (!m_pPciBridge->LockDma(dma)) {
        theLogFile.WriteLog("Audio playback lock Dma fial!\n");
    }
    // The block is stamped half a frame later than the picture of its time.
    const std::int64_t t = rtTime + 200000;
    if (m_stBuffer.uiRawAudio) {
        PackRawAudio(Words(pBlock), m_stBuffer.uiFrameSize, Words(m_pDmaBuffer));
    } else if (bResample) {
        const auto k = static_cast<std::uint32_t>(((t / 10 / 1000 / 20) >> 1) & 7);
        m_pBoardSupport->SetAudioPlaybackFrameIndex(k, ch);
        if (k == 0) {
            m_fResamplePos = 0.0f;
        }
        ResampleToCard(pBlock);
    } else {
        std::memcpy(m_pDmaBuffer, pBlock, m_stBuffer.uiFrameSize * 4);
    }
    std::uint32_t n = 0;
    m_pBoardSupport->GetAudioPlaybackWriteBuffer(&n, ch);
    if (n >= kRingBuffers) {
        theLogFile.WriteLog(" Audio playback uiPlaybackBufferWriteNo >= 8 !");
    }
    m_pBoardSupport->SetAudioPlaybackFrameTime(t, ch);
    const int result = TransferBuffer(n, true);
    if (result) {
        m_rtLastTime = t;
    }
    if (!m_pPciBridge->UnlockDma(dma)) {
        theLogFile.WriteLog("Audio playback unlock Dma fial!!! \n");
    }
    return result;
}

int CAudioPlaybackStream::WriteFrameDirect(std::uint32_t uiTimeLow, const std::uint8_t* pBlock,
                                           int bResample) {
    const int ch = static_cast<int>(m_stBuffer.uiChannel);
    const int dma = static_cast<int>(m_uiDmaChannel);
    // Low words are raw ticks that wrap after 2^32 (about 11.9 h): compare by
    // their signed difference, so the blocks after a wrap are not all stale.
    if (static_cast<std::int32_t>(uiTimeLow - m_uiLastDirectTime) <= 0) {
        return 1;
    }
    if (m_pBoardSupport->IsAudioPlaybackFull(ch)) {
        theLogFile.WriteLog(" \n AudioPlaybackBufferFull! ");
        return 0;
    }
    m_pPciBridge->LockDma(dma);
    if (bResample) {
        if (((uiTimeLow >> 1) & 7) == 0) {
            m_fResamplePos = 0.0f;
        }
        ResampleToCard(pBlock);
    } else {
        std::memcpy(m_pDmaBuffer, pBlock, m_stBuffer.uiFrameSize * 4);
    }
    std::uint32_t n = 0;
    m_pBoardSupport->GetAudioPlaybackWriteBuffer(&n, ch);
    m_pBoardSupport->SetAudioPlaybackFrameTimeLow(uiTimeLow, ch);
    const int result = TransferBuffer(n, false);
    if (result) {
        m_uiLastDirectTime = uiTimeLow;
    }
    m_pPciBridge->UnlockDma(dma);
    return result;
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

// Holds the ring, reads buffer n (its number and time through the caller's
// readers) into the DMA buffer and releases the ring, under the DMA mutex
// when bLock. -1 when the card never reported the hold (nothing read),
// else the result of the transfer and its wait.
template <class Time>
int CAudioCaptureStream::ReadBuffer(bool bLock, std::uint32_t* puiNumber, Time readTime) {
    const int ch = static_cast<int>(m_stBuffer.uiChannel);
    const int dma = static_cast<int>(m_uiDmaChannel);
    if (bLock) {
        m_pPciBridge->LockDma(dma);
    }
    m_pBoardSupport->HoldAudioCapture(ch);
    if (!WaitHeld([&] { return m_pBoardSupport->IsAudioCaptureHeld(ch) != 0; })) {
        // A card that never reports the hold must not keep the channel's
        // DMA mutex, which every stream of every process shares.
        m_pBoardSupport->ReleaseAudioCapture(ch);
        if (bLock) {
            m_pPciBridge->UnlockDma(dma);
            theLogFile.WriteLog("Audio Capture hold not reported, read of channel %d given up\n",
                                ch);
        }
        return -1;
    }
    std::uint32_t n = 0;
    m_pBoardSupport->GetAudioCaptureReadBuffer(&n, ch);
    readTime(n);
    int result = m_pPciBridge->DmaTransfer(
        dma, m_pDmaBuffer, (m_stBuffer.uiBufferSize * n + m_stBuffer.uiBaseAddress) * 4,
        m_stBuffer.uiBufferSize * 4, 1);
    if (result) {
        if (m_pPciBridge->WaitDmaInterrupt(dma)) {
            m_pBoardSupport->AdvanceAudioCaptureRead(ch);
        } else {
            if (bLock) {
                theLogFile.WriteLog("A Canot get Capture dma %d interrupt!!! \n", ch);
            }
            result = 0;
        }
    }
    m_pBoardSupport->ReleaseAudioCapture(ch);
    if (bLock) {
        m_pPciBridge->UnlockDma(dma);
    }
    *puiNumber = n;
    return result;
}

// Resamples card buffer k of the 8-buffer cycle from the card's rate into
// 1920 host pairs of the caller's block.
void CAudioCaptureStream::ResampleFromCard(std::uint32_t k, std::uint8_t* pBlock) {
    const int count = (k == 2 || k == 5 || k == 7) ? 2110 : 2109;
    const float start = static_cast<float>(k) * kCardPairsPerBuffer;
    m_fResamplePos = start - static_cast<float>(static_cast<int>(start));
    int out = 0;
    ResampleAudioLinear(Words(m_pDmaBuffer), kCardAudioRate, count, Words(m_pResampleBuffer),
                        kHostAudioRate, &out, &m_fResamplePos, &m_nPrevLeft, &m_nPrevRight);
    std::memcpy(pBlock, m_pResampleBuffer, kAudioBlockBytes);
}

int CAudioCaptureStream::ReadOneFrameFromBuffer(std::int64_t* prtTime, std::uint8_t* pBlock,
                                                int bResample) {
    const int ch = static_cast<int>(m_stBuffer.uiChannel);
    if (m_pBoardSupport->IsAudioCaptureEmpty(ch)) {
        return 0;
    }
    std::uint32_t n = 0;
    const int result = ReadBuffer(true, &n, [&](std::uint32_t uiIndex) {
        m_pBoardSupport->GetAudioCaptureBufferTime(uiIndex, prtTime, ch);
    });
    if (result < 0) {
        return 0;
    }
    // The block is filled also after a failed transfer, as the card's
    // callers have always seen it; the result tells them.
    if (m_stBuffer.uiRawAudio) {
        UnpackRawAudio(Words(m_pDmaBuffer), Words(pBlock));
    } else if (bResample) {
        ResampleFromCard(n & 7, pBlock);
    } else {
        std::memcpy(pBlock, m_pDmaBuffer, m_stBuffer.uiFrameSize * 4);
    }
    return result;
}

int CAudioCaptureStream::ReadFrameDirect(std::uint32_t* puiTimeLow, std::uint8_t* pBlock,
                                         int bResample) {
    const int ch = static_cast<int>(m_stBuffer.uiChannel);
    if (m_pBoardSupport->IsAudioCaptureEmpty(ch)) {
        return 0;
    }
    std::uint32_t n = 0;
    const int result = ReadBuffer(false, &n, [&](std::uint32_t uiIndex) {
        m_pBoardSupport->GetAudioCaptureBufferTimeLow(uiIndex, puiTimeLow, ch);
    });
    if (result < 0) {
        return 0;
    }
    if (bResample) {
        ResampleFromCard((*puiTimeLow >> 1) & 7, pBlock);
    } else {
        std::memcpy(pBlock, m_pDmaBuffer, m_stBuffer.uiFrameSize * 4);
    }
    return result;
}
