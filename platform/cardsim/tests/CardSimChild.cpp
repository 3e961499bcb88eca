// Helper process of the card tests: a second program that has the simulated
// card open through its driver. Commands on standard input, one per line:
//   open <n>               open card n's device file          -> ok | fail
//   map                    map BAR 2 (card memory)            -> ok | fail
//   write <offset> <value> store a 32-bit word into card memory -> ok
//   read <offset>          load one                           -> value <hex>
//   exit
// Numbers are C literals (0x... allowed).
#include "cardsim/driver.h"
#include "cardsim/driver_abi.h"

#include "os/device.h"
#include "os/handles.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

int main() {
    using namespace cardsim;
    os::HANDLE device = os::INVALID_HANDLE_VALUE;
    std::uint8_t* memory = nullptr;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "open") {
            int n = 0;
            in >> n;
            std::string path = "\\\\.\\" + DeviceFileName(n);
            device = os::CreateFileA(path.c_str(), os::GENERIC_READ | os::GENERIC_WRITE, 0, nullptr,
                                     os::OPEN_EXISTING, 0, nullptr);
            std::cout << (device != os::INVALID_HANDLE_VALUE ? "ok" : "fail") << std::endl;
        } else if (cmd == "map") {
            std::uint8_t block[drv::kBlockSize] = {};
            std::uint64_t bar = 2;
            std::memcpy(block + drv::kOffValue0, &bar, 8);
            os::DWORD returned = 0;
            os::DeviceIoControl(device, drv::kBarMap, block, sizeof(block), block, sizeof(block),
                                &returned, nullptr);
            std::uint32_t status;
            std::uint64_t address;
            std::memcpy(&status, block + drv::kOffStatus, 4);
            std::memcpy(&address, block + drv::kOffValue1, 8);
            memory = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(address));
            std::cout << (status == drv::kSuccess && memory != nullptr ? "ok" : "fail")
                      << std::endl;
        } else if (cmd == "write" || cmd == "read") {
            std::string off, val;
            in >> off >> val;
            std::uint32_t offset = static_cast<std::uint32_t>(std::stoul(off, nullptr, 0));
            if (cmd == "write") {
                std::uint32_t value = static_cast<std::uint32_t>(std::stoul(val, nullptr, 0));
                std::memcpy(memory + offset, &value, 4);
                std::cout << "ok" << std::endl;
            } else {
                std::uint32_t value;
                std::memcpy(&value, memory + offset, 4);
                std::printf("value %x\n", value);
                std::fflush(stdout);
            }
        } else if (cmd == "exit") {
            break;
        }
    }
    if (device != os::INVALID_HANDLE_VALUE) {
        os::CloseHandle(device);
    }
    return 0;
}
