// The classes and category instances of the test module that COM loads on demand.
#pragma once

#include "com/com.h"

// {5B0C7E21-0D5E-4C36-8F55-0A8E8E1B7C31}
DEFINE_GUID(CLSID_OnDemandWidget, 0x5B0C7E21, 0x0D5E, 0x4C36, 0x8F, 0x55, 0x0A, 0x8E, 0x8E, 0x1B,
            0x7C, 0x31);
// A class the module registers and a host may register too.
// {2F7A3C64-91B8-4E0F-A6D2-3B5C7E9F1A24}
DEFINE_GUID(CLSID_OnDemandShadowed, 0x2F7A3C64, 0x91B8, 0x4E0F, 0xA6, 0xD2, 0x3B, 0x5C, 0x7E, 0x9F,
            0x1A, 0x24);
// The category the module adds the instances "module" and "shadowed" to.
// {C4E81D37-6A2B-4F95-B0C8-7D1E3F5A9B62}
DEFINE_GUID(CLSID_OnDemandCategory, 0xC4E81D37, 0x6A2B, 0x4F95, 0xB0, 0xC8, 0x7D, 0x1E, 0x3F, 0x5A,
            0x9B, 0x62);

// Exported by the module: how many times its constructors ran, and how many objects its classes
// made.
using PFNONDEMANDCOUNT = LONG (*)();
