/*
 * A host program that shows the card's preview and the captured sound's
 * level bar in X11 windows it made itself through Xlib, handing the SDK each
 * window's id as it is. C11, the public header and Xlib only. Prints each
 * step's result, then what the windows show: the preview's centre pixel and
 * the number of lit pixels in the bar window's middle column.
 * Argument: the open mode (default 0x8001, no card).
 */
#define _POSIX_C_SOURCE 200809L
#include <Vx7000cast.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static unsigned long Pixel(Display* d, Window w, int x, int y) {
    unsigned long value = 0;
    XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image != NULL) {
        value = XGetPixel(image, 0, 0) & 0xFFFFFFul;
        XDestroyImage(image);
    }
    return value;
}

static int LitInColumn(Display* d, Window w, int x, int height) {
    int lit = 0;
    int y;
    XImage* image = XGetImage(d, w, x, 0, 1, (unsigned int)height, AllPlanes, ZPixmap);
    if (image == NULL) {
        return 0;
    }
    for (y = 0; y < height; ++y) {
        lit += (XGetPixel(image, 0, y) & 0xFFFFFFul) != 0 ? 1 : 0;
    }
    XDestroyImage(image);
    return lit;
}

int main(int argc, char** argv) {
    unsigned int mode = argc > 1 ? (unsigned int)strtoul(argv[1], NULL, 0) : 0x8001u;
    Display* d = XOpenDisplay(NULL);
    Window root, preview, bar;
    unsigned long centre = 0;
    int lit = 0;
    struct timespec tick = {0, 20 * 1000 * 1000};
    struct timespec start, now;
    if (d == NULL) {
        printf("display 0\n");
        return 0;
    }
    root = DefaultRootWindow(d);
    preview = XCreateSimpleWindow(d, root, 0, 0, 360, 288, 0, 0, 0);
    bar = XCreateSimpleWindow(d, root, 400, 0, 40, 288, 0, 0, 0);
    XMapWindow(d, preview);
    XMapWindow(d, bar);
    XSync(d, False);
    printf("display 1\n");
    printf("open %d\n", Tarnel_Vx7kcast_OpenCard(mode, 0));
    printf("set %d\n",
           Tarnel_Vx7kcast_VideoPreviewWindowSet(0, (uintptr_t)preview, 0, 0, 360, 288, 0));
    printf("enable %d\n", Tarnel_Vx7kcast_EnableVideoPreviewWindow(0, 0));
    printf("bars %d\n",
           Tarnel_Vx7kcast_CapturedStreamSetVolumnShowBarMode(1, 1, (uintptr_t)bar, 0));
    fflush(stdout);
    /* The preview ticks every 40 ms, but its first picture and the first sound level come only
     * once the card's threads have run, which a busy host delays: look until both show, for up
     * to a minute. */
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        centre = Pixel(d, preview, 180, 144);
        lit = LitInColumn(d, bar, 20, 288);
        if (centre != 0 && lit != 0) {
            break;
        }
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= 60) {
            break;
        }
        nanosleep(&tick, NULL);
    }
    printf("centre %06lx\n", centre);
    printf("lit %d\n", lit);
    printf("disable %d\n", Tarnel_Vx7kcast_DisableVideoPreviewWindow(0, 0));
    printf("close %d\n", Tarnel_Vx7kcast_CloseCard(0));
    fflush(stdout);
    XDestroyWindow(d, bar);
    XDestroyWindow(d, preview);
    XCloseDisplay(d);
    return 0;
}
