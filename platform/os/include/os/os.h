// Everything of the OS layer in one include.
#pragma once

#include "os/device.h"
#include "os/errors.h"
#include "os/handles.h"
#include "os/mapping.h"
#include "os/memory.h"
#include "os/module.h"
#include "os/process.h"
#include "os/sync.h"
#include "os/thread.h"
#include "os/types.h"
#include "os/ui.h"
#if __has_include("os/registry.h")
#include "os/registry.h"
#endif
