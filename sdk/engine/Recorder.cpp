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

#include "engine/FrameQueuePeek.h"
#include "engine/MediaPlayerLink.h"
#include "frameops/MediaBufferOps.h"
#include "hardware/base/LogFile.h"

#include "os/sync.h"
#include "os/thread.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// A writer looks this often (1 ms apart) for a free buffer.
constexpr int kWriterLooks = 41;
// A reader of recorded input looks this often (1 ms apart) for material.
constexpr int kInputReaderLooks = 81;
// A stop waits for the readers of what was handed over as long as they keep
// taking it, and gives up after this long without progress.
constexpr int kReaderIdleMs = 2000;

constexpr std::int64_t kUnitsPerSecond = 10000000;

// Bit-rate limits in kbit/s: checked before the product in bit/s is formed.
constexpr std::int64_t kMinKbps = 1;
constexpr std::int64_t kMaxKbpsSd = 15000;
constexpr std::int64_t kMaxKbpsHd = 60000;

// Recorder file types with a back end.
constexpr int kProgramStream = 1;
constexpr int kWindowsMedia = 3;

// Pixel formats of the encoded video.
constexpr std::int32_t kPlanar420 = 0;
constexpr std::int32_t kPlanar422 = 4;

// How a recorded picture is scaled to another picture size a reader asks for.
constexpr int kFieldsApart = 1;
constexpr int kInterpolation = 2;

} // namespace

int CPlayCardMainFunc::RecorderConfig(std::uint32_t, std::uint32_t uiChannel,
                                      const RecorderConfiguration* pConfiguration, int,
                                      const std::string&) {
    if (pConfiguration == nullptr) {
        return 0;
    }
    m_RecorderConfig = *pConfiguration;
    switch (m_RecorderConfig.nFileType) {
    case kProgramStream: {
        const std::int64_t kbps = m_RecorderConfig.nBitRate;
        int width = 0;
        int height = 0;
        OutputSize(&width, &height);
        const std::int64_t maxKbps = height < 720 ? kMaxKbpsSd : kMaxKbpsHd;
        if (kbps < kMinKbps || kbps > maxKbps) {
            return 0;
        }
        if (m_RecorderConfig.nSampling != 0 && m_RecorderConfig.nSampling != 1) {
            return 0;
        }
        stVideoEncodeParameters parameters{};
        parameters.nBitRate = static_cast<std::int32_t>(kbps * 1000);
        parameters.nPixelFormat = m_RecorderConfig.nSampling == 0 ? kPlanar420 : kPlanar422;
        // 16:9 for code 2; every other code records 4:3.
        const bool wide = m_RecorderConfig.nAspectRatio == 2;
        parameters.fAspectX = wide ? 16.0F : 4.0F;
        parameters.fAspectY = wide ? 9.0F : 3.0F;
        parameters.nWidth = width;
        parameters.nHeight = height;
        // Without an encoder the settings wait in the copy; the open fails.
        return m_pEncoder != nullptr ? m_pEncoder->SetVideoEncodeParameters(&parameters) : 1;
    }
    case kWindowsMedia: {
        // The recording graph keeps the settings until its next build. A rate
        // whose bit/s a 32-bit value cannot hold is refused, not wrapped.
        const std::int64_t bps = std::int64_t{m_RecorderConfig.nBitRate} * 1000;
        if (m_pMediaPlayer == nullptr || bps < 0 || bps > INT_MAX) {
            return 0;
        }
        return m_pMediaPlayer->ConfigRecorderGraph(
            static_cast<int>(bps), m_RecorderConfig.nQuality, m_RecorderConfig.nWidth,
            m_RecorderConfig.nHeight, static_cast<int>(uiChannel));
    }
    default:
        return 1;
    }
}

void CPlayCardMainFunc::OutputSize(int* pWidth, int* pHeight) {
    os::CriticalSectionLock lock(&m_csSettings);
    *pWidth = m_nOutputWidth;
    *pHeight = m_nOutputHeight;
}

int CPlayCardMainFunc::RecorderOpen(std::uint32_t, std::uint32_t uiChannel, int,
                                    const std::string& strFileName) {
    if (m_bRecordInputVideo || m_bRecordInputAudio || m_bRecordOutputVideo ||
        m_bRecordOutputAudio) {
        return 0; // a recording runs: its file stays as it is
    }
    int width = 0;
    int height = 0;
    OutputSize(&width, &height);
    if (m_RecorderConfig.nFileType == kWindowsMedia) {
        // The recording graph takes pictures of the output size; the profile
        // scales them to the configured size.
        return m_pMediaPlayer != nullptr
                   ? m_pMediaPlayer->OpenRecorderGraph(strFileName.c_str(), kWindowsMedia, width,
                                                       height, static_cast<int>(uiChannel))
                   : 0;
    }
    if (m_RecorderConfig.nFileType != kProgramStream) {
        return 0; // type 2 and unknown types record nothing
    }
    // The encoder takes standard-definition pictures only: a larger output
    // would be read as a 720-pixel picture out of a wider buffer.
    if (width != 720 || (height != 576 && height != 480)) {
        theLogFile.WriteLog("RecorderOpen: an output of %d x %d cannot be recorded as MPEG-2",
                            width, height);
        return 0;
    }
    if (!m_bFFmpegLoaded) {
        if (m_pEncoder == nullptr || !m_pEncoder->LoadFFmpegLibraries(m_strAvFormatLibrary.c_str(),
                                                                      m_strAvCodecLibrary.c_str(),
                                                                      m_strAvUtilLibrary.c_str())) {
            theLogFile.WriteLog(" ffmpeg dll 加载失败！！！");
            return 0;
        }
        m_bFFmpegLoaded = 1;
    }
    m_pEncoder->SetEncodePictureSize(width, height);
    return m_pEncoder->OpenOutputFile(strFileName);
}

int CPlayCardMainFunc::RecorderStart(std::uint32_t uiRecordSource, std::uint32_t uiChannel, int,
                                     const std::string&) {
    // The output threads stamp what they hand over on their own clock (the host's without a
    // card): the start comes from that clock, or every recording time is off by the difference.
    std::int64_t now = 0;
    OutputClock(&now);
    if (uiRecordSource != 1 && uiRecordSource != 2) {
        return 0;
    }
    const int input = uiRecordSource == 1 ? 1 : 0;
    auto setFlags = [&](int on) {
        os::CriticalSectionLock video(&m_csRecorder);
        os::CriticalSectionLock audio(&m_csRecorderAudio);
        m_rtRecordStart = now;
        m_bRecordInputVideo = on & input;
        m_bRecordInputAudio = on & input;
        m_bRecordOutputVideo = on & (1 - input);
        m_bRecordOutputAudio = on & (1 - input);
    };
    if (m_RecorderConfig.nFileType == kWindowsMedia) {
        // A graph takes a while to run: what the output threads hand over
        // meanwhile waits in the queues (about 2.5 s of room), so the file
        // begins where the recording was started. A graph that does not run
        // is no recording: its flags go again with what they brought.
        if (m_pMediaPlayer == nullptr) {
            return 0;
        }
        m_nRecordingFileType = kWindowsMedia;
        m_bVideoReaderHolds = 0; // nothing of an earlier recording is left
        m_bAudioReaderHolds = 0;
        setFlags(1);
        if (!m_pMediaPlayer->StartRecorderGraph(static_cast<int>(uiChannel))) {
            setFlags(0);
            m_nRecordingFileType = 0;
            DrainRecorderQueues();
            return 0;
        }
        return 1;
    }
    // The other back ends start at once; the flags are set only once one
    // has started: without one the output threads would fill the queues for
    // nothing.
    int started = 0;
    switch (m_RecorderConfig.nFileType) {
    case kProgramStream:
        started =
            m_bFFmpegLoaded && m_pEncoder != nullptr &&
            m_pEncoder->SetVideoQueues(&m_RecorderVideo.m_qFilled, &m_RecorderVideo.m_qFree) &&
            m_pEncoder->SetAudioQueues(&m_RecorderAudio.m_qFilled, &m_RecorderAudio.m_qFree) &&
            m_pEncoder->StartEncoderThread();
        break;
    case 2:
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
    setFlags(1);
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
    m_pRecorderVideoStale = nullptr;
    m_pRecorderAudioStale = nullptr;
}

int CPlayCardMainFunc::RecorderStop(std::uint32_t uiRecordSource, std::uint32_t uiChannel, int,
                                    const std::string&) {
    if (uiRecordSource != 1 && uiRecordSource != 2) {
        return 0;
    }
    // Every flag goes, whichever source was named: a reader waiting on
    // recorded output must not wait for ever. The output threads look at the
    // flags under the same lock: once it is left, nothing more is handed over.
    bool recording = false;
    {
        os::CriticalSectionLock video(&m_csRecorder);
        os::CriticalSectionLock audio(&m_csRecorderAudio);
        recording = m_bRecordInputVideo || m_bRecordInputAudio || m_bRecordOutputVideo ||
                    m_bRecordOutputAudio;
        m_bRecordInputVideo = 0;
        m_bRecordInputAudio = 0;
        m_bRecordOutputVideo = 0;
        m_bRecordOutputAudio = 0;
    }
    // The back end the recording started with, whatever was configured since;
    // without a recording, the configured one (an opened file is closed).
    const int type = recording ? m_nRecordingFileType : m_RecorderConfig.nFileType;
    if (type == kProgramStream) {
        if (!m_bFFmpegLoaded) {
            return 0; // nothing opened: the queues stay as they are
        }
        // The encoder finishes what was handed over, then the file.
        m_pEncoder->StopEncoderThread();
        m_pEncoder->CloseOutputFile();
        m_bFFmpegLoaded = 0;
    } else if (type == kWindowsMedia) {
        // The flags are down: nothing more is handed over. The push sources
        // first take what was and pass it on (a graph behind the output would
        // otherwise lose its last pictures): a reader has passed on what it
        // took once it reads again. Then the graph stops and the writer
        // finishes its file. A graph built but never started is released, so
        // the channel can be opened again.
        int last = INT_MAX;
        for (int idle = 0; recording && !StopRequested() && idle < kReaderIdleMs; ++idle) {
            const int left =
                QueueCount(m_RecorderVideo.m_qFilled) + QueueCount(m_RecorderAudio.m_qFilled);
            if (left == 0 && !m_bVideoReaderHolds && !m_bAudioReaderHolds) {
                break;
            }
            if (left < last) {
                idle = 0;
            }
            last = left;
            os::Sleep(1);
        }
        // Its result does not matter: the queues are drained and the stop reports 1 whether
        // or not a graph was there to stop.
        if (m_pMediaPlayer != nullptr) {
            m_pMediaPlayer->StopRecorderGraph(static_cast<int>(uiChannel));
        }
    } else if (type == 2) {
        return 0; // no back end of its own
    }
    m_nRecordingFileType = 0;
    DrainRecorderQueues();
    return 1;
}

void CPlayCardMainFunc::DeleteEncoder() {
    if (m_pEncoder != nullptr) {
        // Stops its thread and closes its file before the libraries go.
        m_pEncoder->ReleaseEncoder();
        delete m_pEncoder;
        m_pEncoder = nullptr;
    }
    m_bFFmpegLoaded = 0;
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
        if (StopRequested()) {
            return 1;
        }
        os::Sleep(1);
    }
    std::atomic<std::uint8_t*>& stale = StaleRecorderHead(pair);
    if (!found) {
        // Recording never holds up playout: the reader lags, so what it left unconsumed is
        // dropped for the new material, which it gets once it reads again. The next writes find
        // free buffers at once: one wait and one line per overflow. The head stays, as the
        // reader may be copying out of it; its next take passes over it.
        theLogFile.WriteLog(pszFullLine, 0);
        MediaFrame dropped{};
        while (PopNewestBehindHead(pair.m_qFilled, &dropped)) {
            pair.m_qFree.Push(dropped);
        }
        MediaFrame head{};
        if (pair.m_qFilled.Peek(&head, 0)) {
            stale = head.pBuffer;
        }
        if (!pair.m_qFree.Peek(&frame, 0)) {
            return 1;
        }
    }
    if (StopRequested()) {
        return 1;
    }
    // The stale head came back to the free queue: the reader passed it on.
    std::uint8_t* mine = frame.pBuffer;
    stale.compare_exchange_strong(mine, nullptr);
    CMediaBufferOps ops;
    // Copy128 counts 32-bit words and moves whole 16-byte blocks.
    ops.Copy128(frame.pBuffer, pData, static_cast<int>(std::min(uiBytes, uiCapacity) / 4));
    frame.rtTimeStamp = rtTime;
    pair.m_qFree.Pop();
    pair.m_qFilled.Push(frame);
    return 1;
}

int CPlayCardMainFunc::RecorderWriteOneVideoFrame(std::uint32_t, std::int64_t rtTime,
                                                  const std::uint8_t* pPicture,
                                                  std::uint32_t uiBytes) {
    return RecorderWrite(m_RecorderVideo, rtTime, pPicture, uiBytes, kRecorderPictureBytes,
                         "RecorderWriteOneVideoFrame ch%d no VideoFreeBuffer!!");
}

int CPlayCardMainFunc::RecorderWriteOneAudioFrame(std::uint32_t, std::int64_t rtTime,
                                                  const std::uint8_t* pBlock,
                                                  std::uint32_t uiBytes) {
    return RecorderWrite(m_RecorderAudio, rtTime, pBlock, std::min(uiBytes, kRecorderAudioBytes),
                         kAudioBufferBytes,
                         " RecorderWriteOneAudioFrame ch %d no AudioFreeBuffer!!");
}

int CPlayCardMainFunc::RecorderTake(stFrameQueuePair& pair, const std::atomic<int>& bOutput,
                                    const std::atomic<int>& bInput, MediaFrame* pFrame,
                                    MediaFrame* pRecorded) {
    if (pFrame == nullptr || pFrame->pBuffer == nullptr) {
        return 0;
    }
    std::atomic<std::uint8_t*>& stale = StaleRecorderHead(pair);
    for (int failed = 0;; ++failed) {
        if (pair.m_qFilled.Peek(pRecorded, 0)) {
            // The head an overflow left behind is older than everything after it: passed over.
            std::uint8_t* old = pRecorded->pBuffer;
            if (old == nullptr || stale.load() != old ||
                !stale.compare_exchange_strong(old, nullptr)) {
                return 1;
            }
            pair.m_qFilled.Pop();
            pair.m_qFree.Push(*pRecorded);
            continue;
        }
        if (StopRequested()) {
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

int CPlayCardMainFunc::RecorderGetOneVideoFrame(std::uint32_t, MediaFrame* pFrame,
                                                std::uint32_t uiBufferSize) {
    MediaFrame recorded{};
    m_bVideoReaderHolds = 0; // what it took before is passed on
    if (!RecorderTake(m_RecorderVideo, m_bRecordOutputVideo, m_bRecordInputVideo, pFrame,
                      &recorded)) {
        return 0;
    }
    m_bVideoReaderHolds = 1;
    // Pictures are recorded at the output size. A reader that names its
    // picture size gets that size (scaled when it differs), and one that
    // names its buffer size never gets more than that.
    int width = 0;
    int height = 0;
    OutputSize(&width, &height);
    int readerWidth = width;
    int readerHeight = height;
    if (pFrame->nPictureWidth > 0 && pFrame->nPictureHeight > 0) {
        readerWidth = pFrame->nPictureWidth;
        readerHeight = pFrame->nPictureHeight;
    }
    const std::int64_t readerBytes = std::int64_t{readerWidth} * readerHeight * 2;
    int copied = 0;
    if (uiBufferSize == 0 || readerBytes <= uiBufferSize) {
        CMediaBufferOps ops;
        if (readerWidth == width && readerHeight == height) {
            // Filtered against combing on the way.
            const int widthBytes = width * 2;
            copied = ops.DeinterlaceAverage(pFrame->pBuffer, recorded.pBuffer, widthBytes,
                                            widthBytes, widthBytes, height);
        } else {
            copied =
                ops.ResizeYuy2Frame(recorded.pBuffer, width, height, width * 2,
                                    os::RECT{0, 0, width, height}, pFrame->pBuffer, readerWidth * 2,
                                    readerWidth, readerHeight, kFieldsApart, kInterpolation);
        }
    }
    if (copied) {
        pFrame->rtTimeStamp = recorded.rtTimeStamp;
    }
    // A picture the reader cannot take is dropped, so the next one can come.
    m_RecorderVideo.m_qFilled.Pop();
    m_RecorderVideo.m_qFree.Push(recorded);
    return copied != 0 ? 1 : 0;
}

int CPlayCardMainFunc::RecorderGetOneAudioFrame(std::uint32_t, MediaFrame* pFrame,
                                                std::uint32_t uiBufferSize) {
    MediaFrame recorded{};
    m_bAudioReaderHolds = 0; // what it took before is passed on
    if (!RecorderTake(m_RecorderAudio, m_bRecordOutputAudio, m_bRecordInputAudio, pFrame,
                      &recorded)) {
        return 0;
    }
    m_bAudioReaderHolds = 1;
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
