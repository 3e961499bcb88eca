/*
 * Parses register tables written as hexadecimal "RR=VV" text and sends them byte by byte over the
 * IIC master. It also runs a pattern write test on one chip register. NextPair is the shared
 * parser: it advances a text pointer past one pair, so WriteChipTable and ChipTablePairs count the
 * same pairs.
 */
#include "hardware/chips/ChipTable.h"

#include "hardware/chips/IicMaster.h"

#include "os/ui.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The next "RR=VV" pair from *p; false at the end of the text.
bool NextPair(const char** p, std::uint8_t* reg, std::uint8_t* value) {
    const char* s = *p;
    while (*s == ' ' || *s == '\n') {
        ++s;
    }
    if (*s == '\0') {
        return false;
    }
    // Both fields are read in base 16 and cut to 8 bits, so "E8=02" gives register 0xE8 and value
    // 0x02.
    char* end = nullptr;
    *reg = static_cast<std::uint8_t>(std::strtoul(s, &end, 16));
    s = end + 1; // past '='
    *value = static_cast<std::uint8_t>(std::strtoul(s, &end, 16));
    *p = end;
    return true;
}

} // namespace

int WriteChipTable(CIicMasterPro* pIicMaster, std::uint8_t ucAddress, const char* pszPairs) {
    int n = 0;
    std::uint8_t reg = 0;
    std::uint8_t value = 0;
    while (NextPair(&pszPairs, &reg, &value)) {
        // The Write result is ignored, so the count is of pairs sent, not of pairs acknowledged.
        pIicMaster->Write(ucAddress, reg, &value, 1);
        ++n;
    }
    return n;
}

int ChipTablePairs(const char* pszPairs) {
    int n = 0;
    std::uint8_t reg = 0;
    std::uint8_t value = 0;
    while (NextPair(&pszPairs, &reg, &value)) {
        ++n;
    }
    return n;
}

int ChipTestWrite(CIicMasterPro* pIicMaster, std::uint8_t ucWriteAddress,
                  std::uint8_t ucReadAddress, std::uint8_t ucRegister, const char* pszFormat) {
    char message[64];
    std::snprintf(message, sizeof(message), pszFormat, static_cast<unsigned>(ucWriteAddress));
    // The register probed is a working register of the chip (on the encoders
    // its real-time control and outputs): it gets its value back afterwards.
    std::uint8_t saved = 0;
    int haveSaved = pIicMaster->Read(ucReadAddress, ucRegister, &saved, 1);
    int result = 1;
    for (int pass = 0; pass < 100 && result; ++pass) {
        const std::uint8_t patterns[2] = {0x55, 0xAA};
        for (std::uint8_t pattern : patterns) {
            pIicMaster->Write(ucWriteAddress, ucRegister, &pattern, 1);
            // Preset to the complement, so a read that leaves the byte unfilled counts as a
            // mismatch.
            std::uint8_t back = static_cast<std::uint8_t>(~pattern);
            pIicMaster->Read(ucReadAddress, ucRegister, &back, 1);
            if (back != pattern) {
                result = 0;
                break;
            }
        }
    }
    if (haveSaved) {
        pIicMaster->Write(ucWriteAddress, ucRegister, &saved, 1);
    }
    if (!result) {
        // Shown only after the register has been restored.
        os::MessageBoxA(nullptr, message, "", os::MB_OK);
    }
    return result;
}
