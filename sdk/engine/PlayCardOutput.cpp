// The video output thread: once per frame period it picks the due captured
// and media pictures, composes the output picture and writes it to the card
// 8 frame periods ahead of the card clock.
#include "engine/PlayCardMainFunc.h"

#include "engine/FrameQueuePeek.h"
#include "frameops/MediaBufferOps.h"
#include "hardware/base/LogFile.h"

#include "os/memory.h"
#include "os/thread.h"

#include <cinttypes>
#include <cstring>
#include <limits>
#include <optional>

namespace {

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
constexpr int kInterpolation = 2;

int Width(const os::RECT& r) {
    return r.right - r.left;
}
int Height(const os::RECT& r) {
    return r.bottom - r.top;
}
bool IsWhole(const os::RECT& r, int w, int h) {
    return Width(r) == w && Height(r) == h;
}
bool Inside(const os::RECT& r, int w, int h) {
    return r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h && r.right > r.left &&
           r.bottom > r.top;
}
bool ValidPicture(int w, int h, std::int64_t bytes) {
    return w >= 2 && h >= 2 && w <= kMaxOutputWidth && h <= kMaxOutputHeight &&
           std::int64_t{w} * h * 2 <= bytes;
}

// The keying result starts as this pattern each frame.
constexpr std::uint32_t kKeyResultPattern = 0x5A67C566;

// Whether a card-size picture fits a preview buffer.
bool CardPictureFits(int w, int h) {
    return std::int64_t{w} * h * 2 <= kCapturedPictureBytes;
}

// Field-wise for the broadcast sizes and tall pictures, else as one frame.
int PictureType(int w, int h) {
    return (w == 720 && (h == 576 || h == 480)) || h >= 720 ? 1 : 2;
}

// Puts the source window of a picture at the destination window of the
// output, scaled to the destination's size when the sizes differ.
void PlaceWindow(CMediaBufferOps& ops, const std::uint8_t* src, int sw, int sh, os::RECT source,
                 std::uint8_t* out, int W, int H, os::RECT dest, int fieldMode,
                 std::uint8_t* scratch) {
    if (!Inside(source, sw, sh) || !Inside(dest, W, H)) {
        return;
    }
    const int dw = Width(dest);
    const int dh = Height(dest);
    if (Width(source) == dw && Height(source) == dh) {
        ops.BlendRectangle(src, sw, sh, sw * 2, source, nullptr, out, W * 2, W, H, dest.left,
                           dest.top, nullptr, nullptr);
        return;
    }
    if (ops.ResizeYuy2Frame(src, sw, sh, sw * 2, source, scratch, dw * 2, dw, dh, fieldMode,
                            kInterpolation)) {
        ops.BlendRectangle(scratch, dw, dh, dw * 2, os::RECT{0, 0, dw, dh}, nullptr, out, W * 2, W,
                           H, dest.left, dest.top, nullptr, nullptr);
    }
}

// Copies a whole picture over the output, scaled to it when the sizes differ.
void PlaceWhole(CMediaBufferOps& ops, const std::uint8_t* src, int sw, int sh, std::uint8_t* out,
                int W, int H, int fieldMode) {
    if (sw == W && sh == H) {
        ops.CopyLines(out, W * 2, src, sw * 2, W / 2, H);
        return;
    }
    ops.ResizeYuy2Frame(src, sw, sh, sw * 2, os::RECT{0, 0, sw, sh}, out, W * 2, W, H, fieldMode,
                        kInterpolation);
}

} // namespace

// The settings a pass works with, read at its top under m_csSettings.
struct CPlayCardMainFunc::stOutputSettings {
    int videoSource, capturedWidth, capturedHeight, outputWidth, outputHeight, cardWidth,
        cardHeight;
    int mediaOn, capturedOn, delay, cgOverlay, mediaDve, capturedDve, ratioAdjust, overlayMode,
        writeCard;
    os::RECT capturedSource, capturedDest, mediaDest, mediaRatio;
    std::int64_t capturedLatency, renderLatency;
};

// The thread's work buffers, allocated once, each for the largest output.
struct CPlayCardMainFunc::stOutputBuffers {
    std::uint8_t* output = nullptr;
    std::uint8_t* mediaScaled = nullptr;
    std::uint8_t* dve = nullptr;
    std::uint8_t* card = nullptr;
    std::uint8_t* spare = nullptr;
    std::uint8_t* black = nullptr; // the black media picture of the start
    std::uint8_t* cgBlank = nullptr;
    std::uint8_t* cgScaled = nullptr;
    // Keying and matting: the two pictures in 32 bits and the keying result.
    std::uint8_t* capturedBgra = nullptr;
    std::uint8_t* outputBgra = nullptr;
    std::uint8_t* keyResult = nullptr;

    bool Allocate() {
        auto yuy2 = [] {
            auto* p = static_cast<std::uint8_t*>(os::_aligned_malloc(kMaxOutputYuy2Bytes, 16));
            if (p != nullptr) {
                CMediaBufferOps().Fill128(p, kBlackYuy2, kMaxOutputYuy2Bytes / 4);
            }
            return p;
        };
        // Zeroed pages come untouched: only what a pass draws into is ever
        // faulted in.
        auto bgra = [] {
            return static_cast<std::uint8_t*>(os::AllocateZeroedAligned(kMaxOutputBgraBytes, 16));
        };
        // Each pass blacks the output at its size before it draws into it,
        // and reads no more of it: it needs no fill of its own.
        output = static_cast<std::uint8_t*>(os::_aligned_malloc(kMaxOutputYuy2Bytes, 16));
        mediaScaled = yuy2();
        dve = yuy2();
        card = yuy2();
        spare = yuy2();
        black = yuy2();
        cgBlank = bgra();
        cgScaled = bgra();
        capturedBgra = bgra();
        outputBgra = bgra();
        keyResult = bgra();
        return output && mediaScaled && dve && card && spare && black && cgBlank && cgScaled &&
               capturedBgra && outputBgra && keyResult;
    }
    void Free() {
        for (std::uint8_t** p : {&output, &mediaScaled, &dve, &card, &spare, &black, &cgBlank,
                                 &cgScaled, &capturedBgra, &outputBgra, &keyResult}) {
            os::_aligned_free(*p);
            *p = nullptr;
        }
    }
};

// What the video output thread carries from one pass to the next.
struct CPlayCardMainFunc::stVideoOutputState {
    // Pacing: frame n is due at B + n frames; T is the clock last read.
    std::int64_t B = 0;
    std::int64_t n = 0;
    std::int64_t T = 0;
    bool written = false;
    std::int64_t lastF = 0; // the frame time last written
    // Held records: the captured picture with the pair it came from, the
    // media picture's channel (-1: the thread's own black picture), the CG
    // frame.
    MediaFrame heldCaptured{};
    stFrameQueuePair* heldCapturedPair = nullptr;
    int heldMediaChannel = -1;
    bool switched = false; // the next media picture comes from the channel switched to
    MediaFrame heldCg{};
    bool cgHeld = false;
    bool cgRefresh = true;
};

// The media picture of a pass, as the composition takes it.
struct CPlayCardMainFunc::stMediaPicture {
    const std::uint8_t* picture; // the held picture, or the black one
    int width, height;
    os::RECT source; // the DVE source window
    int type;        // field mode of its scaling
};

// Recording times run from the start of the recording, eight frame periods
// ahead as the pictures are written to the card. The flag is looked at under
// m_csRecorder, so nothing is handed over once RecorderStop has cleared it.
void CPlayCardMainFunc::RecordPicture(const std::atomic<int>& bFlag, const std::uint8_t* pPicture,
                                      int W, int H, std::int64_t F) {
    os::CriticalSectionLock lock(&m_csRecorder);
    if (bFlag) {
        const std::int64_t time = F + FramesToTime(8) - m_rtRecordStart;
        m_rtRecordVideoTime = time;
        RecorderWriteOneVideoFrame(0, time, pPicture, static_cast<std::uint32_t>(W * H * 2));
    }
}

void CPlayCardMainFunc::RecordCapturedPicture(CMediaBufferOps& ops, const MediaFrame& frame, int cw,
                                              int ch, int W, int H, std::int64_t F,
                                              std::uint8_t* pScratch) {
    if (!m_bRecordInputVideo || frame.pBuffer == nullptr || !ValidPicture(cw, ch, frame.nSize)) {
        return;
    }
    const std::uint8_t* picture = frame.pBuffer;
    if (cw != W || ch != H) {
        // The recorder takes pictures of the output size.
        if (!ops.ResizeYuy2Frame(frame.pBuffer, cw, ch, cw * 2, os::RECT{0, 0, cw, ch}, pScratch,
                                 W * 2, W, H, 1, kInterpolation)) {
            return;
        }
        picture = pScratch;
    }
    RecordPicture(m_bRecordInputVideo, picture, W, H, F);
}

int CPlayCardMainFunc::VideoPlaybackThread() {
    stOutputBuffers work;
    if (!work.Allocate()) {
        theLogFile.WriteLog("card %d video output: no work buffers", m_nCardNumber);
        work.Free();
        return WaitForStop(nullptr);
    }
    CMediaBufferOps ops;
    ShowBlackMediaPicture(work);
    stVideoOutputState st;
    do {
        std::int64_t F = 0;
        if (!NextVideoFrameTime(st, &F)) {
            break;
        }
        stOutputSettings s = ReadOutputSettings();
        TakeCgFrame(st);
        if (!StopRequested()) {
            TakeCapturedPicture(ops, s, st, work, F);
        }
        TakeMediaPicture(s, st, F);
        if (!OutputOneFrame(ops, s, st, work, F)) {
            break;
        }
    } while (os::WaitForSingleObject(m_hStopEvent, 0) != os::WAIT_OBJECT_0 && !StopRequested());
    ReturnHeldVideoRecords(st);
    work.Free();
    return 0;
}

void CPlayCardMainFunc::ShowBlackMediaPicture(const stOutputBuffers& work) {
    os::CriticalSectionLock lock(&m_csSettings);
    MediaFrame black{};
    black.pBuffer = work.black;
    black.nSize = static_cast<std::int32_t>(kMaxOutputYuy2Bytes);
    black.rcSource = {0, 0, m_nOutputWidth, m_nOutputHeight};
    black.rcDest = black.rcSource;
    black.nPictureWidth = m_nOutputWidth;
    black.nPictureHeight = m_nOutputHeight;
    black.nLevel = 255;
    m_MediaFrame = black;
}

// Every held record goes back where it came from, so that the close finds
// each buffer in a queue; the thread frees only its own buffers.
void CPlayCardMainFunc::ReturnHeldVideoRecords(const stVideoOutputState& st) {
    if (st.heldCapturedPair != nullptr) {
        st.heldCapturedPair->m_qFree.Push(st.heldCaptured);
    }
    if (st.cgHeld) {
        m_CgFrames.m_qFree.Push(st.heldCg);
    }
    os::CriticalSectionLock lock(&m_csSettings);
    if (st.heldMediaChannel >= 0) {
        (st.heldMediaChannel == 0 ? m_Render0Video : m_Render1Video).m_qFree.Push(m_MediaFrame);
    }
    m_MediaFrame = MediaFrame{};
}

bool CPlayCardMainFunc::WaitForOutputClock(std::int64_t rtDue, std::int64_t* pT) {
    os::Sleep(1);
    OutputClock(pT);
    while (rtDue > *pT && !StopRequested()) {
        os::Sleep(1);
        OutputClock(pT);
    }
    return !StopRequested();
}

bool CPlayCardMainFunc::WaitForRoomOnCard(bool bVideo) {
    for (;;) {
        std::uint32_t status = 0;
        const int read =
            bVideo ? GetVideoPlaybackStatus(0, &status) : GetAudioPlaybackStatus(0, &status);
        if (read && status != kRingFull) {
            return true;
        }
        if (StopRequested()) {
            return false;
        }
        os::Sleep(1);
    }
}

bool CPlayCardMainFunc::NextVideoFrameTime(stVideoOutputState& st, std::int64_t* pF) {
    const std::int64_t target = st.B + FramesToTime(st.n);
    if (!WaitForOutputClock(target, &st.T)) {
        return false;
    }
    bool rebased = false;
    {
        os::CriticalSectionLock lock(&m_csTimeBase);
        if (target + FramesToTime(8) < st.T) {
            st.n = 0;
            st.B = st.T;
            m_rtSharedBase = st.T;
            m_bVideoRebase = 1;
            m_bAudioRebase = 0; // this base is the newer one
            rebased = true;
        } else if (m_bAudioRebase) {
            st.B = m_rtSharedBase;
            st.n = 0;
            m_bAudioRebase = 0;
        } else {
            ++st.n;
        }
    }
    if (rebased) {
        theLogFile.WriteLog("card  %d PlayCardMainfun video correct cardtimestamp:%" PRId64
                            "+ %" PRId64 " < %" PRId64 " \n",
                            m_nCardNumber, target, FramesToTime(8), st.T);
    }
    // A frame time comes a whole frame after the last one written: after
    // adopting a base off the grid of the last frame, continue on its grid
    // a frame past that frame. The card puts out one picture a frame, so
    // two within a frame would keep every picture after them a frame late
    // against the sound.
    while (st.written && st.B + FramesToTime(st.n) < st.lastF + FramesToTime(1)) {
        ++st.n;
    }
    *pF = st.B + FramesToTime(st.n);
    return true;
}

CPlayCardMainFunc::stOutputSettings CPlayCardMainFunc::ReadOutputSettings() {
    stOutputSettings s{};
    {
        os::CriticalSectionLock lock(&m_csSettings);
        s.videoSource = m_nVideoSource;
        s.capturedWidth = m_nCapturedWidth;
        s.capturedHeight = m_nCapturedHeight;
        s.outputWidth = m_nOutputWidth;
        s.outputHeight = m_nOutputHeight;
        s.cardWidth = m_nCardWidth;
        s.cardHeight = m_nCardHeight;
        s.mediaOn = m_bMediaPlayback;
        s.capturedOn = m_bCapturedPlayback;
        s.delay = m_bDelay;
        s.cgOverlay = m_bCgOverlay;
        s.mediaDve = m_bMediaDve;
        s.capturedDve = m_bCapturedDve;
        s.ratioAdjust = m_bWindowRatioAutoAdjust;
        s.overlayMode = m_nOverlayMode;
        s.writeCard = m_bWriteCard;
        s.capturedSource = m_rcCapturedSource;
        s.capturedDest = m_rcCapturedDest;
        s.mediaDest = m_rcMediaDest;
        s.mediaRatio = m_rcMediaRatio;
        s.capturedLatency = FramesToTime(m_nCapturedVideoLatency) +
                            (s.delay ? std::int64_t{m_nVideoDelayFrames} * 400000 : 0);
        s.renderLatency = FramesToTime(m_nRenderLatency);
    }
    if (!ValidPicture(s.outputWidth, s.outputHeight, kMaxOutputYuy2Bytes)) {
        s.outputWidth = 720;
        s.outputHeight = m_nVideoMode ? 576 : 480;
    }
    if (!ValidPicture(s.cardWidth, s.cardHeight, kMaxOutputYuy2Bytes)) {
        s.cardWidth = 720;
        s.cardHeight = m_nVideoMode ? 576 : 480;
    }
    return s;
}

// The newest CG frame, once the last one has been laid over an output picture.
void CPlayCardMainFunc::TakeCgFrame(stVideoOutputState& st) {
    MediaFrame cg{};
    if (!st.cgRefresh || !m_CgFrames.m_qFilled.Peek(&cg, 0)) {
        return;
    }
    if (st.cgHeld) {
        m_CgFrames.m_qFree.Push(st.heldCg);
    }
    st.heldCg = cg;
    st.cgHeld = true;
    st.cgRefresh = false;
    m_CgFrames.m_qFilled.Pop();
}

// Holds the captured picture due at F (passing it to the recorder of the
// input); the ones before it go back unseen.
void CPlayCardMainFunc::TakeCapturedPicture(CMediaBufferOps& ops, const stOutputSettings& s,
                                            stVideoOutputState& st, const stOutputBuffers& work,
                                            std::int64_t F) {
    stFrameQueuePair* pair = s.videoSource < 0 ? &m_DeviceVideo : &m_CapturedVideo;
    for (;;) {
        MediaFrame frame{};
        MediaFrame next{};
        bool hasNext = false;
        if (!PeekHeadAndNext(pair->m_qFilled, &frame, &next, &hasNext)) {
            return;
        }
        const std::int64_t C = frame.rtTimeStamp + s.capturedLatency;
        const std::int64_t Cn = hasNext ? next.rtTimeStamp + s.capturedLatency : kNever;
        if (C > F) {
            theLogFile.WriteLog("Card %d PlayCardMainfun VideoCapture frametime > cardtimes!",
                                m_nCardNumber);
            return;
        }
        pair->m_qFilled.Pop();
        if (s.capturedOn && F <= Cn) {
            if (st.heldCapturedPair != nullptr) {
                st.heldCapturedPair->m_qFree.Push(st.heldCaptured);
            }
            st.heldCaptured = frame;
            st.heldCapturedPair = pair;
            RecordCapturedPicture(ops, frame, s.capturedWidth, s.capturedHeight, s.outputWidth,
                                  s.outputHeight, F, work.spare);
        } else {
            pair->m_qFree.Push(frame);
        }
        if (Cn >= F) {
            return;
        }
    }
}

// Under m_csSettings: a pending switch of the render channel, taken when
// TakesTargetChannel says so. The channel left, or null.
stFrameQueuePair* CPlayCardMainFunc::SwitchVideoChannel(stVideoOutputState& st,
                                                        std::int64_t rtDue) {
    if (!m_bVideoSwitchPending) {
        return nullptr;
    }
    stFrameQueuePair& from = m_nVideoChannel == 0 ? m_Render0Video : m_Render1Video;
    stFrameQueuePair& to = m_nTargetChannel == 0 ? m_Render0Video : m_Render1Video;
    if (!TakesTargetChannel(from, to.m_qFilled, rtDue)) {
        return nullptr;
    }
    m_nVideoChannel = m_nTargetChannel;
    m_bVideoSwitchPending = 0;
    st.switched = true;
    return &from;
}

// Holds the media picture due at F on the channel on air (after a pending
// switch); the ones past due are dropped.
void CPlayCardMainFunc::TakeMediaPicture(stOutputSettings& s, stVideoOutputState& st,
                                         std::int64_t F) {
    while (!StopRequested()) {
        stFrameQueuePair* left = nullptr;
        int channel = 0;
        {
            os::CriticalSectionLock lock(&m_csSettings);
            left = SwitchVideoChannel(st, F - s.renderLatency);
            channel = m_nVideoChannel;
        }
        if (left != nullptr) {
            // The old file's pictures from the switch's time on: never on air.
            ReturnClosedFileRecords(*left);
        }
        stFrameQueuePair& pair = channel == 0 ? m_Render0Video : m_Render1Video;
        MediaFrame frame{};
        MediaFrame next{};
        bool hasNext = false;
        if (!PeekHeadAndNext(pair.m_qFilled, &frame, &next, &hasNext)) {
            return;
        }
        const std::int64_t M = frame.rtTimeStamp + s.renderLatency;
        const std::int64_t Mn = hasNext ? next.rtTimeStamp + s.renderLatency : kNever;
        if (M > F) {
            return;
        }
        pair.m_qFilled.Pop();
        if (s.mediaOn && Mn > F) {
            HoldMediaPicture(s, st, channel, frame);
            return;
        }
        pair.m_qFree.Push(frame);
        theLogFile.WriteLog("PlayCardMainfun VideoMedia frame Dropped!");
        if (Mn > F) {
            return;
        }
    }
}

// The media picture on show becomes `frame`; the first after a switch
// brings the next channel's DVE windows with it.
void CPlayCardMainFunc::HoldMediaPicture(stOutputSettings& s, stVideoOutputState& st, int channel,
                                         const MediaFrame& frame) {
    os::CriticalSectionLock lock(&m_csSettings);
    if (st.heldMediaChannel >= 0) {
        (st.heldMediaChannel == 0 ? m_Render0Video : m_Render1Video).m_qFree.Push(m_MediaFrame);
    }
    st.heldMediaChannel = channel;
    m_MediaFrame = frame;
    if (st.switched) {
        m_rcMediaSource = m_rcNextSource;
        m_rcMediaDest = m_rcNextDest;
        m_rcMediaRatio = m_rcNextRatio;
        s.mediaDest = m_rcMediaDest;
        s.mediaRatio = m_rcMediaRatio;
        st.switched = false;
    }
}

// One output picture under m_csFrameOutput: composed, recorded, with the CG
// layer, scaled to the card, written and previewed. False when the stop came
// while the card had no room.
bool CPlayCardMainFunc::OutputOneFrame(CMediaBufferOps& ops, const stOutputSettings& s,
                                       stVideoOutputState& st, const stOutputBuffers& work,
                                       std::int64_t F) {
    os::CriticalSectionLock lock(&m_csFrameOutput);
    const int W = s.outputWidth;
    const int H = s.outputHeight;
    ops.Fill128(work.output, kBlackYuy2, W * H / 2);
    const stMediaPicture media = ScaleMediaPicture(ops, s, work);
    PreviewMediaPicture(ops, s, media, work);
    ComposeOutputPicture(ops, s, st, media, work);

    // The recorder takes the picture before or after the CG layer, once.
    const bool recordWithCg = m_bRecordWithCg != 0;
    if (!recordWithCg) {
        RecordPicture(m_bRecordOutputVideo, work.output, W, H, F);
        TakeSnapshot(work.output, W, H);
    }
    if (s.cgOverlay) {
        OverlayCgFrame(ops, s, st, work);
    }
    if (recordWithCg) {
        RecordPicture(m_bRecordOutputVideo, work.output, W, H, F);
        TakeSnapshot(work.output, W, H);
    }

    const std::uint8_t* cardPicture = work.output;
    if (W != s.cardWidth || H != s.cardHeight) {
        ops.ResizeYuy2Frame(work.output, W, H, W * 2, os::RECT{0, 0, W, H}, work.card,
                            s.cardWidth * 2, s.cardWidth, s.cardHeight, 1, kInterpolation);
        cardPicture = work.card;
    }
    if (s.writeCard && !WritePictureToCard(cardPicture, F)) {
        return false;
    }
    // The output picture for its preview window.
    if (CardPictureFits(s.cardWidth, s.cardHeight)) {
        os::CriticalSectionLock preview(&m_csPreview[0]);
        ops.CopyLines(m_apPreviewYuy2[0], s.cardWidth * 2, cardPicture, s.cardWidth * 2,
                      s.cardWidth / 2, s.cardHeight);
    }
    st.written = true;
    st.lastF = F;
    if (m_hFrameTick != nullptr) {
        os::SetEvent(m_hFrameTick);
    }
    return true;
}

// Under m_csSettings, under which the picture is replaced and blacked: the
// media picture at the output size in work.mediaScaled (window-ratio
// adjusted, with the mosaic areas), when the media layer is on.
CPlayCardMainFunc::stMediaPicture
CPlayCardMainFunc::ScaleMediaPicture(CMediaBufferOps& ops, const stOutputSettings& s,
                                     const stOutputBuffers& work) {
    const int W = s.outputWidth;
    const int H = s.outputHeight;
    os::CriticalSectionLock lock(&m_csSettings);
    stMediaPicture m{m_MediaFrame.pBuffer, m_MediaFrame.nPictureWidth, m_MediaFrame.nPictureHeight,
                     m_rcMediaSource, 0};
    if (m.picture == nullptr || !ValidPicture(m.width, m.height, m_MediaFrame.nSize)) {
        m.picture = work.black;
        m.width = W;
        m.height = H;
    }
    if (s.mediaOn && s.mediaDve && m.source.left == 0 && m.source.top == 0 && m.source.right == 0 &&
        m.source.bottom == 0) {
        m.source = {0, 0, W, H};
        m_rcMediaSource = m.source;
    }
    m.type = PictureType(m.width, m.height);
    if (!s.mediaOn) {
        return m;
    }
    const int mw = m.width;
    const int mh = m.height;
    if (s.ratioAdjust && !IsWhole(s.mediaRatio, W, H) && Inside(s.mediaRatio, W, H) &&
        Height(s.mediaRatio) > 12) {
        const int rw = Width(s.mediaRatio);
        const int rh = Height(s.mediaRatio);
        ops.ResizeYuy2Frame(m.picture, mw, mh, mw * 2, os::RECT{0, 0, mw, mh}, work.dve, rw * 2, rw,
                            rh, m.type, kInterpolation);
        ops.Fill128(work.mediaScaled, kBlackYuy2, W * H / 2);
        ops.BlendRectangle(work.dve, rw, rh, rw * 2, os::RECT{0, 6, rw, rh - 6}, nullptr,
                           work.mediaScaled, W * 2, W, H, s.mediaRatio.left, s.mediaRatio.top,
                           nullptr, nullptr);
    } else if (mw != W || mh != H) {
        ops.ResizeYuy2Frame(m.picture, mw, mh, mw * 2, os::RECT{0, 0, mw, mh}, work.mediaScaled,
                            W * 2, W, H, m.type, kInterpolation);
    } else {
        ops.CopyLines(work.mediaScaled, W * 2, m.picture, mw * 2, W / 2, H);
    }
    DrawMosaicAreas(ops, work.mediaScaled, W, H);
    return m;
}

// Under m_csSettings: the mosaic areas that lie in this output (they were
// checked against the output size of their time).
void CPlayCardMainFunc::DrawMosaicAreas(CMediaBufferOps& ops, std::uint8_t* pPicture, int W,
                                        int H) {
    MosaicRect areas[kMaxMosaicRectangles];
    unsigned nAreas = 0;
    for (int i = 0; i < m_nMosaicCount && i < kMaxMosaicRectangles; ++i) {
        const MosaicRect& a = m_aMosaic[i];
        if (a.right < W && a.bottom < H) {
            areas[nAreas++] = a;
        }
    }
    if (nAreas != 0) {
        ops.DrawMosaic(pPicture, W * 2, areas, nAreas);
    }
}

// The media picture for its preview window, at the card size.
void CPlayCardMainFunc::PreviewMediaPicture(CMediaBufferOps& ops, const stOutputSettings& s,
                                            const stMediaPicture& m, const stOutputBuffers& work) {
    if (!m_bPreviewEnabled[2] || !CardPictureFits(s.cardWidth, s.cardHeight)) {
        return;
    }
    const std::uint8_t* media = s.mediaOn ? work.mediaScaled : m.picture;
    const int sw = s.mediaOn ? s.outputWidth : m.width;
    const int sh = s.mediaOn ? s.outputHeight : m.height;
    const std::uint8_t* preview = media;
    {
        // The held picture itself is blacked by the media's disable under
        // m_csSettings: it is read under that lock, into the spare buffer.
        std::optional<os::CriticalSectionLock> held;
        if (!s.mediaOn) {
            held.emplace(&m_csSettings);
        }
        if (sw != s.cardWidth || sh != s.cardHeight) {
            ops.ResizeYuy2Frame(media, sw, sh, sw * 2, os::RECT{0, 0, sw, sh}, work.spare,
                                s.cardWidth * 2, s.cardWidth, s.cardHeight, m.type, kInterpolation);
            preview = work.spare;
        } else if (!s.mediaOn) {
            ops.CopyLines(work.spare, sw * 2, media, sw * 2, sw / 2, sh);
            preview = work.spare;
        }
    }
    os::CriticalSectionLock lock(&m_csPreview[2]);
    ops.CopyLines(m_apPreviewYuy2[2], s.cardWidth * 2, preview, s.cardWidth * 2, s.cardWidth / 2,
                  s.cardHeight);
}

// The background, then the captured and media layers in the order of the
// overlay mode (3 and 4: the captured picture through the matting or keying
// library).
void CPlayCardMainFunc::ComposeOutputPicture(CMediaBufferOps& ops, const stOutputSettings& s,
                                             const stVideoOutputState& st, const stMediaPicture& m,
                                             const stOutputBuffers& work) {
    const int W = s.outputWidth;
    const int H = s.outputHeight;
    // The captured picture, when one is held and its size is sane.
    const std::uint8_t* captured = nullptr;
    if (st.heldCapturedPair != nullptr && st.heldCaptured.pBuffer != nullptr &&
        ValidPicture(s.capturedWidth, s.capturedHeight, st.heldCaptured.nSize)) {
        captured = st.heldCaptured.pBuffer;
    }
    if ((!s.capturedOn || s.capturedDve) && (!s.mediaOn || !IsWhole(s.mediaDest, W, H))) {
        DrawBackground(ops, work.output, W, H);
    }
    switch (s.overlayMode) {
    case 2:
        if (s.mediaOn && !(s.capturedOn && IsWhole(s.capturedDest, W, H))) {
            DrawMediaLayer(ops, s, m, work);
        }
        if (s.capturedOn) {
            DrawCapturedLayer(ops, s, captured, work);
        }
        break;
    case 1:
        if (s.capturedOn && (!s.mediaOn || !IsWhole(s.mediaDest, W, H))) {
            DrawCapturedLayer(ops, s, captured, work);
        }
        if (s.mediaOn) {
            DrawMediaLayer(ops, s, m, work);
        }
        break;
    case 3:
    case 4:
        ops.FillPattern(work.keyResult, kKeyResultPattern, W * H);
        if (s.mediaOn) {
            DrawMediaLayer(ops, s, m, work);
        }
        if (s.capturedOn && captured != nullptr) {
            LayerThroughLibrary(s.overlayMode, captured, s.capturedWidth, s.capturedHeight,
                                work.output, W, H, work.capturedBgra, work.outputBgra,
                                work.keyResult, s.capturedSource, s.capturedDest);
        }
        break;
    default:
        break;
    }
}

// Under the lock under which a host replaces it.
void CPlayCardMainFunc::DrawBackground(CMediaBufferOps& ops, std::uint8_t* pOutput, int W, int H) {
    os::CriticalSectionLock lock(&m_csSettings);
    const int bw = m_nBackgroundWidth;
    const int bh = m_nBackgroundHeight;
    if (ValidPicture(bw, bh, kMaxOutputYuy2Bytes)) {
        PlaceWhole(ops, m_pBackground, bw, bh, pOutput, W, H, PictureType(bw, bh));
    }
}

void CPlayCardMainFunc::DrawCapturedLayer(CMediaBufferOps& ops, const stOutputSettings& s,
                                          const std::uint8_t* pCaptured,
                                          const stOutputBuffers& work) {
    if (pCaptured == nullptr) {
        return;
    }
    const int W = s.outputWidth;
    const int H = s.outputHeight;
    const int cw = s.capturedWidth;
    const int ch = s.capturedHeight;
    if (!s.capturedDve || (IsWhole(s.capturedSource, W, H) && IsWhole(s.capturedDest, W, H))) {
        PlaceWhole(ops, pCaptured, cw, ch, work.output, W, H, PictureType(cw, ch));
    } else {
        PlaceWindow(ops, pCaptured, cw, ch, s.capturedSource, work.output, W, H, s.capturedDest, 1,
                    work.spare);
    }
}

void CPlayCardMainFunc::DrawMediaLayer(CMediaBufferOps& ops, const stOutputSettings& s,
                                       const stMediaPicture& m, const stOutputBuffers& work) {
    const int W = s.outputWidth;
    const int H = s.outputHeight;
    if (s.mediaDve) {
        PlaceWindow(ops, work.mediaScaled, W, H, m.source, work.output, W, H, s.mediaDest, m.type,
                    work.dve);
    } else {
        ops.CopyLines(work.output, W * 2, work.mediaScaled, W * 2, W / 2, H);
    }
}

// The held CG frame (a blank one before the first) over the output picture;
// the next pass takes a newer frame.
void CPlayCardMainFunc::OverlayCgFrame(CMediaBufferOps& ops, const stOutputSettings& s,
                                       stVideoOutputState& st, const stOutputBuffers& work) {
    const int W = s.outputWidth;
    const int H = s.outputHeight;
    const std::uint8_t* cgImage = st.cgHeld ? st.heldCg.pBuffer : work.cgBlank;
    if (cgImage != nullptr) {
        if (W == 720 && H <= 576) {
            ops.OverlayBgra(cgImage, 720, 576, 720 * 4, os::RECT{0, 0, 720, H}, work.output, W * 2,
                            W, H, 0, 0);
        } else if (ops.ResizeBgraFrame(cgImage, 720, 576, 720 * 4, os::RECT{0, 0, 720, 576},
                                       work.cgScaled, W * 4, W, H, 1, kInterpolation)) {
            ops.OverlayBgra(work.cgScaled, W, H, W * 4, os::RECT{0, 0, W, H}, work.output, W * 2, W,
                            H, 0, 0);
        }
    }
    st.cgRefresh = true;
}

// Waits for room on the card's ring, then writes the picture 8 frames ahead
// of F. False when the stop came first.
bool CPlayCardMainFunc::WritePictureToCard(const std::uint8_t* pPicture, std::int64_t F) {
    if (!WaitForRoomOnCard(true)) {
        return false;
    }
    if (!WriteOneVideoFrame(0, F + FramesToTime(8), pPicture)) {
        theLogFile.WriteLog("PlayCardMainfun Video write card FAILED!");
    }
    return true;
}

void CPlayCardMainFunc::LayerThroughLibrary(int nMode, const std::uint8_t* pCaptured, int cw,
                                            int ch, std::uint8_t* pOutput, int W, int H,
                                            std::uint8_t* pCapturedBgra, std::uint8_t* pOutputBgra,
                                            std::uint8_t* pResult, os::RECT rcSource,
                                            os::RECT rcDest) {
    CMediaBufferOps ops;
    ops.ConvertYuy2ToBgra(pOutput, W * 2, pOutputBgra, W * 4, W, H, 255);
    ops.ConvertYuy2ToBgra(pCaptured, cw * 2, pCapturedBgra, cw * 4, cw, ch, 255);
    if (nMode == 4) {
        PFN_Tarnel_VideoKeying keying = nullptr;
        int done = 0;
        {
            os::CriticalSectionLock lock(&m_csSettings);
            keying = m_pfnVideoKeying;
            if (keying != nullptr) {
                const float* k = m_KeyingParam;
                done = keying(pCapturedBgra, pOutputBgra, pResult, 0, k[0], k[1], k[2], k[3], k[4],
                              k[5], k[6], k[7], k[8], k[9], k[10], k[11], k[12], k[13], cw, ch);
            }
        }
        if (keying == nullptr) {
            return;
        }
        (void)done; // the result picture is taken as the library left it
        const std::uint8_t* result = pResult;
        if (cw != W || ch != H) {
            // The captured picture's buffer is free again: the scaled result goes there.
            if (!ops.ResizeBgraFrame(pResult, cw, ch, cw * 4, os::RECT{0, 0, cw, ch}, pCapturedBgra,
                                     W * 4, W, H, 1, 2)) {
                return;
            }
            result = pCapturedBgra;
        }
        ops.ConvertBgraToYuy2(result, W * 4, pOutput, W * 2, W, H);
        return;
    }
    PFN_Tarnel_VideoMatting matting = nullptr;
    std::uint32_t w[22];
    int effect = 0;
    int duration = 0;
    int trigger = 0;
    {
        os::CriticalSectionLock lock(&m_csSettings);
        matting = m_pfnVideoMatting;
        std::memcpy(w, m_MattingParam.auiParam, sizeof(w));
        effect = m_nTransformEffect;
        duration = m_nTransformDuration;
        trigger = m_bTransformTrigger ? 1 : 0;
        if (matting != nullptr) {
            m_bTransformTrigger = 0;
        }
    }
    if (matting == nullptr) {
        return;
    }
    matting(pCapturedBgra, pOutputBgra, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9],
            w[10], w[11], w[12], w[13], w[14], w[15], w[16], w[17], w[18], w[19], w[20], w[21],
            effect, duration, trigger, rcSource.left, rcSource.top, rcSource.right - rcSource.left,
            rcSource.bottom - rcSource.top, rcDest.left, rcDest.top, rcDest.right - rcDest.left,
            rcDest.bottom - rcDest.top, W, H, cw, ch);
    ops.ConvertBgraToYuy2(pOutputBgra, W * 4, pOutput, W * 2, W, H);
}
