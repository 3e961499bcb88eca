// The generic level of the per-card engine object ("main function").
//
// The card open builds one main-function object per opened card, writes the
// fields it hands over (card name, open mode, card type, PCI device id, host
// chipset class), calls Initial at the end of its open protocol and Close
// first in its close protocol, then deletes the object. Every level above
// overrides only what differs. Operations return int 1 on success, 0 on
// failure.
#pragma once

#include "hardware/card/CardMainFuncLink.h"

#include <cstdint>
#include <string>

class CBoardSupport;

class CCardMainFunc : public ICardMainFunc {
public:
    // The board support is kept and not owned.
    explicit CCardMainFunc(CBoardSupport* pBoardSupport);
    ~CCardMainFunc() override;
    CCardMainFunc(const CCardMainFunc&) = delete;
    CCardMainFunc& operator=(const CCardMainFunc&) = delete;

    // The card open's interface (see ICardMainFunc): the generic level resets the last
    // field seen on the first open and the last close, and SetSimulationMode sets m_bSimulation.
    int Initial(int bFirstProcess, int bFirstLocalOpen) override;
    int Close(int bLastProcess, int bLastLocalClose) override;
    int SetSimulationMode() override;

    int m_bSimulation; // no-card mode
    CBoardSupport* m_pBoardSupport;
    std::uint32_t* m_pCgBuffer; // the 32-bit CG image the accessors work on
    std::uint32_t m_uiLastField;
};
