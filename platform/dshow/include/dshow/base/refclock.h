// A reference clock: time that never runs backwards, and advises that set an event (or release
// a semaphore periodically) when the clock reaches their time.
#pragma once

#include "dshow/base/unknown.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

// The derived class gives the time (GetPrivateTime); the base keeps it monotonic and runs the
// advises on a thread of its own, which sleeps until the earliest one is due by the time it
// reads. A clock whose time does not follow the wall clock (a test's manual clock) calls
// TriggerThread after changing it.
class CBaseReferenceClock : public CUnknown, public IReferenceClock {
public:
    CBaseReferenceClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseReferenceClock() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    // E_INVALIDARG for a null event or a time that is not positive.
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) override;
    // S_FALSE when the advise is unknown (already fired or removed).
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;

    // The clock's own reading in 100 ns units; the base reads the monotonic system clock.
    virtual REFERENCE_TIME GetPrivateTime();
    // Makes the advise thread look at the time again.
    void TriggerThread();

protected:
    // Ends the advise thread. A derived clock whose GetPrivateTime reads its own members calls
    // it first thing in its destructor; the base calls it too.
    void Shutdown();
    // Asks the advise thread to end without waiting for it; Shutdown asks and waits.
    void RequestExit();

private:
    struct Advise {
        REFERENCE_TIME due;
        REFERENCE_TIME period; // 0: once
        HANDLE handle;
    };
    void AdviseThread();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<DWORD_PTR, Advise> m_advises;
    DWORD_PTR m_nextCookie = 1;
    REFERENCE_TIME m_rtLastGotTime = 0;
    bool m_bExit = false;
    std::uint64_t m_changes = 0; // counts what the advise thread must look at again
    std::thread m_thread;
};

// The system reference clock (CLSID_SystemClock).
class CSystemClock : public CBaseReferenceClock {
public:
    CSystemClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CSystemClock() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
};
