// Declares the stand-in filters' library a module loaded on demand, and reaches its free
// functions through dlsym.
#include "dsfilters/OnDemand.h"

#include "com/objbase.h"
#include "os/errors.h"
#include "os/process.h"

#include <dlfcn.h>

namespace dsfilters::ondemand {
namespace {

// A function of this library, by which it finds its folder.
void Anchor() {}

struct Declare {
    Declare() { com::AddOnDemandModule(ModulePath()); }
} g_declare;

} // namespace

const std::string& ModulePath() {
    static const std::string path =
        com::PathBeside(reinterpret_cast<const void*>(&Anchor), VX_DSFILTERS_MODULE);
    return path;
}

HRESULT RegisterFileExtensions() {
    void* module = com::OnDemandModuleHandle(ModulePath());
    if (module == nullptr) {
        return HRESULT_FROM_WIN32(os::ERROR_MOD_NOT_FOUND); // COM logged why
    }
    using Fn = HRESULT (*)();
    auto fn = reinterpret_cast<Fn>(::dlsym(module, "DsFiltersRegisterFileExtensions"));
    if (fn == nullptr) {
        const std::string line =
            "dsfilters: " + ModulePath() + " lacks DsFiltersRegisterFileExtensions\n";
        os::OutputDebugStringA(line.c_str());
        return HRESULT_FROM_WIN32(os::ERROR_PROC_NOT_FOUND);
    }
    return fn();
}

} // namespace dsfilters::ondemand
