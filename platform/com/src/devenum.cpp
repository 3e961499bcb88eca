// Categories of devices and filters, their property bags and monikers, the system device
// enumerator, and the property frame.
#include "com/objbase.h"

#include "internal.h"
#include "os/errors.h"
#include "os/registry.h"

#include <cstring>
#include <mutex>
#include <utility>

namespace {

using com::CategoryInstance;
using com::Property;
using com::PropertyMap;
using com::detail::SimpleObject;

// Category instances registered in code at run time, held beside those read from the registry. The
// mutex guards both the categories and the stamp.
struct BuiltinInstances {
    std::mutex mutex;
    // Per category, in the order added.
    std::map<CLSID, std::vector<CategoryInstance>, com::GuidLess> categories;
    std::uint64_t stamp = 0; // changes with every registration and removal
};

// The object is created on first call, so registrations made from static initializers in other
// translation units find it ready whatever the initialization order.
BuiltinInstances& TheBuiltinInstances() {
    static BuiltinInstances* b = new BuiltinInstances(); // lives to the end of the process
    return *b;
}

// Each subkey under this path is one instance, named by the subkey; its values are that instance's
// properties.
std::string CategoryPath(REFCLSID category) {
    return std::string(com::kClassesKey) + "\\" + com::GuidToString(category) + "\\Instance";
}

// Reads every value of an open key into a property map.
PropertyMap ReadProperties(os::HKEY key) {
    // Enumeration moves to the next index until RegEnumValueA returns any error other than
    // ERROR_MORE_DATA. The first call passes no data buffer and only learns the value's type and
    // size.
    PropertyMap props;
    for (DWORD index = 0;; ++index) {
        char name[512];
        DWORD nameSize = sizeof(name);
        DWORD type = 0;
        DWORD dataSize = 0;
        LONG rc =
            os::RegEnumValueA(key, index, name, &nameSize, nullptr, &type, nullptr, &dataSize);
        if (rc == os::ERROR_MORE_DATA) {
            continue; // a name longer than any property name: skip it
        }
        if (rc != os::ERROR_SUCCESS) {
            break;
        }
        std::vector<BYTE> data(dataSize);
        // The value is read again by name. If it has grown since the size was taken, the query
        // fails and the value is skipped. If it has shrunk, the resize below trims the buffer to
        // the bytes actually read.
        DWORD size = dataSize;
        if (os::RegQueryValueExA(key, name, nullptr, &type, data.data(), &size) !=
            os::ERROR_SUCCESS) {
            continue;
        }
        data.resize(size);
        Property p;
        // Trailing NULs are stripped before the UTF-8 conversion: the 4 bytes "abc\0" become
        // L"abc".
        if (type == os::REG_SZ || type == os::REG_EXPAND_SZ) {
            std::string text(data.begin(), data.end());
            while (!text.empty() && text.back() == '\0') {
                text.pop_back();
            }
            p.kind = Property::Kind::String;
            p.text = com::FromUtf8(text);
        } else if (type == os::REG_DWORD && data.size() == sizeof(DWORD)) {
            p.kind = Property::Kind::Dword;
            std::memcpy(&p.number, data.data(), sizeof(DWORD));
        } else {
            p.kind = Property::Kind::Binary;
            p.bytes = std::move(data);
        }
        props[com::FromUtf8(name)] = std::move(p);
    }
    return props;
}

// Instances are appended to `out`, which is never cleared. A category key that is missing leaves
// `out` as it was. Subkeys that cannot be opened are skipped, and the first enumeration error,
// such as a subkey name longer than 255 characters, ends the scan.
void ReadRegisteredInstances(os::HKEY hive, REFCLSID category, std::vector<CategoryInstance>& out) {
    os::HKEY root = nullptr;
    if (os::RegOpenKeyExA(hive, CategoryPath(category).c_str(), 0, os::KEY_READ, &root) !=
        os::ERROR_SUCCESS) {
        return;
    }
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD nameSize = sizeof(name);
        if (os::RegEnumKeyExA(root, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
            os::ERROR_SUCCESS) {
            break;
        }
        os::HKEY key = nullptr;
        if (os::RegOpenKeyExA(root, name, 0, os::KEY_READ, &key) != os::ERROR_SUCCESS) {
            continue;
        }
        out.push_back(CategoryInstance{com::FromUtf8(name), ReadProperties(key)});
        os::RegCloseKey(key);
    }
    os::RegCloseKey(root);
}

// The scan is linear and ignores case, so "clsid" finds "CLSID". If two keys differ only in case,
// the first one in the map's iteration order wins.
const Property* FindProperty(const PropertyMap& props, const std::wstring& name) {
    for (const auto& [key, value] : props) {
        if (com::detail::EqualNoCase(key, name)) {
            return &value;
        }
    }
    return nullptr;
}

class PropertyBag final : public SimpleObject<IPropertyBag> {
public:
    explicit PropertyBag(PropertyMap props) : m_props(std::move(props)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return QueryOne(riid, ppv, IID_IPropertyBag);
    }
    // The vt of pVar on entry names the wanted type, and VT_EMPTY takes whatever the property
    // holds. Strings come back only as a BSTR, which the caller then owns. Dwords come back as
    // VT_I4, or as VT_UI4 when that is asked for. Binary properties and any other wanted type give
    // E_FAIL and leave pVar unchanged.
    HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog*) override {
        if (pszPropName == nullptr || pVar == nullptr) {
            return E_POINTER;
        }
        const Property* p = FindProperty(m_props, pszPropName);
        if (p == nullptr) {
            return E_FAIL;
        }
        VARTYPE wanted = pVar->vt;
        if (p->kind == Property::Kind::String && (wanted == VT_EMPTY || wanted == VT_BSTR)) {
            BSTR s = SysAllocString(p->text.c_str());
            if (s == nullptr) {
                return E_OUTOFMEMORY;
            }
            pVar->vt = VT_BSTR;
            pVar->bstrVal = s;
            return S_OK;
        }
        if (p->kind == Property::Kind::Dword &&
            (wanted == VT_EMPTY || wanted == VT_I4 || wanted == VT_UI4)) {
            pVar->vt = wanted == VT_UI4 ? VT_UI4 : VT_I4;
            pVar->ulVal = p->number;
            return S_OK;
        }
        return E_FAIL;
    }
    // The bags handed out by the enumerator are snapshots; nothing is written back.
    HRESULT Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

private:
    PropertyMap m_props;
};

class CategoryMoniker final : public SimpleObject<IMoniker> {
public:
    CategoryMoniker(REFCLSID category, CategoryInstance instance)
        : m_category(category), m_instance(std::move(instance)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return QueryOne(riid, ppv, IID_IMoniker);
    }
    // The instance's CLSID property, read as text, picks the class to create. If the new object
    // supports IPersistPropertyBag, it is loaded from a new bag holding the instance's properties;
    // otherwise it is handed out unloaded. If creation, loading or the final QueryInterface fails,
    // the created object is released.
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riidResult, void** ppvResult) override {
        if (ppvResult == nullptr) {
            return E_POINTER;
        }
        *ppvResult = nullptr;
        const Property* p = FindProperty(m_instance.properties, L"CLSID");
        CLSID clsid{};
        if (p == nullptr || p->kind != Property::Kind::String ||
            FAILED(CLSIDFromString(p->text.c_str(), &clsid))) {
            return MK_E_NOOBJECT;
        }
        IUnknown* object = nullptr;
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      reinterpret_cast<void**>(&object));
        if (FAILED(hr)) {
            return hr;
        }
        IPersistPropertyBag* persist = nullptr;
        if (SUCCEEDED(object->QueryInterface(IID_IPersistPropertyBag,
                                             reinterpret_cast<void**>(&persist)))) {
            auto* bag = new PropertyBag(m_instance.properties);
            hr = persist->Load(bag, nullptr);
            // The bag is released right after Load, so an object that wants to keep it must take
            // its own reference during Load.
            bag->Release();
            persist->Release();
            if (FAILED(hr)) {
                object->Release();
                return hr;
            }
        }
        // The reference from creation is dropped here; the caller keeps the one QueryInterface
        // added.
        hr = object->QueryInterface(riidResult, ppvResult);
        object->Release();
        return hr;
    }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppvObj) override {
        if (ppvObj == nullptr) {
            return E_POINTER;
        }
        // Each call builds its own bag from this moniker's copy of the properties.
        auto* bag = new PropertyBag(m_instance.properties);
        HRESULT hr = bag->QueryInterface(riid, ppvObj);
        bag->Release();
        return hr;
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName) override {
        if (ppszDisplayName == nullptr) {
            return E_POINTER;
        }
        *ppszDisplayName = com::detail::TaskString(Name());
        return *ppszDisplayName != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    // Display names are compared without regard to case, so this also works against monikers of
    // other classes that give a display name.
    HRESULT IsEqual(IMoniker* other) override {
        return other != nullptr && com::detail::EqualNoCase(Name(), com::detail::DisplayName(other))
                   ? S_OK
                   : S_FALSE;
    }
    HRESULT Hash(DWORD* pdwHash) override {
        if (pdwHash == nullptr) {
            return E_POINTER;
        }
        DWORD h = 0;
        for (wchar_t c : Name()) {
            // The hash starts at 0, multiplies by 31 and adds each character, wrapping at 32 bits.
            // For "ab" that gives 97 * 31 + 98 = 3105.
            h = h * 31 + static_cast<DWORD>(c);
        }
        *pdwHash = h;
        return S_OK;
    }

private:
    // The name is "@device:sw:", then the category's string form, a backslash and the instance
    // name.
    std::wstring Name() const {
        return L"@device:sw:" + com::FromUtf8(com::GuidToString(m_category)) + L"\\" +
               m_instance.name;
    }

    CLSID m_category;
    CategoryInstance m_instance;
};

class SystemDeviceEnum final : public SimpleObject<ICreateDevEnum> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return QueryOne(riid, ppv, IID_ICreateDevEnum);
    }
    // An empty category gives S_FALSE and leaves *ppEnumMoniker null, so callers must check for
    // S_FALSE and not only SUCCEEDED. The flags argument is ignored. The monikers made here are
    // released once the enumerator exists, so the enumerator has to hold its own references to
    // them.
    HRESULT CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker,
                                  DWORD) override {
        if (ppEnumMoniker == nullptr) {
            return E_POINTER;
        }
        *ppEnumMoniker = nullptr;
        std::vector<CategoryInstance> instances = com::EnumerateCategory(clsidDeviceClass);
        if (instances.empty()) {
            return S_FALSE;
        }
        std::vector<IMoniker*> monikers;
        for (const CategoryInstance& inst : instances) {
            IMoniker* m = nullptr;
            com::CreateCategoryMoniker(clsidDeviceClass, inst, &m);
            monikers.push_back(m);
        }
        HRESULT hr = com::detail::CreateMonikerEnum(monikers, ppEnumMoniker);
        for (IMoniker* m : monikers) {
            m->Release();
        }
        return hr;
    }

    // This is the creation function registered for CLSID_SystemDeviceEnum below; aggregation is
    // refused.
    static HRESULT Create(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
        if (pUnkOuter != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        auto* e = new SystemDeviceEnum();
        HRESULT hr = e->QueryInterface(riid, ppv);
        e->Release();
        return hr;
    }
};

// This static object registers the device enumerator's class while the library is being
// initialized.
struct RegisterDeviceEnum {
    RegisterDeviceEnum() {
        com::RegisterBuiltinClass(CLSID_SystemDeviceEnum, &SystemDeviceEnum::Create);
    }
} g_registerDeviceEnum;

} // namespace

void com::RegisterBuiltinCategoryInstance(REFCLSID category, const std::wstring& instance,
                                          PropertyMap properties) {
    // After the on-demand modules' instances, as if they had loaded at the start.
    detail::LoadPendingModules();
    BuiltinInstances& b = TheBuiltinInstances();
    std::lock_guard<std::mutex> lock(b.mutex);
    auto& list = b.categories[category];
    // The stamp is bumped even when an existing entry is only replaced.
    ++b.stamp;
    // A name that matches without regard to case keeps its place in the list and its first
    // spelling; only its properties are replaced.
    for (auto& inst : list) {
        if (detail::EqualNoCase(inst.name, instance)) {
            inst.properties = std::move(properties);
            return;
        }
    }
    list.push_back(CategoryInstance{instance, std::move(properties)});
}

// This removes every entry whose name matches without regard to case. An unknown name still bumps
// the stamp and, through operator[], leaves an empty list for the category.
void com::UnregisterBuiltinCategoryInstance(REFCLSID category, const std::wstring& instance) {
    detail::LoadPendingModules();
    BuiltinInstances& b = TheBuiltinInstances();
    std::lock_guard<std::mutex> lock(b.mutex);
    auto& list = b.categories[category];
    ++b.stamp;
    std::erase_if(list, [&](const CategoryInstance& inst) {
        return detail::EqualNoCase(inst.name, instance);
    });
}

std::uint64_t com::BuiltinCategoryStamp() {
    BuiltinInstances& b = TheBuiltinInstances();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.stamp;
}

// Built-in instances come first, in the order added, then HKEY_CURRENT_USER, then
// HKEY_LOCAL_MACHINE. Nothing removes duplicates, so one name can appear more than once. Only the
// copy is made under the lock; the registry is read without it.
std::vector<CategoryInstance> com::EnumerateCategory(REFCLSID category) {
    detail::LoadPendingModules();
    std::vector<CategoryInstance> result;
    {
        BuiltinInstances& b = TheBuiltinInstances();
        std::lock_guard<std::mutex> lock(b.mutex);
        if (auto it = b.categories.find(category); it != b.categories.end()) {
            result = it->second;
        }
    }
    ReadRegisteredInstances(os::HKEY_CURRENT_USER, category, result);
    ReadRegisteredInstances(os::HKEY_LOCAL_MACHINE, category, result);
    return result;
}

HRESULT com::CreateCategoryMoniker(REFCLSID category, const CategoryInstance& instance,
                                   IMoniker** ppmk) {
    if (ppmk == nullptr) {
        return E_POINTER;
    }
    *ppmk = new CategoryMoniker(category, instance);
    return S_OK;
}

HRESULT OleCreatePropertyFrame(OleFrameOwner, UINT, UINT, LPCOLESTR, ULONG cObjects,
                               LPUNKNOWN* ppUnk, ULONG, const CLSID*, LCID, DWORD, LPVOID) {
    // When cObjects is zero, a null ppUnk is accepted.
    if (cObjects > 0 && ppUnk == nullptr) {
        return E_POINTER;
    }
    return S_OK;
}
