/*
 * A host program that puts two files on air as a customer writes it: C11,
 * the public header and the OS layer's C waits only, linked with the SDK
 * library and the OS layer's library. Arguments: the open mode, file A,
 * file B, the wait for B's end in milliseconds. Each call's result goes on
 * a line of its own ("<call> <result>"); "timer <n> <value>" is the card
 * clock read just before switch n; while B plays, "position <time code>
 * <timer before> <timer after>" every half second; "end <timer>" when the
 * event arrived.
 */
#include <Vx7000cast.h>
#include <VxOsWait.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static void Report(const char* call, int result) {
    printf("%s %d\n", call, result);
    fflush(stdout);
}

static uint64_t Timer(void) {
    uint64_t value = 0;
    Report("GetDirectShowTimer", Tarnel_Vx7kcast_GetDirectShowTimer(&value, 0));
    return value;
}

/* Opens the file on the next channel and switches it on air, reporting the
 * card clock read just before the switch. */
static void PutOnAir(int n, const char* file) {
    Report("MediaNextOpen", Tarnel_Vx7kcast_MediaNextOpen(file, 0));
    const uint64_t before = Timer();
    printf("timer %d %llu\n", n, (unsigned long long)before);
    Report("MediaSwitch", Tarnel_Vx7kcast_MediaSwitch(0));
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: mode file-a file-b wait-ms\n");
        return 2;
    }
    const unsigned int mode = (unsigned int)strtoul(argv[1], NULL, 0);
    const uint32_t waitMs = (uint32_t)strtoul(argv[4], NULL, 0);
    void* event = NULL;

    Report("OpenCard", Tarnel_Vx7kcast_OpenCard(mode, 0));
    Report("InitialEndOfFilePlaybackEvent",
           Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent("MediaHostProgramEndOfFile", &event, 0));
    Report("EnableMediaFilePlayback", Tarnel_Vx7kcast_EnableMediaFilePlayback(0));
    PutOnAir(1, argv[2]);
    /* About two seconds of A; its end must not come in between. */
    Report("WaitA", VxOs_WaitForSingleObject(event, 2000) == VXOS_WAIT_TIMEOUT);
    PutOnAir(2, argv[3]);

    uint32_t waited = 0;
    int ended = 0;
    while (!ended && waited < waitMs) {
        const uint32_t wait = VxOs_WaitForSingleObject(event, 500);
        waited += 500;
        if (wait == VXOS_WAIT_OBJECT_0) {
            ended = 1;
            printf("end %llu\n", (unsigned long long)Timer());
        } else {
            unsigned int position = 0;
            const uint64_t before = Timer();
            Report("MediaGetTimeCode", Tarnel_Vx7kcast_MediaGetTimeCode(&position, 0));
            const uint64_t after = Timer();
            printf("position %u %llu %llu\n", position, (unsigned long long)before,
                   (unsigned long long)after);
        }
    }
    Report("WaitB", ended);
    Report("CloseEndOfFilePlaybackEvent", Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent(event, 0));
    Report("CloseCard", Tarnel_Vx7kcast_CloseCard(0));
    return 0;
}
