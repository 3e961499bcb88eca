#include "engine/Vx7000castMainFunc.h"

CVx7000castMainFunc::CVx7000castMainFunc(int nCardNumber, CIoCardBoardSupport* pBoardSupport,
                                         CDmaManager* pDmaManager)
    : CPlayCardMainFunc(nCardNumber, pBoardSupport, pDmaManager) {}

CVx7000castMainFunc::~CVx7000castMainFunc() {
    // The output threads call this object's operations until they end; a
    // card deleted without a close stops them before its levels go.
    StopThreads();
}
