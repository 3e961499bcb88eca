// The FPGA's serial configuration device on the simulated card: a serial
// flash of 1, 4 or 16 Mbit behind the configuration pins, and the FPGA's
// nCONFIG line, whose rising edge makes the FPGA reload its design.
#pragma once

#include "cardsim/device.h"

#include <cstddef>
#include <cstdint>

namespace cardsim::detail {

// Status reads that report "write in progress" after a bulk erase and after a
// page program (counted in reads, so it works under a manual clock).
inline constexpr std::uint32_t kEraseBusyReads = 5;
inline constexpr std::uint32_t kProgramBusyReads = 2;
inline constexpr std::uint32_t kBusyForever = 0xFFFFFFFFu;
inline constexpr std::size_t kConfigDeviceMaxBytes = 16u * 131072u;

struct ConfigDeviceState {
    std::uint32_t siliconId;
    std::uint32_t capacity; // bytes
    std::uint32_t userOutput;
    std::uint32_t pins; // last pin word decoded
    // serial protocol, while nCS is low
    std::uint32_t selected;
    std::uint32_t command; // 0 until the first byte arrived
    std::uint32_t inBits;  // bits of the present input byte
    std::uint32_t inByte;
    std::uint32_t inCount; // bytes taken since nCS fell
    std::uint32_t address;
    std::uint32_t outByte;  // byte being shifted out
    std::uint32_t outBits;  // bits of it already on the line
    std::uint32_t output;   // the command sends bytes now
    std::uint32_t dataLine; // level of DATA
    std::uint32_t pageBase; // page program: the page and the offset in it
    std::uint32_t pageOffset;
    std::uint32_t programmed; // page program took data
    std::uint32_t writeEnabled;
    std::uint32_t busyReads; // kBusyForever: the write never ends
    std::uint32_t busyExtra; // fault: further busy reads after every write
    std::uint32_t dirty;
    std::uint32_t reserved;
    // observation
    std::uint64_t erases;
    std::uint64_t programs;
    std::uint64_t reads;
    std::uint64_t reloads;
    std::uint64_t pageLogNext; // the last 64 page programs: address and bytes taken
    std::uint32_t pageLog[64][2];
    std::uint8_t content[kConfigDeviceMaxBytes];
};

static_assert(sizeof(ConfigDeviceState) <= kConfigPinsStateArea);

class ConfigDeviceModel final : public ConfigPins {
public:
    std::size_t StateSize() const override { return sizeof(ConfigDeviceState); }
    void PowerOn(State state, CardPort& card) override;
    void PinWrite(State state, CardPort& card, std::uint32_t barOffset) override;
    void UserOutput(State state, CardPort& card, bool level) override;
    bool DataLine(State state, CardPort& card) override;

    static ConfigDeviceState& Of(State state);

private:
    void Clock(ConfigDeviceState& s, bool rising, bool asdi);
    void TakeByte(ConfigDeviceState& s, std::uint8_t byte);
    std::uint8_t NextOutput(ConfigDeviceState& s);
    void EndCommand(ConfigDeviceState& s, CardPort& card);
    static std::uint32_t BusyReads(const ConfigDeviceState& s, std::uint32_t reads);
};

} // namespace cardsim::detail
