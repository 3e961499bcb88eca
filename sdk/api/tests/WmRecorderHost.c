/*
 * A host that records the card's output or input into Windows Media files (or
 * an MPEG-2 program stream), written as a customer writes it: C11, the public header, the SDK
 * library. It reads commands, one a line, and answers each with one line: open <mode> "OpenCard
 * <r>" ntsc                    "ntsc <r> <r> <r>": sets the 525-line standard, which the card
 * keeps, then closes and opens card 0 again (mode 1) play <file>             "play <r> <r> <r>
 * <r>": makes the end-of-file event and puts the file on air through the next channel config
 * <quality>        "RecorderConfig <r>": file type 3, 4200 kbit/s, 360 x 288 mpeg "RecorderConfig
 * <r>": file type 1 (MPEG-2 program stream), 8000 kbit/s, 4:2:0, 4:3 recorder <file> <src>
 * "RecorderOpen <r>" start <src>             "RecorderStart <r> <card time just before>" wait <ms>
 * "waited": waits until the card clock moved on by ms stop <src>              "RecorderStop <r>
 * <card time just before> <card time just after>" length                  "length <r> <h> <m> <s>
 * <frames>": the recording's length close                   "CloseCard <r>" (the end-of-file event,
 * when there is one, goes first) quit                    ends the program Card times are the card
 * clock in 100 ns units.
 */
#define _POSIX_C_SOURCE 199309L

#include <Vx7000cast.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static uint64_t Timer(void) {
    uint64_t value = 0;
    Tarnel_Vx7kcast_GetDirectShowTimer(&value, 0);
    return value;
}

static void Pause(long milliseconds) {
    struct timespec t;
    t.tv_sec = milliseconds / 1000;
    t.tv_nsec = (milliseconds % 1000) * 1000000L;
    nanosleep(&t, NULL);
}

int main(void) {
    char line[4096];
    char word[32];
    char text[4000];
    unsigned int value = 0;
    void* endOfFile = NULL;

    while (fgets(line, sizeof line, stdin) != NULL) {
        line[strcspn(line, "\r\n")] = '\0';
        if (sscanf(line, "%31s", word) != 1) {
            continue;
        }
        if (strcmp(word, "open") == 0 && sscanf(line, "%*s %u", &value) == 1) {
            printf("OpenCard %d\n", Tarnel_Vx7kcast_OpenCard(value, 0));
        } else if (strcmp(word, "ntsc") == 0) {
            const int set = Tarnel_Vx7kcast_SetVideoMode(0, 0);
            const int closed = Tarnel_Vx7kcast_CloseCard(0);
            printf("ntsc %d %d %d\n", set, closed, Tarnel_Vx7kcast_OpenCard(1, 0));
        } else if (strcmp(word, "play") == 0 && sscanf(line, "%*s %3999s", text) == 1) {
            const int event = Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent(
                "WmRecorderHostEndOfFile", &endOfFile, 0);
            const int enabled = Tarnel_Vx7kcast_EnableMediaFilePlayback(0);
            const int opened = Tarnel_Vx7kcast_MediaNextOpen(text, 0);
            printf("play %d %d %d %d\n", event, enabled, opened, Tarnel_Vx7kcast_MediaSwitch(0));
        } else if (strcmp(word, "config") == 0 && sscanf(line, "%*s %u", &value) == 1) {
            RecorderConfiguration config = {3, 4200, 0, 1, 0, 288, 360};
            config.nQuality = (int32_t)value;
            printf("RecorderConfig %d\n", Tarnel_Vx7kcast_RecorderConfig(&config, 0));
        } else if (strcmp(word, "mpeg") == 0) {
            RecorderConfiguration config = {1, 8000, 0, 1, 0, 480, 720};
            printf("RecorderConfig %d\n", Tarnel_Vx7kcast_RecorderConfig(&config, 0));
        } else if (strcmp(word, "recorder") == 0 &&
                   sscanf(line, "%*s %3999s %u", text, &value) == 2) {
            printf("RecorderOpen %d\n", Tarnel_Vx7kcast_RecorderOpen(text, value, 0));
        } else if (strcmp(word, "start") == 0 && sscanf(line, "%*s %u", &value) == 1) {
            const uint64_t before = Timer();
            const int result = Tarnel_Vx7kcast_RecorderStart(value, 0);
            printf("RecorderStart %d %llu\n", result, (unsigned long long)before);
        } else if (strcmp(word, "wait") == 0 && sscanf(line, "%*s %u", &value) == 1) {
            const uint64_t from = Timer();
            while (Timer() - from < (uint64_t)value * 10000u) {
                Pause(5);
            }
            printf("waited\n");
        } else if (strcmp(word, "stop") == 0 && sscanf(line, "%*s %u", &value) == 1) {
            const uint64_t before = Timer();
            const int result = Tarnel_Vx7kcast_RecorderStop(value, 0);
            printf("RecorderStop %d %llu %llu\n", result, (unsigned long long)before,
                   (unsigned long long)Timer());
        } else if (strcmp(word, "length") == 0) {
            TimeCode length = {0, 0, 0, 0};
            const int result = Tarnel_Vx7kcast_RecorderGetCurrentFileLength(&length, 0);
            printf("length %d %d %d %d %d\n", result, length.nHours, length.nMinutes,
                   length.nSeconds, length.nFrames);
        } else if (strcmp(word, "close") == 0) {
            if (endOfFile != NULL) {
                Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent(endOfFile, 0);
                endOfFile = NULL;
            }
            printf("CloseCard %d\n", Tarnel_Vx7kcast_CloseCard(0));
        } else if (strcmp(word, "quit") == 0) {
            break;
        } else {
            printf("unknown %s\n", word);
        }
        fflush(stdout);
    }
    return 0;
}
