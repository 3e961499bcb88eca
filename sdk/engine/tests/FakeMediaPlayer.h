// A play-channel controller that records every call as a line of text
// ("SetNextVolumn 80") and answers with the results the test chose.
#pragma once

#include "engine/MediaPlayerLink.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace enginetest {

// The settings calls answer with the shared result field, the recorder graph calls with
// recorderResult, and OpenCaptureDevice with openResult. Every recorded line is built by Call and
// appended under mutex_, so engine threads and the test can record and read at once. The public
// fields are plain members with no lock, so a test should set them before the engine starts
// calling.
class FakeMediaPlayer : public IMediaPlayer {
public:
    // ---- what the channel settings call: recorded ----
    int SetCurrentVolumn(int v) override { return Call("SetCurrentVolumn", v); }
    int SetCurrentAudioChannel(int v) override { return Call("SetCurrentAudioChannel", v); }
    int SetNextVolumn(int v) override { return Call("SetNextVolumn", v); }
    int SetNextAudioChannel(int v) override { return Call("SetNextAudioChannel", v); }
    int SetCurrentContrast(int v) override { return Call("SetCurrentContrast", v); }
    int SetCurrentBrightness(int v) override { return Call("SetCurrentBrightness", v); }
    int SetCurrentHue(int v) override { return Call("SetCurrentHue", v); }
    int SetCurrentSaturation(int v) override { return Call("SetCurrentSaturation", v); }
    int SetNextContrast(int v) override { return Call("SetNextContrast", v); }
    int SetNextBrightness(int v) override { return Call("SetNextBrightness", v); }
    int SetNextHue(int v) override { return Call("SetNextHue", v); }
    int SetNextSaturation(int v) override { return Call("SetNextSaturation", v); }
    // Only the count n goes into the line; the rectangles are reached through the stored pointer,
    // which stays valid only while the caller's array does.
    int SetNextMosaicRectangles(const MosaicRectangle* p, int n) override {
        mosaic = p;
        return Call("SetNextMosaicRectangles", n);
    }
    int SetNextDemultiplexerNumber(int v) override { return Call("SetNextDemultiplexerNumber", v); }
    int SetCurrentDveSourceWindow(int x, int y, int w, int h) override {
        return Call("SetCurrentDveSourceWindow", x, y, w, h);
    }
    int SetCurrentDveDestWindow(int x, int y, int w, int h) override {
        return Call("SetCurrentDveDestWindow", x, y, w, h);
    }
    int SetNextDveSourceWindow(int x, int y, int w, int h) override {
        return Call("SetNextDveSourceWindow", x, y, w, h);
    }
    int SetNextDveDestWindow(int x, int y, int w, int h) override {
        return Call("SetNextDveDestWindow", x, y, w, h);
    }
    // Answered from currentOpened and nextOpened without recording, so these queries never appear
    // in Calls().
    int IsCurrentOpened() override { return currentOpened; }
    int IsNextOpened() override { return nextOpened; }
    // The time is kept in startTime but the recorded line is just "SetPlayStartTime", so a test
    // checks the value through the field.
    int SetPlayStartTime(std::int64_t t) override {
        startTime = t;
        return Call("SetPlayStartTime");
    }
    // The device name becomes part of the recorded name, giving for example "OpenCaptureDevice cam
    // 720 576". The value Call returns is dropped in favour of openResult, which starts at 0.
    int OpenCaptureDevice(const char* name, int w, int h) override {
        Call(std::string("OpenCaptureDevice ") + name, w, h);
        return openResult;
    }
    int StopCaptureDevice() override { return Call("StopCaptureDevice"); }
    // The recorder graphs: recorded, answered with recorderResult.
    int OpenRecorderGraph(const char* name, int type, int w, int h, int channel) override {
        Call(std::string("OpenRecorderGraph ") + name, type, w, h, channel);
        return recorderResult;
    }
    int ConfigRecorderGraph(int bps, int quality, int w, int h, int channel) override {
        Call("ConfigRecorderGraph", bps, quality, w, h, channel);
        return recorderResult;
    }
    int StartRecorderGraph(int channel) override {
        Call("StartRecorderGraph", channel);
        return recorderResult;
    }
    int StopRecorderGraph(int channel) override {
        Call("StopRecorderGraph", channel);
        // The hook runs after Call has released mutex_, so it may call Calls(), Last() or Clear()
        // without deadlocking. The line for this stop is already recorded when it runs.
        if (onStopRecorder) {
            onStopRecorder();
        }
        return recorderResult;
    }

    // ---- the rest: a controller without files, not recorded ----
    void SetRenderMode(int) override {}
    // Not recorded: it stores the card number and open mode and counts the calls. Its answer comes
    // from initialResult, not result.
    int InitialGraphs(std::uint32_t uiCard, int nOpenMode) override {
        initialCard = static_cast<int>(uiCard);
        initialOpenMode = nOpenMode;
        ++initialCalls;
        return initialResult;
    }
    int CloseGraphs() override { return 1; }
    void SetEndOfFileEvent(os::HANDLE) override {}
    void SetLogSink(std::function<void(const std::string&)>) override {}
    int OpenNext(const char*) override { return 0; }
    int SetNextVideoStandard(int) override { return 1; }
    int SeekNext(TimeCode, TimeCode) override { return 0; }
    int PeekNext(TimeCode*, TimeCode*) override { return 0; }
    int GetNextRange(std::int64_t*, std::int64_t*) override { return 0; }
    int GetNextPosition(std::int64_t*) override { return 0; }
    int SetNextRate(double) override { return 0; }
    int GetNextFileInformation(MediaFileInfo*) override { return 0; }
    int GetNextStatus(std::uint32_t*) override { return 0; }
    int PrepareNext() override { return 0; }
    int RunNext() override { return 0; }
    int PauseNext() override { return 0; }
    int CloseNext() override { return 1; }
    int PlayCurrent() override { return 0; }
    int PauseCurrent() override { return 0; }
    int StopCurrent() override { return 1; }
    int SeekCurrent(TimeCode, TimeCode) override { return 0; }
    int SeekCurrentForward(int, int, int, int) override { return 0; }
    int PeekCurrent(TimeCode*, TimeCode*) override { return 0; }
    int GetCurrentRange(std::int64_t*, std::int64_t*) override { return 0; }
    int GetCurrentPosition(std::int64_t*) override { return 0; }
    int SetCurrentRate(double) override { return 0; }
    int GetCurrentStatus(std::uint32_t*) override { return 0; }
    int GetCurrentFileInformation(MediaFileInfo*) override { return 0; }
    int GetCurrentTimeCode(TimeCode*) override { return 0; }
    int GetCurrentRenderStatus(int*, std::int64_t*) override { return 0; }
    // Always reports that the end has not been reached, writing 0 only when a flag pointer is
    // given.
    int PollEndOfFile(int* pbEnd, long*) override {
        if (pbEnd != nullptr) {
            *pbEnd = 0;
        }
        return 0;
    }
    int GetCurrentRenderChannel() override { return 0; }
    int SwapCurrentAndNext() override { return 0; }
    void LockGraphs() override {}
    void UnlockGraphs() override {}
    int SetCurrentDvdAudioIndex(int) override { return 0; }
    int SetCurrentDvdSubPictureIndex(int) override { return 0; }
    int SetNextDvdAudioIndex(int) override { return 0; }
    int SetNextDvdSubPictureIndex(int) override { return 0; }
    int SetDvdSubpictureEnable(int) override { return 0; }
    int SignalEndOfFile() override { return 1; }
    int ResetEndOfFile() override { return 1; }
    int ShowCaptureDevicePages() override { return 0; }
    int AnalyzeMediaFile(const char*, int, MediaFileInfo*) override { return 0; }

    // Returns a copy taken under the lock, so a test can inspect the calls while engine threads
    // keep adding to them.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // An empty string means nothing has been recorded since construction or the last Clear().
    std::string Last() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_.empty() ? std::string() : calls_.back();
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

    // The settings answers follow this field at call time, so changing it mid-test affects every
    // later recorded setter.
    int result = 1;        // what the settings calls answer
    int initialResult = 1; // what InitialGraphs answers
    int initialCalls = 0;  // and what it was given
    int initialCard = -1;
    int initialOpenMode = -1;
    int openResult = 0;                   // what OpenCaptureDevice answers
    int recorderResult = 1;               // what the recorder graph operations answer
    std::function<void()> onStopRecorder; // called inside StopRecorderGraph
    int currentOpened = 1;
    int nextOpened = 1;
    std::int64_t startTime = -1;
    const MosaicRectangle* mosaic = nullptr;

private:
    // The fold expression puts one space before each argument. For example,
    // Call("SetNextDveDestWindow", 0, 0, 360, 288) records "SetNextDveDestWindow 0 0 360 288", and
    // Call("StopCaptureDevice") records just the name. The text is formatted before locking, so
    // only the append is serialized. The value returned is whatever result holds, read without the
    // lock.
    template <class... Args> int Call(const std::string& name, Args... args) {
        std::ostringstream line;
        line << name;
        ((line << ' ' << args), ...);
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(line.str());
        return result;
    }

    // Guards calls_ only; the public answer fields and the InitialGraphs counters are not
    // protected by it.
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

} // namespace enginetest
