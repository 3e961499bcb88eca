#include "cardsim/device.h"
#include "cardsim/regs.h"

#include <cstring>

namespace cardsim {

namespace {

// The FPGA's register window as a plain register file: what is written reads
// back. The card id and the FPGA version are there from power-on.
class RegisterFile final : public RegisterWindow {
public:
    std::size_t StateSize() const override { return regs::kBar3Size; }
    std::uint32_t Size() const override { return regs::kBar3Size; }

    void PowerOn(State state, CardPort& card) override {
        Put(state, regs::kFpgaCardId, card.Config().cardId);
        Put(state, regs::kFpgaVersion, card.Config().fpgaVersion);
    }

    std::uint32_t Read32(State state, CardPort&, std::uint32_t offset) override {
        std::uint32_t v;
        std::memcpy(&v, state.data() + offset, 4);
        return v;
    }

    void Write32(State state, CardPort&, std::uint32_t offset, std::uint32_t value) override {
        Put(state, offset, value);
    }

private:
    static void Put(State state, std::uint32_t offset, std::uint32_t value) {
        std::memcpy(state.data() + offset, &value, 4);
    }
};

} // namespace

DeviceSet MakeDeviceSet(const CardConfig&) {
    DeviceSet set;
    set.fpga = std::make_unique<RegisterFile>();
    return set;
}

} // namespace cardsim
