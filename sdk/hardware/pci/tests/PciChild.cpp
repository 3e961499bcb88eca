// Helper process of the PCI bridge tests: a second program with the card
// open through its own bridge object. Commands on standard input:
//   open <card>                    count, select and open       -> ok | fail
//   register                       register the DMA records     -> ok | fail
//   lock <ch> / unlock <ch>        the channel's DMA mutex      -> locked | unlocked <result>
//   write <ch> <addr> <bytes> <seed>  DMA a pattern to the card -> ok | fail
//   read <ch> <addr> <bytes>       DMA back, report a checksum  -> sum <hex> | fail
//   close                          close the bridge             -> ok | fail
//   exit
#include "PciTestPattern.h"
#include "hardware/pci/PciBridge.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

unsigned long Number(std::istringstream& in) {
    std::string word;
    in >> word;
    return word.empty() ? 0 : std::stoul(word, nullptr, 0);
}

int Transfer(CPciBridge& bridge, int channel, std::vector<std::uint8_t>& buffer, unsigned address,
             int direction) {
    if (!bridge.LockDma(channel)) {
        return 0;
    }
    int ok = bridge.DmaTransfer(channel, buffer.data(), address,
                                static_cast<unsigned>(buffer.size()), direction);
    if (ok) {
        ok = bridge.WaitDmaInterrupt(channel);
    }
    bridge.UnlockDma(channel);
    return ok;
}

} // namespace

int main() {
    std::unique_ptr<CVx7000castPciBridge> bridge;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        std::string answer = "fail";
        if (cmd == "open") {
            int card = static_cast<int>(Number(in));
            bridge = std::make_unique<CVx7000castPciBridge>();
            int count = 0;
            if (bridge->GetTotalCardNumber(&count) && count > card && bridge->SelectCard(card) &&
                bridge->Open()) {
                answer = "ok";
            }
        } else if (cmd == "register") {
            if (bridge->RegisterDmaInterrupt(0) && bridge->RegisterDmaInterrupt(1)) {
                answer = "ok";
            }
        } else if (cmd == "lock") {
            answer = "locked " + std::to_string(bridge->LockDma(static_cast<int>(Number(in))));
        } else if (cmd == "unlock") {
            answer = "unlocked " + std::to_string(bridge->UnlockDma(static_cast<int>(Number(in))));
        } else if (cmd == "write" || cmd == "read") {
            int channel = static_cast<int>(Number(in));
            unsigned address = static_cast<unsigned>(Number(in));
            std::size_t bytes = Number(in);
            std::vector<std::uint8_t> buffer(bytes);
            if (cmd == "write") {
                pcitest::FillPattern(buffer, static_cast<unsigned>(Number(in)));
                if (Transfer(*bridge, channel, buffer, address, 0)) {
                    answer = "ok";
                }
            } else if (Transfer(*bridge, channel, buffer, address, 1)) {
                char text[32];
                std::snprintf(text, sizeof(text), "sum %016llx",
                              static_cast<unsigned long long>(pcitest::Checksum(buffer)));
                answer = text;
            }
        } else if (cmd == "close") {
            if (bridge->Close()) {
                answer = "ok";
            }
        } else if (cmd == "exit") {
            break;
        }
        std::cout << answer << std::endl;
    }
    return 0;
}
