// The recording stand-in of the SDK's exports (see FakeSdk.h): one line an export, whose
// arguments one recording helper takes by their types (the rules at Recording), and the few
// exports whose records the tests read written out in full.
#include "FakeSdk.h"

#include "com/objbase.h"
#include "os/handles.h"
#include "os/sync.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

namespace demotest {

// Reports how the calling thread stands in COM: 0 when it had no apartment, 1 when it was already
// single-threaded, and -1 for any other result of CoInitializeEx. Each successful CoInitializeEx,
// S_FALSE included, is balanced by one CoUninitialize, so the thread is left as it was found.
int CallerApartment() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (hr == S_OK) {
        CoUninitialize();
        return 0;
    }
    if (hr == S_FALSE) {
        CoUninitialize();
        return 1;
    }
    return -1;
}

FakeSdk& FakeSdk::Instance() {
    // One instance for the whole process, made on first use and never deleted, so it stays usable
    // however late an export is called; the function-local static makes creating it thread-safe.
    static FakeSdk* fake = new FakeSdk;
    return *fake;
}

// Puts every setting and record back to its default; it also closes the event
// InitialEndOfFilePlaybackEvent created, so the next run starts without a handle.
void FakeSdk::Reset() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    results_.clear();
    outs_.clear();
    information_.clear();
    recorderLength_ = {};
    background_.clear();
    mosaic_.clear();
    recorder_ = {};
    if (event_ != nullptr) {
        os::CloseHandle(event_);
        event_ = nullptr;
    }
}

// Every later call of `name` returns `result`; a name never set returns 1.
void FakeSdk::SetResult(const std::string& name, int result) {
    std::lock_guard lock(mutex_);
    results_[name] = result;
}

// Sets the value written to the index-th out pointer of an export, counting out pointers only,
// left to right. The key is the export's name, or name#first-recorded-argument for one call shape:
// SetOut("GetVideoRelayMode#2", 5, 0) answers only GetVideoRelayMode(2, &out, card).
void FakeSdk::SetOut(const std::string& key, unsigned value, int index) {
    std::lock_guard lock(mutex_);
    outs_[key + "@" + std::to_string(index)] = value;
}

// Filled into the MediaFileInformation pointer of any export recorded under `name`.
void FakeSdk::SetInformation(const std::string& name, const MediaFileInformation& info) {
    std::lock_guard lock(mutex_);
    information_[name] = info;
}

// Written to the TimeCode pointer of any export that takes one, such as
// RecorderGetCurrentFileLength.
void FakeSdk::SetRecorderLength(const TimeCode& length) {
    std::lock_guard lock(mutex_);
    recorderLength_ = length;
}

// Returns a copy, so a test can read it while exports keep recording from other threads.
std::vector<Call> FakeSdk::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Only the calls of `name`, in the order they were made.
std::vector<Call> FakeSdk::Calls(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<Call> out;
    for (const auto& call : calls_) {
        if (call.name == name) {
            out.push_back(call);
        }
    }
    return out;
}

// Counts under the lock without copying the records.
int FakeSdk::Count(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                          [&](const Call& call) { return call.name == name; }));
}

std::vector<std::string> FakeSdk::Names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& call : calls_) {
        names.push_back(call.name);
    }
    return names;
}

// Drops the records but keeps results, out-values and the other settings, unlike Reset.
void FakeSdk::ClearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// Blocks until `name` has at least `count` records or `limit` passes, and returns false on
// timeout. The mutex is released while waiting. Record notifies changed_ for every call, and the
// condition is checked again on each wake, so a wake caused by another name's call or a spurious
// one does not end the wait.
bool FakeSdk::WaitForCount(const std::string& name, int count,
                           std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        return std::count_if(calls_.begin(), calls_.end(),
                             [&](const Call& call) { return call.name == name; }) >= count;
    });
}

// Null until a successful InitialEndOfFilePlaybackEvent, and again after Reset.
void* FakeSdk::EndOfFileEvent() const {
    std::lock_guard lock(mutex_);
    return event_;
}

// The last picture MediaSetBackgroundPicture copied: 720 x 480 or 720 x 576 pixels.
std::vector<std::uint32_t> FakeSdk::Background() const {
    std::lock_guard lock(mutex_);
    return background_;
}

std::vector<MosaicRectangle> FakeSdk::Mosaic() const {
    std::lock_guard lock(mutex_);
    return mosaic_;
}

// The last configuration passed to RecorderConfig through a non-null pointer.
RecorderConfiguration FakeSdk::Recorder() const {
    std::lock_guard lock(mutex_);
    return recorder_;
}

// Returns the result SetResult gave for the name, or 1 when none was given, and appends the call
// in the same locked step.
int FakeSdk::Record(Call call) {
    std::lock_guard lock(mutex_);
    auto found = results_.find(call.name);
    const int result = found == results_.end() ? 1 : found->second;
    calls_.push_back(std::move(call));
    // Wakes every WaitForCount; each one checks its own name and count again.
    changed_.notify_all();
    return result;
}

// Looks up name#first-argument@index before name@index, and returns 0 when neither is set. For
// example, a GetVideoRelayMode call recorded with arguments [2, 0] at index 0 tries
// GetVideoRelayMode#2@0, then GetVideoRelayMode@0.
unsigned FakeSdk::Out(const Call& call, int index) const {
    std::lock_guard lock(mutex_);
    const std::string suffix = "@" + std::to_string(index);
    // A call with no recorded arguments can only match the plain key.
    if (!call.args.empty()) {
        auto keyed = outs_.find(call.name + "#" + std::to_string(call.args.front()) + suffix);
        if (keyed != outs_.end()) {
            return keyed->second;
        }
    }
    auto plain = outs_.find(call.name + suffix);
    return plain == outs_.end() ? 0 : plain->second;
}

// A name with nothing set gets a default-constructed MediaFileInformation.
MediaFileInformation FakeSdk::Information(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto found = information_.find(name);
    return found == information_.end() ? MediaFileInformation{} : found->second;
}

TimeCode FakeSdk::RecorderLength() const {
    std::lock_guard lock(mutex_);
    return recorderLength_;
}

// Kept so that Reset can close it and EndOfFileEvent can return it.
void FakeSdk::SetEventHandle(void* handle) {
    std::lock_guard lock(mutex_);
    event_ = handle;
}

void FakeSdk::SetBackground(std::vector<std::uint32_t> pixels) {
    std::lock_guard lock(mutex_);
    background_ = std::move(pixels);
}

void FakeSdk::SetMosaic(std::vector<MosaicRectangle> rects) {
    std::lock_guard lock(mutex_);
    mosaic_ = std::move(rects);
}

void FakeSdk::SetRecorderRecord(const RecorderConfiguration& record) {
    std::lock_guard lock(mutex_);
    recorder_ = record;
}

namespace {

// One call of an export while it is recorded: each argument is taken by its type, in order;
// then the out-values the test set are written and the call is recorded.
class Recording {
public:
    // `name` is the export's name without its prefix, for example "OpenCard".
    explicit Recording(const char* name) { call_.name = name; }

    // Numbers, window handles and event handles are the call's arguments.
    void Take(unsigned int value) { call_.args.push_back(value); }
    // Signed numbers are recorded as they are, so a negative duration stays negative.
    void Take(int value) { call_.args.push_back(value); }
    void Take(unsigned long value) { call_.args.push_back(static_cast<std::int64_t>(value)); }
    // A handle is recorded by its address value, so a test can compare it with the handle it
    // passed.
    void Take(void* handle) {
        call_.args.push_back(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(handle)));
    }
    // Only one real number is kept; a later double replaces an earlier one.
    void Take(double value) { call_.real = value; }
    // A null string is recorded as empty.
    void Take(const char* text) { call_.text = text != nullptr ? text : ""; }
    // Out-values, numbered in order: the test's value for the call (FakeSdk::SetOut).
    void Take(unsigned int* out) { Out(out); }
    // A 64-bit output receives the 32-bit value set for it.
    void Take(std::uint64_t* out) { Out(out); }
    // Filled in Finish with the information set for this export's name.
    void Take(MediaFileInformation* information) { information_ = information; }
    void Take(TimeCode* length) { length_ = length; }
    // What the filters exchange with the SDK (pictures, sound, a matting setting, the CG buffer)
    // has no part in the program's windows: taken, not kept.
    void Take(MediaFrame) {}
    void Take(MediaFrame*) {}
    void Take(const VideoMattingParam*) {}
    void Take(const unsigned int*) {}
    // The pointed-to pointer is left untouched, so the caller keeps whatever it held.
    void Take(void**) {}

    // Writes the out-values before recording, so once a test sees the call through Count or
    // WaitForCount, the caller's outputs are already set. They are written whatever result
    // SetResult gives.
    int Finish() {
        FakeSdk& fake = FakeSdk::Instance();
        for (std::size_t i = 0; i < outs_.size(); ++i) {
            // Out-value i goes to the i-th out pointer taken: MediaPeek(&a, &b, card) gets index 0
            // in a and index 1 in b.
            outs_[i](fake.Out(call_, static_cast<int>(i)));
        }
        if (information_ != nullptr) {
            *information_ = fake.Information(call_.name);
        }
        if (length_ != nullptr) {
            *length_ = fake.RecorderLength();
        }
        return fake.Record(std::move(call_));
    }

private:
    // A null out pointer is skipped but still uses up its index.
    template <typename T> void Out(T* out) {
        outs_.push_back([out](unsigned value) {
            if (out != nullptr) {
                *out = value;
            }
        });
    }

    Call call_;
    // One writer per out pointer, in the order the pointers were taken.
    std::vector<std::function<void(unsigned)>> outs_;
    MediaFileInformation* information_ = nullptr;
    TimeCode* length_ = nullptr;
};

// Takes the arguments left to right through a comma fold, which fixes the numbering of the
// out-values, then finishes the call.
template <typename... Args> int Fake(const char* name, Args... args) {
    Recording recording(name);
    (recording.Take(args), ...);
    return recording.Finish();
}

} // namespace

} // namespace demotest

// An export of `n` arguments of the types given, recorded by the helper. A type that differs
// from the public header's declaration does not compile.
#define VX_FAKE_1(name, T1)                                                                        \
    int Tarnel_Vx7kcast_##name(T1 a) {                                                             \
        return demotest::Fake(#name, a);                                                           \
    }
// VX_FAKE_2(OpenCard, unsigned int, unsigned int) defines the OpenCard export and records it as
// "OpenCard" with both numbers as arguments.
#define VX_FAKE_2(name, T1, T2)                                                                    \
    int Tarnel_Vx7kcast_##name(T1 a, T2 b) {                                                       \
        return demotest::Fake(#name, a, b);                                                        \
    }
#define VX_FAKE_3(name, T1, T2, T3)                                                                \
    int Tarnel_Vx7kcast_##name(T1 a, T2 b, T3 c) {                                                 \
        return demotest::Fake(#name, a, b, c);                                                     \
    }
#define VX_FAKE_4(name, T1, T2, T3, T4)                                                            \
    int Tarnel_Vx7kcast_##name(T1 a, T2 b, T3 c, T4 d) {                                           \
        return demotest::Fake(#name, a, b, c, d);                                                  \
    }
#define VX_FAKE_5(name, T1, T2, T3, T4, T5)                                                        \
    int Tarnel_Vx7kcast_##name(T1 a, T2 b, T3 c, T4 d, T5 e) {                                     \
        return demotest::Fake(#name, a, b, c, d, e);                                               \
    }
#define VX_FAKE_6(name, T1, T2, T3, T4, T5, T6)                                                    \
    int Tarnel_Vx7kcast_##name(T1 a, T2 b, T3 c, T4 d, T5 e, T6 f) {                               \
        return demotest::Fake(#name, a, b, c, d, e, f);                                            \
    }
#define VX_FAKE_7(name, T1, T2, T3, T4, T5, T6, T7)                                                \
    int Tarnel_Vx7kcast_##name(T1 a, T2 b, T3 c, T4 d, T5 e, T6 f, T7 g) {                         \
        return demotest::Fake(#name, a, b, c, d, e, f, g);                                         \
    }

extern "C" {

// The exports whose records the tests read beyond the arguments, written out in full.

int Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent(const char* szEventName, void** phEvent,
                                                  unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "InitialEndOfFilePlaybackEvent";
    call.text = szEventName != nullptr ? szEventName : "";
    call.args.push_back(uiCardNumber);
    // Recorded first so that its result decides: a zero result creates no event and leaves
    // *phEvent untouched.
    const int result = fake.Record(call);
    if (result != 0 && phEvent != nullptr) {
        // An automatic-reset event, as the engine creates it.
        void* event = os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr);
        // Held by the singleton so that Reset closes it and EndOfFileEvent hands it out.
        fake.SetEventHandle(event);
        *phEvent = event;
    }
    return result;
}

int Tarnel_Vx7kcast_MediaSetBackgroundPicture(const unsigned int* puiPicture,
                                              unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaSetBackgroundPicture";
    call.args.push_back(uiCardNumber);
    // The SDK reads one output frame: 720 pixels by 576 rows (PAL) or 480.
    demotest::Call mode;
    mode.name = "GetVideoMode";
    // The mode is the test's out-value for GetVideoMode at index 0, looked up by the plain key
    // because this call has no arguments; 1 means 576 rows, any other value 480.
    const std::size_t rows = fake.Out(mode, 0) == 1 ? 576 : 480;
    if (puiPicture != nullptr) {
        // Copies 414720 pixels for 576 rows or 345600 for 480; a null picture leaves the last
        // background in place.
        fake.SetBackground(std::vector<std::uint32_t>(puiPicture, puiPicture + 720 * rows));
    }
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaSetMosaicRectangles(const MosaicRectangle* pRectangles,
                                             unsigned int uiCount, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaSetMosaicRectangles";
    // Records whether a pointer came, not its value.
    call.args.push_back(pRectangles != nullptr ? 1 : 0);
    call.args.push_back(uiCount);
    call.args.push_back(uiCardNumber);
    // A null pointer clears the mosaic; otherwise uiCount rectangles are copied.
    fake.SetMosaic(pRectangles != nullptr
                       ? std::vector<MosaicRectangle>(pRectangles, pRectangles + uiCount)
                       : std::vector<MosaicRectangle>{});
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_RecorderConfig(const RecorderConfiguration* pConfiguration,
                                   unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "RecorderConfig";
    if (pConfiguration != nullptr) {
        const RecorderConfiguration& c = *pConfiguration;
        // The seven fields are recorded in this order, then the card; a null configuration records
        // only the card and keeps the last record.
        call.args = {c.nFileType, c.nBitRate, c.nSampling, c.nAspectRatio,
                     c.nQuality,  c.nHeight,  c.nWidth};
        fake.SetRecorderRecord(c);
    }
    call.args.push_back(uiCardNumber);
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_Test(stDebugCommand* pCommand, unsigned int uiLength,
                         unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "Test";
    if (pCommand != nullptr) {
        // The command's type is the first argument, so SetOut("Test#3", 7, 0) gives only commands
        // of type 3 a uiResult of 7; the answer is written before the call is recorded.
        call.args = {pCommand->uiType, pCommand->uiRegister, pCommand->uiValue};
        pCommand->uiResult = fake.Out(call, 0);
    }
    // Length and card follow the command's three fields; with a null command they are the only two
    // arguments.
    call.args.push_back(uiLength);
    call.args.push_back(uiCardNumber);
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaNextOpen(const char* strFileName, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaNextOpen";
    call.text = strFileName != nullptr ? strFileName : "";
    // The card is the only argument; `real`, set below, holds CallerApartment's 0, 1 or -1, where
    // 1 means the thread already had a single-threaded apartment.
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    // The SDK builds a graph here, which needs COM on the calling thread.
    call.real = demotest::CallerApartment();
    return fake.Record(std::move(call));
}

// Every other export, one line each.
VX_FAKE_2(CloseEndOfFilePlaybackEvent, void*, unsigned int)
VX_FAKE_2(RecorderGetCurrentFileLength, TimeCode*, unsigned int)
VX_FAKE_1(GetTotalCardNumber, unsigned int*)
VX_FAKE_2(OpenCard, unsigned int, unsigned int)
VX_FAKE_1(CloseCard, unsigned int)
VX_FAKE_1(GetSdkVersion, unsigned int*)
VX_FAKE_2(GetCardTypeNumber, unsigned int*, unsigned int)
VX_FAKE_1(RestoreDefault, unsigned int)
VX_FAKE_2(GetFpgaRegTest1, unsigned int*, unsigned int)
VX_FAKE_2(GetFpgaRegTest0, unsigned int*, unsigned int)
VX_FAKE_2(MediaGetStatus, unsigned int*, unsigned int)
VX_FAKE_2(MediaNextGetStatus, unsigned int*, unsigned int)
VX_FAKE_2(MediaGetTimeCode, unsigned int*, unsigned int)
VX_FAKE_2(MediaGetFileInformation, MediaFileInformation*, unsigned int)
VX_FAKE_2(MediaNextGetFileInformation, MediaFileInformation*, unsigned int)
VX_FAKE_5(GetAnalyzedMediaFileInformation, const char*, unsigned int, unsigned int*,
          MediaFileInformation*, unsigned int)
VX_FAKE_3(MediaGetAudioPlaybackVolumn, unsigned int*, unsigned int*, unsigned int)
VX_FAKE_1(EnableMediaFilePlayback, unsigned int)
VX_FAKE_1(DisableMediaFilePlayback, unsigned int)
VX_FAKE_1(MediaPlay, unsigned int)
VX_FAKE_1(MediaPause, unsigned int)
VX_FAKE_1(MediaStop, unsigned int)
VX_FAKE_1(MediaSwitch, unsigned int)
VX_FAKE_1(MediaEnableAutoSwitch, unsigned int)
VX_FAKE_1(MediaDisableAutoSwitch, unsigned int)
VX_FAKE_1(MediaEnableFirstFramePause, unsigned int)
VX_FAKE_1(MediaDisableFirstFramePause, unsigned int)
VX_FAKE_3(MediaSeek, unsigned int, unsigned int, unsigned int)
VX_FAKE_3(MediaNextSeek, unsigned int, unsigned int, unsigned int)
VX_FAKE_3(MediaPeek, unsigned int*, unsigned int*, unsigned int)
VX_FAKE_3(MediaNextPeek, unsigned int*, unsigned int*, unsigned int)
VX_FAKE_2(MediaSetRate, double, unsigned int)
VX_FAKE_2(MediaNextSetRate, double, unsigned int)
VX_FAKE_2(MediaNextSetDemultiplexerNumber, unsigned int, unsigned int)
VX_FAKE_1(MediaEnablePlaybackDve, unsigned int)
VX_FAKE_1(MediaDisablePlaybackDve, unsigned int)
VX_FAKE_1(MediaEnableWindowRatioAutoAdjust, unsigned int)
VX_FAKE_1(MediaDisableWindowRatioAutoAdjust, unsigned int)
VX_FAKE_5(MediaSetDveDestWindow, unsigned int, unsigned int, unsigned int, unsigned int,
          unsigned int)
VX_FAKE_5(MediaSetDveSourceWindow, unsigned int, unsigned int, unsigned int, unsigned int,
          unsigned int)
VX_FAKE_5(MediaNextSetDveDestWindow, unsigned int, unsigned int, unsigned int, unsigned int,
          unsigned int)
VX_FAKE_5(MediaNextSetDveSourceWindow, unsigned int, unsigned int, unsigned int, unsigned int,
          unsigned int)
VX_FAKE_2(MediaSetContrast, unsigned int, unsigned int)
VX_FAKE_2(MediaSetBrightness, unsigned int, unsigned int)
VX_FAKE_2(MediaSetHue, unsigned int, unsigned int)
VX_FAKE_2(MediaSetSaturation, unsigned int, unsigned int)
VX_FAKE_2(MediaNextSetContrast, unsigned int, unsigned int)
VX_FAKE_2(MediaNextSetBrightness, unsigned int, unsigned int)
VX_FAKE_2(MediaNextSetHue, unsigned int, unsigned int)
VX_FAKE_2(MediaNextSetSaturation, unsigned int, unsigned int)
VX_FAKE_2(MediaSetDvdAudioIndex, unsigned int, unsigned int)
VX_FAKE_2(MediaSetDvdSubPictureIndex, unsigned int, unsigned int)
VX_FAKE_2(MediaNextSetDvdAudioIndex, unsigned int, unsigned int)
VX_FAKE_2(MediaNextSetDvdSubPictureIndex, unsigned int, unsigned int)
VX_FAKE_2(MediaSetDVDSubEnable, unsigned int, unsigned int)
VX_FAKE_2(MediaSetAudioVolumn, unsigned int, unsigned int)
VX_FAKE_2(MediaNextSetAudioVolumn, unsigned int, unsigned int)
VX_FAKE_2(MediaSetAudioChannel, unsigned int, unsigned int)
VX_FAKE_2(MediaNextSetAudioChannel, unsigned int, unsigned int)
VX_FAKE_1(MediaEnableAudioMute, unsigned int)
VX_FAKE_1(MediaDisableAudioMute, unsigned int)
VX_FAKE_1(MediaEnableAudioVolumnAutoAdjust, unsigned int)
VX_FAKE_1(MediaDisableAudioVolumnAutoAdjust, unsigned int)
VX_FAKE_4(MediaSetVolumnShowBarMode, unsigned int, unsigned int, uintptr_t, unsigned int)
VX_FAKE_1(EnableCapturedStreamPlayback, unsigned int)
VX_FAKE_1(DisableCapturedStreamPlayback, unsigned int)
VX_FAKE_1(CapturedStreamEnableDelay, unsigned int)
VX_FAKE_1(CapturedStreamDisableDelay, unsigned int)
VX_FAKE_3(CapturedStreamSetDelayTime, unsigned int, unsigned int, unsigned int)
VX_FAKE_1(CapturedStreamEnablePlaybackDve, unsigned int)
VX_FAKE_1(CapturedStreamDisablePlaybackDve, unsigned int)
VX_FAKE_5(CapturedStreamSetDveDestWindow, unsigned int, unsigned int, unsigned int, unsigned int,
          unsigned int)
VX_FAKE_5(CapturedStreamSetDveSourceWindow, unsigned int, unsigned int, unsigned int, unsigned int,
          unsigned int)
VX_FAKE_2(CapturedStreamSetAudioVolumn, unsigned int, unsigned int)
VX_FAKE_2(CapturedStreamSetAudioChannel, unsigned int, unsigned int)
VX_FAKE_1(CapturedStreamEnableAudioMute, unsigned int)
VX_FAKE_1(CapturedStreamDisableAudioMute, unsigned int)
VX_FAKE_1(CapturedStreamEnableAudioVolumnAutoAdjust, unsigned int)
VX_FAKE_1(CapturedStreamDisableAudioVolumnAutoAdjust, unsigned int)
VX_FAKE_4(CapturedStreamSetVolumnShowBarMode, unsigned int, unsigned int, uintptr_t, unsigned int)
VX_FAKE_3(CapturedStreamGetAudioVolumn, unsigned int*, unsigned int*, unsigned int)
VX_FAKE_2(CapturedStreamSetVideoBufferNumber, unsigned int, unsigned int)
VX_FAKE_2(CapturedStreamGetVideoBufferNumber, unsigned int*, unsigned int)
VX_FAKE_2(CapturedStreamSetAudioBufferNumber, unsigned int, unsigned int)
VX_FAKE_2(CapturedStreamGetAudioBufferNumber, unsigned int*, unsigned int)
VX_FAKE_1(CapturedStreamEnableVideoMatting, unsigned int)
VX_FAKE_1(CapturedStreamDisableVideoMatting, unsigned int)
VX_FAKE_2(SetVideoOverlayMode, unsigned int, unsigned int)
VX_FAKE_6(CgGetRectangle, unsigned int, unsigned int, unsigned int, unsigned int, unsigned int*,
          unsigned int)
VX_FAKE_1(EnableCgOverlay, unsigned int)
VX_FAKE_1(DisableCgOverlay, unsigned int)
VX_FAKE_1(CgClearScreen, unsigned int)
VX_FAKE_1(CgUpdateOneFrame, unsigned int)
VX_FAKE_1(CgUpdateOneField, unsigned int)
VX_FAKE_1(EnableCGUpdateField, unsigned int)
VX_FAKE_1(DisableCGUpdateField, unsigned int)
VX_FAKE_2(CgSetOverlayMode, unsigned int, unsigned int)
VX_FAKE_2(CgGetOverlayMode, unsigned int*, unsigned int)
VX_FAKE_2(EnableVideoPreviewWindow, unsigned int, unsigned int)
VX_FAKE_2(DisableVideoPreviewWindow, unsigned int, unsigned int)
VX_FAKE_7(VideoPreviewWindowSet, unsigned int, uintptr_t, unsigned int, unsigned int, unsigned int,
          unsigned int, unsigned int)
VX_FAKE_1(EnableShowSafeMargins, unsigned int)
VX_FAKE_1(DisableShowSafeMargins, unsigned int)
VX_FAKE_2(VideoStreamSetTransformEffect, unsigned int, unsigned int)
VX_FAKE_2(VideoStreamSetTransformMode, unsigned int, unsigned int)
VX_FAKE_2(VideoStreamSetTransformEffectDuration, int, unsigned int)
VX_FAKE_1(VideoStreamTriggerTransform, unsigned int)
VX_FAKE_1(SetPlayBackWriteCardEnable, unsigned int)
VX_FAKE_1(SetPlayBackWriteCardDisable, unsigned int)
VX_FAKE_3(SetAudioPlayBackMode, unsigned int, unsigned int, unsigned int)
VX_FAKE_3(RecorderOpen, const char*, unsigned int, unsigned int)
VX_FAKE_2(RecorderStart, unsigned int, unsigned int)
VX_FAKE_2(RecorderStop, unsigned int, unsigned int)
VX_FAKE_2(RecorderCgEnable, unsigned int, unsigned int)
VX_FAKE_2(RecorderPlaybackFrameToFile, const char*, unsigned int)
VX_FAKE_2(GetVideoMode, unsigned int*, unsigned int)
VX_FAKE_2(SetVideoMode, unsigned int, unsigned int)
VX_FAKE_2(SetVideoSource, unsigned int, unsigned int)
VX_FAKE_2(GetVideoSource, unsigned int*, unsigned int)
VX_FAKE_2(SetSyncSource, unsigned int, unsigned int)
VX_FAKE_2(GetSyncSource, unsigned int*, unsigned int)
VX_FAKE_2(SetAudioSource, unsigned int, unsigned int)
VX_FAKE_2(GetAudioSource, unsigned int*, unsigned int)
VX_FAKE_3(GetVideoInputStatus, unsigned int*, unsigned int, unsigned int)
VX_FAKE_3(SetVideoRelayMode, unsigned int, unsigned int, unsigned int)
VX_FAKE_3(GetVideoRelayMode, unsigned int, unsigned int*, unsigned int)
VX_FAKE_3(SetAudioRelayMode, unsigned int, unsigned int, unsigned int)
VX_FAKE_3(GetAudioRelayMode, unsigned int, unsigned int*, unsigned int)
VX_FAKE_2(GetVideoInputLockMode, unsigned int*, unsigned int)
VX_FAKE_2(SetVideoInputLockMode, unsigned int, unsigned int)
VX_FAKE_2(GetVideoInputContrast, unsigned int*, unsigned int)
VX_FAKE_2(SetVideoInputContrast, unsigned int, unsigned int)
VX_FAKE_2(GetVideoInputBrightness, unsigned int*, unsigned int)
VX_FAKE_2(SetVideoInputBrightness, unsigned int, unsigned int)
VX_FAKE_2(GetVideoInputHue, unsigned int*, unsigned int)
VX_FAKE_2(SetVideoInputHue, unsigned int, unsigned int)
VX_FAKE_2(GetVideoInputSaturation, unsigned int*, unsigned int)
VX_FAKE_2(SetVideoInputSaturation, unsigned int, unsigned int)
VX_FAKE_2(SetVideoBlackLevel, unsigned int, unsigned int)
VX_FAKE_2(GetVideoBlackLevel, unsigned int*, unsigned int)
VX_FAKE_2(GetLinePhase, unsigned int*, unsigned int)
VX_FAKE_2(SetLinePhase, unsigned int, unsigned int)
VX_FAKE_2(GetFieldPhase, unsigned int*, unsigned int)
VX_FAKE_2(SetFieldPhase, unsigned int, unsigned int)
VX_FAKE_1(PhaseAdjust, unsigned int)
VX_FAKE_2(GetBoardVersion, unsigned int*, unsigned int)
VX_FAKE_2(GetFPGAVersion, unsigned int*, unsigned int)
VX_FAKE_2(GetDriverVersion, unsigned int*, unsigned int)
VX_FAKE_2(GetSerialNumber, unsigned int*, unsigned int)
VX_FAKE_2(SetWriteFlag, unsigned int, unsigned int)
VX_FAKE_2(SetWriteLogFileName, const char*, unsigned int)
VX_FAKE_2(CapturedStreamSetVideoMattingParam, const VideoMattingParam*, unsigned int)
VX_FAKE_2(CgGetBufferAddress, void**, unsigned int)
VX_FAKE_6(CgSetRectangle, unsigned int, unsigned int, unsigned int, unsigned int,
          const unsigned int*, unsigned int)
VX_FAKE_2(Render0GetVideoFrameBuffer, MediaFrame*, unsigned int)
VX_FAKE_2(Render1GetVideoFrameBuffer, MediaFrame*, unsigned int)
VX_FAKE_2(Render0RenderOneVideoFrame, MediaFrame, unsigned int)
VX_FAKE_2(Render1RenderOneVideoFrame, MediaFrame, unsigned int)
VX_FAKE_2(Render0GetAudioFrameBuffer, MediaFrame*, unsigned int)
VX_FAKE_2(Render1GetAudioFrameBuffer, MediaFrame*, unsigned int)
VX_FAKE_2(Render0RenderOneAudioFrame, MediaFrame, unsigned int)
VX_FAKE_2(Render1RenderOneAudioFrame, MediaFrame, unsigned int)
VX_FAKE_2(GetDirectShowTimer, uint64_t*, unsigned int)
VX_FAKE_3(RecorderGetOneVideoFrame, MediaFrame*, unsigned int, unsigned int)
VX_FAKE_3(RecorderGetOneAudioFrame, MediaFrame*, unsigned int, unsigned int)

} // extern "C"
