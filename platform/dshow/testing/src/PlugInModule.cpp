/*
 * Checks a plug-in module the way its installation meets it, and gives the module tests their
 * entry-point calls and registry reads. CheckPlugInModule registers the module, runs CheckClass on
 * each class, then unregisters it and expects every class to be gone. Registry paths are built by
 * ClassKey and read by RegistryString, which returns "<missing>" when a key or value is absent.
 */
#include "dshow_testing/PlugInModule.h"

#include "com/objbase.h"
#include "os/errors.h"
#include "os/module.h"
#include "os/registry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <dlfcn.h>

namespace dstest {

namespace {

// An outer object that counts the references an inner object would take of it.
struct Outer : public IUnknown {
    // The object starts at 1 and refuses every interface, so any reference an inner object kept
    // would leave refs above 1.
    int refs = 1;
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
};

void CheckClass(const PlugInModule& module, const PlugInClass& c, const std::string& resolved) {
    SCOPED_TRACE(c.name);
    const std::string key = ClassKey(c.clsid);
    EXPECT_EQ(RegistryString(key, nullptr), c.name);
    EXPECT_EQ(RegistryString(key + "\\InprocServer32", nullptr), resolved);

    IBaseFilter* filter = nullptr;
    // An ASSERT failure here ends only this class's check; the remaining classes are still
    // checked.
    ASSERT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&filter)),
              S_OK);
    CLSID created = GUID_NULL;
    EXPECT_EQ(filter->GetClassID(&created), S_OK);
    EXPECT_EQ(created, c.clsid);

    // An aggregated object hands out only its inner IUnknown: a request for any other interface
    // with an outer object is refused, by the module's class object itself, and nothing of the
    // outer object is kept.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(c.clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    Outer outer;
    // refused starts non-null, so the next check proves the factory wrote nullptr.
    void* refused = &outer;
    EXPECT_TRUE(FAILED(factory->CreateInstance(&outer, IID_IBaseFilter, &refused)));
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(outer.refs, 1);
    // Released before DllCanUnloadNow is asked, so the filter is the only object of the module
    // this check still holds.
    factory->Release();

    EXPECT_EQ(CallModuleEntry(module.path, "DllCanUnloadNow"), S_FALSE) << "a filter lives";
    filter->Release();
    EXPECT_EQ(CallModuleEntry(module.path, "DllCanUnloadNow"), S_OK) << "nothing lives";
}

} // namespace

void PrintTo(const PlugInModule& module, std::ostream* out) {
    *out << module.label;
}

std::string ClassKey(REFCLSID clsid) {
    return std::string(com::kClassesKey) + "\\" + com::GuidToString(clsid);
}

HRESULT CallModuleEntry(const std::string& path, const char* entry) {
    os::HMODULE module = os::LoadLibraryA(path.c_str());
    if (module == nullptr) {
        return E_FAIL;
    }
    auto fn = reinterpret_cast<HRESULT (*)()>(os::GetProcAddress(module, entry));
    // E_FAIL from the entry itself can't be told apart from a module that failed to load or lacks
    // the entry.
    const HRESULT hr = fn != nullptr ? fn() : E_FAIL;
    os::FreeLibrary(module);
    return hr;
}

bool ModuleLoaded(const std::string& path) {
    // RTLD_NOLOAD only finds a module that is already loaded; dlclose drops the reference that
    // this lookup took.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        ::dlclose(handle);
    }
    return handle != nullptr;
}

std::string RegistryString(const std::string& key, const char* name) {
    os::HKEY k = nullptr;
    if (os::RegOpenKeyExA(os::HKEY_CURRENT_USER, key.c_str(), 0, os::KEY_READ, &k) !=
        os::ERROR_SUCCESS) {
        return "<missing>";
    }
    char buffer[4096] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    const LONG rc =
        os::RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    os::RegCloseKey(k);
    return rc == os::ERROR_SUCCESS ? std::string(buffer) : "<missing>";
}

void CheckPlugInModule(const PlugInModule& module) {
    SCOPED_TRACE(module.label);
    ASSERT_FALSE(module.classes.empty());
    char resolved[PATH_MAX];
    // The registered server path must equal this resolved form, with symbolic links and relative
    // parts removed.
    ASSERT_NE(::realpath(module.path.c_str(), resolved), nullptr) << module.path;

    ASSERT_EQ(CallModuleEntry(module.path, "DllRegisterServer"), S_OK);
    for (const PlugInClass& c : module.classes) {
        CheckClass(module, c, resolved);
    }

    ASSERT_EQ(CallModuleEntry(module.path, "DllUnregisterServer"), S_OK);
    for (const PlugInClass& c : module.classes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RegistryString(ClassKey(c.clsid), nullptr), "<missing>");
        IBaseFilter* filter = nullptr;
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&filter)),
                  REGDB_E_CLASSNOTREG);
        EXPECT_EQ(filter, nullptr);
    }
}

} // namespace dstest
