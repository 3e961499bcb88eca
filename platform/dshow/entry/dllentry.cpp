// The entry points of a filter module (an in-process server built on the base classes): class
// objects from the module's templates, the unload test, the module's start and end, and the
// registration of its classes. Linked into each module, which defines g_Templates and
// g_cTemplates.
#include "dshow/streams.h"

#include "os/errors.h"
#include "os/registry.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>

HINSTANCE g_hInst = nullptr;

namespace {

// Ensures the loading pass of the init routines runs once, whether DllGetClassObject or
// DllEntryPoint comes first.
std::once_flag g_attached;

// Calls each template's m_lpfnInit in table order with the loading flag and that template's class
// id, skipping templates without one.
void RunInitRoutines(BOOL loading) {
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].m_lpfnInit != nullptr) {
            g_Templates[i].m_lpfnInit(loading, g_Templates[i].m_ClsID);
        }
    }
}

// The class object of one template.
class CClassFactory final : public IClassFactory, public CBaseObject {
public:
    // DllGetClassObject creates a new factory for each request. As a CBaseObject, each live
    // factory counts in ObjectsActive and keeps DllCanUnloadNow at S_FALSE.
    explicit CClassFactory(const CFactoryTemplate* pTemplate)
        : CBaseObject(NAME("Class factory")), m_pTemplate(pTemplate) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IClassFactory || riid == IID_IUnknown) {
            return GetInterface(static_cast<IClassFactory*>(this), ppv);
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 0; the QueryInterface in DllGetClassObject takes it to 1 for the caller.
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_cRef); }
    STDMETHODIMP_(ULONG) Release() override {
        LONG left = --m_cRef;
        if (left == 0) {
            delete this;
        }
        return static_cast<ULONG>(left);
    }
    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        *ppv = nullptr;
        // An aggregated object may only be created for IUnknown, which the outer object holds as
        // the inner object's non-delegating interface.
        if (pUnkOuter != nullptr && riid != IID_IUnknown) {
            return E_NOINTERFACE;
        }
        HRESULT hr = S_OK;
        CUnknown* pObj = m_pTemplate->CreateInstance(pUnkOuter, &hr);
        if (pObj == nullptr) {
            // A null object with a success code is reported as E_OUTOFMEMORY.
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
        }
        if (FAILED(hr)) {
            delete pObj;
            return hr;
        }
        // The object's count starts at 0: hold it across the query.
        pObj->NonDelegatingAddRef();
        hr = pObj->NonDelegatingQueryInterface(riid, ppv);
        // Trace: the AddRef gives 1, a successful query gives 2, and this brings it back to 1,
        // held through *ppv. On a failed query the count drops from 1 to 0 and the object is
        // deleted.
        pObj->NonDelegatingRelease();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL fLock) override {
        // The lock count is static, so it is shared by every factory of the module; IsLocked
        // reports whether it is above zero.
        fLock ? ++m_cLocked : --m_cLocked;
        return S_OK;
    }
    static bool IsLocked() { return m_cLocked > 0; }

private:
    const CFactoryTemplate* m_pTemplate;
    std::atomic<LONG> m_cRef{0};
    static std::atomic<LONG> m_cLocked;
};

std::atomic<LONG> CClassFactory::m_cLocked{0};

// dladdr on a function of this file finds the shared object holding this code. realpath makes its
// name absolute and falls back to the raw name on failure. An empty result makes
// AMovieDllRegisterServer2 return E_FAIL.
std::string ModulePath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    char resolved[PATH_MAX];
    return ::realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
}

std::string ClassKey(const CLSID& clsid) {
    return std::string(com::kClassesKey) + "\\" + com::GuidToString(clsid);
}

bool SetString(os::HKEY key, const char* name, const std::string& value) {
    // The length counts the terminating NUL, as REG_SZ data carries it.
    return os::RegSetValueExA(key, name, 0, os::REG_SZ,
                              reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>(value.size() + 1)) == os::ERROR_SUCCESS;
}

// Under HKEY_CURRENT_USER, sets the class key's default value to the template name, then the
// InprocServer32 default value to the module path and ThreadingModel to "Both". Any failed step
// yields SELFREG_E_CLASS, and keys already made stay.
HRESULT RegisterClass(const CFactoryTemplate& t, const std::string& path) {
    os::HKEY key = nullptr;
    std::string sub = ClassKey(*t.m_ClsID);
    if (os::RegCreateKeyExA(os::HKEY_CURRENT_USER, sub.c_str(), 0, nullptr,
                            os::REG_OPTION_NON_VOLATILE, os::KEY_WRITE, nullptr, &key,
                            nullptr) != os::ERROR_SUCCESS) {
        return SELFREG_E_CLASS;
    }
    bool ok = SetString(key, nullptr, com::ToUtf8(t.m_Name != nullptr ? t.m_Name : L""));
    os::HKEY server = nullptr;
    ok = ok && os::RegCreateKeyExA(key, "InprocServer32", 0, nullptr, os::REG_OPTION_NON_VOLATILE,
                                   os::KEY_WRITE, nullptr, &server, nullptr) == os::ERROR_SUCCESS;
    // server is set only when its key was created, and it is closed whatever ok says.
    if (server != nullptr) {
        ok = ok && SetString(server, nullptr, path) && SetString(server, "ThreadingModel", "Both");
        os::RegCloseKey(server);
    }
    os::RegCloseKey(key);
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterClass(const CFactoryTemplate& t) {
    std::string sub = ClassKey(*t.m_ClsID);
    // The subkey goes first, with its result ignored, so the class key has no subkey left when it
    // is deleted.
    os::RegDeleteKeyA(os::HKEY_CURRENT_USER, (sub + "\\InprocServer32").c_str());
    LONG rc = os::RegDeleteKeyA(os::HKEY_CURRENT_USER, sub.c_str());
    // A missing key counts as success, so unregistering an unregistered class succeeds.
    return rc == os::ERROR_SUCCESS || rc == static_cast<LONG>(os::ERROR_FILE_NOT_FOUND)
               ? S_OK
               : SELFREG_E_CLASS;
}

} // namespace

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, LPVOID* pv) {
    CheckPointer(pv, E_POINTER);
    *pv = nullptr;
    // Runs the loading pass here too, for a caller that asks for a class object before the entry
    // point has run.
    std::call_once(g_attached, [] { RunInitRoutines(TRUE); });
    // The interface is checked before the class search, so an unknown class asked with another
    // interface gets E_NOINTERFACE.
    if (riid != IID_IUnknown && riid != IID_IClassFactory) {
        return E_NOINTERFACE;
    }
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].IsClassID(rClsID)) {
            auto* factory = new CClassFactory(&g_Templates[i]);
            return factory->QueryInterface(riid, pv);
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
    return CClassFactory::IsLocked() || CBaseObject::ObjectsActive() > 0 ? S_FALSE : S_OK;
}

BOOL DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID) {
    if (ulReason == DLL_PROCESS_ATTACH) {
        g_hInst = hInstance;
        std::call_once(g_attached, [] { RunInitRoutines(TRUE); });
    } else if (ulReason == DLL_PROCESS_DETACH) {
        // The unloading pass is not guarded by the once flag.
        RunInitRoutines(FALSE);
    }
    return TRUE;
}

HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper2* pIFM2,
                                   BOOL bRegister) {
    CheckPointer(psetupdata, E_POINTER);
    CheckPointer(pIFM2, E_POINTER);
    if (bRegister) {
        REGFILTER2 rf2{};
        // A version-1 structure carries the merit, pin count and pin array straight from the setup
        // data.
        rf2.dwVersion = 1;
        rf2.dwMerit = psetupdata->dwMerit;
        rf2.cPins = psetupdata->nPins;
        rf2.rgPins = psetupdata->lpPin;
        return pIFM2->RegisterFilter(*psetupdata->clsID, psetupdata->strName, nullptr,
                                     &CLSID_LegacyAmFilterCategory, nullptr, &rf2);
    }
    HRESULT hr =
        pIFM2->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *psetupdata->clsID);
    // A filter that was not registered is unregistered all the same.
    return hr == HRESULT_FROM_WIN32(os::ERROR_FILE_NOT_FOUND) ? S_OK : hr;
}

HRESULT AMovieDllRegisterServer2(BOOL bRegister) {
    std::string path = ModulePath();
    if (path.empty()) {
        return E_FAIL;
    }
    // hrInit is kept so that CoUninitialize runs only when this initialisation succeeded.
    HRESULT hrInit = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HRESULT hr = S_OK;
    // When registering, class keys are written before the filters are given to the mapper. When
    // unregistering, the filters go first and the class keys after. Every loop stops at the first
    // failure.
    if (bRegister) {
        for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i) {
            hr = RegisterClass(g_Templates[i], path);
        }
    }
    if (SUCCEEDED(hr)) {
        IFilterMapper2* mapper = nullptr;
        // If the mapper cannot be created, hr fails, the loop is skipped and mapper stays null.
        hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
        for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i) {
            if (g_Templates[i].m_pAMovieSetup_Filter != nullptr) {
                hr = AMovieSetupRegisterFilter2(g_Templates[i].m_pAMovieSetup_Filter, mapper,
                                                bRegister);
            }
        }
        if (mapper != nullptr) {
            mapper->Release();
        }
    }
    if (!bRegister && SUCCEEDED(hr)) {
        for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i) {
            hr = UnregisterClass(g_Templates[i]);
        }
    }
    if (SUCCEEDED(hrInit)) {
        CoUninitialize();
    }
    return hr;
}
