/*
 * Applies the playout card's one-program rule through the user counts in the shared block.
 * CheckSingleUser copies the counts into the object and refuses an open mode that clashes with
 * them. AddUser and ReleaseUser raise and lower this object's copies for its mode and write each
 * new value back to the block.
 */
#include "hardware/card/BaseCard.h"

#include "hardware/base/LogFile.h"

#include "os/process.h"

namespace {

// The one-program messages go to the debugger output and to the log.
int Refuse(const char* message) {
    os::OutputDebugStringA(message);
    theLogFile.WriteLog("%s", message);
    return 0;
}

} // namespace

CPlayCard::CPlayCard(std::uint32_t uiCardNumber)
    : CIoCard(uiCardNumber), m_uiPlaybackUsers(0), m_uiCgUsers(0) {}

// For example, an owner in mode 1 leaves playback 1 and CG 0; a client in mode 2 skips the
// playback test, passes the CG test with 0 and has an owner, so it gets 1.
int CPlayCard::CheckSingleUser() {
    m_uiPlaybackUsers = m_pSharedInfo->uiPlaybackUsers;
    m_uiCgUsers = m_pSharedInfo->uiCgUsers;
    const std::uint32_t m = m_uiOpenMode;
    if ((m == 0 || m == 1) && m_uiPlaybackUsers != 0) {
        return Refuse(kMessageSecondPlayback);
    }
    if ((m == 0 || m == 2) && m_uiCgUsers != 0) {
        return Refuse(kMessageSecondCg);
    }
    if (m == 2 && m_uiPlaybackUsers == 0) {
        return Refuse(kMessageNoOwner);
    }
    return 1;
}

// Counts up from the copies that CheckSingleUser took, so it has to follow that call while the
// same card mutex hold is still in force.
int CPlayCard::AddUser() {
    const std::uint32_t m = m_uiOpenMode;
    if (m == 0 || m == 1) {
        m_pSharedInfo->uiPlaybackUsers = ++m_uiPlaybackUsers;
    }
    if (m == 0 || m == 2) {
        m_pSharedInfo->uiCgUsers = ++m_uiCgUsers;
    }
    return 1;
}

int CPlayCard::ReleaseUser() {
    const std::uint32_t m = m_uiOpenMode;
    if (m == 0 || m == 1) {
        m_pSharedInfo->uiPlaybackUsers = --m_uiPlaybackUsers;
    }
    if (m == 0 || m == 2) {
        m_pSharedInfo->uiCgUsers = --m_uiCgUsers;
    }
    return 1;
}
