/*
 * Opens and closes one card for a process, keeping a per-card open count shared with other
 * processes in a named file mapping and serialising the shared steps with a named mutex, both
 * named from the card name and number. Open takes the mutex, creates or joins the shared block,
 * and lets only the block's creator reload the FPGA, initialise the board and load settings. It
 * then unlocks before starting the engine through the main-function object and setting relays and
 * the sync source. Every failure goes through FailOpen into TakeDown, where the flags
 * m_bOpenCountRaised, m_bUsersAdded, m_bPciOpened and m_bEngineStarted mark which steps to undo.
 * Close also ends in TakeDown, which picks last-process teardown from the shared count.
 */
#include "hardware/card/BaseCard.h"

#include "hardware/base/LogFile.h"
#include "hardware/board/BoardSupport.h"
#include "hardware/card/CardMainFuncLink.h"

#include "os/errors.h"
#include "os/mapping.h"
#include "os/process.h"
#include "os/sync.h"

#include <cstdio>

namespace {

// Prints n with format into a 64-byte buffer and appends the result to prefix. Output longer than
// 63 characters is cut short by snprintf.
std::string Format(const std::string& prefix, const char* format, std::uint32_t n) {
    char suffix[64];
    std::snprintf(suffix, sizeof(suffix), format, n);
    return prefix + suffix;
}

} // namespace

// Creator, first-open, last-process and last-close all start at 1. Every handle and pointer starts
// null and every undo flag starts 0.
CBaseCard::CBaseCard(std::uint32_t uiCardNumber)
    : m_uiCardNumber(uiCardNumber), m_uiOpenMode(0), m_pMainFunc(nullptr), m_pBoardSupport(nullptr),
      m_uiCardVersion(0), m_uiBoardVersion(0), m_uiFpgaVersion(0), m_uiDriverVersion(0),
      m_uiPciDeviceId(0), m_uiHostChipset(0), m_bNoCard(0), m_bKeepRelays(0), m_bCreator(1),
      m_bFirstOpen(1), m_bLastProcess(1), m_bLastClose(1), m_hMapping(nullptr),
      m_pSharedInfo(nullptr), m_hCardMutex(nullptr), m_uiLocalOpenCount(0), m_bOpenCountRaised(0),
      m_bUsersAdded(0), m_bPciOpened(0), m_bEngineStarted(0) {}

CBaseCard::~CBaseCard() = default;

int CBaseCard::Reserved0() {
    return 1;
}

int CBaseCard::Reserved1() {
    return 1;
}

void CBaseCard::SetCardIndex(std::uint32_t uiCardNumber) {
    m_uiCardNumber = uiCardNumber;
}

// ReleaseUser, AddUser and CheckSingleUser return 1 without acting. Open, ReadVersions and
// TakeDown still call them at their places in the sequence.
int CBaseCard::ReleaseUser() {
    return 1;
}

int CBaseCard::AddUser() {
    return 1;
}

int CBaseCard::CheckSingleUser() {
    return 1;
}

// Waits with no timeout, so a caller blocks while another process holds the card mutex. Every
// other wait result counts as failure.
bool CBaseCard::LockCard() {
    // A mutex left by a process that died is ours all the same: the counts it
    // guards are still the card's (a dead sole holder took the block with it).
    os::DWORD r = os::WaitForSingleObject(m_hCardMutex, os::INFINITE);
    return r == os::WAIT_OBJECT_0 || r == os::WAIT_ABANDONED;
}

// Only valid after a LockCard that returned true.
void CBaseCard::UnlockCard() {
    os::ReleaseMutex(m_hCardMutex);
}

// Returns 1 on success. On any failure after the mutex is created, Open undoes its completed steps
// through FailOpen and returns 0.
int CBaseCard::Open(std::uint32_t uiCardId, std::uint32_t uiMode, ICardMainFunc* pMainFunc,
                    CBoardSupport* pBoardSupport, CDmaManager* pDmaManager) {
    (void)pDmaManager;
    // A second Open on an object already open, or still holding its mutex, is refused without
    // changing anything.
    if (m_uiLocalOpenCount != 0 || m_hCardMutex != nullptr) {
        theLogFile.WriteLog("card %u is open already: second open refused", m_uiCardNumber);
        return 0;
    }
    if (pMainFunc == nullptr || pBoardSupport == nullptr) {
        return 0;
    }
    m_pMainFunc = pMainFunc;
    m_pBoardSupport = pBoardSupport;
    // The flags follow this open's mode: a card object opened again after its
    // close must not inherit the no-card or keep-relays choice of the last one.
    m_bNoCard = (uiMode & kOpenNoCard) ? 1 : 0;
    m_bKeepRelays = (uiMode & kOpenKeepRelays) ? 1 : 0;
    // Only the low 8 bits of the mode are kept and passed on to the main-function object.
    m_uiOpenMode = uiMode & 0xFF;
    m_pMainFunc->m_uiOpenMode = m_uiOpenMode;
    m_pMainFunc->m_uiCardType = uiCardId;
    m_pBoardSupport->SetCardName(m_strCardName.c_str());
    m_pBoardSupport->m_uiCardId = uiCardId;

    // Every process that opens the same card number under the same card name gets the same named
    // mutex.
    m_strMutexName = Format(m_strCardName, kCardMutexNameFormat, m_uiCardNumber);
    m_hCardMutex = os::CreateMutexA(nullptr, os::FALSE, m_strMutexName.c_str());
    if (m_hCardMutex == nullptr) {
        theLogFile.WriteLog("CreateMutex %s failed", m_strMutexName.c_str());
        return 0;
    }
    // The mutex handle is closed and nulled on a failed lock, so the check at entry does not
    // refuse the next Open.
    if (!LockCard()) {
        os::CloseHandle(m_hCardMutex);
        m_hCardMutex = nullptr;
        return 0;
    }

    // The entry check makes the local count 0 here, so this open is always a first open and the
    // count becomes 1.
    m_bFirstOpen = m_uiLocalOpenCount == 0 ? 1 : 0;
    ++m_uiLocalOpenCount;

    if (m_bFirstOpen) {
        if (!CreateSharedInfo()) {
            // FailOpen(true) tells TakeDown the mutex is already held.
            return FailOpen(true);
        }
        // Only the process that creates the shared block reloads the FPGA:
        // no other program may reset it under a running owner. The reload
        // comes before the no-card switch, so it reaches a card that is there
        // whatever the mode; its result does not matter to the open.
        if (m_bCreator && uiMode != 2) {
            m_pBoardSupport->ReloadFpga();
        }
    }
    // Simulation is switched on after the reload but before ReadVersions and board set-up, so
    // those steps run against the no-card board.
    if (m_bNoCard) {
        m_pBoardSupport->SetSimulationMode();
        m_pMainFunc->SetSimulationMode();
    }
    if (m_bFirstOpen) {
        if (!ReadVersions()) {
            return FailOpen(true);
        }
    }

    // The creator starts the shared count at 1 and any later opener adds one. m_bOpenCountRaised
    // tells TakeDown to take that one back.
    if (m_bCreator && m_bFirstOpen) {
        m_pSharedInfo->uiOpenCount = 1;
    } else {
        ++m_pSharedInfo->uiOpenCount;
    }
    m_bOpenCountRaised = 1;

    if (m_bCreator && m_bFirstOpen) {
        if (!m_pBoardSupport->InitializeBoard()) {
            return FailOpen(true);
        }
        // The settings come from the EEPROM: apply them without writing back.
        const int bWriteBack = m_pBoardSupport->m_bEepromWriteBack;
        m_pBoardSupport->m_bEepromWriteBack = 0;
        const int loaded = m_pBoardSupport->LoadSettings();
        m_pBoardSupport->m_bEepromWriteBack = bWriteBack;
        if (!loaded) {
            return FailOpen(true);
        }
    }

    if (m_bFirstOpen) {
        if (!AddUser()) {
            return FailOpen(true);
        }
        m_bUsersAdded = 1;
    }
    // The lock is released before the engine starts. Later failures use FailOpen(false) so that
    // TakeDown takes the lock again.
    UnlockCard();

    m_pMainFunc->m_uiPciDeviceId = m_uiPciDeviceId;
    m_pMainFunc->m_uiHostChipset = m_uiHostChipset;
    // The flag is set before Initial, so an engine that fails to start still gets its Close call
    // in TakeDown.
    m_bEngineStarted = 1;
    if (!m_pMainFunc->Initial(m_bCreator, m_bFirstOpen)) {
        theLogFile.WriteLog("card %u: engine initialisation failed", m_uiCardNumber);
        return FailOpen(false);
    }

    // Unless keep-relays was asked for, all four video relays and then all four audio relays go to
    // mode 1. The first refusal stops the loop and tears the open down.
    if (!m_bKeepRelays) {
        for (std::uint32_t relay = 0; relay < 4; ++relay) {
            if (!m_pBoardSupport->SetVideoRelayMode(relay, 1)) {
                return FailOpen(false);
            }
        }
        for (std::uint32_t relay = 0; relay < 4; ++relay) {
            if (!m_pBoardSupport->SetAudioRelayMode(relay, 1)) {
                return FailOpen(false);
            }
        }
    }

    // The sync source once more, now that the engine runs.
    std::uint32_t uiSync = 0;
    // The current sync source is read and written straight back. Neither result is checked, and
    // Open returns 1 either way.
    m_pBoardSupport->GetSyncSource(&uiSync);
    m_pBoardSupport->SetSyncSource(uiSync);
    return 1;
}

// Returns 0 whatever TakeDown reports.
int CBaseCard::FailOpen(bool bLocked) {
    TakeDown(bLocked);
    return 0;
}

// Creates a page-file-backed mapping of kCardSharedInfoSize bytes. If the name exists already,
// this process is not the creator and closes its handle; ReadVersions opens the mapping again by
// the name kept in m_strMappingName.
int CBaseCard::CreateSharedInfo() {
    m_strMappingName = Format(m_strCardName, kCardMappingNameFormat, m_uiCardNumber);
    os::HANDLE h = os::CreateFileMappingA(os::INVALID_HANDLE_VALUE, nullptr, os::PAGE_READWRITE, 0,
                                          kCardSharedInfoSize, m_strMappingName.c_str());
    if (h == nullptr) {
        // On failure the mapping name goes to the debugger output, and 0 is returned with
        // m_bCreator unchanged.
        os::OutputDebugStringA(m_strMappingName.c_str());
        return 0;
    }
    if (os::GetLastError() == os::ERROR_ALREADY_EXISTS) {
        m_bCreator = 0;
        return os::CloseHandle(h) ? 1 : 0;
    }
    m_hMapping = h;
    m_bCreator = 1;
    return 1;
}

// Joins the mapping if needed and maps all of it, then opens the PCI bridge and reads the device
// id, chipset and versions into the members in a fixed order. A failure returns 0 and leaves what
// it set up for TakeDown to undo.
int CBaseCard::ReadVersions() {
    if (!m_bCreator) {
        m_hMapping =
            os::OpenFileMappingA(os::FILE_MAP_ALL_ACCESS, os::FALSE, m_strMappingName.c_str());
        if (m_hMapping == nullptr) {
            return 0;
        }
    }
    void* view = os::MapViewOfFile(m_hMapping, os::FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (view == nullptr) {
        return 0;
    }
    m_pSharedInfo = static_cast<stCardSharedInfo*>(view);
    if (m_bCreator) {
        *m_pSharedInfo = stCardSharedInfo{};
    }
    if (!CheckSingleUser()) {
        --m_uiLocalOpenCount;
        os::UnmapViewOfFile(m_pSharedInfo);
        m_pSharedInfo = nullptr;
        os::CloseHandle(m_hMapping);
        m_hMapping = nullptr;
        return 0;
    }

    // Set before OpenPciBridge, so TakeDown calls ClosePciBridge even when opening the bridge
    // failed.
    m_bPciOpened = 1;
    if (!m_pBoardSupport->OpenPciBridge(m_bCreator)) {
        return 0;
    }
    m_uiPciDeviceId = m_pBoardSupport->m_uiPciDeviceId;
    if (!m_pBoardSupport->MapPciBars()) {
        return 0;
    }
    if (!m_pBoardSupport->GetHostChipset(&m_uiHostChipset)) {
        return 0;
    }
    if (!m_pBoardSupport->GetCardVersion(&m_uiCardVersion)) {
        theLogFile.WriteLog("getcard version err");
        return 0;
    }
    if (!m_pBoardSupport->GetBoardVersion(&m_uiBoardVersion)) {
        theLogFile.WriteLog("getboard version err");
        return 0;
    }
    if (!m_pBoardSupport->GetFpgaVersion(&m_uiFpgaVersion)) {
        theLogFile.WriteLog("getfpga version err");
        return 0;
    }
    if (!m_pBoardSupport->GetDriverVersion(&m_uiDriverVersion)) {
        theLogFile.WriteLog("getdriver version err");
        return 0;
    }
    return 1;
}

// On an object that is not open, Close returns 1 without acting, so a second Close does nothing.
int CBaseCard::Close() {
    if (m_uiLocalOpenCount == 0 || m_hCardMutex == nullptr) {
        return 1;
    }
    return TakeDown(false);
}

int CBaseCard::TakeDown(bool bLocked) {
    // The lock is taken unless the caller already holds it. If it cannot be taken, nothing is
    // undone and 0 is returned.
    if (!bLocked && !LockCard()) {
        theLogFile.WriteLog("card %u: the card mutex cannot be taken", m_uiCardNumber);
        return 0;
    }
    // An object is open at most once, so this is always its last close.
    if (m_uiLocalOpenCount > 0) {
        --m_uiLocalOpenCount;
    }
    m_bLastClose = m_uiLocalOpenCount == 0 ? 1 : 0;
    // Saved before the flag is cleared, because the board teardown below depends on whether this
    // open was counted.
    const int bCountWasRaised = m_bOpenCountRaised;
    if (m_bOpenCountRaised && m_pSharedInfo != nullptr && m_pSharedInfo->uiOpenCount > 0) {
        --m_pSharedInfo->uiOpenCount;
    }
    m_bOpenCountRaised = 0;
    // Two processes open give a count of 2. The first close leaves 1 and is not last; the second
    // leaves 0 and is last. Without a shared block, being the creator decides.
    m_bLastProcess =
        m_pSharedInfo != nullptr ? (m_pSharedInfo->uiOpenCount == 0 ? 1 : 0) : m_bCreator;

    int result = 1;
    // Each undo flag is cleared before its step, so a later TakeDown does not repeat that step. A
    // failing step sets result to 0 but the teardown goes on.
    if (m_bEngineStarted) {
        m_bEngineStarted = 0;
        if (!m_pMainFunc->Close(m_bLastProcess, m_bLastClose)) {
            theLogFile.WriteLog("card %u: engine close failed", m_uiCardNumber);
            result = 0;
        }
    }
    if (m_bUsersAdded) {
        m_bUsersAdded = 0;
        if (!ReleaseUser()) {
            result = 0;
        }
    }
    // The view is unmapped before its mapping handle is closed.
    if (m_pSharedInfo != nullptr) {
        if (!os::UnmapViewOfFile(m_pSharedInfo)) {
            result = 0;
        }
        m_pSharedInfo = nullptr;
    }
    if (m_hMapping != nullptr) {
        if (!os::CloseHandle(m_hMapping)) {
            result = 0;
        }
        m_hMapping = nullptr;
    }
    // The hardware goes down with the last process; an open that failed
    // before it counted itself in never brought it up.
    if (m_bLastProcess && bCountWasRaised) {
        if (!m_pBoardSupport->UninitializeBoard()) {
            result = 0;
        }
    }
    if (m_bPciOpened) {
        m_bPciOpened = 0;
        if (!m_pBoardSupport->ClosePciBridge(m_bLastProcess)) {
            result = 0;
        }
    }
    // These resets let the same object be opened again. The mutex is then released and its handle
    // closed, so TakeDown always returns without holding the lock.
    m_bFirstOpen = 1;
    m_uiLocalOpenCount = 0;
    UnlockCard();
    os::CloseHandle(m_hCardMutex);
    m_hCardMutex = nullptr;
    return result;
}

// Adds nothing to the base card beyond passing the card number on.
CIoCard::CIoCard(std::uint32_t uiCardNumber) : CBaseCard(uiCardNumber) {}
