// Apartments and object creation.
#include "com/objbase.h"

#include "internal.h"
#include "os/errors.h"
#include "os/registry.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <strings.h>

namespace {

// ---- apartments ------------------------------------------------------------------------------

std::atomic<int> g_initialisedThreads{0};
// Threads in the multithreaded apartment. While there is one, the apartment exists, and a thread
// that never initialised COM belongs to it implicitly.
std::atomic<int> g_multithreadedThreads{0};

std::atomic<std::uint64_t> g_nextApartment{1};

struct Apartment {
    int count = 0;
    bool singleThreaded = false;
    // Names this initialisation of the thread: a thread initialised again is another apartment.
    std::uint64_t serial = 0;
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

// A built-in class, looked for again once the on-demand modules are in when it is not (yet):
// whether this thread loaded them or waited for another that did.
com::PFNCREATEINSTANCE FindBuiltinOrOnDemand(REFCLSID clsid) {
    com::PFNCREATEINSTANCE create = FindBuiltin(clsid);
    if (create == nullptr) {
        com::detail::LoadPendingModules();
        create = FindBuiltin(clsid);
    }
    return create;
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
    // An object or class object of it was handed out to live outside single-threaded
    // apartments, where any thread of the apartment may be returning through its code when its
    // count reaches zero, or in more than one single-threaded apartment. Until then, every
    // object of it was made in the one single-threaded apartment `apartment` (0: none made
    // yet), whose one thread runs its code: when that thread asks, the server goes as soon as
    // it says it can. Kept until the server is unloaded.
    bool multithreaded = false;
    std::uint64_t apartment = 0;
    // Creations running through its code outside the modules' lock (a class object being used
    // and let go): the server stays however it answers meanwhile.
    int creating = 0;
};

// How long a server that can unload stays loaded, when the caller names no delay and objects of
// it were made outside single-threaded apartments.
constexpr std::chrono::minutes kDefaultUnloadDelay{10};
constexpr DWORD kDefaultDelay = 0xFFFFFFFF; // INFINITE

// CoFreeUnusedLibrariesEx as asked by the single-threaded apartment `apartment` (0: none).
void FreeUnusedLibraries(DWORD dwUnloadDelay, std::uint64_t apartment);

struct Modules {
    // Recursive: a server's static constructors or DllGetClassObject may create objects in turn.
    std::recursive_mutex mutex;
    std::map<std::string, Module> loaded; // by resolved path
};

Modules& TheModules() {
    static Modules* m = new Modules(); // lives to the end of the process
    return *m;
}

// The string value `name` (null: the default value) of the open key; nothing when it is missing,
// empty or no string.
std::optional<std::string> ReadString(os::HKEY key, const char* name) {
    std::optional<std::string> result;
    DWORD type = 0;
    DWORD size = 0;
    if (os::RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == os::ERROR_SUCCESS &&
        (type == os::REG_SZ || type == os::REG_EXPAND_SZ) && size > 0) {
        std::string value(size, '\0');
        if (os::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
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
    return result;
}

struct ServerEntry {
    std::string path;
    std::string threadingModel; // empty when the class names none
};

// The registered in-process server of `clsid`, HKEY_CURRENT_USER first.
std::optional<ServerEntry> FindServer(REFCLSID clsid) {
    std::string path =
        std::string(com::kClassesKey) + "\\" + com::GuidToString(clsid) + "\\InprocServer32";
    for (os::HKEY hive : {os::HKEY_CURRENT_USER, os::HKEY_LOCAL_MACHINE}) {
        os::HKEY key = nullptr;
        if (os::RegOpenKeyExA(hive, path.c_str(), 0, os::KEY_READ, &key) != os::ERROR_SUCCESS) {
            continue;
        }
        std::optional<std::string> server = ReadString(key, nullptr);
        std::optional<std::string> model = ReadString(key, "ThreadingModel");
        os::RegCloseKey(key);
        if (server) {
            return ServerEntry{*server, model.value_or(std::string())};
        }
    }
    return std::nullopt;
}

// The single-threaded apartment of the calling thread, or 0.
std::uint64_t SingleThreadedApartment() {
    return t_apartment.count > 0 && t_apartment.singleThreaded ? t_apartment.serial : 0;
}

// Whether an object of a class with `threadingModel`, made now by the calling thread, lives in a
// single-threaded apartment. A class of the free or neutral model lives outside them whoever
// makes it. Nothing is marshalled here: an object made by a thread of the multithreaded
// apartment (or one that belongs to it implicitly) is called by that apartment's threads
// directly, whatever model its class names.
bool MadeInSingleThreadedApartment(const std::string& threadingModel) {
    if (::strcasecmp(threadingModel.c_str(), "Free") == 0 ||
        ::strcasecmp(threadingModel.c_str(), "Neutral") == 0) {
        return false;
    }
    return SingleThreadedApartment() != 0;
}

// Loads (or finds loaded) the server at `path`. Caller holds the modules' mutex.
HRESULT LoadServer(const std::string& path, Module** out, std::string* loadedKey) {
    Modules& m = TheModules();
    char resolved[PATH_MAX];
    std::string key = ::realpath(path.c_str(), resolved) != nullptr ? resolved : path;
    *loadedKey = key;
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

// What a class object handed out by a registered server was made for: the server (by its key
// among the loaded ones) and whether it lives outside single-threaded apartments.
struct Served {
    std::string key;
    bool multithreaded = false;
};

// Hands out the class object of `rclsid` from its registered server, loading it when needed.
// With `creating`, a successful call counts a creation in progress on the server, which the
// caller ends with EndCreation.
HRESULT ServerClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv, Served* served,
                          bool creating) {
    std::optional<ServerEntry> server = FindServer(rclsid);
    if (!server) {
        return REGDB_E_CLASSNOTREG;
    }
    served->multithreaded = !MadeInSingleThreadedApartment(server->threadingModel);
    Modules& m = TheModules();
    // Held across DllGetClassObject so that CoFreeUnusedLibraries cannot unload the server
    // between its answer and the reference the caller now holds.
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    Module* mod = nullptr;
    if (HRESULT hr = LoadServer(server->path, &mod, &served->key); FAILED(hr)) {
        return hr;
    }
    HRESULT hr = mod->getClassObject(rclsid, riid, ppv);
    if (creating && SUCCEEDED(hr)) {
        ++mod->creating;
    }
    return hr;
}

// Records that an object of the server was handed out: one made outside single-threaded
// apartments, or in a second one, keeps the server loaded for the default delay once it is
// idle. Only a creation that succeeded counts: a failed one leaves no object behind, and its
// thread has returned from the server's code. Caller holds the modules' mutex.
void NoteServed(const Served& served) {
    auto it = TheModules().loaded.find(served.key);
    if (it == TheModules().loaded.end()) {
        return;
    }
    Module& mod = it->second;
    const std::uint64_t apartment = SingleThreadedApartment();
    if (served.multithreaded || (mod.apartment != 0 && mod.apartment != apartment)) {
        mod.multithreaded = true;
    } else {
        mod.apartment = apartment;
    }
}

// Ends a creation counted by ServerClassObject, once its thread is back from the server's code.
void EndCreation(const Served& served, bool succeeded) {
    Modules& m = TheModules();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    if (auto it = m.loaded.find(served.key); it != m.loaded.end()) {
        --it->second.creating;
    }
    if (succeeded) {
        NoteServed(served);
    }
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
    a.serial = g_nextApartment.fetch_add(1);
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
    // The servers are freed as this apartment's last act: those whose objects it alone made go
    // at once.
    const std::uint64_t apartment = a.singleThreaded ? a.serial : 0;
    if (g_initialisedThreads.fetch_sub(1) == 1) {
        FreeUnusedLibraries(kDefaultDelay, apartment);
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
    // The on-demand modules' classes come first, as if they had loaded at the start, so that
    // this registration (or removal) overrides theirs.
    detail::LoadPendingModules();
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
    if (com::PFNCREATEINSTANCE create = FindBuiltinOrOnDemand(rclsid)) {
        auto* factory = new BuiltinFactory(create);
        HRESULT hr = factory->QueryInterface(riid, ppv);
        factory->Release();
        return hr;
    }
    Served served;
    HRESULT hr = ServerClassObject(rclsid, riid, ppv, &served, true);
    if (SUCCEEDED(hr)) {
        EndCreation(served, true);
    }
    return hr;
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
    if (com::PFNCREATEINSTANCE create = FindBuiltinOrOnDemand(rclsid)) {
        return create(pUnkOuter, riid, ppv);
    }
    IClassFactory* factory = nullptr;
    Served served;
    HRESULT hr = ServerClassObject(rclsid, IID_IClassFactory, reinterpret_cast<void**>(&factory),
                                   &served, true);
    if (FAILED(hr)) {
        return hr;
    }
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    factory->Release();
    EndCreation(served, SUCCEEDED(hr));
    return hr;
}

void CoFreeUnusedLibraries() {
    CoFreeUnusedLibrariesEx(kDefaultDelay, 0);
}

void CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD dwReserved) {
    (void)dwReserved;
    FreeUnusedLibraries(dwUnloadDelay, SingleThreadedApartment());
}

namespace {

void FreeUnusedLibraries(DWORD dwUnloadDelay, std::uint64_t apartment) {
    const auto now = std::chrono::steady_clock::now();
    Modules& m = TheModules();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    for (auto it = m.loaded.begin(); it != m.loaded.end();) {
        Module& mod = it->second;
        if (mod.creating > 0 || mod.canUnloadNow == nullptr || mod.canUnloadNow() != S_OK) {
            mod.idleSince = {};
            ++it;
            continue;
        }
        if (mod.idleSince == std::chrono::steady_clock::time_point{}) {
            mod.idleSince = now;
        }
        std::chrono::steady_clock::duration delay = std::chrono::milliseconds(dwUnloadDelay);
        if (dwUnloadDelay == kDefaultDelay) {
            // At once when asked by the one apartment whose thread ran its objects' code (or
            // when it made none); otherwise a thread may still be returning through it.
            const bool atOnce =
                !mod.multithreaded && (mod.apartment == 0 || mod.apartment == apartment);
            delay = atOnce ? std::chrono::steady_clock::duration::zero()
                           : std::chrono::steady_clock::duration(kDefaultUnloadDelay);
        }
        if (now - mod.idleSince >= delay) {
            ::dlclose(mod.handle);
            it = m.loaded.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace
