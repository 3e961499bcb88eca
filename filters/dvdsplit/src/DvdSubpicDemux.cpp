/*
 * Pulls a VOB file from an upstream IAsyncReader and hands one subpicture stream's units to that
 * stream's output pin. When the input connects, the file is scanned once for its first and last
 * PTS and its number of subpicture streams, one output pin is made per stream, and a
 * CPullPin-based reader is created that pulls chunks on its own thread. On that thread each chunk
 * goes from Receive to the filter's HandleChunk, into the parser, back out through DeliverUnit
 * (the filter is the parser's UnitSink), and on to the selected pin. Pause from stopped and every
 * seek go through Reposition, which maps the start time to a byte offset and moves the reader
 * there. m_csPins guards the pin list, m_csPositions the play range, rate, seeking owner and byte
 * offset, and m_csFilter lets only one reposition run at a time.
 */
#include "DvdSubpicDemux.h"

#include "SubpicOutputPin.h"

#include "os/thread.h"

#include <cwchar>
#include <limits>
#include <new>

namespace {

// Byte positions times UNITS, kept inside the 64-bit range.
REFERENCE_TIME BytesToReaderTime(std::uint64_t bytes) {
    // kMax / UNITS is the largest byte count whose product still fits. With UNITS at 10,000,000
    // that is 922,337,203,685 bytes; any larger count returns kMax instead of wrapping.
    constexpr auto kMax = std::numeric_limits<REFERENCE_TIME>::max();
    return bytes > static_cast<std::uint64_t>(kMax / UNITS)
               ? kMax
               : static_cast<REFERENCE_TIME>(bytes) * UNITS;
}

} // namespace

// ---- pull reader --------------------------------------------------------------------------

CDvdSubpicPullReader::CDvdSubpicPullReader(CDvdSubpicInputPin* pin) : m_pPin(pin) {}

CDvdSubpicPullReader::~CDvdSubpicPullReader() {
    Disconnect();
}

// Runs on the pull thread once per chunk. While the filter is stopped, every chunk is refused with
// VFW_E_NOT_RUNNING.
HRESULT CDvdSubpicPullReader::Receive(IMediaSample* pSample) {
    CDvdSubpicDemux* filter = m_pPin->Filter();
    if (filter->IsStopped()) {
        return VFW_E_NOT_RUNNING;
    }
    // A chunk read before a reposition made on this thread belongs to the old position.
    if (m_pPin->IsFlushing() || m_restart) {
        return S_FALSE;
    }
    // The flag is checked again after handling, because a reposition can be made on this thread
    // while the chunk is being handled.
    HRESULT hr = filter->HandleChunk(pSample);
    if (m_restart) {
        return S_FALSE; // the thread procedure starts over at the new range
    }
    return hr;
}

// m_bEndedPastStop is set by DeliverUnit and cleared by Reposition, so only the first end of a
// range goes downstream.
HRESULT CDvdSubpicPullReader::EndOfStream() {
    // The pull pin reports the end of the file even after a last, short chunk whose handling
    // ended the stream already.
    if (m_pPin->Filter()->m_bEndedPastStop || m_restart) {
        return S_OK;
    }
    return m_pPin->EndOfStream();
}

// Pull errors are dropped here: nothing is passed on to the pins or the filter.
void CDvdSubpicPullReader::OnError(HRESULT) {}

HRESULT CDvdSubpicPullReader::BeginFlush() {
    return m_pPin->BeginFlush();
}

HRESULT CDvdSubpicPullReader::EndFlush() {
    return m_pPin->EndFlush();
}

bool CDvdSubpicPullReader::OnPullThread() const {
    // The id is compared, not the thread handle. ThreadProc clears it on exit, so a later thread
    // that gets the same id does not match.
    return ThreadExists() && m_threadId == os::GetCurrentThreadId();
}

void CDvdSubpicPullReader::RestartFromPullThread(REFERENCE_TIME tStart, REFERENCE_TIME tStop) {
    // Only this thread reads the range, at the start of each pass.
    m_tStart = tStart;
    m_tStop = tStop;
    // m_restart makes Receive refuse the rest of this pass, and it makes ThreadProc run Process
    // again from the new range.
    m_restart = true;
}

DWORD CDvdSubpicPullReader::ThreadProc() {
    // Handles commands sent to the worker thread. TM_Start replies first, so the caller is not
    // held for the whole pull.
    m_threadId = os::GetCurrentThreadId();
    for (;;) {
        DWORD cmd = GetRequest();
        switch (cmd) {
        case TM_Exit:
            m_threadId = 0; // a later thread of the process may get this id
            Reply(S_OK);
            return 0;
        case TM_Pause:
            Reply(S_OK);
            break;
        case TM_Start:
            Reply(S_OK);
            do {
                // The flag is cleared before each pass, so a restart asked for during the pass is
                // still seen once that pass ends.
                m_restart = false;
                Process();
            } while (m_restart && !CheckRequest(nullptr));
            break;
        default:
            Reply(static_cast<DWORD>(E_NOTIMPL));
            break;
        }
    }
}

// ---- input pin ----------------------------------------------------------------------------

CDvdSubpicInputPin::CDvdSubpicInputPin(CDvdSubpicDemux* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBasePin(NAME("Vob demux input"), pFilter, pLock, phr, L"Input", PINDIR_INPUT),
      m_pOwner(pFilter) {}

CDvdSubpicInputPin::~CDvdSubpicInputPin() {
    delete m_pReader;
}

// The pin offers exactly one type, MEDIATYPE_Stream with a null subtype. CheckMediaType accepts
// any type, so the real test is the IAsyncReader query in ScanStream.
HRESULT CDvdSubpicInputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    if (iPosition < 0) {
        return E_INVALIDARG;
    }
    if (iPosition > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    pMediaType->InitMediaType();
    pMediaType->SetType(&MEDIATYPE_Stream);
    pMediaType->SetSubtype(&GUID_NULL);
    return S_OK;
}

HRESULT CDvdSubpicInputPin::CheckMediaType(const CMediaType*) {
    return S_OK;
}

// Order: connect the base pin, scan the file (which makes the output pins), and only then create
// the reader. A failed scan fails the connection.
HRESULT CDvdSubpicInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = CBasePin::CompleteConnect(pReceivePin);
    if (FAILED(hr)) {
        return hr;
    }
    hr = m_pOwner->ScanStream(pReceivePin);
    if (FAILED(hr)) {
        return hr;
    }
    IMemAllocator* allocator = nullptr;
    hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                          reinterpret_cast<void**>(&allocator));
    if (FAILED(hr)) {
        return hr;
    }
    // A reader left from an earlier connection is replaced here, not reused.
    delete m_pReader;
    m_pReader = new (std::nothrow) CDvdSubpicPullReader(this);
    if (m_pReader == nullptr) {
        allocator->Release();
        return E_OUTOFMEMORY;
    }
    // The third argument asks for synchronous reads. This pin's allocator reference is released
    // whatever the outcome.
    hr = m_pReader->Connect(pReceivePin, allocator, TRUE);
    allocator->Release();
    if (FAILED(hr)) {
        delete m_pReader;
        m_pReader = nullptr;
    }
    return hr;
}

HRESULT CDvdSubpicInputPin::BreakConnect() {
    HRESULT hr = CBasePin::BreakConnect();
    delete m_pReader; // stops its thread and lets go of the upstream reader
    m_pReader = nullptr;
    // Done after the reader is gone, so no chunk is still being delivered to a pin that is being
    // removed.
    m_pOwner->RemoveOutputPins();
    return hr;
}

HRESULT CDvdSubpicInputPin::Inactive() {
    if (m_pReader != nullptr) {
        // Stops the reader's pull. The input pin reports S_OK even when there is no reader.
        m_pReader->Inactive();
    }
    return S_OK;
}

STDMETHODIMP CDvdSubpicInputPin::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL;
}

// End of stream goes only to the selected pin. When no connected pin is selected, the call returns
// S_FALSE and nothing is sent.
STDMETHODIMP CDvdSubpicInputPin::EndOfStream() {
    CSubpicOutputPin* pin = m_pOwner->SelectedPin();
    if (pin == nullptr) {
        return S_FALSE;
    }
    return pin->DeliverEndOfStream();
}

STDMETHODIMP CDvdSubpicInputPin::BeginFlush() {
    CSubpicOutputPin* pin = m_pOwner->SelectedPin();
    if (pin == nullptr) {
        return S_FALSE;
    }
    // The flag is set only when a pin is selected. Receive reads it to drop chunks that were read
    // before the flush.
    m_bFlushing = TRUE;
    return pin->DeliverBeginFlush();
}

STDMETHODIMP CDvdSubpicInputPin::EndFlush() {
    CSubpicOutputPin* pin = m_pOwner->SelectedPin();
    if (pin == nullptr) {
        return S_FALSE;
    }
    m_bFlushing = FALSE;
    // Partial unit bytes from before the flush must not join the data that follows it.
    m_pOwner->m_parser.ResetRing();
    return pin->DeliverEndFlush();
}

// ---- filter -------------------------------------------------------------------------------

CUnknown* CDvdSubpicDemux::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    // On failure the return is null and *phr gets E_OUTOFMEMORY, when phr is given.
    auto* filter = new (std::nothrow) CDvdSubpicDemux(pUnk, phr);
    if (filter == nullptr && phr != nullptr) {
        *phr = E_OUTOFMEMORY;
    }
    return filter;
}

CDvdSubpicDemux::CDvdSubpicDemux(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(nullptr, pUnk, &m_csFilter, CLSID_DvdSubpicDemux, phr) {
    m_pInput = new (std::nothrow) CDvdSubpicInputPin(this, &m_csFilter, phr);
    if (m_pInput == nullptr && phr != nullptr) {
        *phr = E_OUTOFMEMORY;
    }
}

CDvdSubpicDemux::~CDvdSubpicDemux() {
    // Both lists are deleted, the removed pins too, because they were kept alive until now.
    delete m_pInput; // its reader's thread ends first
    for (CSubpicOutputPin* pin : m_outputs) {
        delete pin;
    }
    for (CSubpicOutputPin* pin : m_removed) {
        delete pin;
    }
}

int CDvdSubpicDemux::GetPinCount() {
    CAutoLock lock(&m_csPins);
    // Index 0 is the input pin and outputs follow it. For example, 3 streams give a count of 4,
    // and GetPin(3) returns m_outputs[2].
    return 1 + static_cast<int>(m_outputs.size());
}

CBasePin* CDvdSubpicDemux::GetPin(int n) {
    CAutoLock lock(&m_csPins);
    if (n == 0) {
        return m_pInput;
    }
    if (n > 0 && static_cast<std::size_t>(n) <= m_outputs.size()) {
        return m_outputs[static_cast<std::size_t>(n - 1)];
    }
    return nullptr;
}

std::int64_t CDvdSubpicDemux::Duration() const {
    return dvdsplit::PtsToTime(static_cast<std::int64_t>(m_lastPts - m_firstPts));
}

HRESULT CDvdSubpicDemux::ScanStream(IPin* pPeer) {
    CheckPointer(pPeer, E_POINTER);
    IAsyncReader* reader = nullptr;
    if (FAILED(pPeer->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))) ||
        reader == nullptr) {
        return E_NOINTERFACE;
    }
    LONGLONG total = 0;
    LONGLONG available = 0;
    // When the length is unknown or negative, the scan sees a file of 0 bytes.
    if (FAILED(reader->Length(&total, &available)) || total < 0) {
        total = 0;
    }
    // Pins from an earlier connection go before the new scan fills the list.
    RemoveOutputPins();
    m_totalLength = static_cast<std::uint64_t>(total);
    auto read = [reader](std::uint64_t offset, std::uint8_t* pack) {
        // A pack counts as read only on S_OK. A short read returns S_FALSE and counts as a
        // failure.
        return reader->SyncRead(static_cast<LONGLONG>(offset), dvdsplit::kPackSize, pack) == S_OK;
    };
    auto pause = [](unsigned ms) { os::Sleep(ms); };
    const dvdsplit::ScanResult scan = dvdsplit::ScanStreams(m_totalLength, read, pause);
    reader->Release();
    m_firstPts = scan.firstPts;
    // When no stream is found, last equals first, so Duration is 0 and no pins are made.
    m_lastPts = scan.found ? scan.lastPts : scan.firstPts;
    if (!scan.found) {
        return scan.result == 0 ? S_OK : S_FALSE;
    }
    HRESULT hr = S_OK;
    {
        CAutoLock lock(&m_csPins);
        for (int i = 0; i < scan.streams && SUCCEEDED(hr); ++i) {
            // Pin ids run on from kFirstSubpictureId: three streams give that id, then +1 and +2.
            // Each pin's name shows its id in hex.
            const BYTE id = static_cast<BYTE>(dvdsplit::kFirstSubpictureId + i);
            wchar_t name[32];
            std::swprintf(name, 32, L"Subpic 0x%x", static_cast<unsigned>(id));
            auto* pin = new (std::nothrow) CSubpicOutputPin(this, &m_csFilter, &hr, name, id);
            if (pin == nullptr) {
                hr = E_OUTOFMEMORY;
                break;
            }
            m_outputs.push_back(pin);
        }
    }
    IncrementPinVersion();
    m_parser.ResetRing();
    return hr;
}

void CDvdSubpicDemux::RemoveOutputPins() {
    std::vector<CSubpicOutputPin*> pins;
    {
        CAutoLock lock(&m_csPins);
        // The list is emptied under the lock, but the pins are disconnected outside it, so the
        // pull thread's lookups are not blocked by the disconnects.
        pins.swap(m_outputs);
    }
    for (CSubpicOutputPin* pin : pins) {
        IPin* peer = pin->GetConnected();
        if (peer != nullptr) {
            // The extra reference keeps the peer alive through its own Disconnect.
            peer->AddRef();
            peer->Disconnect();
            pin->Disconnect();
            peer->Release();
        }
    }
    {
        CAutoLock lock(&m_csPins);
        // Someone may still hold a removed pin: it lives as long as the filter.
        m_removed.insert(m_removed.end(), pins.begin(), pins.end());
    }
    {
        CAutoLock lock(&m_csPositions);
        // The seeking owner may be one of the removed pins, so ownership is cleared.
        m_pSeekingOwner = nullptr;
    }
    m_selected = 0;
    if (!pins.empty()) {
        IncrementPinVersion();
    }
}

CSubpicOutputPin* CDvdSubpicDemux::SelectedPin() {
    const BYTE id = m_selected;
    CAutoLock lock(&m_csPins);
    for (CSubpicOutputPin* pin : m_outputs) {
        if (pin->StreamId() == id) {
            return pin->IsConnected() ? pin : nullptr;
        }
    }
    return nullptr;
}

STDMETHODIMP CDvdSubpicDemux::Pause() {
    CAutoLock lock(&m_csFilter);
    // Only the move from Stopped resets the parser and repositions at the stored start. Pausing
    // from Running only returns the base result.
    const bool wasStopped = m_State == State_Stopped;
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr) || !wasStopped) {
        return hr;
    }
    m_parser.ResetRing();
    dvdsplit::Positions positions;
    {
        CAutoLock positionsLock(&m_csPositions);
        positions = m_positions;
    }
    // With no reader thread yet, Reposition creates one through Active.
    Reposition(positions);
    return hr;
}

HRESULT CDvdSubpicDemux::Reposition(const dvdsplit::Positions& positions) {
    // One reposition at a time; the pull thread never takes this lock.
    CAutoLock filterLock(&m_csFilter);
    // A seek made from the pull thread itself, while it is handling a chunk, cannot wait for that
    // thread to pause.
    CDvdSubpicPullReader* reader = m_pInput->Reader();
    const bool onPullThread = reader != nullptr && reader->OnPullThread();
    const bool wasPulling = reader != nullptr && reader->IsPulling();
    if (wasPulling) {
        // The flush releases a delivery blocked downstream, so the thread hears the pause.
        m_pInput->BeginFlush();
        if (!onPullThread) {
            // Pausing from the pull thread itself would wait for a reply that thread can never
            // give.
            reader->PauseThread();
        }
        m_pInput->EndFlush();
    }
    std::uint64_t offset = 0;
    {
        CAutoLock lock(&m_csPositions);
        m_positions = positions;
        // The byte offset is derived from the start time, the scanned duration and the file
        // length.
        m_byteOffset = dvdsplit::SeekByteOffset(positions.start, Duration(), m_totalLength);
        offset = m_byteOffset;
    }
    if (reader == nullptr) {
        return S_OK;
    }
    const REFERENCE_TIME tStart = BytesToReaderTime(offset);
    // Read to the end: the largest stop whole bytes count (the pull pin rounds a stop up to a
    // whole byte, which the largest time itself would overflow).
    const REFERENCE_TIME tStop =
        (std::numeric_limits<REFERENCE_TIME>::max() - UNITS) / UNITS * UNITS;
    // Cleared so that the end of the new range is passed downstream again.
    m_bEndedPastStop = false;
    if (onPullThread) {
        reader->RestartFromPullThread(tStart, tStop);
        return S_OK;
    }
    reader->Seek(tStart, tStop);
    if (!reader->ThreadExists()) {
        // This is the first run after a connection: Active creates the thread.
        return reader->Active();
    }
    if (wasPulling) {
        // A thread that was idle and paused stays paused, set at the new range.
        return reader->StartThread();
    }
    return S_OK;
}

HRESULT CDvdSubpicDemux::HandleChunk(IMediaSample* pSample) {
    BYTE* data = nullptr;
    if (FAILED(pSample->GetPointer(&data))) {
        return E_POINTER;
    }
    const LONG length = pSample->GetActualDataLength();
    // The pin is looked up once per chunk. DeliverUnit reads it from m_pDelivering while the
    // parser calls back into the filter.
    CSubpicOutputPin* pin = SelectedPin();
    m_pDelivering = pin;
    const auto outcome =
        m_parser.HandleChunk(data, length, pin != nullptr ? pin->StreamId() : BYTE{0}, *this);
    m_pDelivering = nullptr;
    if (outcome == dvdsplit::CSubpicParser::Outcome::More && pin != nullptr) {
        // This pushes out a batch the queue holds back until it is full, so the chunk's units are
        // not delayed.
        pin->SendAnyway();
        return S_OK;
    }
    return S_FALSE;
}

bool CDvdSubpicDemux::DeliverUnit(const std::uint8_t* data, std::size_t length, std::uint32_t pts) {
    CSubpicOutputPin* pin = m_pDelivering;
    if (pin == nullptr) {
        return false;
    }
    dvdsplit::Positions positions;
    {
        CAutoLock lock(&m_csPositions);
        positions = m_positions;
    }
    // StampUnit gives the unit's time relative to the first PTS and the current range, plus a flag
    // for a unit past the stop.
    const dvdsplit::UnitStamp stamp = dvdsplit::StampUnit(pts, m_firstPts, positions);
    // A unit too large for a sample is refused and lost; reading goes on.
    pin->DeliverUnit(data, static_cast<LONG>(length), stamp.time);
    if (stamp.past) {
        // The flag is set before the end of stream is queued, so the reader's own end of file does
        // not repeat it. This method returns true only for such a unit.
        m_bEndedPastStop = true;
        pin->DeliverEndOfStream();
        pin->SendAnyway();
        return true;
    }
    return false;
}
