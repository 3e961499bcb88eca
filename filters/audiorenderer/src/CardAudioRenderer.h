// The card audio renderer: takes PCM of any rate in four layouts (8 or 16 bits, mono or
// stereo), converts it to 48 kHz stereo 16-bit by linear interpolation, cuts it into 40 ms
// blocks on the grid of stream time and hands each block to the SDK's render channel.
#pragma once

#include "audiorenderer/ITarnelAudioRenderer.h"

#include "dshow/streams.h"

#include "Vx7000cast.h"

#include <atomic>
#include <cstdint>

class CCardAudioRenderer : public CBaseRenderer, public ITarnelAudioRenderer {
public:
    static constexpr int kWorkPairs = 500000;
    static constexpr int kFrameSamples = 1920;
    static constexpr int kFrameBytes = kFrameSamples * 4;
    static constexpr REFERENCE_TIME kFrameDuration = 400000;
    static constexpr int kScheduledMode = 4096;

    CCardAudioRenderer(LPUNKNOWN pUnk, HRESULT* phr);
    ~CCardAudioRenderer() override;

    // Null when the allocation fails.
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT OnStartStreaming() override;
    HRESULT OnStopStreaming() override;
    HRESULT ShouldDrawSampleNow(IMediaSample* pMediaSample, REFERENCE_TIME* ptrStart,
                                REFERENCE_TIME* ptrEnd) override;
    HRESULT SendEndOfStream() override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* pMediaSample) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;

    // ITarnelAudioRenderer
    HRESULT SetRenderChannel(int channel) override;
    HRESULT SetCardNumber(std::uint32_t cardNumber) override;
    HRESULT SetReserved(int value) override;
    HRESULT SetAudioVolumn(std::uint32_t level) override;
    HRESULT SetAudioChannel(int mode) override;
    HRESULT SetStartTimeStamp(std::int64_t cardTime) override;
    HRESULT SetRenderMode(int mode) override;
    HRESULT SetPlayRange(std::int64_t start, std::int64_t stop,
                         std::int64_t frameDuration) override;
    HRESULT EnableEndOfRangeNotify(int enable) override;
    HRESULT SetMediaDuration(std::int64_t duration) override;
    HRESULT SetDiscardSamples(int discard) override;
    HRESULT GetRenderBusy(int* busy) override;

private:
    struct SampleRecord {
        const BYTE* pData = nullptr;
        REFERENCE_TIME rtStart = 0;
        REFERENCE_TIME rtStop = 0;
        int nLength = 0;
        int bStreamStarted = 0;
        int bStreamStopped = 0;
    };

    HRESULT RenderSample(IMediaSample* pMediaSample);
    // Converts input frames [0, frames) of `data` into the work buffer; carries phase and
    // history to the next call.
    void Resample(const BYTE* data, int frames);
    // Places the work buffer's pairs on the block grid and sends every block completed.
    void Assemble(bool firstChunk);
    // Hands one block to the render channel; the block is lost when the engine has no buffer.
    void SendBlock(const std::int16_t* pairs, REFERENCE_TIME stamp);
    REFERENCE_TIME PairTime(std::int64_t pair) const;
    // The history value of silence in the connected layout.
    int SilentHistory() const;

    // Written by the SDK's threads or by state changes, read by the streaming thread.
    std::atomic<int> m_nRenderMode{0};
    std::atomic<unsigned int> m_uCardNumber{0};
    std::atomic<int> m_nRenderChannel{0};
    std::atomic<int> m_bStreamStarted{0};
    std::atomic<int> m_bStreamStopped{0};
    std::atomic<unsigned int> m_uVolume{255};
    float m_fGain = 1.0f;
    std::atomic<int> m_nChannelMode{0};
    std::atomic<int> m_bEndOfRangeNotify{0};
    int m_bEndOfRangeSent = 0;
    std::int16_t* m_pWork = nullptr; // kWorkPairs left/right pairs
    int m_nInChannels = 0;
    int m_nInRate = 0;
    int m_nInBits = 0;
    int m_nInBlockAlign = 0;
    double m_dOutRate = 48000.0;
    int m_nHistoryLeft = 0;
    int m_nHistoryRight = 0;
    double m_dPhase = 0.0;
    double m_dStep = 1.0;
    int m_nWorkCount = 0;
    MediaFrame m_Frame{};
    std::atomic<REFERENCE_TIME> m_rtStartTimeStamp{0};
    REFERENCE_TIME m_rtCopiedStartTimeStamp = 0;
    REFERENCE_TIME m_rtFrameStart = 0;
    REFERENCE_TIME m_rtFrameEnd = 0;
    REFERENCE_TIME m_rtFrameDuration = kFrameDuration;
    int m_nFrameSamples = kFrameSamples;
    REFERENCE_TIME m_rtWritePos = 0;
    std::int16_t* m_pAssembly = nullptr; // kFrameBytes, 16-byte aligned
    int m_bPartial = 0;
    REFERENCE_TIME m_rtStreamStart = 0;
    REFERENCE_TIME m_rtLastStop = 0;
    int m_bResamplerContinues = 0;
    SampleRecord m_Sample;
    int m_bDrift = 0;
    int m_bContiguous = 0;
    REFERENCE_TIME m_rtTolerance = 2000000;
    REFERENCE_TIME m_rtStartHistory[3] = {0, 0, 0};
    REFERENCE_TIME m_rtStopHistory[3] = {0, 0, 0};
    REFERENCE_TIME m_rtContiguousStart = 0;
    REFERENCE_TIME m_rtLastInStep = 0;
    std::atomic<REFERENCE_TIME> m_rtRangeStart{0};
    std::atomic<REFERENCE_TIME> m_rtRangeStop{0};
    std::atomic<REFERENCE_TIME> m_rtMediaDuration{0};
    std::atomic<REFERENCE_TIME> m_rtRangeFrameDuration{0};
    unsigned int m_uPastEndCount = 0;
    std::atomic<int> m_bBusy{0};
    std::atomic<int> m_bDiscard{0};
    std::atomic<int> m_nReserved{4096};

    // The grid: pairs are placed by their count from the anchor, the multiple of 40 ms of stream
    // time at or before the first sample after the restart, so that every converted pair lands
    // exactly once, at its own time, and block k starts at anchor + k * 40 ms.
    REFERENCE_TIME m_rtAnchor = 0;
    std::int64_t m_llWritePair = 0; // the write position, in pairs from the anchor
    std::int64_t m_llFramePair = 0; // the first pair of the block being assembled
};
