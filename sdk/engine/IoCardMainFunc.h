// The I/O-card level of the main function: the layout of the card's buffer
// rings for the two channels as stCardBuffer descriptor tables, the four
// kinds of card stream built from them, the black fill of the video rings at
// the card's first open, and per-channel forwarders through which the upper
// levels reach the streams.
//
// Streams exist only in the process that opened the card first: they are
// made (and the capture started) at its first local open and stopped and
// freed by the last local close in the last process; a process without them
// gets 0 from every stream forwarder. `ch` is the stream index (0 for every
// caller). This level takes no lock of its own; the DMA channel's named
// mutex serialises the black fill with the stream transfers.
#pragma once

#include "engine/CardBuffer.h"
#include "engine/CardMainFunc.h"
#include "engine/DmaStreams.h"

class CDmaManager;
class CIoCardBoardSupport;

// One field, in 100-ns units: what GetCardTimeStamp adds to the card clock.
inline constexpr std::int64_t kFieldTimePal = 200000;
inline constexpr std::int64_t kFieldTimeNtsc = 166833;

// Black in packed 4:2:2 (Y0 U Y1 V, luma byte first).
inline constexpr std::uint32_t kBlackYuy2 = 0x80108010;

class CIoCardMainFunc : public CCardMainFunc {
public:
    // The board support is kept (not owned) at this level and the generic
    // one; the DMA manager is kept and not used.
    CIoCardMainFunc(CIoCardBoardSupport* pBoardSupport, CDmaManager* pDmaManager);
    // Frees the streams this process still holds (without stopping them: a
    // process that closed before the last one leaves the card running).
    ~CIoCardMainFunc() override;

    // Runs the generic level (which blacks the rings at the first open of the
    // first process); at the first open of the first process writes entries 0
    // and 1 of the descriptor tables, builds one stream of each kind and
    // starts the captures. 0 when a capture does not start or a stream cannot
    // be built; what was built stays for Close.
    int Initial(int bFirstProcess, int bFirstLocalOpen) override;
    // At the last local close of the last process: stops and frees the
    // streams (a failed stop still frees the rest and makes the result 0),
    // then the generic close.
    int Close(int bLastProcess, int bLastLocalClose) override;
    // Writes black into the 8 frames of the channel-0 video playback ring and
    // the 8 of its capture ring, one DMA transfer each on DMA channel 1 under
    // its mutex; stops at the first failure. 1 when all 16 were written.
    int ClearCardBuffer() override;
    // As the generic wait, with the field period of the card's standard.
    int WaitNextField(std::uint32_t* puiStatus) override;

    // ---- stream forwarders ----
    virtual int StartAudioCapture(int ch);
    virtual int StopAudioCapture(int ch);
    virtual int StopVideoCapture(int ch);
    virtual int StartVideoCapture(int ch);
    virtual int ResetAudioPlayback(int ch);
    virtual int ResetVideoPlayback(int ch);
    virtual int SetVideoCaptureFormat(int ch, int nFormat);
    virtual int SetVideoPlaybackFormat(int ch, int nFormat);
    // Status 1 ring empty, 2 full, else 0. Without a card the playback
    // statuses sleep 5 ms (audio) or 30 ms (video) and report 0.
    virtual int GetAudioCaptureStatus(int ch, std::uint32_t* puiStatus);
    virtual int GetAudioPlaybackStatus(int ch, std::uint32_t* puiStatus);
    virtual int GetVideoCaptureStatus(int ch, std::uint32_t* puiStatus);
    virtual int GetVideoPlaybackStatus(int ch, std::uint32_t* puiStatus);
    virtual int ReadOneVideoFrame(int ch, std::int64_t* prtTime, std::uint8_t* pPicture);
    virtual int ReadVideoFrameDirect(int ch, std::uint32_t* puiTimeLow, std::uint8_t* pPicture);
    virtual int WriteOneVideoFrame(int ch, std::int64_t rtTime, const std::uint8_t* pPicture);
    virtual int WriteVideoFrameDirect(int ch, std::uint32_t uiTimeLow,
                                      const std::uint8_t* pPicture);
    // Reserved: no effect, 0.
    virtual int Reserved45(std::uintptr_t = 0, std::uintptr_t = 0, std::uintptr_t = 0);
    virtual int ReadOneAudioFrame(int ch, std::int64_t* prtTime, std::uint8_t* pBlock);
    virtual int ReadAudioFrameDirect(int ch, std::uint32_t* puiTimeLow, std::uint8_t* pBlock);
    virtual int WriteOneAudioFrame(int ch, std::int64_t rtTime, const std::uint8_t* pBlock);
    virtual int WriteAudioFrameDirect(int ch, std::uint32_t uiTimeLow, const std::uint8_t* pBlock);
    // The card clock of the video playback stream's channel plus one field
    // (PAL 200000, NTSC 166833), in 100-ns units: the time the output
    // threads pace on. 0 when the clock cannot be read or there is no stream.
    virtual int GetCardTimeStamp(int ch, std::int64_t* prtTime);
    // Reserved: no effect, 1.
    virtual int Reserved51(std::uintptr_t = 0, std::uintptr_t = 0, std::uintptr_t = 0);
    virtual int Reserved52(std::uintptr_t = 0, std::uintptr_t = 0, std::uintptr_t = 0);
    virtual int Reserved53(std::uintptr_t = 0, std::uintptr_t = 0, std::uintptr_t = 0);
    virtual int Reserved54(std::uintptr_t = 0, std::uintptr_t = 0, std::uintptr_t = 0);
    virtual int Reserved55(std::uintptr_t = 0, std::uintptr_t = 0, std::uintptr_t = 0);
    virtual int Reserved56(std::uintptr_t = 0, std::uintptr_t = 0, std::uintptr_t = 0);

    // Audio streams resample between 48 kHz and the card's rate; the playout
    // card's open switches it off.
    int m_bResampleAudio;
    // Raw-audio word layout: wider audio buffers; nothing sets it.
    int m_bRawAudio;
    // Streams of each kind, in the order of CardBufferKind.
    int m_anStreamCount[kCardBufferKinds];
    // One table per kind (CardBufferKind), entry n for channel n.
    stCardBuffer m_astCardBuffer[kCardBufferKinds][kCardBufferTableSize];
    CIoCardBoardSupport* m_pIoBoardSupport;
    CDmaManager* m_pDmaManager;
    // The streams by channel index; owned.
    CAudioCaptureStream* m_apAudioCapture[kCardBufferTableSize];
    CVideoCaptureStream* m_apVideoCapture[kCardBufferTableSize];
    CAudioPlaybackStream* m_apAudioPlayback[kCardBufferTableSize];
    CVideoPlaybackStream* m_apVideoPlayback[kCardBufferTableSize];

private:
    void FillCardBuffers();
    int CreateStreams();
    void FreeStreams();
};
