// The in-process server TnVx4k1: its one class, the card audio renderer, with its filter
// mapper record, and the module's entry points.
#include "CardAudioRenderer.h"

#include <dlfcn.h>

namespace {

// No pins are registered: the SDK adds the filter to its graphs itself.
const AMOVIESETUP_FILTER kFilter = {&CLSID_CardAudioRenderer, L"TNVX7K AudioRenderer",
                                    MERIT_DO_NOT_USE, 0, nullptr};

// The base classes' entry routine runs when the module is loaded and when it is unloaded.
HINSTANCE ModuleHandle() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ModuleHandle), &info) == 0) {
        return nullptr;
    }
    return reinterpret_cast<HINSTANCE>(info.dli_fbase);
}

__attribute__((constructor)) void AttachModule() {
    DllEntryPoint(ModuleHandle(), DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void DetachModule() {
    DllEntryPoint(ModuleHandle(), DLL_PROCESS_DETACH, nullptr);
}

} // namespace

CFactoryTemplate g_Templates[] = {
    {L"TNVX7K AudioRenderer", &CLSID_CardAudioRenderer, &CCardAudioRenderer::CreateInstance,
     nullptr, &kFilter},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() {
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer() {
    return AMovieDllRegisterServer2(FALSE);
}
