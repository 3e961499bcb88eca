// The COM runtime: apartments, object creation through the class registry, task memory, GUID
// strings, BSTR and VARIANT, monikers and the running-object table, the system device
// enumerator with its property bags, and the property frame.
//
// Classes are found, in this order: among the classes built into this process
// (com::RegisterBuiltinClass), then in the registry stand-in under
// HKEY_CURRENT_USER\Software\Classes\CLSID\{clsid}\InprocServer32, then the same under
// HKEY_LOCAL_MACHINE; the default value there is the path of an in-process server, a shared
// library that exports DllGetClassObject and DllCanUnloadNow. Objects are free-threaded: an
// apartment only records how a thread initialised COM; no call is marshalled.
#pragma once

#include "com/types.h"
#include "com/unknwn.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// ---- apartments ------------------------------------------------------------------------------

enum COINIT : DWORD {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
};

// Initialises COM on the calling thread in the apartment model of `dwCoInit` (apartment-threaded
// when bit 0x2 is set, else multithreaded). S_OK the first time, S_FALSE when the thread is
// already initialised in the same model (counted: each success needs its CoUninitialize), and
// RPC_E_CHANGED_MODE, counting nothing, when it is initialised in the other model. `pvReserved`
// must be null (E_INVALIDARG).
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
// CoInitializeEx in the apartment-threaded model.
HRESULT CoInitialize(LPVOID pvReserved);
// Undoes one successful CoInitialize(Ex) of the calling thread; nothing when it has none. When
// the last initialised thread of the process uninitialises, CoFreeUnusedLibraries runs.
//
// While any thread of the process is in the multithreaded apartment, a thread that never
// initialised COM belongs to that apartment implicitly: it may create objects and class
// objects. With no thread in it, such a thread gets CO_E_NOTINITIALIZED.
void CoUninitialize();

// ---- object creation -------------------------------------------------------------------------

enum CLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
    CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
    CLSCTX_ALL = CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
};

// Creates an object of class `rclsid` and hands out its `riid` interface in *ppv (null on
// failure). The calling thread must have initialised COM or belong to the multithreaded
// apartment implicitly (CO_E_NOTINITIALIZED). Only in-process
// classes exist: `dwClsContext` must include CLSCTX_INPROC_SERVER or CLSCTX_INPROC_HANDLER
// (REGDB_E_CLASSNOTREG). With `pUnkOuter`, the object is aggregated and `riid` must be
// IID_IUnknown (CLASS_E_NOAGGREGATION). Errors: REGDB_E_CLASSNOTREG for an unknown class,
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) when the registered server cannot be loaded,
// CO_E_ERRORINDLL when it lacks DllGetClassObject, else what the class factory returns.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv);
// Hands out the class object of `rclsid` (usually IClassFactory), loading its server when
// needed. `pvReserved` is ignored. E_INVALIDARG for a null `ppv`; other errors as
// CoCreateInstance.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                         LPVOID* ppv);
// Unloads the loaded in-process servers that can go: a server whose DllCanUnloadNow answers S_OK
// is unloaded once it has answered so, without being used since, for `dwUnloadDelay`
// milliseconds (0: at once). A server's count reaches zero inside its own code, which still runs
// for a moment after: the delay keeps the code mapped until it has returned. INFINITE names the
// default: ten minutes for a server with objects made outside single-threaded apartments (a
// class of the free or neutral model, or any class made by a thread of the multithreaded
// apartment) or in more than one; none for a server whose objects were all made in the calling
// thread's single-threaded apartment, or that made none (a failed creation counts nothing).
// `dwReserved` must be 0. Any thread.
void CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD dwReserved);
// CoFreeUnusedLibrariesEx with the default delay.
void CoFreeUnusedLibraries();

// ---- task memory -----------------------------------------------------------------------------

// Memory that crosses interfaces: whoever receives it frees it with CoTaskMemFree. Any thread.
LPVOID CoTaskMemAlloc(std::size_t cb);
// A null `pv` allocates; a size of 0 frees `pv` and returns null.
LPVOID CoTaskMemRealloc(LPVOID pv, std::size_t cb);
void CoTaskMemFree(LPVOID pv);

// ---- GUID strings ----------------------------------------------------------------------------

// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case) with its NUL into `lpsz`. Returns
// the characters written including the NUL (39), or 0 when `cchMax` is smaller than that.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// The same text in task memory, in *lplpsz.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
// Parses the braced form (either letter case); CO_E_CLASSSTRING when it is malformed. A null
// string gives CLSID_NULL.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
// The same for an interface: E_INVALIDARG when the string is not 38 characters long,
// CO_E_IIDSTRING when it is malformed. A null string gives GUID_NULL.
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);

// ---- BSTR and VARIANT ------------------------------------------------------------------------

// A string with its length in front, freed with SysFreeString. Null in, null out.
BSTR SysAllocString(const OLECHAR* psz);
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
void SysFreeString(BSTR bstrString);
UINT SysStringLen(BSTR pbstr);

using VARTYPE = unsigned short;
using VARIANT_BOOL = short;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_UI4 = 19,
    VT_I8 = 20,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        ULONG ulVal;
        SHORT iVal;
        BYTE bVal;
        LONGLONG llVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IUnknown* punkVal;
    };
};
using VARIANTARG = VARIANT;

// VT_EMPTY.
void VariantInit(VARIANT* pvarg);
// Frees what the variant owns (its BSTR, its interface reference) and leaves it VT_EMPTY.
HRESULT VariantClear(VARIANT* pvarg);

// ---- monikers and the running-object table ---------------------------------------------------

// {0000000E-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IBindCtx, 0x0000000E, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x46);
// {0000000F-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IMoniker, 0x0000000F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x46);
// {00000010-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IRunningObjectTable, 0x00000010, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x00, 0x46);
// {00000102-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IEnumMoniker, 0x00000102, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x46);

// A bind context. None of its operations is needed: callers pass null wherever one is asked.
struct IBindCtx : public IUnknown {};

struct IMoniker : public IUnknown {
    // Binds to the object the moniker names and hands out its `riidResult` interface.
    virtual HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult,
                                 void** ppvResult) = 0;
    // Binds to the storage of the object (for a device: its IPropertyBag).
    virtual HRESULT BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid,
                                  void** ppvObj) = 0;
    // The display name, in task memory.
    virtual HRESULT GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft,
                                   LPOLESTR* ppszDisplayName) = 0;
    // S_OK when both name the same object, else S_FALSE.
    virtual HRESULT IsEqual(IMoniker* pmkOtherMoniker) = 0;
    virtual HRESULT Hash(DWORD* pdwHash) = 0;
};
using LPMONIKER = IMoniker*;

struct IEnumMoniker : public IUnknown {
    // Hands out up to `celt` monikers (AddRef'd); S_FALSE when fewer were left.
    virtual HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMoniker** ppenum) = 0;
};

inline constexpr DWORD ROTFLAGS_REGISTRATIONKEEPSALIVE = 0x1;
inline constexpr DWORD ROTFLAGS_ALLOWANYCLIENT = 0x2;

struct IRunningObjectTable : public IUnknown {
    // Registers `punkObject` under its moniker (both are kept with a reference until Revoke) and
    // hands out the cookie; E_INVALIDARG for flags other than the ROTFLAGS_ ones.
    // MK_S_MONIKERALREADYREGISTERED (registered all the same) when the name is taken.
    virtual HRESULT Register(DWORD grfFlags, IUnknown* punkObject, IMoniker* pmkObjectName,
                             DWORD* pdwRegister) = 0;
    // Removes a registration and releases what it kept; E_INVALIDARG for an unknown cookie.
    virtual HRESULT Revoke(DWORD dwRegister) = 0;
    // S_OK when an object is registered under that name, else S_FALSE.
    virtual HRESULT IsRunning(IMoniker* pmkObjectName) = 0;
    // The object registered under that name (AddRef'd), or MK_E_UNAVAILABLE.
    virtual HRESULT GetObject(IMoniker* pmkObjectName, IUnknown** ppunkObject) = 0;
    // The monikers of the registrations at the time of the call.
    virtual HRESULT EnumRunning(IEnumMoniker** ppenumMoniker) = 0;
};
using LPRUNNINGOBJECTTABLE = IRunningObjectTable*;

// The process's running-object table (AddRef'd). `reserved` must be 0.
HRESULT GetRunningObjectTable(DWORD reserved, LPRUNNINGOBJECTTABLE* pprot);
// An item moniker whose display name is the delimiter followed by the item; two item monikers
// are equal when their display names match without regard to letter case.
HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, LPMONIKER* ppmk);

// ---- property bags and the system device enumerator ------------------------------------------

// {55272A00-42CB-11CE-8135-00AA004BB851}
DEFINE_GUID(IID_IPropertyBag, 0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
            0x51);
// {3127CA40-446E-11CE-8135-00AA004BB851}
DEFINE_GUID(IID_IErrorLog, 0x3127CA40, 0x446E, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
            0x51);
// {37D84F60-42CB-11CE-8135-00AA004BB851}
DEFINE_GUID(IID_IPersistPropertyBag, 0x37D84F60, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B,
            0xB8, 0x51);
// {29840822-5B84-11D0-BD3B-00A0C911CE86}
DEFINE_GUID(IID_ICreateDevEnum, 0x29840822, 0x5B84, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11,
            0xCE, 0x86);
// {62BE5D10-60EB-11D0-BD3B-00A0C911CE86}
DEFINE_GUID(CLSID_SystemDeviceEnum, 0x62BE5D10, 0x60EB, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11,
            0xCE, 0x86);
// {860BB310-5D01-11D0-BD3B-00A0C911CE86}
DEFINE_GUID(CLSID_VideoInputDeviceCategory, 0x860BB310, 0x5D01, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0,
            0xC9, 0x11, 0xCE, 0x86);
// {33D9A762-90C8-11D0-BD43-00A0C911CE86}
DEFINE_GUID(CLSID_AudioInputDeviceCategory, 0x33D9A762, 0x90C8, 0x11D0, 0xBD, 0x43, 0x00, 0xA0,
            0xC9, 0x11, 0xCE, 0x86);
// {E0F158E1-CB04-11D0-BD4E-00A0C911CE86}
DEFINE_GUID(CLSID_AudioRendererCategory, 0xE0F158E1, 0xCB04, 0x11D0, 0xBD, 0x4E, 0x00, 0xA0, 0xC9,
            0x11, 0xCE, 0x86);
// {083863F1-70DE-11D0-BD40-00A0C911CE86}
DEFINE_GUID(CLSID_LegacyAmFilterCategory, 0x083863F1, 0x70DE, 0x11D0, 0xBD, 0x40, 0x00, 0xA0, 0xC9,
            0x11, 0xCE, 0x86);

struct IErrorLog : public IUnknown {};

struct IPropertyBag : public IUnknown {
    // Reads a property. With pVar->vt VT_EMPTY the property's own type is given (strings as
    // VT_BSTR, numbers as VT_I4); a requested VT_BSTR, VT_I4 or VT_UI4 is converted where it
    // fits, else E_FAIL. E_FAIL when there is no such property.
    virtual HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
    virtual HRESULT Write(LPCOLESTR pszPropName, VARIANT* pVar) = 0;
};

struct IPersistPropertyBag : public IPersist {
    virtual HRESULT InitNew() = 0;
    virtual HRESULT Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) = 0;
    virtual HRESULT Save(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) = 0;
};

struct ICreateDevEnum : public IUnknown {
    // An enumerator of the monikers of the devices (or filters) registered in the category, or
    // S_FALSE with *ppEnumMoniker null when the category is empty. `dwFlags` is ignored.
    virtual HRESULT CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker,
                                          DWORD dwFlags) = 0;
};

// ---- property pages --------------------------------------------------------------------------

// {B196B28B-BAB4-101A-B69C-00AA00341D07}
DEFINE_GUID(IID_ISpecifyPropertyPages, 0xB196B28B, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00,
            0x34, 0x1D, 0x07);

struct CAUUID {
    ULONG cElems;
    GUID* pElems; // task memory, freed by the receiver with CoTaskMemFree
};

struct ISpecifyPropertyPages : public IUnknown {
    virtual HRESULT GetPages(CAUUID* pPages) = 0;
};

// The owner window of a property frame, in whatever form the caller's window handles take.
// There is no window system to show the frame on, so the owner is never looked at.
struct OleFrameOwner {
    template <typename T> OleFrameOwner(T) {}
};

// Shows the property frame of the objects with their pages. There is nothing to show it on: it
// returns S_OK at once, as when the user closed it without changes. E_POINTER when objects are
// announced and `ppUnk` is null.
HRESULT OleCreatePropertyFrame(OleFrameOwner hwndOwner, UINT x, UINT y, LPCOLESTR lpszCaption,
                               ULONG cObjects, LPUNKNOWN* ppUnk, ULONG cPages,
                               const CLSID* pPageClsID, LCID lcid, DWORD dwReserved,
                               LPVOID pvReserved);

// ---- the layer's own services ----------------------------------------------------------------

namespace com {

// Creates an object of a built-in class, as a class factory's CreateInstance would.
using PFNCREATEINSTANCE = HRESULT (*)(IUnknown* pUnkOuter, REFIID riid, void** ppv);

// Makes `rclsid` a class of this process, found before the registry. Replaces an earlier entry
// of the same class. Any thread.
void RegisterBuiltinClass(REFCLSID rclsid, PFNCREATEINSTANCE create);
void UnregisterBuiltinClass(REFCLSID rclsid);

// Declares a module of built-in classes loaded on demand: a shared library (at `path`) whose
// static constructors make its classes and category instances built in, and which the process
// need not load until one of them may be wanted. The declared modules are loaded together, once
// (dlopen, every symbol resolved now, none made global; never unloaded), before the first
// look-up of a class that is not built in, the first enumeration of a category, and the first
// change of the built-in classes or category instances by the process itself (so that what it
// registers or removes still overrides the modules' entries, as if they had loaded at its
// start). A module that cannot be loaded is logged once (debug output) and passed over: its
// classes are unknown (REGDB_E_CLASSNOTREG, unless the registry names a server). Declaring a
// path again changes nothing. Any thread; a module's own constructors must not wait for another
// thread's COM calls.
void AddOnDemandModule(const std::string& path);
// Loads the declared modules that have not been loaded yet. S_OK when every declared module is
// loaded, else HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND).
HRESULT LoadOnDemandModules();
// `fileName` in the folder of the loaded library (or program) that holds `address` (one of the
// caller's functions): where a library finds the module it declares, beside itself, in the
// build tree and in an installed one alike. `fileName` as given when the folder cannot be told.
std::string PathBeside(const void* address, const std::string& fileName);
// The dlopen handle of the declared module at `path` (loaded now when it has not been), or null
// when it was not declared or cannot be loaded. For looking up its free functions (dlsym).
void* OnDemandModuleHandle(const std::string& path);

// A value of a device's or a filter's property bag.
struct Property {
    enum class Kind { String, Dword, Binary } kind = Kind::String;
    std::wstring text;
    DWORD number = 0;
    std::vector<BYTE> bytes;
};
// Properties by name; names compare without regard to letter case when read through a bag.
using PropertyMap = std::map<std::wstring, Property>;

struct CategoryInstance {
    std::wstring name; // the instance's key name
    PropertyMap properties;
};

// Adds a device or filter to a category for the life of the process, listed before the
// registered ones. Its "CLSID" property (a braced GUID string) names the class that binding
// creates; "FriendlyName" is its display name. Replaces an instance of the same name.
void RegisterBuiltinCategoryInstance(REFCLSID category, const std::wstring& instance,
                                     PropertyMap properties);
void UnregisterBuiltinCategoryInstance(REFCLSID category, const std::wstring& instance);
// Moves on with every change of the built-in instances (of any category): for callers that keep
// what they derived from them.
std::uint64_t BuiltinCategoryStamp();

// The instances of a category: the built-in ones in the order they were added, then those
// registered under HKEY_CURRENT_USER and then HKEY_LOCAL_MACHINE at
// Software\Classes\CLSID\{category}\Instance\<instance>, each in alphabetical order. String
// values are UTF-8 in the registry.
std::vector<CategoryInstance> EnumerateCategory(REFCLSID category);

// A moniker over one category instance: BindToStorage gives its IPropertyBag, BindToObject
// creates the class named by its "CLSID" property (and loads the bag into it when it offers
// IPersistPropertyBag).
HRESULT CreateCategoryMoniker(REFCLSID category, const CategoryInstance& instance, IMoniker** ppmk);

// An enumerator over the monikers (each kept with a reference until the enumerator goes).
HRESULT CreateMonikerEnumerator(const std::vector<IMoniker*>& monikers, IEnumMoniker** ppenum);

// Registry paths under a hive where classes and category instances are registered.
inline constexpr const char* kClassesKey = "Software\\Classes\\CLSID";

// GUID text without wide characters, as StringFromGUID2 writes it.
std::string GuidToString(REFGUID guid);
bool GuidFromString(const std::string& text, GUID* guid);

// UTF-8 and wide strings; invalid UTF-8 becomes U+FFFD.
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

} // namespace com
