// Small helpers over pins and filters for the graph manager and the capture graph builder.
#pragma once

#include "dshow/streams.h"

#include <utility>
#include <vector>

namespace dshow::detail {

// The filter's pins of a direction (AddRef'd), in the filter's order; only unconnected ones
// when `freeOnly`.
std::vector<IPin*> PinsOf(IBaseFilter* filter, PIN_DIRECTION dir, bool freeOnly);
// The filter that owns a pin (AddRef'd), or null.
IBaseFilter* OwnerOf(IPin* pin);
// The pin's peer (AddRef'd), or null.
IPin* PeerOf(IPin* pin);
// The COM identity of an object (not AddRef'd: only for comparison), or null.
IUnknown* Identity(IUnknown* object);
bool SameObject(IUnknown* a, IUnknown* b);
// The (major, minor) pairs a pin offers; one (GUID_NULL, GUID_NULL) pair when it offers none.
// `enumerated`, when not null, receives the pin's answer to EnumMediaTypes.
std::vector<std::pair<GUID, GUID>> OfferedTypes(IPin* pin, HRESULT* enumerated = nullptr);
// A filter with input pins and no output pins, or one that says it is a renderer.
bool IsRenderer(IBaseFilter* filter);
// Releases each element and clears the vector.
template <typename T> void ReleaseAll(std::vector<T*>& v) {
    for (T* p : v) {
        if (p != nullptr) {
            p->Release();
        }
    }
    v.clear();
}

} // namespace dshow::detail
