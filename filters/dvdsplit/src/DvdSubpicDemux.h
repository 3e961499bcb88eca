// The Vob demultiplexer filter: pulls a VOB file through its input pin, picks out the packs of
// one DVD subpicture stream, reassembles its units and delivers them, time-stamped, on that
// stream's output pin (one pin per subpicture stream found when the input connects).
#pragma once

#include "VobParser.h"

#include "dvdsplit/Dvdsplit.h"

#include "dshow/streams.h"

#include <atomic>
#include <vector>

class CDvdSubpicDemux;
class CDvdSubpicInputPin;
class CSubpicOutputPin;

// Reads the upstream IAsyncReader in 64 KB chunks on a thread of its own.
class CDvdSubpicPullReader : public CPullPin {
public:
    explicit CDvdSubpicPullReader(CDvdSubpicInputPin* pin);
    // Ends the thread before this object goes: the thread calls its virtual methods.
    ~CDvdSubpicPullReader() override;

    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    void OnError(HRESULT hr) override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // The thread exists and was told to pull (a pull that ended still counts until stopped).
    bool IsPulling() const { return ThreadExists() && m_State == State_Running; }
    bool OnPullThread() const;
    // A new range set from the pull thread itself: the thread restarts there after the chunk.
    void RestartFromPullThread(REFERENCE_TIME tStart, REFERENCE_TIME tStop);

protected:
    DWORD ThreadProc() override;

private:
    CDvdSubpicInputPin* m_pPin;
    std::atomic<DWORD> m_threadId{0};
    std::atomic<bool> m_restart{false};
};

class CDvdSubpicInputPin : public CBasePin {
public:
    CDvdSubpicInputPin(CDvdSubpicDemux* pFilter, CCritSec* pLock, HRESULT* phr);
    ~CDvdSubpicInputPin() override;

    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    bool IsFlushing() const { return m_bFlushing != 0; }
    CDvdSubpicPullReader* Reader() const { return m_pReader; }
    CDvdSubpicDemux* Filter() const { return m_pOwner; }

private:
    CDvdSubpicDemux* m_pOwner;
    CDvdSubpicPullReader* m_pReader = nullptr;
    std::atomic<BYTE> m_bFlushing{0};
};

class CDvdSubpicDemux : public CBaseFilter, private dvdsplit::UnitSink {
    friend class CDvdSubpicInputPin;
    friend class CDvdSubpicPullReader;
    friend class CSubpicOutputPin;

public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CDvdSubpicDemux() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    LPAMOVIESETUP_FILTER GetSetupData() override { return nullptr; }
    STDMETHODIMP Pause() override;

    // For tests: the parser's ring and the values of the scan.
    dvdsplit::CSubpicParser& Parser() { return m_parser; }
    BYTE SelectedStream() const { return m_selected; }
    std::uint64_t FirstPts() const { return m_firstPts; }
    std::uint64_t LastPts() const { return m_lastPts; }
    std::uint64_t ByteOffset() const { return m_byteOffset; }
    std::int64_t Duration() const;

private:
    CDvdSubpicDemux(LPUNKNOWN pUnk, HRESULT* phr);

    // The connection-time scan; creates the output pins.
    HRESULT ScanStream(IPin* pPeer);
    // Removes every output pin (the pins live on until the filter goes).
    void RemoveOutputPins();
    // The output pin of the selected stream, when it exists and is connected.
    CSubpicOutputPin* SelectedPin();
    void Select(BYTE streamId) { m_selected = streamId; }

    // The pull reader's chunk handling.
    HRESULT HandleChunk(IMediaSample* pSample);
    bool DeliverUnit(const std::uint8_t* data, std::size_t length, std::uint32_t pts) override;

    // Flushes, moves the reader to the byte offset of `positions.start` and restarts it.
    HRESULT Reposition(const dvdsplit::Positions& positions);

    CCritSec m_csFilter;
    CCritSec m_csPins;      // the output pin list (the pull thread looks pins up in it)
    CCritSec m_csPositions; // positions, rate, seeking owner, byte offset
    std::atomic<BYTE> m_selected{0};
    CSubpicOutputPin* m_pSeekingOwner = nullptr;
    CDvdSubpicInputPin* m_pInput = nullptr;
    std::vector<CSubpicOutputPin*> m_outputs;
    std::vector<CSubpicOutputPin*> m_removed;
    dvdsplit::CSubpicParser m_parser;
    CSubpicOutputPin* m_pDelivering = nullptr; // the pull thread's, during one chunk
    // A unit past the stop ended the stream: the reader's own end of file adds no second end.
    std::atomic<bool> m_bEndedPastStop{false};
    std::uint64_t m_firstPts = 0;
    std::uint64_t m_lastPts = 0;
    std::uint64_t m_totalLength = 0;
    dvdsplit::Positions m_positions;
    std::uint64_t m_byteOffset = 0;
};
