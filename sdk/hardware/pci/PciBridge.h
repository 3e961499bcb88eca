// The PCI bridge: the card-level face of the card's PCI bridge chip.
//
// It finds the card among the PCI devices by a table of identifications,
// opens its device through the PCI access layer, maps its memory windows,
// reaches the bridge chip's registers and BAR memory, enables and waits for
// the card's interrupts, and moves data between host memory and card memory
// with the chip's DMA channels, each channel guarded by a named mutex that
// every process with the card open shares.
//
// One line of inheritance: CPciBridge (the interface: operations succeed and
// do nothing), CPlxPciBridge (everything on a PLX bridge chip), CPlxPex8311
// (its user pins), CVx7000dxPciBridge (the card family's identification) and
// CVx7000castPciBridge (the class the card open builds).
//
// Every operation returns 1 on success and 0 on failure; the access layer's
// status codes are not passed on. Only DmaTransfer and WaitDmaInterrupt also
// report to the error reporter (the log). The object keeps no lock of its
// own: its selection and open state change only while the card opens or
// closes; the DMA operations may run on several threads, each channel under
// its mutex (LockDma ... UnlockDma).
#pragma once

#include "hardware/pci/PlxPciApi.h"

#include "os/types.h"

#include <string>

// One row of the identification table.
struct stPciIdEntry {
    int iCardId;
    int iVendorId;
    int iDeviceId;
};

inline constexpr int kPciIdEntries = 16;

class CPciBridge {
public:
    CPciBridge();
    virtual ~CPciBridge();
    CPciBridge(const CPciBridge&) = delete;
    CPciBridge& operator=(const CPciBridge&) = delete;

    // Driver interface version as (major << 16) | (minor << 8) | revision.
    virtual int GetDriverVersion(int* piVersion);
    // Counts the cards of every identification entry (0 at this level).
    virtual int GetTotalCardNumber(int* piCount);
    // 1 when the n-th device of identification entry iEntry exists.
    virtual int FindCard(int iEntry, int n);
    // Selects card iCard (0 to 15) of the last count and its device.
    virtual int SelectCard(int iCard);
    // Opens the selected device and creates the two DMA mutexes.
    virtual int Open();
    // Closes the device and deletes the DMA mutexes; a failed close keeps them.
    virtual int Close();
    virtual int ResetDevice();
    // n: 1 or 2.
    virtual int EnableLocalInterrupt(int n);
    virtual int DisableLocalInterrupt(int n);
    // channel: 0 or 1 (also for every channel operation below, except the locks).
    virtual int EnableDmaInterrupt(int iChannel);
    virtual int DisableDmaInterrupt(int iChannel);
    virtual int OpenDmaChannel(int iChannel);
    // Closes the channel; a busy channel is reset once and closed again.
    virtual int CloseDmaChannel(int iChannel);
    // Waits without limit for the channel's mutex (channel 0: mutex 0, any
    // other value: mutex 1); a mutex left by a dead owner counts as acquired.
    virtual int LockDma(int iChannel);
    virtual int UnlockDma(int iChannel);
    // One DMA transfer between pHostBuffer (owned by the caller, untouched
    // once this returns) and card memory at uiCardAddress; direction 0 host to
    // card, otherwise card to host. Waits up to 1000 ms; on failure the
    // channel is probed and aborted, and the failure reported.
    virtual int DmaTransfer(int iChannel, void* pHostBuffer, unsigned int uiCardAddress,
                            unsigned int uiByteCount, int iDirection);
    virtual int RegisterLocalInterrupt(int n);
    virtual int RegisterCardEvent();
    virtual int RegisterDmaInterrupt(int iChannel);
    // Waits at most 1000 ms; 1 only when the interrupt came.
    virtual int WaitLocalInterrupt(int n);
    virtual int WaitCardEvent();
    // Waits at most 2000 ms on the channel's DMA record; failure reported.
    virtual int WaitDmaInterrupt(int iChannel);
    virtual int CancelDmaInterrupt(int iChannel);
    // 1 when the device answers ready.
    virtual int CheckDeviceState();
    // The card's own configuration space; *piValue = 0xFFFFFFFF on failure.
    virtual int ReadPciConfig(int iOffset, int* piValue);
    virtual int WritePciConfig(int iOffset, int iValue);
    // Maps a BAR into the process; *ppAddress may come back null (a region
    // the driver does not map: use ReadBarSpace/WriteBarSpace then).
    virtual int MapBar(int iBar, void** ppAddress);
    // Unmaps; *ppAddress becomes null. A null address has nothing to unmap.
    virtual int UnmapBar(void** ppAddress);
    virtual int MapRegisterWindow();
    virtual int UnmapRegisterWindow();
    // One 32-bit value at a byte offset of a BAR, through the driver.
    virtual int ReadBarSpace(int iBar, unsigned int uiOffset, int* piValue);
    virtual int WriteBarSpace(int iBar, unsigned int uiOffset, int* piValue);
    // Class of the host bridge at 0:0.0 (0 when unknown); always 1.
    virtual int GetHostChipsetClass(int* piClass);

    // ---- data, shared with the classes that use the card ----
    stPciIdEntry m_astIdTable[kPciIdEntries];
    int m_iIdEntryCount;
    int m_aiEntryCardCount[kPciIdEntries];    // devices found per entry by the last count
    int m_aiStockDeviceNumber[kPciIdEntries]; // 64-bit Windows: stock driver device numbers
    int m_iSelectedCardId;
    int m_iSelectedVendorId;
    int m_iSelectedDeviceId;
    int m_iSelectedIndex;      // the card's index within its entry
    int m_iCardIndex;          // the last number in the DMA mutex names
    int m_bSimulation;         // no-card mode: operations succeed at once
    std::string m_strCardName; // the card's prefix of named kernel objects
};

class CPlxPciBridge : public CPciBridge {
public:
    CPlxPciBridge();
    ~CPlxPciBridge() override;

    int GetDriverVersion(int* piVersion) override;
    int GetTotalCardNumber(int* piCount) override;
    int FindCard(int iEntry, int n) override;
    int SelectCard(int iCard) override;
    int Open() override;
    int Close() override;
    int ResetDevice() override;
    int EnableLocalInterrupt(int n) override;
    int DisableLocalInterrupt(int n) override;
    int EnableDmaInterrupt(int iChannel) override;
    int DisableDmaInterrupt(int iChannel) override;
    int OpenDmaChannel(int iChannel) override;
    int CloseDmaChannel(int iChannel) override;
    int LockDma(int iChannel) override;
    int UnlockDma(int iChannel) override;
    int DmaTransfer(int iChannel, void* pHostBuffer, unsigned int uiCardAddress,
                    unsigned int uiByteCount, int iDirection) override;
    int RegisterLocalInterrupt(int n) override;
    int RegisterCardEvent() override;
    int RegisterDmaInterrupt(int iChannel) override;
    int WaitLocalInterrupt(int n) override;
    int WaitCardEvent() override;
    int WaitDmaInterrupt(int iChannel) override;
    int CancelDmaInterrupt(int iChannel) override;
    int CheckDeviceState() override;
    int ReadPciConfig(int iOffset, int* piValue) override;
    int WritePciConfig(int iOffset, int iValue) override;
    int MapBar(int iBar, void** ppAddress) override;
    int UnmapBar(void** ppAddress) override;
    int MapRegisterWindow() override;
    int UnmapRegisterWindow() override;
    int ReadBarSpace(int iBar, unsigned int uiOffset, int* piValue) override;
    int WriteBarSpace(int iBar, unsigned int uiOffset, int* piValue) override;
    int GetHostChipsetClass(int* piClass) override;

    // The bridge chip's user output pin (no effect at this level).
    virtual int SetUserOutput(int iPin, int iValue);
    virtual int Reserved1(int iValue);
    virtual int Reserved2(int iValue);
    // The bridge chip's user input pin (output untouched at this level).
    virtual int GetUserInput(int iPin, int* piValue);

    // The bridge chip's registers: through the mapped window when there is
    // one, else by driver request. In no-card mode reads yield 0.
    int ReadPlxRegister(unsigned int uiOffset, int* piValue);
    int WritePlxRegister(unsigned int uiOffset, int iValue);
    // Sets (1) or clears (0) one bit by read, change, write; other values: 0.
    int WritePlxRegisterBit(unsigned int uiOffset, int iBit, int iValue);
    // 64-bit Windows counting step: the n-th device of the stock driver and
    // the device id it reports.
    int ProbeCard(int iEntry, int n, int* piDeviceId);

    // ---- data ----
    stPciDevice* m_pDevice;
    stPciDeviceKey m_stKey; // search key of the selected card
    stPciNotification* m_apNotify[5];
    os::HANDLE m_hDmaMutex[2];
    void* m_pRegisterWindow;
    int m_bRegisterWindowMapped;

protected:
    enum NotifyIndex { kLocal1 = 0, kLocal2 = 1, kDma0 = 2, kDma1 = 3, kCardEvent = 4 };
    void FillSearchKey(int iEntry);
    int SendInterrupts(bool bEnable, std::uint32_t uiFlags);
    int Register(int iRecord, std::uint32_t uiFlags);
    int Wait(int iRecord, std::uint32_t uiTimeoutMs, std::uint32_t* puiStatus);
    int ReportChannelState(std::uint8_t ucChannel, const char* pszFormat);
    // Sends a DMA command; a failure is reported as "Failed - <name> - %x".
    void ControlAndReport(std::uint8_t ucChannel, std::uint32_t uiCommand, const char* szName);
    void ConfirmAbort(std::uint8_t ucChannel);
};

class CPlxPex8311 : public CPlxPciBridge {
public:
    CPlxPex8311();
    int GetTotalCardNumber(int* piCount) override;
    // Bit 16 of bridge register 0x6C; value 0 or 1.
    int SetUserOutput(int iPin, int iValue) override;
    // Bit 17 of bridge register 0x6C.
    int GetUserInput(int iPin, int* piValue) override;
};

class CVx7000dxPciBridge : public CPlxPex8311 {
public:
    CVx7000dxPciBridge();
};

class CVx7000castPciBridge : public CVx7000dxPciBridge {
public:
    CVx7000castPciBridge();
};

// Whether the process runs as a 32-bit process on 64-bit Windows; there the
// card is reached through the bridge maker's stock driver. Tests replace the
// question; null restores the system's answer.
void SetPciWow64QueryForTesting(bool (*query)());
