// Modules of built-in classes loaded on demand: not at all until a class that is not built in or a
// category is looked up, then once, with their classes ahead of the registry's and behind what the
// process registers itself; a module that cannot load is logged and passed over.
//
// A module, once loaded, stays for the life of the process: the tests that need it not loaded yet
// skip themselves in a process where an earlier test loaded it (the test command runs each test
// in a process of its own).
#include "TestRegistry.h"
#include "TestWidget.h"
#include "ondemand/OnDemandModule.h"

#include "com/com.h"
#include "os/errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

bool ModuleLoaded() {
    void* h = ::dlopen(ON_DEMAND_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) {
        return false;
    }
    ::dlclose(h);
    return true;
}

LONG ModuleCount(const char* counter) {
    void* h = ::dlopen(ON_DEMAND_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) {
        return 0;
    }
    auto fn = reinterpret_cast<PFNONDEMANDCOUNT>(::dlsym(h, counter));
    LONG n = fn != nullptr ? fn() : -1;
    ::dlclose(h);
    return n;
}

bool TestServerLoaded() {
    void* h = ::dlopen(TEST_SERVER_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) {
        return false;
    }
    ::dlclose(h);
    return true;
}

void RegisterServer(REFCLSID clsid) {
    std::string sub =
        std::string(com::kClassesKey) + "\\" + com::GuidToString(clsid) + "\\InprocServer32";
    os::HKEY key = nullptr;
    ASSERT_EQ(os::RegCreateKeyExA(os::HKEY_CURRENT_USER, sub.c_str(), 0, nullptr,
                                  os::REG_OPTION_NON_VOLATILE, os::KEY_WRITE, nullptr, &key,
                                  nullptr),
              os::ERROR_SUCCESS);
    const std::string path = TEST_SERVER_PATH;
    os::RegSetValueExA(key, nullptr, 0, os::REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>(path.size() + 1));
    os::RegCloseKey(key);
}

std::vector<std::wstring> InstanceNames(REFCLSID category) {
    std::vector<std::wstring> names;
    for (const com::CategoryInstance& i : com::EnumerateCategory(category)) {
        names.push_back(i.name);
    }
    return names;
}

HRESULT Create(REFCLSID clsid) {
    IUnknown* unk = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&unk));
    if (unk != nullptr) {
        unk->Release();
    }
    return hr;
}

int g_hostCreated = 0;
HRESULT CreateForHost(IUnknown*, REFIID riid, void** ppv) {
    ++g_hostCreated;
    return CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
}

class OnDemandTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }
    TemporaryRegistry m_registry;
};

TEST_F(OnDemandTest, TheModuleLoadsOnceAtTheFirstClassMissWithItsClassesAheadOfTheRegistry) {
    if (ModuleLoaded()) {
        GTEST_SKIP() << "the module is loaded already in this process";
    }
    com::AddOnDemandModule(ON_DEMAND_MODULE_PATH);
    com::AddOnDemandModule(ON_DEMAND_MODULE_PATH); // again: still one module
    // The module's class is also registered to a server: the module's, once loaded, comes first.
    RegisterServer(CLSID_OnDemandWidget);

    // A class that is built in needs nothing more.
    ASSERT_EQ(Create(CLSID_SystemDeviceEnum), S_OK);
    EXPECT_FALSE(ModuleLoaded());

    // Threads that miss together: one loads the module, the others wait for it and find the
    // class too.
    constexpr int kThreads = 4;
    std::latch start(kThreads);
    std::vector<HRESULT> results(kThreads, E_FAIL);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = Create(CLSID_OnDemandWidget);
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[i], S_OK) << "thread " << i;
    }
    EXPECT_TRUE(ModuleLoaded());
    EXPECT_EQ(ModuleCount("OnDemandModuleLoads"), 1);
    EXPECT_EQ(ModuleCount("OnDemandModuleCreated"), kThreads);
    EXPECT_FALSE(TestServerLoaded()) << "the registry came before the module's class";

    // Through the class object as well; and a class neither built in nor registered is still
    // unknown, without loading anything again.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_OnDemandShadowed, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    factory->Release();
    EXPECT_EQ(Create(CLSID_TestUnserved), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(ModuleCount("OnDemandModuleLoads"), 1);
    EXPECT_EQ(com::LoadOnDemandModules(), S_OK);
    EXPECT_NE(com::OnDemandModuleHandle(ON_DEMAND_MODULE_PATH), nullptr);
}

TEST_F(OnDemandTest, ACategoryEnumerationLoadsTheModuleFirst) {
    if (ModuleLoaded()) {
        GTEST_SKIP() << "the module is loaded already in this process";
    }
    com::AddOnDemandModule(ON_DEMAND_MODULE_PATH);
    EXPECT_EQ(InstanceNames(CLSID_OnDemandCategory),
              (std::vector<std::wstring>{L"module", L"shadowed"}));
    EXPECT_TRUE(ModuleLoaded());
}

TEST_F(OnDemandTest, WhatTheProcessRegistersOrRemovesOverridesTheModuleLoadedAfter) {
    if (ModuleLoaded()) {
        GTEST_SKIP() << "the module is loaded already in this process";
    }
    com::AddOnDemandModule(ON_DEMAND_MODULE_PATH);
    // As if the module had loaded at the process's start: the host's class replaces the
    // module's, the instance it removes stays removed, and the one it adds comes after the
    // module's.
    g_hostCreated = 0;
    com::RegisterBuiltinClass(CLSID_OnDemandShadowed, &CreateForHost);
    com::UnregisterBuiltinCategoryInstance(CLSID_OnDemandCategory, L"shadowed");
    com::PropertyMap props;
    props[L"FriendlyName"].text = L"Host";
    props[L"CLSID"].text = com::FromUtf8(com::GuidToString(CLSID_OnDemandShadowed));
    com::RegisterBuiltinCategoryInstance(CLSID_OnDemandCategory, L"host", props);

    EXPECT_EQ(Create(CLSID_OnDemandShadowed), S_OK);
    EXPECT_EQ(g_hostCreated, 1);
    EXPECT_EQ(ModuleCount("OnDemandModuleCreated"), 0);
    EXPECT_EQ(InstanceNames(CLSID_OnDemandCategory),
              (std::vector<std::wstring>{L"module", L"host"}));
    EXPECT_EQ(ModuleCount("OnDemandModuleLoads"), 1);

    com::UnregisterBuiltinClass(CLSID_OnDemandShadowed);
    com::UnregisterBuiltinCategoryInstance(CLSID_OnDemandCategory, L"host");
}

TEST_F(OnDemandTest, AModuleThatCannotLoadIsLoggedOnceAndItsClassesAreUnknown) {
    const std::string missing =
        (std::filesystem::path(m_registry.dir()) / "libmissing_module.so").string();
    com::AddOnDemandModule(missing);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Create(CLSID_TestUnserved), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(Create(CLSID_TestUnserved), REGDB_E_CLASSNOTREG);
    EXPECT_TRUE(InstanceNames(CLSID_TestUnserved).empty());
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string line = "COM: the module " + missing + " cannot be loaded";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << "logged once: " << log;

    EXPECT_EQ(com::LoadOnDemandModules(), HRESULT_FROM_WIN32(os::ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(com::OnDemandModuleHandle(missing), nullptr);
    EXPECT_EQ(com::OnDemandModuleHandle("/nowhere/never-declared.so"), nullptr);
}

TEST(OnDemandPaths, AModuleIsFoundBesideTheLibraryThatAsks) {
    void* server = ::dlopen(TEST_SERVER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(server, nullptr);
    void* inServer = ::dlsym(server, "TestServerLiveObjects");
    ASSERT_NE(inServer, nullptr);
    const std::filesystem::path library = std::filesystem::canonical(TEST_SERVER_PATH);
    EXPECT_EQ(com::PathBeside(inServer, "libmodule.so"),
              (library.parent_path() / "libmodule.so").string());
    ::dlclose(server);
    EXPECT_EQ(com::PathBeside(nullptr, "libmodule.so"), "libmodule.so");
}

} // namespace
