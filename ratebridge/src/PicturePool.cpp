/*
 * Resets a picture record to the defaults MakeRecord starts from, zeroing everything first so
 * pData, nSize and bNoBuffer begin empty.
 */
#include "PicturePool.h"

namespace ratebridge {

void SetRecordDefaults(_video_item& item) {
    item = _video_item{};
    item.nWidth = 720;
    item.nHeight = 576;
    item.nFieldOrder = 1;
    item.bInterlaced = 0;
    item.rtStartTime = 0;
    item.rtEndTime = 0;
    item.rtDuration = 400000;
    item.nVersion = 0;
    item.bStratflg = 0;
    item.bValid = 1;
    item.bReserved = 1;
}

} // namespace ratebridge
