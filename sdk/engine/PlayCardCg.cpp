// The CG layer of the playout level: the update hand-over between a drawer
// (this process or a CG-only client) and the owner's CG update thread, the
// field-wise update, the clear and the rectangle access.
//
// The shared image and every CG frame hold 720 x 576 pixels in rows of 720,
// whatever the output size; every copy covers only the CG region, the output
// size cut to 720 x 576, so no output size takes a copy outside them.
//
// The drawer waits for the owner's "taken" answer at most kCgTakenWaitMs: an
// owner that has closed, died or holds no free frame gives 0 instead of a
// drawer that waits for ever. "taken" is reset before "ready" is set, so a
// late answer to an update that timed out cannot end the next one early.
#include "engine/PlayCardMainFunc.h"

#include "os/thread.h"

#include <algorithm>
#include <cstring>

namespace {

// The drawer's bound on one update hand-over.
constexpr os::DWORD kCgTakenWaitMs = 2000;

// start + count <= limit without an overflowing sum.
bool Fits(std::uint32_t start, std::uint32_t count, std::uint32_t limit) {
    return start <= limit && count <= limit - start;
}

// Rows first (stride 720 pixels on both sides), `width` pixels of each.
void CopyRows(std::uint32_t* pDest, const std::uint32_t* pSource, std::uint32_t firstRow,
              std::uint32_t step, std::uint32_t rows, std::uint32_t width) {
    for (std::uint32_t row = firstRow; row < rows; row += step) {
        std::memcpy(pDest + std::size_t{row} * kCgWidth, pSource + std::size_t{row} * kCgWidth,
                    std::size_t{width} * 4);
    }
}

} // namespace

std::uint32_t CPlayCardMainFunc::CgRegionWidth() {
    os::CriticalSectionLock lock(&m_csSettings);
    return static_cast<std::uint32_t>(std::clamp(m_nOutputWidth, 0, static_cast<int>(kCgWidth)));
}

std::uint32_t CPlayCardMainFunc::CgRegionHeight() {
    os::CriticalSectionLock lock(&m_csSettings);
    return static_cast<std::uint32_t>(std::clamp(m_nOutputHeight, 0, static_cast<int>(kCgRows)));
}

std::uint32_t* CPlayCardMainFunc::CgBuffer() {
    os::CriticalSectionLock lock(&m_csSettings);
    return m_pCgBuffer;
}

int CPlayCardMainFunc::CgGetBufferAddress(std::uint32_t** ppBuffer) {
    if (ppBuffer == nullptr) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_csSettings);
    *ppBuffer = m_bCgUpdateField ? reinterpret_cast<std::uint32_t*>(m_pCgField) : m_pCgBuffer;
    return 1;
}

int CPlayCardMainFunc::CgGetRectangle(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t* puiWords) {
    std::uint32_t* image = CgBuffer();
    if (image == nullptr || puiWords == nullptr || !Fits(x, width, CgRegionWidth()) ||
        !Fits(y, height, CgRegionHeight())) {
        return 0;
    }
    for (std::uint32_t row = 0; row < height; ++row) {
        std::memcpy(puiWords + std::size_t{row} * width,
                    image + std::size_t{y + row} * kCgWidth + x, std::size_t{width} * 4);
    }
    return 1;
}

int CPlayCardMainFunc::CgSetRectangle(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                      std::uint32_t height, const std::uint32_t* puiWords) {
    std::uint32_t* image = CgBuffer();
    if (image == nullptr || puiWords == nullptr || !Fits(x, width, CgRegionWidth()) ||
        !Fits(y, height, CgRegionHeight())) {
        return 0;
    }
    for (std::uint32_t row = 0; row < height; ++row) {
        std::memcpy(image + std::size_t{y + row} * kCgWidth + x,
                    puiWords + std::size_t{row} * width, std::size_t{width} * 4);
    }
    return 1;
}

int CPlayCardMainFunc::CgUpdateThread() {
    const os::HANDLE handles[2] = {m_hStopEvent, m_hCgReadyCreated};
    while (os::WaitForSingleObject(m_hStopEvent, 0) == os::WAIT_TIMEOUT) {
        // The stop event ends the wait too: a destructor that stops the
        // threads without Close's "ready" still finds this thread.
        const os::DWORD r = os::WaitForMultipleObjects(2, handles, os::FALSE, os::INFINITE);
        if (r != os::WAIT_OBJECT_0 + 1) {
            if (r == os::WAIT_FAILED) {
                break;
            }
            continue;
        }
        MediaFrame frame{};
        while (!m_CgFrames.m_qFree.Peek(&frame, 0)) {
            if (StopRequested()) {
                return 0;
            }
            os::Sleep(1);
        }
        if (StopRequested()) {
            return 0;
        }
        const std::uint32_t* image = CgBuffer();
        if (image != nullptr && frame.pBuffer != nullptr) {
            CopyRows(reinterpret_cast<std::uint32_t*>(frame.pBuffer), image, 0, 1, CgRegionHeight(),
                     CgRegionWidth());
        }
        m_CgFrames.m_qFree.Pop();
        frame.rtTimeStamp = 0;
        frame.bDiscontinuity = 0;
        m_CgFrames.m_qFilled.Push(frame);
        os::SetEvent(m_hCgTakenCreated);
    }
    return 0;
}

int CPlayCardMainFunc::CgUpdateOneFrame() {
    if (m_hCgReady == nullptr || m_hCgTaken == nullptr) {
        // An owner that only plays (open mode 1) leaves the drawing to a
        // CG-only client: nothing to hand over.
        return 1;
    }
    os::CriticalSectionLock lock(&m_csCgUpdate);
    os::ResetEvent(m_hCgTaken);
    os::SetEvent(m_hCgReady);
    return os::WaitForSingleObject(m_hCgTaken, kCgTakenWaitMs) == os::WAIT_OBJECT_0 ? 1 : 0;
}

int CPlayCardMainFunc::CgUpdateOneField() {
    os::CriticalSectionLock update(&m_csCgUpdate);
    std::uint32_t* image = CgBuffer();
    if (image == nullptr || m_pCgField == nullptr) {
        return 0;
    }
    int count = 0;
    {
        os::CriticalSectionLock lock(&m_csSettings);
        count = m_nCgFieldCount;
    }
    const bool second = (count & 1) != 0;
    CopyRows(image, reinterpret_cast<const std::uint32_t*>(m_pCgField), second ? 1 : 0, 2,
             CgRegionHeight(), CgRegionWidth());
    const int result = second ? CgUpdateOneFrame() : 1;
    os::CriticalSectionLock lock(&m_csSettings);
    // A switch of the field mode meanwhile started the count afresh.
    if (m_nCgFieldCount == count) {
        m_nCgFieldCount = count + 1;
    }
    return result;
}

int CPlayCardMainFunc::CgClearScreen() {
    std::uint32_t* image = CgBuffer();
    if (image == nullptr) {
        return 0;
    }
    const std::uint32_t width = CgRegionWidth();
    const std::uint32_t rows = CgRegionHeight();
    for (std::uint32_t row = 0; row < rows; ++row) {
        std::memset(image + std::size_t{row} * kCgWidth, 0, std::size_t{width} * 4);
    }
    return CgUpdateOneFrame();
}

int CPlayCardMainFunc::EnableCgOverlay() {
    os::CriticalSectionLock lock(&m_csSettings);
    m_bCgOverlay = 1;
    return 1;
}

int CPlayCardMainFunc::DisableCgOverlay() {
    os::CriticalSectionLock lock(&m_csSettings);
    m_bCgOverlay = 0;
    return 1;
}

int CPlayCardMainFunc::EnableCGUpdateField() {
    os::CriticalSectionLock lock(&m_csSettings);
    m_bCgUpdateField = 1;
    // The next two field calls make one frame, whatever came before.
    m_nCgFieldCount = 0;
    return 1;
}

int CPlayCardMainFunc::DisableCGUpdateField() {
    os::CriticalSectionLock lock(&m_csSettings);
    m_bCgUpdateField = 0;
    m_nCgFieldCount = 0;
    return 1;
}

int CPlayCardMainFunc::SetCgBufferAddress(std::uint32_t* puiBuffer) {
    if (puiBuffer == nullptr) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_csSettings);
    m_pCgBuffer = puiBuffer;
    return 1;
}
