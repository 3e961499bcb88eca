#include "engine/Vx7000castMainFunc.h"

CVx7000castMainFunc::CVx7000castMainFunc(int nCardNumber, CIoCardBoardSupport* pBoardSupport,
                                         CDmaManager* pDmaManager)
    : CPlayCardMainFunc(nCardNumber, pBoardSupport, pDmaManager) {}

CVx7000castMainFunc::~CVx7000castMainFunc() = default;
