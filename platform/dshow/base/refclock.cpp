/*
 * Reference clock that reports a steady, never decreasing time in 100 ns units and signals handles
 * when advise times come due. AdviseTime and AdvisePeriodic store entries by cookie in a map under
 * m_mutex, and the first advise starts a single advise thread. Each change bumps m_changes and
 * notifies the condition variable so the thread scans again. The thread signals due handles, drops
 * one-shot entries, moves periodic ones forward, and sleeps until the earliest due time, at most
 * one second. Shutdown sets the exit flag and joins the thread.
 */
#include "dshow/base/refclock.h"

#include "com/objbase.h"

#include <chrono>

CBaseReferenceClock::CBaseReferenceClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CUnknown(pName, pUnk) {
    (void)phr;
}

CBaseReferenceClock::~CBaseReferenceClock() {
    // The derived destructor calls Shutdown as well; a second call finds the exit flag set and the
    // thread already joined, so it does nothing more.
    Shutdown();
}

void CBaseReferenceClock::Shutdown() {
    RequestExit();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CBaseReferenceClock::RequestExit() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the first request bumps the change count and wakes the thread.
    if (!m_bExit) {
        m_bExit = true;
        ++m_changes;
        m_changed.notify_all();
    }
}

HRESULT CBaseReferenceClock::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IReferenceClock) {
        return GetInterface(static_cast<IReferenceClock*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

REFERENCE_TIME CBaseReferenceClock::GetPrivateTime() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Nanoseconds divided by 100 give REFERENCE_TIME units: 1500 ns reads as 15.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

STDMETHODIMP CBaseReferenceClock::GetTime(REFERENCE_TIME* pTime) {
    CheckPointer(pTime, E_POINTER);
    REFERENCE_TIME t = GetPrivateTime();
    std::lock_guard<std::mutex> lock(m_mutex);
    // If the private time reads 100 after 120 was returned, 120 is returned again.
    if (t < m_rtLastGotTime) {
        t = m_rtLastGotTime; // never backwards
    }
    m_rtLastGotTime = t;
    *pTime = t;
    return S_OK;
}

STDMETHODIMP CBaseReferenceClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                             HEVENT hEvent, DWORD_PTR* pdwAdviseCookie) {
    CheckPointer(pdwAdviseCookie, E_POINTER);
    *pdwAdviseCookie = 0;
    // The due time is absolute on this clock: base 1000 plus stream 500 is due at 1500.
    REFERENCE_TIME due = baseTime + streamTime;
    if (hEvent == 0 || due <= 0 || streamTime < 0) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every advise gets a fresh cookie from the counter; the same counter serves one-shot and
    // periodic entries.
    DWORD_PTR cookie = m_nextCookie++;
    m_advises[cookie] = Advise{due, 0, reinterpret_cast<HANDLE>(hEvent)};
    *pdwAdviseCookie = cookie;
    // The thread starts on the first advise and stays joinable until Shutdown, so only one is ever
    // started.
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { AdviseThread(); });
    }
    ++m_changes;
    m_changed.notify_all();
    return S_OK;
}

STDMETHODIMP CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME startTime,
                                                 REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                                 DWORD_PTR* pdwAdviseCookie) {
    CheckPointer(pdwAdviseCookie, E_POINTER);
    *pdwAdviseCookie = 0;
    // The period must be positive, because a period of zero marks a one-shot entry in the advise
    // thread.
    if (hSemaphore == 0 || startTime <= 0 || periodTime <= 0) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    DWORD_PTR cookie = m_nextCookie++;
    m_advises[cookie] = Advise{startTime, periodTime, reinterpret_cast<HANDLE>(hSemaphore)};
    *pdwAdviseCookie = cookie;
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { AdviseThread(); });
    }
    ++m_changes;
    m_changed.notify_all();
    return S_OK;
}

STDMETHODIMP CBaseReferenceClock::Unadvise(DWORD_PTR dwAdviseCookie) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An unknown cookie, such as a one-shot that has already fired and been removed, gives
    // S_FALSE.
    return m_advises.erase(dwAdviseCookie) == 1 ? S_OK : S_FALSE;
}

// Makes the advise thread read the time and scan its entries again, for instance after the clock
// has moved.
void CBaseReferenceClock::TriggerThread() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_changes;
    m_changed.notify_all();
}

void CBaseReferenceClock::AdviseThread() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bExit) {
        // The time is read without the lock (a derived clock's reading may take its own), so a
        // change made meanwhile (the exit, a trigger after the clock moved, a new advise) is
        // seen through the count of changes, not through a wake-up that came before the wait.
        const std::uint64_t seen = m_changes;
        const auto changed = [&] { return m_bExit || m_changes != seen; };
        lock.unlock();
        REFERENCE_TIME now = GetPrivateTime();
        lock.lock();
        REFERENCE_TIME next = 0;
        bool any = false;
        for (auto it = m_advises.begin(); it != m_advises.end();) {
            Advise& a = it->second;
            if (a.due <= now) {
                if (a.period == 0) {
                    // One-shot entries are removed once signalled, so a later Unadvise on the
                    // cookie returns S_FALSE.
                    os::SetEvent(a.handle);
                    it = m_advises.erase(it);
                    continue;
                }
                os::SetEvent(a.handle);
                // The next one counts from the start: periods never drift.
                a.due += ((now - a.due) / a.period + 1) * a.period;
            }
            if (!any || a.due < next) {
                next = a.due;
                any = true;
            }
            ++it;
        }
        if (!any) {
            // With no entries the thread sleeps with no time limit until a change or the exit.
            m_changed.wait(lock, changed);
            continue;
        }
        // Wake at the earliest due time by this clock, taken as running at the system pace;
        // a trigger or a new advise wakes it sooner.
        auto wait = std::chrono::microseconds((next - now + 9) / 10);
        if (wait > std::chrono::seconds(1)) {
            wait = std::chrono::seconds(1);
        }
        m_changed.wait_for(lock, wait, changed);
    }
}

CSystemClock::CSystemClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseReferenceClock(pName, pUnk, phr) {}

CSystemClock::~CSystemClock() {
    Shutdown();
}

CUnknown* CSystemClock::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    return new CSystemClock(NAME("System clock"), pUnk, phr);
}
