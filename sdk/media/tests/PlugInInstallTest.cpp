// The installation step on folders of test modules and a registry folder of the test's own.
#include "media/PlugInInstall.h"

#include "TestRegistry.h"
#include "dshow/builtin.h"
#include "pushsource/ITarnelPushSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Opens the key under the current user's root for reading and returns an empty string when it
// cannot be opened. The query's own result is not checked, so a value that is missing or
// unreadable leaves the zeroed buffer untouched and also comes back empty. A null valueName, as
// ServerOf passes, asks for the key's unnamed value.
std::string ReadString(const std::string& keyName, const char* valueName) {
    os::HKEY key = nullptr;
    if (os::RegOpenKeyExA(os::HKEY_CURRENT_USER, keyName.c_str(), 0, os::KEY_READ, &key) !=
        os::ERROR_SUCCESS) {
        return {};
    }
    char buffer[1024] = {};
    // One byte less than the buffer is offered, so even a value that fills the whole offer is
    // followed by a zero and the return stays terminated.
    os::DWORD size = sizeof buffer - 1;
    os::DWORD type = 0;
    os::RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<os::BYTE*>(buffer),
                         &size);
    os::RegCloseKey(key);
    return buffer;
}

// The module path registered for a class is the unnamed value of its InprocServer32 key under the
// classes key, so an unregistered class gives an empty string.
std::string ServerOf(REFCLSID clsid) {
    return ReadString(std::string(com::kClassesKey) + "\\" + com::GuidToString(clsid) +
                          "\\InprocServer32",
                      nullptr);
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    // Keys are full path strings in an ordered map, so two snapshots compare equal only when the
    // same files exist with the same bytes, whatever order the directory walk took.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            files[e.path().string()] = bytes.str();
        }
    }
    return files;
}

// Each test gets its own TemporaryRegistry. The module folders sit inside the registry's
// directory, so Snapshot of that directory also covers them. SetUp gives folders a and b each a
// copy of the push-source module, and folder a also gets one text file that is not a module.
class PlugInInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = m_registry.dir() + "/modules";
        for (const char* name : {"a", "b"}) {
            fs::create_directories(base + "/" + name);
            fs::copy_file(PUSHSOURCE_MODULE_PATH, base + "/" + name + "/libTarnelPushSource.so");
        }
        // Not a module: no DllRegisterServer.
        std::ofstream(base + "/a/libNotAModule.so") << "text";
    }
    // Reports and registry values are compared against the resolved absolute path. fs::canonical
    // throws if the module copy is not there.
    std::string Module(const char* folder) {
        return fs::canonical(base + "/" + folder + "/libTarnelPushSource.so").string();
    }
    TemporaryRegistry m_registry;
    std::string base;
};

TEST_F(PlugInInstallTest, RegistersModulesAndExtensionsOnce) {
    media::InstallReport report;
    // The count is 1 because only the push-source copy registers; the text file beside it is
    // passed over without failing the folder.
    ASSERT_EQ(media::InstallPlugInModules(base + "/a", &report), 1) << report.error;
    EXPECT_EQ(report.registered, std::vector<std::string>{Module("a")});
    EXPECT_TRUE(report.extensionsWritten);
    EXPECT_EQ(ServerOf(CLSID_TarnelVideoPushSource), Module("a"));
    EXPECT_EQ(ServerOf(CLSID_TarnelAudioPushSource), Module("a"));
    // Each listed extension must gain a non-empty Source Filter value under the extensions key.
    for (const char* ext : {".asf", ".wmv", ".wma", ".mkv", ".rm", ".rmvb"}) {
        EXPECT_FALSE(ReadString(std::string(kExtensionsKey) + "\\" + ext, "Source Filter").empty())
            << ext;
    }
    // The classes are made from the registered module.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    IBaseFilter* filter = nullptr;
    // The instance is found through the InprocServer32 path just written, so this proves that the
    // registration points at a module that loads.
    ASSERT_EQ(CoCreateInstance(CLSID_TarnelVideoPushSource, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              S_OK);
    filter->Release();
    CoUninitialize();

    // A second run leaves the registry's files as they were.
    const auto before = Snapshot(m_registry.dir());
    media::InstallReport again;
    ASSERT_EQ(media::InstallPlugInModules(base + "/a", &again), 1) << again.error;
    EXPECT_FALSE(again.extensionsWritten);
    EXPECT_EQ(Snapshot(m_registry.dir()), before);
}

// Installing from b points both classes at b's copy. Installing from a must then point both
// classes back at a, not keep the earlier path.
TEST_F(PlugInInstallTest, AModuleRegisteredElsewhereIsPointedBack) {
    ASSERT_EQ(media::InstallPlugInModules(base + "/b", nullptr), 1);
    EXPECT_EQ(ServerOf(CLSID_TarnelVideoPushSource), Module("b"));
    ASSERT_EQ(media::InstallPlugInModules(base + "/a", nullptr), 1);
    EXPECT_EQ(ServerOf(CLSID_TarnelVideoPushSource), Module("a"));
    EXPECT_EQ(ServerOf(CLSID_TarnelAudioPushSource), Module("a"));
}

TEST_F(PlugInInstallTest, AMissingFolderIsReported) {
    media::InstallReport report;
    // A folder that does not exist registers nothing, returns 0 and leaves an explanation in the
    // report.
    EXPECT_EQ(media::InstallPlugInModules(base + "/missing", &report), 0);
    EXPECT_FALSE(report.error.empty());
}

// The kit's own modules by name: each must be there and register; a listed module that is not a
// module fails the install instead of being passed over as in a folder.
TEST_F(PlugInInstallTest, NamedModulesMustAllRegister) {
    media::InstallReport report;
    ASSERT_EQ(media::InstallPlugInModuleFiles({base + "/b/libTarnelPushSource.so"}, &report), 1)
        << report.error;
    EXPECT_EQ(report.registered, std::vector<std::string>{Module("b")});
    EXPECT_EQ(ServerOf(CLSID_TarnelVideoPushSource), Module("b"));

    // Each case pairs the good module with one bad entry. The whole call must return 0, and its
    // error must contain the listed reason, so a bad name cannot pass silently behind a good one.
    const struct {
        std::string module;
        const char* reason;
    } failing[] = {{base + "/a/libMissing.so", "is not there"},
                   {base + "/a/libNotAModule.so", "does not load"}};
    for (const auto& f : failing) {
        media::InstallReport bad;
        EXPECT_EQ(
            media::InstallPlugInModuleFiles({base + "/a/libTarnelPushSource.so", f.module}, &bad),
            0)
            << f.module;
        EXPECT_NE(bad.error.find(f.reason), std::string::npos) << bad.error;
    }
}

} // namespace
