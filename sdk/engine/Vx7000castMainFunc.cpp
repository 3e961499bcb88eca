#include "engine/Vx7000castMainFunc.h"

CVx7000castMainFunc::CVx7000castMainFunc(int nCardNumber, CIoCardBoardSupport* pBoardSupport,
                                         CDmaManager* pDmaManager)
    : CPlayCardMainFunc(nCardNumber, pBoardSupport, pDmaManager) {}

CVx7000castMainFunc::~CVx7000castMainFunc() {
    StopStatusServer();
    // The threads run the levels' bodies through virtual calls: they end here, before the
    // destructors of the levels below change the object's type under them.
    StopThreads();
}

int CVx7000castMainFunc::Initial(int bFirstProcess, int bFirstLocalOpen) {
    if (!CPlayCardMainFunc::Initial(bFirstProcess, bFirstLocalOpen)) {
        return 0;
    }
    return StartStatusServer();
}

int CVx7000castMainFunc::Close(int bLastProcess, int bLastLocalClose) {
    StopStatusServer();
    return CPlayCardMainFunc::Close(bLastProcess, bLastLocalClose);
}
