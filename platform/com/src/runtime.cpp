// Apartments and object creation.
#include "com/objbase.h"

#include "internal.h"
#include "os/errors.h"
#include "os/registry.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace {

// ---- apartments ------------------------------------------------------------------------------

std::atomic<int> g_initialisedThreads{0};
// Threads in the multithreaded apartment. While there is one, the apartment exists, and a thread
// that never initialised COM belongs to it implicitly.
std::atomic<int> g_multithreadedThreads{0};

struct Apartment {
    int count = 0;
    bool singleThreaded = false;
    // The thread leaves its apartment (its last CoUninitialize, or its end).
    void Leave() {
        if (!singleThreaded) {
            g_multithreadedThreads.fetch_sub(1);
        }
    }
    ~Apartment() {
        if (count > 0) {
            // The thread ended without uninitialising: it no longer counts.
            Leave();
            g_initialisedThreads.fetch_sub(1);
        }
    }
};

thread_local Apartment t_apartment;

// ---- built-in classes ------------------------------------------------------------------------

struct Builtins {
    std::mutex mutex;
    std::map<CLSID, com::PFNCREATEINSTANCE, com::GuidLess> classes;
};

Builtins& TheBuiltins() {
    static Builtins* b = new Builtins(); // lives to the end of the process
    return *b;
}

com::PFNCREATEINSTANCE FindBuiltin(REFCLSID clsid) {
    Builtins& b = TheBuiltins();
    std::lock_guard<std::mutex> lock(b.mutex);
    auto it = b.classes.find(clsid);
    return it == b.classes.end() ? nullptr : it->second;
}

// The class object handed out for a built-in class.
class BuiltinFactory final : public com::detail::SimpleObject<IClassFactory> {
public:
    explicit BuiltinFactory(com::PFNCREATEINSTANCE create) : m_create(create) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return QueryOne(riid, ppv, IID_IClassFactory);
    }
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        *ppv = nullptr;
        if (pUnkOuter != nullptr && riid != IID_IUnknown) {
            return CLASS_E_NOAGGREGATION;
        }
        return m_create(pUnkOuter, riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    com::PFNCREATEINSTANCE m_create;
};

// ---- in-process servers ----------------------------------------------------------------------

struct Module {
    void* handle = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr;
    // When the server first said it could unload without being used since (0: it has not).
    // A server's count reaches zero inside its own code (a last Release), which still runs for
    // a moment after saying so: it is unloaded only once it has stayed idle for a while.
    std::chrono::steady_clock::time_point idleSince{};
};

// How long a server that can unload stays loaded, when the caller names no delay.
constexpr std::chrono::minutes kDefaultUnloadDelay{10};
constexpr DWORD kDefaultDelay = 0xFFFFFFFF; // INFINITE

struct Modules {
    // Recursive: a server's static constructors or DllGetClassObject may create objects in turn.
    std::recursive_mutex mutex;
    std::map<std::string, Module> loaded; // by resolved path
};

Modules& TheModules() {
    static Modules* m = new Modules(); // lives to the end of the process
    return *m;
}

std::optional<std::string> ReadDefaultString(os::HKEY hive, const std::string& path) {
    os::HKEY key = nullptr;
    if (os::RegOpenKeyExA(hive, path.c_str(), 0, os::KEY_READ, &key) != os::ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::optional<std::string> result;
    DWORD type = 0;
    DWORD size = 0;
    if (os::RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size) == os::ERROR_SUCCESS &&
        (type == os::REG_SZ || type == os::REG_EXPAND_SZ) && size > 0) {
        std::string value(size, '\0');
        if (os::RegQueryValueExA(key, nullptr, nullptr, &type,
                                 reinterpret_cast<BYTE*>(value.data()),
                                 &size) == os::ERROR_SUCCESS) {
            value.resize(size);
            while (!value.empty() && value.back() == '\0') {
                value.pop_back();
            }
            if (!value.empty()) {
                result = value;
            }
        }
    }
    os::RegCloseKey(key);
    return result;
}

// The path of the registered in-process server of `clsid`, HKEY_CURRENT_USER first.
std::optional<std::string> FindServer(REFCLSID clsid) {
    std::string path =
        std::string(com::kClassesKey) + "\\" + com::GuidToString(clsid) + "\\InprocServer32";
    for (os::HKEY hive : {os::HKEY_CURRENT_USER, os::HKEY_LOCAL_MACHINE}) {
        if (auto server = ReadDefaultString(hive, path)) {
            return server;
        }
    }
    return std::nullopt;
}

// Loads (or finds loaded) the server at `path`. Caller holds the modules' mutex.
HRESULT LoadServer(const std::string& path, Module** out) {
    Modules& m = TheModules();
    char resolved[PATH_MAX];
    std::string key = ::realpath(path.c_str(), resolved) != nullptr ? resolved : path;
    if (auto it = m.loaded.find(key); it != m.loaded.end()) {
        it->second.idleSince = {}; // in use again
        *out = &it->second;
        return S_OK;
    }
    void* handle = ::dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return HRESULT_FROM_WIN32(os::ERROR_MOD_NOT_FOUND);
    }
    Module mod;
    mod.handle = handle;
    mod.getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(handle, "DllGetClassObject"));
    mod.canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(::dlsym(handle, "DllCanUnloadNow"));
    if (mod.getClassObject == nullptr) {
        ::dlclose(handle);
        return CO_E_ERRORINDLL;
    }
    *out = &m.loaded.emplace(key, mod).first->second;
    return S_OK;
}

bool InprocContext(DWORD context) {
    return (context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) != 0;
}

} // namespace

// ---- apartments ------------------------------------------------------------------------------

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    if (pvReserved != nullptr) {
        return E_INVALIDARG;
    }
    bool single = (dwCoInit & COINIT_APARTMENTTHREADED) != 0;
    Apartment& a = t_apartment;
    if (a.count > 0) {
        if (a.singleThreaded != single) {
            return RPC_E_CHANGED_MODE;
        }
        ++a.count;
        return S_FALSE;
    }
    a.count = 1;
    a.singleThreaded = single;
    if (!single) {
        g_multithreadedThreads.fetch_add(1);
    }
    g_initialisedThreads.fetch_add(1);
    return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    Apartment& a = t_apartment;
    if (a.count == 0) {
        return;
    }
    if (--a.count != 0) {
        return;
    }
    a.Leave();
    if (g_initialisedThreads.fetch_sub(1) == 1) {
        CoFreeUnusedLibraries();
    }
}

namespace com::detail {

bool ThreadInitialised() {
    return t_apartment.count > 0;
}

bool MayCreateObjects() {
    return ThreadInitialised() || g_multithreadedThreads.load() > 0;
}

} // namespace com::detail

// ---- object creation -------------------------------------------------------------------------

void com::RegisterBuiltinClass(REFCLSID rclsid, PFNCREATEINSTANCE create) {
    Builtins& b = TheBuiltins();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (create == nullptr) {
        b.classes.erase(rclsid);
    } else {
        b.classes[rclsid] = create;
    }
}

void com::UnregisterBuiltinClass(REFCLSID rclsid) {
    RegisterBuiltinClass(rclsid, nullptr);
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                         LPVOID* ppv) {
    (void)pvReserved;
    if (ppv == nullptr) {
        return E_INVALIDARG;
    }
    *ppv = nullptr;
    if (!com::detail::MayCreateObjects()) {
        return CO_E_NOTINITIALIZED;
    }
    if (!InprocContext(dwClsContext)) {
        return REGDB_E_CLASSNOTREG;
    }
    if (com::PFNCREATEINSTANCE create = FindBuiltin(rclsid)) {
        auto* factory = new BuiltinFactory(create);
        HRESULT hr = factory->QueryInterface(riid, ppv);
        factory->Release();
        return hr;
    }
    std::optional<std::string> server = FindServer(rclsid);
    if (!server) {
        return REGDB_E_CLASSNOTREG;
    }
    Modules& m = TheModules();
    // Held across DllGetClassObject so that CoFreeUnusedLibraries cannot unload the server
    // between its answer and the reference the caller now holds.
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    Module* mod = nullptr;
    if (HRESULT hr = LoadServer(*server, &mod); FAILED(hr)) {
        return hr;
    }
    return mod->getClassObject(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!com::detail::MayCreateObjects()) {
        return CO_E_NOTINITIALIZED;
    }
    if (pUnkOuter != nullptr && riid != IID_IUnknown) {
        return CLASS_E_NOAGGREGATION;
    }
    if (!InprocContext(dwClsContext)) {
        return REGDB_E_CLASSNOTREG;
    }
    if (com::PFNCREATEINSTANCE create = FindBuiltin(rclsid)) {
        return create(pUnkOuter, riid, ppv);
    }
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) {
        return hr;
    }
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    factory->Release();
    return hr;
}

void CoFreeUnusedLibraries() {
    CoFreeUnusedLibrariesEx(kDefaultDelay, 0);
}

void CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD dwReserved) {
    (void)dwReserved;
    const std::chrono::steady_clock::duration delay =
        dwUnloadDelay == kDefaultDelay
            ? std::chrono::steady_clock::duration(kDefaultUnloadDelay)
            : std::chrono::steady_clock::duration(std::chrono::milliseconds(dwUnloadDelay));
    const auto now = std::chrono::steady_clock::now();
    Modules& m = TheModules();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    for (auto it = m.loaded.begin(); it != m.loaded.end();) {
        Module& mod = it->second;
        if (mod.canUnloadNow == nullptr || mod.canUnloadNow() != S_OK) {
            mod.idleSince = {};
            ++it;
            continue;
        }
        if (mod.idleSince == std::chrono::steady_clock::time_point{}) {
            mod.idleSince = now;
        }
        if (now - mod.idleSince >= delay) {
            ::dlclose(mod.handle);
            it = m.loaded.erase(it);
        } else {
            ++it;
        }
    }
}
