// Reading the chroma format of MPEG-2 video from the format block a demultiplexer announces,
// and readable names of media subtypes.
#pragma once

#include "media/ChromaBlock.h"

#include "dshow/dshow.h"

#include <string>

// The chroma format that a filter's free video outputs announce (see CFilterGraph).
int ProbeChromaFormat(IBaseFilter* pFilter);

// A readable name of a media subtype: "Any type" for GUID_NULL, the name list's name without its
// "MEDIASUBTYPE_" prefix ("YUY2"), else the GUID in braces.
std::string GetSubtypeName(const GUID& subtype);
