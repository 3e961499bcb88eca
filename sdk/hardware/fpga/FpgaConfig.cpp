#include "hardware/fpga/FpgaConfig.h"

#include "hardware/base/Pauses.h"
#include "hardware/pci/PciBridge.h"

#include "os/thread.h"

#include <cstring>
#include <new>

namespace {

// Device commands in the form SendByte puts them on the line (mirrored:
// the line carries commands most significant bit first).
constexpr int kCmdWriteEnable = 0x60; // 0x06
constexpr int kCmdPageProgram = 0x40; // 0x02
constexpr int kCmdReadStatus = 0xA0;  // 0x05
constexpr int kCmdBulkErase = 0xE3;   // 0xC7
constexpr int kCmdReadBytes = 0xC0;   // 0x03
constexpr int kCmdReadId = 0xD5;      // 0xAB

// Largest write of one page-program command; ProgramPages also uses it as the address step between
// pages.
constexpr int kPage = 256;
// Capacity per unit of m_iCapacityCode: code 4 gives 4 * 131072 = 524288 bytes.
constexpr int kBytesPerCode = 131072;
constexpr int kWholeDevice = 255; // the image size that skips the size check
constexpr int kFpgaLoadMs = 500;  // the FPGA loads its design after nCONFIG rises
constexpr int kWrongFile = -20;

// The bridge's register of the local bus: bit 6 clear selects the
// configuration device's access through BAR 2.
constexpr unsigned int kRegLocalBusControl = 0x18;
constexpr int kBitMemoryAccess = 6;

// Returns null for a bridge of any other type, and every caller then fails with 0.
CPlxPciBridge* PlxOf(CPciBridge* pBridge) {
    return dynamic_cast<CPlxPciBridge*>(pBridge);
}

} // namespace

// ---- CFpgaProgramFile ----

CFpgaProgramFile::~CFpgaProgramFile() {
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
    }
    delete[] m_pucData;
}

// Only records the source; the bytes are copied at Open, so the buffer must hold them by then. A
// negative size counts as 0.
int CFpgaProgramFile::SetBuffer(void* pBuffer, int iSize) {
    m_bMemory = 1;
    m_pCallerBuffer = pBuffer;
    m_iSize = iSize < 0 ? 0 : iSize;
    return 1;
}

int CFpgaProgramFile::SetFileName(const char* pszName) {
    m_bMemory = 0;
    m_strFileName = pszName != nullptr ? pszName : "";
    return 1;
}

// Each Open drops the previous image and restarts at position 0. A memory source or a file read
// gets iSize + 1 zeroed bytes, so even an empty image has a non-null m_pucData that Read and Write
// accept.
int CFpgaProgramFile::Open(int iMode) {
    m_iMode = iMode;
    m_iPosition = 0;
    delete[] m_pucData;
    m_pucData = nullptr;
    if (m_bMemory) {
        // An image of some size without its bytes: reading it would program
        // (or compare against) a blank image, after which the FPGA no longer
        // loads. Refused before the device is touched.
        if (iMode == 0 && m_iSize > 0 && m_pCallerBuffer == nullptr) {
            return 0;
        }
        m_pucData = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(m_iSize) + 1]();
        if (m_pucData == nullptr) {
            return 0;
        }
        if (iMode == 0 && m_iSize > 0) {
            std::memcpy(m_pucData, m_pCallerBuffer, static_cast<std::size_t>(m_iSize));
        }
        return 1;
    }
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    // A file opened for writing gets no internal image: Write goes straight to the file, and Read
    // fails because m_pucData stays null.
    if (iMode == 1) {
        m_pFile = std::fopen(m_strFileName.c_str(), "w+b");
        return m_pFile != nullptr ? 1 : 0;
    }
    m_pFile = std::fopen(m_strFileName.c_str(), "rb");
    if (m_pFile == nullptr) {
        return 0;
    }
    // The length comes from seeking to the end. Anything negative or above INT_MAX is refused,
    // because m_iSize is an int.
    long length = -1;
    if (std::fseek(m_pFile, 0, SEEK_END) == 0) {
        length = std::ftell(m_pFile);
    }
    if (length < 0 || length > 0x7FFFFFFF || std::fseek(m_pFile, 0, SEEK_SET) != 0) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
        return 0;
    }
    m_iSize = static_cast<int>(length);
    m_pucData = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(m_iSize) + 1]();
    // The whole file is loaded now, so Read afterwards never touches the file; the FILE stays open
    // until Close.
    if (m_pucData == nullptr || std::fread(m_pucData, 1, static_cast<std::size_t>(m_iSize),
                                           m_pFile) != static_cast<std::size_t>(m_iSize)) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
        return 0;
    }
    return 1;
}

int CFpgaProgramFile::Close() {
    // Only a memory source opened for writing copies back, and it copies all m_iSize bytes,
    // including zeroes where nothing was written.
    if (m_bMemory && m_iMode == 1 && m_pucData != nullptr && m_pCallerBuffer != nullptr) {
        std::memcpy(m_pCallerBuffer, m_pucData, static_cast<std::size_t>(m_iSize));
    }
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    delete[] m_pucData;
    m_pucData = nullptr;
    return 1;
}

int CFpgaProgramFile::GetSize(int* piSize) {
    *piSize = m_iSize;
    return 1;
}

int CFpgaProgramFile::Read(void* pBuffer, int iCount) {
    // Position plus count is summed in 64 bits. Example: size 600 at position 590 refuses a count
    // of 16, because 606 > 600.
    if (iCount < 0 || m_pucData == nullptr ||
        static_cast<long long>(m_iPosition) + iCount > m_iSize) {
        return 0;
    }
    std::memcpy(pBuffer, m_pucData + m_iPosition, static_cast<std::size_t>(iCount));
    m_iPosition += iCount;
    return 1;
}

int CFpgaProgramFile::Write(const void* pBuffer, int iCount) {
    if (m_iMode != 1 || iCount < 0) {
        return 0;
    }
    if (!m_bMemory) {
        if (m_pFile == nullptr || std::fwrite(pBuffer, 1, static_cast<std::size_t>(iCount),
                                              m_pFile) != static_cast<std::size_t>(iCount)) {
            return 0;
        }
        return 1;
    }
    // A memory sink is bounded by the size given to SetBuffer: with size 1000, bytes after the
    // 1000th are refused.
    if (m_pucData == nullptr || static_cast<long long>(m_iPosition) + iCount > m_iSize) {
        return 0;
    }
    std::memcpy(m_pucData + m_iPosition, pBuffer, static_cast<std::size_t>(iCount));
    m_iPosition += iCount;
    return 1;
}

// A read source keeps its bytes in memory, so only the position moves; a file sink also seeks, so
// later writes overwrite from the start.
int CFpgaProgramFile::Rewind() {
    m_iPosition = 0;
    if (!m_bMemory && m_iMode == 1 && m_pFile != nullptr) {
        std::fseek(m_pFile, 0, SEEK_SET);
    }
    return 1;
}

int CFpgaProgramFile::GetData(void** ppBuffer) {
    *ppBuffer = m_pucData;
    return 1;
}

// ---- CAlteraFpgaAsConfig ----

CAlteraFpgaAsConfig::CAlteraFpgaAsConfig()
    : m_pProgramFile(new CAlteraFpgaProgramFile), m_iStage(0), m_iPercent(0), m_iCapacityCode(0),
      m_iCapacity(0) {
    // Guards m_iStage and m_iPercent, so GetProgress on another thread always sees a stage and a
    // percentage set together.
    os::InitializeCriticalSection(&m_csProgress);
}

CAlteraFpgaAsConfig::~CAlteraFpgaAsConfig() {
    delete m_pProgramFile;
    os::DeleteCriticalSection(&m_csProgress);
}

int CAlteraFpgaAsConfig::Open() {
    return 1;
}
int CAlteraFpgaAsConfig::Close() {
    return 1;
}
int CAlteraFpgaAsConfig::CloseAndResetDevice() {
    return 1;
}
int CAlteraFpgaAsConfig::GetDataPin(int*) {
    return 1;
}
int CAlteraFpgaAsConfig::SetDclk(int) {
    return 1;
}
int CAlteraFpgaAsConfig::SetNConfig(int) {
    return 1;
}
int CAlteraFpgaAsConfig::SetAsdi(int) {
    return 1;
}
int CAlteraFpgaAsConfig::SetNcs(int) {
    return 1;
}
int CAlteraFpgaAsConfig::SetNce(int) {
    return 1;
}

int CAlteraFpgaAsConfig::SetProgramBuffer(void* pBuffer, int iSize) {
    return m_pProgramFile->SetBuffer(pBuffer, iSize);
}

int CAlteraFpgaAsConfig::SetProgramFileName(const char* pszName) {
    return m_pProgramFile->SetFileName(pszName);
}

int CAlteraFpgaAsConfig::GetProgress(int* piStage, int* piPercent) {
    os::CriticalSectionLock lock(&m_csProgress);
    *piStage = m_iStage;
    *piPercent = m_iPercent;
    return 1;
}

void CAlteraFpgaAsConfig::SetProgress(int iStage, int iPercent) {
    os::CriticalSectionLock lock(&m_csProgress);
    m_iStage = iStage;
    m_iPercent = iPercent;
}

// ---- bit transport ----

int CAlteraFpgaAsConfig::SendByte(int iByte) {
    // Bit 0 goes first. ASDI is set while DCLK is low, so the level is already in place at the
    // rising edge. This is why the command constants are stored mirrored.
    for (int i = 0; i < 8; ++i) {
        if (SetDclk(0) != 1 || SetAsdi((iByte >> i) & 1) != 1 || SetDclk(1) != 1) {
            return 0;
        }
    }
    return 1;
}

int CAlteraFpgaAsConfig::ReceiveByte(int* piByte) {
    *piByte = 0;
    // Bits are taken after each rising edge, lowest first. Sleep(0) only yields between the edges;
    // it adds no fixed delay.
    FlushPins();
    for (int i = 0; i < 8; ++i) {
        if (SetDclk(0) != 1) {
            return 0;
        }
        os::Sleep(0);
        if (SetDclk(1) != 1) {
            return 0;
        }
        os::Sleep(0);
        FlushPins();
        int iLevel = 0;
        if (GetDataPin(&iLevel) != 1) {
            return 0;
        }
        if (iLevel != 0) {
            *piByte |= 1 << i;
        }
    }
    return 1;
}

// Mirrors the low 8 bits, for example 0x01 to 0x80 and 0x06 to 0x60; higher bits of the input are
// ignored.
int CAlteraFpgaAsConfig::ReverseBits(int iByte) {
    int r = 0;
    for (int i = 0; i < 8; ++i) {
        if ((iByte >> i) & 1) {
            r |= 0x80 >> i;
        }
    }
    return r;
}

int CAlteraFpgaAsConfig::SendByteMsbFirst(int iByte) {
    // Addresses and status/ID bytes are not mirrored constants, so they pass through ReverseBits
    // to travel most significant bit first.
    return SendByte(ReverseBits(iByte & 0xFF));
}

int CAlteraFpgaAsConfig::ReceiveByteMsbFirst(int* piByte) {
    int b = 0;
    if (!ReceiveByte(&b)) {
        return 0;
    }
    *piByte = ReverseBits(b);
    return 1;
}

int CAlteraFpgaAsConfig::BeginCommand(int iCommand) {
    // nCS low selects the device for the whole command, and it stays low until EndCommand raises
    // it.
    return SetNcs(0) == 1 && SendByte(iCommand) == 1 ? 1 : 0;
}

int CAlteraFpgaAsConfig::EndCommand() {
    if (SetNcs(1) != 1) {
        return 0;
    }
    FlushPins();
    return 1;
}

int CAlteraFpgaAsConfig::SendAddress(int iAddress) {
    // 24-bit address, high byte first. For example, 512 is sent as 0x00, 0x02, 0x00.
    return SendByteMsbFirst((iAddress >> 16) & 0xFF) == 1 &&
                   SendByteMsbFirst((iAddress >> 8) & 0xFF) == 1 &&
                   SendByteMsbFirst(iAddress & 0xFF) == 1
               ? 1
               : 0;
}

int CAlteraFpgaAsConfig::WaitWriteDone(int iMaxReads) {
    if (!BeginCommand(kCmdReadStatus)) {
        return 0;
    }
    FlushPins();
    // Status bytes are read repeatedly within one read-status command until bit 0 is clear. On
    // success nCS is left low, so the caller must call EndCommand.
    for (int n = 0; n < iMaxReads; ++n) {
        int iStatus = 0;
        if (!ReceiveByteMsbFirst(&iStatus)) {
            return 0;
        }
        if ((iStatus & 1) == 0) {
            return 1;
        }
    }
    // A device that never finishes: give the FPGA its design back rather
    // than hold it in reset.
    EndCommand();
    LeaveActiveSerialMode();
    return 0;
}

int CAlteraFpgaAsConfig::EnterActiveSerialMode() {
    // nCONFIG low keeps the FPGA off the lines while the library drives them; nCS starts high so
    // the device begins deselected.
    if (SetNConfig(0) != 1 || SetNce(1) != 1 || SetNcs(1) != 1) {
        return 0;
    }
    FlushPins();
    return 1;
}

int CAlteraFpgaAsConfig::LeaveActiveSerialMode() {
    // Raising nCONFIG lets the FPGA load its design from the device again.
    if (SetNce(0) != 1 || SetNConfig(1) != 1 || SetNcs(1) != 1) {
        return 0;
    }
    FlushPins();
    return 1;
}

int CAlteraFpgaAsConfig::CheckSiliconId(int iImageSize) {
    // The ID command is followed by three zero bytes before the one ID byte is read back.
    if (!BeginCommand(kCmdReadId) || !SendByteMsbFirst(0) || !SendByteMsbFirst(0) ||
        !SendByteMsbFirst(0)) {
        return 0;
    }
    FlushPins();
    int iId = 0;
    if (!ReceiveByteMsbFirst(&iId)) {
        return 0;
    }
    // Only these three IDs are accepted, giving codes 1, 4 and 16. For example, 0x12 gives code 4
    // and a capacity of 524288 bytes.
    switch (iId) {
    case 0x10:
        m_iCapacityCode = 1;
        break;
    case 0x12:
        m_iCapacityCode = 4;
        break;
    case 0x14:
        m_iCapacityCode = 16;
        break;
    default:
        std::printf("\nError: Unsupported Device");
        std::fflush(stdout);
        return 0;
    }
    std::printf("\nInfo: Silicon ID - 0x%x \n", iId);
    std::printf("Info: Serial Configuration Device - EPCS%d\n", m_iCapacityCode);
    m_iCapacity = m_iCapacityCode * kBytesPerCode;
    // An image of 600000 bytes on a code-4 device returns -20. Callers test for != 1, so that
    // counts as a failure.
    if (m_iCapacity < iImageSize && iImageSize != kWholeDevice) {
        std::printf("\nError: Wrong programming file");
        std::fflush(stdout);
        return kWrongFile;
    }
    std::fflush(stdout);
    return EndCommand();
}

int CAlteraFpgaAsConfig::EraseBulk() {
    // Each erase or program command must be preceded by its own write-enable command, sent as a
    // separate nCS cycle.
    if (!BeginCommand(kCmdWriteEnable) || !EndCommand()) {
        return 0;
    }
    if (!BeginCommand(kCmdBulkErase) || !EndCommand()) {
        return 0;
    }
    std::printf("Info: Erasing...\n");
    std::fflush(stdout);
    // The erase bound is far larger than the page bound because a bulk erase takes much longer
    // than programming one page.
    if (!WaitWriteDone(m_iMaxEraseStatusReads)) {
        return 0;
    }
    std::printf("Info: Erase Done");
    std::fflush(stdout);
    return EndCommand();
}

int CAlteraFpgaAsConfig::ReadProgramByte(int* piByte) {
    std::uint8_t b = 0;
    if (!m_pProgramFile->Read(&b, 1)) {
        return 0;
    }
    *piByte = b;
    return 1;
}

int CAlteraFpgaAsConfig::ProgramPages(int iImageSize) {
    std::printf("\nInfo: Start programming process.\n");
    std::fflush(stdout);
    SetProgress(1, 0);
    // Page count is rounded up. For example, 600 bytes give 3 pages at addresses 0, 256 and 512,
    // and the last page sends 600 % 256 = 88 bytes.
    int iPages = iImageSize / kPage + (iImageSize % kPage != 0 ? 1 : 0);
    if (!BeginCommand(kCmdWriteEnable) || !EndCommand()) {
        return 0;
    }
    std::printf("\nInfo: Programming...\n");
    std::fflush(stdout);
    for (int i = 0; i < iPages; ++i) {
        int iBytes = (i == iPages - 1 && iImageSize % kPage != 0) ? iImageSize % kPage : kPage;
        if (!BeginCommand(kCmdWriteEnable) || !EndCommand()) {
            return 0;
        }
        if (!BeginCommand(kCmdPageProgram) || !SendAddress(kPage * i)) {
            return 0;
        }
        FlushPins();
        for (int k = 0; k < iBytes; ++k) {
            int b = 0;
            // Image bytes go out through SendByte, bit 0 first, which matches the image format
            // that ReadAll and VerifyAll read back unreversed.
            if (!ReadProgramByte(&b) || !SendByte(b)) {
                return 0;
            }
        }
        if (!EndCommand()) {
            return 0;
        }
        // WaitWriteDone leaves nCS low, so this EndCommand closes the status command. Without it
        // the next write-enable would not start a new command.
        if (!WaitWriteDone(m_iMaxProgramStatusReads) || !EndCommand()) {
            return 0;
        }
        // Progress is set after each page from the page index. With 3 pages it reads 0, 33 and 66,
        // then 100 after the loop.
        SetProgress(1, (100 * i) / iPages);
    }
    SetProgress(1, 100);
    std::printf("Info: Programming successful\n");
    std::fflush(stdout);
    return 1;
}

int CAlteraFpgaAsConfig::ReadAll() {
    std::printf("Info: Reading...\n");
    std::fflush(stdout);
    SetProgress(2, 0);
    // One read command streams the whole device from address 0. m_iCapacity comes from the
    // CheckSiliconId that ran earlier.
    if (!BeginCommand(kCmdReadBytes) || !SendAddress(0)) {
        return 0;
    }
    FlushPins();
    for (int i = 0; i < m_iCapacity; ++i) {
        if (i % kPage == 0) {
            // Updated every 256 bytes and computed in 64 bits. On a 524288-byte device, byte
            // 262144 gives 50.
            SetProgress(2, static_cast<int>((100LL * i) / m_iCapacity));
        }
        int b = 0;
        if (!ReceiveByte(&b)) {
            return 0;
        }
        std::uint8_t ub = static_cast<std::uint8_t>(b);
        m_pProgramFile->Write(&ub, 1); // what does not fit the sink is dropped
    }
    if (!EndCommand()) {
        return 0;
    }
    std::printf("Info: Read successful\n");
    std::fflush(stdout);
    SetProgress(2, 100);
    return 1;
}

int CAlteraFpgaAsConfig::VerifyAll(int iImageSize) {
    std::printf("Info: Verifying...\n");
    std::fflush(stdout);
    SetProgress(3, 0);
    // ProgramPages has already consumed the image, so the comparison starts again from its first
    // byte.
    m_pProgramFile->Rewind();
    if (!BeginCommand(kCmdReadBytes) || !SendAddress(0)) {
        return 0;
    }
    FlushPins();
    for (int i = 0; i < iImageSize; ++i) {
        if (i % kPage == 0) {
            SetProgress(3, static_cast<int>((100LL * i) / iImageSize));
        }
        int iDevice = 0;
        int iImage = 0;
        // Stops at the first differing byte. Device and image bytes are both compared raw, in line
        // order.
        if (!ReceiveByte(&iDevice) || !ReadProgramByte(&iImage) || iDevice != iImage) {
            return 0;
        }
    }
    std::printf("Info: Verify completed\n");
    std::fflush(stdout);
    SetProgress(3, 100);
    return EndCommand();
}

int CAlteraFpgaAsConfig::FinishOperation() {
    // Card access is closed before the image. For a memory sink, the image reaches the caller's
    // buffer only in the program file's Close.
    if (Close() != 1) {
        return 0;
    }
    m_pProgramFile->Close();
    return 1;
}

int CAlteraFpgaAsConfig::OpenImage(int* piSize) {
    // The image is loaded before the card is touched, so a missing or unreadable file never
    // changes pin state.
    if (!m_pProgramFile->Open(0)) {
        return 0;
    }
    if (Open() != 1) {
        m_pProgramFile->Close();
        return 0;
    }
    m_pProgramFile->GetSize(piSize);
    return 1;
}

int CAlteraFpgaAsConfig::ProgramDevice() {
    int iSize = 0;
    if (!OpenImage(&iSize)) {
        return 0;
    }
    // An empty image would leave an erased device that no longer configures
    // the FPGA: refused before anything is erased.
    if (iSize <= 0 || !EnterActiveSerialMode() || CheckSiliconId(iSize) != 1 || !EraseBulk() ||
        !ProgramPages(iSize) || !VerifyAll(iSize) || !LeaveActiveSerialMode()) {
        FinishOperation();
        return 0;
    }
    return FinishOperation();
}

int CAlteraFpgaAsConfig::ProgramDeviceNoVerify() {
    int iSize = 0;
    if (!OpenImage(&iSize)) {
        return 0;
    }
    // Same chain as ProgramDevice without VerifyAll; the || order stops at the first failing step,
    // and FinishOperation runs on both paths.
    if (iSize <= 0 || !EnterActiveSerialMode() || CheckSiliconId(iSize) != 1 || !EraseBulk() ||
        !ProgramPages(iSize) || !LeaveActiveSerialMode()) {
        FinishOperation();
        return 0;
    }
    return FinishOperation();
}

int CAlteraFpgaAsConfig::VerifyDevice() {
    int iSize = 0;
    if (!OpenImage(&iSize)) {
        return 0;
    }
    // There is no size test here: the image is only compared, so an empty one erases nothing.
    if (!EnterActiveSerialMode() || CheckSiliconId(iSize) != 1 || !VerifyAll(iSize) ||
        !LeaveActiveSerialMode()) {
        FinishOperation();
        return 0;
    }
    return FinishOperation();
}

int CAlteraFpgaAsConfig::ReadDevice() {
    if (Open() != 1) {
        return 0;
    }
    // The card is opened before the sink. kWholeDevice skips the size check and sets m_iCapacity
    // for ReadAll.
    if (!m_pProgramFile->Open(1) || !EnterActiveSerialMode() || CheckSiliconId(kWholeDevice) != 1 ||
        !ReadAll() || !LeaveActiveSerialMode()) {
        FinishOperation();
        return 0;
    }
    return FinishOperation();
}

int CAlteraFpgaAsConfig::ReconfigureFpga() {
    // nCONFIG is pulsed low then high, and access is closed before the pause so the FPGA loads
    // with the lines released.
    if (Open() != 1 || SetNConfig(0) != 1 || SetNConfig(1) != 1 || Close() != 1) {
        return 0;
    }
    // The wait is whatever SettlePauseMs yields for kFpgaLoadMs.
    os::Sleep(static_cast<os::DWORD>(SettlePauseMs(kFpgaLoadMs)));
    return 1;
}

int CAlteraFpgaAsConfig::ReconfigureFpgaAndResetDevice() {
    // Unlike ReconfigureFpga, there is no load pause here; access ends through the bridge's device
    // reset.
    if (Open() != 1 || SetNConfig(0) != 1 || SetNConfig(1) != 1) {
        return 0;
    }
    return CloseAndResetDevice();
}

// ---- CVx4000dxFpgaConfig ----

CVx4000dxFpgaConfig::CVx4000dxFpgaConfig(int iCardIndex, CPciBridge* pPciBridge)
    : m_iCardIndex(iCardIndex), m_pPciBridge(pPciBridge), m_pPinWindow(nullptr),
      m_uiPinWord(kPinWordInitial), m_bBorrowedDevice(0) {}

int CVx4000dxFpgaConfig::WritePins() {
    // The pin levels travel in the address, not the data, and the value written is always 0. For
    // example, the initial word 0x132C writes at offset 0x4CB0; raising DCLK makes it 0x136C, at
    // offset 0x4DB0.
    const unsigned int uiOffset = 4u * m_uiPinWord;
    if (m_pPinWindow != nullptr) {
        *reinterpret_cast<volatile std::uint32_t*>(static_cast<char*>(m_pPinWindow) + uiOffset) = 0;
        return 1;
    }
    // No window: the same write as a BAR-space request (in no-card mode the
    // bridge does nothing with it).
    int iZero = 0;
    return m_pPciBridge->WriteBarSpace(2, uiOffset, &iZero);
}

int CVx4000dxFpgaConfig::SetPin(std::uint32_t uiPin, int iLevel) {
    // Levels other than 0 and 1 are refused before the pin word changes.
    if (iLevel != 0 && iLevel != 1) {
        return 0;
    }
    if (iLevel != 0) {
        m_uiPinWord |= uiPin;
    } else {
        m_uiPinWord &= ~uiPin;
    }
    return WritePins();
}

int CVx4000dxFpgaConfig::SetDclk(int iLevel) {
    return SetPin(kPinDclk, iLevel);
}
int CVx4000dxFpgaConfig::SetNConfig(int iLevel) {
    return SetPin(kPinNconfig, iLevel);
}
int CVx4000dxFpgaConfig::SetAsdi(int iLevel) {
    return SetPin(kPinAsdi, iLevel);
}
int CVx4000dxFpgaConfig::SetNcs(int iLevel) {
    return SetPin(kPinNcs, iLevel);
}
int CVx4000dxFpgaConfig::SetNce(int iLevel) {
    return SetPin(kPinNce, iLevel);
}

int CVx4000dxFpgaConfig::GetDataPin(int* piLevel) {
    // The kPinDataRead bits are set in the pin word and written before DATA is taken from the
    // bridge's user input 0.
    m_uiPinWord |= kPinDataRead;
    if (!WritePins()) {
        return 0;
    }
    CPlxPciBridge* pPlx = PlxOf(m_pPciBridge);
    if (pPlx == nullptr) {
        return 0;
    }
    return pPlx->GetUserInput(0, piLevel);
}

int CVx4000dxFpgaConfig::Open() {
    CPlxPciBridge* pPlx = PlxOf(m_pPciBridge);
    if (pPlx == nullptr) {
        return 0;
    }
    int iCount = 0;
    // The card index must be below the bridge's card count; index 2 needs at least 3 cards.
    if (!m_pPciBridge->GetTotalCardNumber(&iCount) || iCount <= m_iCardIndex) {
        return 0;
    }
    // A card this process has open already: its device, DMA mutexes and
    // notifications stay as the board holds them.
    m_bBorrowedDevice = pPlx->m_pDevice != nullptr && pPlx->m_pDevice->uiTag == kPciTagValid;
    // Only a card not already open here is selected, opened and later closed by this object.
    if (!m_bBorrowedDevice) {
        if (!m_pPciBridge->SelectCard(m_iCardIndex)) {
            return 0;
        }
        m_pPciBridge->m_iCardIndex = m_iCardIndex;
        if (!m_pPciBridge->Open()) {
            return 0;
        }
    }
    // Must come before any pin write, because it routes BAR 2 to the configuration device.
    if (!pPlx->WritePlxRegisterBit(kRegLocalBusControl, kBitMemoryAccess, 0)) {
        return 0;
    }
    m_pPinWindow = nullptr;
    // On an open card the board holds BAR 2 mapped as card memory, and a new
    // map hands back that mapping: the pins then go as BAR-space writes.
    if (!m_bBorrowedDevice && !m_pPciBridge->MapBar(2, &m_pPinWindow)) {
        return 0;
    }
    // The lines go to idle: DCLK low, ASDI low, and nCONFIG, nCS and nCE high, so the FPGA keeps
    // running until EnterActiveSerialMode.
    if (SetDclk(0) != 1 || SetNConfig(1) != 1 || SetAsdi(0) != 1 || SetNcs(1) != 1 ||
        SetNce(1) != 1) {
        return 0;
    }
    return pPlx->SetUserOutput(0, 0);
}

int CVx4000dxFpgaConfig::EndAccess(bool bReset) {
    CPlxPciBridge* pPlx = PlxOf(m_pPciBridge);
    if (pPlx == nullptr) {
        return 0;
    }
    // The same idle levels are restored before bit 6 is set back. User output 0 goes high here,
    // after being held low since Open.
    if (!pPlx->SetUserOutput(0, 1) || SetDclk(0) != 1 || SetNConfig(1) != 1 || SetAsdi(0) != 1 ||
        SetNcs(1) != 1 || SetNce(1) != 1) {
        return 0;
    }
    if (!pPlx->WritePlxRegisterBit(kRegLocalBusControl, kBitMemoryAccess, 1)) {
        return 0;
    }
    // Only a window mapped in Open is unmapped; a borrowed card's mapping belongs to the board.
    if (!m_bBorrowedDevice && !m_pPciBridge->UnmapBar(&m_pPinWindow)) {
        return 0;
    }
    m_pPinWindow = nullptr;
    // A reset runs even on a borrowed device; a plain close leaves a borrowed device open.
    if (bReset) {
        return m_pPciBridge->ResetDevice();
    }
    if (m_bBorrowedDevice) {
        return 1; // the board's device stays open
    }
    return m_pPciBridge->Close();
}

int CVx4000dxFpgaConfig::Close() {
    return EndAccess(false);
}

int CVx4000dxFpgaConfig::CloseAndResetDevice() {
    return EndAccess(true);
}
