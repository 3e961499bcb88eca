// The filter mapper (CLSID_FilterMapper2): filter registrations in a category of the registry
// stand-in (or built into the process), and the search for filters by pin types and merit.
#include "mapper.h"

#include "dshow/builtin.h"
#include "os/errors.h"
#include "os/registry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

namespace dshow::detail {
namespace {

// The four bytes every FilterData blob starts with. ParseFilterData rejects a blob that lacks
// them, and ReadFilters then skips that instance as not being a filter registration.
constexpr char kMagic[4] = {'V', 'X', 'F', 'D'};
// Written right after the magic. Any other value makes ParseFilterData return false, so a change
// to the layout below needs a new value here.
constexpr DWORD kFormatVersion = 1;

// Writes the value least significant byte first, whatever the host order: 0x01020304 becomes bytes
// 04 03 02 01. Reader::Dword rebuilds it in the same order.
void PutDword(std::vector<BYTE>& out, DWORD v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
}

// Copies the GUID's in-memory bytes as they are. A null pointer is written as GUID_NULL, which
// TypeMatches treats as matching anything when the match is not exact.
void PutGuid(std::vector<BYTE>& out, const GUID* g) {
    GUID v = g != nullptr ? *g : GUID_NULL;
    const auto* p = reinterpret_cast<const BYTE*>(&v);
    out.insert(out.end(), p, p + sizeof(GUID));
}

// Writes a length-prefixed UTF-8 string with no terminator. L"in" becomes the dword 2 followed by
// two bytes. A null string is written as length 0 and reads back as an empty string.
void PutString(std::vector<BYTE>& out, LPCWSTR s) {
    std::string utf8 = s != nullptr ? com::ToUtf8(s) : std::string();
    PutDword(out, static_cast<DWORD>(utf8.size()));
    out.insert(out.end(), utf8.begin(), utf8.end());
}

// A cursor over a blob. After any read runs past the end, ok stays false and every later read
// returns a zero value without moving. A caller can therefore read a whole record and check ok
// once at the end.
struct Reader {
    const std::vector<BYTE>& data;
    size_t pos = 0;
    bool ok = true;

    DWORD Dword() {
        // The bounds check comes before any byte is touched. Short data leaves pos where it was.
        if (pos + 4 > data.size()) {
            ok = false;
            return 0;
        }
        DWORD v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= static_cast<DWORD>(data[pos + static_cast<size_t>(i)]) << (8 * i);
        }
        pos += 4;
        return v;
    }
    GUID Guid() {
        GUID g = GUID_NULL;
        if (pos + sizeof(GUID) > data.size()) {
            ok = false;
            return g;
        }
        std::memcpy(&g, data.data() + pos, sizeof(GUID));
        pos += sizeof(GUID);
        return g;
    }
    std::wstring String() {
        DWORD n = Dword();
        // Also fails when the length dword itself could not be read, or when the length points
        // past the end of the data.
        if (!ok || pos + n > data.size()) {
            ok = false;
            return std::wstring();
        }
        std::string utf8(reinterpret_cast<const char*>(data.data() + pos), n);
        pos += n;
        return com::FromUtf8(utf8);
    }
};

} // namespace

// The layout is: magic, format version, merit, pin count, and then for each pin its flags,
// instance count, name, type count, that many major/minor GUID pairs, and its pin category. Both
// REGFILTER2 versions end up in this one layout, so ParseFilterData needs no version branch.
std::vector<BYTE> SerializeFilterData(const REGFILTER2& rf2) {
    std::vector<BYTE> out(kMagic, kMagic + 4);
    PutDword(out, kFormatVersion);
    PutDword(out, rf2.dwMerit);
    // Version 2 pins keep their own flags, instance count and category, and are written with an
    // empty name.
    if (rf2.dwVersion == 2) {
        PutDword(out, rf2.cPins2);
        for (ULONG i = 0; i < rf2.cPins2; ++i) {
            const REGFILTERPINS2& pin = rf2.rgPins2[i];
            PutDword(out, pin.dwFlags);
            PutDword(out, pin.cInstances);
            PutString(out, nullptr);
            PutDword(out, pin.nMediaTypes);
            for (UINT t = 0; t < pin.nMediaTypes; ++t) {
                PutGuid(out, pin.lpMediaType[t].clsMajorType);
                PutGuid(out, pin.lpMediaType[t].clsMinorType);
            }
            PutGuid(out, pin.clsPinCategory);
        }
    } else {
        // Version 1 pins have their booleans folded into REG_PINFLAG_B_* bits. Each is written
        // with one instance and a GUID_NULL category. For example, an output pin with bRendered
        // set gets REG_PINFLAG_B_RENDERER | REG_PINFLAG_B_OUTPUT.
        PutDword(out, rf2.cPins);
        for (ULONG i = 0; i < rf2.cPins; ++i) {
            const REGFILTERPINS& pin = rf2.rgPins[i];
            DWORD flags = (pin.bZero ? REG_PINFLAG_B_ZERO : 0) |
                          (pin.bRendered ? REG_PINFLAG_B_RENDERER : 0) |
                          (pin.bMany ? REG_PINFLAG_B_MANY : 0) |
                          (pin.bOutput ? REG_PINFLAG_B_OUTPUT : 0);
            PutDword(out, flags);
            PutDword(out, 1);
            PutString(out, pin.strName);
            PutDword(out, pin.nMediaTypes);
            for (UINT t = 0; t < pin.nMediaTypes; ++t) {
                PutGuid(out, pin.lpMediaType[t].clsMajorType);
                PutGuid(out, pin.lpMediaType[t].clsMinorType);
            }
            PutGuid(out, nullptr);
        }
    }
    return out;
}

// Returns false on a wrong magic, a different format version or truncated data. out is changed
// even then: merit is set and pins are cleared or partly filled.
bool ParseFilterData(const std::vector<BYTE>& data, FilterRecord& out) {
    if (data.size() < 4 || std::memcmp(data.data(), kMagic, 4) != 0) {
        return false;
    }
    // Reading starts at offset 4, just past the magic that was already compared.
    Reader r{data, 4};
    if (r.Dword() != kFormatVersion) {
        return false;
    }
    out.merit = r.Dword();
    DWORD pins = r.Dword();
    out.pins.clear();
    // The pin count is capped at 1024, and so is each pin's type count. Entries beyond the cap are
    // not read.
    for (DWORD i = 0; r.ok && i < pins && i < 1024; ++i) {
        PinRecord pin;
        pin.flags = r.Dword();
        pin.instances = r.Dword();
        pin.name = r.String();
        DWORD types = r.Dword();
        for (DWORD t = 0; r.ok && t < types && t < 1024; ++t) {
            GUID major = r.Guid();
            GUID minor = r.Guid();
            // A pair read past the end is still appended, as GUID_NULL values. The false ok makes
            // the whole parse return false anyway.
            pin.types.emplace_back(major, minor);
        }
        pin.category = r.Guid();
        out.pins.push_back(std::move(pin));
    }
    return r.ok;
}

namespace {

// Builds a record for each instance of the category that has a parseable CLSID value and a
// FilterData value that parses. FriendlyName is optional and leaves the name empty when absent.
// Records keep the enumeration order.
std::vector<FilterRecord> ReadFilters(REFCLSID category) {
    std::vector<FilterRecord> result;
    for (const com::CategoryInstance& inst : com::EnumerateCategory(category)) {
        FilterRecord rec;
        auto clsid = inst.properties.find(L"CLSID");
        auto data = inst.properties.find(L"FilterData");
        if (clsid == inst.properties.end() ||
            FAILED(CLSIDFromString(clsid->second.text.c_str(), &rec.clsid)) ||
            data == inst.properties.end() || !ParseFilterData(data->second.bytes, rec)) {
            continue; // not a filter registration
        }
        if (auto name = inst.properties.find(L"FriendlyName"); name != inst.properties.end()) {
            rec.name = name->second.text;
        }
        result.push_back(std::move(rec));
    }
    return result;
}

// The parsed records of a category, kept while neither the built-in instances nor the registry's
// content changed: intelligent connect asks for them at every step of its search.
struct CachedCategory {
    // The lookup key. The cache holds at most one entry per category.
    CLSID category = GUID_NULL;
    // The stamps current when filters was read. A look-up reuses the entry only while both still
    // equal the current ones.
    std::uint64_t builtinStamp = 0;
    ULONGLONG registryStamp = 0;
    // The vector is shared and const, so a caller keeps using its copy after a later refresh
    // replaces this pointer.
    std::shared_ptr<const std::vector<FilterRecord>> filters;
};

// The entries for all categories, guarded by mutex. Look-ups scan the vector linearly.
struct FilterCache {
    std::mutex mutex;
    std::vector<CachedCategory> categories;
};

FilterCache& TheFilterCache() {
    // Allocated once and never deleted, so the cache is never destroyed, even at process exit.
    static FilterCache* cache = new FilterCache(); // lives to the end of the process
    return *cache;
}

// The records of a category as they are now. The stamps are taken before the records are read:
// a change in between leaves a stamp that the next look-up finds moved on.
std::shared_ptr<const std::vector<FilterRecord>> CategoryFilters(REFCLSID category) {
    const std::uint64_t builtin = com::BuiltinCategoryStamp();
    ULONGLONG registry = 0;
    if (os::RegQueryContentStamp(&registry) != os::ERROR_SUCCESS) {
        // A store that cannot be read is read anew each time, as before.
        return std::make_shared<const std::vector<FilterRecord>>(ReadFilters(category));
    }
    FilterCache& cache = TheFilterCache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        // A hit needs the category and both stamps to match. A stale entry for the category is
        // left for the update below to overwrite.
        for (const CachedCategory& c : cache.categories) {
            if (c.category == category && c.builtinStamp == builtin &&
                c.registryStamp == registry) {
                return c.filters;
            }
        }
    }
    // Reading happens outside the lock, so look-ups of other categories are not held up. Two
    // threads that miss together both read, and the later one's result stays in the entry.
    auto filters = std::make_shared<const std::vector<FilterRecord>>(ReadFilters(category));
    std::lock_guard<std::mutex> lock(cache.mutex);
    // The category's existing entry is updated in place, or a new one is appended, which keeps the
    // one-entry-per-category rule.
    auto it = std::find_if(cache.categories.begin(), cache.categories.end(),
                           [&](const CachedCategory& c) { return c.category == category; });
    if (it == cache.categories.end()) {
        it = cache.categories.insert(cache.categories.end(),
                                     CachedCategory{category, 0, 0, nullptr});
    }
    it->builtinStamp = builtin;
    it->registryStamp = registry;
    it->filters = filters;
    return filters;
}

} // namespace

std::vector<FilterRecord> LoadFilters(REFCLSID category) {
    // Returns a copy, so callers can change it without touching the shared cached vector.
    return *CategoryFilters(category);
}

// When exact, both GUIDs must be equal. Otherwise GUID_NULL on either side also matches. Major and
// minor are tested independently. Registered (Video, GUID_NULL) against offered (Video, some
// subtype) matches when not exact and fails when exact.
bool TypeMatches(const std::pair<GUID, GUID>& registered, const std::pair<GUID, GUID>& offered,
                 bool exact) {
    auto one = [exact](const GUID& a, const GUID& b) {
        return a == b || (!exact && (a == GUID_NULL || b == GUID_NULL));
    };
    return one(registered.first, offered.first) && one(registered.second, offered.second);
}

std::vector<FilterRecord> FiltersAccepting(const std::vector<std::pair<GUID, GUID>>& types) {
    std::vector<FilterRecord> result;
    // Only input pins, meaning those without REG_PINFLAG_B_OUTPUT, are compared, always
    // non-exactly. A filter whose merit is MERIT_DO_NOT_USE or lower is left out.
    const auto filters = CategoryFilters(CLSID_LegacyAmFilterCategory);
    for (const FilterRecord& rec : *filters) {
        if (rec.merit <= MERIT_DO_NOT_USE) {
            continue;
        }
        bool accepts = false;
        for (const PinRecord& pin : rec.pins) {
            if (pin.flags & REG_PINFLAG_B_OUTPUT) {
                continue;
            }
            for (const auto& reg : pin.types) {
                for (const auto& offered : types) {
                    accepts = accepts || TypeMatches(reg, offered, false);
                }
            }
        }
        if (accepts) {
            result.push_back(rec);
        }
    }
    // The stable sort keeps category order among equal merits. Merits 0x600000, 0x800000, 0x600000
    // come out as the second, the first and then the third.
    std::stable_sort(
        result.begin(), result.end(),
        [](const FilterRecord& a, const FilterRecord& b) { return a.merit > b.merit; });
    return result;
}

namespace {

// The key under com::kClassesKey: the category GUID as a string, then Instance, then the UTF-8
// instance name.
std::string InstanceKey(REFCLSID category, const std::wstring& instance) {
    return std::string(com::kClassesKey) + "\\" + com::GuidToString(category) + "\\Instance\\" +
           com::ToUtf8(instance);
}

// size is in bytes. Callers pass size() + 1 for strings so the terminator is stored.
bool SetValue(os::HKEY key, const char* name, DWORD type, const void* data, size_t size) {
    return os::RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data),
                              static_cast<DWORD>(size)) == os::ERROR_SUCCESS;
}

// Goes through CUnknown for reference counting and an optional outer unknown. Beyond CUnknown's
// own interfaces it answers only IID_IFilterMapper2.
class CFilterMapper : public CUnknown, public IFilterMapper2 {
public:
    CFilterMapper(LPUNKNOWN pUnk) : CUnknown(NAME("Filter mapper"), pUnk) {}

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IFilterMapper2) {
            return GetInterface(static_cast<IFilterMapper2*>(this), ppv);
        }
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                                LPCWSTR Description) override {
        // {DA4E3DA0-D07D-11D0-BD50-00A0C911CE86}: the category of categories.
        static constexpr GUID kCategories = {
            0xDA4E3DA0, 0xD07D, 0x11D0, {0xBD, 0x50, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
        // The category is stored as an instance of the category of categories, named by its GUID
        // string, under HKEY_CURRENT_USER.
        std::string path =
            InstanceKey(kCategories, com::FromUtf8(com::GuidToString(clsidCategory)));
        os::HKEY key = nullptr;
        // An existing key is opened rather than failing, so creating a category again overwrites
        // its values.
        if (os::RegCreateKeyExA(os::HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                os::REG_OPTION_NON_VOLATILE, os::KEY_WRITE, nullptr, &key,
                                nullptr) != os::ERROR_SUCCESS) {
            return REGDB_E_WRITEREGDB;
        }
        std::string name = com::ToUtf8(Description != nullptr ? Description : L"");
        std::string clsid = com::GuidToString(clsidCategory);
        // The && stops at the first failed write. Values written before that one stay in the
        // registry, and the key is still closed before returning.
        bool ok = SetValue(key, "FriendlyName", os::REG_SZ, name.c_str(), name.size() + 1) &&
                  SetValue(key, "CLSID", os::REG_SZ, clsid.c_str(), clsid.size() + 1) &&
                  SetValue(key, "Merit", os::REG_DWORD, &dwCategoryMerit, sizeof(DWORD));
        os::RegCloseKey(key);
        return ok ? S_OK : REGDB_E_WRITEREGDB;
    }

    STDMETHODIMP UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                  REFCLSID Filter) override {
        // A null category means CLSID_LegacyAmFilterCategory, and a null instance means the
        // filter's CLSID string. RegisterFilter uses the same defaults, so the same arguments
        // reach the same key. A registry error code is converted with HRESULT_FROM_WIN32.
        const CLSID& category =
            pclsidCategory != nullptr ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
        std::wstring instance = szInstance != nullptr ? std::wstring(szInstance)
                                                      : com::FromUtf8(com::GuidToString(Filter));
        LONG rc = os::RegDeleteKeyA(os::HKEY_CURRENT_USER, InstanceKey(category, instance).c_str());
        if (rc == os::ERROR_SUCCESS) {
            return S_OK;
        }
        return HRESULT_FROM_WIN32(static_cast<unsigned long>(rc));
    }

    STDMETHODIMP RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                const REGFILTER2* prf2) override {
        CheckPointer(prf2, E_POINTER);
        // Only versions 1 and 2 are accepted, because SerializeFilterData reads rgPins for every
        // version other than 2.
        if (prf2->dwVersion != 1 && prf2->dwVersion != 2) {
            return E_INVALIDARG;
        }
        const CLSID& category =
            pclsidCategory != nullptr ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
        std::wstring instance = szInstance != nullptr
                                    ? std::wstring(szInstance)
                                    : com::FromUtf8(com::GuidToString(clsidFilter));
        // Everything is serialized and converted before the key is created, so a failed key
        // creation leaves nothing half written.
        std::vector<BYTE> data = SerializeFilterData(*prf2);
        std::string name = com::ToUtf8(Name != nullptr ? Name : L"");
        std::string clsid = com::GuidToString(clsidFilter);

        os::HKEY key = nullptr;
        if (os::RegCreateKeyExA(os::HKEY_CURRENT_USER, InstanceKey(category, instance).c_str(), 0,
                                nullptr, os::REG_OPTION_NON_VOLATILE, os::KEY_WRITE, nullptr, &key,
                                nullptr) != os::ERROR_SUCCESS) {
            return REGDB_E_WRITEREGDB;
        }
        bool ok = SetValue(key, "FriendlyName", os::REG_SZ, name.c_str(), name.size() + 1) &&
                  SetValue(key, "CLSID", os::REG_SZ, clsid.c_str(), clsid.size() + 1) &&
                  SetValue(key, "FilterData", os::REG_BINARY, data.data(), data.size());
        os::RegCloseKey(key);
        if (!ok) {
            return REGDB_E_WRITEREGDB;
        }
        // The moniker is built from the values just written, not read back from the registry, and
        // its result is returned as the call's result.
        if (ppMoniker != nullptr) {
            com::CategoryInstance inst;
            inst.name = instance;
            inst.properties[L"FriendlyName"].text = Name != nullptr ? Name : L"";
            inst.properties[L"CLSID"].text = com::FromUtf8(clsid);
            com::Property& fd = inst.properties[L"FilterData"];
            fd.kind = com::Property::Kind::Binary;
            fd.bytes = data;
            return com::CreateCategoryMoniker(category, inst, ppMoniker);
        }
        return S_OK;
    }

    STDMETHODIMP EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD, BOOL bExactMatch, DWORD dwMerit,
                                     BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                                     const REGPINMEDIUM*, const CLSID* pPinCategoryIn, BOOL bRender,
                                     BOOL bOutputNeeded, DWORD cOutputTypes,
                                     const GUID* pOutputTypes, const REGPINMEDIUM*,
                                     const CLSID* pPinCategoryOut) override {
        CheckPointer(ppEnum, E_POINTER);
        *ppEnum = nullptr;
        // The GUIDs are a flat array of major/minor pairs. With n = 2, g[0], g[1] is the first
        // pair and g[2], g[3] the second. A null array gives no pairs.
        auto pairs = [](DWORD n, const GUID* g) {
            std::vector<std::pair<GUID, GUID>> v;
            for (DWORD i = 0; g != nullptr && i < n; ++i) {
                v.emplace_back(g[2 * i], g[2 * i + 1]);
            }
            return v;
        };
        auto inputs = pairs(cInputTypes, pInputTypes);
        auto outputs = pairs(cOutputTypes, pOutputTypes);
        // Whether a pin of the direction has one of the types and the category.
        auto pinMatches = [&](const FilterRecord& rec, bool output,
                              const std::vector<std::pair<GUID, GUID>>& wanted,
                              const CLSID* category, bool mustRender) {
            // A pin's direction comes from REG_PINFLAG_B_OUTPUT. When no types are wanted, any pin
            // of that direction that passes the render and category tests is enough.
            for (const PinRecord& pin : rec.pins) {
                if (((pin.flags & REG_PINFLAG_B_OUTPUT) != 0) != output) {
                    continue;
                }
                // Only the input side asks for this: the input check passes bRender, and the
                // output check passes false.
                if (mustRender && (pin.flags & REG_PINFLAG_B_RENDERER) == 0) {
                    continue;
                }
                if (category != nullptr && pin.category != *category) {
                    continue;
                }
                if (wanted.empty()) {
                    return true;
                }
                for (const auto& reg : pin.types) {
                    for (const auto& w : wanted) {
                        if (TypeMatches(reg, w, bExactMatch != FALSE)) {
                            return true;
                        }
                    }
                }
            }
            return false;
        };
        std::vector<FilterRecord> found;
        const auto filters = CategoryFilters(CLSID_LegacyAmFilterCategory);
        for (const FilterRecord& rec : *filters) {
            // The bound is inclusive. A filter whose merit equals dwMerit is kept, unlike in
            // FiltersAccepting.
            if (rec.merit < dwMerit) {
                continue;
            }
            // A side is checked when it is asked for, or when types or a pin category are given
            // for it. Otherwise a filter passes with no pin of that direction at all.
            bool needIn = bInputNeeded || !inputs.empty() || pPinCategoryIn != nullptr;
            bool needOut = bOutputNeeded || !outputs.empty() || pPinCategoryOut != nullptr;
            if (needIn && !pinMatches(rec, false, inputs, pPinCategoryIn, bRender != FALSE)) {
                continue;
            }
            if (needOut && !pinMatches(rec, true, outputs, pPinCategoryOut, false)) {
                continue;
            }
            found.push_back(rec);
        }
        std::stable_sort(
            found.begin(), found.end(),
            [](const FilterRecord& a, const FilterRecord& b) { return a.merit > b.merit; });
        // Each moniker is named by the filter's CLSID string and carries FriendlyName and CLSID,
        // but not FilterData.
        std::vector<IMoniker*> monikers;
        for (const FilterRecord& rec : found) {
            com::CategoryInstance inst;
            inst.name = com::FromUtf8(com::GuidToString(rec.clsid));
            inst.properties[L"FriendlyName"].text = rec.name;
            inst.properties[L"CLSID"].text = com::FromUtf8(com::GuidToString(rec.clsid));
            IMoniker* m = nullptr;
            com::CreateCategoryMoniker(CLSID_LegacyAmFilterCategory, inst, &m);
            monikers.push_back(m);
        }
        HRESULT hr = com::CreateMonikerEnumerator(monikers, ppEnum);
        // This function's own references are released once the enumerator has been created,
        // whatever hr it returned.
        for (IMoniker* m : monikers) {
            m->Release();
        }
        return hr;
    }
};

} // namespace

HRESULT CreateFilterMapper(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
    // The factory passes the outer unknown straight to the CFilterMapper constructor.
    return DShowCreateInstance(
        [](LPUNKNOWN outer, HRESULT*) -> CUnknown* { return new CFilterMapper(outer); }, pUnkOuter,
        riid, ppv);
}

} // namespace dshow::detail
