// The card streams: four small classes that move frames between host memory
// and the card's on-board rings of 8 buffers (per channel and direction).
//
// CIoCardMainFunc builds one of each per channel from the stCardBuffer
// descriptors, owns them and forwards to them; one engine thread uses each
// stream, so the streams hold no lock. This file carries their members,
// construction, start and stop, ring reset and status, the caller's picture
// format and the card clock. The frame transfers return 0 and move nothing.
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
    // Frame transfers: 0, nothing moved.
    int WriteOneFrameToBuffer(std::int64_t rtTime, const std::uint8_t* pPicture);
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
    // Frame transfers: 0, nothing moved.
    int ReadOneFrameFromBuffer(std::int64_t* prtTime, std::uint8_t* pPicture);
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
    // Frame transfers: 0, nothing moved.
    int WriteOneFrameToBuffer(std::int64_t rtTime, const std::uint8_t* pBlock, int bResample);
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
    // Frame transfers: 0, nothing moved.
    int ReadOneFrameFromBuffer(std::int64_t* prtTime, std::uint8_t* pBlock, int bResample);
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
};
