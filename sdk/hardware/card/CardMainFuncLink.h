// What the card open needs of the engine of one opened card (its main function), seen from
// the hardware layer. The card's open protocol hands the fields over and calls Initial at its
// end, SetSimulationMode in no-card mode and Close first in its close protocol; the engine's
// main-function family implements it, so the hardware layer names no engine class.
#pragma once

#include <cstdint>
#include <string>

class ICardMainFunc {
public:
    virtual ~ICardMainFunc() = default;

    // Sets up the engine for one open of the card. bFirstProcess: this process created the
    // card's shared block; bFirstLocalOpen: the first open of the card object. 1 when the
    // engine is ready, 0 when the open must fail. Called on the host's thread by the card
    // open, never concurrently with another operation of the engine.
    virtual int Initial(int bFirstProcess, int bFirstLocalOpen) = 0;

    // Takes down what Initial set up. bLastProcess: no process keeps the card open;
    // bLastLocalClose: this process closes its last open. 0 when a resource could not be
    // released (the card close then fails and keeps every object). Same threading as Initial.
    virtual int Close(int bLastProcess, int bLastLocalClose) = 0;

    // No-card mode: the engine does not wait for the card. Returns 1.
    virtual int SetSimulationMode() = 0;

    // ---- handed over by the card open ----
    std::string m_strCardName;      // prefix of the card's named kernel objects
    std::uint32_t m_uiOpenMode = 0; // 0 owner with playback and CG, 1 owner, 2 CG-only client
    std::uint32_t m_uiCardType = 0; // card type id the card opens with
    std::uint32_t m_uiPciDeviceId = 0;
    std::uint32_t m_uiHostChipset = 0;
};
