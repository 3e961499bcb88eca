// The graph layer's interfaces, types and GUIDs.
#pragma once

#include "com/com.h"
#include "dshow/control.h"
#include "dshow/formats.h"
#include "dshow/strmif.h"
#include "dshow/uuids.h"
