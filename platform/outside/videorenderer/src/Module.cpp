// The card video renderer's module: an in-process server with one class,
// registered with "do not use" merit so that intelligent connect never picks
// it; the graphs add it by class id.
#include "VideoRenderer.h"

namespace {

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2},  {&MEDIATYPE_Video, &MEDIASUBTYPE_UYVY},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_YV12},  {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}, {&MEDIATYPE_Video, &MEDIASUBTYPE_ARGB32},
};

const AMOVIESETUP_PIN kPins[] = {
    {L"In", TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr,
     sizeof(kInputTypes) / sizeof(kInputTypes[0]), kInputTypes},
};

const AMOVIESETUP_FILTER kFilter = {&CLSID_TarnelVideoRenderer, L"Tarnel Video Renderer",
                                    MERIT_DO_NOT_USE, 1, kPins};

} // namespace

CFactoryTemplate g_Templates[] = {
    {L"Tarnel Video Renderer", &CLSID_TarnelVideoRenderer,
     &tarnel::CTarnelVideoRenderer::CreateInstance, nullptr, &kFilter},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() {
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer() {
    return AMovieDllRegisterServer2(FALSE);
}
