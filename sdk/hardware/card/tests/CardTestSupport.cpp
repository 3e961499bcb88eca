/*
 * Gives the card tests a view of the card from outside the card object: its shared block, its
 * relay bits and the log folder's text. It also supplies probe subclasses of the board support and
 * the main function. Each probe override first updates its counters, then returns 0 on its failure
 * flag or hands on to the base class, so a test can see how far an open or close got before a step
 * failed.
 */
#include "CardTestSupport.h"

#include "os/mapping.h"
#include "os/sync.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace cardtest {

// Opens the block by name: kCardName, then "CardFileMappingObject", then the card number, so card
// 10 reads the mapping ending in 10. A missing mapping gives the default Counts with exists false.
// The handle is closed before returning so this check does not itself keep the named block alive.
Counts SharedCounts(std::uint32_t card) {
    Counts c;
    std::string name = std::string(kCardName) + "CardFileMappingObject" + std::to_string(card);
    os::HANDLE h = os::OpenFileMappingA(os::FILE_MAP_ALL_ACCESS, os::FALSE, name.c_str());
    if (h == nullptr) {
        return c;
    }
    // Size 0 maps the whole block; if the mapping fails, exists also stays false.
    if (auto* info = static_cast<stCardSharedInfo*>(
            os::MapViewOfFile(h, os::FILE_MAP_ALL_ACCESS, 0, 0, 0))) {
        c.exists = true;
        c.open = info->uiOpenCount;
        c.playback = info->uiPlaybackUsers;
        c.cg = info->uiCgUsers;
        os::UnmapViewOfFile(info);
    }
    os::CloseHandle(h);
    return c;
}

namespace {

// Control words of a card with PCI device 0x7A00.
constexpr std::uint32_t kCtrl0 = 16;
constexpr std::uint32_t kCtrl1 = 144;

struct RelayBit {
    unsigned bit; // position in RelayBits
    std::uint32_t reg;
    std::uint32_t regBit;
};
// The card family's relays: video 0 CTRL1.20, video 1 CTRL0.0, audio 0
// CTRL1.21, audio 1 CTRL1.22.
constexpr RelayBit kRelays[] = {{0, kCtrl1, 20}, {1, kCtrl0, 0}, {4, kCtrl1, 21}, {5, kCtrl1, 22}};

} // namespace

unsigned RelayBits(const cardsim::Card& card) {
    unsigned bits = 0;
    for (const RelayBit& r : kRelays) {
        // With all four relay bits set the result is 1 + 2 + 16 + 32 = 0x33, the value the tests
        // expect after an open without the keep-relays flag.
        if (card.FpgaRegister(r.reg) & (1u << r.regBit)) {
            bits |= 1u << r.bit;
        }
    }
    return bits;
}

void SetRelayBits(cardsim::Card& card, bool on) {
    for (const RelayBit& r : kRelays) {
        std::uint32_t v = card.FpgaRegister(r.reg);
        card.SetFpgaRegister(r.reg, on ? (v | (1u << r.regBit)) : (v & ~(1u << r.regBit)));
    }
}

std::string LogText(const std::string& folder) {
    std::string all;
    std::error_code ec;
    // The error_code overload yields no entries for a missing folder, which gives an empty string;
    // files are joined in directory iteration order.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::ifstream in(entry.path());
        std::stringstream s;
        s << in.rdbuf();
        all += s.str();
    }
    return all;
}

int ProbeBoard::ReloadFpga() {
    ++reloads;
    return CVx7000castBoardSupport::ReloadFpga();
}

int ProbeBoard::InitializeBoard() {
    ++initializes;
    if (failInitialize) {
        return 0;
    }
    return CVx7000castBoardSupport::InitializeBoard();
}

int ProbeBoard::LoadSettings() {
    ++loads;
    // Records the write-back switch as it stands during the load, before the base call, so a test
    // can check that it was off then and restored afterwards.
    writeBackDuringLoad = m_bEepromWriteBack;
    return CVx7000castBoardSupport::LoadSettings();
}

int ProbeBoard::UninitializeBoard() {
    ++uninitializes;
    return CVx7000castBoardSupport::UninitializeBoard();
}

int ProbeBoard::ClosePciBridge(int bLastProcess) {
    ++pciCloses;
    lastPciCloseFlag = bLastProcess;
    return CVx7000castBoardSupport::ClosePciBridge(bLastProcess);
}

int ProbeBoard::GetFpgaVersion(std::uint32_t* puiVersion) {
    if (failFpgaVersion) {
        return 0;
    }
    return CVx7000castBoardSupport::GetFpgaVersion(puiVersion);
}

int ProbeBoard::SetVideoRelayMode(std::uint32_t uiRelay, int iMode) {
    ++relaySets;
    if (failRelays) {
        return 0;
    }
    return CVx7000castBoardSupport::SetVideoRelayMode(uiRelay, iMode);
}

// The base Initial runs in full before its result is overridden, so a requested failure still
// leaves the engine started and in need of its Close.
int ProbeMainFunc::Initial(int bFirstProcess, int bFirstLocalOpen) {
    ++initials;
    int r = CVx7000castMainFunc::Initial(bFirstProcess, bFirstLocalOpen);
    return failInitial ? 0 : r;
}

int ProbeMainFunc::Close(int bLastProcess, int bLastLocalClose) {
    ++closes;
    int r = CVx7000castMainFunc::Close(bLastProcess, bLastLocalClose);
    return failClose ? 0 : r;
}

} // namespace cardtest
