// The class and interface served by the test in-process server.
#pragma once

#include "com/com.h"

// {1FFC68A6-5CD8-4A83-B649-9000F625574C}
DEFINE_GUID(CLSID_TestWidget, 0x1FFC68A6, 0x5CD8, 0x4A83, 0xB6, 0x49, 0x90, 0x00, 0xF6, 0x25, 0x57,
            0x4C);
// {0728427C-DF1F-4A8B-98AC-600E395AB50D}
DEFINE_GUID(IID_ITestWidget, 0x0728427C, 0xDF1F, 0x4A8B, 0x98, 0xAC, 0x60, 0x0E, 0x39, 0x5A, 0xB5,
            0x0D);
// A class the server does not serve although it is registered to it.
// {92D4F114-E6C8-4036-B807-30E0F80C9E7D}
DEFINE_GUID(CLSID_TestUnserved, 0x92D4F114, 0xE6C8, 0x4036, 0xB8, 0x07, 0x30, 0xE0, 0xF8, 0x0C,
            0x9E, 0x7D);

struct ITestWidget : public IUnknown {
    virtual HRESULT SetValue(LONG value) = 0;
    virtual HRESULT GetValue(LONG* value) = 0;
};

// Exported by the server for tests: widgets alive now.
using PFNLIVEWIDGETS = LONG (*)();
// Exported by the server for tests: sets the hook a widget's destructor runs after its count
// went (null: none).
using PFNSETRELEASEHOOK = void (*)(void (*)());
// Exported by the server for tests: sets a mark held in the server's memory, returns the old one.
using PFNMARK = LONG (*)(LONG);
