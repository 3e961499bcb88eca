/*
 * One output pin per subpicture stream. It also answers IMediaSeeking for the whole filter,
 * reading and writing the filter's shared positions under m_csPositions. While active and
 * connected, the pin owns a COutputQueue with its own thread, which holds samples until a batch of
 * ten is ready unless SendAnyway is called. DeliverUnit copies each unit into a sample and gives
 * it a one-unit time span. The first sample after activation or a flush is marked as a
 * discontinuity, and a NewSegment with the current range comes before it. End of stream and
 * flushes go to the queue only when one exists. The first pin to set media time or a rate becomes
 * the seeking owner, and only that owner can change the rate.
 */
#include "SubpicOutputPin.h"

#include "DvdSubpicDemux.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

// CheckCapabilities returns S_FALSE when any requested bit lies outside this set.
constexpr DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

// The output queue's batches: exactly this many samples, unless told to send at once.
constexpr LONG kBatch = 10;

// Sums of positions stay inside the 64-bit range.
LONGLONG SaturatedAdd(LONGLONG a, LONGLONG b) {
    LONGLONG sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        // Only a positive b can overflow upward. For example, max + 1 gives max, and min + (-1)
        // gives min.
        return b > 0 ? std::numeric_limits<LONGLONG>::max() : std::numeric_limits<LONGLONG>::min();
    }
    return sum;
}

} // namespace

CSubpicOutputPin::CSubpicOutputPin(CDvdSubpicDemux* pFilter, CCritSec* pLock, HRESULT* phr,
                                   LPCWSTR pName, BYTE streamId)
    : CBaseOutputPin(NAME("Vob demux subpicture output"), pFilter, pLock, phr, pName),
      m_streamId(streamId), m_pDemux(pFilter) {}

CSubpicOutputPin::~CSubpicOutputPin() {
    // exchange clears the shared pointer before the queue is deleted.
    delete m_pOutputQueue.exchange(nullptr);
}

HRESULT CSubpicOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking) {
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Offers two types, Video at 0 and MPEG2_PES at 1. Both have the DVD subpicture subtype and the
// MPEG2Video format type, with no format block.
HRESULT CSubpicOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    if (iPosition < 0) {
        return E_INVALIDARG;
    }
    if (iPosition > 1) {
        return VFW_S_NO_MORE_ITEMS;
    }
    pMediaType->InitMediaType();
    pMediaType->SetType(iPosition == 0 ? &MEDIATYPE_Video : &MEDIATYPE_MPEG2_PES);
    pMediaType->SetSubtype(&MEDIASUBTYPE_DVD_SUBPICTURE);
    pMediaType->SetFormatType(&FORMAT_MPEG2Video);
    return S_OK;
}

HRESULT CSubpicOutputPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    // Any of the four major types is accepted with the DVD subpicture subtype. The format block is
    // not checked.
    const bool major = pmt->majortype == MEDIATYPE_DVD_ENCRYPTED_PACK ||
                       pmt->majortype == MEDIATYPE_MPEG2_PACK ||
                       pmt->majortype == MEDIATYPE_MPEG2_PES || pmt->majortype == MEDIATYPE_Video;
    return major && pmt->subtype == MEDIASUBTYPE_DVD_SUBPICTURE ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSubpicOutputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
    // The stream of the pin connected last is the one delivered.
    m_pDemux->Select(m_streamId);
    return hr;
}

// The downstream request is ignored: the pin asks for 30 buffers of 64 KB with alignment 1.
// DeliverUnit refuses a unit larger than the sample it actually gets.
HRESULT CSubpicOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES*) {
    CheckPointer(pAlloc, E_POINTER);
    ALLOCATOR_PROPERTIES request{};
    request.cBuffers = 30;
    request.cbBuffer = 65536;
    request.cbAlign = 1;
    request.cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(&request, &actual);
}

HRESULT CSubpicOutputPin::Active() {
    // Set even when the pin is unconnected, so the first sample after any activation carries a
    // NewSegment.
    m_bDiscontinuity = 1;
    if (!IsConnected()) {
        return S_OK;
    }
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) {
        return hr;
    }
    hr = S_OK;
    // Arguments: no auto mode, a queue thread of its own, batches of exactly kBatch, and a list of
    // kBatch. Any earlier queue is replaced and deleted.
    auto* queue = new (std::nothrow) COutputQueue(GetConnected(), &hr, FALSE, TRUE, kBatch, TRUE,
                                                  kBatch, THREAD_PRIORITY_NORMAL, false);
    if (queue == nullptr) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        delete queue;
        return hr;
    }
    delete m_pOutputQueue.exchange(queue);
    return S_OK;
}

HRESULT CSubpicOutputPin::Inactive() {
    HRESULT hr = CBaseOutputPin::Inactive();
    // The base Inactive runs first, then the queue is cleared and deleted.
    delete m_pOutputQueue.exchange(nullptr);
    return hr;
}

HRESULT CSubpicOutputPin::DeliverEndOfStream() {
    COutputQueue* queue = m_pOutputQueue;
    if (queue != nullptr) {
        // Every forwarder returns S_OK, even when there is no queue.
        queue->EOS();
    }
    return S_OK;
}

HRESULT CSubpicOutputPin::DeliverBeginFlush() {
    COutputQueue* queue = m_pOutputQueue;
    if (queue != nullptr) {
        queue->BeginFlush();
    }
    return S_OK;
}

HRESULT CSubpicOutputPin::DeliverEndFlush() {
    COutputQueue* queue = m_pOutputQueue;
    if (queue != nullptr) {
        queue->EndFlush();
    }
    // The next delivered sample then carries a discontinuity and a fresh NewSegment.
    m_bDiscontinuity = 1;
    return S_OK;
}

STDMETHODIMP CSubpicOutputPin::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL;
}

STDMETHODIMP CSubpicOutputPin::Notify(IBaseFilter*, Quality q) {
    CAutoLock lock(&m_csQuality);
    m_lastLate = q.Late;
    return S_OK;
}

void CSubpicOutputPin::SendAnyway() {
    COutputQueue* queue = m_pOutputQueue;
    if (queue != nullptr) {
        // With exact batches, fewer than ten samples wait in the queue until this call.
        queue->SendAnyway();
    }
}

HRESULT CSubpicOutputPin::DeliverUnit(const BYTE* data, LONG length, REFERENCE_TIME t) {
    COutputQueue* queue = m_pOutputQueue;
    if (!IsConnected() || queue == nullptr) {
        // Units go nowhere while the pin is unconnected or inactive, and the result is then
        // S_FALSE.
        return S_FALSE;
    }
    IMediaSample* sample = nullptr;
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) {
        return hr;
    }
    if (sample->GetSize() < length) {
        sample->Release();
        return E_INVALIDARG;
    }
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    std::memcpy(buffer, data, static_cast<std::size_t>(length));
    sample->SetActualDataLength(length);
    // exchange makes sure exactly one sample claims the pending discontinuity.
    if (m_bDiscontinuity.exchange(0) != 0) {
        sample->SetDiscontinuity(TRUE);
        dvdsplit::Positions positions;
        {
            CAutoLock lock(&m_pDemux->m_csPositions);
            positions = m_pDemux->m_positions;
        }
        queue->NewSegment(positions.start, positions.stop, positions.rate);
    }
    REFERENCE_TIME start = t;
    // For example, t = 5,000,000 gives stop 5,000,001. At the top of the range the stop saturates
    // instead of wrapping.
    REFERENCE_TIME stop = SaturatedAdd(t, 1);
    sample->SetTime(&start, &stop);
    // The queue takes over the sample's reference, so it is not released here.
    return queue->Receive(sample);
}

bool CSubpicOutputPin::ClaimOwnership() {
    CAutoLock lock(&m_pDemux->m_csPositions);
    // The first pin to claim becomes the owner, and the return tells whether this pin is the
    // owner. Ownership ends through SetTimeFormat(TIME_FORMAT_NONE) or RemoveOutputPins.
    if (m_pDemux->m_pSeekingOwner == nullptr) {
        m_pDemux->m_pSeekingOwner = this;
    }
    return m_pDemux->m_pSeekingOwner == this;
}

// ---- IMediaSeeking ------------------------------------------------------------------------

STDMETHODIMP CSubpicOutputPin::GetCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    *pCapabilities = kCapabilities;
    return S_OK;
}

STDMETHODIMP CSubpicOutputPin::CheckCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    // For example, asking for AM_SEEKING_CanPlayBackwards gives S_FALSE. *pCapabilities itself is
    // left unchanged.
    return (*pCapabilities & ~kCapabilities) != 0 ? S_FALSE : S_OK;
}

STDMETHODIMP CSubpicOutputPin::SetTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    if (*pFormat == TIME_FORMAT_MEDIA_TIME) {
        // Media time is allowed only to the owner. Any other pin gets E_NOTIMPL.
        return ClaimOwnership() ? S_OK : E_NOTIMPL;
    }
    if (*pFormat == TIME_FORMAT_NONE) {
        CAutoLock lock(&m_pDemux->m_csPositions);
        if (m_pDemux->m_pSeekingOwner == this) {
            m_pDemux->m_pSeekingOwner = nullptr;
        }
        return S_OK;
    }
    return E_NOTIMPL;
}

STDMETHODIMP CSubpicOutputPin::GetDuration(LONGLONG* pDuration) {
    CheckPointer(pDuration, E_POINTER);
    *pDuration = m_pDemux->Duration();
    return S_OK;
}

STDMETHODIMP CSubpicOutputPin::GetStopPosition(LONGLONG* pStop) {
    CheckPointer(pStop, E_POINTER);
    CAutoLock lock(&m_pDemux->m_csPositions);
    *pStop = m_pDemux->m_positions.stop;
    return S_OK;
}

STDMETHODIMP CSubpicOutputPin::GetCurrentPosition(LONGLONG*) {
    return E_NOTIMPL;
}

STDMETHODIMP CSubpicOutputPin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags,
                                            LONGLONG* pStop, DWORD dwStopFlags) {
    // A null pointer is rejected only when its positioning bits are set.
    const DWORD current = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stop = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    if ((current != 0 && pCurrent == nullptr) || (stop != 0 && pStop == nullptr)) {
        return E_POINTER;
    }
    dvdsplit::Positions p;
    {
        CAutoLock lock(&m_pDemux->m_csPositions);
        p = m_pDemux->m_positions;
    }
    if (current == AM_SEEKING_AbsolutePositioning) {
        p.start = *pCurrent;
    } else if (current == AM_SEEKING_RelativePositioning) {
        p.start = SaturatedAdd(p.start, *pCurrent);
    }
    if (stop == AM_SEEKING_AbsolutePositioning) {
        p.stop = *pStop;
    } else if (stop == AM_SEEKING_RelativePositioning) {
        p.stop = SaturatedAdd(p.stop, *pStop);
    } else if (stop == AM_SEEKING_IncrementalPositioning) {
        // An incremental stop counts from the new start. For example, start 10 s and increment 5 s
        // give a stop of 15 s.
        p.stop = SaturatedAdd(p.start, *pStop);
    }
    // Any current flag, even one with no positioning bits, repositions with the whole range.
    // Reposition's result is not returned.
    if (dwCurrentFlags != 0) {
        m_pDemux->Reposition(p);
        return S_OK;
    }
    if (dwStopFlags != 0) {
        // A stop-only change skips the reposition and affects only the stamping of later units.
        CAutoLock lock(&m_pDemux->m_csPositions);
        m_pDemux->m_positions.stop = p.stop;
        return S_OK;
    }
    return S_FALSE;
}

STDMETHODIMP CSubpicOutputPin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    CheckPointer(pCurrent, E_POINTER);
    CheckPointer(pStop, E_POINTER);
    CAutoLock lock(&m_pDemux->m_csPositions);
    *pCurrent = m_pDemux->m_positions.start;
    *pStop = m_pDemux->m_positions.stop;
    return S_OK;
}

STDMETHODIMP CSubpicOutputPin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    // The available span is always 0 to the scanned duration. A null out-pointer is skipped.
    if (pEarliest != nullptr) {
        *pEarliest = 0;
    }
    if (pLatest != nullptr) {
        *pLatest = m_pDemux->Duration();
    }
    return S_OK;
}

STDMETHODIMP CSubpicOutputPin::SetRate(double dRate) {
    // A rate divides every time stamp: only a finite rate above 0 makes sense of them.
    if (!std::isfinite(dRate) || dRate <= 0.0) {
        return E_INVALIDARG;
    }
    // A pin that is not the owner still gets S_OK, but the rate is left unchanged. An accepted
    // rate reaches downstream with the next NewSegment.
    if (ClaimOwnership()) {
        CAutoLock lock(&m_pDemux->m_csPositions);
        m_pDemux->m_positions.rate = dRate;
    }
    return S_OK;
}

STDMETHODIMP CSubpicOutputPin::GetRate(double* pdRate) {
    CheckPointer(pdRate, E_POINTER);
    CAutoLock lock(&m_pDemux->m_csPositions);
    *pdRate = m_pDemux->m_positions.rate;
    return S_OK;
}
