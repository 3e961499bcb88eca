/*
 * Creates, holds and tears down the four named mutexes of one card, and provides the scoped lock
 * that waits on one of them. Each name is the card name followed by a suffix formatted with the
 * card index. The mutexes are made without an initial owner, so a second CGlobalVars with the same
 * name and index opens the same objects. CreateMutexes fills only the handles that are still null,
 * DeleteMutexes releases and then closes them, and the destructor calls DeleteMutexes so nothing
 * stays open.
 */
#include "hardware/base/GlobalVars.h"

#include "hardware/base/LogFile.h"

#include "os/handles.h"
#include "os/sync.h"

#include <cstdio>

namespace {

// Builds the full name, e.g. card name "Card", format "McuMutex_%d" and index 3 give
// "CardMcuMutex_3". On failure it logs the name and the system error code and returns null.
os::HANDLE CreateCardMutex(const std::string& cardName, const char* format, unsigned int index) {
    char suffix[64];
    std::snprintf(suffix, sizeof(suffix), format, index);
    std::string name = cardName + suffix;
    os::HANDLE h = os::CreateMutexA(nullptr, os::FALSE, name.c_str());
    if (h == nullptr) {
        theLogFile.WriteLog("CreateMutex %s failed: %u", name.c_str(),
                            static_cast<unsigned>(os::GetLastError()));
    }
    return h;
}

// Nulls the caller's handle after closing it, so a later DeleteMutexes or destructor call skips
// it.
void CloseMutex(os::HANDLE& h) {
    if (h != nullptr) {
        os::CloseHandle(h);
        h = nullptr;
    }
}

} // namespace

// The card name starts empty and is set by the owner before CreateMutexes, since it prefixes every
// mutex name.
CGlobalVars::CGlobalVars(unsigned int uiCardIndex)
    : m_uiCardIndex(uiCardIndex), m_uiInitialCardVersion(0x010000), m_uiPciDeviceId(0),
      m_hFpgaMutex(nullptr), m_hIicMutex0(nullptr), m_hIicMutex1(nullptr), m_hMcuMutex(nullptr),
      m_bSimulation(0) {}

CGlobalVars::~CGlobalVars() {
    // Runs this class's DeleteMutexes; during destruction a derived override would not run anyway.
    CGlobalVars::DeleteMutexes();
}

// A handle that failed stays null, so a later call retries only that one and keeps the handles
// that already exist.
int CGlobalVars::CreateMutexes() {
    // A second call would leak the first handles; keep what exists.
    if (m_hMcuMutex == nullptr) {
        m_hMcuMutex = CreateCardMutex(m_strCardName, "McuMutex_%d", m_uiCardIndex);
    }
    if (m_hFpgaMutex == nullptr) {
        m_hFpgaMutex = CreateCardMutex(m_strCardName, "FpgaMutex_%d", m_uiCardIndex);
    }
    if (m_hIicMutex0 == nullptr) {
        m_hIicMutex0 = CreateCardMutex(m_strCardName, "IicMasterMutex0_%d", m_uiCardIndex);
    }
    if (m_hIicMutex1 == nullptr) {
        m_hIicMutex1 = CreateCardMutex(m_strCardName, "IicMasterMutex1_%d", m_uiCardIndex);
    }
    // 1 only when all four handles are non-null after this call.
    return m_hMcuMutex != nullptr && m_hFpgaMutex != nullptr && m_hIicMutex0 != nullptr &&
                   m_hIicMutex1 != nullptr
               ? 1
               : 0;
}

int CGlobalVars::DeleteMutexes() {
    // A mutex the calling thread does not own refuses the release harmlessly.
    for (os::HANDLE h : {m_hMcuMutex, m_hIicMutex0, m_hIicMutex1, m_hFpgaMutex}) {
        if (h != nullptr) {
            os::ReleaseMutex(h);
        }
    }
    // Each close also nulls its member, so a second DeleteMutexes does nothing and still returns
    // 1.
    CloseMutex(m_hMcuMutex);
    CloseMutex(m_hIicMutex1);
    CloseMutex(m_hIicMutex0);
    CloseMutex(m_hFpgaMutex);
    return 1;
}

// A null handle skips the wait and leaves m_bOwned false, so the destructor releases nothing.
CCardMutexLock::CCardMutexLock(os::HANDLE hMutex) : m_hMutex(hMutex), m_bOwned(false) {
    if (hMutex != nullptr) {
        os::DWORD r = os::WaitForSingleObject(hMutex, os::INFINITE);
        // WAIT_ABANDONED also means this thread now owns the mutex, so it counts as held and is
        // released later.
        m_bOwned = r == os::WAIT_OBJECT_0 || r == os::WAIT_ABANDONED;
    }
}

CCardMutexLock::~CCardMutexLock() {
    // Releases only a mutex this object acquired, never one it merely holds a handle to.
    if (m_bOwned) {
        os::ReleaseMutex(m_hMutex);
    }
}
