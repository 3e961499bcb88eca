// The engine's recorder: configuration, open, start and stop of a recording,
// and the frame exchange between the output threads (writers) and the back
// end's readers through the two recorder queue pairs.
//
// One writer and one reader per pair: a writer takes the head of the free
// queue, fills it and only then moves it to the filled queue; a reader copies
// out of the head of the filled queue and only then hands it back. So no
// buffer is read while it is rewritten, and every buffer is in exactly one
// queue of its pair but while one side moves it.
#include "engine/PlayCardMainFunc.h"

#include "frameops/MediaBufferOps.h"
#include "hardware/base/LogFile.h"

#include "os/thread.h"

#include <algorithm>
#include <cstring>

namespace {

// A writer looks this often (1 ms apart) for a free buffer.
constexpr int kWriterLooks = 41;
// A reader of recorded input looks this often (1 ms apart) for material.
constexpr int kInputReaderLooks = 81;

constexpr std::int64_t kUnitsPerSecond = 10000000;

// Bit-rate limits in kbit/s: checked before the product in bit/s is formed.
constexpr std::int64_t kMinKbps = 1;
constexpr std::int64_t kMaxKbpsSd = 15000;
constexpr std::int64_t kMaxKbpsHd = 60000;

} // namespace

int CPlayCardMainFunc::RecorderConfig(std::uint32_t, std::uint32_t,
                                      const RecorderConfiguration* pConfiguration, int,
                                      const std::string&) {
    if (pConfiguration == nullptr) {
        return 0;
    }
    m_RecorderConfig = *pConfiguration;
    switch (m_RecorderConfig.nFileType) {
    case 1: {
        const std::int64_t kbps = m_RecorderConfig.nBitRate;
        const std::int64_t maxKbps = m_nOutputHeight < 720 ? kMaxKbpsSd : kMaxKbpsHd;
        if (kbps < kMinKbps || kbps > maxKbps) {
            return 0;
        }
        if (m_RecorderConfig.nSampling != 0 && m_RecorderConfig.nSampling != 1) {
            return 0;
        }
        // The MPEG-2 program-stream encoder is not part of this engine yet:
        // the settings are kept for it and refused by the open.
        return 1;
    }
    case 3:
        // The recording graph of the play-channel controller is not part of
        // this engine yet.
        return 0;
    default:
        return 1;
    }
}

int CPlayCardMainFunc::RecorderOpen(std::uint32_t, std::uint32_t, int, const std::string&) {
    if (m_bRecordInputVideo || m_bRecordInputAudio || m_bRecordOutputVideo ||
        m_bRecordOutputAudio) {
        return 0; // a recording runs: its file stays as it is
    }
    switch (m_RecorderConfig.nFileType) {
    case 1:
        // No encoder library can be loaded: the open fails as a missing
        // library does.
        theLogFile.WriteLog(" ffmpeg dll 加载失败！！！");
        return 0;
    case 3:
        return 0;
    default:
        return 0;
    }
}

int CPlayCardMainFunc::RecorderStart(std::uint32_t uiRecordSource, std::uint32_t, int,
                                     const std::string&) {
    std::int64_t now = 0;
    GetCardTimeStamp(0, &now);
    m_rtRecordStart = now;
    if (uiRecordSource != 1 && uiRecordSource != 2) {
        return 0;
    }
    // The flags are set only once a back end has started: without one the
    // output threads would fill the queues for nothing.
    int started = 0;
    switch (m_RecorderConfig.nFileType) {
    case 1:
        started = m_bFFmpegLoaded;
        break;
    case 2:
    case 3:
        started = 0;
        break;
    default:
        started = 1;
        break;
    }
    if (!started) {
        return 0;
    }
    m_nRecordingFileType = m_RecorderConfig.nFileType;
    const int input = uiRecordSource == 1 ? 1 : 0;
    m_bRecordInputVideo = input;
    m_bRecordInputAudio = input;
    m_bRecordOutputVideo = 1 - input;
    m_bRecordOutputAudio = 1 - input;
    return 1;
}

void CPlayCardMainFunc::DrainRecorderQueues() {
    for (stFrameQueuePair* pair : {&m_RecorderVideo, &m_RecorderAudio}) {
        MediaFrame frame{};
        while (pair->m_qFilled.Peek(&frame, 0)) {
            pair->m_qFilled.Pop();
            pair->m_qFree.Push(frame);
        }
    }
}

int CPlayCardMainFunc::RecorderStop(std::uint32_t uiRecordSource, std::uint32_t, int,
                                    const std::string&) {
    if (uiRecordSource != 1 && uiRecordSource != 2) {
        return 0;
    }
    const bool recording =
        m_bRecordInputVideo || m_bRecordInputAudio || m_bRecordOutputVideo || m_bRecordOutputAudio;
    // Every flag goes, whichever source was named: a reader waiting on
    // recorded output must not wait for ever.
    m_bRecordInputVideo = 0;
    m_bRecordInputAudio = 0;
    m_bRecordOutputVideo = 0;
    m_bRecordOutputAudio = 0;
    if (!recording) {
        return 0; // nothing started: the queues stay as they are
    }
    m_nRecordingFileType = 0;
    DrainRecorderQueues();
    return 1;
}

int CPlayCardMainFunc::RecorderGetCurrentFileLength(std::uint32_t, std::uint32_t, TimeCode* pLength,
                                                    int, const std::string&) {
    if (pLength == nullptr) {
        return 0;
    }
    const double s = static_cast<double>(m_rtRecordVideoTime.load()) / kUnitsPerSecond;
    const auto whole = static_cast<std::int64_t>(s);
    const std::int64_t hours = whole / 3600;
    pLength->nHours = static_cast<std::int32_t>(hours);
    pLength->nMinutes = static_cast<std::int32_t>((whole - hours * 3600) / 60);
    pLength->nSeconds = static_cast<std::int32_t>((whole - hours * 3600) % 60);
    pLength->nFrames = static_cast<std::int32_t>((s - static_cast<double>(whole)) * 25);
    return 1;
}

int CPlayCardMainFunc::RecorderWrite(stFrameQueuePair& pair, std::int64_t rtTime,
                                     const std::uint8_t* pData, std::uint32_t uiBytes,
                                     std::uint32_t uiCapacity, const char* pszFullLine) {
    if (pData == nullptr) {
        return 1;
    }
    MediaFrame frame{};
    int found = 0;
    for (int look = 0; look < kWriterLooks; ++look) {
        if (pair.m_qFree.Peek(&frame, 0)) {
            found = 1;
            break;
        }
        if (m_bStop) {
            return 1;
        }
        os::Sleep(1);
    }
    if (!found) {
        // A full recorder drops the new material; the reader keeps what it
        // has not yet taken.
        theLogFile.WriteLog(pszFullLine, 0);
        return 1;
    }
    if (m_bStop) {
        return 1;
    }
    CMediaBufferOps ops;
    // Copy128 counts 32-bit words and moves whole 16-byte blocks.
    ops.Copy128(frame.pBuffer, pData, static_cast<int>(std::min(uiBytes, uiCapacity) / 4));
    frame.rtTimeStamp = rtTime;
    pair.m_qFree.Pop();
    pair.m_qFilled.Push(frame);
    return 1;
}

int CPlayCardMainFunc::RecorderWriteOneVideoFrame(std::uint32_t, std::int64_t rtTime,
                                                  const std::uint8_t* pPicture) {
    const auto bytes = static_cast<std::uint32_t>(m_nOutputWidth * m_nOutputHeight * 2);
    return RecorderWrite(m_RecorderVideo, rtTime, pPicture, bytes, kRecorderPictureBytes,
                         "RecorderWriteOneVideoFrame ch%d no VideoFreeBuffer!!");
}

int CPlayCardMainFunc::RecorderWriteOneAudioFrame(std::uint32_t, std::int64_t rtTime,
                                                  const std::uint8_t* pBlock) {
    return RecorderWrite(m_RecorderAudio, rtTime, pBlock, kRecorderAudioBytes, kAudioBufferBytes,
                         " RecorderWriteOneAudioFrame ch %d no AudioFreeBuffer!!");
}

int CPlayCardMainFunc::RecorderTake(stFrameQueuePair& pair, const std::atomic<int>& bOutput,
                                    const std::atomic<int>& bInput, MediaFrame* pFrame,
                                    MediaFrame* pRecorded) {
    if (pFrame == nullptr || pFrame->pBuffer == nullptr) {
        return 0;
    }
    for (int failed = 0;; ++failed) {
        if (pair.m_qFilled.Peek(pRecorded, 0)) {
            return 1;
        }
        if (m_bStop) {
            return 0;
        }
        if (!bOutput) {
            if (!bInput || failed + 1 >= kInputReaderLooks) {
                return 0;
            }
        }
        os::Sleep(1);
    }
}

int CPlayCardMainFunc::RecorderGetOneVideoFrame(std::uint32_t, MediaFrame* pFrame, std::uint32_t) {
    MediaFrame recorded{};
    if (!RecorderTake(m_RecorderVideo, m_bRecordOutputVideo, m_bRecordInputVideo, pFrame,
                      &recorded)) {
        return 0;
    }
    pFrame->rtTimeStamp = recorded.rtTimeStamp;
    // The output size's lines of packed 4:2:2, filtered against combing.
    const int widthBytes = m_nOutputWidth * 2;
    CMediaBufferOps ops;
    ops.DeinterlaceAverage(pFrame->pBuffer, recorded.pBuffer, widthBytes, widthBytes, widthBytes,
                           m_nOutputHeight);
    m_RecorderVideo.m_qFilled.Pop();
    m_RecorderVideo.m_qFree.Push(recorded);
    return 1;
}

int CPlayCardMainFunc::RecorderGetOneAudioFrame(std::uint32_t, MediaFrame* pFrame,
                                                std::uint32_t uiBufferSize) {
    MediaFrame recorded{};
    if (!RecorderTake(m_RecorderAudio, m_bRecordOutputAudio, m_bRecordInputAudio, pFrame,
                      &recorded)) {
        return 0;
    }
    pFrame->rtTimeStamp = recorded.rtTimeStamp;
    std::memcpy(pFrame->pBuffer, recorded.pBuffer, std::min(uiBufferSize, kRecorderAudioBytes));
    m_RecorderAudio.m_qFilled.Pop();
    m_RecorderAudio.m_qFree.Push(recorded);
    return 1;
}

int CPlayCardMainFunc::RecorderCgEnable(int bFlag) {
    m_bRecordWithCg = bFlag;
    return 1;
}
