/*
 * Narrows the recording renderer to one kind of decoded media. ConfigFor picks its settings and
 * CheckMediaType admits only YUY2 video or 16-bit PCM, noting the format it accepted. The sample
 * lists convert RenderRecords into Recorded values.
 */
#include "dshow_testing/MediaRenderer.h"

#include <algorithm>
#include <cstring>

namespace dstest {

// {6A3C1E0D-2B47-4E1F-9C55-0D7E3A9B1F21}: only ever created directly, never registered.
DEFINE_GUID(CLSID_RecordingRenderer, 0x6A3C1E0D, 0x2B47, 0x4E1F, 0x9C, 0x55, 0x0D, 0x7E, 0x3A, 0x9B,
            0x1F, 0x21);

namespace {

RendererConfig ConfigFor(RecordingRenderer::Kind kind, bool paced) {
    RendererConfig config;
    config.major = kind == RecordingRenderer::Kind::Video ? MEDIATYPE_Video : MEDIATYPE_Audio;
    config.renderOnArrival = !paced;
    config.dropPreroll = true;
    // Audio keeps the bytes of every sample; video keeps them for the first 40 pictures only.
    config.keepData = kind == RecordingRenderer::Kind::Audio ? SIZE_MAX : 40;
    return config;
}

Recorded FromRecord(const RenderRecord& r) {
    Recorded out;
    out.start = r.start;
    out.stop = r.stop;
    out.timed = r.hasTime;
    out.discontinuity = r.discontinuity;
    out.data = r.data;
    out.size = static_cast<std::size_t>(r.length);
    out.flushes = r.flushes;
    return out;
}

} // namespace

RecordingRenderer* RecordingRenderer::Create(Kind kind, bool paced) {
    HRESULT hr = S_OK;
    auto* r = new RecordingRenderer(kind, paced, &hr);
    // The returned object carries one reference, which the caller must Release; hr is not looked
    // at.
    r->NonDelegatingAddRef();
    return r;
}

RecordingRenderer::RecordingRenderer(Kind kind, bool paced, HRESULT* phr)
    : CRecordingRenderer(nullptr, phr, ConfigFor(kind, paced), CLSID_RecordingRenderer),
      kind_(kind) {}

HRESULT RecordingRenderer::CheckMediaType(const CMediaType* pmt) {
    if (kind_ == Kind::Video) {
        if (pmt->majortype != MEDIATYPE_Video || pmt->subtype != MEDIASUBTYPE_YUY2 ||
            pmt->pbFormat == nullptr) {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        const BITMAPINFOHEADER* bih = nullptr;
        // The size check comes before the header is read, so a short format block is refused
        // rather than read past.
        if (pmt->formattype == FORMAT_VideoInfo2 && pmt->cbFormat >= sizeof(VIDEOINFOHEADER2)) {
            bih = &reinterpret_cast<const VIDEOINFOHEADER2*>(pmt->pbFormat)->bmiHeader;
        } else if (pmt->formattype == FORMAT_VideoInfo &&
                   pmt->cbFormat >= sizeof(VIDEOINFOHEADER)) {
            bih = &reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat)->bmiHeader;
        } else {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        width_ = bih->biWidth;
        // A negative biHeight marks a top-down picture: -480 gives 480.
        height_ = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
        return S_OK;
    }
    if (pmt->majortype != MEDIATYPE_Audio || pmt->subtype != MEDIASUBTYPE_PCM ||
        pmt->formattype != FORMAT_WaveFormatEx || pmt->cbFormat < 16) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    WAVEFORMATEX wf{};
    std::memcpy(&wf, pmt->pbFormat, std::min<std::size_t>(pmt->cbFormat, sizeof wf));
    if (wf.wBitsPerSample != 16) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    channels_ = wf.nChannels;
    rate_ = static_cast<int>(wf.nSamplesPerSec);
    return S_OK;
}

std::vector<Recorded> RecordingRenderer::samples() {
    std::vector<Recorded> out;
    for (const RenderRecord& r : Records()) {
        out.push_back(FromRecord(r));
    }
    return out;
}

bool RecordingRenderer::waitForSamples(std::size_t count, int milliseconds) {
    return WaitForRecords(count, static_cast<DWORD>(milliseconds));
}

std::vector<Recorded> RecordingRenderer::samplesAfterFlush() {
    const int flushes = Flushes();
    std::vector<Recorded> out;
    for (const RenderRecord& r : Records()) {
        // Records made after the latest flush carry the current flush count; with no flush, every
        // record has 0 and all are returned.
        if (r.flushes == flushes) {
            out.push_back(FromRecord(r));
        }
    }
    return out;
}

} // namespace dstest
