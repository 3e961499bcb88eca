// Helper process of the card-object tests: a second program that opens a
// card of the simulated cards (configured through the environment) with the
// real card object. Commands on standard input, one per line, each answered
// with one line:
//   open <card> <mode>   CreateCardObjects            -> open <result>
//   close                Close                        -> close <result>
//   hold                 take the card mutex and keep it (the test then
//                        kills this process)          -> holding
//   exit                 ends the process (without closing)
#include "api/Vx7000castSdkCard.h"

#include "os/sync.h"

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
        if (cmd == "open") {
            std::uint32_t number = 0;
            std::string mode;
            in >> number >> mode;
            card = std::make_unique<CVx7000castSdkCard>(number);
            int r =
                card->CreateCardObjects(static_cast<std::uint32_t>(std::stoul(mode, nullptr, 0)));
            std::cout << "open " << r << std::endl;
        } else if (cmd == "close") {
            int r = card ? card->Close() : -1;
            std::cout << "close " << r << std::endl;
        } else if (cmd == "hold") {
            os::HANDLE h = os::CreateMutexA(nullptr, os::FALSE, card->m_strMutexName.c_str());
            os::WaitForSingleObject(h, os::INFINITE);
            std::cout << "holding" << std::endl;
        } else if (cmd == "exit") {
            return 0;
        } else {
            std::cout << "unknown" << std::endl;
        }
    }
    return 0;
}
