// Helpers shared by the COM runtime's own objects.
#pragma once

#include "com/objbase.h"

#include <atomic>
#include <string>
#include <vector>

namespace com::detail {

// True when the calling thread has initialised COM.
bool ThreadInitialised();
// True when the calling thread may create objects: it has initialised COM, or some thread of the
// process is in the multithreaded apartment, which it then belongs to implicitly.
bool MayCreateObjects();

// Loads the declared on-demand modules that are not loaded yet, or waits for the thread loading
// them; nothing when the calling thread is the one loading them (their constructors register
// classes).
void LoadPendingModules();

// Reference counting for an object that implements one interface `Base` (which derives from
// IUnknown). The object starts with one reference, held by its creator.
template <typename Base> class SimpleObject : public Base {
public:
    SimpleObject() = default;
    SimpleObject(const SimpleObject&) = delete;
    SimpleObject& operator=(const SimpleObject&) = delete;
    virtual ~SimpleObject() = default;

    ULONG AddRef() override { return m_ref.fetch_add(1) + 1; }
    ULONG Release() override {
        ULONG left = m_ref.fetch_sub(1) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    // Answers IID_IUnknown and `iid` with this object.
    HRESULT QueryOne(REFIID riid, void** ppv, REFIID iid) {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown || riid == iid) {
            *ppv = static_cast<Base*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

private:
    std::atomic<ULONG> m_ref{1};
};

// An enumerator over a fixed list of monikers, each held with a reference.
HRESULT CreateMonikerEnum(const std::vector<IMoniker*>& monikers, IEnumMoniker** out);

// A copy of `text` in task memory.
LPOLESTR TaskString(const std::wstring& text);

// The display name of a moniker, empty when it cannot be had.
std::wstring DisplayName(IMoniker* moniker);

// Case-insensitive comparison of wide strings.
bool EqualNoCase(const std::wstring& a, const std::wstring& b);

} // namespace com::detail
