// The stream and buffer registers: stream enables, the four rings of each
// channel (status, hold, advance, reset, buffer times, frame times) and the
// video and audio time counters.
#include "hardware/fpga/Fpga.h"

#include "hardware/base/GlobalVars.h"
#include "hardware/base/LogFile.h"

#include "os/thread.h"

using namespace fpgareg;

namespace {

// Polls (1 ms apart) of the reset acknowledge before a playback reset is
// given up. The card carries a reset out at once; the bound only ends the
// wait on a card that never answers.
constexpr int kResetPolls = 1000;

// Indexes are clamped rather than wrapped: 5 stays 5, while 12 and 255 both become 7.
std::uint32_t Clamp7(std::uint32_t uiIndex) {
    return uiIndex > 7 ? 7 : uiIndex;
}

} // namespace

// ---- ring helpers ----

int CFpga::SetEnable(const EnableBit& enable, std::uint32_t uiValue) {
    // ControlWord gives, for the table's word number 0-3, the value WriteBit takes, so one helper
    // serves both channels' enable bits.
    return WriteBit(ControlWord(enable.controlWord), static_cast<std::uint32_t>(enable.bit),
                    uiValue);
}

// Reads the ring's status register once and returns bit iBit as 0 or 1; used with the full (31),
// empty (30) and held (29) bits. The read's result is not checked.
int CFpga::RingFlag(const Ring& ring, int iBit) {
    std::uint32_t status = 0;
    ReadRegister(ring.status, &status);
    return static_cast<int>((status >> iBit) & 1u);
}

// Shift 0 takes the write index from bits 0-7 and shift 8 the read index from bits 8-15, each
// clamped to 7: status 0x00000503 gives write 3 and read 5. Returns 1 whatever the read did.
int CFpga::RingIndex(const Ring& ring, int iShift, std::uint32_t* puiIndex) {
    std::uint32_t status = 0;
    ReadRegister(ring.status, &status);
    *puiIndex = Clamp7((status >> iShift) & 0xFFu);
    return 1;
}

int CFpga::RingCount(const Ring& ring, bool bCapture, std::uint32_t* puiCount) {
    std::uint32_t status = 0;
    ReadRegister(ring.status, &status);
    std::uint32_t write = Clamp7(status & 0xFFu);
    std::uint32_t read = Clamp7((status >> 8) & 0xFFu);
    // Equal indexes can mean either full or empty, so the flags are tested first, full before
    // empty. A full capture ring counts 8 filled and a full playback ring 0 free; empty gives 0
    // and 8 the other way round.
    if ((status >> kRingFullBit) & 1u) {
        *puiCount = bCapture ? 8 : 0;
    } else if ((status >> kRingEmptyBit) & 1u) {
        *puiCount = bCapture ? 0 : 8;
    } else {
        *puiCount = (bCapture ? write - read : read - write) & 7u;
    }
    return 1;
}

// The hold methods below pass only capture rings, whose holdBit is set in the tables.
int CFpga::RingBit(const Ring& ring, int iBit, std::uint32_t uiValue) {
    return WriteBit(ControlWord(ring.controlWord), static_cast<std::uint32_t>(iBit), uiValue);
}

// Writing 0, 1, 0 gives the card a fresh rising edge even if the bit was left at 1, and the bit
// ends at 0. Write results are ignored and 1 is returned.
int CFpga::RingPulse(const Ring& ring) {
    std::uint32_t word = ControlWord(ring.controlWord);
    std::uint32_t bit = static_cast<std::uint32_t>(ring.advanceBit);
    WriteBit(word, bit, 0);
    WriteBit(word, bit, 1);
    WriteBit(word, bit, 0);
    return 1;
}

int CFpga::RingReset(const Ring& ring) {
    // In simulation no reset is made and success is reported. Only the playback tables carry a
    // reset bit, and only they are passed here by the methods below.
    if (m_bSimulation) {
        return 1;
    }
    std::uint32_t word = ControlWord(ring.controlWord);
    std::uint32_t bit = static_cast<std::uint32_t>(ring.resetBit);
    // Lowering the bit first makes the raise a 0-to-1 edge; if either write fails the method
    // returns 0 at once without waiting.
    if (WriteBit(word, bit, 0) == 0 || WriteBit(word, bit, 1) == 0) {
        return 0;
    }
    std::uint32_t acknowledged = 0;
    // For playback rings, status bit 29 is the reset acknowledge. It is read once and then after
    // each 1 ms sleep; after kResetPolls sleeps with no acknowledge, the reset bit is lowered, the
    // ring's status offset is logged and 0 is returned.
    ReadBit(ring.status, kRingHeldBit, &acknowledged);
    for (int poll = 0; acknowledged == 0; ++poll) {
        if (poll == kResetPolls) {
            WriteBit(word, bit, 0);
            theLogFile.WriteLog("Playback reset of ring %u not acknowledged", ring.status);
            return 0;
        }
        os::Sleep(1);
        ReadBit(ring.status, kRingHeldBit, &acknowledged);
    }
    // On acknowledge the reset bit is lowered and that write's result is returned.
    return WriteBit(word, bit, 0);
}

int CFpga::RingHeld(const Ring& ring) {
    // In simulation a ring always reads as held.
    if (m_bSimulation) {
        return 1;
    }
    return RingFlag(ring, kRingHeldBit);
}

int CFpga::ReadTime(std::uint32_t uiLow, std::uint32_t uiHigh, std::int64_t* pllTime) {
    std::uint64_t ticks = 0;
    // The register pair is read through ReadRegister64Stable and scaled by 100, so 12345 ticks
    // give 1234500; RingFrameTime divides by 100 on the way back. The time is stored even when the
    // read reports failure, and that result is returned.
    int result = ReadRegister64Stable(uiLow, uiHigh, &ticks);
    *pllTime = static_cast<std::int64_t>(ticks * 100);
    return result;
}

int CFpga::RingBufferTime(const Ring& ring, std::uint32_t uiIndex, std::int64_t* pllTime) {
    // Unlike Clamp7, an index outside 1-7 falls back to buffer 0, e.g. 9 reads buffer 0. Buffer
    // registers are 4 bytes apart: buffer 3 of video capture channel 0 reads 168 and 292.
    std::uint32_t index = uiIndex >= 1 && uiIndex <= 7 ? uiIndex : 0;
    return ReadTime(ring.timeLow + 4 * index, ring.timeHigh + 4 * index, pllTime);
}

int CFpga::RingBufferTimeLow(const Ring& ring, std::uint32_t uiIndex, std::uint32_t* puiValue) {
    // An index above 7 yields 0 and success without any read.
    if (uiIndex > 7) {
        *puiValue = 0;
        return 1;
    }
    return ReadRegister(ring.timeLow + 4 * uiIndex, puiValue);
}

int CFpga::RingFrameTime(const Ring& ring, std::int64_t llTime) {
    // Two plain writes, low word first: the buffer is handed to the card only
    // by the advance pulse that follows.
    std::uint64_t ticks = static_cast<std::uint64_t>(llTime / 100);
    // The division truncates toward zero, so 1234599 becomes 12345 ticks and the remainder is
    // lost; the 64-bit count is then split into its low and high words.
    std::uint32_t low = static_cast<std::uint32_t>(ticks);
    std::uint32_t high = static_cast<std::uint32_t>(ticks >> 32);
    WriteRegister(ring.timeLow, &low);
    WriteRegister(ring.timeHigh, &high);
    return 1;
}

int CFpga::RingFrameTimeLow(const Ring& ring, std::uint32_t uiValue) {
    // Writes only the low word; the high word keeps whatever was last written there.
    return WriteRegister(ring.timeLow, &uiValue);
}

// ---- operations ----

int CFpga::StopVideoStream(int iChannel) {
    // Each dispatcher below picks the second table entry only for channel 1; any other value, 2 or
    // -1 included, goes to channel 0.
    return iChannel == 1 ? StopVideoStream1() : StopVideoStream0();
}
int CFpga::StopVideoStream0() {
    // Channel 0's video enable is CTRL0 bit 2, the bit PulseControl0Bit2 pulses; channel 1's is
    // CTRL2 bit 4.
    return SetEnable(kVideoStreamEnable[0], 0);
}
int CFpga::StopVideoStream1() {
    return SetEnable(kVideoStreamEnable[1], 0);
}

int CFpga::StartVideoStream(int iChannel) {
    return iChannel == 1 ? StartVideoStream1() : StartVideoStream0();
}
int CFpga::StartVideoStream0() {
    return SetEnable(kVideoStreamEnable[0], 1);
}
int CFpga::StartVideoStream1() {
    return SetEnable(kVideoStreamEnable[1], 1);
}

int CFpga::StopAudioStream(int iChannel) {
    return iChannel == 1 ? StopAudioStream1() : StopAudioStream0();
}
int CFpga::StopAudioStream0() {
    // Audio enables are bit 11 of CTRL1 for channel 0 and bit 11 of CTRL3 for channel 1.
    return SetEnable(kAudioStreamEnable[0], 0);
}
int CFpga::StopAudioStream1() {
    return SetEnable(kAudioStreamEnable[1], 0);
}

int CFpga::StartAudioStream(int iChannel) {
    return iChannel == 1 ? StartAudioStream1() : StartAudioStream0();
}
int CFpga::StartAudioStream0() {
    return SetEnable(kAudioStreamEnable[0], 1);
}
int CFpga::StartAudioStream1() {
    return SetEnable(kAudioStreamEnable[1], 1);
}

int CFpga::ResetAudioPlayback(int iChannel) {
    return iChannel == 1 ? ResetAudioPlayback1() : ResetAudioPlayback0();
}
int CFpga::ResetAudioPlayback0() {
    // Audio playback resets use bit 10 of CTRL1 or CTRL3 and wait on the status register at 196 or
    // 856.
    return RingReset(kAudioPlayback[0]);
}
int CFpga::ResetAudioPlayback1() {
    return RingReset(kAudioPlayback[1]);
}

int CFpga::ResetVideoPlayback(int iChannel) {
    return iChannel == 1 ? ResetVideoPlayback1() : ResetVideoPlayback0();
}
int CFpga::ResetVideoPlayback0() {
    // Video playback resets use CTRL1 bit 6 or CTRL2 bit 3 and wait on status 152 or 592.
    return RingReset(kVideoPlayback[0]);
}
int CFpga::ResetVideoPlayback1() {
    return RingReset(kVideoPlayback[1]);
}

int CFpga::IsAudioCaptureFull(int iChannel) {
    return iChannel == 1 ? IsAudioCaptureFull1() : IsAudioCaptureFull0();
}
int CFpga::IsAudioCaptureFull0() {
    // Full and empty are single status bits, 31 and 30, read fresh on each call rather than
    // derived from the indexes.
    return RingFlag(kAudioCapture[0], kRingFullBit);
}
int CFpga::IsAudioCaptureFull1() {
    return RingFlag(kAudioCapture[1], kRingFullBit);
}

int CFpga::IsAudioCaptureEmpty(int iChannel) {
    return iChannel == 1 ? IsAudioCaptureEmpty1() : IsAudioCaptureEmpty0();
}
int CFpga::IsAudioCaptureEmpty0() {
    return RingFlag(kAudioCapture[0], kRingEmptyBit);
}
int CFpga::IsAudioCaptureEmpty1() {
    return RingFlag(kAudioCapture[1], kRingEmptyBit);
}

int CFpga::IsAudioPlaybackFull(int iChannel) {
    return iChannel == 1 ? IsAudioPlaybackFull1() : IsAudioPlaybackFull0();
}
int CFpga::IsAudioPlaybackFull0() {
    return RingFlag(kAudioPlayback[0], kRingFullBit);
}
int CFpga::IsAudioPlaybackFull1() {
    return RingFlag(kAudioPlayback[1], kRingFullBit);
}

int CFpga::IsAudioPlaybackEmpty(int iChannel) {
    return iChannel == 1 ? IsAudioPlaybackEmpty1() : IsAudioPlaybackEmpty0();
}
int CFpga::IsAudioPlaybackEmpty0() {
    return RingFlag(kAudioPlayback[0], kRingEmptyBit);
}
int CFpga::IsAudioPlaybackEmpty1() {
    return RingFlag(kAudioPlayback[1], kRingEmptyBit);
}

int CFpga::IsVideoCaptureFull(int iChannel) {
    return iChannel == 1 ? IsVideoCaptureFull1() : IsVideoCaptureFull0();
}
int CFpga::IsVideoCaptureFull0() {
    return RingFlag(kVideoCapture[0], kRingFullBit);
}
int CFpga::IsVideoCaptureFull1() {
    return RingFlag(kVideoCapture[1], kRingFullBit);
}

int CFpga::IsVideoCaptureEmpty(int iChannel) {
    return iChannel == 1 ? IsVideoCaptureEmpty1() : IsVideoCaptureEmpty0();
}
int CFpga::IsVideoCaptureEmpty0() {
    return RingFlag(kVideoCapture[0], kRingEmptyBit);
}
int CFpga::IsVideoCaptureEmpty1() {
    return RingFlag(kVideoCapture[1], kRingEmptyBit);
}

int CFpga::IsVideoPlaybackFull(int iChannel) {
    return iChannel == 1 ? IsVideoPlaybackFull1() : IsVideoPlaybackFull0();
}
int CFpga::IsVideoPlaybackFull0() {
    return RingFlag(kVideoPlayback[0], kRingFullBit);
}
int CFpga::IsVideoPlaybackFull1() {
    return RingFlag(kVideoPlayback[1], kRingFullBit);
}

int CFpga::IsVideoPlaybackEmpty(int iChannel) {
    return iChannel == 1 ? IsVideoPlaybackEmpty1() : IsVideoPlaybackEmpty0();
}
int CFpga::IsVideoPlaybackEmpty0() {
    return RingFlag(kVideoPlayback[0], kRingEmptyBit);
}
int CFpga::IsVideoPlaybackEmpty1() {
    return RingFlag(kVideoPlayback[1], kRingEmptyBit);
}

int CFpga::HoldVideoCapture(int iChannel) {
    return iChannel == 1 ? HoldVideoCapture1() : HoldVideoCapture0();
}
int CFpga::HoldVideoCapture0() {
    // Video capture holds set CTRL1 bit 5 on channel 0 or CTRL2 bit 1 on channel 1; the release
    // methods write 0 to the same bit.
    return RingBit(kVideoCapture[0], kVideoCapture[0].holdBit, 1);
}
int CFpga::HoldVideoCapture1() {
    return RingBit(kVideoCapture[1], kVideoCapture[1].holdBit, 1);
}

int CFpga::ReleaseVideoCapture(int iChannel) {
    return iChannel == 1 ? ReleaseVideoCapture1() : ReleaseVideoCapture0();
}
int CFpga::ReleaseVideoCapture0() {
    return RingBit(kVideoCapture[0], kVideoCapture[0].holdBit, 0);
}
int CFpga::ReleaseVideoCapture1() {
    return RingBit(kVideoCapture[1], kVideoCapture[1].holdBit, 0);
}

int CFpga::IsVideoCaptureHeld(int iChannel) {
    return iChannel == 1 ? IsVideoCaptureHeld1() : IsVideoCaptureHeld0();
}
int CFpga::IsVideoCaptureHeld0() {
    // The held state is status bit 29, read back from the card rather than taken from the hold bit
    // written.
    return RingHeld(kVideoCapture[0]);
}
int CFpga::IsVideoCaptureHeld1() {
    return RingHeld(kVideoCapture[1]);
}

int CFpga::GetVideoCaptureReadBuffer(std::uint32_t* puiIndex, int iChannel) {
    return iChannel == 1 ? GetVideoCaptureReadBuffer1(puiIndex)
                         : GetVideoCaptureReadBuffer0(puiIndex);
}
int CFpga::GetVideoCaptureReadBuffer0(std::uint32_t* puiIndex) {
    // Shift 8 selects the read index, bits 8-15 of status 148 or 516.
    return RingIndex(kVideoCapture[0], 8, puiIndex);
}
int CFpga::GetVideoCaptureReadBuffer1(std::uint32_t* puiIndex) {
    return RingIndex(kVideoCapture[1], 8, puiIndex);
}

int CFpga::GetVideoCaptureWriteBuffer(std::uint32_t* puiIndex, int iChannel) {
    return iChannel == 1 ? GetVideoCaptureWriteBuffer1(puiIndex)
                         : GetVideoCaptureWriteBuffer0(puiIndex);
}
int CFpga::GetVideoCaptureWriteBuffer0(std::uint32_t* puiIndex) {
    // Shift 0 selects the write index, bits 0-7.
    return RingIndex(kVideoCapture[0], 0, puiIndex);
}
int CFpga::GetVideoCaptureWriteBuffer1(std::uint32_t* puiIndex) {
    return RingIndex(kVideoCapture[1], 0, puiIndex);
}

int CFpga::GetVideoPlaybackReadBuffer(std::uint32_t* puiIndex, int iChannel) {
    return iChannel == 1 ? GetVideoPlaybackReadBuffer1(puiIndex)
                         : GetVideoPlaybackReadBuffer0(puiIndex);
}
int CFpga::GetVideoPlaybackReadBuffer0(std::uint32_t* puiIndex) {
    return RingIndex(kVideoPlayback[0], 8, puiIndex);
}
int CFpga::GetVideoPlaybackReadBuffer1(std::uint32_t* puiIndex) {
    return RingIndex(kVideoPlayback[1], 8, puiIndex);
}

int CFpga::GetVideoPlaybackWriteBuffer(std::uint32_t* puiIndex, int iChannel) {
    return iChannel == 1 ? GetVideoPlaybackWriteBuffer1(puiIndex)
                         : GetVideoPlaybackWriteBuffer0(puiIndex);
}
int CFpga::GetVideoPlaybackWriteBuffer0(std::uint32_t* puiIndex) {
    return RingIndex(kVideoPlayback[0], 0, puiIndex);
}
int CFpga::GetVideoPlaybackWriteBuffer1(std::uint32_t* puiIndex) {
    return RingIndex(kVideoPlayback[1], 0, puiIndex);
}

int CFpga::GetVideoCaptureFilledCount(std::uint32_t* puiCount, int iChannel) {
    return iChannel == 1 ? GetVideoCaptureFilledCount1(puiCount)
                         : GetVideoCaptureFilledCount0(puiCount);
}
int CFpga::GetVideoCaptureFilledCount0(std::uint32_t* puiCount) {
    // Filled buffers, 0 to 8, as RingCount derives them for a capture ring.
    return RingCount(kVideoCapture[0], true, puiCount);
}
int CFpga::GetVideoCaptureFilledCount1(std::uint32_t* puiCount) {
    return RingCount(kVideoCapture[1], true, puiCount);
}

int CFpga::GetVideoPlaybackFreeCount(std::uint32_t* puiCount, int iChannel) {
    return iChannel == 1 ? GetVideoPlaybackFreeCount1(puiCount)
                         : GetVideoPlaybackFreeCount0(puiCount);
}
int CFpga::GetVideoPlaybackFreeCount0(std::uint32_t* puiCount) {
    // Free buffers, 0 to 8; an empty playback ring reports 8.
    return RingCount(kVideoPlayback[0], false, puiCount);
}
int CFpga::GetVideoPlaybackFreeCount1(std::uint32_t* puiCount) {
    return RingCount(kVideoPlayback[1], false, puiCount);
}

int CFpga::GetVideoCaptureBufferTime(std::uint32_t uiIndex, std::int64_t* pllTime, int iChannel) {
    return iChannel == 1 ? GetVideoCaptureBufferTime1(uiIndex, pllTime)
                         : GetVideoCaptureBufferTime0(uiIndex, pllTime);
}
int CFpga::GetVideoCaptureBufferTime0(std::uint32_t uiIndex, std::int64_t* pllTime) {
    // Reads buffer uiIndex's time from 156 and 280 plus 4 per index on channel 0, or from 528 and
    // 560 on channel 1.
    return RingBufferTime(kVideoCapture[0], uiIndex, pllTime);
}
int CFpga::GetVideoCaptureBufferTime1(std::uint32_t uiIndex, std::int64_t* pllTime) {
    return RingBufferTime(kVideoCapture[1], uiIndex, pllTime);
}

int CFpga::GetVideoCaptureBufferTimeLow(std::uint32_t uiIndex, std::uint32_t* puiValue,
                                        int iChannel) {
    return iChannel == 1 ? GetVideoCaptureBufferTimeLow1(uiIndex, puiValue)
                         : GetVideoCaptureBufferTimeLow0(uiIndex, puiValue);
}
int CFpga::GetVideoCaptureBufferTimeLow0(std::uint32_t uiIndex, std::uint32_t* puiValue) {
    // Low word only, without the 64-bit read or the scaling by 100.
    return RingBufferTimeLow(kVideoCapture[0], uiIndex, puiValue);
}
int CFpga::GetVideoCaptureBufferTimeLow1(std::uint32_t uiIndex, std::uint32_t* puiValue) {
    return RingBufferTimeLow(kVideoCapture[1], uiIndex, puiValue);
}

int CFpga::AdvanceVideoCaptureRead(int iChannel) {
    return iChannel == 1 ? AdvanceVideoCaptureRead1() : AdvanceVideoCaptureRead0();
}
int CFpga::AdvanceVideoCaptureRead0() {
    // Advance read pulses CTRL1 bit 2 on channel 0 or CTRL2 bit 0 on channel 1.
    return RingPulse(kVideoCapture[0]);
}
int CFpga::AdvanceVideoCaptureRead1() {
    return RingPulse(kVideoCapture[1]);
}

int CFpga::GetVideoCaptureTime(std::int64_t* pllTime, int iChannel) {
    return iChannel == 1 ? GetVideoCaptureTime1(pllTime) : GetVideoCaptureTime0(pllTime);
}
// Both channels read the same counter at 344 and 348, so the channel argument changes nothing
// here.
int CFpga::GetVideoCaptureTime0(std::int64_t* pllTime) {
    return ReadTime(kVideoTimeLow, kVideoTimeHigh, pllTime);
}
int CFpga::GetVideoCaptureTime1(std::int64_t* pllTime) {
    return ReadTime(kVideoTimeLow, kVideoTimeHigh, pllTime);
}

int CFpga::SetVideoPlaybackFrameTime(std::int64_t llTime, int iChannel) {
    return iChannel == 1 ? SetVideoPlaybackFrameTime1(llTime) : SetVideoPlaybackFrameTime0(llTime);
}
int CFpga::SetVideoPlaybackFrameTime0(std::int64_t llTime) {
    // Channel 0's frame time goes to 188 and 272, channel 1's to 596 and 600.
    return RingFrameTime(kVideoPlayback[0], llTime);
}
int CFpga::SetVideoPlaybackFrameTime1(std::int64_t llTime) {
    return RingFrameTime(kVideoPlayback[1], llTime);
}

int CFpga::SetVideoPlaybackFrameTimeLow(std::uint32_t uiValue, int iChannel) {
    return iChannel == 1 ? SetVideoPlaybackFrameTimeLow1(uiValue)
                         : SetVideoPlaybackFrameTimeLow0(uiValue);
}
int CFpga::SetVideoPlaybackFrameTimeLow0(std::uint32_t uiValue) {
    // This variant leaves the high word as last written, e.g. by SetVideoPlaybackFrameTime.
    return RingFrameTimeLow(kVideoPlayback[0], uiValue);
}
int CFpga::SetVideoPlaybackFrameTimeLow1(std::uint32_t uiValue) {
    return RingFrameTimeLow(kVideoPlayback[1], uiValue);
}

int CFpga::AdvanceVideoPlaybackWrite(int iChannel) {
    return iChannel == 1 ? AdvanceVideoPlaybackWrite1() : AdvanceVideoPlaybackWrite0();
}
int CFpga::AdvanceVideoPlaybackWrite0() {
    // Advance write pulses CTRL1 bit 3 on channel 0 or CTRL2 bit 2 on channel 1.
    return RingPulse(kVideoPlayback[0]);
}
int CFpga::AdvanceVideoPlaybackWrite1() {
    return RingPulse(kVideoPlayback[1]);
}

int CFpga::HoldAudioCapture(int iChannel) {
    return iChannel == 1 ? HoldAudioCapture1() : HoldAudioCapture0();
}
int CFpga::HoldAudioCapture0() {
    // Audio capture holds use bit 9 of CTRL1 or of CTRL3.
    return RingBit(kAudioCapture[0], kAudioCapture[0].holdBit, 1);
}
int CFpga::HoldAudioCapture1() {
    return RingBit(kAudioCapture[1], kAudioCapture[1].holdBit, 1);
}

int CFpga::ReleaseAudioCapture(int iChannel) {
    return iChannel == 1 ? ReleaseAudioCapture1() : ReleaseAudioCapture0();
}
int CFpga::ReleaseAudioCapture0() {
    return RingBit(kAudioCapture[0], kAudioCapture[0].holdBit, 0);
}
int CFpga::ReleaseAudioCapture1() {
    return RingBit(kAudioCapture[1], kAudioCapture[1].holdBit, 0);
}

int CFpga::IsAudioCaptureHeld(int iChannel) {
    return iChannel == 1 ? IsAudioCaptureHeld1() : IsAudioCaptureHeld0();
}
int CFpga::IsAudioCaptureHeld0() {
    return RingHeld(kAudioCapture[0]);
}
int CFpga::IsAudioCaptureHeld1() {
    return RingHeld(kAudioCapture[1]);
}

int CFpga::GetAudioCaptureReadBuffer(std::uint32_t* puiIndex, int iChannel) {
    return iChannel == 1 ? GetAudioCaptureReadBuffer1(puiIndex)
                         : GetAudioCaptureReadBuffer0(puiIndex);
}
int CFpga::GetAudioCaptureReadBuffer0(std::uint32_t* puiIndex) {
    // Audio capture indexes come from status 192 on channel 0 or 772 on channel 1.
    return RingIndex(kAudioCapture[0], 8, puiIndex);
}
int CFpga::GetAudioCaptureReadBuffer1(std::uint32_t* puiIndex) {
    return RingIndex(kAudioCapture[1], 8, puiIndex);
}

int CFpga::GetAudioCaptureWriteBuffer(std::uint32_t* puiIndex, int iChannel) {
    return iChannel == 1 ? GetAudioCaptureWriteBuffer1(puiIndex)
                         : GetAudioCaptureWriteBuffer0(puiIndex);
}
int CFpga::GetAudioCaptureWriteBuffer0(std::uint32_t* puiIndex) {
    return RingIndex(kAudioCapture[0], 0, puiIndex);
}
int CFpga::GetAudioCaptureWriteBuffer1(std::uint32_t* puiIndex) {
    return RingIndex(kAudioCapture[1], 0, puiIndex);
}

int CFpga::GetAudioPlaybackReadBuffer(std::uint32_t* puiIndex, int iChannel) {
    return iChannel == 1 ? GetAudioPlaybackReadBuffer1(puiIndex)
                         : GetAudioPlaybackReadBuffer0(puiIndex);
}
int CFpga::GetAudioPlaybackReadBuffer0(std::uint32_t* puiIndex) {
    return RingIndex(kAudioPlayback[0], 8, puiIndex);
}
int CFpga::GetAudioPlaybackReadBuffer1(std::uint32_t* puiIndex) {
    return RingIndex(kAudioPlayback[1], 8, puiIndex);
}

int CFpga::GetAudioPlaybackWriteBuffer(std::uint32_t* puiIndex, int iChannel) {
    return iChannel == 1 ? GetAudioPlaybackWriteBuffer1(puiIndex)
                         : GetAudioPlaybackWriteBuffer0(puiIndex);
}
int CFpga::GetAudioPlaybackWriteBuffer0(std::uint32_t* puiIndex) {
    return RingIndex(kAudioPlayback[0], 0, puiIndex);
}
int CFpga::GetAudioPlaybackWriteBuffer1(std::uint32_t* puiIndex) {
    return RingIndex(kAudioPlayback[1], 0, puiIndex);
}

int CFpga::GetAudioCaptureFilledCount(std::uint32_t* puiCount, int iChannel) {
    return iChannel == 1 ? GetAudioCaptureFilledCount1(puiCount)
                         : GetAudioCaptureFilledCount0(puiCount);
}
int CFpga::GetAudioCaptureFilledCount0(std::uint32_t* puiCount) {
    return RingCount(kAudioCapture[0], true, puiCount);
}
int CFpga::GetAudioCaptureFilledCount1(std::uint32_t* puiCount) {
    return RingCount(kAudioCapture[1], true, puiCount);
}

int CFpga::GetAudioPlaybackFreeCount(std::uint32_t* puiCount, int iChannel) {
    return iChannel == 1 ? GetAudioPlaybackFreeCount1(puiCount)
                         : GetAudioPlaybackFreeCount0(puiCount);
}
int CFpga::GetAudioPlaybackFreeCount0(std::uint32_t* puiCount) {
    // Audio playback free counts read status 196 or 856.
    return RingCount(kAudioPlayback[0], false, puiCount);
}
int CFpga::GetAudioPlaybackFreeCount1(std::uint32_t* puiCount) {
    return RingCount(kAudioPlayback[1], false, puiCount);
}

int CFpga::GetAudioCaptureBufferTime(std::uint32_t uiIndex, std::int64_t* pllTime, int iChannel) {
    return iChannel == 1 ? GetAudioCaptureBufferTime1(uiIndex, pllTime)
                         : GetAudioCaptureBufferTime0(uiIndex, pllTime);
}
int CFpga::GetAudioCaptureBufferTime0(std::uint32_t uiIndex, std::int64_t* pllTime) {
    // Channel 0's buffer times come from 200 and 312, channel 1's from 784 and 816, 4 bytes per
    // index.
    return RingBufferTime(kAudioCapture[0], uiIndex, pllTime);
}
int CFpga::GetAudioCaptureBufferTime1(std::uint32_t uiIndex, std::int64_t* pllTime) {
    return RingBufferTime(kAudioCapture[1], uiIndex, pllTime);
}

int CFpga::GetAudioCaptureBufferTimeLow(std::uint32_t uiIndex, std::uint32_t* puiValue,
                                        int iChannel) {
    return iChannel == 1 ? GetAudioCaptureBufferTimeLow1(uiIndex, puiValue)
                         : GetAudioCaptureBufferTimeLow0(uiIndex, puiValue);
}
int CFpga::GetAudioCaptureBufferTimeLow0(std::uint32_t uiIndex, std::uint32_t* puiValue) {
    return RingBufferTimeLow(kAudioCapture[0], uiIndex, puiValue);
}
int CFpga::GetAudioCaptureBufferTimeLow1(std::uint32_t uiIndex, std::uint32_t* puiValue) {
    return RingBufferTimeLow(kAudioCapture[1], uiIndex, puiValue);
}

int CFpga::AdvanceAudioCaptureRead(int iChannel) {
    return iChannel == 1 ? AdvanceAudioCaptureRead1() : AdvanceAudioCaptureRead0();
}
int CFpga::AdvanceAudioCaptureRead0() {
    // Advance read pulses bit 7 of CTRL1 or of CTRL3.
    return RingPulse(kAudioCapture[0]);
}
int CFpga::AdvanceAudioCaptureRead1() {
    return RingPulse(kAudioCapture[1]);
}

int CFpga::GetAudioCaptureTime(std::int64_t* pllTime, int iChannel) {
    return iChannel == 1 ? GetAudioCaptureTime1(pllTime) : GetAudioCaptureTime0(pllTime);
}
int CFpga::GetAudioCaptureTime0(std::int64_t* pllTime) {
    // As with video, both channels read one counter, here at 352 and 356.
    return ReadTime(kAudioTimeLow, kAudioTimeHigh, pllTime);
}
int CFpga::GetAudioCaptureTime1(std::int64_t* pllTime) {
    return ReadTime(kAudioTimeLow, kAudioTimeHigh, pllTime);
}

int CFpga::SetAudioPlaybackFrameTime(std::int64_t llTime, int iChannel) {
    return iChannel == 1 ? SetAudioPlaybackFrameTime1(llTime) : SetAudioPlaybackFrameTime0(llTime);
}
int CFpga::SetAudioPlaybackFrameTime0(std::int64_t llTime) {
    // Audio frame times go to 232 and 276 or to 848 and 852.
    return RingFrameTime(kAudioPlayback[0], llTime);
}
int CFpga::SetAudioPlaybackFrameTime1(std::int64_t llTime) {
    return RingFrameTime(kAudioPlayback[1], llTime);
}

int CFpga::SetAudioPlaybackFrameTimeLow(std::uint32_t uiValue, int iChannel) {
    return iChannel == 1 ? SetAudioPlaybackFrameTimeLow1(uiValue)
                         : SetAudioPlaybackFrameTimeLow0(uiValue);
}
int CFpga::SetAudioPlaybackFrameTimeLow0(std::uint32_t uiValue) {
    return RingFrameTimeLow(kAudioPlayback[0], uiValue);
}
int CFpga::SetAudioPlaybackFrameTimeLow1(std::uint32_t uiValue) {
    return RingFrameTimeLow(kAudioPlayback[1], uiValue);
}

int CFpga::AdvanceAudioPlaybackWrite(int iChannel) {
    return iChannel == 1 ? AdvanceAudioPlaybackWrite1() : AdvanceAudioPlaybackWrite0();
}
int CFpga::AdvanceAudioPlaybackWrite0() {
    // Advance write pulses bit 8 of CTRL1 or of CTRL3.
    return RingPulse(kAudioPlayback[0]);
}
int CFpga::AdvanceAudioPlaybackWrite1() {
    return RingPulse(kAudioPlayback[1]);
}

int CFpga::SetAudioPlaybackFrameIndex(std::uint32_t uiValue, int iChannel) {
    return iChannel == 1 ? SetAudioPlaybackFrameIndex1(uiValue)
                         : SetAudioPlaybackFrameIndex0(uiValue);
}
int CFpga::SetAudioPlaybackFrameIndex0(std::uint32_t uiValue) {
    // Both channels write register 236, so the channel argument selects nothing.
    return WriteRegister(kAudioPlaybackFrameIndex, &uiValue);
}
int CFpga::SetAudioPlaybackFrameIndex1(std::uint32_t uiValue) {
    return WriteRegister(kAudioPlaybackFrameIndex, &uiValue);
}
