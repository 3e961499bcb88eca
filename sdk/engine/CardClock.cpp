/*
 * Reads the card clock in raw ticks and returns it as a 100-ns time; on any failure the out-value
 * is untouched.
 */
#include "engine/CardClock.h"

#include "hardware/board/BoardSupport.h"

int ReadCardTime(CIoCardBoardSupport* pBoardSupport, std::int64_t* prtTime) {
    if (pBoardSupport == nullptr || prtTime == nullptr) {
        return 0;
    }
    std::uint64_t ticks = 0;
    if (!pBoardSupport->GetCardTime(&ticks)) {
        return 0;
    }
    *prtTime = CardTicksToTime(ticks);
    return 1;
}
