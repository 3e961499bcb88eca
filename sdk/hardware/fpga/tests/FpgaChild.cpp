// Helper process of the FPGA tests: a second program with the same card
// open through its own bridge, global variables and FPGA object. Commands on
// standard input, one answer line each:
//   open <card name>       open card 0 under that card name     -> ok | fail
//   toggle <bit> <count>   flip CTRL0 <bit> count times, checking
//                          after every write that it reads back  -> done <mismatches>
//   clock <count>          read the card clock count times       -> done <steps back> <jumps>
//   exit
#include "hardware/base/GlobalVars.h"
#include "hardware/fpga/Fpga.h"
#include "hardware/pci/PciBridge.h"

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace {

struct Card {
    std::unique_ptr<CGlobalVars> globals;
    std::unique_ptr<CVx7000castPciBridge> bridge;
    std::unique_ptr<CVx7000castFpga> fpga;
};

bool Open(Card& c, const std::string& name) {
    c.globals = std::make_unique<CGlobalVars>(0);
    c.globals->m_strCardName = name;
    c.globals->CreateMutexes();
    c.bridge = std::make_unique<CVx7000castPciBridge>();
    int count = 0;
    if (!c.bridge->GetTotalCardNumber(&count) || count < 1 || !c.bridge->SelectCard(0) ||
        !c.bridge->Open()) {
        return false;
    }
    c.fpga = std::make_unique<CVx7000castFpga>(c.bridge.get(), c.globals.get());
    // Where the driver maps the register window, the registers go through it.
    void* window = nullptr;
    if (!c.bridge->MapBar(3, &window)) {
        return false;
    }
    c.fpga->m_puiWindow = static_cast<volatile std::uint32_t*>(window);
    return true;
}

} // namespace

int main() {
    Card card;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        std::string answer = "fail";
        if (cmd == "open") {
            std::string name;
            in >> name;
            answer = Open(card, name) ? "ok" : "fail";
        } else if (cmd == "toggle" && card.fpga) {
            std::uint32_t bit = 0;
            int count = 0;
            in >> bit >> count;
            int mismatches = 0;
            for (int i = 0; i < count; ++i) {
                std::uint32_t want = static_cast<std::uint32_t>(i & 1);
                card.fpga->WriteBit(card.fpga->m_uiCtrl0, bit, want);
                std::uint32_t got = 0;
                card.fpga->ReadBit(card.fpga->m_uiCtrl0, bit, &got);
                mismatches += got != want ? 1 : 0;
            }
            card.fpga->WriteBit(card.fpga->m_uiCtrl0, bit, 1);
            answer = "done " + std::to_string(mismatches);
        } else if (cmd == "clock" && card.fpga) {
            int count = 0;
            in >> count;
            int back = 0;
            int jumps = 0;
            std::uint64_t last = 0;
            for (int i = 0; i < count; ++i) {
                std::uint64_t t = 0;
                card.fpga->GetCardTime(&t);
                back += (i > 0 && t < last) ? 1 : 0;
                jumps += (i > 0 && t > last + (1ull << 31)) ? 1 : 0;
                last = t;
            }
            answer = "done " + std::to_string(back) + " " + std::to_string(jumps);
        } else if (cmd == "exit") {
            break;
        }
        std::cout << answer << std::endl;
    }
    if (card.bridge) {
        if (card.fpga) {
            void* window = const_cast<std::uint32_t*>(card.fpga->m_puiWindow);
            card.bridge->UnmapBar(&window);
            card.fpga->m_puiWindow = nullptr;
        }
        card.bridge->Close();
    }
    return 0;
}
