// The captured-stream input of the playout level: the video and audio capture
// threads that move the card's input into the captured queues, directly or
// through the delay line, and the operations that set the delay and the
// buffer numbers.
//
// The delay line is used by the capture threads without a lock. The enable
// builds the whole line (or none of it) before it raises m_bDelay; the
// disable lowers it and frees the line only after each running capture
// thread has finished one more pass, so no pass still holds a delay record.
#include "engine/PlayCardMainFunc.h"

#include "os/thread.h"

#include <algorithm>
#include <cstring>

namespace {

// Caps the delay that CapturedStreamSetDelayTime accepts and sizes both delay lines when they are
// built, so any accepted delay fits in the line.
constexpr int kMaxDelayFrames = 750; // 30 s of 40-ms frames
// Bytes copied from a delayed audio record into a captured buffer, whatever the nSize of either
// buffer.
constexpr std::size_t kDelayedAudioBytes = 7680;

} // namespace

// Turns a delay in 40-ms frames into a picture count: unchanged when m_nVideoMode is set,
// otherwise rounded to the nearest picture period. For instance, if FramesToTime(1) returned
// 333667, 25 frames would give (10000000 + 166833) / 333667 = 30 pictures.
int CPlayCardMainFunc::DelayPictures(int frames) {
    if (m_nVideoMode) {
        return frames;
    }
    // frames x 40 ms in 525-line picture periods, rounded to the nearest.
    const std::int64_t period = FramesToTime(1);
    return static_cast<int>((std::int64_t{frames} * 400000 + period / 2) / period);
}

// Moves at most one picture per call, either straight into the captured queue or through the delay
// line. The delay line fills until it holds d pictures. After that, each pass takes one picture in
// and moves the oldest one out, so output keeps pace with input.
void CPlayCardMainFunc::VideoCapturePass() {
    int frames = 0;
    {
        os::CriticalSectionLock lock(&m_csSettings);
        frames = m_nVideoDelayFrames;
    }
    // The setting is read once per pass, so a new delay takes effect on the next pass.
    const int d = DelayPictures(frames);
    // A zero delay takes the direct path even while the line exists.
    const bool delay = m_bDelay != 0 && d > 0;

    // Reads one picture from the card into `frame`; false when the ring is
    // empty or the read fails.
    auto available = [this] {
        std::uint32_t status = 0;
        // A failed status query counts as no picture, as does status 1.
        return GetVideoCaptureStatus(0, &status) && status != 1;
    };
    auto readPicture = [this](MediaFrame& frame) {
        if (!ReadOneVideoFrame(0, &frame.rtTimeStamp, frame.pBuffer)) {
            return false;
        }
        // The blackened picture keeps the timestamp from the read.
        if (m_bSimulation) {
            std::fill_n(reinterpret_cast<std::uint32_t*>(frame.pBuffer), kCapturedPictureBytes / 4,
                        kBlackYuy2);
        }
        return true;
    };
    // The preview gets each picture as it arrives from the card, so on the delay path it shows the
    // undelayed input.
    auto preview = [this](const MediaFrame& frame) {
        os::CriticalSectionLock lock(&m_csPreview[1]);
        std::memcpy(m_apPreviewYuy2[1], frame.pBuffer, kCapturedPictureBytes);
    };

    MediaFrame frame{};
    // The free buffer is only peeked before the read and popped after it succeeds, so a failed
    // read leaves it queued for the next pass.
    if (!delay) {
        if (!available() || !m_CapturedVideo.m_qFree.Peek(&frame, 0) || frame.pBuffer == nullptr ||
            !readPicture(frame)) {
            return;
        }
        m_CapturedVideo.m_qFree.Pop();
        m_CapturedVideo.m_qFilled.Push(frame);
        preview(frame);
        return;
    }
    // Fill phase: with d = 3 and 2 pictures held, one more is read, the count reaches 3 and the
    // oldest goes out in this same pass.
    if (m_DelayVideo.m_qFilled.m_nCount < d) {
        MediaFrame in{};
        if (available() && m_DelayVideo.m_qFree.Peek(&in, 0) && in.pBuffer != nullptr &&
            readPicture(in)) {
            m_DelayVideo.m_qFree.Pop();
            m_DelayVideo.m_qFilled.Push(in);
            preview(in);
        }
        if (m_DelayVideo.m_qFilled.m_nCount < d) {
            return;
        }
    }
    MediaFrame out{};
    // Without a free captured buffer the delayed picture stays queued and is tried again next
    // pass.
    if (!m_CapturedVideo.m_qFree.Peek(&frame, 0) || !m_DelayVideo.m_qFilled.Peek(&out, 0)) {
        return;
    }
    // The picture is copied, not handed over, so captured buffers and delay records stay in their
    // own queues. The record then returns to the delay line's free queue.
    std::memcpy(frame.pBuffer, out.pBuffer, kCapturedPictureBytes);
    frame.rtTimeStamp = out.rtTimeStamp;
    m_DelayVideo.m_qFilled.Pop();
    m_DelayVideo.m_qFree.Push(out);
    m_CapturedVideo.m_qFree.Pop();
    m_CapturedVideo.m_qFilled.Push(frame);
}

// Same shape as the video pass, with no unit conversion. puiLeft and puiRight change only when a
// block is actually read from the card.
void CPlayCardMainFunc::AudioCapturePass(std::uint32_t* puiLeft, std::uint32_t* puiRight) {
    int d = 0;
    {
        os::CriticalSectionLock lock(&m_csSettings);
        d = m_nAudioDelayFrames; // audio blocks are 40 ms on either standard
    }
    const bool delay = m_bDelay != 0 && d > 0;

    auto available = [this] {
        std::uint32_t status = 0;
        return GetAudioCaptureStatus(0, &status) && status != 1;
    };
    auto readBlock = [&](MediaFrame& frame) {
        if (!ReadAudioFrame(&frame.rtTimeStamp, frame.pBuffer)) {
            return false;
        }
        // Set on both paths, so every captured audio block carries level 255.
        frame.nLevel = 255;
        MeasureAudioLevel(frame.pBuffer, puiLeft, puiRight);
        return true;
    };

    MediaFrame frame{};
    if (!delay) {
        if (!available() || !m_CapturedAudio.m_qFree.Peek(&frame, 0) || frame.pBuffer == nullptr ||
            !readBlock(frame)) {
            return;
        }
        m_CapturedAudio.m_qFree.Pop();
        m_CapturedAudio.m_qFilled.Push(frame);
        return;
    }
    if (m_DelayAudio.m_qFilled.m_nCount < d) {
        MediaFrame in{};
        if (available() && m_DelayAudio.m_qFree.Peek(&in, 0) && in.pBuffer != nullptr &&
            readBlock(in)) {
            m_DelayAudio.m_qFree.Pop();
            m_DelayAudio.m_qFilled.Push(in);
        }
        if (m_DelayAudio.m_qFilled.m_nCount < d) {
            return;
        }
    }
    MediaFrame out{};
    if (!m_CapturedAudio.m_qFree.Peek(&frame, 0) || !m_DelayAudio.m_qFilled.Peek(&out, 0)) {
        return;
    }
    std::memcpy(frame.pBuffer, out.pBuffer, kDelayedAudioBytes);
    frame.rtTimeStamp = out.rtTimeStamp;
    frame.nLevel = 255;
    m_DelayAudio.m_qFilled.Pop();
    m_DelayAudio.m_qFree.Push(out);
    m_CapturedAudio.m_qFree.Pop();
    m_CapturedAudio.m_qFilled.Push(frame);
}

int CPlayCardMainFunc::VideoCaptureThread() {
    // The 1-ms sleep paces the polling. The pass counter rises only after a whole pass, which
    // CapturedStreamDisableDelay relies on.
    while (!StopRequested() && os::WaitForSingleObject(m_hStopEvent, 0) == os::WAIT_TIMEOUT) {
        os::Sleep(1);
        VideoCapturePass();
        ++m_nVideoCapturePasses;
    }
    return 0;
}

int CPlayCardMainFunc::AudioCaptureThread() {
    // These persist across passes, so a pass with no block republishes the last measured levels.
    std::uint32_t left = 0, right = 0;
    while (!StopRequested() && os::WaitForSingleObject(m_hStopEvent, 0) == os::WAIT_TIMEOUT) {
        os::Sleep(1);
        AudioCapturePass(&left, &right);
        {
            os::CriticalSectionLock lock(&m_csCapturedLevels);
            m_nCapturedLevelLeft = left;
            m_nCapturedLevelRight = right;
        }
        ++m_nAudioCapturePasses;
    }
    return 0;
}

// Drains both queues of both lines and frees each record's buffer. This also works on a partly
// built line.
void CPlayCardMainFunc::FreeDelayLine() {
    for (stFrameQueuePair* pair : {&m_DelayVideo, &m_DelayAudio}) {
        for (CHcQueue<MediaFrame>* q : {&pair->m_qFree, &pair->m_qFilled}) {
            MediaFrame frame{};
            while (q->Peek(&frame, 0)) {
                q->Pop();
                FreeFrameBuffer(frame.pBuffer);
            }
        }
    }
}

int CPlayCardMainFunc::CapturedStreamEnableDelay() {
    if (m_bDelay) {
        return 1; // the line exists already
    }
    // Because DelayPictures never gives fewer pictures for more frames, this capacity holds any
    // delay that SetDelayTime accepts.
    m_nDelayVideoCapacity = DelayPictures(kMaxDelayFrames);
    m_nDelayAudioCapacity = kMaxDelayFrames;
    struct Line {
        stFrameQueuePair* pair;
        int count;
        std::uint32_t bytes;
    };
    const Line lines[] = {{&m_DelayVideo, m_nDelayVideoCapacity, kCapturedPictureBytes},
                          {&m_DelayAudio, m_nDelayAudioCapacity, kAudioBufferBytes}};
    for (const Line& line : lines) {
        // On any failure, everything allocated so far is freed and 0 is returned with m_bDelay
        // still 0.
        if (!line.pair->m_qFree.SetSize(line.count) || !line.pair->m_qFilled.SetSize(line.count)) {
            FreeDelayLine();
            return 0;
        }
        for (int i = 0; i < line.count; ++i) {
            MediaFrame frame{};
            frame.pBuffer = AllocateFrameBuffer(line.bytes);
            frame.nSize = static_cast<std::int32_t>(line.bytes);
            if (frame.pBuffer == nullptr || !line.pair->m_qFree.Push(frame)) {
                // All or nothing: a line with holes would stall the threads.
                FreeFrameBuffer(frame.pBuffer);
                FreeDelayLine();
                return 0;
            }
        }
    }
    // Raised only after every record is queued, so a capture pass never sees a partial line.
    m_bDelay = 1;
    return 1;
}

int CPlayCardMainFunc::CapturedStreamDisableDelay() {
    // Lowered first so that every pass that starts from now on takes the direct path.
    m_bDelay = 0;
    // Each running capture thread finishes the pass it is in (which may
    // still use the line) before the buffers go.
    const int video = m_nVideoCapturePasses;
    const int audio = m_nAudioCapturePasses;
    auto running = [this](int thread) {
        return m_ahThreads[thread] != nullptr &&
               os::WaitForSingleObject(m_ahThreads[thread], 0) == os::WAIT_TIMEOUT;
    };
    // The wait covers only threads whose handle exists and is unsignaled, and a stop request cuts
    // it short. Pictures still in the line are dropped, not output.
    while (!StopRequested() && ((running(kVideoCaptureThread) && m_nVideoCapturePasses == video) ||
                                (running(kAudioCaptureThread) && m_nAudioCapturePasses == audio))) {
        os::Sleep(1);
    }
    FreeDelayLine();
    return 1;
}

int CPlayCardMainFunc::CapturedStreamSetDelayTime(std::uint32_t uiSecond, std::uint32_t uiFrame) {
    // Allows 0 to 30 seconds and 0 to 24 frames. The bound below further rejects anything past 30
    // s 0 f, such as 30 s 24 f = 774.
    if (uiFrame >= 25 || uiSecond > 30) {
        return 0;
    }
    // For example, 2 s 10 f gives 60 frames, applied to video and audio alike.
    const int frames = static_cast<int>(uiSecond * 25 + uiFrame);
    if (frames > kMaxDelayFrames) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_csSettings);
    m_nVideoDelayFrames = frames;
    m_nAudioDelayFrames = frames;
    return 1;
}

int CPlayCardMainFunc::CapturedStreamSetVideoBufferNumber(std::uint32_t uiBufferNum) {
    // Accepts 0 to 8, stored under the settings lock.
    if (uiBufferNum > 8) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_csSettings);
    m_nCapturedVideoLatency = static_cast<int>(uiBufferNum);
    return 1;
}

int CPlayCardMainFunc::CapturedStreamGetVideoBufferNumber(std::uint32_t* puiBufferNum) {
    // A null pointer gives 0 and leaves the setting untouched.
    if (puiBufferNum == nullptr) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_csSettings);
    *puiBufferNum = static_cast<std::uint32_t>(m_nCapturedVideoLatency);
    return 1;
}

int CPlayCardMainFunc::CapturedStreamSetAudioBufferNumber(std::uint32_t uiBufferNum) {
    // Accepts 0 to 8, stored under the settings lock.
    if (uiBufferNum > 8) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_csSettings);
    m_nCapturedAudioLatency = static_cast<int>(uiBufferNum);
    return 1;
}

int CPlayCardMainFunc::CapturedStreamGetAudioBufferNumber(std::uint32_t* puiBufferNum) {
    // A null pointer gives 0 and leaves the setting untouched.
    if (puiBufferNum == nullptr) {
        return 0;
    }
    os::CriticalSectionLock lock(&m_csSettings);
    *puiBufferNum = static_cast<std::uint32_t>(m_nCapturedAudioLatency);
    return 1;
}
