// The card's FPGA: its control, status, stream and buffer registers in BAR 3.
//
// One object per opened card. Every other part of the SDK reaches the FPGA
// through these operations. Four class levels: CFpga (the register access
// core and the generic register operations), CIoCardFpga (control-word
// positions chosen by PCI id, the I/O-card sync selection, the card clock),
// CVx7000dxFpga (the card family's routing, relays, audio input modes and
// status registers) and CVx7000castFpga (the class the card open builds).
//
// Results: every operation returns 1 on success and 0 on failure, except the
// queries that return a flag (IsRegister20Bit0Set, the ring full/empty/held
// queries, IsControl2Bit6Set), which return the flag itself. Values come back
// through out-parameters. Register offsets are byte offsets into BAR 3.
//
// Threads: any thread of any process that has the card open may call any
// operation. The read-modify-write operations (WriteBitField, WriteBit,
// OrRegister), WriteRegisterPair and the 64-bit reads hold the card's named
// FPGA mutex for their span; sequences built from them (pulses, selections,
// routing) are not atomic as a whole. Plain reads and writes take no lock.
//
// No-card mode (m_bSimulation): reads yield 0, writes are dropped, and every
// access reports success; nothing waits for the hardware.
#pragma once

#include <cstdint>
#include <string>

#include "hardware/fpga/FpgaRegisters.h"

#include "os/types.h"

class CPciBridge;
class CGlobalVars;

class CFpga {
public:
    // Keeps both pointers (not owned), takes the FPGA mutex from the global
    // variables (CreateMutexes must have run) and hands the card index to
    // the bridge.
    CFpga(CPciBridge* pPciBridge, CGlobalVars* pGlobalVars);
    virtual ~CFpga();
    CFpga(const CFpga&) = delete;
    CFpga& operator=(const CFpga&) = delete;

    // ---- control-word positions ----
    // Proposes the offsets of CTRL0..CTRL3 for a card of this PCI id.
    virtual int GetRegisterBases(std::uint32_t uiVendorId, std::uint32_t uiDeviceId,
                                 std::uint32_t* puiCtrl0, std::uint32_t* puiCtrl1,
                                 std::uint32_t* puiCtrl2, std::uint32_t* puiCtrl3);
    // Stores the offsets of CTRL0..CTRL3. Call before any other register
    // operation, while no other thread uses the object.
    virtual int SetRegisterBases(std::uint32_t uiCtrl0, std::uint32_t uiCtrl1,
                                 std::uint32_t uiCtrl2, std::uint32_t uiCtrl3);
    virtual int Reserved2() { return 1; }
    virtual int Reserved3() { return 1; }

    // ---- control, identification, sync, interrupt ----
    virtual int GetFrameStatus(std::uint32_t* puiValue); // register 24; bit 0 field parity
    virtual int SelectSyncFreeRun();
    virtual int SelectSyncSource0();
    virtual int SelectSyncSource1();
    virtual int SelectSyncSource2();
    virtual int SelectSyncSource3();
    virtual int SetVideoModePal();                      // CTRL0 bit 12 := 0
    virtual int SetVideoModeNtsc();                     // CTRL0 bit 12 := 1
    virtual int SetLinePhase(std::uint32_t uiValue);    // register 36
    virtual int SetFieldPhase(std::uint32_t uiValue);   // register 44
    virtual int WriteRegister48(std::uint32_t uiValue); // register 48
    virtual int SetControl0Bit3();
    virtual int ClearControl0Bit3();
    virtual int PulseControl0Bit2(); // 0, 1, 0
    // Returns bit 0 of register 20 (not a success flag).
    virtual int IsRegister20Bit0Set();
    virtual int GetFpgaVersion(std::uint32_t* puiVersion); // register 240
    virtual int EnableCardInterrupt();                     // CTRL0 bit 1 := 1
    virtual int DisableCardInterrupt();                    // CTRL0 bit 1 := 0
    virtual int AcknowledgeCardInterrupt();                // CTRL0 bit 21 := 0, 1, 0
    virtual int SetControl0Bit13();
    virtual int PulseControl0Bit14(); // 1, 1 ms, 0
    // Window 0, 0, 720 x 288 into registers 60..72, then the load strobe.
    virtual int WriteWindowRegisters();
    // Relays by channel; channels without a relay at a level do nothing.
    virtual int EnableVideoRelay(int iChannel);
    virtual int DisableVideoRelay(int iChannel);
    virtual int EnableAudioRelay(int iChannel);
    virtual int DisableAudioRelay(int iChannel);
    // ---- I2C pins (register 96; no lock: the I2C master serialises) ----
    // Hands the pin bits to the FPGA (strobe bit 3 up and down) and waits
    // for the FPGA to take them (bit 5). At once in no-card mode. A card
    // that never takes them is given up after kIicTries polls, with a log
    // line; the result is then 0.
    virtual int StrobeIicPins();
    // SDA released (flag non-zero, an input) or driven; then the strobe.
    virtual int SetIicDataDirection(int bInput);
    // SDA driven to the level; then the strobe.
    virtual int SetIicData(int bLevel);
    // Releases SDA and delivers its level (1 or 0).
    virtual int GetIicData(int* pbLevel);
    virtual int SetIicClock(int bLevel);
    virtual int SetControl0Bit19();
    virtual int ClearControl0Bit19();
    virtual int WriteRegister40(std::uint32_t uiValue);
    virtual int SetControl0Bit10();
    virtual int ClearControl0Bit10();
    virtual int SetControl0Bit29();
    virtual int ClearControl0Bit29();
    virtual int GetCardId(std::uint32_t* puiCardId); // register 28
    // Index 1: switch 1 (CTRL0 bit 18, on = 1); any other: switch 0 (bit 17, on = 0).
    virtual int SwitchOn(int iIndex);
    virtual int SwitchOff(int iIndex);
    // One MCU command cycle under the card's MCU mutex; the read delivers the
    // low byte of the data register. 0 (with a log line) when the MCU does
    // not complete the command.
    virtual int ReadMcuRegister(std::uint32_t uiAddress, std::uint32_t* puiValue);
    virtual int WriteMcuRegister(std::uint32_t uiAddress, const std::uint32_t* puiValue);
    virtual int SetControl1Bit4();
    virtual int ClearControl1Bit4();
    // Routing by decoder group (source code / 16); nothing at the lower levels.
    virtual int RouteVideoInput(int iChannel, std::uint32_t uiGroup);
    virtual int RouteAudioInput(int iChannel, std::uint32_t uiGroup);
    virtual int RouteVideoOutput(int iOutput, std::uint32_t uiGroup);
    virtual int RouteAudioOutput(int iOutput, std::uint32_t uiGroup);
    virtual int WriteControl1Bit17(std::uint32_t uiValue);

    // ---- streams and rings ----
    // Each family: a dispatcher taking the channel last (channel 1 selects
    // variant 1, any other value variant 0) and the two variants. The ring
    // protocol is serialised by the caller (the channel's DMA mutex).
    // Stream enables: video ch0 CTRL0.2, ch1 CTRL2.4; audio ch0 CTRL1.11, ch1 CTRL3.11.
    virtual int StopVideoStream(int iChannel);
    virtual int StopVideoStream0();
    virtual int StopVideoStream1();
    virtual int StartVideoStream(int iChannel);
    virtual int StartVideoStream0();
    virtual int StartVideoStream1();
    virtual int ClearControl0Bit11();
    virtual int SetControl0Bit11();
    virtual int StopAudioStream(int iChannel);
    virtual int StopAudioStream0();
    virtual int StopAudioStream1();
    virtual int StartAudioStream(int iChannel);
    virtual int StartAudioStream0();
    virtual int StartAudioStream1();
    // The playback reset handshake: reset bit 0, 1, wait (bounded) for the
    // acknowledge, 0. Returns 0 with a log line when the card does not
    // acknowledge within about a second; at once with 1 in no-card mode.
    virtual int ResetAudioPlayback(int iChannel);
    virtual int ResetAudioPlayback0();
    virtual int ResetAudioPlayback1();
    virtual int ResetVideoPlayback(int iChannel);
    virtual int ResetVideoPlayback0();
    virtual int ResetVideoPlayback1();
    // Full (status bit 31) and empty (bit 30) flags, returned as the result.
    virtual int IsAudioCaptureFull(int iChannel);
    virtual int IsAudioCaptureFull0();
    virtual int IsAudioCaptureFull1();
    virtual int IsAudioCaptureEmpty(int iChannel);
    virtual int IsAudioCaptureEmpty0();
    virtual int IsAudioCaptureEmpty1();
    virtual int IsAudioPlaybackFull(int iChannel);
    virtual int IsAudioPlaybackFull0();
    virtual int IsAudioPlaybackFull1();
    virtual int IsAudioPlaybackEmpty(int iChannel);
    virtual int IsAudioPlaybackEmpty0();
    virtual int IsAudioPlaybackEmpty1();
    virtual int IsVideoCaptureFull(int iChannel);
    virtual int IsVideoCaptureFull0();
    virtual int IsVideoCaptureFull1();
    virtual int IsVideoCaptureEmpty(int iChannel);
    virtual int IsVideoCaptureEmpty0();
    virtual int IsVideoCaptureEmpty1();
    virtual int IsVideoPlaybackFull(int iChannel);
    virtual int IsVideoPlaybackFull0();
    virtual int IsVideoPlaybackFull1();
    virtual int IsVideoPlaybackEmpty(int iChannel);
    virtual int IsVideoPlaybackEmpty0();
    virtual int IsVideoPlaybackEmpty1();
    // CTRL1 bit 23 := uiValue (0 or 1; any other value writes nothing). Returns 1.
    virtual int WriteControl1Bit23(std::uint32_t uiValue);
    // Capture hold and release; the held flag (status bit 29) is the result,
    // and 1 without reading in no-card mode.
    virtual int HoldVideoCapture(int iChannel);
    virtual int HoldVideoCapture0();
    virtual int HoldVideoCapture1();
    virtual int ReleaseVideoCapture(int iChannel);
    virtual int ReleaseVideoCapture0();
    virtual int ReleaseVideoCapture1();
    virtual int IsVideoCaptureHeld(int iChannel);
    virtual int IsVideoCaptureHeld0();
    virtual int IsVideoCaptureHeld1();
    // Indices (0-7; a field above 7 is reported as 7) and counts.
    virtual int GetVideoCaptureReadBuffer(std::uint32_t* puiIndex, int iChannel);
    virtual int GetVideoCaptureReadBuffer0(std::uint32_t* puiIndex);
    virtual int GetVideoCaptureReadBuffer1(std::uint32_t* puiIndex);
    virtual int GetVideoCaptureWriteBuffer(std::uint32_t* puiIndex, int iChannel);
    virtual int GetVideoCaptureWriteBuffer0(std::uint32_t* puiIndex);
    virtual int GetVideoCaptureWriteBuffer1(std::uint32_t* puiIndex);
    virtual int GetVideoCaptureFilledCount(std::uint32_t* puiCount, int iChannel);
    virtual int GetVideoCaptureFilledCount0(std::uint32_t* puiCount);
    virtual int GetVideoCaptureFilledCount1(std::uint32_t* puiCount);
    // A buffer's capture time in 100-ns units (index 1-7 that buffer, any
    // other index buffer 0); 0 with a log line when the time does not settle.
    virtual int GetVideoCaptureBufferTime(std::uint32_t uiIndex, std::int64_t* pllTime,
                                          int iChannel);
    // A buffer's low time word in raw ticks; index above 7 gives 0 (result 1).
    virtual int GetVideoCaptureBufferTimeLow(std::uint32_t uiIndex, std::uint32_t* puiValue,
                                             int iChannel);
    virtual int GetVideoCaptureBufferTime0(std::uint32_t uiIndex, std::int64_t* pllTime);
    virtual int GetVideoCaptureBufferTimeLow0(std::uint32_t uiIndex, std::uint32_t* puiValue);
    virtual int GetVideoCaptureBufferTime1(std::uint32_t uiIndex, std::int64_t* pllTime);
    virtual int GetVideoCaptureBufferTimeLow1(std::uint32_t uiIndex, std::uint32_t* puiValue);
    virtual int AdvanceVideoCaptureRead(int iChannel);
    virtual int AdvanceVideoCaptureRead0();
    virtual int AdvanceVideoCaptureRead1();
    // The video time (registers 344/348) in 100-ns units, for either channel.
    virtual int GetVideoCaptureTime(std::int64_t* pllTime, int iChannel);
    virtual int GetVideoCaptureTime0(std::int64_t* pllTime);
    virtual int GetVideoCaptureTime1(std::int64_t* pllTime);
    virtual int GetVideoPlaybackReadBuffer(std::uint32_t* puiIndex, int iChannel);
    virtual int GetVideoPlaybackReadBuffer0(std::uint32_t* puiIndex);
    virtual int GetVideoPlaybackReadBuffer1(std::uint32_t* puiIndex);
    virtual int GetVideoPlaybackWriteBuffer(std::uint32_t* puiIndex, int iChannel);
    virtual int GetVideoPlaybackWriteBuffer0(std::uint32_t* puiIndex);
    virtual int GetVideoPlaybackWriteBuffer1(std::uint32_t* puiIndex);
    virtual int GetVideoPlaybackFreeCount(std::uint32_t* puiCount, int iChannel);
    virtual int GetVideoPlaybackFreeCount0(std::uint32_t* puiCount);
    virtual int GetVideoPlaybackFreeCount1(std::uint32_t* puiCount);
    // The time of the next buffer handed over, in 100-ns units (written as
    // ticks, low word first, unlocked); the low form writes raw ticks.
    virtual int SetVideoPlaybackFrameTime(std::int64_t llTime, int iChannel);
    virtual int SetVideoPlaybackFrameTimeLow(std::uint32_t uiValue, int iChannel);
    virtual int SetVideoPlaybackFrameTime0(std::int64_t llTime);
    virtual int SetVideoPlaybackFrameTimeLow0(std::uint32_t uiValue);
    virtual int SetVideoPlaybackFrameTime1(std::int64_t llTime);
    virtual int SetVideoPlaybackFrameTimeLow1(std::uint32_t uiValue);
    virtual int AdvanceVideoPlaybackWrite(int iChannel);
    virtual int AdvanceVideoPlaybackWrite0();
    virtual int AdvanceVideoPlaybackWrite1();
    virtual int HoldAudioCapture(int iChannel);
    virtual int HoldAudioCapture0();
    virtual int HoldAudioCapture1();
    virtual int ReleaseAudioCapture(int iChannel);
    virtual int ReleaseAudioCapture0();
    virtual int ReleaseAudioCapture1();
    virtual int IsAudioCaptureHeld(int iChannel);
    virtual int IsAudioCaptureHeld0();
    virtual int IsAudioCaptureHeld1();
    virtual int GetAudioCaptureReadBuffer(std::uint32_t* puiIndex, int iChannel);
    virtual int GetAudioCaptureReadBuffer0(std::uint32_t* puiIndex);
    virtual int GetAudioCaptureReadBuffer1(std::uint32_t* puiIndex);
    virtual int GetAudioCaptureWriteBuffer(std::uint32_t* puiIndex, int iChannel);
    virtual int GetAudioCaptureWriteBuffer0(std::uint32_t* puiIndex);
    virtual int GetAudioCaptureWriteBuffer1(std::uint32_t* puiIndex);
    virtual int GetAudioCaptureFilledCount(std::uint32_t* puiCount, int iChannel);
    virtual int GetAudioCaptureFilledCount0(std::uint32_t* puiCount);
    virtual int GetAudioCaptureFilledCount1(std::uint32_t* puiCount);
    virtual int GetAudioCaptureBufferTime(std::uint32_t uiIndex, std::int64_t* pllTime,
                                          int iChannel);
    virtual int GetAudioCaptureBufferTimeLow(std::uint32_t uiIndex, std::uint32_t* puiValue,
                                             int iChannel);
    virtual int GetAudioCaptureBufferTime0(std::uint32_t uiIndex, std::int64_t* pllTime);
    virtual int GetAudioCaptureBufferTimeLow0(std::uint32_t uiIndex, std::uint32_t* puiValue);
    virtual int GetAudioCaptureBufferTime1(std::uint32_t uiIndex, std::int64_t* pllTime);
    virtual int GetAudioCaptureBufferTimeLow1(std::uint32_t uiIndex, std::uint32_t* puiValue);
    virtual int AdvanceAudioCaptureRead(int iChannel);
    virtual int AdvanceAudioCaptureRead0();
    virtual int AdvanceAudioCaptureRead1();
    // The audio time (registers 352/356) in 100-ns units, for either channel.
    virtual int GetAudioCaptureTime(std::int64_t* pllTime, int iChannel);
    virtual int GetAudioCaptureTime0(std::int64_t* pllTime);
    virtual int GetAudioCaptureTime1(std::int64_t* pllTime);
    virtual int GetAudioPlaybackReadBuffer(std::uint32_t* puiIndex, int iChannel);
    virtual int GetAudioPlaybackReadBuffer0(std::uint32_t* puiIndex);
    virtual int GetAudioPlaybackReadBuffer1(std::uint32_t* puiIndex);
    virtual int GetAudioPlaybackWriteBuffer(std::uint32_t* puiIndex, int iChannel);
    virtual int GetAudioPlaybackWriteBuffer0(std::uint32_t* puiIndex);
    virtual int GetAudioPlaybackWriteBuffer1(std::uint32_t* puiIndex);
    virtual int GetAudioPlaybackFreeCount(std::uint32_t* puiCount, int iChannel);
    virtual int GetAudioPlaybackFreeCount0(std::uint32_t* puiCount);
    virtual int GetAudioPlaybackFreeCount1(std::uint32_t* puiCount);
    virtual int SetAudioPlaybackFrameTime(std::int64_t llTime, int iChannel);
    virtual int SetAudioPlaybackFrameTimeLow(std::uint32_t uiValue, int iChannel);
    virtual int SetAudioPlaybackFrameTime0(std::int64_t llTime);
    virtual int SetAudioPlaybackFrameTimeLow0(std::uint32_t uiValue);
    virtual int SetAudioPlaybackFrameTime1(std::int64_t llTime);
    virtual int SetAudioPlaybackFrameTimeLow1(std::uint32_t uiValue);
    // Register 236, one register for both channels.
    virtual int SetAudioPlaybackFrameIndex(std::uint32_t uiValue, int iChannel);
    virtual int SetAudioPlaybackFrameIndex0(std::uint32_t uiValue);
    virtual int SetAudioPlaybackFrameIndex1(std::uint32_t uiValue);
    virtual int AdvanceAudioPlaybackWrite(int iChannel);
    virtual int AdvanceAudioPlaybackWrite0();
    virtual int AdvanceAudioPlaybackWrite1();
    virtual int Reserved202() { return 1; }

    // ---- I2C engine (register 96; no lock: the I2C master serialises) ----
    // Each step writes one command and polls the engine (at most kIicTries
    // polls per wait); 0 at the first wait that runs out. Only the low byte
    // of the device and byte arguments is used.
    // Start, then the address byte: the device with bit 0 = direction (0
    // write, 1 read); any other direction writes nothing and gives 0.
    virtual int IicEngineStart(std::uint32_t uiDevice, std::uint32_t uiDirection);
    // Waits for the last byte's acknowledge, sends one byte.
    virtual int IicEngineWriteByte(std::uint32_t uiDevice, std::uint32_t uiByte);
    // Waits for the acknowledge, sends the byte and a stop, waits for its acknowledge.
    virtual int IicEngineWriteByteAndStop(std::uint32_t uiDevice, const std::uint8_t* pucByte);
    // The byte the last read command received.
    virtual int IicEngineGetReadData(std::uint8_t* pucByte);
    // Reads one byte, answers it with no-acknowledge, then a stop.
    virtual int IicEngineReadByteAndStop(std::uint32_t uiDevice);
    // CTRL1 bit 19 := 1 / 0.
    virtual int EnableFpgaIic();
    virtual int DisableFpgaIic();

    // ---- access core ----
    // Writes 0x55AA55AA and 0xAA55AA55 to register 80 and reads each back,
    // 10000 times; 0 at the first mismatch.
    virtual int TestRegisters();
    virtual int ReadRegister36(std::uint32_t* puiValue);
    virtual int ReadRegister20(std::uint32_t* puiValue);
    // One register (offset rounded down to a multiple of 4), through the
    // mapped window or, without one, a bridge request. Returns 1; a failed
    // bridge request yields 0.
    virtual int ReadRegister(std::uint32_t uiOffset, std::uint32_t* puiValue);
    virtual int WriteRegister(std::uint32_t uiOffset, const std::uint32_t* puiValue);
    // Low word, then high word, under the FPGA mutex.
    virtual int ReadRegister64(std::uint32_t uiLowOffset, std::uint32_t uiHighOffset,
                               std::uint64_t* pullValue);
    // For counters that run while they are read: two passes of low, high,
    // repeated until both agree, under the FPGA mutex. A register that does
    // not hold still for 256 rounds gives *pullValue = 0, a log line and 0.
    virtual int ReadRegister64Stable(std::uint32_t uiLowOffset, std::uint32_t uiHighOffset,
                                     std::uint64_t* pullValue);
    // Both registers, first then second, under the FPGA mutex.
    virtual int WriteRegisterPair(std::uint32_t uiFirstOffset, std::uint32_t uiSecondOffset,
                                  std::uint32_t uiFirstValue, std::uint32_t uiSecondValue);
    // Replaces `width` bits at `shift` (modulo 32) under the FPGA mutex.
    virtual int WriteBitField(std::uint32_t uiOffset, std::uint32_t uiValue, std::uint32_t uiShift,
                              std::uint32_t uiWidth);
    // Bit (modulo 32) := value, under the FPGA mutex; a value other than 0
    // or 1 writes nothing and returns 0.
    virtual int WriteBit(std::uint32_t uiOffset, std::uint32_t uiBit, std::uint32_t uiValue);
    // *puiValue = the bit (0 or 1); no lock.
    virtual int ReadBit(std::uint32_t uiOffset, std::uint32_t uiBit, std::uint32_t* puiValue);
    virtual int OrRegister(std::uint32_t uiOffset, std::uint32_t uiBits);
    virtual int Reserved222(std::uint32_t, std::uint32_t, std::uint32_t) { return 1; }
    // Polls the bit, yielding between reads; 1 when it shows the wanted value
    // within uiTries further reads (0 tries always gives 0).
    virtual int WaitBit(std::uint32_t uiOffset, std::uint32_t uiBit, std::uint32_t uiWanted,
                        std::uint32_t uiTries);

    // ---- data ----
    volatile std::uint32_t* m_puiWindow; // BAR 3 in this process; null: bridge requests
    std::string m_strCardName;
    int m_bSimulation;
    std::uint32_t m_uiCtrl0;
    std::uint32_t m_uiCtrl1;
    std::uint32_t m_uiCtrl2;
    std::uint32_t m_uiCtrl3;
    CGlobalVars* m_pGlobalVars;
    os::HANDLE m_hFpgaMutex; // owned by the global variables
    CPciBridge* m_pPciBridge;

protected:
    // The offset of control word n (0 to 3).
    std::uint32_t ControlWord(int n) const;
    // Bit write and field write for callers that already hold the FPGA mutex.
    int WriteBitHeld(std::uint32_t uiOffset, std::uint32_t uiBit, std::uint32_t uiValue);
    int WriteBitFieldHeld(std::uint32_t uiOffset, std::uint32_t uiValue, std::uint32_t uiShift,
                          std::uint32_t uiWidth);
    // Bit := 0, 1, 0 (three separately locked writes); stops at a refusal.
    int PulseBit(std::uint32_t uiOffset, std::uint32_t uiBit);
    // The stable 64-bit read for callers that hold the FPGA mutex.
    int ReadRegister64StableHeld(std::uint32_t uiLowOffset, std::uint32_t uiHighOffset,
                                 std::uint64_t* pullValue);

private:
    // Ring helpers shared by the channel variants.
    using Ring = fpgareg::Ring;
    int SetEnable(const fpgareg::EnableBit& enable, std::uint32_t uiValue);
    int RingFlag(const Ring& ring, int iBit);
    int RingIndex(const Ring& ring, int iShift, std::uint32_t* puiIndex);
    int RingCount(const Ring& ring, bool bCapture, std::uint32_t* puiCount);
    int RingBit(const Ring& ring, int iBit, std::uint32_t uiValue);
    int RingPulse(const Ring& ring);
    int RingReset(const Ring& ring);
    int RingHeld(const Ring& ring);
    int RingBufferTime(const Ring& ring, std::uint32_t uiIndex, std::int64_t* pllTime);
    int RingBufferTimeLow(const Ring& ring, std::uint32_t uiIndex, std::uint32_t* puiValue);
    int RingFrameTime(const Ring& ring, std::int64_t llTime);
    int RingFrameTimeLow(const Ring& ring, std::uint32_t uiValue);
    int ReadTime(std::uint32_t uiLow, std::uint32_t uiHigh, std::int64_t* pllTime);
};

class CIoCardFpga : public CFpga {
public:
    CIoCardFpga(CPciBridge* pPciBridge, CGlobalVars* pGlobalVars);

    // Vendor 0x544E, device 0x4B00: CTRL0 at 144 and CTRL1 at 16.
    int GetRegisterBases(std::uint32_t uiVendorId, std::uint32_t uiDeviceId,
                         std::uint32_t* puiCtrl0, std::uint32_t* puiCtrl1, std::uint32_t* puiCtrl2,
                         std::uint32_t* puiCtrl3) override;
    // Two-bit sync code (CTRL1 bit 12, CTRL0 bit 4): free run 00, source 0
    // 01, source 1 11; CTRL0 is written first.
    int SelectSyncFreeRun() override;
    int SelectSyncSource0() override;
    int SelectSyncSource1() override;

    // The card clock in raw 10-microsecond ticks: the latch pulse (CTRL0
    // bit 22) and the reads of registers 104 (low) and 256 (high) happen under
    // the FPGA mutex, so a latch by another thread or process cannot tear the
    // value. Any thread.
    int GetCardTime(std::uint64_t* pullTicks);
    // The same latch, then the low word only.
    int GetCardTimeLow(std::uint32_t* puiTicks);
    int ReadRegister244(std::uint32_t* puiValue);

    // ---- the audio codec port (register 108) ----
    // The shadow := register 108.
    int ReadRegister108();
    // One bit of the shadow := 1 / 0, then register 108 := the shadow (the
    // register is not read). No lock: the codec driver is the port's only user.
    int SetRegister108Bit0();
    int ClearRegister108Bit0();
    int SetRegister108Bit1();
    int ClearRegister108Bit1();
    int SetRegister108Bit2();
    int ClearRegister108Bit2();
    int SetRegister108Bit3();
    int ClearRegister108Bit3();

    std::uint32_t m_uiCodecPort; // copy of register 108; 0 after construction

private:
    int WriteCodecPortBit(int iBit, bool bSet);
};

class CVx7000dxFpga : public CIoCardFpga {
public:
    CVx7000dxFpga(CPciBridge* pPciBridge, CGlobalVars* pGlobalVars);

    // Source 2: CTRL0 bit 4 := 0, then CTRL1 bit 12 := 1.
    int SelectSyncSource2() override;
    // Family relays: video 0 CTRL1.20, video 1 CTRL0.0; audio 0 CTRL1.21, audio 1 CTRL1.22.
    int EnableVideoRelay(int iChannel) override;
    int DisableVideoRelay(int iChannel) override;
    int EnableAudioRelay(int iChannel) override;
    int DisableAudioRelay(int iChannel) override;
    // Group 0-2 to CTRL1 bits 15, 14 by card id (read afresh); above 2: 0.
    int RouteVideoInput(int iChannel, std::uint32_t uiGroup) override;
    // Group 0 or 1 to the audio input mode by card id; any other group is
    // refused (0) before any bit changes.
    int RouteAudioInput(int iChannel, std::uint32_t uiGroup) override;
    // 0 sets CTRL1 bit 17, 1 clears it, other values leave it.
    int WriteControl1Bit17(std::uint32_t uiValue) override;

    virtual int ClearControl1Bit17();
    virtual int SetControl1Bit17();
    // Decide by the card id cache (refreshed by RouteAudioInput).
    virtual int SetAudioInputMode1();
    virtual int SetAudioInputMode0();
    // CTRL2 bit 5 := value; value 1 only while CTRL2 bit 6 is set (else 0).
    virtual int WriteControl2Bit5(std::uint32_t uiValue);
    virtual int SetControl2Bit6();
    virtual int ClearControl2Bit6();
    // Returns CTRL2 bit 6 itself.
    virtual int IsControl2Bit6Set();
    virtual int ReadRegister896(std::uint32_t* puiValue);
    virtual int ReadRegister900(std::uint32_t* puiValue);
    virtual int ReadRegister904(std::uint32_t* puiValue);
    virtual int ReadRegister908(std::uint32_t* puiValue);
    virtual int ReadRegister912(std::uint32_t* puiValue);
    virtual int ReadRegister916(std::uint32_t* puiValue);
    virtual int ReadRegister920(std::uint32_t* puiValue);
    virtual int ReadRegister924(std::uint32_t* puiValue);
    virtual int ReadRegister928(std::uint32_t* puiValue);
    virtual int GetFpgaRegTest1(std::uint32_t* puiValue); // register 84
    virtual int GetFpgaRegTest0(std::uint32_t* puiValue); // register 80
    virtual int ReadRegister20Alt(std::uint32_t* puiValue);
    // 1 when the reference input is locked: register 20 bit 4 below FPGA
    // version 5.1.4, register 364 bit 6 from 5.1.4 on.
    virtual int GetReferenceStatus(std::uint32_t* puiLocked);

    // CTRL0 bit 6 := 1, then bit 5 := 0 (board initialisation).
    int SetControl0Bit6ClearBit5();
    // CTRL1 bit 25 then bit 24: 0 -> 0,1; 1 -> 0,0; 2 -> 1,0; other -> 1,1.
    int SelectPhaseReference(int iReference);
    // Register 904: bits 16-31 reference-to-lock, bits 0-15 lock-to-reference.
    int GetPhaseCounters(std::uint32_t* puiRef2Lock, std::uint32_t* puiLock2Ref);
    int ReadRegister364(std::uint32_t* puiValue);

    std::uint32_t m_uiCardId; // last card id read by the routing
};

class CVx7000castFpga : public CVx7000dxFpga {
public:
    CVx7000castFpga(CPciBridge* pPciBridge, CGlobalVars* pGlobalVars);
};
