// Board operations that pass straight to the FPGA operation of the same name.
#include "hardware/board/BoardSupport.h"

#include "hardware/fpga/Fpga.h"

// Each forwarder returns the FPGA call's result unchanged and uses m_pFpga without a null check,
// so the FPGA object must exist before any of them is called.
int CBoardSupport::EnableCardInterrupt() {
    return m_pFpga->EnableCardInterrupt();
}
int CBoardSupport::DisableCardInterrupt() {
    return m_pFpga->DisableCardInterrupt();
}
int CBoardSupport::SetControl0Bit13() {
    return m_pFpga->SetControl0Bit13();
}
// The channel number passes through unchanged; no range check is made at this level.
int CBoardSupport::StartAudioStream(int iChannel) {
    return m_pFpga->StartAudioStream(iChannel);
}
int CBoardSupport::StopAudioStream(int iChannel) {
    return m_pFpga->StopAudioStream(iChannel);
}
int CBoardSupport::StopVideoStream(int iChannel) {
    return m_pFpga->StopVideoStream(iChannel);
}
int CBoardSupport::StartVideoStream(int iChannel) {
    return m_pFpga->StartVideoStream(iChannel);
}
int CBoardSupport::ClearControl0Bit11() {
    return m_pFpga->ClearControl0Bit11();
}
int CBoardSupport::SetControl0Bit11() {
    return m_pFpga->SetControl0Bit11();
}
int CBoardSupport::SetControl0Bit19() {
    return m_pFpga->SetControl0Bit19();
}
int CBoardSupport::ClearControl0Bit19() {
    return m_pFpga->ClearControl0Bit19();
}
// puiValue is handed on as is, and what it holds after a failed read depends on the FPGA call.
int CBoardSupport::GetFrameStatus(std::uint32_t* puiValue) {
    return m_pFpga->GetFrameStatus(puiValue);
}
int CBoardSupport::WriteRegister40(std::uint32_t uiValue) {
    return m_pFpga->WriteRegister40(uiValue);
}
int CBoardSupport::SetControl0Bit10() {
    return m_pFpga->SetControl0Bit10();
}
int CBoardSupport::ClearControl0Bit10() {
    return m_pFpga->ClearControl0Bit10();
}
int CBoardSupport::SetControl0Bit29() {
    return m_pFpga->SetControl0Bit29();
}
int CBoardSupport::ClearControl0Bit29() {
    return m_pFpga->ClearControl0Bit29();
}
int CBoardSupport::PulseControl0Bit2() {
    return m_pFpga->PulseControl0Bit2();
}
// This and the two control 1 bit 4 forwarders below drop their int argument, since the FPGA calls
// take none.
int CBoardSupport::IsRegister20Bit0Set(int) {
    return m_pFpga->IsRegister20Bit0Set();
}
// Debug command 240 reaches the same FPGA calls directly, not through these wrappers.
int CBoardSupport::SetControl1Bit4(int) {
    return m_pFpga->SetControl1Bit4();
}
int CBoardSupport::ClearControl1Bit4(int) {
    return m_pFpga->ClearControl1Bit4();
}
int CBoardSupport::ReadRegister20(std::uint32_t* puiValue) {
    return m_pFpga->ReadRegister20(puiValue);
}
