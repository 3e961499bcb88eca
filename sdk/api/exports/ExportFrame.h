// What every exported function has in common: the process-wide card table,
// the card-number check, the call-log line and the guard that keeps
// exceptions inside the library.
//
// The frame of a function that takes a card number: a number of 16 or more,
// or an empty table entry, gives 0 and no line; then the row's own argument
// checks (also 0 and no line); then its one SDK-API call; then its line and
// its result. The frame takes no lock and does not guard the table: a host
// opens and closes a card from one thread while no other thread uses that
// card number.
#pragma once

#include <Vx7000cast.h>

#include <cstdint>

class CVx7000castSdkCard;

// One entry per card number, null until OpenCard fills it and again after CloseCard.
inline constexpr unsigned int kCardTableSize = 16;
extern CVx7000castSdkCard* g_pCardTable[kCardTableSize];

namespace vxapi {

// The card object of an open card number; null for a number of 16 or more
// or an empty entry.
CVx7000castSdkCard* CardAt(unsigned int uiCardNumber);

// Formats one call-log line in storage of this call and hands it to the log
// writer as data, so that threads logging at once never share the text and
// no argument is ever read as a format. Lines longer than the writer's limit
// are cut there.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Runs the body of an exported function; an exception that reaches it gives 0.
template <typename F> int Guard(F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return 0;
    }
}

// Every integer of a log line prints with %d, unsigned ones too.
inline int Int(unsigned int value) {
    return static_cast<int>(value);
}
inline int Int(int value) {
    return value;
}
// An out-value as the caller left it (0 for a null pointer).
inline int Out(const unsigned int* pValue) {
    return pValue != nullptr ? static_cast<int>(*pValue) : 0;
}
// Text as it is; a null pointer prints as nothing.
inline const char* Text(const char* psz) {
    return psz != nullptr ? psz : "";
}

// The analysis reads at most this share of a file, in percent.
inline constexpr unsigned int kMaxAnalysisPercent = 100;
// The public numbers of the video bypass relays (board relays 0 and 1) and
// of the audio bypass relays (passed as they are).
inline bool IsVideoRelay(unsigned int uiRelay) {
    return uiRelay == 10 || uiRelay == 11;
}
inline bool IsAudioRelay(unsigned int uiRelay) {
    return uiRelay == 0 || uiRelay == 1;
}

} // namespace vxapi
