// Monikers, their enumerator and the running-object table.
#include "com/objbase.h"

#include "internal.h"

#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>

namespace com::detail {

// The copy includes the terminator, and the caller frees it with CoTaskMemFree. Returns null when
// allocation fails.
LPOLESTR TaskString(const std::wstring& text) {
    auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (p != nullptr) {
        std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    }
    return p;
}

// Asks with no bind context. Any failure gives an empty name, which the table then matches like
// any other name.
std::wstring DisplayName(IMoniker* moniker) {
    LPOLESTR name = nullptr;
    if (moniker == nullptr || FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) ||
        name == nullptr) {
        return std::wstring();
    }
    std::wstring result(name);
    CoTaskMemFree(name);
    return result;
}

// Compares character by character after towlower, so strings of different lengths never match.
bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) {
            return false;
        }
    }
    return true;
}

namespace {

// Holds its own reference on each moniker from construction to destruction; m_position indexes the
// next one Next returns.
class MonikerEnum final : public SimpleObject<IEnumMoniker> {
public:
    MonikerEnum(const std::vector<IMoniker*>& monikers, size_t position)
        : m_monikers(monikers), m_position(position) {
        for (IMoniker* m : m_monikers) {
            m->AddRef();
        }
    }
    ~MonikerEnum() override {
        for (IMoniker* m : m_monikers) {
            m->Release();
        }
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return QueryOne(riid, ppv, IID_IEnumMoniker);
    }
    // Each moniker handed out carries a reference that the caller must release. Example: with
    // three monikers at position 2, Next(2) fetches one and returns S_FALSE with *pceltFetched set
    // to 1.
    HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override {
        // The count may be omitted only when at most one element is asked for.
        if (rgelt == nullptr || (celt > 1 && pceltFetched == nullptr)) {
            return E_POINTER;
        }
        ULONG fetched = 0;
        while (fetched < celt && m_position < m_monikers.size()) {
            rgelt[fetched] = m_monikers[m_position++];
            rgelt[fetched]->AddRef();
            ++fetched;
        }
        if (pceltFetched != nullptr) {
            *pceltFetched = fetched;
        }
        return fetched == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override {
        // Skipping past the end clamps to the end: with five monikers at position 3, Skip(4)
        // leaves position 5 and returns S_FALSE.
        size_t left = m_monikers.size() - m_position;
        if (celt > left) {
            m_position = m_monikers.size();
            return S_FALSE;
        }
        m_position += celt;
        return S_OK;
    }
    HRESULT Reset() override {
        m_position = 0;
        return S_OK;
    }
    // The clone starts at this enumerator's position but moves on its own, and it takes its own
    // references on the monikers.
    HRESULT Clone(IEnumMoniker** ppenum) override {
        if (ppenum == nullptr) {
            return E_POINTER;
        }
        *ppenum = new MonikerEnum(m_monikers, m_position);
        return S_OK;
    }

private:
    std::vector<IMoniker*> m_monikers;
    size_t m_position;
};

} // namespace

// Starts at the first moniker. The enumerator takes its own references, so the caller's references
// are unaffected.
HRESULT CreateMonikerEnum(const std::vector<IMoniker*>& monikers, IEnumMoniker** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = new MonikerEnum(monikers, 0);
    return S_OK;
}

} // namespace com::detail

HRESULT com::CreateMonikerEnumerator(const std::vector<IMoniker*>& monikers,
                                     IEnumMoniker** ppenum) {
    return detail::CreateMonikerEnum(monikers, ppenum);
}

namespace {

using com::detail::SimpleObject;

class ItemMoniker final : public SimpleObject<IMoniker> {
public:
    explicit ItemMoniker(std::wstring name) : m_name(std::move(name)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return QueryOne(riid, ppv, IID_IMoniker);
    }
    // An item moniker on its own binds to what the running-object table holds under its name.
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riidResult, void** ppvResult) override {
        if (ppvResult == nullptr) {
            return E_POINTER;
        }
        *ppvResult = nullptr;
        IRunningObjectTable* rot = nullptr;
        GetRunningObjectTable(0, &rot);
        IUnknown* object = nullptr;
        // The lookup goes by this moniker's display name, so any registration under the same name,
        // ignoring case, satisfies the bind. When there is none, MK_E_UNAVAILABLE is returned to
        // the caller.
        HRESULT hr = rot->GetObject(this, &object);
        rot->Release();
        if (FAILED(hr)) {
            return hr;
        }
        hr = object->QueryInterface(riidResult, ppvResult);
        object->Release();
        return hr;
    }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void** ppvObj) override {
        if (ppvObj != nullptr) {
            *ppvObj = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName) override {
        if (ppszDisplayName == nullptr) {
            return E_POINTER;
        }
        *ppszDisplayName = com::detail::TaskString(m_name);
        return *ppszDisplayName != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    // Equality goes by display name alone, ignoring case, so any moniker with a matching name
    // counts as equal.
    HRESULT IsEqual(IMoniker* other) override {
        return other != nullptr && com::detail::EqualNoCase(m_name, com::detail::DisplayName(other))
                   ? S_OK
                   : S_FALSE;
    }
    HRESULT Hash(DWORD* pdwHash) override {
        if (pdwHash == nullptr) {
            return E_POINTER;
        }
        // Lowercasing makes names that are equal under EqualNoCase hash alike: "ab" gives 97, then
        // 97*31+98 = 3105. The sum wraps in DWORD.
        DWORD h = 0;
        for (wchar_t c : m_name) {
            h = h * 31 + static_cast<DWORD>(std::towlower(static_cast<wint_t>(c)));
        }
        *pdwHash = h;
        return S_OK;
    }

private:
    std::wstring m_name;
};

// The process's one table. It is never deleted: registrations that were not revoked keep their
// objects until the process ends.
class RunningObjectTable final : public IRunningObjectTable {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown || riid == IID_IRunningObjectTable) {
            *ppv = static_cast<IRunningObjectTable*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // No count is kept: the one table is never freed, so these return fixed values.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT Register(DWORD grfFlags, IUnknown* punkObject, IMoniker* pmkObjectName,
                     DWORD* pdwRegister) override {
        // Only these flags are accepted; past that check they have no effect.
        constexpr DWORD kKnownFlags = ROTFLAGS_REGISTRATIONKEEPSALIVE | ROTFLAGS_ALLOWANYCLIENT;
        if (punkObject == nullptr || pmkObjectName == nullptr || pdwRegister == nullptr ||
            (grfFlags & ~kKnownFlags) != 0) {
            return E_INVALIDARG;
        }
        // The name is taken before locking because GetDisplayName calls into the moniker.
        std::wstring name = com::detail::DisplayName(pmkObjectName);
        std::lock_guard<std::mutex> lock(m_mutex);
        bool taken = false;
        // A duplicate name is still registered under a new cookie; only the return code tells the
        // caller.
        for (const auto& [cookie, entry] : m_entries) {
            taken = taken || com::detail::EqualNoCase(entry.name, name);
        }
        // Cookies start at 1 and only grow, so a revoked cookie is not handed out again unless the
        // counter wraps.
        DWORD cookie = m_next++;
        // The table keeps one reference on the object and one on the moniker until Revoke.
        punkObject->AddRef();
        pmkObjectName->AddRef();
        m_entries[cookie] = Entry{punkObject, pmkObjectName, name};
        *pdwRegister = cookie;
        return taken ? MK_S_MONIKERALREADYREGISTERED : S_OK;
    }
    HRESULT Revoke(DWORD dwRegister) override {
        Entry entry;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_entries.find(dwRegister);
            if (it == m_entries.end()) {
                return E_INVALIDARG;
            }
            // The entry is copied out so that its references can be dropped once the lock is
            // released.
            entry = it->second;
            m_entries.erase(it);
        }
        // Released outside the lock: the object's destructor may reach the table again.
        entry.moniker->Release();
        entry.object->Release();
        return S_OK;
    }
    HRESULT IsRunning(IMoniker* pmkObjectName) override {
        IUnknown* object = nullptr;
        // Any lookup failure, including a null moniker, reads as not running.
        if (FAILED(GetObject(pmkObjectName, &object))) {
            return S_FALSE;
        }
        object->Release();
        return S_OK;
    }
    HRESULT GetObject(IMoniker* pmkObjectName, IUnknown** ppunkObject) override {
        if (ppunkObject == nullptr) {
            return E_POINTER;
        }
        *ppunkObject = nullptr;
        if (pmkObjectName == nullptr) {
            return E_INVALIDARG;
        }
        std::wstring name = com::detail::DisplayName(pmkObjectName);
        std::lock_guard<std::mutex> lock(m_mutex);
        // Entries are visited in cookie order, so among duplicates the earliest registration still
        // present wins.
        for (const auto& [cookie, entry] : m_entries) {
            if (com::detail::EqualNoCase(entry.name, name)) {
                entry.object->AddRef();
                *ppunkObject = entry.object;
                return S_OK;
            }
        }
        return MK_E_UNAVAILABLE;
    }
    HRESULT EnumRunning(IEnumMoniker** ppenumMoniker) override {
        std::vector<IMoniker*> monikers;
        // The enumerator takes its references while the lock is still held, so a concurrent Revoke
        // cannot free a moniker first.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [cookie, entry] : m_entries) {
            monikers.push_back(entry.moniker);
        }
        return com::detail::CreateMonikerEnum(monikers, ppenumMoniker);
    }

private:
    struct Entry {
        IUnknown* object = nullptr;
        IMoniker* moniker = nullptr;
        std::wstring name;
    };
    std::mutex m_mutex;
    std::map<DWORD, Entry> m_entries;
    DWORD m_next = 1;
};

} // namespace

HRESULT GetRunningObjectTable(DWORD reserved, LPRUNNINGOBJECTTABLE* pprot) {
    if (pprot == nullptr) {
        return E_POINTER;
    }
    *pprot = nullptr;
    if (reserved != 0) {
        return E_INVALIDARG;
    }
    // The caller receives the table with no added reference; its Release does nothing.
    static RunningObjectTable* table = new RunningObjectTable(); // lives to the end of the process
    *pprot = table;
    return S_OK;
}

HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, LPMONIKER* ppmk) {
    if (ppmk == nullptr) {
        return E_POINTER;
    }
    *ppmk = nullptr;
    if (lpszItem == nullptr) {
        return E_INVALIDARG;
    }
    // The name is the delimiter followed by the item, e.g. "!" and "doc" give "!doc"; a null
    // delimiter adds nothing.
    std::wstring name = lpszDelim != nullptr ? lpszDelim : L"";
    name += lpszItem;
    *ppmk = new ItemMoniker(name);
    return S_OK;
}
