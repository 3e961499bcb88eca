// A program of the SDK's media layer has the stand-in filters and the Windows Media stand-in as
// classes, yet loads them (and FFmpeg) only once a graph looks a class or a category up: a program
// that only drives the card starts without them.
#include "TestRegistry.h"
#include "dsfilters/Filters.h"
#include "dsfilters/OnDemand.h"
#include "dshow/builtin.h"
#include "wmf/OnDemand.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fstream>
#include <string>

namespace {

// RTLD_NOLOAD makes dlopen return a handle only when the library is already loaded, and it never
// loads it. The dlclose drops the reference that this dlopen added, so the check leaves the load
// count as it found it.
bool Loaded(const std::string& path) {
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) {
        return false;
    }
    ::dlclose(h);
    return true;
}

// Whether a library whose name holds `name` is mapped into this process.
bool Mapped(const std::string& name) {
    // Reads the Linux per-process map list line by line. It matches a substring, so "libavcodec"
    // finds the library under any versioned file name.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Returns {} when the key cannot be opened. The query's result is not checked, so a missing value
// leaves the zero-filled buffer as it was.
std::string ReadString(const std::string& keyName, const char* valueName) {
    os::HKEY key = nullptr;
    if (os::RegOpenKeyExA(os::HKEY_CURRENT_USER, keyName.c_str(), 0, os::KEY_READ, &key) !=
        os::ERROR_SUCCESS) {
        return {};
    }
    char buffer[256] = {};
    // One byte less than the buffer, so a value that fills the space still leaves a terminating
    // zero for the return.
    os::DWORD size = sizeof buffer - 1;
    os::DWORD type = 0;
    os::RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<os::BYTE*>(buffer),
                         &size);
    os::RegCloseKey(key);
    return buffer;
}

class StandInsOnDemand : public ::testing::Test {
protected:
    // The load checks run before CoInitializeEx and before any COM call of the test, so they show
    // what the program's start alone brings in.
    void SetUp() override {
        // Nothing of the program's start brings them in.
        ASSERT_FALSE(Loaded(dsfilters::ondemand::ModulePath()));
        ASSERT_FALSE(Loaded(wmf::ondemand::ModulePath()));
        ASSERT_FALSE(Mapped("libavcodec"));
        // Paired with the CoUninitialize in TearDown.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    }
    void TearDown() override { CoUninitialize(); }
    // As a member, it is constructed before SetUp runs and destroyed after TearDown.
    TemporaryRegistry m_registry;
};

TEST_F(StandInsOnDemand, AStandInClassLoadsThemAndTheGraphLayersOwnClassesDoNot) {
    IUnknown* graph = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    graph->Release();
    EXPECT_FALSE(Loaded(dsfilters::ondemand::ModulePath()));
    EXPECT_FALSE(Mapped("libavcodec"));

    IBaseFilter* decoder = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MpegVideoDecoder, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, reinterpret_cast<void**>(&decoder)),
              S_OK);
    IVideoDecoderAdjust* adjust = nullptr;
    EXPECT_EQ(decoder->QueryInterface(IID_IVideoDecoderAdjust, reinterpret_cast<void**>(&adjust)),
              S_OK);
    if (adjust != nullptr) {
        adjust->Release();
    }
    decoder->Release();
    EXPECT_TRUE(Loaded(dsfilters::ondemand::ModulePath()));
    EXPECT_TRUE(Loaded(wmf::ondemand::ModulePath()));
    EXPECT_TRUE(Mapped("libavcodec"));

    // The Windows Media stand-in's writer is a class of the process too.
    IBaseFilter* writer = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_WMAsfWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&writer)),
              S_OK);
    writer->Release();
}

TEST_F(StandInsOnDemand, TheVideoInputCategoryListsTheSyntheticDeviceFromTheFirstLook) {
    ICreateDevEnum* devices = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICreateDevEnum, reinterpret_cast<void**>(&devices)),
              S_OK);
    // Creating the device enumerator alone loads nothing. Only the category lookup below may load
    // anything.
    EXPECT_FALSE(Loaded(dsfilters::ondemand::ModulePath()));
    IEnumMoniker* monikers = nullptr;
    ASSERT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0), S_OK);
    ASSERT_NE(monikers, nullptr);
    IMoniker* first = nullptr;
    // Passing nullptr for the fetched count is allowed only because exactly one element is asked
    // for.
    ASSERT_EQ(monikers->Next(1, &first, nullptr), S_OK);
    IPropertyBag* bag = nullptr;
    ASSERT_EQ(
        first->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)),
        S_OK);
    VARIANT name;
    VariantInit(&name);
    ASSERT_EQ(bag->Read(L"FriendlyName", &name, nullptr), S_OK);
    // Reads bstrVal directly, which assumes Read filled the variant with a BSTR.
    EXPECT_EQ(std::wstring(name.bstrVal), dsfilters::kCaptureFriendlyName);
    VariantClear(&name);
    bag->Release();
    first->Release();
    monikers->Release();
    devices->Release();
}

TEST_F(StandInsOnDemand, TheFreeFunctionsGoThroughTheLoader) {
    IWMProfileManager* manager = nullptr;
    // Goes through the on-demand loader instead of a class lookup, and must still hand back a
    // working manager.
    ASSERT_EQ(wmf::ondemand::CreateProfileManager(&manager), S_OK);
    ASSERT_NE(manager, nullptr);
    IWMCodecInfo3* info = nullptr;
    EXPECT_EQ(manager->QueryInterface(IID_IWMCodecInfo3, reinterpret_cast<void**>(&info)), S_OK);
    if (info != nullptr) {
        info->Release();
    }
    manager->Release();

    // The registered extensions are read back from the test's registry under kExtensionsKey. Each
    // one must name its source filter's GUID as a string.
    ASSERT_EQ(dsfilters::ondemand::RegisterFileExtensions(), S_OK);
    EXPECT_EQ(ReadString(std::string(kExtensionsKey) + "\\.mkv", "Source Filter"),
              com::GuidToString(CLSID_MatroskaSource));
    EXPECT_EQ(ReadString(std::string(kExtensionsKey) + "\\.wmv", "Source Filter"),
              com::GuidToString(CLSID_WMAsfReader));
}

} // namespace
