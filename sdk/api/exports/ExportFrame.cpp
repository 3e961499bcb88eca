/*
 * Holds the card table, empty at load, and the two helpers the exports share: the bounds-checked
 * lookup of a card number and the log-line formatter.
 */
#include "api/exports/ExportFrame.h"

#include "hardware/base/LogFile.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

CVx7000castSdkCard* g_pCardTable[kCardTableSize] = {};

namespace vxapi {

CVx7000castSdkCard* CardAt(unsigned int uiCardNumber) {
    if (uiCardNumber >= kCardTableSize) {
        return nullptr;
    }
    return g_pCardTable[uiCardNumber];
}

void LogLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // Measures first with a null buffer; `again` keeps the arguments for the second pass.
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    std::vector<char> line(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(line.data(), line.size(), format, again);
    va_end(again);
    theLogFile.WriteLog("%s", line.data());
}

} // namespace vxapi
