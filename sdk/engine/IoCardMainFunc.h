// The I/O-card level of the main function: the layout of the card's buffer
// rings for the two channels, as stCardBuffer descriptor tables from which
// the engine's stream objects take their rings.
#pragma once

#include "engine/CardBuffer.h"
#include "engine/CardMainFunc.h"

class CDmaManager;

class CIoCardMainFunc : public CCardMainFunc {
public:
    // The DMA manager is kept and not used at this level.
    CIoCardMainFunc(CBoardSupport* pBoardSupport, CDmaManager* pDmaManager);
    ~CIoCardMainFunc() override;

    // Runs the generic level; when both flags are set (the first open in the
    // process that created the card's shared block) writes entries 0 and 1 of
    // the four descriptor tables.
    int Initial(int bFirstProcess, int bFirstLocalOpen) override;

    // Audio streams resample between 48 kHz and the card's rate; the playout
    // card's open switches it off.
    int m_bResampleAudio;
    // Raw-audio word layout: wider audio buffers; nothing sets it.
    int m_bRawAudio;
    // Streams of each kind, in the order of CardBufferKind.
    int m_anStreamCount[kCardBufferKinds];
    // One table per kind (CardBufferKind), entry n for channel n.
    stCardBuffer m_astCardBuffer[kCardBufferKinds][kCardBufferTableSize];
    CDmaManager* m_pDmaManager;

private:
    void FillCardBuffers();
};
