// GUID strings, strings and variants, the running-object table, the device enumerator with its
// property bags, and the property frame.
#include "TestRegistry.h"

#include "com/com.h"
#include "os/errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// {E4C4913E-6296-4ECB-9260-F73A24B885EC}
DEFINE_GUID(CLSID_TestCategory, 0xE4C4913E, 0x6296, 0x4ECB, 0x92, 0x60, 0xF7, 0x3A, 0x24, 0xB8,
            0x85, 0xEC);
// {FAA1103C-A661-4AD5-958B-274CF8FA046E}
DEFINE_GUID(CLSID_TestDevice, 0xFAA1103C, 0xA661, 0x4AD5, 0x95, 0x8B, 0x27, 0x4C, 0xF8, 0xFA, 0x04,
            0x6E);
// {97A3189A-5679-4B85-B609-57C22546C9F1}
DEFINE_GUID(IID_ITestDevice, 0x97A3189A, 0x5679, 0x4B85, 0xB6, 0x09, 0x57, 0xC2, 0x25, 0x46, 0xC9,
            0xF1);

// An object that counts its references, so tests can see what others hold.
class Counted final : public IUnknown {
public:
    // Hands out itself for IID_IUnknown only, adding one reference; any other interface yields
    // null and E_NOINTERFACE.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++ref; }
    // Only counts down and never deletes, so Counted objects live on the stack and tests read ref
    // directly.
    ULONG Release() override { return --ref; }
    std::atomic<ULONG> ref{1};
};

class ComTest : public ::testing::Test {
protected:
    // Each fixture test runs inside an apartment-threaded COM initialisation, undone in TearDown.
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }
    // Built before SetUp and destroyed after TearDown, so it spans the whole test.
    TemporaryRegistry m_registry;
};

TEST(GuidStrings, FormatAndParse) {
    OLECHAR text[39];
    // A braced GUID takes 38 characters plus the terminator, so 39 fits and 38 fails with 0.
    ASSERT_EQ(StringFromGUID2(IID_IClassFactory, text, 39), 39);
    EXPECT_STREQ(text, L"{00000001-0000-0000-C000-000000000046}");
    EXPECT_EQ(StringFromGUID2(IID_IClassFactory, text, 38), 0);

    GUID parsed{};
    // Lower-case hex is accepted, though formatting writes upper case.
    EXPECT_EQ(CLSIDFromString(L"{62be5d10-60eb-11d0-bd3b-00a0c911ce86}", &parsed), S_OK);
    EXPECT_EQ(parsed, CLSID_SystemDeviceEnum);

    // Each string breaks one rule: empty, no braces, a digit short, a trailing character, an
    // underscore for a hyphen, a non-hex digit.
    for (const wchar_t* bad :
         {L"", L"62BE5D10-60EB-11D0-BD3B-00A0C911CE86", L"{62BE5D10-60EB-11D0-BD3B-00A0C911CE8}",
          L"{62BE5D10-60EB-11D0-BD3B-00A0C911CE86}x", L"{62BE5D10_60EB-11D0-BD3B-00A0C911CE86}",
          L"{62BE5D1G-60EB-11D0-BD3B-00A0C911CE86}"}) {
        EXPECT_EQ(CLSIDFromString(bad, &parsed), CO_E_CLASSSTRING) << com::ToUtf8(bad);
    }

    LPOLESTR allocated = nullptr;
    ASSERT_EQ(StringFromCLSID(CLSID_LegacyAmFilterCategory, &allocated), S_OK);
    EXPECT_STREQ(allocated, L"{083863F1-70DE-11D0-BD40-00A0C911CE86}");
    CoTaskMemFree(allocated);
}

TEST(SmallAnswers, AsCallersExpect) {
    GUID parsed = CLSID_SystemDeviceEnum;
    void* block = CoTaskMemAlloc(16);
    IRunningObjectTable* rot = nullptr;
    ASSERT_EQ(GetRunningObjectTable(0, &rot), S_OK);
    Counted object;
    IMoniker* moniker = nullptr;
    ASSERT_EQ(CreateItemMoniker(L"!", L"small answers", &moniker), S_OK);
    DWORD cookie = 0;
    // Every call in the table runs while the array is initialised, in the order listed, before any
    // result is checked.
    const struct {
        const char* what;
        HRESULT got;
        HRESULT expected;
    } cases[] = {
        {"class object into a null pointer",
         CoGetClassObject(CLSID_SystemDeviceEnum, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                          nullptr),
         E_INVALIDARG},
        {"null class string", CLSIDFromString(nullptr, &parsed), S_OK},
        {"interface string of the wrong length",
         IIDFromString(L"{00000001-0000-0000-C000-00000000004}", &parsed), E_INVALIDARG},
        {"empty interface string", IIDFromString(L"", &parsed), E_INVALIDARG},
        {"malformed interface string",
         IIDFromString(L"{00000001-0000-0000-C000-00000000004G}", &parsed), CO_E_IIDSTRING},
        {"registration with an undefined flag", rot->Register(0x4, &object, moniker, &cookie),
         E_INVALIDARG},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
    // A null class string is not an error and yields CLSID_NULL.
    ASSERT_EQ(CLSIDFromString(nullptr, &parsed), S_OK);
    EXPECT_EQ(parsed, CLSID_NULL);
    parsed = IID_IClassFactory;
    EXPECT_EQ(IIDFromString(nullptr, &parsed), S_OK) << "a null interface string";
    EXPECT_EQ(parsed, GUID_NULL);
    // The refused Register call with flag 0x4 left the reference count where it started.
    EXPECT_EQ(object.ref, 1u) << "the refused registration kept nothing";
    EXPECT_EQ(IIDFromString(L"{00000001-0000-0000-c000-000000000046}", &parsed), S_OK);
    EXPECT_EQ(parsed, IID_IClassFactory);
    // A block shrunk to nothing is freed (the leak checker would see it otherwise).
    EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr);
    moniker->Release();
    rot->Release();
}

TEST(Strings, BstrVariantAndUtf8) {
    BSTR s = SysAllocString(L"FriendlyName");
    // Twelve characters; the length leaves out the terminator.
    EXPECT_EQ(SysStringLen(s), 12u);
    EXPECT_STREQ(s, L"FriendlyName");
    EXPECT_EQ(SysAllocString(nullptr), nullptr);

    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    v.vt = VT_BSTR;
    v.bstrVal = s; // the variant owns it now
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);

    Counted held;
    // Count goes to 2 for the variant's reference, so clearing should bring it back to 1 rather
    // than 0.
    held.AddRef();
    v.vt = VT_UNKNOWN;
    v.punkVal = &held;
    VariantClear(&v);
    EXPECT_EQ(held.ref, 1u) << "clearing releases the interface";

    const std::wstring wide = L"Gr\u00fc\u00dfe \u6355\u83b7 \U0001F3AC";
    EXPECT_EQ(com::FromUtf8(com::ToUtf8(wide)), wide);
    // Two bytes that are not valid UTF-8 each come back as one U+FFFD.
    EXPECT_EQ(com::FromUtf8("\xff\xc3"), L"\uFFFD\uFFFD");
}

TEST_F(ComTest, RunningObjectTableHoldsRegistrationsUntilRevoked) {
    IRunningObjectTable* rot = nullptr;
    ASSERT_EQ(GetRunningObjectTable(0, &rot), S_OK);

    Counted graph;
    wchar_t item[128];
    // The name carries the object's address and a process number, so each graph gets its own item
    // name.
    std::swprintf(item, 128, L"FilterGraph %08p pid %08x", static_cast<void*>(&graph), 1234);
    IMoniker* moniker = nullptr;
    ASSERT_EQ(CreateItemMoniker(L"!", item, &moniker), S_OK);
    LPOLESTR name = nullptr;
    ASSERT_EQ(moniker->GetDisplayName(nullptr, nullptr, &name), S_OK);
    // The display name is the delimiter followed by the item text.
    EXPECT_EQ(std::wstring(name), std::wstring(L"!") + item);
    CoTaskMemFree(name);

    DWORD cookie = 0;
    ASSERT_EQ(rot->Register(0, &graph, moniker, &cookie), S_OK);
    // Starts at 1; the table's AddRef makes 2.
    EXPECT_EQ(graph.ref, 2u) << "the table keeps a reference";
    EXPECT_EQ(rot->IsRunning(moniker), S_OK);

    // Another moniker of the same name (letter case aside) finds the same object.
    std::wstring upper = item;
    for (auto& c : upper) {
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    }
    IMoniker* same = nullptr;
    CreateItemMoniker(L"!", upper.c_str(), &same);
    EXPECT_EQ(moniker->IsEqual(same), S_OK);
    IUnknown* found = nullptr;
    // GetObject adds a reference, released just below.
    ASSERT_EQ(rot->GetObject(same, &found), S_OK);
    EXPECT_EQ(found, &graph);
    found->Release();
    DWORD second = 0;
    // The duplicate name is still registered and gets its own cookie, which must be revoked as
    // well.
    EXPECT_EQ(rot->Register(0, &graph, same, &second), MK_S_MONIKERALREADYREGISTERED);

    IEnumMoniker* running = nullptr;
    ASSERT_EQ(rot->EnumRunning(&running), S_OK);
    IMoniker* listed[4] = {};
    ULONG fetched = 0;
    // Asking for 4 with only 2 registered gives S_FALSE and fetched 2, one per registration.
    EXPECT_EQ(running->Next(4, listed, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    for (ULONG i = 0; i < fetched; ++i) {
        listed[i]->Release();
    }
    running->Release();

    EXPECT_EQ(rot->Revoke(second), S_OK);
    EXPECT_EQ(rot->Revoke(cookie), S_OK);
    // A cookie works once; the second revoke of it is refused.
    EXPECT_EQ(rot->Revoke(cookie), E_INVALIDARG);
    EXPECT_EQ(graph.ref, 1u) << "revoking gives the references back";
    EXPECT_EQ(rot->IsRunning(moniker), S_FALSE);
    EXPECT_EQ(rot->GetObject(moniker, &found), MK_E_UNAVAILABLE);

    same->Release();
    // Zero here means the table released every reference it took on the moniker.
    EXPECT_EQ(moniker->Release(), 0u);
    rot->Release();
}

// A device class that records the friendly name its property bag gave it.
class TestDevice final : public IPersistPropertyBag {
public:
    // Written by Load so the test can check what the bag passed to a bound device.
    static std::wstring lastLoadedName;
    // Counts live instances; the enumerator test expects 0 after releasing everything.
    static std::atomic<int> alive;

    TestDevice() { ++alive; }
    ~TestDevice() { --alive; }
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        // Starts at one reference; QueryInterface adds one and the Release drops the creation
        // reference, so a failed query deletes the object and the caller owns exactly one on
        // success.
        auto* d = new TestDevice();
        HRESULT hr = d->QueryInterface(riid, ppv);
        d->Release();
        return hr;
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IPersistPropertyBag ||
            riid == IID_ITestDevice) {
            *ppv = static_cast<IPersistPropertyBag*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override {
        ULONG left = --m_ref;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT GetClassID(CLSID* id) override {
        *id = CLSID_TestDevice;
        return S_OK;
    }
    HRESULT InitNew() override { return S_OK; }
    HRESULT Load(IPropertyBag* bag, IErrorLog*) override {
        VARIANT v;
        VariantInit(&v);
        // The variant starts empty, so the bag chooses the type; the name is kept only when the
        // read succeeds.
        if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr))) {
            lastLoadedName = v.bstrVal;
        }
        VariantClear(&v);
        return S_OK;
    }
    HRESULT Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

private:
    std::atomic<ULONG> m_ref{1};
};
std::wstring TestDevice::lastLoadedName;
std::atomic<int> TestDevice::alive{0};

void RegisterDevice(const std::string& instance, const std::string& friendlyName, DWORD merit) {
    // The instance key sits under the classes key, then the category GUID, then Instance and the
    // instance name.
    std::string path = std::string(com::kClassesKey) + "\\" +
                       com::GuidToString(CLSID_TestCategory) + "\\Instance\\" + instance;
    os::HKEY key = nullptr;
    // ASSERT_EQ in a void helper returns from the helper only; the calling test goes on.
    ASSERT_EQ(os::RegCreateKeyExA(os::HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                  os::REG_OPTION_NON_VOLATILE, os::KEY_WRITE, nullptr, &key,
                                  nullptr),
              os::ERROR_SUCCESS);
    std::string clsid = com::GuidToString(CLSID_TestDevice);
    // Sizes count the terminating zero, hence size() + 1.
    os::RegSetValueExA(key, "FriendlyName", 0, os::REG_SZ,
                       reinterpret_cast<const BYTE*>(friendlyName.c_str()),
                       static_cast<DWORD>(friendlyName.size() + 1));
    os::RegSetValueExA(key, "CLSID", 0, os::REG_SZ, reinterpret_cast<const BYTE*>(clsid.c_str()),
                       static_cast<DWORD>(clsid.size() + 1));
    // Merit is stored as a DWORD, which the bag later reads back as VT_I4.
    os::RegSetValueExA(key, "Merit", 0, os::REG_DWORD, reinterpret_cast<const BYTE*>(&merit),
                       sizeof(merit));
    os::RegCloseKey(key);
}

std::wstring ReadName(IMoniker* moniker) {
    IPropertyBag* bag = nullptr;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                      reinterpret_cast<void**>(&bag)))) {
        return L"<no bag>";
    }
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    std::wstring name = SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) ? v.bstrVal : L"<none>";
    VariantClear(&v);
    bag->Release();
    return name;
}

TEST_F(ComTest, DeviceEnumeratorListsBuiltinThenRegisteredDevicesAndBindsThem) {
    ICreateDevEnum* devEnum = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICreateDevEnum, reinterpret_cast<void**>(&devEnum)),
              S_OK);
    // Preset to a non-null value to show the call writes nullptr.
    IEnumMoniker* monikers = reinterpret_cast<IEnumMoniker*>(0x1);
    // A category with no instances returns S_FALSE and no enumerator.
    EXPECT_EQ(devEnum->CreateClassEnumerator(CLSID_TestCategory, &monikers, 0), S_FALSE);
    EXPECT_EQ(monikers, nullptr) << "an empty category gives no enumerator";

    com::RegisterBuiltinClass(CLSID_TestDevice, &TestDevice::Create);
    RegisterDevice("zeta", "\xe6\x8d\x95\xe8\x8e\xb7 Camera", 0x200000); // UTF-8 in the registry
    RegisterDevice("alpha", "USB Camera", 7);
    com::PropertyMap builtin;
    builtin[L"FriendlyName"].text = L"Synthetic Camera";
    builtin[L"CLSID"].text = com::FromUtf8(com::GuidToString(CLSID_TestDevice));
    com::RegisterBuiltinCategoryInstance(CLSID_TestCategory, L"synthetic", builtin);

    ASSERT_EQ(devEnum->CreateClassEnumerator(CLSID_TestCategory, &monikers, 0), S_OK);
    std::vector<std::wstring> names;
    IMoniker* m = nullptr;
    // Next returns something other than S_OK once the list is used up, which ends the loop.
    while (monikers->Next(1, &m, nullptr) == S_OK) {
        names.push_back(ReadName(m));
        // The second entry is the "alpha" device, with merit 7.
        if (names.size() == 2) {
            // Properties keep their types; names are read without regard to case.
            IPropertyBag* bag = nullptr;
            m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag));
            VARIANT v;
            VariantInit(&v);
            // The lower-case name still finds "Merit", and it comes back as a 4-byte integer.
            EXPECT_EQ(bag->Read(L"merit", &v, nullptr), S_OK);
            EXPECT_EQ(v.vt, VT_I4);
            EXPECT_EQ(v.lVal, 7);
            // VariantInit resets it between reads; a VT_I4 holds nothing to free.
            VariantInit(&v);
            v.vt = VT_BSTR;
            EXPECT_EQ(bag->Read(L"Merit", &v, nullptr), E_FAIL) << "no number as a string";
            VariantInit(&v);
            // A property the instance never wrote also fails with E_FAIL.
            EXPECT_EQ(bag->Read(L"DevicePath", &v, nullptr), E_FAIL);
            bag->Release();

            // Binding creates the device's class and hands it its bag.
            IUnknown* device = nullptr;
            // Binding goes through the class registered above for CLSID_TestDevice, which then
            // loads from the device's bag.
            ASSERT_EQ(m->BindToObject(nullptr, nullptr, IID_ITestDevice,
                                      reinterpret_cast<void**>(&device)),
                      S_OK);
            EXPECT_EQ(TestDevice::lastLoadedName, L"USB Camera");
            device->Release();
        }
        m->Release();
    }
    // The built-in instance comes first, then "alpha" before "zeta" even though zeta's merit is
    // higher.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Synthetic Camera", L"USB Camera",
                                                L"\u6355\u83b7 Camera"}));
    monikers->Reset();
    IMoniker* first = nullptr;
    IMoniker* again = nullptr;
    monikers->Next(1, &first, nullptr);
    IEnumMoniker* clone = nullptr;
    monikers->Reset();
    // Cloned right after Reset, so the clone starts at the first entry and its first moniker
    // equals the one fetched before.
    monikers->Clone(&clone);
    clone->Next(1, &again, nullptr);
    EXPECT_EQ(first->IsEqual(again), S_OK);
    // The enumerator is back at the start and holds three entries, so skipping five falls short
    // and returns S_FALSE.
    EXPECT_EQ(monikers->Skip(5), S_FALSE);
    first->Release();
    again->Release();
    clone->Release();
    monikers->Release();
    devEnum->Release();
    // Zero means the device created by binding was freed when its last reference went.
    EXPECT_EQ(TestDevice::alive, 0);

    // Removed so later tests do not see the built-in instance or class.
    com::UnregisterBuiltinCategoryInstance(CLSID_TestCategory, L"synthetic");
    com::UnregisterBuiltinClass(CLSID_TestDevice);
}

TEST_F(ComTest, PropertyFrameShowsNothingAndReturns) {
    Counted object;
    IUnknown* objects[] = {&object};
    CLSID pages[] = {CLSID_TestDevice};
    // Shows nothing and succeeds whether pages and a caption are given or not.
    EXPECT_EQ(
        OleCreatePropertyFrame(nullptr, 500, 400, L"Crossbar", 1, objects, 1, pages, 0, 0, nullptr),
        S_OK);
    EXPECT_EQ(
        OleCreatePropertyFrame(0x1234, 500, 400, nullptr, 1, objects, 0, nullptr, 0, 0, nullptr),
        S_OK);
    // One object is claimed but the array is null, which gives E_POINTER.
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, nullptr, 1, nullptr, 0, nullptr, 0, 0, nullptr),
              E_POINTER);
    // No call kept a reference to the object.
    EXPECT_EQ(object.ref, 1u);
}

} // namespace
