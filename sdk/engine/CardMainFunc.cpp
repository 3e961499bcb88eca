/*
 * Implements the generic card engine level over a board support object that may be null. Initial
 * points the CG image at the start of the card memory window and, in the first process, clears
 * that window. Close drops the interrupt events and their thread on every close, and the image
 * pointer only on the last local close. The CG accessors check bounds against the 720 x 576 page
 * and copy words straight into card memory; the column and page forms move only the rows the
 * current standard shows. WaitField polls the frame status, or the host clock in no-card mode,
 * until bit 0 changes.
 */
#include "engine/CardMainFunc.h"

#include "frameops/MediaBufferOps.h"
#include "hardware/board/BoardSupport.h"

#include "os/thread.h"

#include <cstring>

namespace {

// How many field periods the field wait gives a card before it gives up.
constexpr std::uint64_t kFieldWaitPeriods = 4;
// One field period of a 625-line card, 20 ms.
constexpr std::uint32_t kFieldMicrosecondsPal = 20000;

// x + count within limit, without the sum overflowing.
bool Fits(std::uint32_t start, std::uint32_t count, std::uint32_t limit) {
    // Widened to 64 bits so that, for example, start 0xFFFFFFFF with count 2 does not wrap to 1
    // and pass.
    return std::uint64_t{start} + count <= limit;
}

} // namespace

CCardMainFunc::CCardMainFunc(CBoardSupport* pBoardSupport)
    : m_bSimulation(0), m_pBoardSupport(pBoardSupport), m_pCgBuffer(nullptr), m_uiLastField(0) {}

// StopInterruptThread runs outside the lock, since the header's fan-out takes the same mutex to
// set the events.
CCardMainFunc::~CCardMainFunc() {
    {
        std::lock_guard<std::mutex> lock(m_interruptLock);
        CloseAllInterruptEventsLocked();
    }
    StopInterruptThread();
}

int CCardMainFunc::Initial(int bFirstProcess, int bFirstLocalOpen) {
    // Later local opens reuse the image pointer and field state of the first one.
    if (!bFirstLocalOpen) {
        return 1;
    }
    // Null without a board or window, which makes every CG accessor return 0.
    m_pCgBuffer = reinterpret_cast<std::uint32_t*>(CardMemory());
    // Only the process that created the shared block clears card memory; a clear without a window
    // fails the open.
    if (bFirstProcess && !ClearCardBuffer()) {
        return 0;
    }
    // Resets the field parity, so the first field wait returns once bit 0 of the status reads 1.
    m_uiLastField = 0;
    return 1;
}

int CCardMainFunc::Close(int bLastProcess, int bLastLocalClose) {
    (void)bLastProcess;
    // Registered events outlive no open: the thread ends, every event closes.
    {
        std::lock_guard<std::mutex> lock(m_interruptLock);
        CloseAllInterruptEventsLocked();
    }
    StopInterruptThread();
    // The image pointer stays valid while this process still has another open.
    if (bLastLocalClose) {
        m_pCgBuffer = nullptr;
        m_uiLastField = 0;
    }
    return 1;
}

int CCardMainFunc::SetSimulationMode() {
    m_bSimulation = 1;
    return 1;
}

int CCardMainFunc::IsPal() const {
    // The standard the card runs in, as the board support keeps it.
    // A host thread may switch it while the output threads read it.
    return m_pBoardSupport == nullptr || m_pBoardSupport->m_iVideoStandard != 0 ? 1 : 0;
}

int CCardMainFunc::VideoModeIsPal() const {
    std::uint32_t mode = 1;
    if (m_pBoardSupport != nullptr && !m_pBoardSupport->GetVideoMode(&mode)) {
        // A failed read counts as PAL, whatever the call left in mode.
        mode = 1;
    }
    return mode != 0 ? 1 : 0;
}

std::uint32_t CCardMainFunc::CgVisibleRows() const {
    return IsPal() ? kCgRows : kCgRowsNtsc;
}

std::uint8_t* CCardMainFunc::CardMemory() const {
    void* p = nullptr;
    if (m_pBoardSupport == nullptr || !m_pBoardSupport->GetCardMemoryAddress(&p)) {
        return nullptr;
    }
    return static_cast<std::uint8_t*>(p);
}

// ---- CG image accessors ----

int CCardMainFunc::CgGetBufferAddress(std::uint32_t** ppBuffer) {
    if (ppBuffer == nullptr) {
        return 0;
    }
    *ppBuffer = m_pCgBuffer;
    return 1;
}

int CCardMainFunc::CgGetPixel(std::uint32_t x, std::uint32_t y, std::uint32_t* puiValue) {
    // Rows are checked against all 576, even on a 525-line card; for example pixel (10, 2) is word
    // 2 * 720 + 10 = 1450.
    if (m_pCgBuffer == nullptr || puiValue == nullptr || x >= kCgWidth || y >= kCgRows) {
        return 0;
    }
    *puiValue = m_pCgBuffer[y * kCgWidth + x];
    return 1;
}

int CCardMainFunc::CgSetPixel(std::uint32_t x, std::uint32_t y, std::uint32_t uiValue) {
    if (m_pCgBuffer == nullptr || x >= kCgWidth || y >= kCgRows) {
        return 0;
    }
    m_pCgBuffer[y * kCgWidth + x] = uiValue;
    return 1;
}

int CCardMainFunc::CgGetLine(std::uint32_t y, std::uint32_t* puiWords) {
    return CgGetLineSegment(0, y, kCgWidth, puiWords);
}

int CCardMainFunc::CgSetLine(std::uint32_t y, const std::uint32_t* puiWords) {
    return CgSetLineSegment(0, y, kCgWidth, puiWords);
}

int CCardMainFunc::CgGetLineSegment(std::uint32_t x, std::uint32_t y, std::uint32_t count,
                                    std::uint32_t* puiWords) {
    // For example x 700 with count 20 ends at 720 and passes, count 21 fails; count 0 copies
    // nothing and still returns 1.
    if (m_pCgBuffer == nullptr || puiWords == nullptr || x >= kCgWidth ||
        !Fits(x, count, kCgWidth) || y >= kCgRows) {
        return 0;
    }
    std::memcpy(puiWords, m_pCgBuffer + y * kCgWidth + x, std::size_t{count} * 4);
    return 1;
}

int CCardMainFunc::CgSetLineSegment(std::uint32_t x, std::uint32_t y, std::uint32_t count,
                                    const std::uint32_t* puiWords) {
    if (m_pCgBuffer == nullptr || puiWords == nullptr || x >= kCgWidth ||
        !Fits(x, count, kCgWidth) || y >= kCgRows) {
        return 0;
    }
    std::memcpy(m_pCgBuffer + y * kCgWidth + x, puiWords, std::size_t{count} * 4);
    return 1;
}

int CCardMainFunc::CgGetColumn(std::uint32_t x, std::uint32_t* puiWords) {
    // 576 words on a 625-line card, 488 on a 525-line card, depending on the standard at call
    // time.
    return CgGetColumnSegment(x, 0, CgVisibleRows(), puiWords);
}

int CCardMainFunc::CgSetColumn(std::uint32_t x, const std::uint32_t* puiWords) {
    return CgSetColumnSegment(x, 0, CgVisibleRows(), puiWords);
}

int CCardMainFunc::CgGetColumnSegment(std::uint32_t x, std::uint32_t y, std::uint32_t count,
                                      std::uint32_t* puiWords) {
    // Segments may reach row 575 on either standard.
    if (m_pCgBuffer == nullptr || puiWords == nullptr || x >= kCgWidth ||
        !Fits(y, count, kCgRows)) {
        return 0;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        puiWords[i] = m_pCgBuffer[(y + i) * kCgWidth + x];
    }
    return 1;
}

int CCardMainFunc::CgSetColumnSegment(std::uint32_t x, std::uint32_t y, std::uint32_t count,
                                      const std::uint32_t* puiWords) {
    if (m_pCgBuffer == nullptr || puiWords == nullptr || x >= kCgWidth ||
        !Fits(y, count, kCgRows)) {
        return 0;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        m_pCgBuffer[(y + i) * kCgWidth + x] = puiWords[i];
    }
    return 1;
}

int CCardMainFunc::CgGetPage(std::uint32_t* puiWords, std::uint32_t uiPage) {
    if (m_pCgBuffer == nullptr || puiWords == nullptr || uiPage != 0) {
        return 0;
    }
    // 720 * 576 * 4 = 1658880 bytes on a 625-line card, 720 * 488 * 4 = 1405440 on a 525-line
    // card.
    std::memcpy(puiWords, m_pCgBuffer, std::size_t{kCgWidth} * CgVisibleRows() * 4);
    return 1;
}

int CCardMainFunc::CgSetPage(const std::uint32_t* puiWords, std::uint32_t uiPage) {
    if (m_pCgBuffer == nullptr || puiWords == nullptr || uiPage != 0) {
        return 0;
    }
    std::memcpy(m_pCgBuffer, puiWords, std::size_t{kCgWidth} * CgVisibleRows() * 4);
    return 1;
}

int CCardMainFunc::CgGetRectangle(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t* puiWords) {
    // A width of 0 at x 720 fits and copies nothing; the caller's buffer holds width words per row
    // with no padding.
    if (m_pCgBuffer == nullptr || puiWords == nullptr || !Fits(x, width, kCgWidth) ||
        !Fits(y, height, kCgRows)) {
        return 0;
    }
    for (std::uint32_t row = 0; row < height; ++row) {
        std::memcpy(puiWords + std::size_t{row} * width, m_pCgBuffer + (y + row) * kCgWidth + x,
                    std::size_t{width} * 4);
    }
    return 1;
}

int CCardMainFunc::CgSetRectangle(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                  std::uint32_t height, const std::uint32_t* puiWords) {
    if (m_pCgBuffer == nullptr || puiWords == nullptr || !Fits(x, width, kCgWidth) ||
        !Fits(y, height, kCgRows)) {
        return 0;
    }
    for (std::uint32_t row = 0; row < height; ++row) {
        std::memcpy(m_pCgBuffer + (y + row) * kCgWidth + x, puiWords + std::size_t{row} * width,
                    std::size_t{width} * 4);
    }
    return 1;
}

int CCardMainFunc::CgWriteRectangle(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                    std::uint32_t height, const std::uint32_t* puiWords) {
    // Identical to CgSetRectangle.
    return CgSetRectangle(x, y, width, height, puiWords);
}

// ---- card memory ----

int CCardMainFunc::ClearCardBuffer() {
    std::uint8_t* memory = CardMemory();
    if (memory == nullptr) {
        return 0;
    }
    // The card window holds four CG pages of 576 rows, then the card frame.
    constexpr int kLineWords = static_cast<int>(kCgWidth);
    // 2880 bytes per row; four pages of 576 rows end at 2304 * 2880 = 6635520 bytes, which is
    // 0x654000, the card frame offset.
    constexpr std::size_t kLineBytes = kCgWidth * 4;
    std::uint32_t line[kCgWidth];
    CMediaBufferOps ops;
    auto* lineBytes = reinterpret_cast<std::uint8_t*>(line);
    // The line is filled once and then copied to each row, instead of filling card memory
    // directly.
    ops.Fill64(lineBytes, 0, kLineWords);
    for (std::uint32_t row = 0; row < 4 * kCgRows; ++row) {
        ops.Copy64(memory + row * kLineBytes, lineBytes, kLineWords);
    }
    // 576 rows of 720 words black out exactly the 414720 words of the card frame.
    ops.Fill64(lineBytes, 0x00808010, kLineWords);
    for (std::uint32_t row = 0; row < kCgRows; ++row) {
        ops.Copy64(memory + kCardFrameOffset + row * kLineBytes, lineBytes, kLineWords);
    }
    return 1;
}

int CCardMainFunc::ReadCardFrame(std::uint32_t* puiWords) {
    std::uint8_t* memory = CardMemory();
    if (memory == nullptr || puiWords == nullptr) {
        return 0;
    }
    // The size follows the board's stored video mode, not the standard IsPal reads, so the two can
    // differ.
    const std::uint32_t words = VideoModeIsPal() ? kCardFrameWords : kCardFrameWordsNtsc;
    std::memcpy(puiWords, memory + kCardFrameOffset, std::size_t{words} * 4);
    return 1;
}

// ---- register forwarders ----

int CCardMainFunc::PulseControl0Bit2() {
    // Both forwarders return 0 without a board.
    return m_pBoardSupport != nullptr ? m_pBoardSupport->PulseControl0Bit2() : 0;
}

int CCardMainFunc::IsRegister20Bit0Set() {
    return m_pBoardSupport != nullptr ? m_pBoardSupport->IsRegister20Bit0Set(0) : 0;
}

// ---- field wait ----

int CCardMainFunc::WaitNextField(std::uint32_t* puiStatus) {
    return WaitField(puiStatus, kFieldMicrosecondsPal);
}

int CCardMainFunc::WaitField(std::uint32_t* puiStatus, std::uint32_t uiFieldMicroseconds) {
    if (puiStatus == nullptr) {
        return 0;
    }
    const std::uint64_t start = os::GetTickCount64();
    // At 20000 us this is 4 * 20000 / 1000 + 1 = 81 ms before a stalled card is given up on.
    const std::uint64_t limitMs = kFieldWaitPeriods * uiFieldMicroseconds / 1000 + 1;
    for (;;) {
        std::uint32_t status = 0;
        const bool hostClock = m_bSimulation || m_pBoardSupport == nullptr;
        if (hostClock) {
            // No card: the field follows the host clock, which never stops.
            status =
                static_cast<std::uint32_t>(os::GetTickCount64() * 1000 / uiFieldMicroseconds) & 1u;
        } else if (!m_pBoardSupport->GetFrameStatus(&status)) {
            // A failed status read ends the wait at once, without retrying.
            return 0;
        }
        if ((status & 1u) != (m_uiLastField & 1u)) {
            // The whole status is kept, but only its bit 0 is compared on the next call.
            m_uiLastField = status;
            *puiStatus = status;
            return 1;
        }
        // The host clock keeps changing fields, so only a real card can time out.
        if (!hostClock && os::GetTickCount64() - start > limitMs) {
            return 0;
        }
        // Polls about once a millisecond instead of spinning.
        os::Sleep(1);
    }
}
