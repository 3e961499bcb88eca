// The engine with the card replaced by a clock the test moves and a record
// of every picture and block the output threads hand to the card.
#pragma once

#include "engine/DmaStreams.h"
#include "engine/Vx7000castMainFunc.h"

#include "frameops/MediaBufferOps.h"

#include "os/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace output_test {

constexpr std::int64_t kFrame = 400000;
constexpr std::int64_t kStart = 1000 * kFrame;
constexpr std::uint32_t kBlockBytes = 7680;

// The engine with the card replaced by the test's clock and recorder.
class SeamEngine : public CVx7000castMainFunc {
public:
    SeamEngine() : CVx7000castMainFunc(0, nullptr, nullptr) { m_uiOpenMode = 1; }
    ~SeamEngine() override { Close(1, 1); }

    int GetCardTimeStamp(int, std::int64_t* prtTime) override {
        *prtTime = clock.load();
        return 1;
    }
    // With a gate, the audio output starts only when the test opens it.
    int AudioPlaybackThread() override {
        if (audioGate != nullptr) {
            os::WaitForSingleObject(audioGate, 20000);
        }
        return CVx7000castMainFunc::AudioPlaybackThread();
    }
    // The frame tick wakes one waiter: unless a test asks for the preview
    // thread, the tests of the output threads wait on it themselves.
    int VideoPreviewThread() override {
        if (preview) {
            return CVx7000castMainFunc::VideoPreviewThread();
        }
        os::WaitForSingleObject(m_hStopEvent, os::INFINITE);
        return 0;
    }
    // A 525-line card's frame grid (the stand-in board reports 625 lines).
    std::int64_t FramesToTime(std::int64_t n) override {
        return ntsc ? n * 9009000 / 27 : CVx7000castMainFunc::FramesToTime(n);
    }
    // The card's rings answer "full" while the test says so; each look at a full ring is counted.
    int GetVideoPlaybackStatus(int, std::uint32_t* puiStatus) override {
        *puiStatus = RingLook(videoRingFull, &videoFullLooks);
        return 1;
    }
    int GetAudioPlaybackStatus(int, std::uint32_t* puiStatus) override {
        *puiStatus = RingLook(audioRingFull, &audioFullLooks);
        return 1;
    }
    std::uint32_t RingLook(const std::atomic<bool>& full, int* pLooks) {
        if (!full) {
            return 0;
        }
        std::lock_guard<std::mutex> lock(mutex);
        ++*pLooks;
        changed.notify_all();
        return kRingFull;
    }
    // Waits (bounded, as a failure guard) until both threads looked at their full rings at
    // least that many times in all.
    bool WaitFullLooks(int nVideo, int nAudio) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return videoFullLooks >= nVideo && audioFullLooks >= nAudio;
        });
    }
    int WriteOneVideoFrame(int, std::int64_t rtTime, const std::uint8_t* pPicture) override {
        std::lock_guard<std::mutex> lock(mutex);
        const std::size_t bytes = std::size_t{720} * static_cast<std::size_t>(m_nCardHeight) * 2;
        video[rtTime] = std::vector<std::uint8_t>(pPicture, pPicture + bytes);
        videoHostTimes.push_back(std::chrono::steady_clock::now());
        videoStamps.push_back(rtTime);
        ++videoWrites;
        changed.notify_all();
        return 1;
    }
    int WriteOneAudioFrame(int, std::int64_t rtTime, const std::uint8_t* pBlock) override {
        std::lock_guard<std::mutex> lock(mutex);
        audio[rtTime] = std::vector<std::uint8_t>(pBlock, pBlock + kBlockBytes);
        audioHostTimes.push_back(std::chrono::steady_clock::now());
        audioStamps.push_back(rtTime);
        ++audioWrites;
        changed.notify_all();
        return 1;
    }

    // Waits (bounded, as a failure guard) until the card received what the
    // threads write at card time T: the picture of frame T + 1 (the video
    // output runs a frame ahead of the clock) and the block of T, each 8
    // frames ahead.
    bool WaitWritten(std::int64_t T) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return video.count(T + 9 * kFrame) != 0 && audio.count(T + 8 * kFrame) != 0;
        });
    }
    // Any standard: waits until both threads have written everything due
    // up to card time T (the video output stops at the first frame after T,
    // the audio at the last block not after T).
    bool WaitClock(std::int64_t T) {
        std::unique_lock<std::mutex> lock(mutex);
        const std::int64_t ahead = FramesToTime(8);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return !video.empty() && !audio.empty() && video.rbegin()->first > T + ahead &&
                   audio.rbegin()->first > T + ahead - m_rtFrameDuration;
        });
    }
    bool WaitBlock(std::int64_t t) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20),
                                [&] { return audio.count(t) != 0; });
    }
    bool WaitWritesAtLeast(int nVideo, int nAudio,
                           std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit,
                                [&] { return videoWrites >= nVideo && audioWrites >= nAudio; });
    }
    int videoWritesNow() {
        std::lock_guard<std::mutex> lock(mutex);
        return videoWrites;
    }
    int Count(int* pVideo, int* pAudio) {
        std::lock_guard<std::mutex> lock(mutex);
        *pVideo = videoWrites;
        *pAudio = audioWrites;
        return 1;
    }
    // Moves the clock one frame and waits for that frame's picture and block.
    void Step() {
        clock += kFrame;
        ASSERT_TRUE(WaitWritten(clock.load()));
    }
    std::vector<std::uint8_t> Picture(std::int64_t t) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = video.find(t);
        return it == video.end() ? std::vector<std::uint8_t>{} : it->second;
    }
    std::vector<std::uint8_t> Block(std::int64_t t) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = audio.find(t);
        return it == audio.end() ? std::vector<std::uint8_t>{} : it->second;
    }
    void Settings(const std::function<void(SeamEngine&)>& f) {
        os::EnterCriticalSection(&m_csSettings);
        f(*this);
        os::LeaveCriticalSection(&m_csSettings);
    }
    void Start() {
        clock = kStart;
        ASSERT_EQ(Initial(1, 1), 1);
        ASSERT_TRUE(WaitWritten(kStart));
    }

    std::atomic<std::int64_t> clock{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::int64_t, std::vector<std::uint8_t>> video, audio;
    std::vector<std::chrono::steady_clock::time_point> videoHostTimes, audioHostTimes;
    // The card time of each write, in the order of the host times.
    std::vector<std::int64_t> videoStamps, audioStamps;
    bool ntsc = false;
    bool preview = false;
    os::HANDLE audioGate = nullptr;
    int videoWrites = 0;
    int audioWrites = 0;
    std::atomic<bool> videoRingFull{false}, audioRingFull{false};
    int videoFullLooks = 0; // under mutex
    int audioFullLooks = 0;
};

// A record from the pair's free queue filled with a 4:2:2 colour, pushed
// onto the filled queue with the stamp.
void PushPicture(stFrameQueuePair& pair, std::int64_t stamp, std::uint32_t colour, int w = 720,
                 int h = 576) {
    MediaFrame f{};
    ASSERT_TRUE(pair.m_qFree.Peek(&f, 0));
    pair.m_qFree.Pop();
    CMediaBufferOps().FillPattern(f.pBuffer, colour, w * h / 2);
    f.rtTimeStamp = stamp;
    f.nPictureWidth = w;
    f.nPictureHeight = h;
    ASSERT_TRUE(pair.m_qFilled.Push(f));
}

void PushBlock(stFrameQueuePair& pair, std::int64_t stamp, std::int16_t left, std::int16_t right,
               int level = 255, int mode = 0) {
    MediaFrame f{};
    ASSERT_TRUE(pair.m_qFree.Peek(&f, 0));
    pair.m_qFree.Pop();
    auto* s = reinterpret_cast<std::int16_t*>(f.pBuffer);
    for (int i = 0; i < kAudioBlockFrames; ++i) {
        // Alternating signs: no mean, RMS equal to the amplitude.
        const int sign = i % 2 == 0 ? 1 : -1;
        s[2 * i] = static_cast<std::int16_t>(sign * left);
        s[2 * i + 1] = static_cast<std::int16_t>(sign * right);
    }
    f.rtTimeStamp = stamp;
    f.nLevel = level;
    f.nMode = mode;
    f.nSize = kBlockBytes;
    ASSERT_TRUE(pair.m_qFilled.Push(f));
}

bool AllWords(const std::vector<std::uint8_t>& p, std::uint32_t word) {
    if (p.empty()) {
        return false;
    }
    for (std::size_t i = 0; i + 4 <= p.size(); i += 4) {
        std::uint32_t w = 0;
        std::memcpy(&w, &p[i], 4);
        if (w != word) {
            return false;
        }
    }
    return true;
}

bool Silent(const std::vector<std::uint8_t>& b) {
    if (b.empty()) {
        return false;
    }
    for (std::uint8_t x : b) {
        if (x != 0) {
            return false;
        }
    }
    return true;
}

std::int16_t SampleOf(const std::vector<std::uint8_t>& b, int index) {
    std::int16_t s = 0;
    std::memcpy(&s, &b[static_cast<std::size_t>(index) * 2], 2);
    return s;
}

constexpr std::uint32_t kBlack = 0x80108010;
constexpr std::uint32_t kGrey = 0x80808080;
constexpr std::uint32_t kWhite = 0x80EB80EB;

int Free(stFrameQueuePair& p) {
    return p.m_qFree.m_nCount;
}
int Filled(stFrameQueuePair& p) {
    return p.m_qFilled.m_nCount;
}

} // namespace output_test
