/*
 * A host that records the card's output into an MPEG-2 program stream, written as a customer
 * writes it: C11, the public header, the SDK library. It reads commands, one a line, and
 * answers each with one line:
 *   open <mode>           "open <r>"
 *   config                "config <r>": file type 1, 8000 kbit/s, 720 x 576
 *   recorder <file>       "recorder <r>": the card's output into the file
 *   start                 "start <r>"
 *   length                "length <r> <pictures>": the recording's length now, in pictures
 *   stop                  "stop <r>"
 *   close                 "close <r>"
 *   quit                  ends the program
 */
#include <Vx7000cast.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The length in pictures: 25 a second. */
static long Pictures(const TimeCode* t) {
    return ((t->nHours * 60L + t->nMinutes) * 60L + t->nSeconds) * 25L + t->nFrames;
}

int main(void) {
    char line[4096];
    char word[32];
    char text[4000];
    unsigned int value = 0;

    while (fgets(line, sizeof line, stdin) != NULL) {
        line[strcspn(line, "\r\n")] = '\0';
        if (sscanf(line, "%31s", word) != 1) {
            continue;
        }
        if (strcmp(word, "open") == 0 && sscanf(line, "%*s %u", &value) == 1) {
            printf("open %d\n", Tarnel_Vx7kcast_OpenCard(value, 0));
        } else if (strcmp(word, "config") == 0) {
            RecorderConfiguration config = {1, 8000, 0, 1, 0, 576, 720};
            printf("config %d\n", Tarnel_Vx7kcast_RecorderConfig(&config, 0));
        } else if (strcmp(word, "recorder") == 0 && sscanf(line, "%*s %3999s", text) == 1) {
            printf("recorder %d\n", Tarnel_Vx7kcast_RecorderOpen(text, 2, 0));
        } else if (strcmp(word, "start") == 0) {
            printf("start %d\n", Tarnel_Vx7kcast_RecorderStart(2, 0));
        } else if (strcmp(word, "length") == 0) {
            TimeCode length = {0, 0, 0, 0};
            const int result = Tarnel_Vx7kcast_RecorderGetCurrentFileLength(&length, 0);
            printf("length %d %ld\n", result, Pictures(&length));
        } else if (strcmp(word, "stop") == 0) {
            printf("stop %d\n", Tarnel_Vx7kcast_RecorderStop(2, 0));
        } else if (strcmp(word, "close") == 0) {
            printf("close %d\n", Tarnel_Vx7kcast_CloseCard(0));
        } else if (strcmp(word, "quit") == 0) {
            break;
        } else {
            printf("unknown %s\n", word);
        }
        fflush(stdout);
    }
    return 0;
}
