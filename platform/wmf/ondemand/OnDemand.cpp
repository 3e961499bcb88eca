// Declares the Windows Media stand-in's library a module loaded on demand, and reaches its free
// function through dlsym.
#include "wmf/OnDemand.h"

#include "os/errors.h"
#include "os/process.h"

#include <dlfcn.h>

namespace wmf::ondemand {
namespace {

// A function of this library, by which it finds its folder.
void Anchor() {}

struct Declare {
    Declare() { com::AddOnDemandModule(ModulePath()); }
} g_declare;

} // namespace

const std::string& ModulePath() {
    static const std::string path =
        com::PathBeside(reinterpret_cast<const void*>(&Anchor), VX_WMF_MODULE);
    return path;
}

HRESULT CreateProfileManager(IWMProfileManager** ppProfileManager) {
    if (ppProfileManager != nullptr) {
        *ppProfileManager = nullptr;
    }
    void* module = com::OnDemandModuleHandle(ModulePath());
    if (module == nullptr) {
        return HRESULT_FROM_WIN32(os::ERROR_MOD_NOT_FOUND); // COM logged why
    }
    using Fn = HRESULT (*)(IWMProfileManager**);
    auto fn = reinterpret_cast<Fn>(::dlsym(module, "WMCreateProfileManager"));
    if (fn == nullptr) {
        const std::string line = "wmf: " + ModulePath() + " lacks WMCreateProfileManager\n";
        os::OutputDebugStringA(line.c_str());
        return HRESULT_FROM_WIN32(os::ERROR_PROC_NOT_FOUND);
    }
    return fn(ppProfileManager);
}

} // namespace wmf::ondemand
