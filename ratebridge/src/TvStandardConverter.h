// The converter behind a handle: input queue, worker, output queue.
//
// The host's input thread hands out and submits pictures; a worker thread (one Boost thread
// running an I/O service on which the worker step reposts itself) takes them in order, keeps an
// output clock and, per output instant, picks the nearer input picture or, for interlaced
// material, blends the two field pictures around it and weaves field pairs into frames; the
// host's output thread collects the results. Both sides are bounded: more than 4 waiting
// inputs stop get_input_buffer, 4 unfreed outputs stop the worker; nothing is dropped.
//
// Locks: the processing lock (worker state, held for each output step) comes before the input
// and output queues' locks; the pool's lock comes last.
#pragma once

#include "PictureQueue.h"

#include <boost/asio/io_context.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>

namespace ratebridge {

// Output frame durations: 29.97 frames per second (std 0) and 25 (any other std).
inline constexpr int64_t kDuration2997 = 333666;
inline constexpr int64_t kDuration25 = 400000;
// Waiting inputs beyond which get_input_buffer answers null.
inline constexpr std::size_t kMaxWaitingInputs = 4;
// Unfreed outputs at which the worker stops producing.
inline constexpr std::size_t kMaxWaitingOutputs = 4;

class CTvStandardConverter {
public:
    explicit CTvStandardConverter(int nStd);
    ~CTvStandardConverter();
    CTvStandardConverter(const CTvStandardConverter&) = delete;
    CTvStandardConverter& operator=(const CTvStandardConverter&) = delete;

    // Starts the worker; false when its thread cannot be made.
    bool Start();

    void SetStandard(int nStd);
    _video_item* GetInputBuffer();
    void SubmitBuffer();
    _video_item* GetOutputBuffer() { return m_outputQueue.Peek(); }
    int FreeBuffer();
    // Stops the worker and drops every picture. Once; later calls do nothing.
    void Close();

    // For tests.
    std::size_t WaitingInputs() { return m_inputQueue.Count(); }
    std::size_t WaitingOutputs() { return m_outputQueue.Count(); }
    int64_t OutputDuration() const { return m_rtDuration.load(); }
    RecordPtr TakeWaitingInput() { return m_inputQueue.Take(); }

private:
    void Post();
    void dispatch_work();
    void DispatchStep();
    void Resynchronise(const RecordPtr& p);
    void UpdateLast(const RecordPtr& p);
    // Waits, outside the processing lock, while the host holds kMaxWaitingOutputs outputs;
    // false when closing.
    bool WaitForOutputRoom();
    RecordPtr framefix(int64_t clock, int64_t duration, const RecordPtr& previous,
                       const RecordPtr& current, double weight, int fieldPhase);
    RecordPtr Blend(const RecordPtr& first, const RecordPtr& second, const RecordPtr& previous,
                    int fieldPhase, int progressiveWeight);
    void ProduceProgressive(const RecordPtr& p);
    void ProduceInterlaced(const RecordPtr& p);
    bool MakeFieldPictures();
    void QueueFields(const RecordPtr& p);

    // Input side, under the input queue's mutex.
    PictureQueue m_inputQueue;
    RecordPtr m_pCurrentInput;
    bool m_bCurrentSubmitted = true;
    RecordPtr m_pField1;
    RecordPtr m_pField2;
    unsigned char m_bLastInterlaced = 1;

    std::atomic<bool> m_bClosing{false};
    OutputQueue m_outputQueue;
    boost::mutex m_processLock;

    // Worker state: the worker's own while it runs, the closer's after it ended.
    RecordPtr m_pWoven1;
    RecordPtr m_pWoven2;
    int m_nFieldPhase = 1;
    RecordPtr m_pLast;
    int64_t m_rtClock = 0;
    std::atomic<int64_t> m_rtDuration;
    int64_t m_rtInputInterval = kDuration25;
    unsigned char m_bFirstFrame = 1;
    unsigned char m_bDiscontinuity = 0;
    // The material at the last resynchronisation was interlaced: durations are halved.
    bool m_bHalfDuration = false;

    // Written by set_standard, taken by the worker at its next step.
    std::atomic<int> m_nStd;
    std::atomic<int64_t> m_rtPendingDuration{0};

    boost::asio::io_context m_io;
    boost::thread m_worker;
    bool m_bClosed = false;
};

} // namespace ratebridge
