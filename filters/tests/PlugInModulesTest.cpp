// Every plug-in module passes the test kit's one module check, as the SDK's installation meets
// it: registered by its own entry point, each class created by class id, aggregation refused,
// DllCanUnloadNow answered while a filter lives and after, unregistered again.
#include "CardAudioRenderer.h"
#include "DvdSubpicDemux.h"
#include "pushsource/ITarnelPushSource.h"

#include "dshow_testing/PlugInModule.h"
#include "os_testing/os_testing.h"
#include "outside/TarnelVideoRenderer.h"

#include <gtest/gtest.h>

namespace {

class PlugInModules : public ::testing::TestWithParam<dstest::PlugInModule> {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override {
        CoFreeUnusedLibrariesEx(0, 0);
        CoUninitialize();
    }

    ostesting::TemporaryRegistry registry_;
};

TEST_P(PlugInModules, RegisterCreateRefuseAggregationUnloadAndUnregister) {
    dstest::CheckPlugInModule(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Modules, PlugInModules,
    ::testing::Values(
        dstest::PlugInModule{
            "TnVx4k1", AUDIO_RENDERER_MODULE, {{CLSID_CardAudioRenderer, "TNVX7K AudioRenderer"}}},
        dstest::PlugInModule{"TarnelPushSource",
                             PUSH_SOURCE_MODULE,
                             {{CLSID_TarnelVideoPushSource, "TNVX7K VideoPushSource Filter"},
                              {CLSID_TarnelAudioPushSource, "TNVX7K AudioPushSource Filter"}}},
        dstest::PlugInModule{
            "Dvdsplit", DVDSPLIT_MODULE, {{CLSID_DvdSubpicDemux, "Tarnel Vob Demux"}}},
        dstest::PlugInModule{"TarnelVideoRenderer",
                             VIDEO_RENDERER_MODULE,
                             {{CLSID_TarnelVideoRenderer, "Tarnel Video Renderer"}}}),
    [](const auto& info) { return info.param.label; });

} // namespace
