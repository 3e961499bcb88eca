// The module TnVx4k1 as the SDK's installation registers it: through the registry stand-in, the
// filter mapper and creation by CLSID.
#include "audiorenderer/ITarnelAudioRenderer.h"

#include "TestRegistry.h"

#include "dshow/streams.h"
#include "dshow_testing/PlugInModule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Loads the built module and runs the named exported entry, returning its HRESULT.
HRESULT Call(const char* name) {
    return dstest::CallModuleEntry(AUDIORENDERER_MODULE_PATH, name);
}

// Whether the mapper lists the filter among all audio renderers of any merit, and with what.
bool Listed(IFilterMapper2* mapper, DWORD minMerit) {
    IEnumMoniker* matching = nullptr;
    // With no pin or media-type constraints, every registered filter at or above minMerit comes
    // back, and a failed enumeration counts as not listed.
    if (mapper->EnumMatchingFilters(&matching, 0, FALSE, minMerit, FALSE, 0, nullptr, nullptr,
                                    nullptr, FALSE, FALSE, 0, nullptr, nullptr, nullptr) != S_OK) {
        return false;
    }
    bool found = false;
    IMoniker* m = nullptr;
    while (matching->Next(1, &m, nullptr) == S_OK) {
        IBaseFilter* f = nullptr;
        // Monikers that fail to bind are skipped, and only the class ID of bound filters is
        // compared.
        if (SUCCEEDED(
                m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&f)))) {
            CLSID clsid{};
            f->GetClassID(&clsid);
            found = found || clsid == CLSID_CardAudioRenderer;
            f->Release();
        }
        m->Release();
    }
    matching->Release();
    return found;
}

TEST(AudioRendererModule, RegistersCreatesUnloadsAndUnregisters) {
    TemporaryRegistry registry;
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(Call("DllRegisterServer"), S_OK);

    const std::string key =
        std::string(com::kClassesKey) + "\\" + com::GuidToString(CLSID_CardAudioRenderer);
    EXPECT_EQ(dstest::RegistryString(key, nullptr), "TNVX7K AudioRenderer");
    char resolved[PATH_MAX];
    // The module path is resolved with realpath first, because InprocServer32 is expected to hold
    // the canonical absolute path.
    ASSERT_NE(::realpath(AUDIORENDERER_MODULE_PATH, resolved), nullptr);
    EXPECT_EQ(dstest::RegistryString(key + "\\InprocServer32", nullptr), resolved);

    IFilterMapper2* mapper = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IFilterMapper2, reinterpret_cast<void**>(&mapper)),
              S_OK);
    // In the mapper at "do not use": intelligent connect, which asks for more, never sees it.
    EXPECT_TRUE(Listed(mapper, MERIT_DO_NOT_USE));
    // Together with the previous check, this pins the registered merit to exactly
    // MERIT_DO_NOT_USE.
    EXPECT_FALSE(Listed(mapper, MERIT_DO_NOT_USE + 1));

    IBaseFilter* filter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_CardAudioRenderer, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              S_OK);
    ITarnelAudioRenderer* control = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_ITarnelAudioRenderer, reinterpret_cast<void**>(&control)),
              S_OK);
    // Volume 300 is expected to be accepted with S_OK, while SetDiscardSamples(1) is expected to
    // answer S_FALSE.
    EXPECT_EQ(control->SetAudioVolumn(300), S_OK);
    EXPECT_EQ(control->SetDiscardSamples(1), S_FALSE);
    IEnumPins* pins = nullptr;
    ASSERT_EQ(filter->EnumPins(&pins), S_OK);
    IPin* pin = nullptr;
    ULONG n = 0;
    // The filter must expose at least one pin.
    EXPECT_EQ(pins->Next(1, &pin, &n), S_OK);
    pin->Release();
    pins->Release();

    // While the filter and its control interface are held, the module refuses to unload, and it
    // reports S_OK only after both are released.
    EXPECT_EQ(Call("DllCanUnloadNow"), S_FALSE);
    control->Release();
    filter->Release();
    EXPECT_EQ(Call("DllCanUnloadNow"), S_OK);

    ASSERT_EQ(Call("DllUnregisterServer"), S_OK);
    // RegistryString yields "<missing>" for a key that no longer exists.
    EXPECT_EQ(dstest::RegistryString(key, nullptr), "<missing>");
    // After unregistering, the filter is absent even at merit 0.
    EXPECT_FALSE(Listed(mapper, 0));
    EXPECT_EQ(CoCreateInstance(CLSID_CardAudioRenderer, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              REGDB_E_CLASSNOTREG);
    mapper->Release();
    // Lets COM free the module now that DllCanUnloadNow reported S_OK.
    CoFreeUnusedLibrariesEx(0, 0);
    CoUninitialize();
}

} // namespace
