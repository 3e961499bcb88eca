// The model level of the main function: the class the card open builds, one
// object per opened card.
#pragma once

#include "engine/PlayCardMainFunc.h"

class CVx7000castMainFunc : public CPlayCardMainFunc {
public:
    // nCardNumber 0 to 15; the board support and the DMA manager are kept,
    // not owned. After construction the audio resampling flag is 1.
    CVx7000castMainFunc(int nCardNumber, CIoCardBoardSupport* pBoardSupport,
                        CDmaManager* pDmaManager);
    ~CVx7000castMainFunc() override;
};
