/*
 * Ratebridge: converts a stream of packed 4:2:2 pictures between 25 and 29.97 frames per
 * second, progressive or interlaced, for an outside host.
 *
 * Calling order: open_tv_standard; per input picture get_input_buffer, fill pData and the
 * fields, submit_buffer; at any time get_output_buffer, use the picture, free_buffer; then
 * close_tv_standard. The input side (get_input_buffer, submit_buffer) and the output side
 * (get_output_buffer, free_buffer) may each be driven by a thread of its own. Records belong to
 * the library; the host never frees one. Problems go to the library's log file only.
 * Times are in units of 100 ns.
 */
#ifndef RATEBRIDGE_RATEBRIDGE_H
#define RATEBRIDGE_RATEBRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of picture a record's buffer holds: 1920 x 1088 x 2. */
#define RATEBRIDGE_BUFFER_BYTES 4177920

/* One picture, shared between host and library. */
typedef struct _video_item {
    unsigned char* pData; /* packed 4:2:2, nWidth x 2 bytes per line */
    int nWidth;           /* pixels; default 720 */
    int nHeight;          /* lines; default 576 */
    int nFieldOrder;      /* interlaced: 1 field 1 (even lines) first, 2 field 2 first, 0 keep */
    unsigned char bInterlaced; /* default 0 */
    int64_t rtStartTime;       /* default 0 */
    int64_t rtEndTime;         /* default 0 */
    int64_t rtDuration;        /* default 400000 */
    uint32_t nVersion;         /* a change makes the converter resynchronise; default 0 */
    unsigned char
        bStratflg;        /* in: first picture of a stream; out: first after a resynchronisation */
    unsigned char bValid; /* 0: passes through unconverted; default 1 */
    unsigned char : 8;    /* two bytes the record has always kept free */
    unsigned char : 8;
    unsigned char bReserved; /* not read; default 1 */
    unsigned char bNoBuffer; /* 1: the record was made without a buffer */
    int nSize;               /* bytes of picture: RATEBRIDGE_BUFFER_BYTES with a buffer, else 0 */
} _video_item;

#ifdef __cplusplus
#define RATEBRIDGE_STATIC_ASSERT(cond, text) static_assert(cond, text)
#else
#define RATEBRIDGE_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif
RATEBRIDGE_STATIC_ASSERT(sizeof(void*) == 8, "the record is laid out for 64-bit pointers");
RATEBRIDGE_STATIC_ASSERT(offsetof(_video_item, pData) == 0, "pData");
RATEBRIDGE_STATIC_ASSERT(offsetof(_video_item, nWidth) == 8, "nWidth");
RATEBRIDGE_STATIC_ASSERT(offsetof(_video_item, nHeight) == 12, "nHeight");
RATEBRIDGE_STATIC_ASSERT(offsetof(_video_item, nFieldOrder) == 16, "nFieldOrder");
RATEBRIDGE_STATIC_ASSERT(offsetof(_video_item, bInterlaced) == 20, "bInterlaced");
RATEBRIDGE_STATIC_ASSERT(offsetof(_video_item, rtStartTime) == 24, "rtStartTime");
RATEBRIDGE_STATIC_ASSERT(offsetof(_video_item, rtEndTime) == 32, "rtEndTime");
RATEBRIDGE_STATIC_ASSERT(offsetof(_video_item, rtDuration) == 40, "rtDuration");
RATEBRIDGE_STATIC_ASSERT(offsetof(_video_item, nVersion) == 48, "nVersion");
RATEBRIDGE_STATIC_ASSERT(offsetof(_video_item, bStratflg) == 52, "bStratflg");
RATEBRIDGE_STATIC_ASSERT(offsetof(_video_item, bValid) == 53, "bValid");
RATEBRIDGE_STATIC_ASSERT(offsetof(_video_item, bReserved) == 56, "bReserved");
RATEBRIDGE_STATIC_ASSERT(offsetof(_video_item, bNoBuffer) == 57, "bNoBuffer");
RATEBRIDGE_STATIC_ASSERT(offsetof(_video_item, nSize) == 60, "nSize");
RATEBRIDGE_STATIC_ASSERT(sizeof(_video_item) == 64, "size of _video_item");
#undef RATEBRIDGE_STATIC_ASSERT

/* Opens a converter whose output runs at 29.97 frames per second for std 0, else at 25.
 * Returns its handle, or null when it cannot be made. Any thread. */
void* open_tv_standard(int std);

/* Sets the output standard: 0 (29.97) and 1 (25) take effect at the worker's next step; other
 * values are kept and take effect (as 25) at the next resynchronisation. Returns 1; 0 for a null
 * or unknown handle. Any thread. */
int set_standard(void* handle, int std);

/* A fresh input picture for the host to fill, valid until the next get_input_buffer or the
 * close. Null for a null or unknown handle, while more than 4 submitted pictures wait, after the
 * close began, or when no buffer is free. Input thread. */
_video_item* get_input_buffer(void* handle);

/* Queues the picture from the last get_input_buffer. Refused (nothing queued) without such a
 * picture, when it was already submitted, with no data, a size that is not positive or
 * nWidth x nHeight x 2 beyond RATEBRIDGE_BUFFER_BYTES, or an interlaced picture whose
 * nFieldOrder is not 0, 1 or 2. Input thread. */
void submit_buffer(void* handle);

/* The oldest converted picture; it stays queued until free_buffer and is valid until then or the
 * close. Null for a null or unknown handle or when none is ready. Output thread. */
_video_item* get_output_buffer(void* handle);

/* Releases the picture the last get_output_buffer returned (once). Returns nonzero; 0 for a null
 * or unknown handle. Output thread. */
int free_buffer(void* handle);

/* Stops the converter and releases it with every picture it holds. Returns 0; -1 for a null or
 * unknown handle. Any thread, once; the handle is invalid afterwards. */
int close_tv_standard(void* handle);

#ifdef __cplusplus
}
#endif

#endif
