/*
 * Parses the simulator's configuration text into a SystemConfig and derives where per-card state
 * is kept and what each card's shared block is called. LoadConfig applies a file named by one
 * environment variable, then inline text from another, both onto the same config, so later items
 * override earlier ones. ApplyConfigText splits items on semicolons and newlines, drops everything
 * after '#', and stops at the first bad item, leaving the items before it applied. ParseCard and
 * ParseNumber check each card field and number against its range.
 */
#include "cardsim/config.h"

#include "os/process.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

namespace cardsim {

namespace {

// Yields an empty view when the text is all blanks; otherwise cuts leading and trailing spaces,
// tabs, CR and LF.
std::string_view Trim(std::string_view s) {
    const char* blanks = " \t\r\n";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) {
        return {};
    }
    size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

// Base 0 lets strtoull take decimal, 0x hex and leading-zero octal, so "16" and "0x10" both give
// 16 while "010" gives 8. The whole trimmed text must be consumed and the value must not exceed
// max; out is left untouched on any failure.
bool ParseNumber(std::string_view text, std::uint64_t max, std::uint64_t& out) {
    std::string s(Trim(text));
    // Signs are refused here because strtoull would accept "-1" and wrap it to the largest value,
    // which could then pass the max check.
    if (s.empty() || s[0] == '-' || s[0] == '+') {
        return false;
    }
    // Cleared so that an ERANGE seen below comes from this call alone.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno != 0 || end == s.c_str() || *end != '\0' || v > max) {
        return false;
    }
    out = v;
    return true;
}

// Reads whitespace-separated name=value words; a field may repeat and the last one wins, and
// fields not named keep CardConfig's defaults. vendor and device are limited to 16 bits, all
// others to 32. Returns the first error text, or empty on success, possibly after some fields were
// already set.
std::string ParseCard(std::string_view args, CardConfig& card) {
    std::istringstream in{std::string(args)};
    std::string word;
    while (in >> word) {
        size_t eq = word.find('=');
        if (eq == std::string::npos) {
            return "card: expected name=value, got '" + word + "'";
        }
        std::string name = word.substr(0, eq);
        if (name != "id" && name != "vendor" && name != "device" && name != "fpga" &&
            name != "board" && name != "signals" && name != "configdev" && name != "mapped") {
            return "card: unknown field '" + name + "'";
        }
        std::uint64_t v = 0;
        bool is16 = name == "vendor" || name == "device";
        if (!ParseNumber(std::string_view(word).substr(eq + 1), is16 ? 0xFFFF : 0xFFFFFFFF, v)) {
            return "card: bad number in '" + word + "'";
        }
        if (name == "id") {
            card.cardId = static_cast<std::uint32_t>(v);
        } else if (name == "vendor") {
            card.vendorId = static_cast<std::uint16_t>(v);
        } else if (name == "device") {
            card.deviceId = static_cast<std::uint16_t>(v);
        } else if (name == "fpga") {
            card.fpgaVersion = static_cast<std::uint32_t>(v);
        } else if (name == "signals") {
            card.signals = static_cast<std::uint32_t>(v);
        } else if (name == "mapped") {
            // mapped passes the 32-bit range check first, so it needs its own 0-or-1 test.
            if (v > 1) {
                return "card: mapped is 0 or 1, got '" + word + "'";
            }
            card.mappedWindows = v == 1;
        } else if (name == "configdev") {
            // Only the low byte is kept, so configdev=0x112 silently becomes 0x12.
            card.configDeviceId = static_cast<std::uint32_t>(v) & 0xFF;
        } else {
            // The only name left here is board; boardVersionGiven marks it as set explicitly, so
            // an explicit zero can be told from an absent field.
            card.boardVersion = static_cast<std::uint32_t>(v);
            card.boardVersionGiven = true;
        }
    }
    return {};
}

} // namespace

std::string ApplyConfigText(std::string_view text, SystemConfig& config) {
    bool cardListStarted = false;
    size_t pos = 0;
    // Uses <= so the item after the last separator is still read; when the text ends in a
    // separator, pos becomes size + 1 and the loop stops without an extra pass.
    while (pos <= text.size()) {
        size_t end = text.find_first_of(";\n", pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view item = text.substr(pos, end - pos);
        pos = end + 1;
        size_t hash = item.find('#');
        if (hash != std::string_view::npos) {
            item = item.substr(0, hash);
        }
        item = Trim(item);
        if (item.empty()) {
            continue;
        }
        size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            return "expected key = value, got '" + std::string(item) + "'";
        }
        std::string key(Trim(item.substr(0, eq)));
        std::string_view value = Trim(item.substr(eq + 1));
        if (key == "instance") {
            if (value.empty()) {
                return "instance: empty name";
            }
            config.instance = std::string(value);
        } else if (key == "state_dir") {
            config.stateDir = std::string(value);
        } else if (key == "host_bridge") {
            std::uint64_t v = 0;
            if (!ParseNumber(value, 0xFFFFFFFF, v)) {
                return "host_bridge: bad number '" + std::string(value) + "'";
            }
            config.hostBridgeId = static_cast<std::uint32_t>(v);
        } else if (key == "prefault") {
            std::uint64_t v = 0;
            if (!ParseNumber(value, 1, v)) {
                return "prefault: expected 0 or 1, got '" + std::string(value) + "'";
            }
            config.prefault = v != 0;
        } else if (key == "cards") {
            std::uint64_t v = 0;
            if (!ParseNumber(value, 16, v)) {
                return "cards: expected 0 to 16, got '" + std::string(value) + "'";
            }
            // Resets the list to that many default cards and marks it started, so later card items
            // append: "cards=2; card id=5" gives three cards.
            config.cards.assign(v, CardConfig{});
            cardListStarted = true;
        } else if (key == "card") {
            CardConfig card;
            std::string err = ParseCard(value, card);
            if (!err.empty()) {
                return err;
            }
            // The first card item of this text with no cards key before it discards any cards
            // already in config, such as those from the file, so inline card items replace an
            // earlier list rather than extend it.
            if (!cardListStarted) {
                config.cards.clear();
                cardListStarted = true;
            }
            // The limit counts cards created by a cards key too.
            if (config.cards.size() >= 16) {
                return "card: at most 16 cards";
            }
            config.cards.push_back(card);
        } else {
            return "unknown key '" + key + "'";
        }
    }
    return {};
}

// An empty file variable is ignored, while an empty inline text variable is still applied and
// simply yields nothing. Errors are reported through the debug output and never stop loading.
SystemConfig LoadConfig() {
    SystemConfig config;
    if (const char* file = std::getenv(kConfigFileEnv); file != nullptr && *file != '\0') {
        std::ifstream in(file);
        if (!in) {
            os::OutputDebugStringA(
                (std::string("cardsim: cannot read configuration file ") + file + "\n").c_str());
        } else {
            std::stringstream text;
            text << in.rdbuf();
            std::string err = ApplyConfigText(text.str(), config);
            if (!err.empty()) {
                os::OutputDebugStringA(
                    (std::string("cardsim: ") + file + ": " + err + "\n").c_str());
            }
        }
    }
    if (const char* text = std::getenv(kConfigTextEnv); text != nullptr) {
        std::string err = ApplyConfigText(text, config);
        if (!err.empty()) {
            os::OutputDebugStringA(
                (std::string("cardsim: ") + kConfigTextEnv + ": " + err + "\n").c_str());
        }
    }
    return config;
}

std::string DefaultStateDir() {
    // XDG_STATE_HOME is used only when it is an absolute path; a relative value falls through to
    // HOME.
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
        return std::string(xdg) + "/vx7000cast-cardsim";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string(home) + "/.local/state/vx7000cast-cardsim";
    }
    // No HOME: ask the user database, never a shared folder under a fixed name.
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // When the entry does not fit the 4096-byte buffer or the uid has no entry, the lookup fails
    // and the relative folder below is used, taken from the process's current directory.
    if (getpwuid_r(getuid(), &pw, buffer, sizeof(buffer), &found) == 0 && found != nullptr &&
        pw.pw_dir != nullptr) {
        return std::string(pw.pw_dir) + "/.local/state/vx7000cast-cardsim";
    }
    return "vx7000cast-cardsim-state";
}

std::string CardBlockName(const SystemConfig& config, int index) {
    // The instance name and card index together make the name, so two instances with different
    // names never share a card's block.
    return "Local\\vxcardsim." + config.instance + ".card" + std::to_string(index);
}

} // namespace cardsim
