// A PCM source for the renderer's tests: one output pin on the real base classes that delivers
// what the test hands it, on the caller's thread.
#pragma once

#include "dshow/streams.h"

#include <cstring>

// nBlockAlign is the bytes in one frame of all channels, and the byte rate follows from it. For
// example, 48000 Hz, 2 channels and 16 bits give 4 and 192000.
inline WAVEFORMATEX Pcm(int rate, int channels, int bits) {
    WAVEFORMATEX w{};
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = static_cast<WORD>(channels);
    w.nSamplesPerSec = static_cast<DWORD>(rate);
    w.wBitsPerSample = static_cast<WORD>(bits);
    w.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    w.nAvgBytesPerSec = w.nSamplesPerSec * w.nBlockAlign;
    return w;
}

// An output pin that delivers what the test hands it, on the caller's thread.
class CPcmPin : public CBaseOutputPin {
public:
    CPcmPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, const WAVEFORMATEX& format)
        : CBaseOutputPin(NAME("PCM out"), filter, lock, phr, L"Out"), m_format(format) {}

    // Exactly one type is offered, position 0: the format given at construction.
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override {
        if (iPosition != 0) {
            return VFW_S_NO_MORE_ITEMS;
        }
        pmt->SetType(&MEDIATYPE_Audio);
        pmt->SetSubtype(&MEDIASUBTYPE_PCM);
        pmt->SetFormatType(&FORMAT_WaveFormatEx);
        pmt->SetFormat(reinterpret_cast<BYTE*>(&m_format), sizeof m_format);
        return S_OK;
    }
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        // Only the major type is checked. The subtype and format are not.
        return *pmt->Type() == MEDIATYPE_Audio ? S_OK : E_INVALIDARG;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override {
        request->cBuffers = 2;
        // Each Push copies into one buffer, so every push must fit in 4,000,000 bytes. The actual
        // properties are discarded, and only SetProperties' result is returned.
        request->cbBuffer = 4000000;
        ALLOCATOR_PROPERTIES actual{};
        return alloc->SetProperties(request, &actual);
    }

    // The sample is filled, stamped and delivered on the caller's thread. A failure to get a
    // buffer returns at once. Otherwise Deliver's result is returned after the sample is released.
    HRESULT Push(const void* data, size_t bytes, REFERENCE_TIME start, REFERENCE_TIME stop) {
        IMediaSample* sample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            return hr;
        }
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        std::memcpy(p, data, bytes);
        sample->SetActualDataLength(static_cast<LONG>(bytes));
        sample->SetTime(&start, &stop);
        hr = Deliver(sample);
        sample->Release();
        return hr;
    }

private:
    WAVEFORMATEX m_format;
};

class CPcmSource : public CBaseFilter {
public:
    CPcmSource(const WAVEFORMATEX& format, HRESULT* phr)
        : CBaseFilter(NAME("PCM source"), nullptr, &m_lock, GUID_NULL),
          m_pin(this, &m_lock, phr, format) {}
    int GetPinCount() override { return 1; }
    // Only index 0 exists, and any other index returns null.
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    CPcmPin* Pin() { return &m_pin; }

private:
    CCritSec m_lock;
    CPcmPin m_pin;
};
