/*
 * Keeps a mask picture, a pattern picture and a fade level, and on each Apply turns them into a
 * per-pixel alpha picture that drives a masked blend of two pictures. The setters and Apply share
 * one critical section, so a level, mode or picture change lands between two applications, never
 * during one. Apply is where the level moves: in mode 2 it drops by the step that SetDuration
 * derived. TriggerTransform restarts the fade at full level.
 */
#include "engine/EffectFadeInOut.h"

#include "frameops/MediaBufferOps.h"

#include "os/memory.h"

#include <cstring>
#include <initializer_list>

namespace {

// Every picture buffer is sized for this largest frame, whatever size the setters are given, so
// row addressing can always use this width as its stride.
constexpr int kMaxWidth = 720;
constexpr int kMaxHeight = 576;
constexpr std::size_t kPictureBytes = kMaxWidth * kMaxHeight * 2;

std::uint8_t* NewPicture() {
    // Zeroed, so until a mask is set every alpha comes out 0.
    return static_cast<std::uint8_t*>(os::AllocateZeroedAligned(kPictureBytes, 16));
}

// Returns 0 and leaves the target untouched for a null target or a size outside 0..720 x 0..576,
// so a rejected picture never changes the kept size.
int SetPicture(std::uint8_t* target, const std::uint8_t* picture, int width, int height) {
    if (target == nullptr || width < 0 || height < 0 || width > kMaxWidth || height > kMaxHeight) {
        return 0;
    }
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 2;
    if (picture != nullptr) {
        std::memcpy(target, picture, bytes);
    } else {
        std::memset(target, 0xFF, bytes);
    }
    return 1;
}

} // namespace

// All five buffers are allocated here and freed only in the destructor, so the setters just copy
// into them.
CEffectFadeInOut::CEffectFadeInOut() {
    os::InitializeCriticalSection(&m_cs);
    m_pMask = NewPicture();
    m_pPattern = NewPicture();
    m_pAlpha = NewPicture();
    m_pSpare[0] = NewPicture();
    m_pSpare[1] = NewPicture();
}

CEffectFadeInOut::~CEffectFadeInOut() {
    for (std::uint8_t* p : {m_pMask, m_pPattern, m_pAlpha, m_pSpare[0], m_pSpare[1]}) {
        os::_aligned_free(p);
    }
    os::DeleteCriticalSection(&m_cs);
}

int CEffectFadeInOut::TriggerTransform() {
    os::CriticalSectionLock lock(&m_cs);
    m_nLevel = 255;
    return 1;
}

int CEffectFadeInOut::SetMaskImage(const std::uint8_t* pPicture, int nWidth, int nHeight) {
    os::CriticalSectionLock lock(&m_cs);
    if (!SetPicture(m_pMask, pPicture, nWidth, nHeight)) {
        return 0;
    }
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    return 1;
}

int CEffectFadeInOut::SetPatternImage(const std::uint8_t* pPicture, int nWidth, int nHeight) {
    os::CriticalSectionLock lock(&m_cs);
    if (!SetPicture(m_pPattern, pPicture, nWidth, nHeight)) {
        return 0;
    }
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    return 1;
}

int CEffectFadeInOut::SetLevel(int nPercent) {
    os::CriticalSectionLock lock(&m_cs);
    if (nPercent > 100 || nPercent < 0) {
        return 0;
    }
    // Worked example: 50 percent gives 255 - 12750 / 100 = 255 - 127 = 128.
    m_nLevel = 255 - nPercent * 255 / 100;
    return 1;
}

// Integer division makes the round trip lossy: level 128 reads back as 127 x 100 / 255 = 49, not
// 50.
int CEffectFadeInOut::GetLevel(int* pnPercent) {
    os::CriticalSectionLock lock(&m_cs);
    if (pnPercent == nullptr) {
        return 0;
    }
    *pnPercent = (255 - m_nLevel) * 100 / 255;
    return 1;
}

int CEffectFadeInOut::SetMode(int nMode) {
    os::CriticalSectionLock lock(&m_cs);
    m_nMode = nMode;
    return 1;
}

int CEffectFadeInOut::GetMode(int* pnMode) {
    os::CriticalSectionLock lock(&m_cs);
    if (pnMode == nullptr) {
        return 0;
    }
    *pnMode = m_nMode;
    return 1;
}

int CEffectFadeInOut::SetDuration(int nDuration) {
    os::CriticalSectionLock lock(&m_cs);
    // A negative duration would make a negative step, driving the level up
    // past 255 at each application.
    if (nDuration > 100 || nDuration < 0) {
        return 0;
    }
    // Scales 0..100 onto 0..128 applications. For example, 50 gives f = 64 and a step of 255 / 64
    // = 3, so the level goes from 255 to 0 in 85 mode-2 applications, while 100 gives a step of 1
    // (255 applications). A duration of 0 makes f 0; that case, and a duration of 1, give a step
    // of 255, which fades in one application.
    const int f = nDuration * 128 / 100;
    m_nStep = f == 0 ? 255 : 255 / f;
    return 1;
}

int CEffectFadeInOut::Apply(const std::uint8_t* pA, const std::uint8_t* pB, std::uint8_t* pOutput,
                            int nBytesPerLine, int nLines, int nStride) {
    os::CriticalSectionLock lock(&m_cs);
    if (pA == nullptr || pB == nullptr || pOutput == nullptr || m_pAlpha == nullptr) {
        return 0;
    }
    for (int r = 0; r < m_nHeight; ++r) {
        for (int c = 0; c < m_nWidth; ++c) {
            // Offset of the pixel's first byte, using the full 720-pixel row as stride. The mask
            // and pattern are read, and the alpha written, only at that byte.
            const std::size_t at = (static_cast<std::size_t>(r) * kMaxWidth + c) * 2;
            const int p = m_pPattern[at];
            const int m = m_pMask[at];
            int alpha = 0;
            if (p == 0) {
                alpha = m;
            } else {
                const int b = m * m_nLevel / 255;
                // The pattern caps alpha at 255 - p. For example, m = 200, level = 128 and p = 100
                // give b = 100; since 155 > 100, alpha is 155. At level 255 with m = 255, b = 255
                // and alpha is 255.
                alpha = 255 - b > p ? 255 - p : b;
            }
            const auto value = static_cast<std::uint16_t>(alpha);
            std::memcpy(m_pAlpha + at, &value, 2);
        }
    }
    if (m_nMode == 2 && m_nLevel > 0) {
        // Clamped so the level never goes below 0; the condition above also stops stepping once it
        // reaches 0.
        m_nLevel = m_nLevel - m_nStep < 0 ? 0 : m_nLevel - m_nStep;
    }
    // Line length is passed in pixels, halving the byte count because each pixel is two bytes.
    return CMediaBufferOps().BlendWithMask(pA, pB, pOutput, m_pAlpha, nBytesPerLine / 2, nLines,
                                           nStride);
}
