// The picture controls (contrast, brightness, hue, saturation) of video
// inputs 0 to 3; input n is decoder n.
#include "hardware/board/BoardSupport.h"

#include "hardware/chips/NvRam.h"
#include "hardware/chips/VideoDecoder.h"

namespace {

// Input 0 to 3 names a decoder slot; other inputs name none.
bool DecoderInput(int iInput) {
    return iInput >= 0 && iInput <= 3;
}

} // namespace

// Without a store this returns 0 and leaves *piValue untouched; the other getters behave the same.
int CBoardSupport::GetVideoInputContrast(int iInput, int* piValue) {
    return m_pNvRam != nullptr ? m_pNvRam->GetVideoInputContrast(iInput, piValue) : 0;
}

// For inputs 0-3 the decoder slot must be filled, and an empty slot returns 1 with nothing applied
// or stored. Inputs outside 0-3 touch no chip but are still stored.
int CBoardSupport::SetVideoInputContrast(int iInput, int iValue) {
    if (DecoderInput(iInput)) {
        if (m_apVideoDecoder[iInput] == nullptr) {
            return 1;
        }
        m_apVideoDecoder[iInput]->SetContrast(iValue);
    }
    // The value is stored only while WriteBack() is true, and it is passed as given.
    if (WriteBack()) {
        m_pNvRam->SetVideoInputContrast(iInput, iValue); // the store limits it to 255
    }
    return 1;
}

int CBoardSupport::GetVideoInputBrightness(int iInput, int* piValue) {
    return m_pNvRam != nullptr ? m_pNvRam->GetVideoInputBrightness(iInput, piValue) : 0;
}

int CBoardSupport::SetVideoInputBrightness(int iInput, int iValue) {
    if (DecoderInput(iInput)) {
        if (m_apVideoDecoder[iInput] == nullptr) {
            return 1;
        }
        m_apVideoDecoder[iInput]->SetBrightness(iValue);
    }
    if (WriteBack()) {
        m_pNvRam->SetVideoInputBrightness(iInput, iValue);
    }
    return 1;
}

int CBoardSupport::GetVideoInputHue(int iInput, int* piValue) {
    return m_pNvRam != nullptr ? m_pNvRam->GetVideoInputHue(iInput, piValue) : 0;
}

int CBoardSupport::SetVideoInputHue(int iInput, int iValue) {
    if (DecoderInput(iInput)) {
        if (m_apVideoDecoder[iInput] == nullptr) {
            return 1;
        }
        m_apVideoDecoder[iInput]->SetHue(iValue);
    }
    if (WriteBack()) {
        // Hue and saturation are masked to a byte before storing, e.g. -1 is stored as 255.
        m_pNvRam->SetVideoInputHue(iInput, iValue & 0xFF);
    }
    return 1;
}

// Only components 0 and 1 are passed to the store.
int CBoardSupport::GetVideoInputSaturationComponent(int iInput, int iComponent, int* piValue) {
    if (iComponent != 0 && iComponent != 1) {
        return 0;
    }
    return m_pNvRam != nullptr ? m_pNvRam->GetVideoInputSaturation(iInput, iComponent, piValue) : 0;
}

// The single-value forms read and store component 0.
int CBoardSupport::GetVideoInputSaturation(int iInput, int* piValue) {
    return GetVideoInputSaturationComponent(iInput, 0, piValue);
}

int CBoardSupport::SetVideoInputSaturationComponent(int iInput, int iComponent, int iValue) {
    if (DecoderInput(iInput)) {
        if (m_apVideoDecoder[iInput] == nullptr) {
            return 1;
        }
        // The decoder receives the value and component before any component check. A bad component
        // returns 0 only on the write-back path.
        m_apVideoDecoder[iInput]->SetChromaSaturation(iValue, iComponent);
    }
    if (WriteBack()) {
        if (iComponent != 0 && iComponent != 1) {
            return 0;
        }
        m_pNvRam->SetVideoInputSaturation(iInput, iComponent, iValue & 0xFF);
    }
    return 1;
}

int CBoardSupport::SetVideoInputSaturation(int iInput, int iValue) {
    if (DecoderInput(iInput)) {
        if (m_apVideoDecoder[iInput] == nullptr) {
            return 1;
        }
        // This uses the decoder's whole-saturation call, while the value is stored as component 0.
        m_apVideoDecoder[iInput]->SetSaturation(iValue);
    }
    if (WriteBack()) {
        m_pNvRam->SetVideoInputSaturation(iInput, 0, iValue & 0xFF);
    }
    return 1;
}
