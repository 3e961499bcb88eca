// A fake input pin that fails the test on any call it was not built to expect. A fake of the
// kit derives from it and overrides the calls it answers; every other call records a test
// failure naming the call and answers E_UNEXPECTED, so a filter or a base class that starts
// to call something new is seen at once instead of getting a quiet E_NOTIMPL.
#pragma once

#include "dshow/strmif.h"

#include <gtest/gtest.h>

#include <atomic>

namespace dstest {

class StrictInputPin : public IPin, public IMemInputPin {
public:
    virtual ~StrictInputPin() = default;

    // The identity calls every caller makes: IUnknown, IPin and IMemInputPin, counted.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IPin) {
            *ppv = static_cast<IPin*>(this);
        } else if (riid == IID_IMemInputPin) {
            *ppv = static_cast<IMemInputPin*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++ref; }
    ULONG Release() override { return --ref; }
    HRESULT QueryDirection(PIN_DIRECTION* d) override {
        *d = PINDIR_INPUT;
        return S_OK;
    }

    HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return Unexpected("Connect"); }
    HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override {
        return Unexpected("ReceiveConnection");
    }
    HRESULT Disconnect() override { return Unexpected("Disconnect"); }
    HRESULT ConnectedTo(IPin**) override { return Unexpected("ConnectedTo"); }
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE*) override {
        return Unexpected("ConnectionMediaType");
    }
    HRESULT QueryPinInfo(PIN_INFO*) override { return Unexpected("QueryPinInfo"); }
    HRESULT QueryId(LPWSTR*) override { return Unexpected("QueryId"); }
    HRESULT QueryAccept(const AM_MEDIA_TYPE*) override { return Unexpected("QueryAccept"); }
    HRESULT EnumMediaTypes(IEnumMediaTypes**) override { return Unexpected("EnumMediaTypes"); }
    HRESULT QueryInternalConnections(IPin**, ULONG*) override {
        return Unexpected("QueryInternalConnections");
    }
    HRESULT EndOfStream() override { return Unexpected("EndOfStream"); }
    HRESULT BeginFlush() override { return Unexpected("BeginFlush"); }
    HRESULT EndFlush() override { return Unexpected("EndFlush"); }
    HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
        return Unexpected("NewSegment");
    }
    HRESULT GetAllocator(IMemAllocator**) override { return Unexpected("GetAllocator"); }
    HRESULT NotifyAllocator(IMemAllocator*, BOOL) override { return Unexpected("NotifyAllocator"); }
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override {
        return Unexpected("GetAllocatorRequirements");
    }
    HRESULT Receive(IMediaSample*) override { return Unexpected("Receive"); }
    HRESULT ReceiveMultiple(IMediaSample**, LONG, LONG*) override {
        return Unexpected("ReceiveMultiple");
    }
    HRESULT ReceiveCanBlock() override { return Unexpected("ReceiveCanBlock"); }

    std::atomic<ULONG> ref{1};

protected:
    static HRESULT Unexpected(const char* call) {
        ADD_FAILURE() << "the fake pin did not expect a call of " << call;
        return E_UNEXPECTED;
    }
};

} // namespace dstest
