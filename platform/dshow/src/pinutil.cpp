/*
 * Walks a filter's pins through IEnumPins and a pin's media types through IEnumMediaTypes, and
 * compares COM identities. PinsOf, OwnerOf and PeerOf hand back references the caller must
 * release; ReleaseAll does this for vectors. Identity does not keep a reference. IsRenderer checks
 * the filter's misc flags first and falls back to the pin counts from PinsOf.
 */
#include "pinutil.h"

namespace dshow::detail {

std::vector<IPin*> PinsOf(IBaseFilter* filter, PIN_DIRECTION dir, bool freeOnly) {
    std::vector<IPin*> pins;
    IEnumPins* e = nullptr;
    if (filter == nullptr || FAILED(filter->EnumPins(&e)) || e == nullptr) {
        return pins;
    }
    IPin* pin = nullptr;
    // Each pin from Next carries a reference, which is either kept in the result or released
    // below.
    while (e->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        bool keep = SUCCEEDED(pin->QueryDirection(&d)) && d == dir;
        if (keep && freeOnly) {
            // Connection is tested through PeerOf, and the peer's reference is dropped at once.
            IPin* peer = PeerOf(pin);
            if (peer != nullptr) {
                peer->Release();
                keep = false;
            }
        }
        if (keep) {
            pins.push_back(pin);
        } else {
            pin->Release();
        }
    }
    e->Release();
    return pins;
}

IBaseFilter* OwnerOf(IPin* pin) {
    PIN_INFO info{};
    if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) {
        return nullptr;
    }
    // The filter reference that QueryPinInfo put in info is handed to the caller.
    return info.pFilter;
}

IPin* PeerOf(IPin* pin) {
    IPin* peer = nullptr;
    if (pin == nullptr || pin->ConnectedTo(&peer) != S_OK) {
        return nullptr;
    }
    return peer;
}

IUnknown* Identity(IUnknown* object) {
    if (object == nullptr) {
        return nullptr;
    }
    IUnknown* id = nullptr;
    if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id)))) {
        return nullptr;
    }
    // The reference is released at once. The pointer is used only for comparing identities.
    id->Release();
    return id;
}

bool SameObject(IUnknown* a, IUnknown* b) {
    return a != nullptr && b != nullptr && Identity(a) == Identity(b);
}

std::vector<std::pair<GUID, GUID>> OfferedTypes(IPin* pin, HRESULT* enumerated) {
    std::vector<std::pair<GUID, GUID>> types;
    IEnumMediaTypes* e = nullptr;
    const HRESULT hr = pin->EnumMediaTypes(&e);
    if (enumerated != nullptr) {
        *enumerated = hr;
    }
    if (SUCCEEDED(hr) && e != nullptr) {
        AM_MEDIA_TYPE* mt = nullptr;
        while (e->Next(1, &mt, nullptr) == S_OK) {
            types.emplace_back(mt->majortype, mt->subtype);
            DeleteMediaType(mt);
        }
        e->Release();
    }
    // No types, or a failed enumeration, gives one (GUID_NULL, GUID_NULL) pair, which non-exact
    // TypeMatches accepts against any registered type.
    if (types.empty()) {
        types.emplace_back(GUID_NULL, GUID_NULL);
    }
    return types;
}

bool IsRenderer(IBaseFilter* filter) {
    IAMFilterMiscFlags* flags = nullptr;
    if (SUCCEEDED(
            filter->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&flags)))) {
        bool renderer = (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
        flags->Release();
        if (renderer) {
            return true;
        }
    }
    std::vector<IPin*> in = PinsOf(filter, PINDIR_INPUT, false);
    std::vector<IPin*> out = PinsOf(filter, PINDIR_OUTPUT, false);
    // For example, one input pin and no outputs gives true, while a filter with no pins gives
    // false.
    bool renderer = !in.empty() && out.empty();
    ReleaseAll(in);
    ReleaseAll(out);
    return renderer;
}

} // namespace dshow::detail
