// Apartments and object creation: built-in classes, registered in-process servers, aggregation,
// unloading.
#include "TestRegistry.h"
#include "TestWidget.h"

#include "com/com.h"
#include "os/errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <utility>

namespace {

// Whether the test server is loaded in this process now.
bool ServerLoaded() {
    void* h = ::dlopen(TEST_SERVER_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) {
        return false;
    }
    ::dlclose(h);
    return true;
}

LONG LiveWidgets() {
    void* h = ::dlopen(TEST_SERVER_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) {
        return 0;
    }
    auto live = reinterpret_cast<PFNLIVEWIDGETS>(::dlsym(h, "TestServerLiveObjects"));
    LONG n = live != nullptr ? live() : -1;
    ::dlclose(h);
    return n;
}

// Calls one of the server's registration entry points, as a registration tool would.
HRESULT CallServer(const char* entry) {
    void* h = ::dlopen(TEST_SERVER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        return E_FAIL;
    }
    auto fn = reinterpret_cast<HRESULT (*)()>(::dlsym(h, entry));
    HRESULT hr = fn != nullptr ? fn() : E_FAIL;
    ::dlclose(h);
    return hr;
}

// Registers `clsid` to the in-process server at `path` under HKEY_CURRENT_USER.
void RegisterServerPath(REFCLSID clsid, const std::string& path) {
    std::string sub =
        std::string(com::kClassesKey) + "\\" + com::GuidToString(clsid) + "\\InprocServer32";
    os::HKEY key = nullptr;
    ASSERT_EQ(os::RegCreateKeyExA(os::HKEY_CURRENT_USER, sub.c_str(), 0, nullptr,
                                  os::REG_OPTION_NON_VOLATILE, os::KEY_WRITE, nullptr, &key,
                                  nullptr),
              os::ERROR_SUCCESS);
    os::RegSetValueExA(key, nullptr, 0, os::REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>(path.size() + 1));
    os::RegCloseKey(key);
}

// {8D2F1418-734C-4FB6-9472-73B534D3A9AA}
DEFINE_GUID(CLSID_Missing, 0x8D2F1418, 0x734C, 0x4FB6, 0x94, 0x72, 0x73, 0xB5, 0x34, 0xD3, 0xA9,
            0xAA);

TEST(Apartments, InitialisationIsCountedPerThreadAndModel) {
    IUnknown* unk = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&unk)),
              CO_E_NOTINITIALIZED);
    int dummy = 0;
    EXPECT_EQ(CoInitializeEx(&dummy, COINIT_APARTMENTTHREADED), E_INVALIDARG);

    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);

    // Another thread has its own apartment.
    std::thread other([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        CoUninitialize();
    });
    other.join();

    // Two successes, two uninitialisations; the refused call counted nothing.
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&unk)),
              S_OK);
    unk->Release();
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&unk)),
              CO_E_NOTINITIALIZED);
    CoUninitialize(); // one too many does nothing
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "a new model after the end";
    CoUninitialize();
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
    }
    void TearDown() override {
        CoFreeUnusedLibrariesEx(0, 0); // the next test starts without the server loaded
        CoUninitialize();
    }
    TemporaryRegistry m_registry;
};

TEST_F(ServerTest, CreatesByClsidThroughTheRegisteredServer) {
    ITestWidget* widget = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                               reinterpret_cast<void**>(&widget)),
              S_OK);
    EXPECT_TRUE(ServerLoaded());
    EXPECT_EQ(widget->SetValue(42), S_OK);
    LONG value = 0;
    widget->GetValue(&value);
    EXPECT_EQ(value, 42);

    // A second object through the class object itself.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    IUnknown* second = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&second)),
              S_OK);
    EXPECT_EQ(LiveWidgets(), 3) << "two widgets and the class object";

    // The server stays while anything of it lives.
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_TRUE(ServerLoaded());
    factory->Release();
    second->Release();
    EXPECT_EQ(widget->Release(), 0u);
    EXPECT_EQ(LiveWidgets(), 0);
    // Idle, it goes only once it has stayed idle for the delay.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ServerLoaded());
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(ServerLoaded());

    // It is loaded again on demand.
    ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC, IID_ITestWidget,
                               reinterpret_cast<void**>(&widget)),
              S_OK);
    widget->Release();
}

TEST_F(ServerTest, CreationFailuresReportWhy) {
    RegisterServerPath(CLSID_Missing, "/nonexistent/libnothing.so");
    // {9DB1D981-5259-476A-8907-F7391592F401}: a library that is no server.
    static constexpr GUID CLSID_NotAServer = {
        0x9DB1D981, 0x5259, 0x476A, {0x89, 0x07, 0xF7, 0x39, 0x15, 0x92, 0xF4, 0x01}};
    RegisterServerPath(CLSID_NotAServer, COM_LIBRARY_PATH);
    // {5437EFEE-F131-466E-8D03-02FCE6074B57}: registered nowhere.
    static constexpr GUID CLSID_Unknown = {
        0x5437EFEE, 0xF131, 0x466E, {0x8D, 0x03, 0x02, 0xFC, 0xE6, 0x07, 0x4B, 0x57}};

    struct Case {
        const char* what;
        GUID clsid;
        DWORD context;
        HRESULT expected;
    };
    const Case cases[] = {
        {"unregistered class", CLSID_Unknown, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
        {"server file missing", CLSID_Missing, CLSCTX_INPROC_SERVER,
         HRESULT_FROM_WIN32(os::ERROR_MOD_NOT_FOUND)},
        {"library without entry point", CLSID_NotAServer, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
        {"server refuses the class", CLSID_TestUnserved, CLSCTX_INPROC_SERVER,
         CLASS_E_CLASSNOTAVAILABLE},
        {"only out-of-process asked", CLSID_TestWidget, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
    };
    for (const Case& c : cases) {
        IUnknown* unk = reinterpret_cast<IUnknown*>(0x1);
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, c.context, IID_IUnknown,
                                   reinterpret_cast<void**>(&unk)),
                  c.expected)
            << c.what;
        EXPECT_EQ(unk, nullptr) << c.what;
    }
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC, IID_IUnknown, nullptr),
              E_POINTER);

    ASSERT_EQ(CallServer("DllUnregisterServer"), S_OK);
    IUnknown* unk = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC, IID_IUnknown,
                               reinterpret_cast<void**>(&unk)),
              REGDB_E_CLASSNOTREG);
}

// An outer object that aggregates a widget and hands out its interface as its own.
class Outer final : public IUnknown {
public:
    HRESULT Init() {
        return CoCreateInstance(CLSID_TestWidget, this, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&m_inner));
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (riid == IID_ITestWidget && m_inner != nullptr) {
            return m_inner->QueryInterface(riid, ppv);
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override {
        ULONG left = --m_ref;
        if (left == 0) {
            if (m_inner != nullptr) {
                m_inner->Release();
            }
            delete this;
        }
        return left;
    }
    ULONG Count() const { return m_ref; }

private:
    std::atomic<ULONG> m_ref{1};
    IUnknown* m_inner = nullptr;
};

TEST_F(ServerTest, AggregatedObjectSharesTheOuterIdentityAndCount) {
    auto* outer = new Outer();
    ASSERT_EQ(outer->Init(), S_OK);

    ITestWidget* widget = nullptr;
    ASSERT_EQ(outer->QueryInterface(IID_ITestWidget, reinterpret_cast<void**>(&widget)), S_OK);
    EXPECT_EQ(outer->Count(), 2u) << "the inner interface counts on the outer object";
    IUnknown* identity = nullptr;
    ASSERT_EQ(widget->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(outer));
    identity->Release();
    widget->SetValue(7);
    widget->Release();

    // Aggregation must ask for the inner unknown.
    ITestWidget* wrong = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, outer, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                               reinterpret_cast<void**>(&wrong)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(wrong, nullptr);

    EXPECT_EQ(LiveWidgets(), 1);
    EXPECT_EQ(outer->Release(), 0u);
    EXPECT_EQ(LiveWidgets(), 0) << "releasing the outer object releases the inner one";
}

TEST_F(ServerTest, LastUninitialiseKeepsAServerThatHasJustGoneIdle) {
    // This thread's apartment is ended first, so the worker's is the last one.
    CoUninitialize();
    std::thread worker([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ITestWidget* widget = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                                   reinterpret_cast<void**>(&widget)),
                  S_OK);
        widget->Release();
        EXPECT_TRUE(ServerLoaded());
        CoUninitialize();
    });
    worker.join();
    EXPECT_TRUE(ServerLoaded()) << "idle for less than the delay";
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(ServerLoaded());
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
}

// The widget's last release, still inside the server, waits until another thread has tried to
// unload the server many times.
std::atomic<bool> g_insideRelease{false};
std::atomic<bool> g_unloadTried{false};

void WaitInsideRelease() {
    g_insideRelease = true;
    while (!g_unloadTried.load()) {
        std::this_thread::yield();
    }
}

template <typename F> F ServerEntry(const char* name) {
    void* h = ::dlopen(TEST_SERVER_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) {
        return nullptr;
    }
    auto fn = reinterpret_cast<F>(::dlsym(h, name));
    ::dlclose(h); // the runtime keeps it loaded
    return fn;
}

TEST_F(ServerTest, AServerIsNotUnloadedWhileItsLastReleaseRuns) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ITestWidget* widget = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                                   reinterpret_cast<void**>(&widget)),
                  S_OK);
        auto setHook = ServerEntry<PFNSETRELEASEHOOK>("TestServerSetReleaseHook");
        auto mark = ServerEntry<PFNMARK>("TestServerMark");
        ASSERT_NE(setHook, nullptr);
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark(round + 1), 0) << "a server loaded again starts fresh";
        g_insideRelease = false;
        g_unloadTried = false;
        setHook(&WaitInsideRelease);
        std::thread releaser([widget] { widget->Release(); });
        while (!g_insideRelease.load()) {
            std::this_thread::yield();
        }
        for (int i = 0; i < 200; ++i) {
            CoFreeUnusedLibraries(); // the server says it can go, but has not been idle long
        }
        g_unloadTried = true;
        releaser.join(); // returned through the server's code: still mapped
        EXPECT_TRUE(ServerLoaded());
        setHook(nullptr);
        CoFreeUnusedLibrariesEx(0, 0);
        EXPECT_FALSE(ServerLoaded());
    }
}

// Sets the threading model the test server's widget class is registered with.
void SetWidgetThreadingModel(const char* model) {
    std::string sub = std::string(com::kClassesKey) + "\\" + com::GuidToString(CLSID_TestWidget) +
                      "\\InprocServer32";
    os::HKEY key = nullptr;
    ASSERT_EQ(os::RegOpenKeyExA(os::HKEY_CURRENT_USER, sub.c_str(), 0, os::KEY_WRITE, &key),
              os::ERROR_SUCCESS);
    os::RegSetValueExA(key, "ThreadingModel", 0, os::REG_SZ, reinterpret_cast<const BYTE*>(model),
                       static_cast<DWORD>(std::strlen(model) + 1));
    os::RegCloseKey(key);
}

// Runs `make` on a new thread in the multithreaded apartment.
template <typename F> void OnMultithreadedThread(F make) {
    std::thread([&make] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        make();
        CoUninitialize();
    }).join();
}

HRESULT MakeAndDropWidget() {
    ITestWidget* widget = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                                  reinterpret_cast<void**>(&widget));
    if (widget != nullptr) {
        widget->Release();
    }
    return hr;
}

// A server whose objects were all made in this single-threaded apartment is unloaded by the
// first CoFreeUnusedLibraries once it says it can; objects made outside single-threaded
// apartments keep the delay.
TEST_F(ServerTest, AServerOfSingleThreadedObjectsIsUnloadedAtOnce) {
    struct Case {
        const char* model;
        bool madeHere; // else on a thread of the multithreaded apartment
        bool loadedAfter;
    };
    const Case cases[] = {
        {"Both", true, false},      {"Apartment", true, false},
        {"Free", true, true},       // lives in the multithreaded apartment whoever makes it
        {"Neutral", true, true},    // as does a neutral one
        {"Both", false, true},      // made by a thread of the multithreaded apartment
        {"Apartment", false, true}, // called by that thread directly: nothing is marshalled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << (c.madeHere ? " here" : " elsewhere"));
        SetWidgetThreadingModel(c.model);
        if (c.madeHere) {
            EXPECT_EQ(MakeAndDropWidget(), S_OK);
        } else {
            OnMultithreadedThread([] { EXPECT_EQ(MakeAndDropWidget(), S_OK); });
        }
        CoFreeUnusedLibraries();
        EXPECT_EQ(ServerLoaded(), c.loadedAfter);
        CoFreeUnusedLibrariesEx(0, 0);
        EXPECT_FALSE(ServerLoaded());
    }

    SetWidgetThreadingModel("Both");
    // Again after a lock of the server is let go and the last object released.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ServerLoaded()) << "locked";
    ASSERT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ServerLoaded()) << "its class object lives";
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ServerLoaded());

    // The explicit delay stays what it says.
    EXPECT_EQ(MakeAndDropWidget(), S_OK);
    CoFreeUnusedLibrariesEx(60000, 0);
    EXPECT_TRUE(ServerLoaded());
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ServerLoaded());

    // Creations that failed on a thread of the multithreaded apartment pin nothing: the server
    // they loaded made no object there.
    EXPECT_EQ(MakeAndDropWidget(), S_OK);
    OnMultithreadedThread([] {
        IUnknown* unk = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_TestUnserved, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&unk)),
                  CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IClassFactory, reinterpret_cast<void**>(&unk)),
                  E_NOINTERFACE);
    });
    EXPECT_TRUE(ServerLoaded());
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ServerLoaded());

    // Objects of two single-threaded apartments: the other one's thread may be in its code.
    EXPECT_EQ(MakeAndDropWidget(), S_OK);
    std::thread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(MakeAndDropWidget(), S_OK);
        CoUninitialize();
    }).join();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ServerLoaded());
}

TEST_F(ServerTest, AThreadWithoutComCreatesWhileAnotherIsInTheMultithreadedApartment) {
    auto tryCreate = [] {
        HRESULT results[2] = {E_FAIL, E_FAIL};
        std::thread plain([&results] {
            IUnknown* unk = nullptr;
            results[0] = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IUnknown, reinterpret_cast<void**>(&unk));
            if (unk != nullptr) {
                unk->Release();
            }
            IClassFactory* factory = nullptr;
            results[1] = CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr,
                                          IID_IClassFactory, reinterpret_cast<void**>(&factory));
            if (factory != nullptr) {
                ITestWidget* widget = nullptr;
                EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestWidget,
                                                  reinterpret_cast<void**>(&widget)),
                          S_OK);
                widget->Release();
                factory->Release();
            }
        });
        plain.join();
        return std::pair<HRESULT, HRESULT>(results[0], results[1]);
    };
    // This thread is in a single-threaded apartment: that makes none multithreaded.
    EXPECT_EQ(tryCreate(), std::make_pair(CO_E_NOTINITIALIZED, CO_E_NOTINITIALIZED));

    std::atomic<int> step{0};
    std::thread member([&step] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        step = 1;
        while (step.load() != 2) {
            std::this_thread::yield();
        }
        CoUninitialize();
        step = 3;
    });
    while (step.load() != 1) {
        std::this_thread::yield();
    }
    EXPECT_EQ(tryCreate(), std::make_pair(S_OK, S_OK));
    step = 2;
    while (step.load() != 3) {
        std::this_thread::yield();
    }
    EXPECT_EQ(tryCreate(), std::make_pair(CO_E_NOTINITIALIZED, CO_E_NOTINITIALIZED))
        << "the apartment ended with its last member";
    member.join();

    // A member that ends without uninitialising leaves it as well.
    std::thread quitter([] { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); });
    quitter.join();
    EXPECT_EQ(tryCreate(), std::make_pair(CO_E_NOTINITIALIZED, CO_E_NOTINITIALIZED));
}

std::atomic<int> g_builtinCreated{0};

HRESULT CreateBuiltinCounter(IUnknown* outer, REFIID riid, void** ppv) {
    ++g_builtinCreated;
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    // Any object will do; the device enumerator is one the runtime has.
    return CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
}

TEST_F(ServerTest, BuiltinClassesComeBeforeTheRegistry) {
    // The test widget's CLSID, once built in, no longer reaches the registered server.
    g_builtinCreated = 0;
    com::RegisterBuiltinClass(CLSID_TestWidget, &CreateBuiltinCounter);
    IUnknown* unk = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&unk)),
              S_OK);
    unk->Release();
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ICreateDevEnum, reinterpret_cast<void**>(&unk)),
              S_OK);
    unk->Release();
    factory->Release();
    EXPECT_EQ(g_builtinCreated, 2);
    EXPECT_FALSE(ServerLoaded());

    com::UnregisterBuiltinClass(CLSID_TestWidget);
    ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&unk)),
              S_OK);
    EXPECT_TRUE(ServerLoaded());
    unk->Release();
}

} // namespace
