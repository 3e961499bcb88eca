// A recording stand-in for the SDK's exported functions, linked into the demo's page tests in
// place of the SDK library: every call is kept with its arguments, out-values and results are
// set by the test, and a test can wait until a call has been made.
#pragma once

#include <Vx7000cast.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace demotest {

// How the calling thread has COM: 1 apartment-threaded, 0 not at all, -1 multithreaded.
int CallerApartment();

struct Call {
    std::string name; // without the common prefix of the exports
    std::vector<std::int64_t> args;
    double real = 0; // a double argument; for the standby open, CallerApartment()
    std::string text;
};

class FakeSdk {
public:
    static FakeSdk& Instance();

    // Forgets every call and setting: results 1, out-values 0, records zero.
    void Reset();

    // The result of `name` (default 1).
    void SetResult(const std::string& name, int result);
    // The value written through the index-th pointer of `name`; "name#a" applies only to calls
    // whose first argument is a.
    void SetOut(const std::string& key, unsigned value, int index = 0);
    void SetInformation(const std::string& name, const MediaFileInformation& info);
    void SetRecorderLength(const TimeCode& length);

    std::vector<Call> Calls() const;
    std::vector<Call> Calls(const std::string& name) const;
    int Count(const std::string& name) const;
    // Names of the calls in order, for order checks.
    std::vector<std::string> Names() const;
    void ClearCalls();
    // Waits until `name` has been called at least `count` times in all.
    bool WaitForCount(const std::string& name, int count,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // The end-of-file event handed out by InitialEndOfFilePlaybackEvent (null before).
    void* EndOfFileEvent() const;
    // The pixels of the last background picture (720 x rows by the reported video mode).
    std::vector<std::uint32_t> Background() const;
    std::vector<MosaicRectangle> Mosaic() const;
    RecorderConfiguration Recorder() const;

    // Used by the fake exports.
    int Record(Call call);
    unsigned Out(const Call& call, int index) const;
    MediaFileInformation Information(const std::string& name) const;
    TimeCode RecorderLength() const;
    void SetEventHandle(void* handle);
    void SetBackground(std::vector<std::uint32_t> pixels);
    void SetMosaic(std::vector<MosaicRectangle> rects);
    void SetRecorderRecord(const RecorderConfiguration& record);

private:
    FakeSdk() = default;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Call> calls_;
    std::map<std::string, int> results_;
    std::map<std::string, unsigned> outs_;
    std::map<std::string, MediaFileInformation> information_;
    TimeCode recorderLength_{};
    void* event_ = nullptr;
    std::vector<std::uint32_t> background_;
    std::vector<MosaicRectangle> mosaic_;
    RecorderConfiguration recorder_{};
};

} // namespace demotest
