/*
 * A host that records two seconds of the card's output into an MPEG-2 program
 * stream, written as a customer writes it: C11, the public header, the SDK
 * library. Arguments: the file name, the open mode (default 1). It reports
 * each step on a line of its own:
 *   open <r>, config <r>, recorder <r>, start <r>, stop <r>, close <r>,
 *   pictures <n> (how many pictures the recording was handed, from its
 *   length at the first picture and at the stop), or "pictures unsure <n>"
 *   when this program did not look at the length often enough to see the
 *   first picture's.
 */
#define _POSIX_C_SOURCE 199309L

#include <Vx7000cast.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long Milliseconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long)now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

static void Pause(long milliseconds) {
    struct timespec t;
    t.tv_sec = milliseconds / 1000;
    t.tv_nsec = (milliseconds % 1000) * 1000000L;
    nanosleep(&t, NULL);
}

/* The length in pictures: 25 a second. */
static long Pictures(const TimeCode* t) {
    return ((t->nHours * 60L + t->nMinutes) * 60L + t->nSeconds) * 25L + t->nFrames;
}

int main(int argc, char** argv) {
    const char* file = argc > 1 ? argv[1] : "record.mpg";
    unsigned int mode = argc > 2 ? (unsigned int)strtoul(argv[2], NULL, 0) : 1u;
    RecorderConfiguration config = {1, 8000, 0, 1, 0, 576, 720};
    TimeCode first = {0, 0, 0, 0};
    TimeCode last = {0, 0, 0, 0};
    long lastLook = 0;
    long widestGap = 0;
    long started = 0;

    printf("open %d\n", Tarnel_Vx7kcast_OpenCard(mode, 0));
    printf("config %d\n", Tarnel_Vx7kcast_RecorderConfig(&config, 0));
    printf("recorder %d\n", Tarnel_Vx7kcast_RecorderOpen(file, 2, 0));
    printf("start %d\n", Tarnel_Vx7kcast_RecorderStart(2, 0));
    fflush(stdout);

    /* The first picture's length, looked at far more often than pictures come. */
    started = Milliseconds();
    lastLook = started;
    while (Pictures(&first) == 0 && Milliseconds() - started < 5000) {
        long now = 0;
        Tarnel_Vx7kcast_RecorderGetCurrentFileLength(&first, 0);
        now = Milliseconds();
        if (now - lastLook > widestGap) {
            widestGap = now - lastLook;
        }
        lastLook = now;
    }
    Pause(2000);
    printf("stop %d\n", Tarnel_Vx7kcast_RecorderStop(2, 0));
    Tarnel_Vx7kcast_RecorderGetCurrentFileLength(&last, 0);
    printf("pictures %s%ld\n", widestGap > 20 ? "unsure " : "",
           Pictures(&last) - Pictures(&first) + 1);
    printf("close %d\n", Tarnel_Vx7kcast_CloseCard(0));
    fflush(stdout);
    return 0;
}
