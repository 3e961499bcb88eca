#include "engine/Vx7000castMainFunc.h"

CVx7000castMainFunc::CVx7000castMainFunc(int nCardNumber, CIoCardBoardSupport* pBoardSupport,
                                         CDmaManager* pDmaManager)
    : CPlayCardMainFunc(nCardNumber, pBoardSupport, pDmaManager) {}

CVx7000castMainFunc::~CVx7000castMainFunc() {
    // The threads run the levels' bodies through virtual calls: they end here, before the
    // destructors of the levels below change the object's type under them.
    StopThreads();
}
