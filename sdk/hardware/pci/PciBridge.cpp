/*
 * Wraps the card's PCI bridge chip. CPciBridge is a do-nothing base; CPlxPciBridge maps each
 * operation onto PlxPci driver calls; CPlxPex8311 adds the user pins; CVx7000dxPciBridge fills the
 * ID table. Cards are found in order: GetTotalCardNumber fills per-entry counts (and, under WoW64,
 * stock device positions), SelectCard turns a card number into an entry and fills the search key
 * m_stKey, and Open uses that key and then creates the two named DMA mutexes that LockDma and
 * UnlockDma wait on. Interrupts use fixed notification records in m_apNotify, and register access
 * goes through a mapped window when one exists, else by driver request. With m_bSimulation set,
 * most methods return 1 without touching the driver.
 */
#include "hardware/pci/PciBridge.h"

#include "hardware/base/LogFile.h"

#include "os/device.h"
#include "os/errors.h"
#include "os/sync.h"
#include "os/thread.h"

#include <cstdio>
#include <cstring>

namespace {

// Module name given to every error-log report in this file.
constexpr const char* kModule = "PlxPciBridge";
// Timeout handed to the driver for a user-buffer transfer. kDmaWaitMs bounds WaitDmaInterrupt, and
// kInterruptWaitMs bounds the local-line and card-event waits.
constexpr std::uint32_t kDmaTimeoutMs = 1000;
constexpr std::uint32_t kDmaWaitMs = 2000;
constexpr std::uint32_t kInterruptWaitMs = 1000;
// After an abort, how long the channel may take to stop before we give up.
constexpr std::uint32_t kAbortConfirmMs = 500;

// DMA control commands and bridge registers, as the driver and chip define them.
constexpr std::uint32_t kDmaStart = 0;
constexpr std::uint32_t kDmaResume = 2;
constexpr std::uint32_t kDmaAbort = 3;
// Register offset of the user pins, with the output at bit 16 and the input at bit 17, as
// CPlxPex8311 uses them.
constexpr unsigned int kRegUserPins = 0x6C;
constexpr int kUserOutputBit = 16;
constexpr int kUserInputBit = 17;

// One error log shared by every bridge object in the process.
CErrorLog g_errorLog;

// If the query itself fails, this returns false, and the native (non-WoW64) driver path is taken.
bool SystemWow64() {
    os::BOOL wow64 = os::FALSE;
    if (!os::IsWow64Process(os::GetCurrentProcess(), &wow64)) {
        return false;
    }
    return wow64 != os::FALSE;
}

// Test hook. While it is null, IsWow64 asks the system.
bool (*g_pfnWow64)() = nullptr;

// Selects between the DeviceFind/DeviceOpen path and the stock-position path used by
// GetTotalCardNumber, SelectCard and Open.
bool IsWow64() {
    return g_pfnWow64 != nullptr ? g_pfnWow64() : SystemWow64();
}

bool ValidChannel(int iChannel) {
    return iChannel == 0 || iChannel == 1;
}
bool ValidLine(int n) {
    return n == 1 || n == 2;
}

} // namespace

// Passing nullptr restores the system query.
void SetPciWow64QueryForTesting(bool (*query)()) {
    g_pfnWow64 = query;
}

// ---- CPciBridge: the interface; operations succeed and do nothing ----

CPciBridge::CPciBridge()
    : m_astIdTable{}, m_iIdEntryCount(1), m_aiEntryCardCount{}, m_aiStockDeviceNumber{},
      m_iSelectedCardId(0), m_iSelectedVendorId(0), m_iSelectedDeviceId(0), m_iSelectedIndex(0),
      m_iCardIndex(0), m_bSimulation(0) {}

CPciBridge::~CPciBridge() = default;

int CPciBridge::GetDriverVersion(int*) {
    return 1;
}
// Unlike the other base operations, this returns 0 and leaves the count unwritten.
int CPciBridge::GetTotalCardNumber(int*) {
    return 0;
}
int CPciBridge::FindCard(int, int) {
    return 1;
}
int CPciBridge::SelectCard(int) {
    return 1;
}
int CPciBridge::Open() {
    return 1;
}
int CPciBridge::Close() {
    return 1;
}
int CPciBridge::ResetDevice() {
    return 1;
}
int CPciBridge::EnableLocalInterrupt(int) {
    return 1;
}
int CPciBridge::DisableLocalInterrupt(int) {
    return 1;
}
int CPciBridge::EnableDmaInterrupt(int) {
    return 1;
}
int CPciBridge::DisableDmaInterrupt(int) {
    return 1;
}
int CPciBridge::OpenDmaChannel(int) {
    return 1;
}
int CPciBridge::CloseDmaChannel(int) {
    return 1;
}
int CPciBridge::LockDma(int) {
    return 1;
}
int CPciBridge::UnlockDma(int) {
    return 1;
}
int CPciBridge::DmaTransfer(int, void*, unsigned int, unsigned int, int) {
    return 1;
}
int CPciBridge::RegisterLocalInterrupt(int) {
    return 1;
}
int CPciBridge::RegisterCardEvent() {
    return 1;
}
int CPciBridge::RegisterDmaInterrupt(int) {
    return 1;
}
int CPciBridge::WaitLocalInterrupt(int) {
    return 1;
}
int CPciBridge::WaitCardEvent() {
    return 1;
}
int CPciBridge::WaitDmaInterrupt(int) {
    return 1;
}
int CPciBridge::CancelDmaInterrupt(int) {
    return 1;
}
int CPciBridge::CheckDeviceState() {
    return 1;
}
int CPciBridge::ReadPciConfig(int, int*) {
    return 1;
}
int CPciBridge::WritePciConfig(int, int) {
    return 1;
}
int CPciBridge::MapBar(int, void**) {
    return 1;
}
int CPciBridge::UnmapBar(void**) {
    return 1;
}
int CPciBridge::MapRegisterWindow() {
    return 1;
}
int CPciBridge::UnmapRegisterWindow() {
    return 1;
}
int CPciBridge::ReadBarSpace(int, unsigned int, int*) {
    return 1;
}
int CPciBridge::WriteBarSpace(int, unsigned int, int*) {
    return 1;
}
int CPciBridge::GetHostChipsetClass(int*) {
    return 1;
}

// ---- CPlxPciBridge ----

CPlxPciBridge::CPlxPciBridge()
    : m_pDevice(new stPciDevice), m_stKey{}, m_apNotify{}, m_hDmaMutex{nullptr, nullptr},
      m_pRegisterWindow(nullptr), m_bRegisterWindowMapped(0) {
    // Only entry 0's vendor ID is set here. Constructors of derived classes run after this one, so
    // the table values they write replace it.
    m_astIdTable[0].iVendorId = 0x10B5;
    m_iSelectedVendorId = 0x10B5;
    m_iSelectedDeviceId = 0;
    m_iSelectedCardId = 0;
    // Zeroing the device record keeps uiTag from being kPciTagValid until an open succeeds, which
    // the destructor relies on.
    std::memset(m_pDevice, 0, sizeof(*m_pDevice));
    // Each record starts zeroed so the destructor's uiTag and hEvent checks find nothing to close
    // on records never registered.
    for (auto& record : m_apNotify) {
        record = new stPciNotification;
        std::memset(record, 0, sizeof(*record));
    }
    theLogFile.SetDefaultFileName();
}

CPlxPciBridge::~CPlxPciBridge() {
    // The board closes the device first. A device left open (an open that
    // failed half way) is closed here, or its driver handle, and the
    // notifications registered through it, would outlive the object.
    if (m_pDevice->uiTag == kPciTagValid) {
        PlxPci_DeviceClose(m_pDevice);
    }
    delete m_pDevice;
    // What is still registered loses its event here.
    for (auto& record : m_apNotify) {
        if (record->uiTag == kPciTagValid && record->hEvent != nullptr) {
            os::CloseHandle(record->hEvent);
        }
        delete record;
        record = nullptr;
    }
    // Mutexes left by an Open with no matching Close are closed here.
    for (auto& mutex : m_hDmaMutex) {
        if (mutex != nullptr) {
            os::CloseHandle(mutex);
            mutex = nullptr;
        }
    }
}

// In simulation piVersion is left unwritten.
int CPlxPciBridge::GetDriverVersion(int* piVersion) {
    if (m_bSimulation) {
        return 1;
    }
    // Each part takes one byte of the result; parts 1, 2 and 3 give 0x010203.
    std::uint8_t major = 0, minor = 0, revision = 0;
    if (piVersion == nullptr ||
        PlxPci_DriverVersion(m_pDevice, &major, &minor, &revision) != PciStatusSuccess) {
        return 0;
    }
    *piVersion = (major << 16) | (minor << 8) | revision;
    return 1;
}

// Clears the whole key first, so a driver index left by an earlier search does not carry over. It
// then sets the location, subsystem and revision fields to all-ones and takes the vendor and
// device IDs from entry iEntry.
void CPlxPciBridge::FillSearchKey(int iEntry) {
    std::memset(&m_stKey, 0, sizeof(m_stKey));
    m_stKey.ucBus = 0xFF;
    m_stKey.ucSlot = 0xFF;
    m_stKey.ucFunction = 0xFF;
    m_stKey.usVendorId = static_cast<std::uint16_t>(m_astIdTable[iEntry].iVendorId);
    m_stKey.usDeviceId = static_cast<std::uint16_t>(m_astIdTable[iEntry].iDeviceId);
    m_stKey.usSubVendorId = 0xFFFF;
    m_stKey.usSubDeviceId = 0xFFFF;
    m_stKey.ucRevision = 0xFF;
}

// Counts cards over the ID entries, trying positions 0 to 15 in each. The per-entry counts left in
// m_aiEntryCardCount are what SelectCard later walks.
int CPlxPciBridge::GetTotalCardNumber(int* piCount) {
    if (piCount == nullptr) {
        return 0;
    }
    *piCount = 0;
    // Simulation reports one card but leaves the entry counts as they were.
    if (m_bSimulation) {
        *piCount = 1;
        return 1;
    }
    // Counts every device the stock probe finds, across all entries, so each matched card records
    // its stock position. For example, if position 0 holds another device ID and position 1
    // matches, list slot 0 gets 1.
    int iStockSeen = 0;
    for (int e = 0; e < m_iIdEntryCount && e < kPciIdEntries; ++e) {
        int iFound = 0;
        if (!IsWow64()) {
            for (int n = 0; n < 16; ++n) {
                if (FindCard(e, n)) {
                    ++*piCount;
                    ++iFound;
                }
            }
        } else {
            for (int n = 0; n < 16; ++n) {
                int iDeviceId = 0;
                if (!ProbeCard(e, n, &iDeviceId)) {
                    continue;
                }
                if (iDeviceId == m_astIdTable[e].iDeviceId) {
                    // The list holds 16 cards; further ones are counted, not listed.
                    if (*piCount < kPciIdEntries) {
                        m_aiStockDeviceNumber[*piCount] = iStockSeen;
                    }
                    ++*piCount;
                    ++iFound;
                }
                ++iStockSeen;
            }
        }
        m_aiEntryCardCount[e] = iFound;
    }
    return 1;
}

// In simulation only entry 0, position 0 exists.
int CPlxPciBridge::FindCard(int iEntry, int n) {
    if (m_bSimulation) {
        return iEntry == 0 && n == 0 ? 1 : 0;
    }
    if (iEntry < 0 || iEntry >= kPciIdEntries || n < 0) {
        return 0;
    }
    FillSearchKey(iEntry);
    // A device found through the driver row kPciDriverRowPlxDma does not count as a card.
    return PlxPci_DeviceFind(&m_stKey, static_cast<std::uint16_t>(n)) == PciStatusSuccess &&
                   m_stKey.ucDriverIndex != kPciDriverRowPlxDma
               ? 1
               : 0;
}

// Unlike FindCard, this reports whatever device ID sits at the position; the caller compares it
// with the entry's ID.
int CPlxPciBridge::ProbeCard(int iEntry, int n, int* piDeviceId) {
    if (m_bSimulation) {
        if (iEntry == 0 && n == 0) {
            if (piDeviceId != nullptr) {
                *piDeviceId = m_astIdTable[0].iDeviceId;
            }
            return 1;
        }
        return 0;
    }
    // n must fit the 8-bit position the stock search takes.
    if (iEntry < 0 || iEntry >= kPciIdEntries || n < 0 || n > 255 || piDeviceId == nullptr) {
        return 0;
    }
    FillSearchKey(iEntry);
    std::uint16_t usDeviceId = 0;
    if (PlxPci_DeviceFindStock(&m_stKey, static_cast<std::uint8_t>(n), &usDeviceId) !=
            PciStatusSuccess ||
        m_stKey.ucDriverIndex == kPciDriverRowPlxDma) {
        return 0;
    }
    *piDeviceId = usDeviceId;
    return 1;
}

// GetTotalCardNumber must have run first. With all entry counts still 0, no card number matches
// and this returns 0.
int CPlxPciBridge::SelectCard(int iCard) {
    if (m_bSimulation) {
        return 1;
    }
    if (iCard < 0 || iCard >= 16) {
        return 0;
    }
    int iBefore = 0;
    for (int e = 0; e < m_iIdEntryCount && e < kPciIdEntries; ++e) {
        int iCount = m_aiEntryCardCount[e];
        if (iCount == 0) {
            continue;
        }
        // Skips whole entries. With counts {2, 3} and iCard 3, entry 0 is passed (iBefore becomes
        // 2) and entry 1 gives iIndex 1.
        if (iBefore + iCount <= iCard) {
            iBefore += iCount;
            continue;
        }
        int iIndex = iCard - iBefore;
        // The selected IDs are set before the search, so they stay changed even when the search
        // below fails.
        m_iSelectedCardId = m_astIdTable[e].iCardId;
        m_iSelectedVendorId = m_astIdTable[e].iVendorId;
        m_iSelectedDeviceId = m_astIdTable[e].iDeviceId;
        m_iSelectedIndex = iIndex;
        FillSearchKey(e);
        std::uint32_t status;
        if (!IsWow64()) {
            status = PlxPci_DeviceFind(&m_stKey, static_cast<std::uint16_t>(iIndex));
        } else {
            std::uint16_t usDeviceId = 0;
            status = PlxPci_DeviceFindStock(
                &m_stKey, static_cast<std::uint8_t>(m_aiStockDeviceNumber[iIndex]), &usDeviceId);
        }
        // On success m_stKey still holds the found device, which Open needs on the native path.
        if (status != PciStatusSuccess || m_stKey.ucDriverIndex == kPciDriverRowPlxDma) {
            return 0;
        }
        m_iCardIndex = iIndex;
        return 1;
    }
    return 0;
}

// Must follow a successful SelectCard. On the WoW64 path an out-of-range m_iCardIndex falls back
// to stock slot 0.
int CPlxPciBridge::Open() {
    if (m_bSimulation) {
        return 1;
    }
    std::uint32_t status;
    if (!IsWow64()) {
        status = PlxPci_DeviceOpen(&m_stKey, m_pDevice);
    } else {
        int iIndex = m_iCardIndex >= 0 && m_iCardIndex < kPciIdEntries ? m_iCardIndex : 0;
        status = PlxPci_DeviceOpenDirect(static_cast<std::uint8_t>(m_aiStockDeviceNumber[iIndex]),
                                         &m_stKey, m_pDevice);
    }
    if (status != PciStatusSuccess) {
        return 0;
    }
    const char* formats[2] = {"TarnelPciBridgeDma0Mutex_%d_%d_%d",
                              "TarnelPciBridgeDma1Mutex_%d_%d_%d"};
    // The names carry vendor, device and card index in decimal. Every process opening the same
    // card therefore gets the same two named mutexes, so DMA on one channel is serialized across
    // processes.
    for (int i = 0; i < 2; ++i) {
        char name[128];
        std::snprintf(name, sizeof(name), formats[i], m_iSelectedVendorId, m_iSelectedDeviceId,
                      m_iCardIndex);
        m_hDmaMutex[i] = os::CreateMutexA(nullptr, os::FALSE, name);
        if (m_hDmaMutex[i] == nullptr) {
            // A failed open leaves nothing behind.
            for (auto& mutex : m_hDmaMutex) {
                if (mutex != nullptr) {
                    os::CloseHandle(mutex);
                    mutex = nullptr;
                }
            }
            PlxPci_DeviceClose(m_pDevice);
            return 0;
        }
    }
    return 1;
}

int CPlxPciBridge::Close() {
    if (m_bSimulation) {
        return 1;
    }
    // If the driver refuses the close, 0 is returned and the mutexes stay open.
    if (PlxPci_DeviceClose(m_pDevice) != PciStatusSuccess) {
        return 0;
    }
    for (auto& mutex : m_hDmaMutex) {
        if (mutex != nullptr) {
            os::CloseHandle(mutex);
            mutex = nullptr;
        }
    }
    return 1;
}

int CPlxPciBridge::ResetDevice() {
    if (m_bSimulation) {
        return 1;
    }
    return PlxPci_DeviceReset(m_pDevice) == PciStatusSuccess ? 1 : 0;
}

// Shared by the four interrupt enable and disable methods; only the flags differ.
int CPlxPciBridge::SendInterrupts(bool bEnable, std::uint32_t uiFlags) {
    stPciInterruptSet set{};
    set.uiFlags = uiFlags;
    std::uint32_t status = bEnable ? PlxPci_InterruptEnable(m_pDevice, &set)
                                   : PlxPci_InterruptDisable(m_pDevice, &set);
    return status == PciStatusSuccess ? 1 : 0;
}

int CPlxPciBridge::EnableLocalInterrupt(int n) {
    if (m_bSimulation) {
        return 1;
    }
    if (!ValidLine(n)) {
        return 0;
    }
    // Enabling always adds the PCI enable flag to the line's own flag.
    return SendInterrupts(true, PciIrqPciEnable | (n == 1 ? PciIrqLocal1 : PciIrqLocal2));
}

int CPlxPciBridge::DisableLocalInterrupt(int n) {
    if (m_bSimulation) {
        return 1;
    }
    if (!ValidLine(n)) {
        return 0;
    }
    // Disabling a local line sends only that line's flag and leaves PciIrqPciEnable out.
    return SendInterrupts(false, n == 1 ? PciIrqLocal1 : PciIrqLocal2);
}

int CPlxPciBridge::EnableDmaInterrupt(int iChannel) {
    if (m_bSimulation) {
        return 1;
    }
    if (!ValidChannel(iChannel)) {
        return 0;
    }
    // Channel 1's flag is the bit after channel 0's.
    return SendInterrupts(true, PciIrqPciEnable | (PciIrqDma0 << iChannel));
}

int CPlxPciBridge::DisableDmaInterrupt(int iChannel) {
    if (m_bSimulation) {
        return 1;
    }
    if (!ValidChannel(iChannel)) {
        return 0;
    }
    // The PCI interrupt enable goes with the disable too.
    return SendInterrupts(false, PciIrqPciEnable | (PciIrqDma0 << iChannel));
}

int CPlxPciBridge::OpenDmaChannel(int iChannel) {
    if (m_bSimulation) {
        return 1;
    }
    if (!ValidChannel(iChannel)) {
        return 0;
    }
    // Only these two property bytes are set; the rest stay zero from the value-initialization.
    stPciDmaProperties properties{};
    properties.aucBytes[8] = 0x07;
    properties.aucBytes[10] = 0x02;
    return PlxPci_DmaChannelOpen(m_pDevice, static_cast<std::uint8_t>(iChannel), &properties) ==
                   PciStatusSuccess
               ? 1
               : 0;
}

int CPlxPciBridge::CloseDmaChannel(int iChannel) {
    if (m_bSimulation) {
        return 1;
    }
    if (!ValidChannel(iChannel)) {
        return 0;
    }
    auto ucChannel = static_cast<std::uint8_t>(iChannel);
    std::uint32_t status = PlxPci_DmaChannelClose(m_pDevice, ucChannel);
    if (status == PciStatusSuccess) {
        return 1;
    }
    // Only a close refused because DMA is in progress gets the recovery. Any other failure returns
    // 0 at once.
    if (status != PciStatusDmaInProgress) {
        return 0;
    }
    // The recovery resets the whole device, then retries the close once.
    if (PlxPci_DeviceReset(m_pDevice) != PciStatusSuccess) {
        return 0;
    }
    return PlxPci_DmaChannelClose(m_pDevice, ucChannel) == PciStatusSuccess ? 1 : 0;
}

int CPlxPciBridge::LockDma(int iChannel) {
    if (m_bSimulation) {
        return 1;
    }
    // Any channel other than 0 takes the second mutex. A mutex that Open never created gives 0.
    os::HANDLE mutex = m_hDmaMutex[iChannel == 0 ? 0 : 1];
    if (mutex == nullptr) {
        return 0;
    }
    // A mutex whose owner died holding it is ours all the same: the channel
    // itself recovers through the transfer's abort path.
    os::DWORD result = os::WaitForSingleObject(mutex, os::INFINITE);
    // The wait has no timeout, so a holder that never unlocks blocks every later caller.
    return result == os::WAIT_OBJECT_0 || result == os::WAIT_ABANDONED ? 1 : 0;
}

int CPlxPciBridge::UnlockDma(int iChannel) {
    if (m_bSimulation) {
        return 1;
    }
    os::HANDLE mutex = m_hDmaMutex[iChannel == 0 ? 0 : 1];
    if (mutex == nullptr) {
        return 0;
    }
    // ReleaseMutex fails when the calling thread does not own the mutex, and 0 is returned then.
    return os::ReleaseMutex(mutex) ? 1 : 0;
}

// pszFormat must hold exactly one conversion for the state, and the text is cut at 63 characters.
// The state is logged whether or not it signals trouble.
int CPlxPciBridge::ReportChannelState(std::uint8_t ucChannel, const char* pszFormat) {
    std::uint32_t state = PlxPci_DmaStatus(m_pDevice, ucChannel);
    char text[64];
    std::snprintf(text, sizeof(text), pszFormat, state);
    g_errorLog.Report(kModule, "PlxPci_DmaStatus", 1, text, static_cast<int>(state));
    return static_cast<int>(state);
}

// Only a failing command is logged; success is silent.
void CPlxPciBridge::ControlAndReport(std::uint8_t ucChannel, std::uint32_t uiCommand,
                                     const char* szName) {
    const std::uint32_t st = PlxPci_DmaControl(m_pDevice, ucChannel, uiCommand);
    if (st != PciStatusSuccess) {
        char text[64];
        std::snprintf(text, sizeof(text), "Failed - %s - %x", szName, st);
        g_errorLog.Report(kModule, "PlxPci_DmaControl", 1, text, static_cast<int>(st));
    }
}

void CPlxPciBridge::ConfirmAbort(std::uint8_t ucChannel) {
    // The abort stops the engine asynchronously; until the channel reports it
    // idle, the engine may still write into the caller's buffer.
    std::uint32_t state = PciStatusDmaInProgress;
    // Polls once per millisecond, up to 501 times, returning as soon as the channel leaves the
    // in-progress state. Only a channel still busy at the end is reported.
    for (std::uint32_t waited = 0; waited <= kAbortConfirmMs; ++waited) {
        state = PlxPci_DmaStatus(m_pDevice, ucChannel);
        if (state != PciStatusDmaInProgress) {
            return;
        }
        os::Sleep(1);
    }
    g_errorLog.Report(kModule, "DmaTransfer", 1, "Failed - DmaAbort not confirmed",
                      static_cast<int>(state));
}

int CPlxPciBridge::DmaTransfer(int iChannel, void* pHostBuffer, unsigned int uiCardAddress,
                               unsigned int uiByteCount, int iDirection) {
    if (m_bSimulation) {
        return 1;
    }
    if (!ValidChannel(iChannel)) {
        return 0;
    }
    auto ucChannel = static_cast<std::uint8_t>(iChannel);
    stPciTransferParams record{};
    // The host buffer is passed by address, so it must stay valid until this call returns.
    record.ullHostAddress = reinterpret_cast<std::uintptr_t>(pHostBuffer);
    record.uiCardAddress = uiCardAddress;
    record.uiByteCount = uiByteCount;
    // Any nonzero direction becomes 1.
    record.uiDirection = iDirection == 0 ? 0 : 1;
    std::uint32_t status =
        PlxPci_DmaTransferUserBuffer(m_pDevice, ucChannel, &record, kDmaTimeoutMs);
    if (status == PciStatusSuccess) {
        return 1;
    }
    if (status == PciStatusWaitTimeout) {
        // No completion: probe the channel with each command in turn, reporting its state
        // before each and after the last. The second command is a start once more, reported
        // under the name "DmaPause" as the kit's log has always named it.
        g_errorLog.Report(kModule, "DmaTransfer", 1, "Failed - ApiWaitTimeout",
                          static_cast<int>(status));
        static constexpr struct {
            const char* state;
            std::uint32_t command;
            const char* name;
        } kProbe[] = {
            {"Status - PA %x", kDmaStart, "DmaStart"},
            {"Status -PB %x", kDmaStart, "DmaPause"},
            {"Status -PC %x", kDmaResume, "DmaResume"},
            {"Status -PD %x", kDmaAbort, "DmaAbort"},
        };
        for (const auto& step : kProbe) {
            ReportChannelState(ucChannel, step.state);
            ControlAndReport(ucChannel, step.command, step.name);
        }
        ReportChannelState(ucChannel, "Status -PE %x");
        // The transfer returns 0 whether or not the abort is confirmed.
        ConfirmAbort(ucChannel);
        return 0;
    }
    // For a channel already busy, the abort is sent and the state logged before and after, without
    // waiting for confirmation.
    if (status == PciStatusDmaInProgress) {
        g_errorLog.Report(kModule, "DmaTransfer", 1, "Failed - ApiDmaInProgress",
                          static_cast<int>(status));
        ReportChannelState(ucChannel, "Status -A  %x");
        ControlAndReport(ucChannel, kDmaAbort, "DmaAbort");
        ReportChannelState(ucChannel, "Status -B %x");
        return 0;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "Failed - %x", status);
    g_errorLog.Report(kModule, "DmaTransfer", 1, text, static_cast<int>(status));
    return 0;
}

// iRecord indexes m_apNotify. The callers pass only kLocal1, kLocal2, kCardEvent and kDma0 plus a
// checked channel.
int CPlxPciBridge::Register(int iRecord, std::uint32_t uiFlags) {
    stPciInterruptSet set{};
    set.uiFlags = uiFlags;
    return PlxPci_NotificationRegisterFor(m_pDevice, &set, m_apNotify[iRecord]) == PciStatusSuccess
               ? 1
               : 0;
}

// The raw driver status goes out through puiStatus when given, so callers can log why a wait
// failed.
int CPlxPciBridge::Wait(int iRecord, std::uint32_t uiTimeoutMs, std::uint32_t* puiStatus) {
    std::uint32_t status = PlxPci_NotificationWait(m_pDevice, m_apNotify[iRecord], uiTimeoutMs);
    if (puiStatus != nullptr) {
        *puiStatus = status;
    }
    return status == PciStatusSuccess ? 1 : 0;
}

int CPlxPciBridge::RegisterLocalInterrupt(int n) {
    if (m_bSimulation) {
        return 1;
    }
    if (!ValidLine(n)) {
        return 0;
    }
    return Register(n == 1 ? kLocal1 : kLocal2, n == 1 ? PciIrqLocal1 : PciIrqLocal2);
}

int CPlxPciBridge::RegisterCardEvent() {
    if (m_bSimulation) {
        return 1;
    }
    return Register(kCardEvent, PciIrqLocal1);
}

int CPlxPciBridge::RegisterDmaInterrupt(int iChannel) {
    if (m_bSimulation) {
        return 1;
    }
    if (!ValidChannel(iChannel)) {
        return 0;
    }
    return Register(kDma0 + iChannel, PciIrqDma0 << iChannel);
}

int CPlxPciBridge::WaitLocalInterrupt(int n) {
    if (m_bSimulation) {
        return 1;
    }
    if (!ValidLine(n)) {
        return 0;
    }
    return Wait(n == 1 ? kLocal1 : kLocal2, kInterruptWaitMs, nullptr);
}

int CPlxPciBridge::WaitCardEvent() {
    if (m_bSimulation) {
        return 1;
    }
    return Wait(kCardEvent, kInterruptWaitMs, nullptr);
}

int CPlxPciBridge::WaitDmaInterrupt(int iChannel) {
    if (m_bSimulation) {
        return 1;
    }
    if (!ValidChannel(iChannel)) {
        return 0;
    }
    std::uint32_t status = 0;
    // A failed wait, including running out of kDmaWaitMs, is logged with the driver's status.
    if (Wait(kDma0 + iChannel, kDmaWaitMs, &status)) {
        return 1;
    }
    g_errorLog.Report(kModule, "WaitDmaInterrupt", 1, "Failed", static_cast<int>(status));
    return 0;
}

int CPlxPciBridge::CancelDmaInterrupt(int iChannel) {
    if (m_bSimulation) {
        return 1;
    }
    if (!ValidChannel(iChannel)) {
        return 0;
    }
    // Cancels the same record that RegisterDmaInterrupt registered for this channel.
    return PlxPci_NotificationCancel(m_pDevice, m_apNotify[kDma0 + iChannel]) == PciStatusSuccess
               ? 1
               : 0;
}

int CPlxPciBridge::CheckDeviceState() {
    if (m_bSimulation) {
        return 1;
    }
    std::uint32_t status = 0;
    // The return value is the ready flag and the call status comes back through the pointer; both
    // must hold for a 1.
    std::uint32_t ready = PlxPci_DeviceQuery(m_pDevice, &status);
    return status == PciStatusSuccess && ready == 1 ? 1 : 0;
}

int CPlxPciBridge::ReadPciConfig(int iOffset, int* piValue) {
    if (m_bSimulation) {
        return 1;
    }
    if (piValue == nullptr) {
        return 0;
    }
    // The value is copied out even when the read fails, so a failed read hands the caller
    // 0xFFFFFFFF, that is -1.
    std::uint32_t value = 0xFFFFFFFF;
    std::uint32_t status =
        PlxPci_PciRegisterRead(m_pDevice, static_cast<std::uint16_t>(iOffset), &value);
    *piValue = static_cast<int>(value);
    return status == PciStatusSuccess ? 1 : 0;
}

int CPlxPciBridge::WritePciConfig(int iOffset, int iValue) {
    if (m_bSimulation) {
        return 1;
    }
    // The offset is cut to 16 bits before the call.
    return PlxPci_PciRegisterWrite(m_pDevice, static_cast<std::uint16_t>(iOffset),
                                   static_cast<std::uint32_t>(iValue)) == PciStatusSuccess
               ? 1
               : 0;
}

int CPlxPciBridge::MapBar(int iBar, void** ppAddress) {
    if (m_bSimulation) {
        return 1;
    }
    if (ppAddress == nullptr || iBar < 0 || iBar > 255) {
        return 0;
    }
    return PlxPci_PciBarMap(m_pDevice, static_cast<std::uint8_t>(iBar), ppAddress) ==
                   PciStatusSuccess
               ? 1
               : 0;
}

int CPlxPciBridge::UnmapBar(void** ppAddress) {
    if (m_bSimulation) {
        return 1;
    }
    if (ppAddress == nullptr) {
        return 0;
    }
    // A window that was never mapped counts as unmapped, so a null-window teardown succeeds.
    if (*ppAddress == nullptr) {
        return 1; // the driver mapped nothing there: nothing to unmap
    }
    return PlxPci_PciBarUnmap(m_pDevice, ppAddress) == PciStatusSuccess ? 1 : 0;
}

int CPlxPciBridge::MapRegisterWindow() {
    if (m_bSimulation) {
        return 1;
    }
    void* pAddress = nullptr;
    if (!MapBar(0, &pAddress)) {
        return 0;
    }
    // A driver that does not map the registers answers address 0: the
    // register accesses then go by request.
    m_pRegisterWindow = pAddress;
    m_bRegisterWindowMapped = pAddress != nullptr ? 1 : 0;
    return 1;
}

int CPlxPciBridge::UnmapRegisterWindow() {
    if (m_bSimulation) {
        return 1;
    }
    // A copy is unmapped, so the window and flag are cleared only after a successful unmap. On
    // failure, direct access stays in use.
    void* pAddress = m_pRegisterWindow;
    if (!UnmapBar(&pAddress)) {
        return 0;
    }
    m_pRegisterWindow = nullptr;
    m_bRegisterWindowMapped = 0;
    return 1;
}

int CPlxPciBridge::ReadBarSpace(int iBar, unsigned int uiOffset, int* piValue) {
    if (m_bSimulation) {
        return 1;
    }
    if (piValue == nullptr || iBar < 0 || iBar > 255) {
        return 0;
    }
    // Every access is 4 bytes wide; the other arguments are passed as given.
    return PlxPci_PciBarSpaceRead(m_pDevice, static_cast<std::uint8_t>(iBar), uiOffset, piValue, 4,
                                  2, 0) == PciStatusSuccess
               ? 1
               : 0;
}

int CPlxPciBridge::WriteBarSpace(int iBar, unsigned int uiOffset, int* piValue) {
    if (m_bSimulation) {
        return 1;
    }
    if (piValue == nullptr || iBar < 0 || iBar > 255) {
        return 0;
    }
    return PlxPci_PciBarSpaceWrite(m_pDevice, static_cast<std::uint8_t>(iBar), uiOffset, piValue, 4,
                                   2, 0) == PciStatusSuccess
               ? 1
               : 0;
}

int CPlxPciBridge::GetHostChipsetClass(int* piClass) {
    // A null pointer returns 1 without reading.
    if (piClass == nullptr) {
        return 1;
    }
    std::uint32_t status = 0;
    std::uint32_t id = PlxPci_PciConfigReadAt(0, 0, 0, 0, &status);
    int iClass = 0;
    // A failed read leaves class 0. Only the listed IDs get 1000 to 5000.
    if (status == PciStatusSuccess) {
        switch (id) {
        case 0x1A308086:
        case 0x25608086:
            iClass = 1000;
            break;
        case 0x25708086:
            iClass = 2000;
            break;
        case 0x25808086:
            iClass = 3000;
            break;
        case 0x27708086:
            iClass = 4000;
            break;
        case 0x29808086:
        case 0x29908086:
        case 0x29A08086:
            iClass = 5000;
            break;
        default:
            // An unlisted ID counts as class 100 only when its low half is 0x8086 and its high
            // half is below 0x2560. For example, 0x24408086 has high half 0x2440, so it gets 100.
            if ((id & 0xFFFF) == 0x8086 && (id >> 16) < 0x2560) {
                iClass = 100;
            }
            break;
        }
    }
    *piClass = iClass;
    return 1;
}

// In this class the user-pin calls do nothing and return 1, and GetUserInput leaves its out value
// unwritten.
int CPlxPciBridge::SetUserOutput(int, int) {
    return 1;
}
int CPlxPciBridge::Reserved1(int) {
    return 1;
}
int CPlxPciBridge::Reserved2(int) {
    return 1;
}
int CPlxPciBridge::GetUserInput(int, int*) {
    return 1;
}

int CPlxPciBridge::ReadPlxRegister(unsigned int uiOffset, int* piValue) {
    if (piValue == nullptr) {
        return 0;
    }
    // Simulation reads every register as 0.
    if (m_bSimulation) {
        *piValue = 0;
        return 1;
    }
    if (m_bRegisterWindowMapped) {
        *piValue =
            *reinterpret_cast<volatile int*>(static_cast<char*>(m_pRegisterWindow) + uiOffset);
        return 1;
    }
    std::uint32_t status = 0;
    std::uint32_t value = PlxPci_RegisterRead(m_pDevice, uiOffset, &status);
    if (status != PciStatusSuccess) {
        return 0;
    }
    *piValue = static_cast<int>(value);
    return 1;
}

int CPlxPciBridge::WritePlxRegister(unsigned int uiOffset, int iValue) {
    if (m_bSimulation) {
        return 1;
    }
    if (m_bRegisterWindowMapped) {
        *reinterpret_cast<volatile int*>(static_cast<char*>(m_pRegisterWindow) + uiOffset) = iValue;
        return 1;
    }
    return PlxPci_RegisterWrite(m_pDevice, uiOffset, static_cast<std::uint32_t>(iValue)) ==
                   PciStatusSuccess
               ? 1
               : 0;
}

// Read-modify-write: a failed read stops it before any write. With register 0x00010000, setting
// bit 17 writes 0x00030000.
int CPlxPciBridge::WritePlxRegisterBit(unsigned int uiOffset, int iBit, int iValue) {
    if ((iValue != 0 && iValue != 1) || iBit < 0 || iBit > 31) {
        return 0;
    }
    int iRegister = 0;
    if (!ReadPlxRegister(uiOffset, &iRegister)) {
        return 0;
    }
    auto uiRegister = static_cast<std::uint32_t>(iRegister);
    if (iValue == 1) {
        uiRegister |= 1u << iBit;
    } else {
        uiRegister &= ~(1u << iBit);
    }
    return WritePlxRegister(uiOffset, static_cast<int>(uiRegister));
}

// ---- CPlxPex8311 ----

CPlxPex8311::CPlxPex8311() {
    // Only the selected ID is set here. The ID table is left to the classes built on this one.
    m_iSelectedDeviceId = 0x8311;
}

int CPlxPex8311::GetTotalCardNumber(int* piCount) {
    return CPlxPciBridge::GetTotalCardNumber(piCount);
}

// The first argument is not used; only iValue 0 or 1 is accepted.
int CPlxPex8311::SetUserOutput(int, int iValue) {
    if (iValue != 0 && iValue != 1) {
        return 0;
    }
    return WritePlxRegisterBit(kRegUserPins, kUserOutputBit, iValue);
}

int CPlxPex8311::GetUserInput(int, int* piValue) {
    int iRegister = 0;
    if (piValue == nullptr || !ReadPlxRegister(kRegUserPins, &iRegister)) {
        return 0;
    }
    *piValue = (static_cast<std::uint32_t>(iRegister) >> kUserInputBit) & 1;
    return 1;
}

// ---- card family ----

CVx7000dxPciBridge::CVx7000dxPciBridge() {
    // These IDs replace the vendor ID set by the base constructor. The selected vendor and device
    // IDs, which the mutex names use, take them only once SelectCard picks entry 0.
    m_astIdTable[0].iCardId = 0x7A00;
    m_astIdTable[0].iVendorId = 0x544E;
    m_astIdTable[0].iDeviceId = 0x7A00;
    m_iIdEntryCount = 1;
}

CVx7000castPciBridge::CVx7000castPciBridge() = default;
