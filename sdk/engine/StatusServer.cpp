// The status server of the model level.
#include "engine/Vx7000castMainFunc.h"

#include "hardware/base/LogFile.h"
#include "hardware/board/BoardSupport.h"

#include "os/sync.h"
#include "os/thread.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Thread entry: the parameter is the object that StartStatusServer passes to CreateThread, and the
// body's int becomes the thread's exit code.
os::DWORD StatusServerEntry(void* parameter) {
    return static_cast<os::DWORD>(
        static_cast<CVx7000castMainFunc*>(parameter)->StatusServerThread());
}

bool HasStatusServer(std::uint32_t uiCardId) {
    return uiCardId == 0x7A20 || uiCardId == 0x7A40;
}

// The answer's payload: three words.
constexpr std::uint32_t kAnswerBytes = 12;

} // namespace

// Returns 1 and does nothing without board support, with an unreadable or other card id, or while
// a thread already runs, so a repeated call is harmless. The block is made only once and kept
// across restarts until StopStatusServer resets it.
int CVx7000castMainFunc::StartStatusServer() {
    std::uint32_t cardId = 0;
    if (m_pBoardSupport == nullptr || !m_pBoardSupport->GetCardTypeNumber(&cardId) ||
        !HasStatusServer(cardId) || m_hStatusThread != nullptr) {
        return 1;
    }
    char name[64];
    if (m_pFFMServer == nullptr) {
        std::snprintf(name, sizeof name, "MAP_VX7000II_Read_%d", m_nCardNumber);
        m_pFFMServer = std::make_unique<CFFMServer>(nullptr, name, kFfmBlockSize);
    }
    std::snprintf(name, sizeof name, "Global\\Event_VX7000II_Read_%d", m_nCardNumber);
    m_hStatusReadEvent = os::CreateEventA(nullptr, os::FALSE, os::FALSE, name);
    if (m_hStatusReadEvent == nullptr) {
        return 0;
    }
    // Manual-reset: once StopStatusServer sets it, it stays signalled for every later wait of the
    // thread.
    m_hStatusStop = os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr);
    if (m_hStatusStop == nullptr) {
        return 0;
    }
    // Cleared before the thread starts, since a previous stop left it at 1 and would end the new
    // thread at its first check.
    m_bStatusClosing = 0;
    m_hStatusThread = os::CreateThread(nullptr, 0, &StatusServerEntry, this, 0, nullptr);
    return m_hStatusThread != nullptr ? 1 : 0;
}

void CVx7000castMainFunc::StopStatusServer() {
    // Raised before the event is set, so a thread woken by a read request in between still exits
    // at its next check.
    m_bStatusClosing = 1;
    if (m_hStatusThread != nullptr) {
        os::SetEvent(m_hStatusStop);
        // Waits in one-second steps with no limit, so StopStatusServer returns only after the
        // thread has ended.
        while (os::WaitForSingleObject(m_hStatusThread, 1000) == os::WAIT_TIMEOUT) {
        }
        os::CloseHandle(m_hStatusThread);
        m_hStatusThread = nullptr;
    }
    // Closed only after the thread is gone, because it waits on both handles.
    for (os::HANDLE* h : {&m_hStatusStop, &m_hStatusReadEvent}) {
        if (*h != nullptr) {
            os::CloseHandle(*h);
            *h = nullptr;
        }
    }
    m_pFFMServer.reset();
}

int CVx7000castMainFunc::StatusServerThread() {
    std::vector<std::uint32_t> message(kFfmMessageBuffer / 4);
    std::uint32_t savedResult = 0;
    // The answer as last written, header and payload: a block that still
    // holds it is answered again, never read as a request.
    std::uint8_t lastAnswer[kFfmPayloadOffset + kAnswerBytes] = {};
    std::size_t lastAnswerBytes = 0;
    // Null for other board types; the two registers are then answered as 0.
    auto* board = dynamic_cast<CVx7000dxBoardSupport*>(m_pBoardSupport);
    const os::HANDLE waits[2] = {m_hStatusStop, m_hStatusReadEvent};
    for (;;) {
        if (m_bStatusClosing) {
            return 0;
        }
        const os::DWORD r = os::WaitForMultipleObjects(2, waits, os::FALSE, os::INFINITE);
        // Index 0 is the stop event; any result other than the read event, failures included, goes
        // round the loop again.
        if (m_bStatusClosing || r == os::WAIT_OBJECT_0) {
            return 0;
        }
        if (r != os::WAIT_OBJECT_0 + 1) {
            continue;
        }
        std::uint8_t* view = m_pFFMServer != nullptr ? m_pFFMServer->View() : nullptr;
        const StatusRequest request = DecodeStatusRequest(
            view, view != nullptr ? m_pFFMServer->Size() : 0, lastAnswer, lastAnswerBytes);
        if (request.kind == StatusRequest::kCommand) {
            stDebugCommand command = request.command;
            m_pBoardSupport->ExecuteDebugCommand(&command, sizeof command);
            // Kept across wakes: an answer without a command repeats the result of the last
            // command carried out.
            savedResult = command.uiResult;
        }
        std::uint32_t reg20 = 0;
        std::uint32_t reg364 = 0;
        if (board != nullptr) {
            board->GetStatusRegister20(&reg20);
            board->GetStatusRegister364(&reg364);
        }
        // Every wake writes an answer, also for kNothing and kAnswer, with the buffer cleared
        // beyond the three words.
        std::fill(message.begin(), message.end(), 0u);
        message[0] = savedResult;
        message[1] = reg20;
        message[2] = reg364;
        if (m_pFFMServer != nullptr &&
            m_pFFMServer->WriteMessage(kFfmMagic, kAnswerBytes, message.data())) {
            // The copy lets the next wake recognise this answer while the tool has not yet
            // replaced it.
            std::memcpy(lastAnswer, view, sizeof lastAnswer);
            lastAnswerBytes = sizeof lastAnswer;
        }
        theLogFile.WriteLog(
            "Card %d ch %d TsStatus   %4x ch %d TsStatus   %4x  Status   %4x     Cap %d  Send %d  "
            "Diff %d",
            m_nCardNumber, 0, reg364, 1, 0, reg20, 0, 0, 0);
    }
}
