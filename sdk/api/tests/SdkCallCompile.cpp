// Built by a test, not by the build: a forwarded call compiles when the class offers the
// operation with those arguments, and with SDK_CALL_UNRESOLVED (a name the class lacks, and an
// argument its operation does not take) it must not.
#include "api/SdkCall.h"

struct SdkCallEngine {
    int Play(int nSpeed) { return nSpeed; }
};

int ForwardedCalls(SdkCallEngine* pEngine) {
    int result = VX_CALL(pEngine, Play, 1);
#if defined(SDK_CALL_UNRESOLVED)
    result += VX_CALL(pEngine, Pause);
    result += VX_CALL(pEngine, Play, "fast", 2);
#endif
    return result;
}
