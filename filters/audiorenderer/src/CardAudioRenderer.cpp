#include "CardAudioRenderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr REFERENCE_TIME kDriftWindow = 30000000; // 3 s
constexpr int kPcmWaveFormatBytes = 16;           // a WAVEFORMATEX without cbSize

// Floor division for the grid, whose positions may lie before the anchor after a move.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// v plus 0.5, truncated toward zero, as a signed 16-bit sample.
std::int16_t ToSample(double v) {
    return static_cast<std::int16_t>(static_cast<int>(v + 0.5));
}

std::int16_t ReadWord(const BYTE* p) {
    std::int16_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// One of the four layouts the resampler converts.
bool IsConvertedLayout(int channels, int bits) {
    return (channels == 1 || channels == 2) && (bits == 8 || bits == 16);
}

} // namespace

CCardAudioRenderer::CCardAudioRenderer(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseRenderer(CLSID_CardAudioRenderer, nullptr, pUnk, phr) {
    m_Frame.nSize = kFrameBytes;
    m_pWork = new (std::nothrow) std::int16_t[static_cast<size_t>(kWorkPairs) * 2]();
    m_pAssembly = static_cast<std::int16_t*>(std::aligned_alloc(16, kFrameBytes));
    if (m_pAssembly != nullptr) {
        std::memset(m_pAssembly, 0, kFrameBytes);
    }
    if ((m_pWork == nullptr || m_pAssembly == nullptr) && phr != nullptr && SUCCEEDED(*phr)) {
        *phr = E_OUTOFMEMORY;
    }
}

CCardAudioRenderer::~CCardAudioRenderer() {
    delete[] m_pWork;
    std::free(m_pAssembly);
}

CUnknown* CCardAudioRenderer::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    return new (std::nothrow) CCardAudioRenderer(pUnk, phr);
}

HRESULT CCardAudioRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_ITarnelAudioRenderer) {
        return GetInterface(static_cast<ITarnelAudioRenderer*>(this), ppv);
    }
    return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

// ---- streaming hooks -------------------------------------------------------------------------

HRESULT CCardAudioRenderer::OnStartStreaming() {
    m_bStreamStarted = 1;
    return S_OK;
}

HRESULT CCardAudioRenderer::OnStopStreaming() {
    m_bStreamStopped = 1;
    return S_OK;
}

HRESULT CCardAudioRenderer::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) {
    // On arrival the pace comes from the engine, whose buffer call waits while its blocks are full.
    return m_nRenderMode == kScheduledMode ? S_FALSE : S_OK;
}

HRESULT CCardAudioRenderer::SendEndOfStream() {
    // The last block is already with the engine: there is nothing to wait for on the clock.
    if (!m_bEOS || m_bEOSDelivered || m_EndOfStreamTimer != 0) {
        return NOERROR;
    }
    return NotifyEndOfStream();
}

HRESULT CCardAudioRenderer::Active() {
    return CBaseRenderer::Active();
}

HRESULT CCardAudioRenderer::Inactive() {
    return CBaseRenderer::Inactive();
}

// ---- media type ------------------------------------------------------------------------------

HRESULT CCardAudioRenderer::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    if (pmt->pbFormat == nullptr || pmt->cbFormat == 0 || pmt->majortype != MEDIATYPE_Audio ||
        pmt->formattype != FORMAT_WaveFormatEx) {
        return E_INVALIDARG;
    }
    // A block that does not hold a whole PCM format is not read.
    if (pmt->cbFormat < static_cast<ULONG>(kPcmWaveFormatBytes)) {
        return E_INVALIDARG;
    }
    WAVEFORMATEX wfx{};
    std::memcpy(&wfx, pmt->pbFormat, kPcmWaveFormatBytes);
    if (wfx.wFormatTag != WAVE_FORMAT_PCM) {
        return E_INVALIDARG;
    }
    // A rate of 0 gives a step that never ends the conversion; a block align below one frame
    // of the layout would read past each frame (0 divides by zero).
    if (wfx.nSamplesPerSec == 0) {
        return E_INVALIDARG;
    }
    if (IsConvertedLayout(wfx.nChannels, wfx.wBitsPerSample) &&
        wfx.nBlockAlign < wfx.nChannels * (wfx.wBitsPerSample / 8)) {
        return E_INVALIDARG;
    }
    if (wfx.nBlockAlign == 0) {
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CCardAudioRenderer::SetMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    WAVEFORMATEX wfx{};
    if (pmt->pbFormat != nullptr) {
        std::memcpy(&wfx, pmt->pbFormat,
                    std::min<size_t>(pmt->cbFormat, static_cast<size_t>(kPcmWaveFormatBytes)));
    }
    m_nInChannels = wfx.nChannels;
    m_nInRate = static_cast<int>(wfx.nSamplesPerSec);
    m_nInBits = wfx.wBitsPerSample;
    m_nInBlockAlign = wfx.nBlockAlign;
    m_nHistoryLeft = SilentHistory();
    m_nHistoryRight = SilentHistory();
    m_dPhase = 0.0;
    m_dStep = m_nInRate / m_dOutRate;
    return S_OK;
}

// ---- rendering -------------------------------------------------------------------------------

HRESULT CCardAudioRenderer::DoRenderSample(IMediaSample* pMediaSample) {
    // Busy goes up before discard is read: once the SDK has set discard and then reads busy 0,
    // no sample is being rendered and none will be.
    m_bBusy = 1;
    if (m_bDiscard != 0) {
        m_bBusy = 0;
        return S_OK;
    }
    HRESULT hr = RenderSample(pMediaSample);
    m_bBusy = 0;
    return hr;
}

HRESULT CCardAudioRenderer::RenderSample(IMediaSample* pMediaSample) {
    CheckPointer(pMediaSample, E_POINTER);
    BYTE* pData = nullptr;
    pMediaSample->GetPointer(&pData);
    LONG length = pMediaSample->GetActualDataLength();
    if (length <= 0 || pData == nullptr) {
        return S_OK;
    }

    REFERENCE_TIME start = m_Sample.rtStart;
    REFERENCE_TIME stop = m_Sample.rtStop;
    pMediaSample->GetTime(&start, &stop);

    if (m_bStreamStarted != 0) {
        m_rtStartHistory[2] = m_rtStartHistory[1] = start;
        m_rtStopHistory[2] = m_rtStopHistory[1] = stop;
    } else {
        m_rtStartHistory[2] = m_rtStartHistory[1];
        m_rtStopHistory[2] = m_rtStopHistory[1];
        m_rtStartHistory[1] = m_rtStartHistory[0];
        m_rtStopHistory[1] = m_rtStopHistory[0];
    }
    m_rtStartHistory[0] = start;
    m_rtStopHistory[0] = stop;

    auto near = [this](REFERENCE_TIME t, REFERENCE_TIME ref) {
        return t >= ref - m_rtTolerance && t < ref + m_rtTolerance;
    };
    m_bContiguous =
        near(start, m_rtStopHistory[1]) && near(m_rtStartHistory[1], m_rtStopHistory[2]) ? 1 : 0;
    if (m_bContiguous != 0) {
        m_rtContiguousStart = start;
    }

    const REFERENCE_TIME duration = m_rtMediaDuration;
    if (start < 0 || stop < 0 || (duration > 0 && (start > duration || stop > duration))) {
        return S_OK;
    }

    if (duration > 0 && start + m_rtRangeStart > duration) {
        if (m_uPastEndCount <= 5) {
            ++m_uPastEndCount;
        } else {
            NotifyEvent(EC_COMPLETE, 0,
                        reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
        }
    } else {
        m_uPastEndCount = 0;
    }

    if (m_bEndOfRangeNotify != 0 && m_bEndOfRangeSent == 0 &&
        stop >= m_rtRangeStop - m_rtRangeFrameDuration - m_rtRangeStart) {
        m_bEndOfRangeSent = 1;
        NotifyEvent(EC_COMPLETE, 0, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
    }

    m_Sample.pData = pData;
    m_Sample.rtStart = start;
    m_Sample.rtStop = stop;
    m_Sample.nLength = static_cast<int>(length);
    m_Sample.bStreamStarted = m_bStreamStarted;
    m_Sample.bStreamStopped = m_bStreamStopped;
    m_bResamplerContinues = 1;
    m_bStreamStopped = 0;

    if (m_bStreamStarted != 0) {
        m_rtCopiedStartTimeStamp = m_rtStartTimeStamp;
        m_bStreamStarted = 0;
        m_bDrift = 0;
        m_Frame.bDiscontinuity = 1;
        m_rtStreamStart = start;
        m_rtLastStop = 0;
        m_bResamplerContinues = 0;
        // The blocks lie on the grid of stream time, as the pictures do: a stream that starts
        // between two grid points opens with a block that is silent up to its first sample.
        // (Blocks counted from the first sample would all be off the grid, and the card, which
        // plays blocks at its 40 ms block starts, would move the sound by that phase.)
        const REFERENCE_TIME grid = FloorDiv(start, m_rtFrameDuration) * m_rtFrameDuration;
        if (m_bPartial != 0 && PairTime(m_llFramePair) != grid) {
            // The last stream's unfinished block lies elsewhere: it is not this block's sound.
            m_bPartial = 0;
            std::memset(m_pAssembly, 0, kFrameBytes);
        }
        m_rtAnchor = grid;
        m_llWritePair = FloorDiv((start - grid) * m_nFrameSamples, m_rtFrameDuration);
        m_llFramePair = 0;
        m_rtWritePos = start;
        m_rtFrameStart = grid;
        m_rtFrameEnd = grid + m_rtFrameDuration;
    }

    if (!IsConvertedLayout(m_nInChannels, m_nInBits) || m_nInBlockAlign <= 0) {
        m_nWorkCount = 0;
        Assemble(true);
        return S_OK;
    }
    // A long sample is converted in pieces that fit the work buffer; phase and history carry
    // from one piece to the next as from one sample to the next.
    const int frames = m_Sample.nLength / m_nInBlockAlign;
    const int chunkFrames =
        std::max(1, static_cast<int>(std::min(static_cast<double>(frames),
                                              (kWorkPairs - 2) * std::min(m_dStep, 1.0))));
    int done = 0;
    bool first = true;
    do {
        const int count = std::min(chunkFrames, frames - done);
        Resample(m_Sample.pData + static_cast<size_t>(done) * m_nInBlockAlign, count);
        Assemble(first);
        first = false;
        done += count;
    } while (done < frames);
    return S_OK;
}

void CCardAudioRenderer::Resample(const BYTE* data, int frames) {
    if (m_bResamplerContinues == 0) {
        m_dPhase = 0.0;
        m_nHistoryLeft = SilentHistory();
    }
    // A carried phase lies in [0, step) (step above 1 for input above 48 kHz); anything else
    // starts over.
    if (!(m_dPhase >= 0.0 && m_dPhase < std::max(m_dStep, 1.0))) {
        m_dPhase = 0.0;
    }
    // Later pieces of the same sample continue where this one ends.
    m_bResamplerContinues = 1;

    const int align = m_nInBlockAlign;
    const bool eight = m_nInBits == 8;
    const bool stereo = m_nInChannels == 2;
    auto sampleAt = [&](int k, int channel) -> int {
        const BYTE* p = data + static_cast<size_t>(k) * align;
        return eight ? static_cast<int>(p[channel]) : static_cast<int>(ReadWord(p + 2 * channel));
    };
    const double gain = m_fGain;
    const double scale = eight ? gain * 256.0 : gain;
    const double offset = eight ? 128.0 : 0.0;

    int count = 0;
    double d = m_dPhase;
    std::int16_t* out = m_pWork;
    while (d < frames && count < kWorkPairs) {
        const int k = static_cast<int>(d);
        const double f = d - k;
        const int curL = sampleAt(k, 0);
        const int prevL = k == 0 ? m_nHistoryLeft : sampleAt(k - 1, 0);
        const std::int16_t left = ToSample((prevL * (1.0 - f) + curL * f - offset) * scale);
        std::int16_t right = left;
        if (stereo) {
            const int curR = sampleAt(k, 1);
            const int prevR = k == 0 ? m_nHistoryRight : sampleAt(k - 1, 1);
            right = ToSample((prevR * (1.0 - f) + curR * f - offset) * scale);
        }
        out[0] = left;
        out[1] = right;
        out += 2;
        ++count;
        d += m_dStep;
    }
    m_nWorkCount = count;
    if (frames > 0) {
        m_dPhase = d - frames;
        m_nHistoryLeft = sampleAt(frames - 1, 0);
        if (stereo) {
            m_nHistoryRight = sampleAt(frames - 1, 1);
        }
    }
}

int CCardAudioRenderer::SilentHistory() const {
    // 8-bit samples are unsigned around 128: a history of 0 there would start each stream with
    // a full-scale click.
    return m_nInBits == 8 ? 128 : 0;
}

REFERENCE_TIME CCardAudioRenderer::PairTime(std::int64_t pair) const {
    return m_rtAnchor + FloorDiv(pair * m_rtFrameDuration, m_nFrameSamples);
}

void CCardAudioRenderer::Assemble(bool firstChunk) {
    const std::int64_t N = m_nFrameSamples;
    if (firstChunk && m_bContiguous != 0) {
        const REFERENCE_TIME T = m_rtContiguousStart;
        const REFERENCE_TIME P = PairTime(m_llWritePair);
        if (P >= T - m_rtTolerance && P < T + m_rtTolerance) {
            m_bDrift = 0;
            m_rtLastInStep = T;
        } else if (T - m_rtLastInStep > kDriftWindow || m_rtLastInStep - T > kDriftWindow) {
            if (m_bDrift == 0) {
                // The write position follows the time stamps again, on the same grid.
                m_llWritePair = FloorDiv((T - m_rtAnchor) * N, m_rtFrameDuration);
            }
            m_bDrift = 1;
        }
    }

    std::int64_t pos = m_llWritePair;
    const std::int64_t end = pos + m_nWorkCount;
    const std::int16_t* src = m_pWork;
    while (pos < end) {
        if (pos < m_llFramePair || pos >= m_llFramePair + N) {
            // The block being assembled is left behind: out with what it holds.
            if (m_bPartial != 0) {
                m_bPartial = 0;
                SendBlock(m_pAssembly, PairTime(m_llFramePair));
            }
            m_llFramePair = FloorDiv(pos, N) * N;
        }
        const std::int64_t offset = pos - m_llFramePair;
        const std::int64_t take = std::min(N - offset, end - pos);
        if (offset == 0 && take == N && m_bPartial == 0) {
            // A whole block goes straight from the work buffer.
            SendBlock(src, PairTime(m_llFramePair));
        } else {
            if (m_bPartial == 0) {
                // A fresh block: whatever it does not receive is silence.
                std::memset(m_pAssembly, 0, kFrameBytes);
            }
            std::memcpy(m_pAssembly + offset * 2, src, static_cast<size_t>(take) * 4);
            m_bPartial = 1;
            if (offset + take == N) {
                m_bPartial = 0;
                SendBlock(m_pAssembly, PairTime(m_llFramePair));
            }
        }
        pos += take;
        src += take * 2;
        if (offset + take == N) {
            m_llFramePair += N;
        }
    }
    m_llWritePair = end;
    m_rtWritePos = PairTime(end);
    m_rtFrameStart = PairTime(m_llFramePair);
    m_rtFrameEnd = PairTime(m_llFramePair + N);
    m_rtLastStop = m_Sample.rtStop;
}

void CCardAudioRenderer::SendBlock(const std::int16_t* pairs, REFERENCE_TIME stamp) {
    m_Frame.rtTimeStamp = stamp;
    m_Frame.nSize = kFrameBytes;
    m_Frame.rtStreamStart = m_rtStreamStart;
    m_Frame.nLevel = static_cast<std::int32_t>(m_uVolume.load());
    m_Frame.nMode = m_nChannelMode;
    m_Frame.rcSource = MediaRect{};
    m_Frame.rcDest = MediaRect{};
    m_Frame.nPictureWidth = 0;
    m_Frame.nPictureHeight = 0;

    const unsigned int card = m_uCardNumber;
    const bool second = m_nRenderChannel != 0;
    MediaFrame scratch{};
    const int got = second ? Tarnel_Vx7kcast_Render1GetAudioFrameBuffer(&scratch, card)
                           : Tarnel_Vx7kcast_Render0GetAudioFrameBuffer(&scratch, card);
    if (got == 0 || scratch.pBuffer == nullptr) {
        return; // the engine stops: this block is lost
    }
    std::memcpy(scratch.pBuffer, pairs, kFrameBytes);
    m_Frame.pBuffer = scratch.pBuffer;
    if (second) {
        Tarnel_Vx7kcast_Render1RenderOneAudioFrame(m_Frame, card);
    } else {
        Tarnel_Vx7kcast_Render0RenderOneAudioFrame(m_Frame, card);
    }
    // The buffer is the engine's from now on.
    m_Frame.pBuffer = nullptr;
    m_Frame.bDiscontinuity = 0;
    std::memset(m_pAssembly, 0, kFrameBytes);
}

// ---- control interface -----------------------------------------------------------------------

HRESULT CCardAudioRenderer::SetRenderChannel(int channel) {
    m_nRenderChannel = channel;
    return S_OK;
}

HRESULT CCardAudioRenderer::SetCardNumber(std::uint32_t cardNumber) {
    m_uCardNumber = cardNumber;
    return S_OK;
}

HRESULT CCardAudioRenderer::SetReserved(int value) {
    m_nReserved = value;
    return S_OK;
}

HRESULT CCardAudioRenderer::SetAudioVolumn(std::uint32_t level) {
    m_uVolume = std::min<std::uint32_t>(level, 255);
    return S_OK;
}

HRESULT CCardAudioRenderer::SetAudioChannel(int mode) {
    m_nChannelMode = mode >= 0 && mode <= 3 ? mode : 0;
    return S_OK;
}

HRESULT CCardAudioRenderer::SetStartTimeStamp(std::int64_t cardTime) {
    m_rtStartTimeStamp = cardTime;
    return S_OK;
}

HRESULT CCardAudioRenderer::SetRenderMode(int mode) {
    m_nRenderMode = mode;
    return S_OK;
}

HRESULT CCardAudioRenderer::SetPlayRange(std::int64_t start, std::int64_t stop,
                                         std::int64_t frameDuration) {
    m_rtRangeStart = start;
    m_rtRangeStop = stop;
    m_rtRangeFrameDuration = frameDuration;
    return S_OK;
}

HRESULT CCardAudioRenderer::EnableEndOfRangeNotify(int enable) {
    m_bEndOfRangeNotify = enable;
    return S_OK;
}

HRESULT CCardAudioRenderer::SetMediaDuration(std::int64_t duration) {
    m_rtMediaDuration = duration;
    return S_OK;
}

HRESULT CCardAudioRenderer::SetDiscardSamples(int discard) {
    m_bDiscard = discard;
    return S_FALSE;
}

HRESULT CCardAudioRenderer::GetRenderBusy(int* busy) {
    if (busy != nullptr) {
        *busy = m_bBusy;
    }
    return S_FALSE;
}
