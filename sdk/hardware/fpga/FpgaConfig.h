// The FPGA's configuration device: reprogramming it from a file or a memory
// buffer, reading it back, verifying it against an image, and making the
// FPGA reload its design without a power cycle.
//
// The device is a serial flash of 1, 4 or 16 Mbit that the FPGA loads its
// design from in active-serial mode. Its pins are not wired to a programmer:
// the library drives DCLK, nCONFIG, ASDI, nCS and nCE through the addresses
// of writes into BAR 2 and reads DATA through the bridge chip's user input.
//
//   CAlteraFpgaAsConfig   the protocol: pin sequences, device commands, the
//                         whole-device operations, progress, the program file
//   CVx4000dxFpgaConfig   the pins and the configuration access on the card
//   CFpgaProgramFile      the image source or sink: a file or a caller's buffer
//
// Image format: the device's content from address 0, one byte per device
// byte, bit 0 the first bit on the line; a read-back image programs unchanged.
//
// Threads: the device operations run on the calling thread for seconds to
// minutes, one at a time; GetProgress may be called from any thread while
// one runs. Progress lines and errors go to standard output.
#pragma once

#include "os/sync.h"

#include <cstdint>
#include <cstdio>
#include <string>

class CPciBridge;

class CFpgaProgramFile {
public:
    CFpgaProgramFile() = default;
    virtual ~CFpgaProgramFile();
    CFpgaProgramFile(const CFpgaProgramFile&) = delete;
    CFpgaProgramFile& operator=(const CFpgaProgramFile&) = delete;

    // Memory source of `size` bytes (the caller's buffer, not owned).
    virtual int SetBuffer(void* pBuffer, int iSize);
    // File source.
    virtual int SetFileName(const char* pszName);
    // Mode 0 reads (the whole image is loaded), mode 1 writes; position 0.
    virtual int Open(int iMode);
    // A memory source opened for writing hands its image to the caller's buffer.
    virtual int Close();
    virtual int GetSize(int* piSize);
    // 0 when the bytes are not all there.
    virtual int Read(void* pBuffer, int iCount);
    // 0 unless opened for writing, or (memory) when the bytes do not fit.
    virtual int Write(const void* pBuffer, int iCount);
    virtual int Rewind();
    virtual int GetData(void** ppBuffer);

    std::string m_strFileName;
    std::FILE* m_pFile = nullptr;
    int m_iMode = 0;
    int m_iSize = 0;
    std::uint8_t* m_pucData = nullptr; // internal image, allocated at Open
    int m_bMemory = 0;                 // 0 file source, 1 memory source
    void* m_pCallerBuffer = nullptr;
    int m_iPosition = 0;
};

class CAlteraFpgaProgramFile : public CFpgaProgramFile {};

class CAlteraFpgaAsConfig {
public:
    CAlteraFpgaAsConfig();
    virtual ~CAlteraFpgaAsConfig();
    CAlteraFpgaAsConfig(const CAlteraFpgaAsConfig&) = delete;
    CAlteraFpgaAsConfig& operator=(const CAlteraFpgaAsConfig&) = delete;

    // ---- virtual operations, in slot order ----
    // Configuration access on the card (no effect at this level).
    virtual int Open();
    virtual int Close();
    // The device into the program file.
    virtual int ReadDevice();
    // Erase, program, verify.
    virtual int ProgramDevice();
    virtual int ProgramDeviceNoVerify();
    virtual int VerifyDevice();
    // nCONFIG pulse, then 500 ms for the FPGA to load.
    virtual int ReconfigureFpga();
    // Stage (0 none, 1 programming, 2 reading, 3 verifying) and percentage.
    virtual int GetProgress(int* piStage, int* piPercent);
    virtual int ReconfigureFpgaAndResetDevice();
    virtual int CloseAndResetDevice();
    virtual int GetDataPin(int* piLevel);
    virtual int SetDclk(int iLevel);
    virtual int SetNConfig(int iLevel);
    virtual int SetAsdi(int iLevel);
    virtual int SetNcs(int iLevel);
    virtual int SetNce(int iLevel);
    virtual int Reserved1(int) { return 1; }
    virtual int Reserved2(int, int, int) { return 1; }
    virtual int Reserved3(int, int) { return 1; }
    virtual int Reserved4(int) { return 1; }
    // Called after groups of pin changes; no effect.
    virtual int FlushPins() { return 1; }

    // The image source of the next operation.
    int SetProgramBuffer(void* pBuffer, int iSize);
    int SetProgramFileName(const char* pszName);

    // ---- the protocol ----
    int SendByte(int iByte);
    int ReceiveByte(int* piByte);
    static int ReverseBits(int iByte);
    int SendByteMsbFirst(int iByte);
    int ReceiveByteMsbFirst(int* piByte);
    int EnterActiveSerialMode();
    int LeaveActiveSerialMode();
    // 1, 0, or -20 for an image larger than the device. Size 255 skips the
    // size check (the whole-device read).
    int CheckSiliconId(int iImageSize);
    int EraseBulk();
    int ProgramPages(int iImageSize);
    int ReadAll();
    int VerifyAll(int iImageSize);
    int FinishOperation();
    int ReadProgramByte(int* piByte);
    // Stores the progress under the critical section.
    virtual void SetProgress(int iStage, int iPercent);

    // Status polls after an erase and a page program end in failure after this
    // many status bytes (the device is far slower than any real part then).
    static constexpr int kMaxEraseStatusReads = 1 << 22;
    static constexpr int kMaxProgramStatusReads = 1 << 16;
    // The bounds in force (a test of a device that never finishes lowers them).
    int m_iMaxEraseStatusReads = kMaxEraseStatusReads;
    int m_iMaxProgramStatusReads = kMaxProgramStatusReads;

    CAlteraFpgaProgramFile* m_pProgramFile;
    int m_iStage;
    int m_iPercent;
    int m_iCapacityCode;
    int m_iCapacity;
    os::CRITICAL_SECTION m_csProgress;

private:
    int BeginCommand(int iCommand);
    int EndCommand();
    int WaitWriteDone(int iMaxReads);
    int SendAddress(int iAddress);
    int OpenImage(int* piSize);
};

class CVx4000dxFpgaConfig : public CAlteraFpgaAsConfig {
public:
    // Keeps the card index and the card's PCI bridge (not owned).
    CVx4000dxFpgaConfig(int iCardIndex, CPciBridge* pPciBridge);

    int Open() override;
    int Close() override;
    int CloseAndResetDevice() override;
    int GetDataPin(int* piLevel) override;
    int SetDclk(int iLevel) override;
    int SetNConfig(int iLevel) override;
    int SetAsdi(int iLevel) override;
    int SetNcs(int iLevel) override;
    int SetNce(int iLevel) override;

    static constexpr std::uint32_t kPinNce = 0x04;
    static constexpr std::uint32_t kPinNconfig = 0x08;
    static constexpr std::uint32_t kPinAsdi = 0x10;
    static constexpr std::uint32_t kPinNcs = 0x20;
    static constexpr std::uint32_t kPinDclk = 0x40;
    static constexpr std::uint32_t kPinDataRead = 0x300;
    static constexpr std::uint32_t kPinWordInitial = 0x132C;

    int m_iCardIndex;
    CPciBridge* m_pPciBridge;
    void* m_pPinWindow; // BAR 2 while configuration access is open (null: BAR-space writes)
    std::uint32_t m_uiPinWord;
    // Configuration access found the bridge device open (the card is open in
    // this process): it uses the device and leaves it open.
    int m_bBorrowedDevice;

private:
    int SetPin(std::uint32_t uiPin, int iLevel);
    int WritePins();
    int EndAccess(bool bReset);
};
