// The shape shared by the rows of the exported functions that reach the card
// through its SDK-API object: an unknown card gives 0 and no line; otherwise
// the row's one call, then its line (Row), the standard line (StandardRow)
// or none (SilentRow).
#pragma once

#include "api/SdkApi.h"
#include "api/Vx7000castSdkCard.h"
#include "api/exports/ExportFrame.h"

namespace vxapi {

// Runs `body` on the card's SDK-API object (0 when the card's open left
// none), then `log` with the result; 0 and no line for a card number of 16
// or more or an empty table entry.
template <typename Body, typename Log>
int Row(unsigned int uiCardNumber, Body&& body, Log&& log) noexcept {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        CVx7000castSdkApi* pApi = pCard->m_pSdkApi.get();
        const int result = pApi != nullptr ? body(*pApi) : 0;
        log(result);
        return result;
    });
}

template <typename Body> int SilentRow(unsigned int uiCardNumber, Body&& body) noexcept {
    return Row(uiCardNumber, body, [](int) {});
}

// The standard line: "%s uiCardNumber=%d  result=%d" (two blanks).
template <typename Body>
int StandardRow(const char* pszName, unsigned int uiCardNumber, Body&& body) noexcept {
    return Row(uiCardNumber, body, [&](int result) {
        LogLine("%s uiCardNumber=%d  result=%d", pszName, Int(uiCardNumber), result);
    });
}

} // namespace vxapi
