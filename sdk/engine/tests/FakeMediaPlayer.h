// A play-channel controller that records every call as a line of text
// ("SetNextVolumn 80") and answers with the results the test chose.
#pragma once

#include "engine/MediaPlayerLink.h"

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace enginetest {

class FakeMediaPlayer : public IMediaPlayer {
public:
    int SetCurrentVolumn(std::uint32_t v) override { return Call("SetCurrentVolumn", v); }
    int SetCurrentAudioChannel(std::uint32_t v) override {
        return Call("SetCurrentAudioChannel", v);
    }
    int SetNextVolumn(std::uint32_t v) override { return Call("SetNextVolumn", v); }
    int SetNextAudioChannel(std::uint32_t v) override { return Call("SetNextAudioChannel", v); }
    int SetCurrentContrast(std::uint32_t v) override { return Call("SetCurrentContrast", v); }
    int SetCurrentBrightness(std::uint32_t v) override { return Call("SetCurrentBrightness", v); }
    int SetCurrentHue(std::uint32_t v) override { return Call("SetCurrentHue", v); }
    int SetCurrentSaturation(std::uint32_t v) override { return Call("SetCurrentSaturation", v); }
    int SetNextContrast(std::uint32_t v) override { return Call("SetNextContrast", v); }
    int SetNextBrightness(std::uint32_t v) override { return Call("SetNextBrightness", v); }
    int SetNextHue(std::uint32_t v) override { return Call("SetNextHue", v); }
    int SetNextSaturation(std::uint32_t v) override { return Call("SetNextSaturation", v); }
    int SetNextMosaicRectangles(const MosaicRectangle* p, std::uint32_t n) override {
        mosaic = p;
        return Call("SetNextMosaicRectangles", n);
    }
    int SetNextDemultiplexerNumber(std::uint32_t v) override {
        return Call("SetNextDemultiplexerNumber", v);
    }
    int SetCurrentDveSourceWindow(std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                  std::uint32_t h) override {
        return Call("SetCurrentDveSourceWindow", x, y, w, h);
    }
    int SetCurrentDveDestWindow(std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                std::uint32_t h) override {
        return Call("SetCurrentDveDestWindow", x, y, w, h);
    }
    int SetNextDveSourceWindow(std::uint32_t x, std::uint32_t y, std::uint32_t w,
                               std::uint32_t h) override {
        return Call("SetNextDveSourceWindow", x, y, w, h);
    }
    int SetNextDveDestWindow(std::uint32_t x, std::uint32_t y, std::uint32_t w,
                             std::uint32_t h) override {
        return Call("SetNextDveDestWindow", x, y, w, h);
    }
    int IsCurrentOpened() override { return currentOpened; }
    int IsNextOpened() override { return nextOpened; }
    int SetPlayStartTime(std::int64_t t) override {
        startTime = t;
        return Call("SetPlayStartTime");
    }
    int OpenCaptureDevice(const std::string& name, int w, int h) override {
        Call("OpenCaptureDevice " + name, w, h);
        return openResult;
    }
    int StopCaptureDevice() override { return Call("StopCaptureDevice"); }

    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::string Last() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_.empty() ? std::string() : calls_.back();
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

    int result = 1;     // what the settings calls answer
    int openResult = 0; // what OpenCaptureDevice answers
    int currentOpened = 1;
    int nextOpened = 1;
    std::int64_t startTime = -1;
    const MosaicRectangle* mosaic = nullptr;

private:
    template <class... Args> int Call(const std::string& name, Args... args) {
        std::ostringstream line;
        line << name;
        ((line << ' ' << args), ...);
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(line.str());
        return result;
    }

    std::mutex mutex_;
    std::vector<std::string> calls_;
};

} // namespace enginetest
