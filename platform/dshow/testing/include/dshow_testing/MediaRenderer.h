// The recording renderer with a face for decoded media: it takes packed 4:2:2 video or 16-bit
// PCM audio, reports the picture size or the channels and rate it connected with, and lists
// what it rendered as Recorded samples. For the tests of the stand-in filters and the plug-in
// modules, which look at pictures and sound rather than at numbered frames.
#pragma once

#include "dshow_testing/TestFilters.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dstest {

// One sample as the recording renderer saw it.
struct Recorded {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool timed = false;
    bool discontinuity = false;
    std::vector<std::uint8_t> data; // pictures: kept for the first few only
    std::size_t size = 0;
    int flushes = 0; // flushes seen before this sample
};

class RecordingRenderer : public CRecordingRenderer {
public:
    enum class Kind { Video, Audio };
    // A new renderer with one reference held by the caller (Release it). `paced`: samples wait
    // for their time on the clock (a late one may be dropped), else they are recorded on
    // arrival, so that a busy test machine never makes a late picture go missing. The end of
    // the stream is reported on the clock either way.
    static RecordingRenderer* Create(Kind kind, bool paced = false);

    HRESULT CheckMediaType(const CMediaType* pmt) override;

    std::vector<Recorded> samples();
    // Waits until at least `count` samples were recorded; false when `milliseconds` pass first.
    bool waitForSamples(std::size_t count, int milliseconds);
    // Samples after the last flush.
    std::vector<Recorded> samplesAfterFlush();
    int endOfStreams() const { return EndOfStreamCount(); }
    // The connected picture size (video) or channels and rate (audio).
    int width() const { return width_; }
    int height() const { return height_; }
    int channels() const { return channels_; }
    int rate() const { return rate_; }
    IBaseFilter* filter() { return this; }
    IPin* pin() { return GetPin(0); }

private:
    RecordingRenderer(Kind kind, bool paced, HRESULT* phr);
    Kind kind_;
    int width_ = 0;
    int height_ = 0;
    int channels_ = 0;
    int rate_ = 0;
};

} // namespace dstest
