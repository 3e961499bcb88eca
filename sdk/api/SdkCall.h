// The SDK-API objects' forwarding of one operation to the engine or the board support.
#pragma once

// Calls Op on the object with the arguments and returns its result; 0 for a null object. A call
// the object's class does not offer with those arguments does not compile: a changed signature
// on the engine or board side shows here, not as an export that quietly returns 0.
#define VX_CALL(object, Op, ...)                                                                   \
    ([&](auto* pObject) -> int {                                                                   \
        return pObject == nullptr ? 0 : static_cast<int>(pObject->Op(__VA_ARGS__));                \
    }(object))
