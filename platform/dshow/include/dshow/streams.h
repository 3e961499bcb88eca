// The base classes that filters are built on, with everything they use.
#pragma once

#include "dshow/base/filter.h"
#include "dshow/base/guidnames.h"
#include "dshow/base/mediatype.h"
#include "dshow/base/outputq.h"
#include "dshow/base/pullpin.h"
#include "dshow/base/refclock.h"
#include "dshow/base/renderer.h"
#include "dshow/base/seeking.h"
#include "dshow/base/source.h"
#include "dshow/base/unknown.h"
#include "dshow/base/util.h"
#include "dshow/dshow.h"
