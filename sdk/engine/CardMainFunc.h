// The generic level of the per-card engine object ("main function").
//
// The card open builds one main-function object per opened card, writes the
// fields it hands over (card name, open mode, card type, PCI device id, host
// chipset class), calls Initial at the end of its open protocol and Close
// first in its close protocol, then deletes the object. Every level above
// overrides only what differs. Operations return int 1 on success, 0 on
// failure.
#pragma once

#include <cstdint>
#include <string>

class CBoardSupport;

class CCardMainFunc {
public:
    // The board support is kept and not owned.
    explicit CCardMainFunc(CBoardSupport* pBoardSupport);
    virtual ~CCardMainFunc();
    CCardMainFunc(const CCardMainFunc&) = delete;
    CCardMainFunc& operator=(const CCardMainFunc&) = delete;

    // Sets up the engine for one open of the card. bFirstProcess: this process
    // created the card's shared block; bFirstLocalOpen: the first open of the
    // card object. 1 when the engine is ready, 0 when the open must fail.
    // Called on the host's thread by the card open, never concurrently with
    // another operation of the engine.
    virtual int Initial(int bFirstProcess, int bFirstLocalOpen);

    // Takes down what Initial set up. bLastProcess: no process keeps the card
    // open; bLastLocalClose: this process closes its last open. 0 when a
    // resource could not be released (the card close then fails and keeps
    // every object). Same threading as Initial.
    virtual int Close(int bLastProcess, int bLastLocalClose);

    // No-card mode: the engine does not wait for the card. Returns 1.
    virtual int SetSimulationMode();

    // ---- handed over by the card open ----
    std::string m_strCardName;  // prefix of the card's named kernel objects
    std::uint32_t m_uiOpenMode; // 0 owner with playback and CG, 1 owner, 2 CG-only client
    std::uint32_t m_uiCardType; // card type id the card opens with
    std::uint32_t m_uiPciDeviceId;
    std::uint32_t m_uiHostChipset;

    int m_bSimulation; // no-card mode
    CBoardSupport* m_pBoardSupport;
    std::uint32_t* m_pCgBuffer; // the 32-bit CG image the accessors work on
    std::uint32_t m_uiLastField;
};
