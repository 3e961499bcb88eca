// The C-linkage waits of VxOsWait.h over the layer's own operations.
#include "VxOsWait.h"

#include "os/handles.h"
#include "os/sync.h"

// Values pass through the C functions unchanged, so the C constants must equal the layer's. A
// mismatch stops the build.
static_assert(VXOS_INFINITE == os::INFINITE);
static_assert(VXOS_WAIT_OBJECT_0 == os::WAIT_OBJECT_0);
static_assert(VXOS_WAIT_ABANDONED == os::WAIT_ABANDONED);
static_assert(VXOS_WAIT_TIMEOUT == os::WAIT_TIMEOUT);
static_assert(VXOS_WAIT_FAILED == os::WAIT_FAILED);

extern "C" {

__attribute__((visibility("default"))) uint32_t VxOs_WaitForSingleObject(void* handle,
                                                                         uint32_t milliseconds) {
    // The C handle pointer is the layer's own handle value.
    return os::WaitForSingleObject(static_cast<os::HANDLE>(handle), milliseconds);
}

__attribute__((visibility("default"))) int VxOs_CloseHandle(void* handle) {
    // TRUE or FALSE becomes 1 or 0. GetLastError still holds the reason for a failure.
    return os::CloseHandle(static_cast<os::HANDLE>(handle)) ? 1 : 0;
}

} // extern "C"
