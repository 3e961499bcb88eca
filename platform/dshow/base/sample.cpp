// Media samples and allocators.
#include "dshow/base/filter.h"

#include <cstdlib>

// ---- CMediaSample ----------------------------------------------------------------------------

CMediaSample::CMediaSample(LPCTSTR, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer,
                           LONG length)
    : m_pBuffer(pBuffer), m_lActual(length), m_cbBuffer(length), m_pAllocator(pAllocator) {
    if (length < 0 && phr != nullptr) {
        *phr = VFW_E_BUFFER_OVERFLOW;
        m_cbBuffer = 0;
        m_lActual = 0;
    }
}

// The sample owns the media type copy that SetMediaType made and frees it here; a sample that went
// back through Release holds none.
CMediaSample::~CMediaSample() {
    if (m_pMediaType != nullptr) {
        DeleteMediaType(m_pMediaType);
    }
}

// Only IMediaSample and IUnknown are answered; for any other interface the out pointer is cleared
// and E_NOINTERFACE is returned.
STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSample || riid == IID_IUnknown) {
        return GetInterface(static_cast<IMediaSample*>(this), ppv);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() {
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) CMediaSample::Release() {
    // Reaching zero does not delete the sample: it goes to its allocator's ReleaseBuffer, which
    // puts it back on the free list. GetBuffer sets the count to 1 again when the sample is handed
    // out next.
    LONG left = --m_cRef;
    if (left == 0) {
        // Back to the allocator, with no times, flags or type for its next user.
        if (m_pMediaType != nullptr) {
            DeleteMediaType(m_pMediaType);
            m_pMediaType = nullptr;
        }
        m_dwFlags = 0;
        // ReleaseBuffer ends by dropping the allocator reference taken in GetBuffer, so nothing
        // after this line touches the allocator; only the local count is returned.
        m_pAllocator->ReleaseBuffer(this);
    }
    return static_cast<ULONG>(left);
}

HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
    // Points the sample at caller memory and counts the whole buffer as filled: SetPointer(p,
    // 4096) makes both GetSize and GetActualDataLength 4096.
    if (cBytes < 0) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    m_pBuffer = ptr;
    m_cbBuffer = cBytes;
    m_lActual = cBytes;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer) {
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = m_pBuffer;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() {
    return m_cbBuffer;
}

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    CheckPointer(pTimeStart, E_POINTER);
    CheckPointer(pTimeEnd, E_POINTER);
    // Sample_TimeValid comes only from SetTime, and Release clears it, so a reused sample reports
    // no time until it is given one.
    if ((m_dwFlags & Sample_TimeValid) == 0) {
        return VFW_E_SAMPLE_TIME_NOT_SET;
    }
    *pTimeStart = m_Start;
    // With only a start, the end is given as start plus one and VFW_S_NO_STOP_TIME, a success
    // code, is returned: a start of 5000 yields 5000 to 5001.
    if ((m_dwFlags & Sample_StopValid) == 0) {
        *pTimeEnd = m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeEnd = m_End;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    // A null start clears both times whatever pTimeEnd holds. A start without an end keeps the old
    // m_End value but marks it invalid, so GetTime ignores it.
    if (pTimeStart == nullptr) {
        m_dwFlags &= ~(Sample_TimeValid | Sample_StopValid);
        return S_OK;
    }
    m_Start = *pTimeStart;
    m_dwFlags |= Sample_TimeValid;
    if (pTimeEnd != nullptr) {
        m_End = *pTimeEnd;
        m_dwFlags |= Sample_StopValid;
    } else {
        m_dwFlags &= ~Sample_StopValid;
    }
    return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() {
    // S_OK when the flag is set and S_FALSE otherwise; IsPreroll and IsDiscontinuity follow the
    // same pattern.
    return (m_dwFlags & Sample_SyncPoint) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
    bIsSyncPoint ? m_dwFlags |= Sample_SyncPoint : m_dwFlags &= ~Sample_SyncPoint;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll() {
    return (m_dwFlags & Sample_Preroll) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll) {
    bIsPreroll ? m_dwFlags |= Sample_Preroll : m_dwFlags &= ~Sample_Preroll;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() {
    return m_lActual;
}

STDMETHODIMP CMediaSample::SetActualDataLength(LONG lActual) {
    // The data length may be anything from zero up to the buffer size. With a 1024-byte buffer,
    // 1024 is accepted, while 1025 or -1 give VFW_E_BUFFER_OVERFLOW and leave the length
    // unchanged.
    if (lActual < 0 || lActual > m_cbBuffer) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    m_lActual = lActual;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    CheckPointer(ppMediaType, E_POINTER);
    // A type is reported only while Sample_TypeChanged is set. The caller gets its own copy from
    // CreateMediaType, and the sample keeps m_pMediaType.
    if ((m_dwFlags & Sample_TypeChanged) == 0 || m_pMediaType == nullptr) {
        *ppMediaType = nullptr;
        return S_FALSE;
    }
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    // The earlier type is dropped first, so a failed copy leaves the sample with no type and the
    // flag cleared, not with the old type.
    if (m_pMediaType != nullptr) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
    if (pMediaType == nullptr) {
        m_dwFlags &= ~Sample_TypeChanged;
        return S_OK;
    }
    m_pMediaType = CreateMediaType(pMediaType);
    if (m_pMediaType == nullptr) {
        m_dwFlags &= ~Sample_TypeChanged;
        return E_OUTOFMEMORY;
    }
    m_dwFlags |= Sample_TypeChanged;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() {
    return (m_dwFlags & Sample_Discontinuity) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
    bDiscontinuity ? m_dwFlags |= Sample_Discontinuity : m_dwFlags &= ~Sample_Discontinuity;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    CheckPointer(pTimeStart, E_POINTER);
    CheckPointer(pTimeEnd, E_POINTER);
    if ((m_dwFlags & Sample_MediaTimeValid) == 0) {
        return VFW_E_MEDIA_TIME_NOT_SET;
    }
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaEnd;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    // As in SetTime, a null start clears the media times. Otherwise an end is required and must
    // not precede the start: 10..10 is accepted, while 10..9 returns VFW_E_START_TIME_AFTER_END
    // and stores nothing.
    if (pTimeStart == nullptr) {
        m_dwFlags &= ~Sample_MediaTimeValid;
        return S_OK;
    }
    CheckPointer(pTimeEnd, E_POINTER);
    if (*pTimeEnd < *pTimeStart) {
        return VFW_E_START_TIME_AFTER_END;
    }
    m_MediaStart = *pTimeStart;
    m_MediaEnd = *pTimeEnd;
    m_dwFlags |= Sample_MediaTimeValid;
    return S_OK;
}

// ---- CBaseAllocator --------------------------------------------------------------------------

CBaseAllocator::CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL, BOOL)
    : CUnknown(pName, pUnk, phr) {}

CBaseAllocator::~CBaseAllocator() = default;

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    // IMemAllocator is answered here; everything else, IUnknown included, goes to CUnknown.
    if (riid == IID_IMemAllocator) {
        return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                           ALLOCATOR_PROPERTIES* pActual) {
    CheckPointer(pRequest, E_POINTER);
    CheckPointer(pActual, E_POINTER);
    CAutoLock lock(&m_cs);
    // Properties change only while the allocator is decommitted and every sample is back
    // (m_lAllocated equals the free list size). The request is stored as given and copied to
    // pActual, and m_bChanged tells the next Alloc to rebuild.
    if (m_bCommitted) {
        return VFW_E_ALREADY_COMMITTED;
    }
    if (m_lAllocated != static_cast<LONG>(m_lFree.size())) {
        return VFW_E_BUFFERS_OUTSTANDING;
    }
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) {
        return E_INVALIDARG;
    }
    *pActual = *pRequest;
    m_lSize = pRequest->cbBuffer;
    m_lCount = pRequest->cBuffers;
    m_lAlignment = pRequest->cbAlign;
    m_lPrefix = pRequest->cbPrefix;
    m_bChanged = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    CheckPointer(pProps, E_POINTER);
    CAutoLock lock(&m_cs);
    pProps->cbBuffer = m_lSize;
    pProps->cBuffers = m_lCount;
    pProps->cbAlign = m_lAlignment;
    pProps->cbPrefix = m_lPrefix;
    return S_OK;
}

HRESULT CBaseAllocator::Alloc() {
    // Nothing is allocated here; the check only refuses a commit until SetProperties has given a
    // positive count and size.
    if (m_lCount <= 0 || m_lSize <= 0) {
        return VFW_E_SIZENOTSET;
    }
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Commit() {
    CAutoLock lock(&m_cs);
    if (m_bCommitted) {
        return S_OK;
    }
    if (m_bDecommitInProgress) {
        // Samples never went back: the memory is still there.
        m_bDecommitInProgress = FALSE;
        m_bCommitted = TRUE;
        return S_OK;
    }
    // Derived allocators build their samples and fill m_lFree in Alloc. m_bCommitted is set only
    // on success, so a failed commit can be tried again.
    HRESULT hr = Alloc();
    if (FAILED(hr)) {
        return hr;
    }
    m_bCommitted = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Decommit() {
    CAutoLock lock(&m_cs);
    if (!m_bCommitted) {
        return S_OK;
    }
    m_bCommitted = FALSE;
    // Memory is released at once only when no sample is out. Otherwise m_bDecommitInProgress hands
    // Free to the ReleaseBuffer that returns the last sample, and a Commit before then reuses
    // everything.
    if (m_lAllocated == static_cast<LONG>(m_lFree.size())) {
        Free();
    } else {
        m_bDecommitInProgress = TRUE;
    }
    m_freeChanged.notify_all(); // waiting GetBuffer calls give up
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*,
                                       DWORD dwFlags) {
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = nullptr;
    CMediaSample* sample = nullptr;
    {
        CAutoLock lock(&m_cs);
        // The commit state is checked again after every wake-up, so a Decommit during the wait
        // ends it with VFW_E_NOT_COMMITTED. Without AM_GBF_NOWAIT the call blocks until a sample
        // is freed or the allocator is decommitted. The time arguments are ignored.
        for (;;) {
            if (!m_bCommitted) {
                return VFW_E_NOT_COMMITTED;
            }
            if (!m_lFree.empty()) {
                sample = m_lFree.front();
                m_lFree.pop_front();
                break;
            }
            if (dwFlags & AM_GBF_NOWAIT) {
                return VFW_E_TIMEOUT;
            }
            m_freeChanged.wait(m_cs);
        }
        // The count is set under the lock before the sample leaves; its Release reaching zero
        // later is what brings it back through ReleaseBuffer.
        sample->m_cRef = 1;
    }
    // Each sample out keeps the allocator alive until it comes back.
    AddRef();
    *ppBuffer = sample;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    {
        CAutoLock lock(&m_cs);
        // The sample rejoins the back of the free list, so buffers are handed out again in the
        // order they came back.
        m_lFree.push_back(static_cast<CMediaSample*>(pSample));
        // A deferred decommit finishes here: once the last outstanding sample is back, the counts
        // match and Free runs.
        if (m_bDecommitInProgress && m_lAllocated == static_cast<LONG>(m_lFree.size())) {
            Free();
            m_bDecommitInProgress = FALSE;
        }
        m_freeChanged.notify_all();
    }
    // The reference taken in GetBuffer is dropped only after the lock's scope has closed, so the
    // lock is not held if this is the last reference.
    Release();
    return S_OK;
}

// ---- CMemAllocator ---------------------------------------------------------------------------

CMemAllocator::CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(pName, pUnk, phr) {}

CMemAllocator::~CMemAllocator() {
    // Free keeps the memory, so after Decommit the destructor calls ReallyFree to delete the
    // samples and the block.
    Decommit();
    ReallyFree();
}

CUnknown* CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    return new CMemAllocator(NAME("CMemAllocator"), pUnk, phr);
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                          ALLOCATOR_PROPERTIES* pActual) {
    CheckPointer(pRequest, E_POINTER);
    CheckPointer(pActual, E_POINTER);
    ALLOCATOR_PROPERTIES request = *pRequest;
    // No alignment asked means any: bytes.
    if (request.cbAlign == 0) {
        request.cbAlign = 1;
    }
    // The alignment must be a positive power of two: 16 & 15 is 0 and passes, while 12 & 11 is 8
    // and gives VFW_E_BADALIGN.
    if (request.cbAlign < 0 || (request.cbAlign & (request.cbAlign - 1)) != 0) {
        return VFW_E_BADALIGN;
    }
    // Each buffer, with its prefix, starts on the alignment.
    LONG size = request.cbBuffer + request.cbPrefix;
    // Example: cbBuffer 1001, cbPrefix 8, cbAlign 16 gives size 1009 and rem 1, so size becomes
    // 1024 and cbBuffer 1016, which the caller sees in pActual.
    LONG rem = size % request.cbAlign;
    if (rem != 0) {
        size += request.cbAlign - rem;
    }
    request.cbBuffer = size - request.cbPrefix;
    return CBaseAllocator::SetProperties(&request, pActual);
}

HRESULT CMemAllocator::Alloc() {
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr)) {
        return hr;
    }
    if (m_pBuffer != nullptr && !m_bChanged) {
        return S_OK; // the samples of the last commit still fit
    }
    // The old block and samples go before a new layout is built. SetProperties allows a change
    // only when every sample is back.
    ReallyFree();
    LONG align = m_lAlignment > 0 ? m_lAlignment : 1;
    size_t each = static_cast<size_t>(m_lSize) + static_cast<size_t>(m_lPrefix);
    size_t total = each * static_cast<size_t>(m_lCount);
    // The alignment is raised to at least pointer size, and the total is rounded up to a multiple
    // of it, as std::aligned_alloc requires. Example: cbBuffer 1016, prefix 8, count 4, align 16
    // gives each 1024, total 4096, rounded 4096.
    size_t alignment =
        static_cast<size_t>(align) < sizeof(void*) ? sizeof(void*) : static_cast<size_t>(align);
    size_t rounded = (total + alignment - 1) / alignment * alignment;
    m_pBuffer =
        static_cast<LPBYTE>(std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded));
    if (m_pBuffer == nullptr) {
        return E_OUTOFMEMORY;
    }
    // Left as the system gives it: a buffer's content is what its user writes (up to the
    // sample's data length), and most buffers are far larger than what fills them. Writing them
    // all here faulted every page in at each graph's pause, which with many graphs starting in
    // one process held a start back by hundreds of milliseconds.
    for (LONG i = 0; i < m_lCount; ++i) {
        HRESULT hrSample = S_OK;
        // Sample i's data starts after the prefix of its own slot: with each 1024 and prefix 8,
        // sample 2 starts at offset 2056. The prefix bytes lie outside what GetPointer and GetSize
        // report.
        auto* sample = new CMediaSample(
            NAME("Sample"), this, &hrSample,
            m_pBuffer + each * static_cast<size_t>(i) + static_cast<size_t>(m_lPrefix), m_lSize);
        m_samples.push_back(sample);
        // Each sample is listed twice: m_samples owns it for deletion, and m_lFree holds it while
        // it is not handed out.
        m_lFree.push_back(sample);
    }
    m_lAllocated = m_lCount;
    m_bChanged = FALSE;
    return S_OK;
}

void CMemAllocator::Free() {
    // The memory is kept for the next commit of the same properties; it goes with the
    // allocator or when the properties change.
}

void CMemAllocator::ReallyFree() {
    // The free list and m_lAllocated are emptied too, so the two counts compared by SetProperties
    // and Decommit stay equal (0 and 0) once the memory is gone.
    for (CMediaSample* s : m_samples) {
        delete s;
    }
    m_samples.clear();
    m_lFree.clear();
    m_lAllocated = 0;
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
}
