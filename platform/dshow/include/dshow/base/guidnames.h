// The names of the graph layer's GUIDs, for diagnostics: every major type, subtype and format
// type that the layer and its stand-in filters define, under its usual constant name.
#pragma once

#include "com/types.h"

// Looks a GUID up by value. The answer is a static string: the constant's name, such as
// "MEDIASUBTYPE_YUY2" or "FORMAT_VideoInfo", or "Unknown GUID Name" for any other GUID. Any
// thread.
class CGuidNameList {
public:
    const char* operator[](const GUID& guid) const;
};

extern const CGuidNameList GuidNames;
