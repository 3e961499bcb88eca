// The I/O-card level: its construction, the card clock and the stream and
// ring operations, which pass straight to the FPGA.
#include "hardware/board/BoardSupport.h"

#include "hardware/base/GlobalVars.h"
#include "hardware/chips/NvRam.h"
#include "hardware/fpga/Fpga.h"

#include "os/thread.h"

// The same bridge, FPGA and EEPROM pointers go to the base and are also kept here under their
// I/O-card types. The methods below can therefore call CIoCardFpga operations without a cast. The
// DMA manager is kept only at this level.
CIoCardBoardSupport::CIoCardBoardSupport(
    unsigned int uiCardIndex, CPciBridge* pPciBridge, CIoCardFpga* pFpga, CGlobalVars* pGlobalVars,
    CNonvolatileRam* pNvRam, CVideoDecoder* pVideoDecoder0, CVideoDecoder* pVideoDecoder1,
    CVideoDecoder* pVideoDecoder2, CVideoDecoder* pVideoDecoder3, CVideoEncoder* pVideoEncoder0,
    CVideoEncoder* pVideoEncoder1, CVideoEncoder* pVideoEncoder2, CVideoEncoder* pVideoEncoder3,
    CAudioDecoder* pAudioDecoder0, CAudioDecoder* pAudioDecoder1, CAudioDecoder* pAudioDecoder2,
    CAudioDecoder* pAudioDecoder3, CAudioEncoder* pAudioEncoder0, CAudioEncoder* pAudioEncoder1,
    CAudioEncoder* pAudioEncoder2, CAudioEncoder* pAudioEncoder3, CAlteraFpgaAsConfig* pFpgaConfig,
    CDmaManager* pDmaManager)
    : CBoardSupport(uiCardIndex, pPciBridge, pFpga, pGlobalVars, pNvRam, pVideoDecoder0,
                    pVideoDecoder1, pVideoDecoder2, pVideoDecoder3, pVideoEncoder0, pVideoEncoder1,
                    pVideoEncoder2, pVideoEncoder3, pAudioDecoder0, pAudioDecoder1, pAudioDecoder2,
                    pAudioDecoder3, pAudioEncoder0, pAudioEncoder1, pAudioEncoder2, pAudioEncoder3,
                    pFpgaConfig),
      m_pIoPciBridge(pPciBridge), m_pIoFpga(pFpga), m_pIoNvRam(pNvRam),
      m_pIoDmaManager(pDmaManager) {}

// Passes straight to the FPGA, as do the stream and ring methods below. The return value and any
// output value are whatever the FPGA call gives.
int CIoCardBoardSupport::GetFrameStatus(std::uint32_t* puiValue) {
    return m_pIoFpga->GetFrameStatus(puiValue);
}

// ---- card clock ----

int CIoCardBoardSupport::GetCardTime(std::uint64_t* pullTicks) {
    // In simulation the card time is the host's millisecond tick count scaled by 100, so 1500 ms
    // reads as 150000 ticks. Otherwise the FPGA supplies the time.
    if (m_pGlobalVars->m_bSimulation) {
        // Without a card the host's clock stands in; the 64-bit count keeps
        // it from wrapping as a 32-bit millisecond count would.
        *pullTicks = os::GetTickCount64() * 100;
        return 1;
    }
    return m_pIoFpga->GetCardTime(pullTicks);
}

// Unlike GetCardTime, this has no simulation branch, so in simulation it still reads the FPGA.
int CIoCardBoardSupport::GetCardTimeLow(std::uint32_t* puiTicks) {
    return m_pIoFpga->GetCardTimeLow(puiTicks);
}

int CIoCardBoardSupport::ReadRegister244(std::uint32_t* puiValue) {
    return m_pIoFpga->ReadRegister244(puiValue);
}

// ---- streams and rings ----

int CIoCardBoardSupport::ResetAudioPlayback(int iChannel) {
    // Channel numbers pass unchanged to the FPGA. No range check happens at this level, so any
    // limit on iChannel is the FPGA's.
    return m_pIoFpga->ResetAudioPlayback(iChannel);
}
int CIoCardBoardSupport::ResetVideoPlayback(int iChannel) {
    return m_pIoFpga->ResetVideoPlayback(iChannel);
}
// The eight Full and Empty queries return the FPGA's answer directly as the int result, not
// through an output pointer.
int CIoCardBoardSupport::IsAudioCaptureFull(int iChannel) {
    return m_pIoFpga->IsAudioCaptureFull(iChannel);
}
int CIoCardBoardSupport::IsAudioCaptureEmpty(int iChannel) {
    return m_pIoFpga->IsAudioCaptureEmpty(iChannel);
}
int CIoCardBoardSupport::IsAudioPlaybackFull(int iChannel) {
    return m_pIoFpga->IsAudioPlaybackFull(iChannel);
}
int CIoCardBoardSupport::IsAudioPlaybackEmpty(int iChannel) {
    return m_pIoFpga->IsAudioPlaybackEmpty(iChannel);
}
int CIoCardBoardSupport::IsVideoCaptureFull(int iChannel) {
    return m_pIoFpga->IsVideoCaptureFull(iChannel);
}
int CIoCardBoardSupport::IsVideoCaptureEmpty(int iChannel) {
    return m_pIoFpga->IsVideoCaptureEmpty(iChannel);
}
int CIoCardBoardSupport::IsVideoPlaybackFull(int iChannel) {
    return m_pIoFpga->IsVideoPlaybackFull(iChannel);
}
int CIoCardBoardSupport::IsVideoPlaybackEmpty(int iChannel) {
    return m_pIoFpga->IsVideoPlaybackEmpty(iChannel);
}
// This object keeps no copy of the held state. So IsVideoCaptureHeld always asks the FPGA, and a
// hold set through another object is seen here too.
int CIoCardBoardSupport::HoldVideoCapture(int iChannel) {
    return m_pIoFpga->HoldVideoCapture(iChannel);
}
int CIoCardBoardSupport::ReleaseVideoCapture(int iChannel) {
    return m_pIoFpga->ReleaseVideoCapture(iChannel);
}
int CIoCardBoardSupport::IsVideoCaptureHeld(int iChannel) {
    return m_pIoFpga->IsVideoCaptureHeld(iChannel);
}
// The capture side offers read and write buffer indices, a filled count and per-buffer times. It
// moves forward only through AdvanceVideoCaptureRead, and this class keeps no index of its own.
int CIoCardBoardSupport::GetVideoCaptureReadBuffer(std::uint32_t* puiIndex, int iChannel) {
    return m_pIoFpga->GetVideoCaptureReadBuffer(puiIndex, iChannel);
}
int CIoCardBoardSupport::GetVideoCaptureWriteBuffer(std::uint32_t* puiIndex, int iChannel) {
    return m_pIoFpga->GetVideoCaptureWriteBuffer(puiIndex, iChannel);
}
int CIoCardBoardSupport::GetVideoCaptureFilledCount(std::uint32_t* puiCount, int iChannel) {
    return m_pIoFpga->GetVideoCaptureFilledCount(puiCount, iChannel);
}
// Buffer times come in a 64-bit form and a 32-bit Low form. Both take the buffer index before the
// channel, and the output pointer sits between them.
int CIoCardBoardSupport::GetVideoCaptureBufferTime(std::uint32_t uiIndex, std::int64_t* pllTime,
                                                   int iChannel) {
    return m_pIoFpga->GetVideoCaptureBufferTime(uiIndex, pllTime, iChannel);
}
int CIoCardBoardSupport::GetVideoCaptureBufferTimeLow(std::uint32_t uiIndex,
                                                      std::uint32_t* puiValue, int iChannel) {
    return m_pIoFpga->GetVideoCaptureBufferTimeLow(uiIndex, puiValue, iChannel);
}
int CIoCardBoardSupport::AdvanceVideoCaptureRead(int iChannel) {
    return m_pIoFpga->AdvanceVideoCaptureRead(iChannel);
}
int CIoCardBoardSupport::GetVideoCaptureTime(std::int64_t* pllTime, int iChannel) {
    return m_pIoFpga->GetVideoCaptureTime(pllTime, iChannel);
}
// Playback mirrors capture: a free count instead of a filled count, frame times that are set
// rather than read, and AdvanceVideoPlaybackWrite as the step that moves forward.
int CIoCardBoardSupport::GetVideoPlaybackReadBuffer(std::uint32_t* puiIndex, int iChannel) {
    return m_pIoFpga->GetVideoPlaybackReadBuffer(puiIndex, iChannel);
}
int CIoCardBoardSupport::GetVideoPlaybackWriteBuffer(std::uint32_t* puiIndex, int iChannel) {
    return m_pIoFpga->GetVideoPlaybackWriteBuffer(puiIndex, iChannel);
}
int CIoCardBoardSupport::GetVideoPlaybackFreeCount(std::uint32_t* puiCount, int iChannel) {
    return m_pIoFpga->GetVideoPlaybackFreeCount(puiCount, iChannel);
}
// The 64-bit and Low setters are separate FPGA calls, so setting one form here does not touch the
// other at this level.
int CIoCardBoardSupport::SetVideoPlaybackFrameTime(std::int64_t llTime, int iChannel) {
    return m_pIoFpga->SetVideoPlaybackFrameTime(llTime, iChannel);
}
int CIoCardBoardSupport::SetVideoPlaybackFrameTimeLow(std::uint32_t uiValue, int iChannel) {
    return m_pIoFpga->SetVideoPlaybackFrameTimeLow(uiValue, iChannel);
}
int CIoCardBoardSupport::AdvanceVideoPlaybackWrite(int iChannel) {
    return m_pIoFpga->AdvanceVideoPlaybackWrite(iChannel);
}
// The audio rings repeat the video calls one to one, with the same parameter order and the same
// lack of local state.
int CIoCardBoardSupport::HoldAudioCapture(int iChannel) {
    return m_pIoFpga->HoldAudioCapture(iChannel);
}
int CIoCardBoardSupport::ReleaseAudioCapture(int iChannel) {
    return m_pIoFpga->ReleaseAudioCapture(iChannel);
}
int CIoCardBoardSupport::IsAudioCaptureHeld(int iChannel) {
    return m_pIoFpga->IsAudioCaptureHeld(iChannel);
}
int CIoCardBoardSupport::GetAudioCaptureReadBuffer(std::uint32_t* puiIndex, int iChannel) {
    return m_pIoFpga->GetAudioCaptureReadBuffer(puiIndex, iChannel);
}
int CIoCardBoardSupport::GetAudioCaptureWriteBuffer(std::uint32_t* puiIndex, int iChannel) {
    return m_pIoFpga->GetAudioCaptureWriteBuffer(puiIndex, iChannel);
}
int CIoCardBoardSupport::GetAudioCaptureFilledCount(std::uint32_t* puiCount, int iChannel) {
    return m_pIoFpga->GetAudioCaptureFilledCount(puiCount, iChannel);
}
int CIoCardBoardSupport::GetAudioCaptureBufferTime(std::uint32_t uiIndex, std::int64_t* pllTime,
                                                   int iChannel) {
    return m_pIoFpga->GetAudioCaptureBufferTime(uiIndex, pllTime, iChannel);
}
int CIoCardBoardSupport::GetAudioCaptureBufferTimeLow(std::uint32_t uiIndex,
                                                      std::uint32_t* puiValue, int iChannel) {
    return m_pIoFpga->GetAudioCaptureBufferTimeLow(uiIndex, puiValue, iChannel);
}
int CIoCardBoardSupport::AdvanceAudioCaptureRead(int iChannel) {
    return m_pIoFpga->AdvanceAudioCaptureRead(iChannel);
}
int CIoCardBoardSupport::GetAudioCaptureTime(std::int64_t* pllTime, int iChannel) {
    return m_pIoFpga->GetAudioCaptureTime(pllTime, iChannel);
}
int CIoCardBoardSupport::GetAudioPlaybackReadBuffer(std::uint32_t* puiIndex, int iChannel) {
    return m_pIoFpga->GetAudioPlaybackReadBuffer(puiIndex, iChannel);
}
int CIoCardBoardSupport::GetAudioPlaybackWriteBuffer(std::uint32_t* puiIndex, int iChannel) {
    return m_pIoFpga->GetAudioPlaybackWriteBuffer(puiIndex, iChannel);
}
int CIoCardBoardSupport::GetAudioPlaybackFreeCount(std::uint32_t* puiCount, int iChannel) {
    return m_pIoFpga->GetAudioPlaybackFreeCount(puiCount, iChannel);
}
int CIoCardBoardSupport::SetAudioPlaybackFrameTime(std::int64_t llTime, int iChannel) {
    return m_pIoFpga->SetAudioPlaybackFrameTime(llTime, iChannel);
}
int CIoCardBoardSupport::SetAudioPlaybackFrameTimeLow(std::uint32_t uiValue, int iChannel) {
    return m_pIoFpga->SetAudioPlaybackFrameTimeLow(uiValue, iChannel);
}
// SetAudioPlaybackFrameIndex is the only audio call without a video counterpart. Its value passes
// to the FPGA unchanged.
int CIoCardBoardSupport::SetAudioPlaybackFrameIndex(std::uint32_t uiValue, int iChannel) {
    return m_pIoFpga->SetAudioPlaybackFrameIndex(uiValue, iChannel);
}
int CIoCardBoardSupport::AdvanceAudioPlaybackWrite(int iChannel) {
    return m_pIoFpga->AdvanceAudioPlaybackWrite(iChannel);
}

// ---- audio levels in the EEPROM store ----

int CIoCardBoardSupport::SaveMediaAudioLevel(int iValue) {
    // The audio levels go through the I/O-level EEPROM pointer rather than the base's, and each
    // call returns the store's result unchanged.
    return m_pIoNvRam->SetMediaAudioLevel(iValue);
}

int CIoCardBoardSupport::LoadMediaAudioLevel(int* piValue) {
    return m_pIoNvRam->GetMediaAudioLevel(piValue);
}

// The captured level has its own setter and getter in the store, separate from the media level
// above.
int CIoCardBoardSupport::SaveCapturedAudioLevel(int iValue) {
    return m_pIoNvRam->SetCapturedAudioLevel(iValue);
}

int CIoCardBoardSupport::LoadCapturedAudioLevel(int* piValue) {
    return m_pIoNvRam->GetCapturedAudioLevel(piValue);
}
