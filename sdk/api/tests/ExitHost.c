/*
 * A host that puts a file on air and ends without closing the card, as
 * customers' programs do: C11, the public header, the SDK library.
 * Arguments: "pal" or "ntsc", the file (or "-" for none), how long the file
 * plays before the host returns from main, in milliseconds of the card
 * clock, or "end": until the end-of-file event says the file has played
 * (a minute at most), and optionally "poll": a thread of the host then calls an export
 * that writes a line to the SDK's log, over and over, until the process
 * ends. With "ntsc" the host sets the 525-line standard, which the card
 * keeps, then closes card 0 and opens it again. Each call's result goes on a
 * line of its own ("<call> <result>"); the last line is "return".
 */
#define _POSIX_C_SOURCE 200809L

#include <Vx7000cast.h>
#include <VxOsWait.h>

#include <pthread.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void Report(const char* call, int result) {
    printf("%s %d\n", call, result);
    fflush(stdout);
}

static uint64_t Timer(void) {
    uint64_t value = 0;
    Tarnel_Vx7kcast_GetDirectShowTimer(&value, 0);
    return value;
}

static void* Poll(void* unused) {
    (void)unused;
    for (;;) {
        unsigned int version = 0;
        Tarnel_Vx7kcast_GetSdkVersion(&version);
    }
    return NULL;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: pal|ntsc file|- play-ms|end [poll]\n");
        return 2;
    }
    const int ntsc = strcmp(argv[1], "ntsc") == 0;
    const char* file = argv[2];
    const int toTheEnd = strcmp(argv[3], "end") == 0;
    const uint64_t playMs = toTheEnd ? 0 : strtoull(argv[3], NULL, 0);
    void* endOfFile = NULL;

    Report("OpenCard", Tarnel_Vx7kcast_OpenCard(1, 0));
    if (ntsc) {
        Report("SetVideoMode", Tarnel_Vx7kcast_SetVideoMode(0, 0));
        Report("CloseCard", Tarnel_Vx7kcast_CloseCard(0));
        Report("OpenCard", Tarnel_Vx7kcast_OpenCard(1, 0));
    }
    if (strcmp(file, "-") != 0) {
        Report("InitialEndOfFilePlaybackEvent",
               Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent("ExitHostEndOfFile", &endOfFile, 0));
        Report("EnableMediaFilePlayback", Tarnel_Vx7kcast_EnableMediaFilePlayback(0));
        Report("MediaNextOpen", Tarnel_Vx7kcast_MediaNextOpen(file, 0));
        Report("MediaSwitch", Tarnel_Vx7kcast_MediaSwitch(0));
    }
    if (argc > 4 && strcmp(argv[4], "poll") == 0) {
        pthread_t poller;
        Report("pthread_create", pthread_create(&poller, NULL, Poll, NULL) == 0);
    }
    if (toTheEnd) {
        Report("WaitForEndOfFile",
               endOfFile != NULL &&
                   VxOs_WaitForSingleObject(endOfFile, 60000) == VXOS_WAIT_OBJECT_0);
    }
    const uint64_t from = Timer();
    while (Timer() - from < playMs * 10000u) {
        const struct timespec pause = {0, 5000000L};
        nanosleep(&pause, NULL);
    }
    /* No CloseEndOfFilePlaybackEvent, no CloseCard. */
    printf("return\n");
    fflush(stdout);
    return 0;
}
