// The push-source filters of the TarnelPushSource module: their class ids and the custom
// interfaces through which the SDK's recording graph tells them the card and the picture size.
// Shared by the module and the SDK.
#pragma once

#include "com/unknwn.h"

// {724EB194-8973-4A3C-BD4A-11BE0D997DD7}
DEFINE_GUID(CLSID_TarnelVideoPushSource, 0x724EB194, 0x8973, 0x4A3C, 0xBD, 0x4A, 0x11, 0xBE, 0x0D,
            0x99, 0x7D, 0xD7);
// {F54BBBE0-6E21-4ECD-AAF5-DA922D9955D6}
DEFINE_GUID(CLSID_TarnelAudioPushSource, 0xF54BBBE0, 0x6E21, 0x4ECD, 0xAA, 0xF5, 0xDA, 0x92, 0x2D,
            0x99, 0x55, 0xD6);
// {52AFE4E0-FD39-4042-9D20-06C0F82D303B}
DEFINE_GUID(IID_ITarnelVideoPushSource, 0x52AFE4E0, 0xFD39, 0x4042, 0x9D, 0x20, 0x06, 0xC0, 0xF8,
            0x2D, 0x30, 0x3B);
// {E56290C8-0447-43B9-B730-58147201DF39}
DEFINE_GUID(IID_ITarnelAudioPushSource, 0xE56290C8, 0x0447, 0x43B9, 0xB7, 0x30, 0x58, 0x14, 0x72,
            0x01, 0xDF, 0x39);

// Called before the filter's pin connects; plain stores, no lock.
struct ITarnelVideoPushSource : public IUnknown {
    // The card whose recorded pictures the pin asks for.
    virtual HRESULT SetCardNumber(int card) = 0;
    virtual HRESULT SetReserved1(int value) = 0;
    virtual HRESULT SetReserved2(int value) = 0;
    virtual HRESULT SetReserved3(int value1, int value2) = 0;
    // The picture size the pin offers (packed 4:2:2). S_FALSE, keeping the old size, for a zero
    // side or one above 1920 x 1080.
    virtual HRESULT SetVideoSize(unsigned int width, unsigned int height) = 0;
};

struct ITarnelAudioPushSource : public IUnknown {
    virtual HRESULT SetCardNumber(int card) = 0;
    virtual HRESULT SetReserved1(int value) = 0;
    virtual HRESULT SetReserved2(int value) = 0;
    virtual HRESULT SetReserved3(int value1, int value2) = 0;
};
