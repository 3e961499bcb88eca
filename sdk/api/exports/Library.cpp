// The shared library's own source: the exports come whole from vx_exports;
// everything else of the SDK is linked in as far as they need it.
#include <Vx7000cast.h>
