/*
 * Waiting on the SDK's handles from a C program. A host that waits for the
 * end-of-file event (or any other handle the SDK hands out) includes this
 * header beside Vx7000cast.h and links the OS layer's library (libvxos.so)
 * beside the SDK library. Plain C11 with standard headers only; the names
 * carry the VxOs prefix so that they never meet the layer's own C++ names.
 */
#ifndef VXOS_WAIT_H
#define VXOS_WAIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A time-out that never ends. */
#define VXOS_INFINITE 0xFFFFFFFFu
/* The results of VxOs_WaitForSingleObject. */
#define VXOS_WAIT_OBJECT_0 0u
#define VXOS_WAIT_ABANDONED 0x80u
#define VXOS_WAIT_TIMEOUT 258u
#define VXOS_WAIT_FAILED 0xFFFFFFFFu

/*
 * Waits until the object is signalled or `milliseconds` pass: VXOS_WAIT_OBJECT_0,
 * VXOS_WAIT_TIMEOUT, VXOS_WAIT_ABANDONED for a mutex whose owner ended without
 * releasing it, or VXOS_WAIT_FAILED for a handle that is invalid or closed.
 */
uint32_t VxOs_WaitForSingleObject(void* handle, uint32_t milliseconds);

/* Closes a handle: 1, or 0 for a null, closed or unknown one. */
int VxOs_CloseHandle(void* handle);

#ifdef __cplusplus
}
#endif

#endif /* VXOS_WAIT_H */
