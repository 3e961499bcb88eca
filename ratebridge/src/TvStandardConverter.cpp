/*
 * Converts a stream of timed pictures to a fixed output frame rate. The host's thread takes a
 * buffer with GetInputBuffer and queues it with SubmitBuffer, interlaced pictures being split into
 * two half-duration field pictures. A worker on the I/O service runs one DispatchStep per posted
 * task, taking one input per step and emitting one output per clock tick until the clock passes
 * that input's end. At each tick framefix chooses the previous or the current picture or blends
 * them; interlaced ticks alternate field phases and weave each pair into one frame. The host reads
 * outputs with GetOutputBuffer and removes them with FreeBuffer; Close stops the worker before
 * dropping every record.
 */
#include "TvStandardConverter.h"

#include "RatebridgeLog.h"
#include "pictora/MediaProcess.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <limits>
#include <thread>

namespace ratebridge {

namespace {

using Wide = __int128;

// Host times may be anything; sums saturate instead of overflowing.
int64_t Saturate(Wide value) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    return value > kMax ? kMax : value < kMin ? kMin : static_cast<int64_t>(value);
}

int64_t AddTime(int64_t a, int64_t b) {
    // The sum is taken in 128 bits, where two int64 values cannot overflow, and only then clamped,
    // e.g. INT64_MAX + 1 gives INT64_MAX.
    return Saturate(static_cast<Wide>(a) + b);
}

void SleepOneMillisecond() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

// m_pLast starts as an empty record so the worker can read its times before any input; nStd 0
// selects 333666 per frame, any other value 400000.
CTvStandardConverter::CTvStandardConverter(int nStd)
    : m_pLast(MakeRecord(false)), m_rtDuration(nStd == 0 ? kDuration2997 : kDuration25),
      m_nStd(nStd) {
    m_pWoven1 = MakeRecord(false);
    m_pWoven2 = MakeRecord(false);
}

CTvStandardConverter::~CTvStandardConverter() {
    Close();
}

bool CTvStandardConverter::Start() {
    // Fails when any of the three initial records could not be made; the worker dereferences
    // m_pLast without a check.
    if (m_pLast == nullptr || m_pWoven1 == nullptr || m_pWoven2 == nullptr) {
        return false;
    }
    try {
        // The first step is posted before the thread starts, so run() finds work and does not
        // return at once; each step posts the next, and run() returns after stop or when a step
        // posts nothing.
        Post();
        m_worker = boost::thread([this] { m_io.run(); });
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void CTvStandardConverter::Post() {
    boost::asio::post(m_io, [this] { dispatch_work(); });
}

void CTvStandardConverter::SetStandard(int nStd) {
    // Values other than 0 and 1 leave the pending duration alone; the stored std still decides the
    // duration at the next resynchronisation, where anything but 0 means 25 frames per second.
    m_nStd.store(nStd);
    // The worker takes a new duration at its next step, so a step never changes pace halfway.
    if (nStd == 0) {
        m_rtPendingDuration.store(kDuration2997);
    } else if (nStd == 1) {
        m_rtPendingDuration.store(kDuration25);
    }
}

bool CTvStandardConverter::MakeFieldPictures() {
    // Replaces any earlier field pictures; both must have pixel storage for the pair to count as
    // made.
    m_pField1 = MakeRecord(true);
    m_pField2 = MakeRecord(true);
    return m_pField1 != nullptr && m_pField1->item.pData != nullptr && m_pField2 != nullptr &&
           m_pField2->item.pData != nullptr;
}

_video_item* CTvStandardConverter::GetInputBuffer() {
    boost::mutex::scoped_lock lock(m_inputQueue.Mutex());
    // The test is '>', so a buffer is still handed out with four inputs waiting; one interlaced
    // submit adds two records, so more than four can wait.
    if (m_inputQueue.CountLocked() > kMaxWaitingInputs || m_bClosing.load()) {
        return nullptr;
    }
    // A new buffer replaces an unsubmitted one, and the flag is reset so the coming SubmitBuffer
    // queues it.
    m_pCurrentInput = MakeRecord(true);
    m_bCurrentSubmitted = false;
    // Field pictures are made ahead only when the last submitted picture was interlaced, so their
    // allocation failure surfaces here as a null buffer; otherwise stale ones are dropped.
    if (m_bLastInterlaced) {
        if (!MakeFieldPictures()) {
            return nullptr;
        }
    } else {
        m_pField1.reset();
        m_pField2.reset();
    }
    if (m_pCurrentInput == nullptr || m_pCurrentInput->item.pData == nullptr) {
        return nullptr;
    }
    return &m_pCurrentInput->item;
}

void CTvStandardConverter::SubmitBuffer() {
    boost::mutex::scoped_lock lock(m_inputQueue.Mutex());
    const RecordPtr p = m_pCurrentInput;
    // Queued once only: a second submit would queue the record twice and refill field pictures
    // that are already queued.
    if (p == nullptr || m_bCurrentSubmitted) {
        return;
    }
    const _video_item& in = p->item;
    if (in.pData == nullptr || in.nWidth <= 0 || in.nHeight <= 0) {
        return;
    }
    // The field pictures, the blends and the woven frames are made in pool chunks of this size.
    if (static_cast<int64_t>(in.nWidth) * in.nHeight * 2 > RATEBRIDGE_BUFFER_BYTES) {
        LogLine("submit_buffer handle->%" PRIdPTR " refused a picture of %d x %d: larger than "
                "the buffer",
                reinterpret_cast<intptr_t>(this), in.nWidth, in.nHeight);
        return;
    }
    // Marked submitted before the field-order switch, so a picture with an unknown field order is
    // dropped, not retried.
    m_bCurrentSubmitted = true;
    m_bLastInterlaced = in.bInterlaced;
    // Progressive or invalid pictures go to the worker whole; the worker passes invalid ones
    // straight to the output.
    if (!in.bInterlaced || !in.bValid) {
        m_inputQueue.AppendLocked(p);
        return;
    }
    // Field order 0 queues the picture whole; 1 and 2 choose which source field fills the first
    // field picture.
    switch (in.nFieldOrder) {
    case 0:
        m_inputQueue.AppendLocked(p);
        break;
    case 1:
    case 2:
        QueueFields(p);
        break;
    default:
        break;
    }
}

void CTvStandardConverter::QueueFields(const RecordPtr& p) {
    const _video_item& in = p->item;
    // After progressive pictures no field pictures were made with the input picture.
    if (m_pField1 == nullptr && m_pField2 == nullptr) {
        MakeFieldPictures();
    }
    // Each line is nWidth * 2 bytes, the same stride for source and destination.
    const int lineBytes = in.nWidth * 2;
    // The picture's time is split at its midpoint: start 0, duration 400000 and end 400000 give
    // fields [0, 200000] and [200000, 400000], each 200000 long.
    const int64_t half = in.rtDuration / 2;
    const int64_t middle = AddTime(in.rtStartTime, half);
    const RecordPtr fields[2] = {m_pField1, m_pField2};
    // Order 1 gives sources {1, 2}, order 2 gives {2, 1}: the second field picture always takes
    // the other field.
    const int sources[2] = {in.nFieldOrder, 3 - in.nFieldOrder};
    for (int i = 0; i < 2; ++i) {
        const RecordPtr& field = fields[i];
        // A field picture without storage is skipped and logged while the other is still queued,
        // so the worker may receive a lone field.
        if (field == nullptr || field->item.pData == nullptr) {
            LogLine(i == 0 ? " canot get input buffer item1! \n"
                           : " canot get input buffer item2! \n");
            continue;
        }
        CMediaProcess process;
        process.DeinterlaceBob(field->item.pData, in.pData, lineBytes, lineBytes, sources[i],
                               lineBytes, in.nHeight);
        _video_item& out = field->item;
        out.rtStartTime = i == 0 ? in.rtStartTime : middle;
        out.rtEndTime = i == 0 ? middle : in.rtEndTime;
        out.rtDuration = half;
        out.nWidth = in.nWidth;
        out.nHeight = in.nHeight;
        out.bInterlaced = in.bInterlaced;
        out.nVersion = in.nVersion;
        out.bStratflg = in.bStratflg;
        out.bValid = in.bValid;
        out.nSize = in.nWidth * in.nHeight * 2;
        m_inputQueue.AppendLocked(field);
    }
    // Queued now; the next interlaced picture gets fresh ones.
    m_pField1.reset();
    m_pField2.reset();
}

int CTvStandardConverter::FreeBuffer() {
    // Returns 1 whether or not a peeked output was there to remove.
    m_outputQueue.Release();
    return 1;
}

void CTvStandardConverter::dispatch_work() {
    // Every exception from a step is caught here, since one escaping the handler would leave run()
    // and end the worker.
    try {
        DispatchStep();
    } catch (const std::exception&) {
        // Out of memory halfway through a step: the step's picture is given up, the worker goes on.
        SleepOneMillisecond();
        // The retry is posted only while not closing; otherwise no task remains and run() returns.
        if (!m_bClosing.load()) {
            Post();
        }
    }
}

void CTvStandardConverter::DispatchStep() {
    RecordPtr p;
    {
        // The closing check, the pending-duration swap and the input take happen under the
        // processing lock, in the documented order before the input queue's lock, so Close cannot
        // set closing between them unnoticed.
        boost::mutex::scoped_lock lock(m_processLock);
        if (m_bClosing.load()) {
            return;
        }
        // exchange(0) takes a set_standard change exactly once; for interlaced material the new
        // duration is halved like the one chosen at resynchronisation.
        if (int64_t pending = m_rtPendingDuration.exchange(0); pending != 0) {
            m_rtDuration.store(m_bHalfDuration ? pending / 2 : pending);
        }
        // No input is taken while the host holds four outputs, so inputs back up until
        // get_input_buffer refuses.
        if (m_outputQueue.Count() < kMaxWaitingOutputs) {
            boost::mutex::scoped_lock input(m_inputQueue.Mutex());
            p = m_inputQueue.TakeLocked();
        }
    }
    // Nothing to process: sleep a millisecond and poll again by reposting.
    if (p == nullptr || p->item.pData == nullptr) {
        SleepOneMillisecond();
        Post();
        return;
    }
    const _video_item& in = p->item;
    // Invalid pictures bypass the clock and reach the host as they are, unless AppendPicture drops
    // them for having no data or no size.
    if (!in.bValid) {
        m_outputQueue.AppendPicture(p);
        Post();
        return;
    }

    const _video_item& last = m_pLast->item;
    // The window is four output durations either way, computed in 128 bits; e.g. at 400000 the
    // last end must lie within 1,600,000 of the new start.
    const Wide reach = static_cast<Wide>(m_rtDuration.load()) * 4;
    // A picture continues the timeline only after the first frame, with the same nVersion, without
    // a start flag and inside the window; anything else resets the clock.
    const bool continues = !m_bFirstFrame && in.nVersion == last.nVersion && !in.bStratflg &&
                           last.rtEndTime >= in.rtStartTime - reach &&
                           last.rtEndTime <= in.rtStartTime + reach;
    if (!continues) {
        Resynchronise(p);
    }
    if (m_pLast->item.bInterlaced != in.bInterlaced) {
        DebugOutput(" error!!!");
    }
    if (in.bInterlaced) {
        ProduceInterlaced(p);
    } else {
        ProduceProgressive(p);
    }
    if (!m_bClosing.load()) {
        Post();
    }
}

void CTvStandardConverter::Resynchronise(const RecordPtr& p) {
    const _video_item& last = m_pLast->item;
    const _video_item& in = p->item;
    LogLine(
        " 时间戳重同步 bfirstFrame = %d last_version =%d now_version =%d last_end_time =%" PRId64
        " now_end_time = %" PRId64 " bStratflg =%d",
        m_bFirstFrame, static_cast<int>(last.nVersion), static_cast<int>(in.nVersion),
        last.rtEndTime, in.rtEndTime, in.bStratflg);
    m_pLast = p;
    // The clock restarts at this picture's end: a progressive picture then yields nothing in this
    // step (its loop needs clock < end), an interlaced one yields the tick at exactly its end.
    m_rtClock = in.rtEndTime;
    m_bFirstFrame = 0;
    // Makes the next emitted output carry bStratflg, so the host sees the break.
    m_bDiscontinuity = 1;
    int64_t duration = m_nStd.load() == 0 ? kDuration2997 : kDuration25;
    // The input interval scales the progressive blend weight in framefix; saturated because host
    // times may be arbitrarily far apart.
    m_rtInputInterval = Saturate(static_cast<Wide>(in.rtEndTime) - in.rtStartTime);
    // Interlaced material runs at field rate: half the frame duration, starting with field phase
    // 1.
    m_bHalfDuration = in.bInterlaced != 0;
    if (in.bInterlaced) {
        m_nFieldPhase = 1;
        duration /= 2;
    }
    m_rtDuration.store(duration);
}

void CTvStandardConverter::UpdateLast(const RecordPtr& p) {
    // The previous picture moves on to the current one only once it ended more than one duration
    // before the clock; compared in 128 bits against overflow.
    if (m_pLast->item.rtEndTime < static_cast<Wide>(m_rtClock) - m_rtDuration.load()) {
        m_pLast = p;
    }
}

bool CTvStandardConverter::WaitForOutputRoom() {
    // One long picture may be due at many output instants; the host's side stays bounded.
    while (m_outputQueue.Count() >= kMaxWaitingOutputs) {
        if (m_bClosing.load()) {
            return false;
        }
        SleepOneMillisecond();
    }
    return !m_bClosing.load();
}

void CTvStandardConverter::ProduceProgressive(const RecordPtr& p) {
    const _video_item& in = p->item;
    // One output per duration while the clock is before the input's end, e.g. clock 0, duration
    // 400000, end 1,000,000 give ticks at 0, 400000 and 800000.
    while (m_rtClock < in.rtEndTime) {
        // The wait happens before the processing lock is taken, so Close can take it and set
        // closing while the worker waits.
        if (!WaitForOutputRoom()) {
            break;
        }
        boost::mutex::scoped_lock lock(m_processLock);
        if (m_bClosing.load()) {
            break;
        }
        UpdateLast(p);
        const int64_t duration = m_rtDuration.load();
        // Each step queues an entry of its own, showing the selected picture's pixels at this
        // step's time: a picture selected twice is two entries with two times.
        RecordPtr entry = MakeRecord(false);
        // With weight 0.4 and y = 1 - x this always takes the nearer picture: x below 0.5 gives
        // the previous one, otherwise the current one, so no blend happens here.
        RecordPtr selected = framefix(m_rtClock, duration, m_pLast, p, 0.4, 0);
        const int64_t before = m_rtClock;
        m_rtClock = AddTime(m_rtClock, duration);
        if (entry != nullptr && selected != nullptr) {
            // The entry copies the selected item's fields and holds the selected record in pixels,
            // so the storage its data points into stays referenced with the entry.
            entry->item = selected->item;
            entry->pixels = selected;
            entry->item.nWidth = in.nWidth;
            entry->item.nHeight = in.nHeight;
            entry->item.nSize = in.nSize;
            entry->item.bInterlaced = in.bInterlaced;
            entry->item.nVersion = in.nVersion;
            // The start time is the clock after the advance, the end of the tick just produced.
            entry->item.rtStartTime = m_rtClock;
            entry->item.bStratflg = m_bDiscontinuity;
            m_bDiscontinuity = 0;
            m_outputQueue.AppendPicture(entry);
        }
        SleepOneMillisecond();
        // A clock that did not move (saturated at the int64 limit) would loop forever.
        if (m_rtClock == before) {
            break; // the clock has reached the end of time
        }
    }
    m_pLast = p;
}

void CTvStandardConverter::ProduceInterlaced(const RecordPtr& p) {
    const _video_item& in = p->item;
    // '<=' so a tick landing exactly on the input's end is still produced, which after a
    // resynchronisation is the first tick.
    while (m_rtClock <= in.rtEndTime) {
        if (!WaitForOutputRoom()) {
            break;
        }
        boost::mutex::scoped_lock lock(m_processLock);
        if (m_bClosing.load()) {
            break;
        }
        UpdateLast(p);
        RecordPtr selected =
            framefix(m_rtClock, m_rtDuration.load(), m_pLast, p, 1.0, m_nFieldPhase);
        (m_nFieldPhase == 1 ? m_pWoven1 : m_pWoven2) = selected;
        const int64_t before = m_rtClock;
        m_rtClock = AddTime(m_rtClock, m_rtDuration.load());
        if (m_nFieldPhase == 2) {
            RecordPtr frame = MakeRecord(true);
            if (frame != nullptr && frame->item.pData != nullptr && m_pWoven1 != nullptr &&
                m_pWoven1->item.pData != nullptr && m_pWoven2 != nullptr &&
                m_pWoven2->item.pData != nullptr) {
                const int lineBytes = in.nWidth * 2;
                CMediaProcess process;
                process.VideoFrameCombine(frame->item.pData, m_pWoven1->item.pData,
                                          m_pWoven2->item.pData, lineBytes, lineBytes, lineBytes,
                                          in.nHeight);
                _video_item& out = frame->item;
                out.nWidth = in.nWidth;
                out.nHeight = in.nHeight;
                out.nSize = in.nWidth * in.nHeight * 2;
                out.bInterlaced = in.bInterlaced;
                out.nVersion = in.nVersion;
                out.rtStartTime = m_rtClock;
                // Woven frames carry no end time, only the start taken from the clock after the
                // second tick.
                out.rtEndTime = 0;
                out.bStratflg = m_bDiscontinuity;
                m_bDiscontinuity = 0;
                m_outputQueue.AppendPicture(frame);
            } else {
                LogLine(" canot get input buffer dispatch_work! \n");
            }
        }
        // 3 - phase toggles between 1 and 2.
        m_nFieldPhase = 3 - m_nFieldPhase;
        SleepOneMillisecond();
        if (m_rtClock == before) {
            break; // the clock has reached the end of time
        }
    }
    m_pLast = p;
}

RecordPtr CTvStandardConverter::framefix(int64_t clock, int64_t duration, const RecordPtr& previous,
                                         const RecordPtr& current, double weight, int fieldPhase) {
    CCommonFunction common;
    (void)common;
    const int64_t previousEnd = previous->item.rtEndTime;
    // x is the clock's distance past the previous picture's end in output durations and y is 1 -
    // x; e.g. previousEnd 1,000,000, clock 1,100,000 and duration 400000 give x = 0.25, y = 0.75.
    const double x = static_cast<double>(static_cast<Wide>(clock) - previousEnd) / duration;
    const double y =
        static_cast<double>(static_cast<Wide>(duration) + previousEnd - clock) / duration;
    // Maps a time distance to 0..255 against the input interval, e.g. 100000 of 400000 gives 63; a
    // non-positive interval gives 127.
    auto progressiveWeight = [this](Wide distance) {
        if (m_rtInputInterval <= 0) {
            return 127;
        }
        return static_cast<int>(std::clamp<Wide>(distance * 255 / m_rtInputInterval, 0, 255));
    };
    // y > x means the clock is nearer the previous picture, which the blend then puts first.
    if (y > x) {
        if (y > weight) {
            return previous;
        }
        if (x < 1 - weight) {
            return current;
        }
        return Blend(previous, current, previous, fieldPhase,
                     progressiveWeight(static_cast<Wide>(clock) - previousEnd));
    }
    if (x > weight) {
        return current;
    }
    if (y < 1 - weight) {
        return previous;
    }
    return Blend(current, previous, previous, fieldPhase,
                 progressiveWeight(static_cast<Wide>(current->item.rtEndTime) - clock));
}

RecordPtr CTvStandardConverter::Blend(const RecordPtr& first, const RecordPtr& second,
                                      const RecordPtr& previous, int fieldPhase,
                                      int progressiveWeight) {
    RecordPtr out = MakeRecord(true);
    if (out == nullptr || out->item.pData == nullptr) {
        LogLine(" canot get input buffer framefix! \n");
        // The failed record is returned as is; a record without pixel data is later not queued or
        // not woven.
        return out;
    }
    // Dimensions come from the previous picture, with a stride of two bytes per pixel.
    const int width = previous->item.nWidth;
    const int height = previous->item.nHeight;
    CMediaProcess process;
    // Field blends use a fixed weight of 127 and ignore progressiveWeight; only the progressive
    // blend uses it.
    if (fieldPhase != 0) {
        process.VideoFrameBlend(out->item.pData, first->item.pData, second->item.pData, fieldPhase,
                                127, width * 2, width * 2, width * 2, height);
    } else {
        process.VideoProgressiveFrameBlend(out->item.pData, first->item.pData, second->item.pData,
                                           progressiveWeight, width * 2, width * 2, width, height);
    }
    return out;
}

void CTvStandardConverter::Close() {
    // Guards against a second run, e.g. close_tv_standard followed by the destructor.
    if (m_bClosed) {
        return;
    }
    m_bClosed = true;
    {
        // Setting closing under the processing lock means a step holding the lock finishes its
        // current tick before the flag is seen.
        boost::mutex::scoped_lock lock(m_processLock);
        m_bClosing.store(true);
    }
    // stop() makes run() return even with a task queued; after join no worker touches its state,
    // so it is reset without the processing lock.
    m_io.stop();
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_pLast.reset();
    m_pWoven1.reset();
    m_pWoven2.reset();
    {
        // The host's input thread may still be in GetInputBuffer or SubmitBuffer, so these are
        // reset under the input queue's mutex.
        boost::mutex::scoped_lock lock(m_inputQueue.Mutex());
        m_pCurrentInput.reset();
        m_pField1.reset();
        m_pField2.reset();
    }
    m_inputQueue.Clear();
    m_outputQueue.Clear();
}

} // namespace ratebridge
