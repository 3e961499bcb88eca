/* The public header compiles as C, with the record's layout checks. */
#include "ratebridge/ratebridge.h"

size_t ratebridge_record_size_in_c(void);

size_t ratebridge_record_size_in_c(void) {
    _video_item item = {0};
    (void)item;
    return sizeof(_video_item);
}
