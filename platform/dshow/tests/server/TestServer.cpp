// A filter module for the tests, built as filter modules are: class factory templates, filter
// registration records, and the entry points of the base classes. It serves three converters
// from the test's packed subtype to YUY2 video, at three merits.
#include "dshow_testing/TestFilters.h"

namespace {

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_TestPacked}};
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}};

const AMOVIESETUP_PIN kPins[] = {
    {L"In", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kInputTypes},
    {L"Out", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kOutputTypes},
};

const AMOVIESETUP_FILTER kNormal = {&CLSID_TestConverterNormal, L"Test Converter (normal)",
                                    MERIT_NORMAL, 2, kPins};
const AMOVIESETUP_FILTER kUnlikely = {&CLSID_TestConverterUnlikely, L"Test Converter (unlikely)",
                                      MERIT_UNLIKELY, 2, kPins};
const AMOVIESETUP_FILTER kDoNotUse = {&CLSID_TestConverterDoNotUse, L"Test Converter (do not use)",
                                      MERIT_DO_NOT_USE, 2, kPins};

template <const CLSID* Clsid> CUnknown* CreateConverter(LPUNKNOWN pUnk, HRESULT* phr) {
    TransformConfig config;
    config.major = MEDIATYPE_Video;
    config.inSubtype = MEDIASUBTYPE_TestPacked;
    config.outSubtype = MEDIASUBTYPE_YUY2;
    return new CPassThrough(pUnk, phr, config, *Clsid);
}

} // namespace

CFactoryTemplate g_Templates[] = {
    {L"Test Converter (normal)", &CLSID_TestConverterNormal,
     &CreateConverter<&CLSID_TestConverterNormal>, nullptr, &kNormal},
    {L"Test Converter (unlikely)", &CLSID_TestConverterUnlikely,
     &CreateConverter<&CLSID_TestConverterUnlikely>, nullptr, &kUnlikely},
    {L"Test Converter (do not use)", &CLSID_TestConverterDoNotUse,
     &CreateConverter<&CLSID_TestConverterDoNotUse>, nullptr, &kDoNotUse},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() {
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer() {
    return AMovieDllRegisterServer2(FALSE);
}
