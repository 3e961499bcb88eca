// A registry stand-in of its own for each test, in a temporary folder removed afterwards.
#pragma once

#include "os/registry.h"
#include "os_testing/os_testing.h"

using TemporaryRegistry = ostesting::TemporaryRegistry;
