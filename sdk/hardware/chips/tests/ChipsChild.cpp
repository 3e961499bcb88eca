// Helper process of the chip tests: a second program with card 0 open
// through its own objects. Commands on standard input, one answer line each:
//   open <card name>         -> ok | fail
//   hammer <count>           Write and WriteBits on the TVP5147, count each -> done
//   get_chroma               the EEPROM store's chroma phase -> <result> <value>
//   set_chroma <value>       -> <result>
//   exit
#include "ChipsTestSupport.h"

#include <iostream>
#include <sstream>
#include <string>

int main() {
    std::unique_ptr<chipstest::CardObjects> card;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        std::string answer = "fail";
        if (cmd == "open") {
            std::string name;
            in >> name;
            card = std::make_unique<chipstest::CardObjects>(name);
            answer = card->ok() ? "ok" : "fail";
        } else if (cmd == "hammer" && card) {
            int count = 0;
            in >> count;
            for (int i = 0; i < count; ++i) {
                std::uint8_t value = static_cast<std::uint8_t>(i);
                card->iic->Write(0xB8, 0x20, &value, 1);
                std::uint8_t bits = 1;
                card->iic->WriteBits(0xB8, 0xB8, 0x21, &bits, static_cast<std::uint8_t>(i % 8), 1);
            }
            answer = "done";
        } else if (cmd == "get_chroma" && card) {
            int value = -1;
            int result = card->nvram->GetChromaPhase(&value);
            answer = std::to_string(result) + " " + std::to_string(value);
        } else if (cmd == "set_chroma" && card) {
            int value = 0;
            in >> value;
            answer = std::to_string(card->nvram->SetChromaPhase(value));
        } else if (cmd == "exit") {
            break;
        }
        std::cout << answer << std::endl;
    }
    card.reset();
    return 0;
}
