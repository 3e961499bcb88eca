// The whole COM layer: types, IUnknown, the runtime and the waitable objects.
#pragma once

#include "com/objbase.h"
#include "com/sync.h"
#include "com/types.h"
#include "com/unknwn.h"
