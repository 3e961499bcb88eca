// The card streams: four small classes that move frames between host memory
// and the card's on-board rings of 8 buffers (per channel and direction).
//
// CIoCardMainFunc builds one of each per channel from the stCardBuffer
// descriptors, owns them and forwards to them; one engine thread uses each
// stream, so the streams hold no lock of their own. Every transfer moves one
// whole picture or audio buffer by one DMA transfer, under the named mutex of
// the stream's DMA channel, which all streams of the card and every process
// that has the card open share (the direct operations excepted where said).
// A transfer that fails leaves the ring's number where it was, so the next
// call uses the same buffer.
//
// Times: 64-bit times are 100-ns units; the "direct" operations' 32-bit low
// words are raw card-clock ticks (see CardClock.h).
#pragma once

#include "engine/CardBuffer.h"

#include <cstdint>
#include <string>

class CIoCardBoardSupport;
class CPciBridge;

// One 720 x 576 packed 4:2:2 picture, the size of a work picture.
inline constexpr std::uint32_t kStreamPictureBytes = 829440;
// Host buffer of an audio stream's transfer.
inline constexpr std::uint32_t kStreamAudioBufferBytes = 32768;
// One host audio block: 1920 stereo pairs of 16 bits, 40 ms at 48 kHz.
inline constexpr std::uint32_t kAudioBlockBytes = 7680;
// Groups of 12 card words (6 pairs) in a raw-layout audio buffer.
inline constexpr std::uint32_t kRawAudioGroups = 320;

// Linear resampling of stereo pairs (left in bits 0-15, right in 16-31) from
// fSourceRate to fDestRate, carried from block to block: output pair m lies
// at *pfPosition + m x step source pairs, interpolated between the pair
// before and the pair at that position, where the pair before source pair 0
// is the carried pair (*pnPrevLeft, *pnPrevRight). Writes *pnOutCount pairs,
// then carries the position into the next block and the last source pair.
// 0 (nothing written) when the count or a rate is 0, else 1.
int ResampleAudioLinear(const std::uint32_t* pSource, float fSourceRate, int nCount,
                        std::uint32_t* pDest, float fDestRate, int* pnOutCount, float* pfPosition,
                        std::int16_t* pnPrevLeft, std::int16_t* pnPrevRight);

// Caller picture formats of the video streams.
inline constexpr int kStreamFormatYuy2 = 0;     // packed 4:2:2 as the card stores it
inline constexpr int kStreamFormatBgra = 1;     // 32-bit BGRA, top-down
inline constexpr int kStreamFormatBgraFlip = 2; // 32-bit BGRA, bottom-up

// Ring status as GetStatus reports it.
inline constexpr std::uint32_t kRingNeither = 0;
inline constexpr std::uint32_t kRingEmpty = 1;
inline constexpr std::uint32_t kRingFull = 2;

class CVideoPlaybackStream {
public:
    // Channel, ring base and frame size from the descriptor; DMA channel 0.
    // The board support (and its PCI bridge) is kept, not owned.
    CVideoPlaybackStream(CIoCardBoardSupport* pBoardSupport, const stCardBuffer& buffer);
    ~CVideoPlaybackStream();
    CVideoPlaybackStream(const CVideoPlaybackStream&) = delete;
    CVideoPlaybackStream& operator=(const CVideoPlaybackStream&) = delete;

    // 1: work picture A; 2: both work pictures; any other value frees both.
    // 0 when a work picture cannot be allocated (the format stays as it was).
    int SetFormat(int nFormat);
    // Empties the card's playback ring of the channel.
    int Reset();
    // The card clock of the channel in 100-ns units.
    int ReadCardClock(std::int64_t* prtTime);
    // kRingEmpty, kRingFull or kRingNeither into *puiStatus; returns 1.
    int GetStatus(std::uint32_t* puiStatus);
    // Writes the picture into the next playback buffer, stamped with the card
    // time rtTime (100 ns). 1 also for a stale picture (rtTime not after the
    // last written one: logged, not written); 0 when the ring is full (before
    // any lock) or the transfer failed.
    int WriteOneFrameToBuffer(std::int64_t rtTime, const std::uint8_t* pPicture);
    // The same stamped with a raw low time word, without the full, stale and
    // sequence tests and without log lines: the result of the transfer.
    int WriteFrameDirect(std::uint32_t uiTimeLow, const std::uint8_t* pPicture);

    int m_nFormat;
    std::uint8_t* m_pWorkA; // 16-byte aligned work pictures
    std::uint8_t* m_pWorkB;
    std::uint32_t m_uiLastDirectTime;
    std::int64_t m_rtLastFrameTimeStamp;
    CIoCardBoardSupport* m_pBoardSupport;
    CPciBridge* m_pPciBridge;
    std::string m_strLog;
    std::uint32_t m_uiDmaChannel;
    std::uint32_t m_uiChannel;
    std::uint32_t m_uiBaseAddress; // words
    std::uint32_t m_uiFrameSize;   // words
    std::uint32_t m_uiLastBufferNo;

private:
    const std::uint8_t* PrepareCardPicture(const std::uint8_t* pPicture);
};

class CVideoCaptureStream {
public:
    CVideoCaptureStream(CIoCardBoardSupport* pBoardSupport, const stCardBuffer& buffer);
    ~CVideoCaptureStream();
    CVideoCaptureStream(const CVideoCaptureStream&) = delete;
    CVideoCaptureStream& operator=(const CVideoCaptureStream&) = delete;

    int SetFormat(int nFormat);
    // The card's capture of the channel on or off.
    int Start();
    int Stop();
    int GetStatus(std::uint32_t* puiStatus);
    // Reads the oldest captured picture and its capture time (100 ns). 0 when
    // the ring is empty (before any lock), the card does not report the hold
    // within about 100 ms, or the transfer failed.
    int ReadOneFrameFromBuffer(std::int64_t* prtTime, std::uint8_t* pPicture);
    // The same with the raw low time word, without the DMA mutex, the
    // sequence test and log lines.
    int ReadFrameDirect(std::uint32_t* puiTimeLow, std::uint8_t* pPicture);

    int m_nFormat;
    std::uint8_t* m_pWorkA;
    std::uint8_t* m_pWorkB;
    CIoCardBoardSupport* m_pBoardSupport;
    CPciBridge* m_pPciBridge;
    std::uint32_t m_uiDmaChannel;
    std::uint32_t m_uiChannel;
    std::uint32_t m_uiBaseAddress;
    std::uint32_t m_uiFrameSize;
    std::uint32_t m_uiLastBufferNo;

private:
    std::uint8_t* TransferTarget(std::uint8_t* pPicture) const;
    void DeliverPicture(std::uint8_t* pPicture);
};

class CAudioPlaybackStream {
public:
    // Copies the descriptor; allocates the transfer buffer (Ready() tells).
    CAudioPlaybackStream(CIoCardBoardSupport* pBoardSupport, const stCardBuffer& buffer);
    ~CAudioPlaybackStream();
    CAudioPlaybackStream(const CAudioPlaybackStream&) = delete;
    CAudioPlaybackStream& operator=(const CAudioPlaybackStream&) = delete;

    // Whether construction allocated the transfer buffer.
    bool Ready() const { return m_pDmaBuffer != nullptr; }
    int Reset();
    int GetStatus(std::uint32_t* puiStatus);
    // Writes one 40 ms block into the next playback buffer, stamped with
    // rtTime + 200000 (100 ns). 1 also for a stale block (rtTime not after
    // the last stamp written; no log line); 0 when the ring is full or the
    // transfer failed. The raw layout packs each pair into two card words;
    // bResample converts to the card's rate and tells the card the block's
    // place in its 8-block cycle.
    int WriteOneFrameToBuffer(std::int64_t rtTime, const std::uint8_t* pBlock, int bResample);
    // The same stamped with a raw low time word (stale: not after the last
    // one, across the word's wrap), without the raw layout and the index.
    int WriteFrameDirect(std::uint32_t uiTimeLow, const std::uint8_t* pBlock, int bResample);

    int m_bPal;
    std::uint32_t m_uiLastDirectTime;
    std::int64_t m_rtLastTime;
    CIoCardBoardSupport* m_pBoardSupport;
    CPciBridge* m_pPciBridge;
    std::uint32_t m_uiDmaChannel;
    stCardBuffer m_stBuffer;
    std::uint8_t* m_pDmaBuffer;
    float m_fResamplePos;
    std::int16_t m_nPrevLeft;
    std::int16_t m_nPrevRight;

private:
    void ResampleToCard(const std::uint8_t* pBlock);
    int TransferBuffer(std::uint32_t n, bool bLog);
};

class CAudioCaptureStream {
public:
    CAudioCaptureStream(CIoCardBoardSupport* pBoardSupport, const stCardBuffer& buffer);
    ~CAudioCaptureStream();
    CAudioCaptureStream(const CAudioCaptureStream&) = delete;
    CAudioCaptureStream& operator=(const CAudioCaptureStream&) = delete;

    bool Ready() const { return m_pDmaBuffer != nullptr && m_pResampleBuffer != nullptr; }
    int Start();
    int Stop();
    int GetStatus(std::uint32_t* puiStatus);
    // Reads the oldest captured buffer and its capture time (100 ns) into one
    // 40 ms block. 0 when the ring is empty (before any lock), the card does
    // not report the hold within about 100 ms, or the transfer failed (the
    // block is filled from the transfer buffer all the same).
    int ReadOneFrameFromBuffer(std::int64_t* prtTime, std::uint8_t* pBlock, int bResample);
    // The same with the raw low time word, without the DMA mutex, the raw
    // layout and log lines.
    int ReadFrameDirect(std::uint32_t* puiTimeLow, std::uint8_t* pBlock, int bResample);

    int m_bPal;
    std::uint32_t m_uiLastDirectTime;
    std::int64_t m_rtLastTime;
    CIoCardBoardSupport* m_pBoardSupport;
    CPciBridge* m_pPciBridge;
    std::uint32_t m_uiDmaChannel;
    stCardBuffer m_stBuffer;
    std::uint8_t* m_pDmaBuffer;
    std::uint8_t* m_pResampleBuffer;
    float m_fResamplePos;
    std::int16_t m_nPrevLeft;
    std::int16_t m_nPrevRight;

private:
    template <class Time> int ReadBuffer(bool bLock, std::uint32_t* puiNumber, Time readTime);
    void ResampleFromCard(std::uint32_t k, std::uint8_t* pBlock);
};
