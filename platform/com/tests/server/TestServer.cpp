// A small in-process server written by hand against the COM runtime: one aggregatable class,
// its class factory, the four entry points, and registration in the registry stand-in.
#include "TestWidget.h"

#include "os/errors.h"
#include "os/registry.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace {

// Counts the widgets and factories alive now; together with g_locks it decides what
// DllCanUnloadNow returns.
std::atomic<LONG> g_objects{0};
// Holds the net LockServer count: each TRUE adds one and each FALSE takes one away.
std::atomic<LONG> g_locks{0};
// Run by a widget's destructor after its count went: the server's code is still running then.
std::atomic<void (*)()> g_releaseHook{nullptr};
// A mark a test sets to see whether the server was loaded afresh.
std::atomic<LONG> g_mark{0};

// The widget keeps its own count in its inner (non-delegating) unknown; its ITestWidget
// delegates IUnknown to the controlling unknown: the outer object when aggregated, else itself.
class Widget final : public ITestWidget {
public:
    // When aggregated, m_outer is the outer object and the widget's public IUnknown methods go
    // there. Otherwise m_outer is m_inner, so they land on the widget's own count.
    explicit Widget(IUnknown* outer) : m_outer(outer != nullptr ? outer : &m_inner) {
        m_inner.self = this;
        ++g_objects;
    }
    // The hook runs after g_objects has been lowered, so a hook calling TestServerLiveObjects no
    // longer counts this widget.
    ~Widget() {
        --g_objects;
        if (auto hook = g_releaseHook.load()) {
            hook();
        }
    }
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // Returns the non-delegating unknown, which the factory queries; an aggregating outer object
    // receives this one as its IUnknown.
    IUnknown* Inner() { return &m_inner; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return m_outer->QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return m_outer->AddRef(); }
    ULONG Release() override { return m_outer->Release(); }
    HRESULT SetValue(LONG value) override {
        m_value = value;
        return S_OK;
    }
    HRESULT GetValue(LONG* value) override {
        if (value == nullptr) {
            return E_POINTER;
        }
        *value = m_value;
        return S_OK;
    }

private:
    // Its count starts at 1, for the reference the factory holds while querying. When the count
    // reaches 0 the whole widget is deleted through self.
    struct InnerUnknown final : public IUnknown {
        Widget* self = nullptr;
        std::atomic<ULONG> ref{1};
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (ppv == nullptr) {
                return E_POINTER;
            }
            if (riid == IID_IUnknown) {
                *ppv = static_cast<IUnknown*>(this);
            } else if (riid == IID_ITestWidget) {
                *ppv = static_cast<ITestWidget*>(self);
            } else {
                *ppv = nullptr;
                return E_NOINTERFACE;
            }
            // The AddRef goes through the pointer handed out. For IID_ITestWidget it takes the
            // delegating path, which is the outer object's count when aggregated and the inner
            // count otherwise. For IID_IUnknown it always takes the inner count.
            static_cast<IUnknown*>(*ppv)->AddRef();
            return S_OK;
        }
        ULONG AddRef() override { return ++ref; }
        ULONG Release() override {
            ULONG left = --ref;
            if (left == 0) {
                delete self;
            }
            return left;
        }
    };

    InnerUnknown m_inner;
    IUnknown* m_outer;
    LONG m_value = 0;
};

class Factory final : public IClassFactory {
public:
    Factory() { ++g_objects; }
    ~Factory() { --g_objects; }
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override {
        ULONG left = --m_ref;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        *ppv = nullptr;
        if (outer != nullptr && riid != IID_IUnknown) {
            return CLASS_E_NOAGGREGATION;
        }
        // An aggregating caller can only get here asking for IID_IUnknown, so it receives the
        // inner unknown. Releasing the constructor's reference after the query leaves the caller's
        // reference at 1 on success. On a failed query the count reaches 0 and the widget is
        // deleted.
        auto* widget = new Widget(outer);
        HRESULT hr = widget->Inner()->QueryInterface(riid, ppv);
        widget->Inner()->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        // There is no floor at zero: more unlocks than locks drive g_locks negative, which also
        // keeps DllCanUnloadNow at S_FALSE.
        lock ? ++g_locks : --g_locks;
        return S_OK;
    }

private:
    std::atomic<ULONG> m_ref{1};
};

// Finds the file of the loaded library that holds this function and resolves it through links when
// realpath succeeds. It returns an empty string if dladdr finds nothing.
std::string OwnPath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&OwnPath), &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    char resolved[PATH_MAX];
    return ::realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
}

bool SetString(os::HKEY key, const char* name, const std::string& value) {
    // The stored size includes the terminating NUL.
    return os::RegSetValueExA(key, name, 0, os::REG_SZ,
                              reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>(value.size() + 1)) == os::ERROR_SUCCESS;
}

std::string ClassKey(REFCLSID clsid) {
    return std::string(com::kClassesKey) + "\\" + com::GuidToString(clsid);
}

} // namespace

// Each call builds a fresh factory. The query's AddRef gives the caller its reference, and the
// Release drops the constructor's, so a failed query frees the factory.
STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (rclsid != CLSID_TestWidget) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    auto* factory = new Factory();
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

STDAPI DllCanUnloadNow() {
    // Returns S_OK only when no widget or factory is alive and no lock is held.
    return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

// Registers both CLSIDs to this library, although DllGetClassObject serves only CLSID_TestWidget.
// It stops with SELFREG_E_CLASS at the first key or value it cannot write.
STDAPI DllRegisterServer() {
    std::string path = OwnPath();
    for (REFCLSID clsid : {CLSID_TestWidget, CLSID_TestUnserved}) {
        os::HKEY key = nullptr;
        std::string sub = ClassKey(clsid) + "\\InprocServer32";
        if (os::RegCreateKeyExA(os::HKEY_CURRENT_USER, sub.c_str(), 0, nullptr,
                                os::REG_OPTION_NON_VOLATILE, os::KEY_WRITE, nullptr, &key,
                                nullptr) != os::ERROR_SUCCESS) {
            return SELFREG_E_CLASS;
        }
        // Free: its objects live in the multithreaded apartment whoever makes them, so an idle
        // server stays for the default delay; tests of other models register their own.
        bool ok = SetString(key, nullptr, path) && SetString(key, "ThreadingModel", "Free");
        // The key is closed before ok is checked, so a failed write still releases it.
        os::RegCloseKey(key);
        if (!ok) {
            return SELFREG_E_CLASS;
        }
    }
    return S_OK;
}

STDAPI DllUnregisterServer() {
    for (REFCLSID clsid : {CLSID_TestWidget, CLSID_TestUnserved}) {
        // The InprocServer32 subkey is deleted before its class key. Results are not checked, so
        // the call returns S_OK even when the keys are absent.
        os::RegDeleteKeyA(os::HKEY_CURRENT_USER, (ClassKey(clsid) + "\\InprocServer32").c_str());
        os::RegDeleteKeyA(os::HKEY_CURRENT_USER, ClassKey(clsid).c_str());
    }
    return S_OK;
}

STDAPI_(LONG) TestServerLiveObjects() {
    return g_objects;
}

STDAPI_(void) TestServerSetReleaseHook(void (*hook)()) {
    g_releaseHook = hook;
}

// Returns the previous mark. g_mark starts at 0, so after a reload a test that sets a mark again
// gets 0 back only if the library's memory is fresh.
STDAPI_(LONG) TestServerMark(LONG mark) {
    return g_mark.exchange(mark);
}
