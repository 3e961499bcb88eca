// The settings load at the card open, the factory defaults, the PCI device
// reset and the status registers the status server reads.
#include "hardware/board/BoardSupport.h"

#include "hardware/base/LogFile.h"
#include "hardware/fpga/Fpga.h"
#include "hardware/pci/PciBridge.h"

namespace {

// One setting: read from the store through the board's getter, applied
// through its setter. A setting the store did not deliver is skipped (its
// setter would apply whatever the variable held) and logged.
template <class Get, class Set> void Apply(const char* pszName, Get get, Set set) {
    // v is used only after the getter reports success, so its 0 start value is never applied.
    int v = 0;
    if (!get(&v)) {
        // The log line names the setting that was skipped; loading continues with the next one.
        theLogFile.WriteLog("LoadSettings: %s not read, skipped", pszName);
        return;
    }
    set(v);
}

} // namespace

// ---- generic level ----

int CBoardSupport::LoadSettings() {
    if (m_pNvRam == nullptr) {
        return 1; // no store: nothing kept to apply
    }
    // GetVideoMode yields 0 or 1, or 1 in simulation without asking the store. The value goes
    // through an int for SetVideoMode.
    Apply(
        "video mode",
        [&](int* p) {
            std::uint32_t mode = 0;
            const int ok = GetVideoMode(&mode);
            *p = static_cast<int>(mode);
            return ok;
        },
        [&](int v) { return SetVideoMode(v); });
    // Only channel 0's video and audio sources are applied.
    Apply(
        "video source", [&](int* p) { return GetVideoSource(0, p); },
        [&](int v) { return SetVideoSource(0, v); });
    Apply(
        "audio source", [&](int* p) { return GetAudioSource(0, p); },
        [&](int v) { return SetAudioSource(0, v); });
    // Four stored output entries of channel 0 are applied in turn. The stored code's upper nibble,
    // not g, picks the output routed. A failed read here is skipped without a log line.
    for (int g = 0; g < 4; ++g) {
        int v = 0;
        if (GetVideoOutputSource(0, g, &v)) {
            SetVideoOutputSource(0, v);
        }
    }
    for (int g = 0; g < 4; ++g) {
        int v = 0;
        if (GetAudioOutputSource(0, g, &v)) {
            SetAudioOutputSource(0, v);
        }
    }
    // Both lock-mode calls ignore their first argument, so each of the three passes reads and
    // applies the same stored mode.
    for (int i = 0; i < 3; ++i) {
        Apply(
            "input lock mode", [&](int* p) { return GetVideoInputLockMode(i, p); },
            [&](int v) { return SetVideoInputLockMode(i, v); });
    }
    Apply(
        "line phase", [&](int* p) { return GetLinePhase(p); },
        [&](int v) { return SetLinePhase(v); });
    Apply(
        "field phase", [&](int* p) { return GetFieldPhase(p); },
        [&](int v) { return SetFieldPhase(v); });
    Apply(
        "register 48", [&](int* p) { return GetRegister48Setting(p); },
        [&](int v) { return SetRegister48Setting(v); });
    Apply(
        "control bit 3", [&](int* p) { return GetControl0Bit3Setting(p); },
        [&](int v) { return SetControl0Bit3Setting(v); });
    // Inputs 0-3 each get contrast, brightness, hue and saturation. With write-back on, each
    // setter also stores the value it was just given.
    for (int i = 0; i < 4; ++i) {
        Apply(
            "contrast", [&](int* p) { return GetVideoInputContrast(i, p); },
            [&](int v) { return SetVideoInputContrast(i, v); });
    }
    for (int i = 0; i < 4; ++i) {
        Apply(
            "brightness", [&](int* p) { return GetVideoInputBrightness(i, p); },
            [&](int v) { return SetVideoInputBrightness(i, v); });
    }
    for (int i = 0; i < 4; ++i) {
        Apply(
            "hue", [&](int* p) { return GetVideoInputHue(i, p); },
            [&](int v) { return SetVideoInputHue(i, v); });
    }
    for (int i = 0; i < 4; ++i) {
        Apply(
            "saturation", [&](int* p) { return GetVideoInputSaturation(i, p); },
            [&](int v) { return SetVideoInputSaturation(i, v); });
    }
    Apply(
        "chroma phase", [&](int* p) { return GetChromaPhase(p); },
        [&](int v) { return SetChromaPhase(v); });
    // Passing 0 applies the flag, which turns switch 1 on, without writing it back to the store.
    Apply(
        "switch flag", [&](int* p) { return GetSwitchFlag(p); },
        [&](int v) { return SetSwitchFlag(v, 0); });
    // The sync source is applied by the card open at the end of every open.
    return 1;
}

// Nothing is reset at this level, and the call reports success.
int CBoardSupport::RestoreDefault() {
    return 1;
}

// m_pPciBridge must be set; its result is returned unchanged.
int CBoardSupport::ResetPciDevice() {
    return m_pPciBridge->ResetDevice();
}

// ---- I/O-card level ----

int CIoCardBoardSupport::RestoreDefault() {
    // Defaults go through the ordinary setters, so with write-back on each is also stored. Their
    // return values are ignored, and the function reports 1.
    SetSyncSource(128); // free run
    SetVideoMode(1);    // 625 lines
    SetVideoSource(0, 0);
    SetAudioSource(0, 0);
    SetVideoOutputSource(0, 0);
    SetAudioOutputSource(0, 0);
    for (int i = 0; i < 4; ++i) {
        SetVideoInputContrast(i, 128);
    }
    for (int i = 0; i < 4; ++i) {
        SetVideoInputBrightness(i, 128);
    }
    for (int i = 0; i < 4; ++i) {
        SetVideoInputHue(i, 128);
    }
    for (int i = 0; i < 4; ++i) {
        SetVideoInputSaturation(i, 128);
    }
    SetChromaPhase(0);
    return 1;
}

// ---- card family ----

int CVx7000dxBoardSupport::LoadSettings() {
    // A missing store counts as loaded with nothing applied.
    if (m_pNvRam == nullptr) {
        return 1;
    }
    // The phases are applied here and again by the generic sequence called last.
    Apply(
        "line phase", [&](int* p) { return GetLinePhase(p); },
        [&](int v) { return SetLinePhase(v); });
    Apply(
        "field phase", [&](int* p) { return GetFieldPhase(p); },
        [&](int v) { return SetFieldPhase(v); });
    // The I/O-card level's own sequence is not used.
    return CBoardSupport::LoadSettings();
}

int CVx7000dxBoardSupport::RestoreDefault() {
    if (m_pNvRam == nullptr) {
        return 0; // the factory settings live in the store
    }
    // These family values are set before the I/O-card defaults run.
    SetRegister48Setting(128);
    SetLinePhase(128);
    SetFieldPhase(132);
    const int result = CIoCardBoardSupport::RestoreDefault();
    // Cards 0x7A20 and 0x7A30 also get input 0 reset, with both saturation components set to 128
    // separately. The I/O-card result is what is returned.
    if (m_uiDxCardId == 0x7A20 || m_uiDxCardId == 0x7A30) {
        SetVideoInputContrast(0, 128);
        SetVideoInputBrightness(0, 128);
        SetVideoInputHue(0, 128);
        SetVideoInputSaturationComponent(0, 0, 128);
        SetVideoInputSaturationComponent(0, 1, 128);
    }
    return result;
}

// Returns 1 whenever the DX FPGA exists. The read's own result is not passed on, and puiValue goes
// through unchecked.
int CVx7000dxBoardSupport::GetStatusRegister364(std::uint32_t* puiValue) {
    if (m_pDxFpga == nullptr) {
        return 0;
    }
    m_pDxFpga->ReadRegister364(puiValue);
    return 1;
}

int CVx7000dxBoardSupport::GetStatusRegister20(std::uint32_t* puiValue) {
    if (m_pDxFpga == nullptr) {
        return 0;
    }
    m_pDxFpga->ReadRegister20Alt(puiValue);
    return 1;
}
