// Which simulated cards exist, and where their state lives.
//
// A configuration is a short text of `key = value` lines (or `;`-separated
// items on one line):
//
//   instance    = <name>          names the cards' shared blocks (default "default")
//   state_dir   = <path>          persistent card state (EEPROM, configuration device)
//   host_bridge = 0x29908086      identification of the host bridge (device << 16 | vendor)
//   cards       = <n>             n cards with default values (0: no card, no driver)
//   prefault    = 0 | 1           fault in every view of a card's shared block as it is attached
//   card        = [id=0x7A00] [vendor=0x544E] [device=0x7A00] [fpga=0x050104] [board=0x010000]
//                 [signals=0xFFFF] [configdev=0x12] [mapped=0]
//
// The first `card` line replaces the default card list; each further one adds
// a card. Numbers are decimal or 0x-prefixed hexadecimal; `#` starts a comment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cardsim {

// Environment variable holding a configuration text.
inline constexpr const char* kConfigTextEnv = "VX_CARDSIM";
// Environment variable naming a configuration file (read before the text).
inline constexpr const char* kConfigFileEnv = "VX_CARDSIM_CONFIG";

struct CardConfig {
    std::uint16_t vendorId = 0x544E;
    std::uint16_t deviceId = 0x7A00;
    std::uint32_t cardId = 0x7A00;
    std::uint32_t fpgaVersion = 0x050104;
    std::uint32_t boardVersion = 0x010000;
    bool boardVersionGiven = false; // a new EEPROM image carries the board version
    std::uint32_t signals = 0xFFFF; // video decoder inputs with a signal, bit n for input n
    // Silicon id of the FPGA's configuration device: 0x10 (1 Mbit), 0x12 (4
    // Mbit), 0x14 (16 Mbit); another id answers as a 1 Mbit device.
    std::uint32_t configDeviceId = 0x12;
    // The driver maps the FPGA's registers (BAR 3), and the configuration
    // pins (BAR 2 while configuration access is selected), as windows whose
    // every load and store reaches the card; else it answers address 0 and
    // the SDK goes by BAR-space requests.
    bool mappedWindows = false;
};

struct SystemConfig {
    std::string instance = "default";
    std::string stateDir; // empty: the per-user default (DefaultStateDir)
    std::uint32_t hostBridgeId = 0x29908086;
    std::vector<CardConfig> cards = std::vector<CardConfig>(1);
    // Each view of a card's shared block (its played pictures' record, its rings and memory: some
    // 200 MB) is faulted in as it is attached, at once, rather than page by page as the card
    // first plays, which it does under the card's lock: sixteen cards on the host's clock then
    // held each other's output for up to a third of a second in their first seconds. For load
    // runs; tests that attach cards by the hundred leave it off.
    bool prefault = false;
};

// Applies the configuration text to `config`, item by item. Returns an empty
// string on success, else a description of the first bad item (the items
// before it stay applied). Any thread.
std::string ApplyConfigText(std::string_view text, SystemConfig& config);

// The configuration of this process: the defaults, then the file named by
// VX_CARDSIM_CONFIG, then the text in VX_CARDSIM. A bad file or text is
// reported on the debugger output and the defaults are kept for what it did
// not set. Reads the environment: call it where no other thread changes it.
SystemConfig LoadConfig();

// The folder persistent state goes to when the configuration names none:
// $XDG_STATE_HOME/vx7000cast-cardsim, else ~/.local/state/vx7000cast-cardsim.
std::string DefaultStateDir();

// The name of the named shared block of card `index` of the configuration's
// instance. The instance is a plain key: any text is allowed.
std::string CardBlockName(const SystemConfig& config, int index);

} // namespace cardsim
