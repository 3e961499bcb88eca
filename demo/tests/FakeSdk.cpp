// The recording stand-in of the SDK's exports (see FakeSdk.h). The plain exports below are
// written one per function of the public header: record the arguments, write the out-values
// the test set, answer the test's result.
#include "FakeSdk.h"

#include "com/objbase.h"
#include "os/handles.h"
#include "os/sync.h"

#include <algorithm>
#include <utility>

namespace demotest {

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
    static FakeSdk* fake = new FakeSdk;
    return *fake;
}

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

void FakeSdk::SetResult(const std::string& name, int result) {
    std::lock_guard lock(mutex_);
    results_[name] = result;
}

void FakeSdk::SetOut(const std::string& key, unsigned value, int index) {
    std::lock_guard lock(mutex_);
    outs_[key + "@" + std::to_string(index)] = value;
}

void FakeSdk::SetInformation(const std::string& name, const MediaFileInformation& info) {
    std::lock_guard lock(mutex_);
    information_[name] = info;
}

void FakeSdk::SetRecorderLength(const TimeCode& length) {
    std::lock_guard lock(mutex_);
    recorderLength_ = length;
}

std::vector<Call> FakeSdk::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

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

void FakeSdk::ClearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

bool FakeSdk::WaitForCount(const std::string& name, int count,
                           std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        return std::count_if(calls_.begin(), calls_.end(),
                             [&](const Call& call) { return call.name == name; }) >= count;
    });
}

void* FakeSdk::EndOfFileEvent() const {
    std::lock_guard lock(mutex_);
    return event_;
}

std::vector<std::uint32_t> FakeSdk::Background() const {
    std::lock_guard lock(mutex_);
    return background_;
}

std::vector<MosaicRectangle> FakeSdk::Mosaic() const {
    std::lock_guard lock(mutex_);
    return mosaic_;
}

RecorderConfiguration FakeSdk::Recorder() const {
    std::lock_guard lock(mutex_);
    return recorder_;
}

int FakeSdk::Record(Call call) {
    std::lock_guard lock(mutex_);
    auto found = results_.find(call.name);
    const int result = found == results_.end() ? 1 : found->second;
    calls_.push_back(std::move(call));
    changed_.notify_all();
    return result;
}

unsigned FakeSdk::Out(const Call& call, int index) const {
    std::lock_guard lock(mutex_);
    const std::string suffix = "@" + std::to_string(index);
    if (!call.args.empty()) {
        auto keyed = outs_.find(call.name + "#" + std::to_string(call.args.front()) + suffix);
        if (keyed != outs_.end()) {
            return keyed->second;
        }
    }
    auto plain = outs_.find(call.name + suffix);
    return plain == outs_.end() ? 0 : plain->second;
}

MediaFileInformation FakeSdk::Information(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto found = information_.find(name);
    return found == information_.end() ? MediaFileInformation{} : found->second;
}

TimeCode FakeSdk::RecorderLength() const {
    std::lock_guard lock(mutex_);
    return recorderLength_;
}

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

} // namespace demotest

extern "C" {

int Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent(const char* szEventName, void** phEvent,
                                                  unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "InitialEndOfFilePlaybackEvent";
    call.text = szEventName != nullptr ? szEventName : "";
    call.args.push_back(uiCardNumber);
    const int result = fake.Record(call);
    if (result != 0 && phEvent != nullptr) {
        // An automatic-reset event, as the engine creates it.
        void* event = os::CreateEventA(nullptr, os::FALSE, os::FALSE, nullptr);
        fake.SetEventHandle(event);
        *phEvent = event;
    }
    return result;
}

int Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent(void* hEvent, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CloseEndOfFilePlaybackEvent";
    call.args.push_back(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(hEvent)));
    call.args.push_back(uiCardNumber);
    return fake.Record(std::move(call));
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
    const std::size_t rows = fake.Out(mode, 0) == 1 ? 576 : 480;
    if (puiPicture != nullptr) {
        fake.SetBackground(std::vector<std::uint32_t>(puiPicture, puiPicture + 720 * rows));
    }
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaSetMosaicRectangles(const MosaicRectangle* pRectangles,
                                             unsigned int uiCount, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaSetMosaicRectangles";
    call.args.push_back(pRectangles != nullptr ? 1 : 0);
    call.args.push_back(uiCount);
    call.args.push_back(uiCardNumber);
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
        call.args = {pCommand->uiType, pCommand->uiRegister, pCommand->uiValue};
        pCommand->uiResult = fake.Out(call, 0);
    }
    call.args.push_back(uiLength);
    call.args.push_back(uiCardNumber);
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_RecorderGetCurrentFileLength(TimeCode* pLength, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "RecorderGetCurrentFileLength";
    call.args.push_back(uiCardNumber);
    if (pLength != nullptr) {
        *pLength = fake.RecorderLength();
    }
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetTotalCardNumber(unsigned int* uiTotalCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetTotalCardNumber";
    if (uiTotalCardNumber != nullptr) {
        *uiTotalCardNumber = fake.Out(call, 0);
    }
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_OpenCard(unsigned int uiMode, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "OpenCard";
    call.args.push_back(static_cast<std::int64_t>(uiMode));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CloseCard(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CloseCard";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetSdkVersion(unsigned int* puiVersion) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetSdkVersion";
    if (puiVersion != nullptr) {
        *puiVersion = fake.Out(call, 0);
    }
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetCardTypeNumber(unsigned int* uiCardTypeNo, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetCardTypeNumber";
    if (uiCardTypeNo != nullptr) {
        *uiCardTypeNo = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_RestoreDefault(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "RestoreDefault";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetFpgaRegTest1(unsigned int* puiValue, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetFpgaRegTest1";
    if (puiValue != nullptr) {
        *puiValue = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetFpgaRegTest0(unsigned int* puiValue, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetFpgaRegTest0";
    if (puiValue != nullptr) {
        *puiValue = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaGetStatus(unsigned int* puiStatus, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaGetStatus";
    if (puiStatus != nullptr) {
        *puiStatus = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaNextGetStatus(unsigned int* puiStatus, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaNextGetStatus";
    if (puiStatus != nullptr) {
        *puiStatus = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaGetTimeCode(unsigned int* pulTimeCode, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaGetTimeCode";
    if (pulTimeCode != nullptr) {
        *pulTimeCode = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaGetFileInformation(MediaFileInformation* pInformation,
                                            unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaGetFileInformation";
    if (pInformation != nullptr) {
        *pInformation = fake.Information(call.name);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaNextGetFileInformation(MediaFileInformation* pInformation,
                                                unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaNextGetFileInformation";
    if (pInformation != nullptr) {
        *pInformation = fake.Information(call.name);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation(const char* szFileName, unsigned int uiPercent,
                                                    unsigned int* puiError,
                                                    MediaFileInformation* pInformation,
                                                    unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetAnalyzedMediaFileInformation";
    call.text = szFileName != nullptr ? szFileName : "";
    call.args.push_back(static_cast<std::int64_t>(uiPercent));
    if (puiError != nullptr) {
        *puiError = fake.Out(call, 0);
    }
    if (pInformation != nullptr) {
        *pInformation = fake.Information(call.name);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaGetAudioPlaybackVolumn(unsigned int* puiLeft, unsigned int* puiRight,
                                                unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaGetAudioPlaybackVolumn";
    if (puiLeft != nullptr) {
        *puiLeft = fake.Out(call, 0);
    }
    if (puiRight != nullptr) {
        *puiRight = fake.Out(call, 1);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaNextOpen(const char* strFileName, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaNextOpen";
    call.text = strFileName != nullptr ? strFileName : "";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    // The SDK builds a graph here, which needs COM on the calling thread.
    call.real = demotest::CallerApartment();
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_EnableMediaFilePlayback(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "EnableMediaFilePlayback";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_DisableMediaFilePlayback(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "DisableMediaFilePlayback";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaPlay(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaPlay";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaPause(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaPause";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaStop(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaStop";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaSwitch(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaSwitch";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaEnableAutoSwitch(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaEnableAutoSwitch";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaDisableAutoSwitch(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaDisableAutoSwitch";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaEnableFirstFramePause(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaEnableFirstFramePause";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaDisableFirstFramePause(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaDisableFirstFramePause";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaSeek(unsigned int ulInTime, unsigned int ulOutTime,
                              unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaSeek";
    call.args.push_back(static_cast<std::int64_t>(ulInTime));
    call.args.push_back(static_cast<std::int64_t>(ulOutTime));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaNextSeek(unsigned int ulInTime, unsigned int ulOutTime,
                                  unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaNextSeek";
    call.args.push_back(static_cast<std::int64_t>(ulInTime));
    call.args.push_back(static_cast<std::int64_t>(ulOutTime));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaPeek(unsigned int* ulInTime, unsigned int* ulOutTime,
                              unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaPeek";
    if (ulInTime != nullptr) {
        *ulInTime = fake.Out(call, 0);
    }
    if (ulOutTime != nullptr) {
        *ulOutTime = fake.Out(call, 1);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaNextPeek(unsigned int* ulInTime, unsigned int* ulOutTime,
                                  unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaNextPeek";
    if (ulInTime != nullptr) {
        *ulInTime = fake.Out(call, 0);
    }
    if (ulOutTime != nullptr) {
        *ulOutTime = fake.Out(call, 1);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaSetRate(double dRate, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaSetRate";
    call.real = dRate;
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaNextSetRate(double dRate, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaNextSetRate";
    call.real = dRate;
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaNextSetDemultiplexerNumber(unsigned int uiDemultiplexerNumber,
                                                    unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaNextSetDemultiplexerNumber";
    call.args.push_back(static_cast<std::int64_t>(uiDemultiplexerNumber));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaEnablePlaybackDve(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaEnablePlaybackDve";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaDisablePlaybackDve(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaDisablePlaybackDve";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaEnableWindowRatioAutoAdjust(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaEnableWindowRatioAutoAdjust";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaDisableWindowRatioAutoAdjust(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaDisableWindowRatioAutoAdjust";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaSetDveDestWindow(unsigned int uiX, unsigned int uiY, unsigned int uiWidth,
                                          unsigned int uiHeight, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaSetDveDestWindow";
    call.args.push_back(static_cast<std::int64_t>(uiX));
    call.args.push_back(static_cast<std::int64_t>(uiY));
    call.args.push_back(static_cast<std::int64_t>(uiWidth));
    call.args.push_back(static_cast<std::int64_t>(uiHeight));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaSetDveSourceWindow(unsigned int uiX, unsigned int uiY,
                                            unsigned int uiWidth, unsigned int uiHeight,
                                            unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaSetDveSourceWindow";
    call.args.push_back(static_cast<std::int64_t>(uiX));
    call.args.push_back(static_cast<std::int64_t>(uiY));
    call.args.push_back(static_cast<std::int64_t>(uiWidth));
    call.args.push_back(static_cast<std::int64_t>(uiHeight));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaNextSetDveDestWindow(unsigned int uiX, unsigned int uiY,
                                              unsigned int uiWidth, unsigned int uiHeight,
                                              unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaNextSetDveDestWindow";
    call.args.push_back(static_cast<std::int64_t>(uiX));
    call.args.push_back(static_cast<std::int64_t>(uiY));
    call.args.push_back(static_cast<std::int64_t>(uiWidth));
    call.args.push_back(static_cast<std::int64_t>(uiHeight));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaNextSetDveSourceWindow(unsigned int uiX, unsigned int uiY,
                                                unsigned int uiWidth, unsigned int uiHeight,
                                                unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaNextSetDveSourceWindow";
    call.args.push_back(static_cast<std::int64_t>(uiX));
    call.args.push_back(static_cast<std::int64_t>(uiY));
    call.args.push_back(static_cast<std::int64_t>(uiWidth));
    call.args.push_back(static_cast<std::int64_t>(uiHeight));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaSetContrast(unsigned int uiContrast, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaSetContrast";
    call.args.push_back(static_cast<std::int64_t>(uiContrast));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaSetBrightness(unsigned int uiBrightness, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaSetBrightness";
    call.args.push_back(static_cast<std::int64_t>(uiBrightness));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaSetHue(unsigned int uiHue, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaSetHue";
    call.args.push_back(static_cast<std::int64_t>(uiHue));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaSetSaturation(unsigned int uiSaturation, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaSetSaturation";
    call.args.push_back(static_cast<std::int64_t>(uiSaturation));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaNextSetContrast(unsigned int uiContrast, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaNextSetContrast";
    call.args.push_back(static_cast<std::int64_t>(uiContrast));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaNextSetBrightness(unsigned int uiBrightness, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaNextSetBrightness";
    call.args.push_back(static_cast<std::int64_t>(uiBrightness));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaNextSetHue(unsigned int uiHue, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaNextSetHue";
    call.args.push_back(static_cast<std::int64_t>(uiHue));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaNextSetSaturation(unsigned int uiSaturation, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaNextSetSaturation";
    call.args.push_back(static_cast<std::int64_t>(uiSaturation));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaSetDvdAudioIndex(unsigned int uiIndex, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaSetDvdAudioIndex";
    call.args.push_back(static_cast<std::int64_t>(uiIndex));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaSetDvdSubPictureIndex(unsigned int uiIndex, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaSetDvdSubPictureIndex";
    call.args.push_back(static_cast<std::int64_t>(uiIndex));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaNextSetDvdAudioIndex(unsigned int uiIndex, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaNextSetDvdAudioIndex";
    call.args.push_back(static_cast<std::int64_t>(uiIndex));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaNextSetDvdSubPictureIndex(unsigned int uiIndex,
                                                   unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaNextSetDvdSubPictureIndex";
    call.args.push_back(static_cast<std::int64_t>(uiIndex));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaSetDVDSubEnable(unsigned int bDvdsub, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaSetDVDSubEnable";
    call.args.push_back(static_cast<std::int64_t>(bDvdsub));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaSetAudioVolumn(unsigned int uiAudioVolumn, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaSetAudioVolumn";
    call.args.push_back(static_cast<std::int64_t>(uiAudioVolumn));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaNextSetAudioVolumn(unsigned int uiAudioVolumn, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaNextSetAudioVolumn";
    call.args.push_back(static_cast<std::int64_t>(uiAudioVolumn));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaSetAudioChannel(unsigned int uiAudioChannel, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaSetAudioChannel";
    call.args.push_back(static_cast<std::int64_t>(uiAudioChannel));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaNextSetAudioChannel(unsigned int uiAudioChannel,
                                             unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaNextSetAudioChannel";
    call.args.push_back(static_cast<std::int64_t>(uiAudioChannel));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaEnableAudioMute(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaEnableAudioMute";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaDisableAudioMute(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaDisableAudioMute";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaEnableAudioVolumnAutoAdjust(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaEnableAudioVolumnAutoAdjust";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaDisableAudioVolumnAutoAdjust(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaDisableAudioVolumnAutoAdjust";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_MediaSetVolumnShowBarMode(unsigned int uiVolumnChannel, unsigned int uiShowMode,
                                              uintptr_t hWnd, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "MediaSetVolumnShowBarMode";
    call.args.push_back(static_cast<std::int64_t>(uiVolumnChannel));
    call.args.push_back(static_cast<std::int64_t>(uiShowMode));
    call.args.push_back(static_cast<std::int64_t>(hWnd));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_EnableCapturedStreamPlayback(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "EnableCapturedStreamPlayback";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_DisableCapturedStreamPlayback(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "DisableCapturedStreamPlayback";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamEnableDelay(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamEnableDelay";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamDisableDelay(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamDisableDelay";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamSetDelayTime(unsigned int uiSecond, unsigned int uiFrame,
                                               unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamSetDelayTime";
    call.args.push_back(static_cast<std::int64_t>(uiSecond));
    call.args.push_back(static_cast<std::int64_t>(uiFrame));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamEnablePlaybackDve(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamEnablePlaybackDve";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamDisablePlaybackDve(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamDisablePlaybackDve";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamSetDveDestWindow(unsigned int uiX, unsigned int uiY,
                                                   unsigned int uiWidth, unsigned int uiHeight,
                                                   unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamSetDveDestWindow";
    call.args.push_back(static_cast<std::int64_t>(uiX));
    call.args.push_back(static_cast<std::int64_t>(uiY));
    call.args.push_back(static_cast<std::int64_t>(uiWidth));
    call.args.push_back(static_cast<std::int64_t>(uiHeight));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamSetDveSourceWindow(unsigned int uiX, unsigned int uiY,
                                                     unsigned int uiWidth, unsigned int uiHeight,
                                                     unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamSetDveSourceWindow";
    call.args.push_back(static_cast<std::int64_t>(uiX));
    call.args.push_back(static_cast<std::int64_t>(uiY));
    call.args.push_back(static_cast<std::int64_t>(uiWidth));
    call.args.push_back(static_cast<std::int64_t>(uiHeight));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamSetAudioVolumn(unsigned int uiAudioVolumn,
                                                 unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamSetAudioVolumn";
    call.args.push_back(static_cast<std::int64_t>(uiAudioVolumn));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamSetAudioChannel(unsigned int uiAudioChannel,
                                                  unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamSetAudioChannel";
    call.args.push_back(static_cast<std::int64_t>(uiAudioChannel));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamEnableAudioMute(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamEnableAudioMute";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamDisableAudioMute(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamDisableAudioMute";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamEnableAudioVolumnAutoAdjust(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamEnableAudioVolumnAutoAdjust";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamDisableAudioVolumnAutoAdjust(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamDisableAudioVolumnAutoAdjust";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamSetVolumnShowBarMode(unsigned int uiVolumnChannel,
                                                       unsigned int uiShowMode, uintptr_t hWnd,
                                                       unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamSetVolumnShowBarMode";
    call.args.push_back(static_cast<std::int64_t>(uiVolumnChannel));
    call.args.push_back(static_cast<std::int64_t>(uiShowMode));
    call.args.push_back(static_cast<std::int64_t>(hWnd));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamGetAudioVolumn(unsigned int* puiLeft, unsigned int* puiRight,
                                                 unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamGetAudioVolumn";
    if (puiLeft != nullptr) {
        *puiLeft = fake.Out(call, 0);
    }
    if (puiRight != nullptr) {
        *puiRight = fake.Out(call, 1);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamSetVideoBufferNumber(unsigned int uiBufferNum,
                                                       unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamSetVideoBufferNumber";
    call.args.push_back(static_cast<std::int64_t>(uiBufferNum));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamGetVideoBufferNumber(unsigned int* uiBufferNum,
                                                       unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamGetVideoBufferNumber";
    if (uiBufferNum != nullptr) {
        *uiBufferNum = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamSetAudioBufferNumber(unsigned int uiBufferNum,
                                                       unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamSetAudioBufferNumber";
    call.args.push_back(static_cast<std::int64_t>(uiBufferNum));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamGetAudioBufferNumber(unsigned int* uiBufferNum,
                                                       unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamGetAudioBufferNumber";
    if (uiBufferNum != nullptr) {
        *uiBufferNum = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamEnableVideoMatting(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamEnableVideoMatting";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CapturedStreamDisableVideoMatting(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CapturedStreamDisableVideoMatting";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetVideoOverlayMode(unsigned int uiMode, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetVideoOverlayMode";
    call.args.push_back(static_cast<std::int64_t>(uiMode));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CgGetRectangle(unsigned int uiX, unsigned int uiY, unsigned int uiWidth,
                                   unsigned int uiHeight, unsigned int* puiPixels,
                                   unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CgGetRectangle";
    call.args.push_back(static_cast<std::int64_t>(uiX));
    call.args.push_back(static_cast<std::int64_t>(uiY));
    call.args.push_back(static_cast<std::int64_t>(uiWidth));
    call.args.push_back(static_cast<std::int64_t>(uiHeight));
    if (puiPixels != nullptr) {
        *puiPixels = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_EnableCgOverlay(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "EnableCgOverlay";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_DisableCgOverlay(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "DisableCgOverlay";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CgClearScreen(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CgClearScreen";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CgUpdateOneFrame(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CgUpdateOneFrame";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CgUpdateOneField(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CgUpdateOneField";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_EnableCGUpdateField(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "EnableCGUpdateField";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_DisableCGUpdateField(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "DisableCGUpdateField";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CgSetOverlayMode(unsigned int uiMode, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CgSetOverlayMode";
    call.args.push_back(static_cast<std::int64_t>(uiMode));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_CgGetOverlayMode(unsigned int* uiMode, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "CgGetOverlayMode";
    if (uiMode != nullptr) {
        *uiMode = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_EnableVideoPreviewWindow(unsigned int uiWindowNumber,
                                             unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "EnableVideoPreviewWindow";
    call.args.push_back(static_cast<std::int64_t>(uiWindowNumber));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_DisableVideoPreviewWindow(unsigned int uiWindowNumber,
                                              unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "DisableVideoPreviewWindow";
    call.args.push_back(static_cast<std::int64_t>(uiWindowNumber));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_VideoPreviewWindowSet(unsigned int uiWindowNumber, uintptr_t hWnd,
                                          unsigned int uiX, unsigned int uiY, unsigned int uiWidth,
                                          unsigned int uiHeight, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "VideoPreviewWindowSet";
    call.args.push_back(static_cast<std::int64_t>(uiWindowNumber));
    call.args.push_back(static_cast<std::int64_t>(hWnd));
    call.args.push_back(static_cast<std::int64_t>(uiX));
    call.args.push_back(static_cast<std::int64_t>(uiY));
    call.args.push_back(static_cast<std::int64_t>(uiWidth));
    call.args.push_back(static_cast<std::int64_t>(uiHeight));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_EnableShowSafeMargins(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "EnableShowSafeMargins";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_DisableShowSafeMargins(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "DisableShowSafeMargins";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_VideoStreamSetTransformEffect(unsigned int uiEffect,
                                                  unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "VideoStreamSetTransformEffect";
    call.args.push_back(static_cast<std::int64_t>(uiEffect));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_VideoStreamSetTransformMode(unsigned int uiMode, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "VideoStreamSetTransformMode";
    call.args.push_back(static_cast<std::int64_t>(uiMode));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_VideoStreamSetTransformEffectDuration(int nDuration,
                                                          unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "VideoStreamSetTransformEffectDuration";
    call.args.push_back(static_cast<std::int64_t>(nDuration));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_VideoStreamTriggerTransform(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "VideoStreamTriggerTransform";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetPlayBackWriteCardEnable(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetPlayBackWriteCardEnable";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetPlayBackWriteCardDisable(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetPlayBackWriteCardDisable";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetAudioPlayBackMode(unsigned int uiMode, unsigned int uiSource,
                                         unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetAudioPlayBackMode";
    call.args.push_back(static_cast<std::int64_t>(uiMode));
    call.args.push_back(static_cast<std::int64_t>(uiSource));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_RecorderOpen(const char* szFileName, unsigned int uiRecordSource,
                                 unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "RecorderOpen";
    call.text = szFileName != nullptr ? szFileName : "";
    call.args.push_back(static_cast<std::int64_t>(uiRecordSource));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_RecorderStart(unsigned int uiRecordSource, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "RecorderStart";
    call.args.push_back(static_cast<std::int64_t>(uiRecordSource));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_RecorderStop(unsigned int uiRecordSource, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "RecorderStop";
    call.args.push_back(static_cast<std::int64_t>(uiRecordSource));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_RecorderCgEnable(unsigned int bCgEnable, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "RecorderCgEnable";
    call.args.push_back(static_cast<std::int64_t>(bCgEnable));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_RecorderPlaybackFrameToFile(const char* szFileName, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "RecorderPlaybackFrameToFile";
    call.text = szFileName != nullptr ? szFileName : "";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetVideoMode(unsigned int* uiMode, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetVideoMode";
    if (uiMode != nullptr) {
        *uiMode = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetVideoMode(unsigned int uiMode, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetVideoMode";
    call.args.push_back(static_cast<std::int64_t>(uiMode));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetVideoSource(unsigned int uiSource, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetVideoSource";
    call.args.push_back(static_cast<std::int64_t>(uiSource));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetVideoSource(unsigned int* uiSource, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetVideoSource";
    if (uiSource != nullptr) {
        *uiSource = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetSyncSource(unsigned int uiSource, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetSyncSource";
    call.args.push_back(static_cast<std::int64_t>(uiSource));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetSyncSource(unsigned int* uiSource, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetSyncSource";
    if (uiSource != nullptr) {
        *uiSource = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetAudioSource(unsigned int uiSource, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetAudioSource";
    call.args.push_back(static_cast<std::int64_t>(uiSource));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetAudioSource(unsigned int* uiSource, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetAudioSource";
    if (uiSource != nullptr) {
        *uiSource = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetVideoInputStatus(unsigned int* puiStatus, unsigned int uiCardNumber,
                                        unsigned int uiSource) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetVideoInputStatus";
    if (puiStatus != nullptr) {
        *puiStatus = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    call.args.push_back(static_cast<std::int64_t>(uiSource));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetVideoRelayMode(unsigned int uiRelayNumber, unsigned int uiMode,
                                      unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetVideoRelayMode";
    call.args.push_back(static_cast<std::int64_t>(uiRelayNumber));
    call.args.push_back(static_cast<std::int64_t>(uiMode));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetVideoRelayMode(unsigned int uiRelayNumber, unsigned int* uiMode,
                                      unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetVideoRelayMode";
    call.args.push_back(static_cast<std::int64_t>(uiRelayNumber));
    if (uiMode != nullptr) {
        *uiMode = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetAudioRelayMode(unsigned int uiRelayNumber, unsigned int uiMode,
                                      unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetAudioRelayMode";
    call.args.push_back(static_cast<std::int64_t>(uiRelayNumber));
    call.args.push_back(static_cast<std::int64_t>(uiMode));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetAudioRelayMode(unsigned int uiRelayNumber, unsigned int* uiMode,
                                      unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetAudioRelayMode";
    call.args.push_back(static_cast<std::int64_t>(uiRelayNumber));
    if (uiMode != nullptr) {
        *uiMode = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetVideoInputLockMode(unsigned int* uiMode, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetVideoInputLockMode";
    if (uiMode != nullptr) {
        *uiMode = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetVideoInputLockMode(unsigned int uiMode, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetVideoInputLockMode";
    call.args.push_back(static_cast<std::int64_t>(uiMode));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetVideoInputContrast(unsigned int* uiContrast, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetVideoInputContrast";
    if (uiContrast != nullptr) {
        *uiContrast = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetVideoInputContrast(unsigned int uiContrast, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetVideoInputContrast";
    call.args.push_back(static_cast<std::int64_t>(uiContrast));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetVideoInputBrightness(unsigned int* uiBrightness, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetVideoInputBrightness";
    if (uiBrightness != nullptr) {
        *uiBrightness = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetVideoInputBrightness(unsigned int uiBrightness, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetVideoInputBrightness";
    call.args.push_back(static_cast<std::int64_t>(uiBrightness));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetVideoInputHue(unsigned int* uiHue, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetVideoInputHue";
    if (uiHue != nullptr) {
        *uiHue = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetVideoInputHue(unsigned int uiHue, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetVideoInputHue";
    call.args.push_back(static_cast<std::int64_t>(uiHue));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetVideoInputSaturation(unsigned int* uiSaturation, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetVideoInputSaturation";
    if (uiSaturation != nullptr) {
        *uiSaturation = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetVideoInputSaturation(unsigned int uiSaturation, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetVideoInputSaturation";
    call.args.push_back(static_cast<std::int64_t>(uiSaturation));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetVideoBlackLevel(unsigned int uiBlackLevel, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetVideoBlackLevel";
    call.args.push_back(static_cast<std::int64_t>(uiBlackLevel));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetVideoBlackLevel(unsigned int* puiBlackLevel, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetVideoBlackLevel";
    if (puiBlackLevel != nullptr) {
        *puiBlackLevel = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetLinePhase(unsigned int* puiLinePhase, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetLinePhase";
    if (puiLinePhase != nullptr) {
        *puiLinePhase = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetLinePhase(unsigned int uiLinePhase, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetLinePhase";
    call.args.push_back(static_cast<std::int64_t>(uiLinePhase));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetFieldPhase(unsigned int* puiFieldPhase, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetFieldPhase";
    if (puiFieldPhase != nullptr) {
        *puiFieldPhase = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetFieldPhase(unsigned int uiFieldPhase, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetFieldPhase";
    call.args.push_back(static_cast<std::int64_t>(uiFieldPhase));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_PhaseAdjust(unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "PhaseAdjust";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetBoardVersion(unsigned int* puiVersion, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetBoardVersion";
    if (puiVersion != nullptr) {
        *puiVersion = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetFPGAVersion(unsigned int* puiVersion, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetFPGAVersion";
    if (puiVersion != nullptr) {
        *puiVersion = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetDriverVersion(unsigned int* puiVersion, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetDriverVersion";
    if (puiVersion != nullptr) {
        *puiVersion = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_GetSerialNumber(unsigned int* puiSerialNumber, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "GetSerialNumber";
    if (puiSerialNumber != nullptr) {
        *puiSerialNumber = fake.Out(call, 0);
    }
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetWriteFlag(unsigned int bWriteFlag, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetWriteFlag";
    call.args.push_back(static_cast<std::int64_t>(bWriteFlag));
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

int Tarnel_Vx7kcast_SetWriteLogFileName(const char* szFileName, unsigned int uiCardNumber) {
    auto& fake = demotest::FakeSdk::Instance();
    demotest::Call call;
    call.name = "SetWriteLogFileName";
    call.text = szFileName != nullptr ? szFileName : "";
    call.args.push_back(static_cast<std::int64_t>(uiCardNumber));
    return fake.Record(std::move(call));
}

} // extern "C"
