// The shape shared by the rows of the exported functions that reach the card
// through its SDK-API object: an unknown card gives 0 and no line; otherwise
// the row's one call, then its line (Row), the standard line (StandardRow),
// a line only when the call succeeded (SuccessRow), a line printing the
// values passed (ValueRow) or the value stored (OutValueRow), or none
// (SilentRow). AnsweredRow answers 1 for a known card, whatever its call
// gave. Getter builds the one call of a row that reads one value and stores
// it for the host.
#pragma once

#include "api/SdkApi.h"
#include "api/Vx7000castSdkCard.h"
#include "api/exports/ExportFrame.h"

namespace vxapi {

// Runs `body` on the card's SDK-API object (0 when the card's open left
// none) and gives what `finish` makes of its result; 0 and nothing else for
// a card number of 16 or more or an empty table entry.
template <typename Body, typename Finish>
int FramedRow(unsigned int uiCardNumber, Body&& body, Finish&& finish) noexcept {
    return Guard([&] {
        CVx7000castSdkCard* pCard = CardAt(uiCardNumber);
        if (pCard == nullptr) {
            return 0;
        }
        CVx7000castSdkApi* pApi = pCard->m_pSdkApi.get();
        return finish(pApi != nullptr ? body(*pApi) : 0);
    });
}

// Runs `body`, then `then` with the result (the row's line, or what a failed
// call leaves in the out-values), and gives the result.
template <typename Body, typename Then>
int Row(unsigned int uiCardNumber, Body&& body, Then&& then) noexcept {
    return FramedRow(uiCardNumber, body, [&](int result) {
        then(result);
        return result;
    });
}

// Runs `body`, then `then` with the result, and gives 1: the call's result
// reaches only the line.
template <typename Body, typename Then>
int AnsweredRow(unsigned int uiCardNumber, Body&& body, Then&& then) noexcept {
    return FramedRow(uiCardNumber, body, [&](int result) {
        then(result);
        return 1;
    });
}

template <typename Body> int SilentRow(unsigned int uiCardNumber, Body&& body) noexcept {
    return Row(uiCardNumber, body, [](int) {});
}

// `log` (taking nothing) runs only when the call succeeded.
template <typename Body, typename Log>
int SuccessRow(unsigned int uiCardNumber, Body&& body, Log&& log) noexcept {
    return Row(uiCardNumber, body, [&](int result) {
        if (result != 0) {
            log();
        }
    });
}

// The standard line: "%s uiCardNumber=%d  result=%d" (two blanks).
template <typename Body>
int StandardRow(const char* pszName, unsigned int uiCardNumber, Body&& body) noexcept {
    return Row(uiCardNumber, body, [&](int result) {
        LogLine("%s uiCardNumber=%d  result=%d", pszName, Int(uiCardNumber), result);
    });
}

// How a value passed to a row prints: integers with %d, a rate with %f, text
// as it is.
inline int Printed(unsigned int value) {
    return Int(value);
}
inline int Printed(int value) {
    return value;
}
inline double Printed(double value) {
    return value;
}
inline const char* Printed(const char* psz) {
    return Text(psz);
}

// A line whose format a row takes from its caller: the rows' formats differ
// in their blanks, so each row names its own.
template <typename... Args> void FormatLine(const char* pszFormat, Args... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    LogLine(pszFormat, args...);
#pragma GCC diagnostic pop
}

// A line printing the values the host passed: `pszFormat` takes the name, the
// card number, `values` (as Printed gives them) and the result, in that
// order.
template <typename Body, typename... Values>
int ValueRow(const char* pszFormat, const char* pszName, unsigned int uiCardNumber, Body&& body,
             Values... values) noexcept {
    return Row(uiCardNumber, body, [&](int result) {
        FormatLine(pszFormat, pszName, Int(uiCardNumber), Printed(values)..., result);
    });
}

// A line printing the value at pValue as the call left it (0 for a null
// pValue): `pszFormat` takes the name, the card number, that value and the
// result.
template <typename Body>
int OutValueRow(const char* pszFormat, const char* pszName, unsigned int uiCardNumber,
                const unsigned int* pValue, Body&& body) noexcept {
    return Row(uiCardNumber, body, [&](int result) {
        FormatLine(pszFormat, pszName, Int(uiCardNumber), Out(pValue), result);
    });
}

// The call of a getter row: `read` fills one value of the SDK-API type `Raw`;
// only when it succeeds does `translate` turn that into what is stored at
// pValue. A null pValue gives 0 without a read.
template <typename Raw, typename Value, typename Read, typename Translate>
auto Getter(Value* pValue, Read read, Translate translate) {
    return [=](CVx7000castSdkApi& api) {
        Raw raw{};
        if (pValue == nullptr || !read(api, &raw)) {
            return 0;
        }
        *pValue = translate(raw);
        return 1;
    };
}

// The same, storing the value as it is.
template <typename Raw, typename Value, typename Read> auto Getter(Value* pValue, Read read) {
    return Getter<Raw>(pValue, read, [](Raw raw) { return static_cast<Value>(raw); });
}

} // namespace vxapi
