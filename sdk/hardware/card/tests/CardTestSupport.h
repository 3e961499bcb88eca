// Shared pieces of the card-object tests: the card's shared counts and relay
// bits as another process sees them, the log text, and the kit's object graph
// with a board support and main function that record the protocol's calls and
// fail where a test asks.
#pragma once

#include "os_testing/os_testing.h"
#include "sdk_testing/CardStack.h"

#include "api/SdkApi.h"
#include "engine/Vx7000castMainFunc.h"
#include "hardware/board/BoardSupport.h"
#include "hardware/card/BaseCard.h"

#include "cardsim/control.h"

#include <cstdint>
#include <string>

namespace cardtest {

// The shared block of card n, read through a handle of our own.
struct Counts {
    bool exists = false;
    std::uint32_t open = 0;
    std::uint32_t playback = 0;
    std::uint32_t cg = 0;
    bool operator==(const Counts&) const = default;
};
Counts SharedCounts(std::uint32_t card);

// The eight bypass relays as the card's FPGA holds them: bit n for video
// relay n, bit 4 + n for audio relay n (relays without a register bit on
// this card family read 0).
unsigned RelayBits(const cardsim::Card& card);
// Sets every relay bit of the FPGA to `on`.
void SetRelayBits(cardsim::Card& card, bool on);

// Whether a named object of the kind exists.
using ostesting::MappingExists;
using ostesting::MutexExists;

// Everything written to the log folder so far.
std::string LogText(const std::string& folder);

// A board support that counts the protocol's calls and fails on request.
class ProbeBoard : public CVx7000castBoardSupport {
public:
    using CVx7000castBoardSupport::CVx7000castBoardSupport;

    int ReloadFpga() override;
    int InitializeBoard() override;
    int LoadSettings() override;
    int UninitializeBoard() override;
    int ClosePciBridge(int bLastProcess) override;
    int GetFpgaVersion(std::uint32_t* puiVersion) override;
    int SetVideoRelayMode(std::uint32_t uiRelay, int iMode) override;

    int reloads = 0;
    int initializes = 0;
    int loads = 0;
    int writeBackDuringLoad = -1;
    int uninitializes = 0;
    int pciCloses = 0;
    int lastPciCloseFlag = -1;
    int relaySets = 0;
    bool failFpgaVersion = false;
    bool failInitialize = false;
    bool failRelays = false;
};

// A main function whose Initial or Close fails (after doing its work) on request.
class ProbeMainFunc : public CVx7000castMainFunc {
public:
    using CVx7000castMainFunc::CVx7000castMainFunc;
    int Initial(int bFirstProcess, int bFirstLocalOpen) override;
    int Close(int bLastProcess, int bLastLocalClose) override;

    int initials = 0;
    int closes = 0;
    bool failInitial = false;
    bool failClose = false;
};

// The object graph of one card, built as the card open builds it, with the
// probes in place of the board support and the main function.
using ProbeCard = sdktest::CardStack<ProbeBoard, ProbeMainFunc>;

} // namespace cardtest
