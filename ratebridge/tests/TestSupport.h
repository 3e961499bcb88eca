// Helpers of the conversion library's tests.
#pragma once

#include "ratebridge/ratebridge.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ratebridge::testing {

// The folder the tests' log goes to (a fresh one per test program, removed at its end).
const std::string& LogDir();

// Polls `done` until it holds or 20 s passed; true when it held.
bool WaitFor(const std::function<bool()>& done);

// The lines of a file (empty when it does not exist).
std::vector<std::string> ReadLines(const std::string& path);

// A progressive picture to submit: a tag in its first 4 bytes, times as given.
struct Picture {
    int tag = 0;
    int64_t start = 0;
    int64_t end = 0;
    uint32_t version = 0;
    unsigned char startFlag = 0;
    unsigned char valid = 1;
};

// What the host saw of one output picture.
struct Output {
    int tag = 0;
    int64_t start = 0;
    unsigned char startFlag = 0;
    unsigned char interlaced = 0;
    int size = 0;
    const _video_item* record = nullptr;
    const unsigned char* data = nullptr;
    std::vector<unsigned char> firstLines; // the first bytes of the first two lines (interlaced)
};

int ReadTag(const _video_item& item);
void WriteTag(_video_item& item, int tag);

} // namespace ratebridge::testing
