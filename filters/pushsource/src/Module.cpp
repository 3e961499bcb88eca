// The module TarnelPushSource: its class templates, registration and entry points, and the
// application object that starts the base classes when the module loads.
#include "PushSource.h"

#include <dlfcn.h>

namespace {

const AMOVIESETUP_MEDIATYPE kVideoType = {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2};
const AMOVIESETUP_MEDIATYPE kAudioType = {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM};

const AMOVIESETUP_PIN kVideoPin = {L"Output",   FALSE,   TRUE, FALSE,      FALSE,
                                   &CLSID_NULL, nullptr, 1,    &kVideoType};
const AMOVIESETUP_PIN kAudioPin = {L"Output",   FALSE,   TRUE, FALSE,      FALSE,
                                   &CLSID_NULL, nullptr, 1,    &kAudioType};

const AMOVIESETUP_FILTER kVideoFilter = {&CLSID_TarnelVideoPushSource,
                                         L"TNVX7K VideoPushSource Filter", MERIT_DO_NOT_USE, 1,
                                         &kVideoPin};
const AMOVIESETUP_FILTER kAudioFilter = {&CLSID_TarnelAudioPushSource,
                                         L"TNVX7K AudioPushSource Filter", MERIT_DO_NOT_USE, 1,
                                         &kAudioPin};

// The module's start: the base classes' entry routine for process attach with the module's
// handle, once the module is loaded.
class CTarnelPushSourceApp {
public:
    CTarnelPushSourceApp() { InitInstance(); }
    BOOL InitInstance() {
        Dl_info info{};
        HINSTANCE instance = nullptr;
        if (::dladdr(static_cast<const void*>(&kVideoFilter), &info) != 0) {
            instance = info.dli_fbase;
        }
        DllEntryPoint(instance, DLL_PROCESS_ATTACH, nullptr);
        return TRUE;
    }
};

} // namespace

CFactoryTemplate g_Templates[] = {
    {L"TNVX7K VideoPushSource Filter", &CLSID_TarnelVideoPushSource,
     &pushsource::CVideoPushSource::CreateInstance, nullptr, &kVideoFilter},
    {L"TNVX7K AudioPushSource Filter", &CLSID_TarnelAudioPushSource,
     &pushsource::CAudioPushSource::CreateInstance, nullptr, &kAudioFilter},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() {
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer() {
    return AMovieDllRegisterServer2(FALSE);
}

namespace {
CTarnelPushSourceApp theApp;
} // namespace
