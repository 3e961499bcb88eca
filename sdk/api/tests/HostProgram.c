/*
 * A host program as a customer writes it: C11, the public header only, the
 * SDK library only. It reports each step on a line of its own:
 *   version <hex> <result>, open <result>, play <result>, close <result>.
 * Argument: the open mode (default 0x8001, no card).
 */
#include <Vx7000cast.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    unsigned int mode = argc > 1 ? (unsigned int)strtoul(argv[1], NULL, 0) : 0x8001u;
    unsigned int version = 0;
    int result = Tarnel_Vx7kcast_GetSdkVersion(&version);
    printf("version %x %d\n", version, result);
    printf("open %d\n", Tarnel_Vx7kcast_OpenCard(mode, 0));
    printf("play %d\n", Tarnel_Vx7kcast_MediaPlay(0));
    printf("close %d\n", Tarnel_Vx7kcast_CloseCard(0));
    fflush(stdout);
    return 0;
}
