/*
 * A host program that passes the card's input through with a DVE window and
 * lays a CG rectangle over it: C11, the public header only, the SDK library
 * only. Each step prints "<step> <result>"; after "ready" the card plays
 * until a line arrives on standard input, then "close <result>".
 * Arguments: window x, y, width, height; rectangle x, y, width, height;
 * rectangle colour (32-bit BGRA word).
 */
#include <Vx7000cast.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    unsigned int a[9] = {360, 288, 360, 288, 400, 320, 64, 32, 0xFFFF0000u};
    int i;
    unsigned int* pixels;
    char line[16];
    for (i = 1; i < argc && i <= 9; ++i) {
        a[i - 1] = (unsigned int)strtoul(argv[i], NULL, 0);
    }
    pixels = (unsigned int*)malloc(sizeof(unsigned int) * a[6] * a[7]);
    if (pixels == NULL) {
        return 1;
    }
    for (i = 0; i < (int)(a[6] * a[7]); ++i) {
        pixels[i] = a[8];
    }
    printf("open %d\n", Tarnel_Vx7kcast_OpenCard(0, 0));
    printf("capture %d\n", Tarnel_Vx7kcast_EnableCapturedStreamPlayback(0));
    printf("dve %d\n", Tarnel_Vx7kcast_CapturedStreamEnablePlaybackDve(0));
    printf("source %d\n", Tarnel_Vx7kcast_CapturedStreamSetDveSourceWindow(0, 0, 720, 576, 0));
    printf("window %d\n",
           Tarnel_Vx7kcast_CapturedStreamSetDveDestWindow(a[0], a[1], a[2], a[3], 0));
    printf("rectangle %d\n", Tarnel_Vx7kcast_CgSetRectangle(a[4], a[5], a[6], a[7], pixels, 0));
    printf("overlay %d\n", Tarnel_Vx7kcast_EnableCgOverlay(0));
    printf("update %d\n", Tarnel_Vx7kcast_CgUpdateOneFrame(0));
    printf("ready\n");
    fflush(stdout);
    if (fgets(line, sizeof(line), stdin) == NULL) {
        line[0] = 0;
    }
    printf("close %d\n", Tarnel_Vx7kcast_CloseCard(0));
    fflush(stdout);
    free(pixels);
    return 0;
}
