// The card's identity and versions, and the FPGA reload from its
// configuration device.
#include "hardware/board/BoardSupport.h"

#include "hardware/base/LogFile.h"
#include "hardware/chips/NvRam.h"
#include "hardware/fpga/Fpga.h"
#include "hardware/fpga/FpgaConfig.h"
#include "hardware/pci/PciBridge.h"

#include <cstring>

// Caches the driver version in m_uiDriverVersion before handing it out. When the bridge query
// fails, 0 comes back and both the cache and *puiVersion keep their old values.
int CBoardSupport::GetDriverVersion(std::uint32_t* puiVersion) {
    int v = 0;
    if (!m_pPciBridge->GetDriverVersion(&v)) {
        return 0;
    }
    m_uiDriverVersion = static_cast<std::uint32_t>(v);
    *puiVersion = m_uiDriverVersion;
    return 1;
}

int CBoardSupport::GetBoardVersion(std::uint32_t* puiVersion) {
    // Each byte starts at 0xFF. With no EEPROM object, or a read that leaves the buffer untouched,
    // the assembled value is 0xFFFFFFFF, and the check below then falls back to the cached
    // version.
    std::uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (m_pNvRam != nullptr) {
        m_pNvRam->ReadBoardVersion(bytes);
    }
    // The EEPROM bytes are least significant first, so {0x01, 0x02, 0x03, 0x00} gives 0x00030201.
    std::uint32_t v =
        static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    // A blank EEPROM (or a failed read) keeps the version this object has.
    if (v == 0xFFFFFFFF) {
        v = m_uiBoardVersion;
    }
    m_uiBoardVersion = v;
    *puiVersion = v;
    // Always 1, even when the value came from the cache rather than from the EEPROM.
    return 1;
}

// Same caching pattern as the driver version: m_uiHostChipset changes only when the bridge query
// succeeds.
int CBoardSupport::GetHostChipset(std::uint32_t* puiClass) {
    int c = 0;
    if (!m_pPciBridge->GetHostChipsetClass(&c)) {
        return 0;
    }
    m_uiHostChipset = static_cast<std::uint32_t>(c);
    *puiClass = m_uiHostChipset;
    return 1;
}

// m_uiFpgaVersion is updated only on a successful read. A failed read returns 0 and keeps the old
// value in both the cache and *puiVersion.
int CBoardSupport::GetFpgaVersion(std::uint32_t* puiVersion) {
    std::uint32_t v = 0;
    if (!m_pFpga->GetFpgaVersion(&v)) {
        return 0;
    }
    m_uiFpgaVersion = v;
    *puiVersion = v;
    return 1;
}

int CBoardSupport::ReloadFpga() {
    return m_pFpgaConfig->ReconfigureFpga();
}

int CBoardSupport::SetBoardVersion(std::uint32_t uiVersion) {
    if (m_pNvRam == nullptr) {
        return 0;
    }
    // Only the low 24 bits are stored, and the top byte is written as 0. So 0x12345678 is written
    // as {0x78, 0x56, 0x34, 0x00}, which GetBoardVersion later reads back as 0x00345678.
    const std::uint8_t written[4] = {static_cast<std::uint8_t>(uiVersion),
                                     static_cast<std::uint8_t>(uiVersion >> 8),
                                     static_cast<std::uint8_t>(uiVersion >> 16), 0};
    m_pNvRam->WriteBoardVersion(written);
    // Prefilled with 0xFF so that a read that fills nothing can never match, since the written top
    // byte is 0.
    std::uint8_t read[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    m_pNvRam->ReadBoardVersion(read);
    // Returns 1 only when all four bytes read back equal the four written, so success means the
    // write was verified.
    return std::memcmp(written, read, sizeof(written)) == 0 ? 1 : 0;
}

// The serial joins the high 16 bits of f3 with the low 16 bits of f4. For example, f3 = 0x1234ABCD
// and f4 = 0x00005678 give 0x12345678.
int CBoardSupport::GetSerialNumber(std::uint32_t* puiSerial) {
    int f1 = 0, valid = 0, f2 = 0, f3 = 0, f4 = 0;
    if (m_pNvRam == nullptr || !m_pNvRam->GetBoardRecord(&f1, &valid, &f2, &f3, &f4)) {
        return 0;
    }
    *puiSerial = (static_cast<std::uint32_t>(f3) & 0xFFFF0000u) |
                 (static_cast<std::uint32_t>(f4) & 0x0000FFFFu);
    return 1;
}

int CBoardSupport::OpenConfigDevice() {
    return m_pFpgaConfig->Open();
}

int CBoardSupport::CloseConfigDevice() {
    return m_pFpgaConfig->Close();
}

// Every buffer and file variant below sets the source on the shared configuration object
// immediately before the operation. Each call therefore supplies its own source instead of relying
// on one set by an earlier call.
int CBoardSupport::ReadConfigDeviceToBuffer(void* pBuffer, std::uint32_t uiSize) {
    m_pFpgaConfig->SetProgramBuffer(pBuffer, static_cast<int>(uiSize));
    return m_pFpgaConfig->ReadDevice();
}

int CBoardSupport::ReadConfigDeviceToFile(std::string strName) {
    m_pFpgaConfig->SetProgramFileName(strName.c_str());
    return m_pFpgaConfig->ReadDevice();
}

// The Program pair calls ProgramDeviceNoVerify, while the Update pair further down calls
// ProgramDevice and the Verify pair calls VerifyDevice.
int CBoardSupport::ProgramConfigDeviceFromBuffer(void* pBuffer, std::uint32_t uiSize) {
    m_pFpgaConfig->SetProgramBuffer(pBuffer, static_cast<int>(uiSize));
    return m_pFpgaConfig->ProgramDeviceNoVerify();
}

int CBoardSupport::ProgramConfigDeviceFromFile(std::string strName) {
    m_pFpgaConfig->SetProgramFileName(strName.c_str());
    return m_pFpgaConfig->ProgramDeviceNoVerify();
}

int CBoardSupport::VerifyConfigDeviceFromBuffer(void* pBuffer, std::uint32_t uiSize) {
    m_pFpgaConfig->SetProgramBuffer(pBuffer, static_cast<int>(uiSize));
    return m_pFpgaConfig->VerifyDevice();
}

int CBoardSupport::VerifyConfigDeviceFromFile(std::string strName) {
    m_pFpgaConfig->SetProgramFileName(strName.c_str());
    return m_pFpgaConfig->VerifyDevice();
}

int CBoardSupport::UpdateConfigDeviceFromBuffer(void* pBuffer, std::uint32_t uiSize) {
    m_pFpgaConfig->SetProgramBuffer(pBuffer, static_cast<int>(uiSize));
    return m_pFpgaConfig->ProgramDevice();
}

int CBoardSupport::UpdateConfigDeviceFromFile(std::string strName) {
    m_pFpgaConfig->SetProgramFileName(strName.c_str());
    return m_pFpgaConfig->ProgramDevice();
}

int CBoardSupport::GetConfigProgress(int* piStage, int* piPercent) {
    return m_pFpgaConfig->GetProgress(piStage, piPercent);
}

int CBoardSupport::ReloadFpgaAndResetDevice() {
    return m_pFpgaConfig->ReconfigureFpgaAndResetDevice();
}

// Both log settings act on the single theLogFile object, so they change logging for all code that
// writes through it. Both always return 1.
int CBoardSupport::SetWriteFlag(int iFlag) {
    theLogFile.SetEnabled(iFlag);
    return 1;
}

int CBoardSupport::SetWriteLogFileName(std::string strName) {
    theLogFile.SetNamedFile(strName.c_str());
    return 1;
}

// Without an EEPROM object both record calls return 0 and leave the outputs untouched. Otherwise
// the store's result is returned as is.
int CBoardSupport::SetBoardRecord(int iField1, int iValid, int iField2, int iField3, int iField4) {
    if (m_pNvRam == nullptr) {
        return 0;
    }
    return m_pNvRam->SetBoardRecord(iField1, iValid, iField2, iField3, iField4);
}

int CBoardSupport::GetBoardRecord(int* piField1, int* piValid, int* piField2, int* piField3,
                                  int* piField4) {
    if (m_pNvRam == nullptr) {
        return 0;
    }
    return m_pNvRam->GetBoardRecord(piField1, piValid, piField2, piField3, piField4);
}

// User outputs are reached only through a CPlxPciBridge. With any other bridge type this returns 0
// without touching the pin.
int CBoardSupport::SetUserOutput(int iPin, int iValue) {
    auto* pPlx = dynamic_cast<CPlxPciBridge*>(m_pPciBridge);
    if (pPlx == nullptr) {
        return 0;
    }
    return pPlx->SetUserOutput(iPin, iValue);
}
