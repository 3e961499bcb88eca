// The engine's fade: a per-pixel blend mask computed from a mask picture, a
// pattern picture and a level that steps down once per application, and the
// blend of two packed 4:2:2 pictures with it. Pictures are 720 x 576 pixels
// of two bytes; the first byte of a pixel is the one the mask reads.
//
// Every operation takes the object's lock; any thread.
#pragma once

#include "os/sync.h"

#include <cstdint>

class CEffectFadeInOut {
public:
    CEffectFadeInOut();
    virtual ~CEffectFadeInOut();
    CEffectFadeInOut(const CEffectFadeInOut&) = delete;
    CEffectFadeInOut& operator=(const CEffectFadeInOut&) = delete;

    // Level := 255.
    virtual int TriggerTransform();
    // Copies width x height pixels (null: all 0xFF) and keeps the size the
    // mask is computed for; 0 above 720 x 576.
    virtual int SetMaskImage(const std::uint8_t* pPicture, int nWidth, int nHeight);
    virtual int SetPatternImage(const std::uint8_t* pPicture, int nWidth, int nHeight);
    // Level := 255 - percent x 255 / 100; 0 above 100.
    virtual int SetLevel(int nPercent);
    // (255 - level) x 100 / 255.
    virtual int GetLevel(int* pnPercent);
    virtual int SetMode(int nMode);
    virtual int GetMode(int* pnMode);
    // Step := 255 / (duration x 128 / 100), 255 for a quotient of 0; 0 for a
    // duration above 100 or below 0.
    virtual int SetDuration(int nDuration);
    // Computes the mask, steps the level down (mode 2) and blends A over B
    // into the output; 0 for a null picture, else the blend's result.
    virtual int Apply(const std::uint8_t* pA, const std::uint8_t* pB, std::uint8_t* pOutput,
                      int nBytesPerLine, int nLines, int nStride);

    os::CRITICAL_SECTION m_cs;
    int m_nLevel = 0;
    int m_nMode = 2;
    int m_nStep = 255;
    std::uint8_t* m_pMask = nullptr;
    std::uint8_t* m_pPattern = nullptr;
    std::uint8_t* m_pAlpha = nullptr;
    std::uint8_t* m_pSpare[2] = {};
    int m_nWidth = 720;
    int m_nHeight = 576;
};
