// A module of built-in classes, as the graph layer's stand-in filters are: its constructors
// register a class, another that a host may override, and two category instances.
#include "OnDemandModule.h"

#include <atomic>

namespace {

std::atomic<LONG> g_loads{0};
std::atomic<LONG> g_created{0};

HRESULT CreateWidget(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    ++g_created;
    // Any object will do; the device enumerator is one the runtime has.
    return CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
}

com::PropertyMap Instance(const wchar_t* name) {
    com::PropertyMap props;
    props[L"FriendlyName"].text = name;
    props[L"CLSID"].text = com::FromUtf8(com::GuidToString(CLSID_OnDemandWidget));
    return props;
}

struct Register {
    Register() {
        ++g_loads;
        com::RegisterBuiltinClass(CLSID_OnDemandWidget, &CreateWidget);
        com::RegisterBuiltinClass(CLSID_OnDemandShadowed, &CreateWidget);
        com::RegisterBuiltinCategoryInstance(CLSID_OnDemandCategory, L"module",
                                             Instance(L"Module"));
        com::RegisterBuiltinCategoryInstance(CLSID_OnDemandCategory, L"shadowed",
                                             Instance(L"Shadowed"));
    }
} g_register;

} // namespace

extern "C" __attribute__((visibility("default"))) LONG OnDemandModuleLoads() {
    return g_loads.load();
}

extern "C" __attribute__((visibility("default"))) LONG OnDemandModuleCreated() {
    return g_created.load();
}
