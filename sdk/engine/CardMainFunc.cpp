#include "engine/CardMainFunc.h"

CCardMainFunc::CCardMainFunc(CBoardSupport* pBoardSupport)
    : m_bSimulation(0), m_pBoardSupport(pBoardSupport), m_pCgBuffer(nullptr), m_uiLastField(0) {}

CCardMainFunc::~CCardMainFunc() = default;

int CCardMainFunc::Initial(int bFirstProcess, int bFirstLocalOpen) {
    (void)bFirstProcess;
    if (bFirstLocalOpen) {
        m_uiLastField = 0;
    }
    return 1;
}

int CCardMainFunc::Close(int bLastProcess, int bLastLocalClose) {
    (void)bLastProcess;
    if (bLastLocalClose) {
        m_uiLastField = 0;
    }
    return 1;
}

int CCardMainFunc::SetSimulationMode() {
    m_bSimulation = 1;
    return 1;
}
