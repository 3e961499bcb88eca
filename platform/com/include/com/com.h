// The whole COM layer: types, IUnknown and the runtime.
#pragma once

#include "com/objbase.h"
#include "com/types.h"
#include "com/unknwn.h"
