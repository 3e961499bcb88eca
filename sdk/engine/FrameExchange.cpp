// The hand-over between the graphs' renderers and the engine: a renderer takes
// the next free record of a pair (Get), fills its buffer and hands it back
// (Render), and the record moves to the pair's filled queue for the output
// threads or the capture-device consumers. Each pair has one producer (the
// streaming thread of one renderer); the free queue's head changes only
// through that producer's Render, so the record Get copied is still the head
// when the same producer renders it.
#include "engine/PlayCardMainFunc.h"

#include "hardware/base/LogFile.h"

#include "os/thread.h"

namespace {

// Records that re-base a render channel: only the low 32 bits of the flag
// count.
bool IsDiscontinuity(const MediaFrame& frame) {
    return static_cast<std::uint32_t>(frame.bDiscontinuity) != 0;
}

// A record that fits its pair's buffer. A video record also carries a picture
// whose packed 4:2:2 size fits it, since the output thread reads that many
// bytes from the buffer.
bool FitsBuffer(const MediaFrame& frame, std::uint32_t uiBufferBytes, bool bVideo) {
    if (frame.nSize <= 0 || static_cast<std::uint32_t>(frame.nSize) > uiBufferBytes) {
        return false;
    }
    if (bVideo) {
        if (frame.nPictureWidth <= 0 || frame.nPictureHeight <= 0) {
            return false;
        }
        const std::int64_t bytes = static_cast<std::int64_t>(frame.nPictureWidth) *
                                   static_cast<std::int64_t>(frame.nPictureHeight) * 2;
        if (bytes > static_cast<std::int64_t>(uiBufferBytes)) {
            return false;
        }
    }
    return true;
}

// Stamps come from outside: the sum wraps instead of overflowing.
std::int64_t Rebase(std::int64_t rtStamp, std::int64_t rtBase, std::int64_t rtOffset) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(rtStamp) +
                                     static_cast<std::uint64_t>(rtBase) -
                                     static_cast<std::uint64_t>(rtOffset));
}

} // namespace

int CPlayCardMainFunc::GetFreeFrame(stFrameQueuePair& pair, MediaFrame* pFrame) {
    if (pFrame == nullptr) {
        return 0;
    }
    CHcQueue<MediaFrame>& q = pair.m_qFree;
    ++m_nGetsInside;
    struct Leave {
        std::atomic<int>* count;
        ~Leave() { --*count; }
    } leave{&m_nGetsInside};
    // No time bound: the output threads pace the renderers by returning
    // records; the wait ends when one is free or the engine stops.
    for (;;) {
        if (StopRequested()) {
            *pFrame = MediaFrame{};
            return 0;
        }
        os::Sleep(1);
        os::CriticalSectionLock lock(&q.m_cs);
        if (q.m_nCount > 0) {
            *pFrame = q.m_pItems[q.m_nHead];
            return 1;
        }
        // A pair never filled (a process without queues) never frees a
        // record: waiting would last until the card closes.
        if (q.m_nCapacity == 0) {
            *pFrame = MediaFrame{};
            return 0;
        }
    }
}

int CPlayCardMainFunc::RenderFrame(stFrameQueuePair& pair, const MediaFrame& frame,
                                   std::uint32_t uiBufferBytes, bool bVideo,
                                   stRenderTimeBase* pTimeBase) {
    if (!FitsBuffer(frame, uiBufferBytes, bVideo)) {
        return 0;
    }
    // Take the free head only when it is the record handed out: a stray
    // record must not move another buffer between the queues.
    CHcQueue<MediaFrame>& free = pair.m_qFree;
    MediaFrame head{};
    {
        os::CriticalSectionLock lock(&free.m_cs);
        if (free.m_nCount == 0 || free.m_pItems[free.m_nHead].pBuffer != frame.pBuffer) {
            return 0;
        }
        head = free.m_pItems[free.m_nHead];
        free.m_nHead = (free.m_nHead + 1) % free.m_nCapacity;
        if (--free.m_nCount == 0) {
            os::ResetEvent(free.m_hNotEmpty);
        }
    }

    MediaFrame filled = frame;
    if (pTimeBase != nullptr) {
        os::CriticalSectionLock lock(&m_csSettings);
        if (IsDiscontinuity(frame)) {
            pTimeBase->rtCardBase = m_rtPlayBase;
            pTimeBase->rtStreamOffset = m_rtStreamOffset;
            theLogFile.WriteLog("%s", bVideo ? "render  get video first frame stamp  ! "
                                             : "render  get audio first frame stamp  ! ");
        }
        filled.rtTimeStamp =
            Rebase(frame.rtTimeStamp, pTimeBase->rtCardBase, pTimeBase->rtStreamOffset);
        if (bVideo && m_nAlignChannel >= 0 &&
            pTimeBase ==
                (m_nAlignChannel == 0 ? &m_Render0VideoTimeBase : &m_Render1VideoTimeBase)) {
            AlignFirstPicture(m_nAlignChannel, pTimeBase, &filled);
        }
        // Where the channel's file stands on the card clock: an automatic switch starts the
        // next file after it.
        pTimeBase->rtLastStamp = filled.rtTimeStamp;
        pTimeBase->bHaveLast = 1;
    }
    {
        os::CriticalSectionLock lock(&pair.m_qFilled.m_cs);
        if (pair.m_qFilled.Push(filled)) {
            // Counted with the push: an output thread leaving the pair keeps what it counts.
            if (pair.m_nFilledSinceClose >= 0) {
                ++pair.m_nFilledSinceClose;
            }
            return 1;
        }
    }
    // Every record of a pair is in one of its two queues, so the filled queue has room; should
    // it not, the record goes back into circulation rather than out of it.
    free.Push(head);
    return 0;
}

void CPlayCardMainFunc::AlignFirstPicture(int nChannel, stRenderTimeBase* pVideo,
                                          MediaFrame* pFilled) {
    m_nAlignChannel = -1;
    // A file's first picture may come a little after its start (a container that starts its
    // sound first): the picture, not the start, follows the last picture of the file before.
    // A lead longer than half the render latency is the file's own (a picture that starts
    // late on purpose) and is kept.
    const std::int64_t shift = pFilled->rtTimeStamp - m_rtFirstPictureTime;
    const std::int64_t bound = FramesToTime(m_nRenderLatency) / 2;
    if (shift == 0 || shift > bound || shift < -bound) {
        return;
    }
    pVideo->rtCardBase -= shift;
    pFilled->rtTimeStamp -= shift;
    // The sound of the file moves with its pictures: the blocks queued already, the channel's
    // audio base when its first block came first, and the base its first block takes yet.
    m_rtPlayBase -= shift;
    stRenderTimeBase& audio = nChannel == 0 ? m_Render0AudioTimeBase : m_Render1AudioTimeBase;
    if (audio.bHaveLast) {
        audio.rtCardBase -= shift;
        audio.rtLastStamp -= shift;
        CHcQueue<MediaFrame>& filled = (nChannel == 0 ? m_Render0Audio : m_Render1Audio).m_qFilled;
        os::CriticalSectionLock lock(&filled.m_cs);
        for (int i = 0, at = filled.m_nHead; i < filled.m_nCount;
             ++i, at = (at + 1) % filled.m_nCapacity) {
            filled.m_pItems[at].rtTimeStamp -= shift;
        }
    }
}

// ---- the twelve operations ----

int CPlayCardMainFunc::Render0GetVideoFrameBuffer(MediaFrame* pFrame) {
    return GetFreeFrame(m_Render0Video, pFrame);
}
int CPlayCardMainFunc::Render1GetVideoFrameBuffer(MediaFrame* pFrame) {
    return GetFreeFrame(m_Render1Video, pFrame);
}
int CPlayCardMainFunc::Render0RenderOneVideoFrame(MediaFrame frame) {
    return RenderFrame(m_Render0Video, frame, kRenderPictureBytes, true, &m_Render0VideoTimeBase);
}
int CPlayCardMainFunc::Render1RenderOneVideoFrame(MediaFrame frame) {
    return RenderFrame(m_Render1Video, frame, kRenderPictureBytes, true, &m_Render1VideoTimeBase);
}
int CPlayCardMainFunc::Render0GetAudioFrameBuffer(MediaFrame* pFrame) {
    return GetFreeFrame(m_Render0Audio, pFrame);
}
int CPlayCardMainFunc::Render1GetAudioFrameBuffer(MediaFrame* pFrame) {
    return GetFreeFrame(m_Render1Audio, pFrame);
}
int CPlayCardMainFunc::Render0RenderOneAudioFrame(MediaFrame frame) {
    return RenderFrame(m_Render0Audio, frame, kAudioBufferBytes, false, &m_Render0AudioTimeBase);
}
int CPlayCardMainFunc::Render1RenderOneAudioFrame(MediaFrame frame) {
    return RenderFrame(m_Render1Audio, frame, kAudioBufferBytes, false, &m_Render1AudioTimeBase);
}
int CPlayCardMainFunc::CaptureDeviceGetVideoFrameBuffer(MediaFrame* pFrame) {
    return GetFreeFrame(m_DeviceVideo, pFrame);
}
int CPlayCardMainFunc::CaptureDeviceRenderOneVideoFrame(MediaFrame frame) {
    // The device pair holds output-sized pictures (1280 x 720 and 1920 x 1080 sources too).
    return RenderFrame(m_DeviceVideo, frame, kMaxOutputYuy2Bytes, true, nullptr);
}
int CPlayCardMainFunc::CaptureDeviceGetAudioFrameBuffer(MediaFrame* pFrame) {
    return GetFreeFrame(m_DeviceAudio, pFrame);
}
int CPlayCardMainFunc::CaptureDeviceRenderOneAudioFrame(MediaFrame frame) {
    return RenderFrame(m_DeviceAudio, frame, kAudioBufferBytes, false, nullptr);
}
