// Modules of built-in classes loaded on demand: a module whose classes a process may never create
// (and the libraries it links, which can be many) stays out of the process until a class or a
// category is looked up.
#include "com/objbase.h"

#include "internal.h"
#include "os/errors.h"
#include "os/process.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct OnDemandModule {
    std::string path;
    enum class State { Declared, Loaded, Failed } state = State::Declared;
    void* handle = nullptr;
};

struct OnDemandModules {
    // Held while the modules load: a thread that needs them waits until they have registered.
    // Recursive: a module's constructors may ask for a module's handle.
    std::recursive_mutex mutex;
    std::vector<OnDemandModule> modules;
    // Whether a declared module has not been tried yet: the look-ups ask this first, without the
    // lock, once every module is in.
    std::atomic<bool> pending{false};
};

OnDemandModules& TheOnDemandModules() {
    static OnDemandModules* m = new OnDemandModules(); // lives to the end of the process
    return *m;
}

// Set while this thread loads the modules: their constructors register classes, which must not
// wait for the load they are part of.
thread_local bool t_loading = false;

std::string Resolved(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Loads the modules not tried yet. Caller holds the mutex.
void LoadDeclared(OnDemandModules& m) {
    t_loading = true;
    for (OnDemandModule& module : m.modules) {
        if (module.state != OnDemandModule::State::Declared) {
            continue;
        }
        module.handle = ::dlopen(module.path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module.handle == nullptr) {
            const char* why = ::dlerror();
            module.state = OnDemandModule::State::Failed;
            const std::string line = "COM: the module " + module.path +
                                     " cannot be loaded; its classes are not available (" +
                                     (why != nullptr ? why : "no reason given") + ")\n";
            os::OutputDebugStringA(line.c_str());
            continue;
        }
        module.state = OnDemandModule::State::Loaded;
    }
    t_loading = false;
    m.pending.store(false, std::memory_order_release);
}

} // namespace

void com::detail::LoadPendingModules() {
    OnDemandModules& m = TheOnDemandModules();
    if (!m.pending.load(std::memory_order_acquire) || t_loading) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    LoadDeclared(m);
}

void com::AddOnDemandModule(const std::string& path) {
    const std::string resolved = Resolved(path);
    OnDemandModules& m = TheOnDemandModules();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    for (const OnDemandModule& module : m.modules) {
        if (module.path == resolved) {
            return;
        }
    }
    m.modules.push_back(OnDemandModule{resolved});
    m.pending.store(true, std::memory_order_release);
}

HRESULT com::LoadOnDemandModules() {
    detail::LoadPendingModules();
    OnDemandModules& m = TheOnDemandModules();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    for (const OnDemandModule& module : m.modules) {
        if (module.state == OnDemandModule::State::Failed) {
            return HRESULT_FROM_WIN32(os::ERROR_MOD_NOT_FOUND);
        }
    }
    return S_OK;
}

std::string com::PathBeside(const void* address, const std::string& fileName) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        return fileName;
    }
    return (std::filesystem::path(Resolved(info.dli_fname)).parent_path() / fileName).string();
}

void* com::OnDemandModuleHandle(const std::string& path) {
    detail::LoadPendingModules();
    const std::string resolved = Resolved(path);
    OnDemandModules& m = TheOnDemandModules();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    for (const OnDemandModule& module : m.modules) {
        if (module.path == resolved) {
            return module.handle;
        }
    }
    return nullptr;
}
