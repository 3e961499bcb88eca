// The class id of the Dvdsplit module's Vob demultiplexer, shared by the module and the graph code
// that adds the filter to a VOB file's graph.
#pragma once

#include "com/types.h"

// {C0F8205E-F70E-4760-B2DC-9BF5BEBC2654}
DEFINE_GUID(CLSID_DvdSubpicDemux, 0xC0F8205E, 0xF70E, 0x4760, 0xB2, 0xDC, 0x9B, 0xF5, 0xBE, 0xBC,
            0x26, 0x54);
