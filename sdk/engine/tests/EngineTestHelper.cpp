// Helper process of the engine tests: another program that opens a card of
// the simulated cards (configured through the environment) with the real
// card object, so that tests see the engine across processes. Commands on
// standard input, one per line, each answered with one line:
//   open <card> <mode>   CreateCardObjects               -> open <result>
//   close                Close                           -> close <result>
//   threads              engine threads running          -> threads <count>
//   cgset <x> <y> <v>    CgSetPixel                      -> cgset <result>
//   cgget <x> <y>        CgGetPixel                      -> cgget <result> <value>
//   exit                 ends the process (without closing)
#include "api/Vx7000castSdkCard.h"
#include "engine/Vx7000castMainFunc.h"

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

int main() {
    std::unique_ptr<CVx7000castSdkCard> card;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        CVx7000castMainFunc* engine = card ? card->m_pCardMainFunc.get() : nullptr;
        if (cmd == "open") {
            std::uint32_t number = 0;
            std::string mode;
            in >> number >> mode;
            card = std::make_unique<CVx7000castSdkCard>(number);
            int r =
                card->CreateCardObjects(static_cast<std::uint32_t>(std::stoul(mode, nullptr, 0)));
            std::cout << "open " << r << std::endl;
        } else if (cmd == "close") {
            std::cout << "close " << (card ? card->Close() : -1) << std::endl;
        } else if (cmd == "threads") {
            int n = 0;
            if (engine != nullptr) {
                for (os::HANDLE h : engine->m_ahThreads) {
                    n += h != nullptr ? 1 : 0;
                }
            }
            std::cout << "threads " << n << std::endl;
        } else if (cmd == "cgset") {
            std::uint32_t x = 0, y = 0, v = 0;
            in >> x >> y >> v;
            std::cout << "cgset " << (engine ? engine->CgSetPixel(x, y, v) : -1) << std::endl;
        } else if (cmd == "cgget") {
            std::uint32_t x = 0, y = 0, v = 0;
            in >> x >> y;
            int r = engine ? engine->CgGetPixel(x, y, &v) : -1;
            std::cout << "cgget " << r << " " << v << std::endl;
        } else if (cmd == "exit") {
            return 0;
        } else {
            std::cout << "unknown" << std::endl;
        }
    }
    return 0;
}
