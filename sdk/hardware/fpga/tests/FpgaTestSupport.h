// Pieces shared by the FPGA and board tests that run without a card: a PCI
// bridge whose BAR 3 requests land in a register file the test controls, the
// card's global variables under a name no other test uses, and a log folder
// of the test's own.
#pragma once

#include "hardware/base/GlobalVars.h"
#include "hardware/base/LogFile.h"
#include "hardware/pci/PciBridge.h"

#include "os_testing/os_testing.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fpgatest {

inline std::string UniqueName(const std::string& what) {
    static int counter = 0;
    return what + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_";
}

// One BAR request as the bridge saw it.
struct Request {
    bool write;
    int bar;
    std::uint32_t offset;
    std::uint32_t value;
};

// BAR 3 as a register file. Hooks let a test give registers behaviour: a
// read hook may change the file before the value is taken; a write hook runs
// after the value is stored.
class FakeBridge : public CPciBridge {
public:
    std::uint32_t regs[1024] = {};
    std::vector<Request> log;
    bool refuse = false; // requests fail and leave the out value alone
    std::function<void(FakeBridge&, std::uint32_t offset)> onRead;
    std::function<void(FakeBridge&, std::uint32_t offset, std::uint32_t old)> onWrite;

    int ReadBarSpace(int iBar, unsigned int uiOffset, int* piValue) override {
        if (refuse) {
            return 0;
        }
        if (onRead) {
            onRead(*this, uiOffset);
        }
        *piValue = static_cast<int>(regs[(uiOffset / 4) % 1024]);
        log.push_back({false, iBar, uiOffset, static_cast<std::uint32_t>(*piValue)});
        return 1;
    }
    int WriteBarSpace(int iBar, unsigned int uiOffset, int* piValue) override {
        if (refuse) {
            return 0;
        }
        std::uint32_t& r = regs[(uiOffset / 4) % 1024];
        std::uint32_t old = r;
        r = static_cast<std::uint32_t>(*piValue);
        log.push_back({true, iBar, uiOffset, r});
        if (onWrite) {
            onWrite(*this, uiOffset, old);
        }
        return 1;
    }
    std::uint32_t& Reg(std::uint32_t offset) { return regs[offset / 4]; }
    bool Bit(std::uint32_t offset, int bit) { return ((regs[offset / 4] >> bit) & 1u) != 0; }
    // The writes to one register, in order.
    std::vector<std::uint32_t> WritesTo(std::uint32_t offset) const {
        std::vector<std::uint32_t> v;
        for (const auto& r : log) {
            if (r.write && r.offset == offset) {
                v.push_back(r.value);
            }
        }
        return v;
    }
};

// The card's global variables with their mutexes, under a unique card name.
inline std::unique_ptr<CGlobalVars> MakeGlobals(unsigned int index = 0) {
    auto g = std::make_unique<CGlobalVars>(index);
    g->m_strCardName = UniqueName("FpgaTest");
    g->CreateMutexes();
    return g;
}

// Points the log writer at a folder of the test's own for its lifetime.
class LogCapture {
public:
    LogCapture() { theLogFile.SetNamedFile("test"); }
    std::string Text() const {
        std::ifstream in(theLogFile.GetFileName(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Contains(const std::string& what) const { return Text().find(what) != std::string::npos; }

private:
    ostesting::TemporaryLogFolder dir_{kLogDirEnv};
};

} // namespace fpgatest
