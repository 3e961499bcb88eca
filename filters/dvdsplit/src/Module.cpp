// The module Dvdsplit: one class, the Vob demultiplexer, with its registration record and the
// entry points of an in-process server.
#include "DvdSubpicDemux.h"

#include "os/process.h"

#include <dlfcn.h>

namespace {

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_MPEG2_VIDEO},
    {&MEDIATYPE_MPEG2_PACK, &MEDIASUBTYPE_MPEG2_VIDEO},
    {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_MPEG2_VIDEO},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO},
};

const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&MEDIATYPE_Video, &GUID_NULL}};

const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 4, kInputTypes},
    {L"SubPic Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kOutputTypes},
};

const AMOVIESETUP_FILTER kFilter = {&CLSID_DvdSubpicDemux, L"Tarnel Vob Demux", MERIT_NORMAL, 2,
                                    kPins};

// The operating system's platform id, recorded when the module loads.
DWORD g_platformId = 1;

} // namespace

CFactoryTemplate g_Templates[] = {
    {L"Tarnel Vob Demux", &CLSID_DvdSubpicDemux, &CDvdSubpicDemux::CreateInstance, nullptr,
     &kFilter},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() {
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer() {
    return AMovieDllRegisterServer2(FALSE);
}

// The module's start and end. Thread notifications do not exist here, so there are none to
// turn off.
extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE hInstance, DWORD reason,
                                                               LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        os::OSVERSIONINFOA version{};
        version.dwOSVersionInfoSize = sizeof(version);
        g_platformId = os::GetVersionExA(&version) ? version.dwPlatformId : 1;
        g_hInst = hInstance;
    }
    return DllEntryPoint(hInstance, reason, reserved);
}

namespace {

HINSTANCE ModuleBase() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ModuleBase), &info) == 0) {
        return nullptr;
    }
    return info.dli_fbase;
}

// The loader's calls of DllMain: when the library is loaded and when it is unloaded.
__attribute__((constructor)) void OnLoad() {
    DllMain(ModuleBase(), DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void OnUnload() {
    DllMain(ModuleBase(), DLL_PROCESS_DETACH, nullptr);
}

} // namespace
