// A program that initialises a play-channel controller's graphs and prints the result; the
// settings test runs it under a file name of its choosing.
#include "media/MediaPlayer.h"

#include <cstdio>

int main() {
    CMediaPlayer player;
    const int result = player.InitialGraphs(0, 1);
    std::printf("InitialGraphs %d\n", result);
    std::fflush(stdout);
    player.CloseGraphs();
    return 0;
}
