// The board support: the per-card object through which the card open, the
// playout engine and the SDK interface reach the card. It holds the card's
// PCI bridge, FPGA, global variables, EEPROM settings store, FPGA
// configuration device and up to sixteen chip objects, and offers one
// virtual operation for every card function.
//
// Four class levels: CBoardSupport (generic), CIoCardBoardSupport (the I/O
// cards: streams, rings and the card clock), CVx7000dxBoardSupport (the card
// family, ids 0x7A00 to 0x7A40) and CVx7000castBoardSupport (the class the
// card open builds).
//
// The operations are grouped by concern, one source file each:
//   BoardSupport.cpp          construction, set-up, card interrupt and events
//   BoardFpgaForwarders.cpp   operations that pass straight to the FPGA
//   IoCardBoardSupport.cpp    card clock, stream and ring operations
//   Vx7000dxBoardSupport.cpp  the card family's level
//   BoardBringUp.cpp          PCI open and close, BARs, bring-up (the chip set), teardown
//   BoardSettings.cpp         settings load, factory defaults, PCI device reset, status
//                             registers
//   BoardVersions.cpp         versions, host chipset, FPGA reload, serial number, board
//                             record, the configuration device, the log switches
//   BoardIdentity.cpp         card type and the reserved values
//   BoardStandard.cpp         video standard, phases, lock mode, FPGA timing settings
//   BoardSync.cpp             sync source, input lock status, genlock phase adjustment
//   BoardSources.cpp          input and output sources (video and audio)
//   BoardPicture.cpp          picture controls of the video inputs
//   BoardRelays.cpp           bypass relays and the FPGA's switches
//   BoardDiagnostics.cpp      self tests and register access by debug command
//   BoardEngineView.cpp       what the engine reads: card memory window, video standard
//
// Settings: every setter of a kept setting also writes it to the EEPROM
// store while m_bEepromWriteBack is non-zero (the card open holds it at 0
// while it applies the stored settings); the getters read the store, not the
// hardware, and pass a failed store read on (result 0, output untouched).
//
// Source codes: one byte, upper nibble the group (decoder, encoder or output
// 0-3), lower nibble the input or format; sync source 128 is free run.
//
// Results: 1 on success, 0 on failure, unless an operation says otherwise.
// Threads: the interrupt and event waits run on the engine's interrupt-event
// thread while other threads call the other operations; the FPGA serialises
// its register changes with the card's named FPGA mutex. The object keeps
// no state of its own that two threads change, except the event-registered
// flag, which has a lock of its own.
#pragma once

#include "Vx7000cast.h"
#include "os/types.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class CPciBridge;
class CFpga;
class CIoCardFpga;
class CVx7000dxFpga;
class CGlobalVars;
class CNonvolatileRam;
class CAlteraFpgaAsConfig;
class CDmaManager;
class CIicMasterPro;
class CVideoDecoder;
class CVideoDecoderTvp5147;
class CVideoDecoderAdv7180;
class CVideoDecoderFpgaSdi;
class CVideoEncoderSaa7128;
class CVideoEncoderFpgaSdi;
class CVideoEncoderAdv7343;
class CVx7000dxAudioDecoder;
class CVx7000dxAudioEncoder;
class CIoCardAudioCodecUda1345ts;
class CAudioDecoderFpgaSdi;
class CAudioEncoderFpgaSdi;
class CVideoEncoder;
class CAudioDecoder;
class CAudioEncoder;

// stDebugCommand, one register access by debug command (type, register,
// value, result), comes with the exported interface's records.

class CBoardSupport {
public:
    // Keeps every pointer (none owned: the card object deletes them); each
    // chip pointer may be null.
    CBoardSupport(unsigned int uiCardIndex, CPciBridge* pPciBridge, CFpga* pFpga,
                  CGlobalVars* pGlobalVars, CNonvolatileRam* pNvRam, CVideoDecoder* pVideoDecoder0,
                  CVideoDecoder* pVideoDecoder1, CVideoDecoder* pVideoDecoder2,
                  CVideoDecoder* pVideoDecoder3, CVideoEncoder* pVideoEncoder0,
                  CVideoEncoder* pVideoEncoder1, CVideoEncoder* pVideoEncoder2,
                  CVideoEncoder* pVideoEncoder3, CAudioDecoder* pAudioDecoder0,
                  CAudioDecoder* pAudioDecoder1, CAudioDecoder* pAudioDecoder2,
                  CAudioDecoder* pAudioDecoder3, CAudioEncoder* pAudioEncoder0,
                  CAudioEncoder* pAudioEncoder1, CAudioEncoder* pAudioEncoder2,
                  CAudioEncoder* pAudioEncoder3, CAlteraFpgaAsConfig* pFpgaConfig);
    virtual ~CBoardSupport();
    CBoardSupport(const CBoardSupport&) = delete;
    CBoardSupport& operator=(const CBoardSupport&) = delete;

    // ---- set-up (the card open calls these first, before bring-up) ----
    // Copies the name (null: empty) into this object, the global variables,
    // the FPGA and the PCI bridge.
    virtual int SetCardName(const char* pszName);
    // The no-card mode for this object, the global variables, the PCI bridge,
    // the FPGA and the EEPROM store: hardware accesses then succeed without
    // effect.
    virtual int SetSimulationMode();

    // ---- FPGA forwarders: each returns the FPGA operation's result ----
    virtual int EnableCardInterrupt();
    virtual int DisableCardInterrupt();
    virtual int SetControl0Bit13();
    virtual int StartAudioStream(int iChannel);
    virtual int StopAudioStream(int iChannel);
    virtual int StopVideoStream(int iChannel);
    virtual int StartVideoStream(int iChannel);
    virtual int ClearControl0Bit11();
    virtual int SetControl0Bit11();
    virtual int SetControl0Bit19();
    virtual int ClearControl0Bit19();
    virtual int GetFrameStatus(std::uint32_t* puiValue);
    virtual int WriteRegister40(std::uint32_t uiValue);
    virtual int SetControl0Bit10();
    virtual int ClearControl0Bit10();
    virtual int SetControl0Bit29();
    virtual int ClearControl0Bit29();

    // ---- card interrupt and named events ----
    // Enables local interrupt 1 and registers for it.
    virtual int RegisterCardInterrupt();
    // The existing named event (all access, not inheritable), or null.
    virtual os::HANDLE OpenNamedEvent(const char* pszName);
    virtual int CloseNamedEvent(os::HANDLE hEvent);

    virtual int PulseControl0Bit2();
    // Returns bit 0 of FPGA register 20; the argument is not used.
    virtual int IsRegister20Bit0Set(int iUnused);

    // Re-arms local interrupt 1, waits for it (at most about a second) and
    // acknowledges it in the FPGA. 0 on a time-out, the interrupt left enabled.
    virtual int WaitCardInterrupt();
    // As WaitCardInterrupt, on the card event; the first call enables the
    // card interrupt and registers the event (once, however many threads
    // make their first wait together; a failed registration is tried again
    // by the next call).
    virtual int WaitCardEvent();

    // The argument is not used.
    virtual int SetControl1Bit4(int iUnused);
    virtual int ClearControl1Bit4(int iUnused);
    virtual int ReadRegister20(std::uint32_t* puiValue);

    // ---- bring-up, teardown and settings load (BoardBringUp.cpp) ----
    // Brings the hardware up, in the process that creates the card's shared
    // block; a level with nothing of its own to do returns 1.
    virtual int InitializeBoard();
    // Takes the hardware down, in the last process to close the card: card
    // interrupt off, every relay to mode 0.
    virtual int UninitializeBoard();
    // Applies the settings kept in the EEPROM store; 1 even when single
    // settings fail.
    virtual int LoadSettings();
    // The board version (GetBoardVersion), also kept as this object's.
    virtual int GetCardVersion(std::uint32_t* puiVersion);
    // Counts, selects and opens the card's PCI device (the creator of the
    // card's shared block also resets it); the PCI device id is kept here and
    // in the global variables. Failures are logged.
    virtual int OpenPciBridge(int bCreator);
    // Closes what OpenPciBridge opened; the last process also closes the DMA
    // channels.
    virtual int ClosePciBridge(int bLastProcess);
    // Maps card memory (BAR 2) and the FPGA's register window (BAR 3).
    virtual int MapPciBars();
    virtual int UnmapPciBars();

    // ---- identity, versions and the configuration device (BoardVersions.cpp) ----
    // Each keeps the value it delivers; a failed read keeps the old one.
    virtual int GetDriverVersion(std::uint32_t* puiVersion);
    // The EEPROM's board version; the kept one when the EEPROM reads blank. Returns 1.
    virtual int GetBoardVersion(std::uint32_t* puiVersion);
    virtual int GetHostChipset(std::uint32_t* puiClass);
    virtual int GetFpgaVersion(std::uint32_t* puiVersion);
    // The FPGA reloads its design from its configuration device.
    virtual int ReloadFpga();
    // Stores the three lower bytes and a 0; 1 when they read back.
    virtual int SetBoardVersion(std::uint32_t uiVersion);
    // EEPROM bytes 245, 246, 251, 252 as one big-endian number; 0 while the
    // board record is not valid (byte 242 not 1).
    virtual int GetSerialNumber(std::uint32_t* puiSerial);
    // The configuration device (each the device operation's result). The
    // buffer variants read into or program from the caller's buffer, which
    // must stay valid until the call returns.
    virtual int OpenConfigDevice();
    virtual int CloseConfigDevice();
    virtual int ReadConfigDeviceToBuffer(void* pBuffer, std::uint32_t uiSize);
    virtual int ReadConfigDeviceToFile(std::string strName);
    virtual int ProgramConfigDeviceFromBuffer(void* pBuffer, std::uint32_t uiSize);
    virtual int ProgramConfigDeviceFromFile(std::string strName);
    virtual int VerifyConfigDeviceFromBuffer(void* pBuffer, std::uint32_t uiSize);
    virtual int VerifyConfigDeviceFromFile(std::string strName);
    // Erase, program and verify.
    virtual int UpdateConfigDeviceFromBuffer(void* pBuffer, std::uint32_t uiSize);
    virtual int UpdateConfigDeviceFromFile(std::string strName);
    // Any thread, while an operation runs.
    virtual int GetConfigProgress(int* piStage, int* piPercent);
    virtual int ReloadFpgaAndResetDevice();
    // The log writer's switch and named file; 1.
    virtual int SetWriteFlag(int iFlag);
    virtual int SetWriteLogFileName(std::string strName);
    // The EEPROM board record (the getter fails unless its valid flag is set).
    virtual int SetBoardRecord(int iField1, int iValid, int iField2, int iField3, int iField4);
    virtual int GetBoardRecord(int* piField1, int* piValid, int* piField2, int* piField3,
                               int* piField4);
    // The bridge's user output pin (the first argument is not used); 0 or 1.
    virtual int SetUserOutput(int iPin, int iValue);

    // ---- factory defaults, device reset (BoardBringUp.cpp) ----
    // The factory settings, written back to the EEPROM store when the
    // write-back switch is on; 1 even when single setters fail.
    virtual int RestoreDefault();
    // The PCI bridge's device reset.
    virtual int ResetPciDevice();

    // ---- diagnostics (BoardDiagnostics.cpp) ----
    // The mapped form of the card memory test (8 MB through BAR 2).
    virtual int TestSdram();
    virtual int TestFpgaRegisters();
    // Every present chip's write test, all of them even after a failure.
    virtual int TestChips();
    // Erases EEPROM bytes 0 to 47.
    virtual int TestNvRam();
    // One register access of a decoder, an encoder or the FPGA (types 0-2,
    // 16-18, 128-130, 144-146, 240-242); 0 for another type, an absent chip
    // or a register out of range, uiResult then untouched. The second
    // argument is not read.
    virtual int ExecuteDebugCommand(stDebugCommand* pCommand, std::uint32_t uiSize);

    // ---- card type (BoardIdentity.cpp) ----
    // The card id of FPGA register 28 into the output; the read's result.
    virtual int GetCardTypeNumber(std::uint32_t* puiCardTypeNo);
    // The reserved value, which takes two slots: writes 0; returns 1.
    virtual int GetReserved(std::uint32_t* puiValue);
    virtual int GetReserved2(std::uint32_t* puiValue);

    // ---- picture controls of video inputs 0-3 (BoardPicture.cpp) ----
    // Setters: input 0-3 without its decoder does nothing and returns 1;
    // otherwise the decoder takes the whole value (inputs above 3 reach no
    // decoder) and the store keeps a byte (contrast and brightness limited to
    // 255, hue and saturation their low byte). Returns 1.
    virtual int GetVideoInputContrast(int iInput, int* piValue);
    virtual int SetVideoInputContrast(int iInput, int iValue);
    virtual int GetVideoInputBrightness(int iInput, int* piValue);
    virtual int SetVideoInputBrightness(int iInput, int iValue);
    virtual int GetVideoInputHue(int iInput, int* piValue);
    virtual int SetVideoInputHue(int iInput, int iValue);
    // Components 0 and 1; any other component returns 0.
    virtual int GetVideoInputSaturationComponent(int iInput, int iComponent, int* piValue);
    virtual int GetVideoInputSaturation(int iInput, int* piValue); // component 0
    // A component other than 0 and 1 is handed to the decoder, not stored,
    // and gives 0 while the write-back switch is on.
    virtual int SetVideoInputSaturationComponent(int iInput, int iComponent, int iValue);
    virtual int SetVideoInputSaturation(int iInput, int iValue);

    // ---- the FPGA's switches (BoardRelays.cpp) ----
    virtual int GetSwitchFlag(int* piValue);
    // A non-zero persist stores the value (whatever the write-back switch
    // says); switch 1 is then turned on whatever the value. The FPGA's result.
    virtual int SetSwitchFlag(int iValue, int bPersist);
    // Switch 0-2 on or off; an index above 2 returns 0. The FPGA's result.
    virtual int SetSwitch(std::uint32_t uiIndex, int bOn);

    // ---- video standard and sync source (BoardStandard.cpp, BoardSync.cpp) ----
    // (GetVideoMode sits with what the engine reads, below.)
    // The low byte of the mode, above 1 counting as 1: stored, kept in
    // m_iVideoStandard, then the FPGA, every decoder and every encoder.
    virtual int SetVideoMode(int iMode);
    virtual int GetSyncSource(std::uint32_t* puiSource);
    // Free run (128) or genlock to a decoder group's input. An input that
    // stays unlocked for about a second after the switch falls back to free
    // run (stored as 128, logged). An input whose lock cannot be asked (no
    // decoder in this process) is selected without the wait and not stored.
    // Blocks the caller up to about 1.5 s.
    virtual int SetSyncSource(std::uint32_t uiSource);
    // *piLocked = 1 when the input of the code has a locked signal; returns 0
    // (nothing written) for a code without lock status or an absent decoder.
    virtual int GetVideoInputStatus(int iCode, int* piLocked);

    // ---- sources (BoardSources.cpp) ----
    // The store keeps channels 0 and 1; for another channel the getters
    // return 1 with the output untouched.
    virtual int GetVideoSource(int iChannel, int* piCode);
    // Channel 0-4. The code is stored first (also one that is then refused);
    // codes 4, 20, 36, 52 and negative codes are only stored. Otherwise the
    // FPGA routes the group and the group's decoder selects the input.
    virtual int SetVideoSource(std::uint32_t uiChannel, int iCode);
    // Output 0-3: the stored code when this channel owns the output.
    virtual int GetVideoOutputSource(int iChannel, int iOutput, int* piCode);
    // Output n = the code's upper nibble; refused (nothing stored) without
    // encoder n or for a code outside 0-6 of its output.
    virtual int SetVideoOutputSource(int iChannel, int iCode);

    // ---- decoder 0's input lock mode (BoardStandard.cpp); the first argument is not used ----
    virtual int GetVideoInputLockMode(int iUnused, int* piMode);
    virtual int SetVideoInputLockMode(int iUnused, int iMode);

    // ---- audio sources (BoardSources.cpp), as the video ones ----
    virtual int GetAudioSource(int iChannel, int* piCode);
    virtual int SetAudioSource(std::uint32_t uiChannel, int iCode);
    virtual int GetAudioOutputSource(int iChannel, int iOutput, int* piCode);
    virtual int SetAudioOutputSource(int iChannel, int iCode);

    // ---- output phases and FPGA timing settings (BoardStandard.cpp) ----
    virtual int GetChromaPhase(int* piValue);
    virtual int SetChromaPhase(int iValue); // encoder 0, when there is one
    virtual int GetLinePhase(int* piValue);
    virtual int SetLinePhase(int iValue); // FPGA register 36
    virtual int GetFieldPhase(int* piValue);
    virtual int SetFieldPhase(int iValue); // FPGA register 44
    virtual int GetRegister48Setting(int* piValue);
    virtual int SetRegister48Setting(int iValue);
    virtual int GetControl0Bit3Setting(int* piValue);
    virtual int SetControl0Bit3Setting(int bFlag);

    // ---- bypass relays (BoardRelays.cpp) ----
    // Relay 0 to 3, mode 1 (normal) or 0 (pass-through) through the FPGA; the
    // mode is kept only when the FPGA took it. Not stored in the EEPROM.
    virtual int GetVideoRelayMode(std::uint32_t uiRelay, int* piMode);
    virtual int SetVideoRelayMode(std::uint32_t uiRelay, int iMode);
    virtual int GetAudioRelayMode(std::uint32_t uiRelay, int* piMode);
    virtual int SetAudioRelayMode(std::uint32_t uiRelay, int iMode);

    // CTRL1 bit 23 (0 while the sync source changes); the FPGA's result.
    virtual int WriteControl1Bit23(int iValue);

    // ---- what the playout engine reads of the card (BoardEngineView.cpp) ----
    // The host address of the card memory window (BAR 2) as the open mapped
    // it; null without a card or before the open. Returns 1.
    virtual int GetCardMemoryAddress(void** ppAddress);
    // 1 for a 625-line (PAL) card, 0 for 525 lines (NTSC), as the EEPROM
    // settings hold it; 1 in no-card mode. 0 when the EEPROM cannot be read
    // (the output then untouched). The standard the card runs in is also kept
    // in m_iVideoStandard.
    virtual int GetVideoMode(std::uint32_t* puiMode);

    // ---- data ----
    int m_bEventRegistered; // 1 once WaitCardEvent registered the card event
    CPciBridge* m_pPciBridge;
    CFpga* m_pFpga;
    CGlobalVars* m_pGlobalVars;
    CNonvolatileRam* m_pNvRam;
    CAlteraFpgaAsConfig* m_pFpgaConfig;
    CVideoDecoder* m_apVideoDecoder[4];
    CVideoEncoder* m_apVideoEncoder[4];
    CAudioDecoder* m_apAudioDecoder[4];
    CAudioEncoder* m_apAudioEncoder[4];
    int m_aiVideoRelayMode[4];
    int m_aiAudioRelayMode[4];
    std::string m_strCardName;
    unsigned int m_uiCardIndex;
    std::uint32_t m_uiCardId;      // 0x3A00; the card open stores the id it opens with
    std::uint32_t m_uiPciDeviceId; // card id of the selected PCI entry
    std::uint32_t m_uiHostChipset;
    std::uint32_t m_uiBoardVersion; // the global variables' default at first
    std::uint32_t m_uiFpgaVersion;
    std::uint32_t m_uiDriverVersion;
    int m_bSimulation;
    void* m_pCardMemory;               // BAR 2 once bring-up maps it
    std::atomic<int> m_iVideoStandard; // read by the engine's output threads
    int m_bEepromWriteBack;

protected:
    // Settings are written back while the switch is on and there is a store
    // (a board built without one keeps nothing; its getters return 0).
    bool WriteBack() const { return m_bEepromWriteBack != 0 && m_pNvRam != nullptr; }
    // The lock wait of a sync switch: 500 ms, then up to 500 polls 1 ms
    // apart. kLockUnknown in a process without chip objects, which cannot
    // ask; an owner whose group has no decoder waits and finds no lock.
    enum LockWait { kLocked, kUnlocked, kLockUnknown };
    LockWait WaitForInputLock(int iCode);
    // 1 when this process holds chip objects (it brought the card up).
    bool HasChipObjects() const;
    // The sync switch after the wait: store (when bStore), CTRL1 bit 23 low,
    // FPGA reference, encoders, the group's decoder, CTRL1 bit 23 high.
    // bEncoder1FreeRun keeps encoder 1 in free run whatever the code.
    int ApplySyncSource(std::uint32_t uiSource, bool bStore, bool bEncoder1FreeRun);

private:
    std::mutex m_eventLock; // guards m_bEventRegistered
};

class CIoCardBoardSupport : public CBoardSupport {
public:
    // The base's arguments, then the DMA manager (kept, not used).
    CIoCardBoardSupport(unsigned int uiCardIndex, CPciBridge* pPciBridge, CIoCardFpga* pFpga,
                        CGlobalVars* pGlobalVars, CNonvolatileRam* pNvRam,
                        CVideoDecoder* pVideoDecoder0, CVideoDecoder* pVideoDecoder1,
                        CVideoDecoder* pVideoDecoder2, CVideoDecoder* pVideoDecoder3,
                        CVideoEncoder* pVideoEncoder0, CVideoEncoder* pVideoEncoder1,
                        CVideoEncoder* pVideoEncoder2, CVideoEncoder* pVideoEncoder3,
                        CAudioDecoder* pAudioDecoder0, CAudioDecoder* pAudioDecoder1,
                        CAudioDecoder* pAudioDecoder2, CAudioDecoder* pAudioDecoder3,
                        CAudioEncoder* pAudioEncoder0, CAudioEncoder* pAudioEncoder1,
                        CAudioEncoder* pAudioEncoder2, CAudioEncoder* pAudioEncoder3,
                        CAlteraFpgaAsConfig* pFpgaConfig, CDmaManager* pDmaManager);

    // Register 24 through this level's FPGA.
    int GetFrameStatus(std::uint32_t* puiValue) override;

    // ---- bring-up (BoardBringUp.cpp) ----
    int InitializeBoard() override;
    int OpenPciBridge(int bCreator) override;
    int ClosePciBridge(int bLastProcess) override;
    int MapPciBars() override;
    int UnmapPciBars() override;
    // The generic factory settings: free run, 625 lines, sources 0, picture
    // controls 128, chroma phase 0.
    int RestoreDefault() override;

    // ---- diagnostics (BoardDiagnostics.cpp) ----
    // 16 MB of card memory through DMA channel 0; a fault shows a message box.
    int TestSdram() override;
    // The base's commands, then 225 (bridge register write and read back)
    // and 226 (bridge register read).
    int ExecuteDebugCommand(stDebugCommand* pCommand, std::uint32_t uiSize) override;
    // The frame area of card memory (0x7E9000 to 0xE3D000, eight frames)
    // over `channel`: mode 0 writes, reads and compares; 1 writes; 2 reads;
    // others write and read. The caller stops the streams first.
    int TestSdramByDma(unsigned int uiChannel, int iMode);

    // ---- genlock (BoardSync.cpp) ----
    // Whether a video source has a signal; a locked one points the FPGA's
    // phase measurement at its decoder group. Logs an input without signal.
    int CheckVideoSourceSignal(int iCode);
    // One correction step of the genlock field phase by the FPGA's phase
    // counters; logs the counts before and after (500 ms later). 0 with a log
    // line when the genlock input is not locked, is not the sync source, or
    // the correction would leave the field phase range 1-254.
    int PhaseAdjust();

    // ---- card clock ----
    // Raw 10-microsecond ticks. In no-card mode the host's 64-bit millisecond
    // clock times 100 (it never wraps). Any thread.
    virtual int GetCardTime(std::uint64_t* pullTicks);
    // The low word of the latched card clock (0 in no-card mode).
    virtual int GetCardTimeLow(std::uint32_t* puiTicks);
    virtual int ReadRegister244(std::uint32_t* puiValue);

    // ---- streams and rings: each calls the FPGA's dispatcher of the same
    // name and returns its result (see Fpga.h) ----
    virtual int ResetAudioPlayback(int iChannel);
    virtual int ResetVideoPlayback(int iChannel);
    virtual int IsAudioCaptureFull(int iChannel);
    virtual int IsAudioCaptureEmpty(int iChannel);
    virtual int IsAudioPlaybackFull(int iChannel);
    virtual int IsAudioPlaybackEmpty(int iChannel);
    virtual int IsVideoCaptureFull(int iChannel);
    virtual int IsVideoCaptureEmpty(int iChannel);
    virtual int IsVideoPlaybackFull(int iChannel);
    virtual int IsVideoPlaybackEmpty(int iChannel);
    virtual int HoldVideoCapture(int iChannel);
    virtual int ReleaseVideoCapture(int iChannel);
    virtual int IsVideoCaptureHeld(int iChannel);
    virtual int GetVideoCaptureReadBuffer(std::uint32_t* puiIndex, int iChannel);
    virtual int GetVideoCaptureWriteBuffer(std::uint32_t* puiIndex, int iChannel);
    virtual int GetVideoCaptureFilledCount(std::uint32_t* puiCount, int iChannel);
    virtual int GetVideoCaptureBufferTime(std::uint32_t uiIndex, std::int64_t* pllTime,
                                          int iChannel);
    virtual int GetVideoCaptureBufferTimeLow(std::uint32_t uiIndex, std::uint32_t* puiValue,
                                             int iChannel);
    virtual int AdvanceVideoCaptureRead(int iChannel);
    virtual int GetVideoCaptureTime(std::int64_t* pllTime, int iChannel);
    virtual int GetVideoPlaybackReadBuffer(std::uint32_t* puiIndex, int iChannel);
    virtual int GetVideoPlaybackWriteBuffer(std::uint32_t* puiIndex, int iChannel);
    virtual int GetVideoPlaybackFreeCount(std::uint32_t* puiCount, int iChannel);
    virtual int SetVideoPlaybackFrameTime(std::int64_t llTime, int iChannel);
    virtual int SetVideoPlaybackFrameTimeLow(std::uint32_t uiValue, int iChannel);
    virtual int AdvanceVideoPlaybackWrite(int iChannel);
    virtual int HoldAudioCapture(int iChannel);
    virtual int ReleaseAudioCapture(int iChannel);
    virtual int IsAudioCaptureHeld(int iChannel);
    virtual int GetAudioCaptureReadBuffer(std::uint32_t* puiIndex, int iChannel);
    virtual int GetAudioCaptureWriteBuffer(std::uint32_t* puiIndex, int iChannel);
    virtual int GetAudioCaptureFilledCount(std::uint32_t* puiCount, int iChannel);
    virtual int GetAudioCaptureBufferTime(std::uint32_t uiIndex, std::int64_t* pllTime,
                                          int iChannel);
    virtual int GetAudioCaptureBufferTimeLow(std::uint32_t uiIndex, std::uint32_t* puiValue,
                                             int iChannel);
    virtual int AdvanceAudioCaptureRead(int iChannel);
    virtual int GetAudioCaptureTime(std::int64_t* pllTime, int iChannel);
    virtual int GetAudioPlaybackReadBuffer(std::uint32_t* puiIndex, int iChannel);
    virtual int GetAudioPlaybackWriteBuffer(std::uint32_t* puiIndex, int iChannel);
    virtual int GetAudioPlaybackFreeCount(std::uint32_t* puiCount, int iChannel);
    virtual int SetAudioPlaybackFrameTime(std::int64_t llTime, int iChannel);
    virtual int SetAudioPlaybackFrameTimeLow(std::uint32_t uiValue, int iChannel);
    virtual int SetAudioPlaybackFrameIndex(std::uint32_t uiValue, int iChannel);
    virtual int AdvanceAudioPlaybackWrite(int iChannel);

    // The audio levels (0-255) in the EEPROM store; the store's result (0
    // when the EEPROM could not be reached, the output then untouched).
    virtual int SaveMediaAudioLevel(int iValue);
    virtual int LoadMediaAudioLevel(int* piValue);
    virtual int SaveCapturedAudioLevel(int iValue);
    virtual int LoadCapturedAudioLevel(int* piValue);

    // Reserved operations: no effect, result 1.
    virtual int Reserved171(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved172(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved173(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved174(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved175(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved176(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved177(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved178(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved179(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved180(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved181(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved182(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved183(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved184(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved185(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved186(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved187(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved188(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved189(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved190(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved191(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }
    virtual int Reserved192(std::uint32_t, std::uint32_t = 0, std::uint32_t = 0) { return 1; }

    // ---- data: this level's copies of the constructor arguments ----
    CPciBridge* m_pIoPciBridge;
    CIoCardFpga* m_pIoFpga;
    CNonvolatileRam* m_pIoNvRam;
    CDmaManager* m_pIoDmaManager;
};

class CVx7000dxBoardSupport : public CIoCardBoardSupport {
public:
    // The chip pointers of the base start null; bring-up builds the chips.
    CVx7000dxBoardSupport(unsigned int uiCardIndex, CPciBridge* pPciBridge, CVx7000dxFpga* pFpga,
                          CIicMasterPro* pIicMaster, CGlobalVars* pGlobalVars,
                          CNonvolatileRam* pNvRam, CAlteraFpgaAsConfig* pFpgaConfig,
                          CDmaManager* pDmaManager);
    // Deletes chips left by a bring-up whose teardown never ran here (the
    // process that brought the card up closed while another kept it open).
    ~CVx7000dxBoardSupport() override;

    // ---- bring-up and teardown (BoardBringUp.cpp) ----
    // Builds the chip set of the card id read from the FPGA (owned by this
    // object until the teardown), then the lower levels' bring-up.
    int InitializeBoard() override;
    // Resets the codec, runs the generic teardown (encoders shut down), then
    // deletes every chip object.
    int UninitializeBoard() override;
    // Line and field phase, then the generic sequence.
    int LoadSettings() override;
    // Register 48 and the phases around the generic factory settings; the
    // picture controls of the ADV7180 cards.
    int RestoreDefault() override;
    // FPGA registers 364 and 20 for the status server; 0 without an FPGA.
    int GetStatusRegister364(std::uint32_t* puiValue);
    int GetStatusRegister20(std::uint32_t* puiValue);
    // Maps the BARs, then reads the card id from the FPGA, so that the rules
    // by card id hold in every process, not only in the one that brings the
    // card up.
    int MapPciBars() override;

    // ---- the family's rules by card id ----
    int SetVideoMode(int iMode) override;
    // Refuses 35 on 0x7A10 and 0x7A30 and 16 on 0x7A00 and 0x7A10 (0, nothing
    // changed); waits for the lock of 0, 7, 16, 23, 32, 39, 48 and 55; keeps
    // encoder 1 of 0x7A20 and 0x7A30 in free run.
    int SetSyncSource(std::uint32_t uiSource) override;
    // Code 35 is the FPGA's own reference input.
    int GetVideoInputStatus(int iCode, int* piLocked) override;
    // Refused codes by card id return 0 before anything is stored.
    int SetVideoSource(std::uint32_t uiChannel, int iCode) override;
    int SetAudioSource(std::uint32_t uiChannel, int iCode) override;

    // ---- the family's own operations ----
    // Value 1 only when the FPGA-version gate passes (else 0).
    virtual int WriteControl2Bit5(int iValue);
    // Gated: 0 without touching the FPGA when the gate fails.
    virtual int SetControl2Bit6();
    virtual int ClearControl2Bit6();
    virtual int IsControl2Bit6Set();
    // The gate: on 0x7A00, 0x7A10 and 0x7A40 the FPGA version is 5.1.0 or
    // more; 1 on the other ids.
    virtual int IsFpgaVersionAtLeast50100();
    virtual int GetFpgaRegTest1(std::uint32_t* puiValue); // register 84
    virtual int GetValue16(int* piValue);                 // 16
    virtual int ReadRegister20Alt(std::uint32_t* puiValue);

    // The card id through this level's FPGA; the output is written only when
    // the register was read (BoardIdentity.cpp).
    int GetCardTypeNumber(std::uint32_t* puiCardTypeNo) override;

    // ---- data: this level's copies of the constructor arguments ----
    CVx7000dxFpga* m_pDxFpga;
    CPciBridge* m_pDxPciBridge;
    CNonvolatileRam* m_pDxNvRam;
    CIicMasterPro* m_pIicMaster;
    // The chips of the card id; null when not built.
    CVideoDecoderTvp5147* m_pTvp5147;
    CVideoDecoderAdv7180* m_pAdv7180First;
    CVideoDecoderAdv7180* m_pAdv7180Second;
    CVideoDecoderFpgaSdi* m_pSdiVideoDecoder;
    CVideoEncoderSaa7128* m_pSaa7128;
    CVideoEncoderFpgaSdi* m_pSdiVideoEncoder;
    CVideoEncoderAdv7343* m_pAdv7343;
    CVx7000dxAudioDecoder* m_pFamilyAudioDecoder;
    CVx7000dxAudioEncoder* m_pFamilyAudioEncoder;
    CIoCardAudioCodecUda1345ts* m_pUda1345ts;
    CAudioDecoderFpgaSdi* m_pSdiAudioDecoder;
    CAudioEncoderFpgaSdi* m_pSdiAudioEncoder;
    CGlobalVars* m_pDxGlobalVars;
    CDmaManager* m_pDxDmaManager;
    std::uint32_t m_uiDxCardId; // 0x7A00; bring-up stores the id read from the FPGA

private:
    void BuildChips(std::uint32_t uiCardId);
    // Deletes every chip object and clears the members and the base's pointers.
    void DeleteChips();
};

class CVx7000castBoardSupport : public CVx7000dxBoardSupport {
public:
    CVx7000castBoardSupport(unsigned int uiCardIndex, CPciBridge* pPciBridge, CVx7000dxFpga* pFpga,
                            CIicMasterPro* pIicMaster, CGlobalVars* pGlobalVars,
                            CNonvolatileRam* pNvRam, CAlteraFpgaAsConfig* pFpgaConfig,
                            CDmaManager* pDmaManager);
};
