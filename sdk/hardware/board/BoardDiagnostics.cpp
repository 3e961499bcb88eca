// The self tests (card memory, FPGA registers, chips, EEPROM) and the
// register access by debug command.
#include "hardware/board/BoardSupport.h"

#include "hardware/chips/NvRam.h"
#include "hardware/chips/VideoDecoder.h"
#include "hardware/chips/VideoEncoder.h"
#include "hardware/fpga/Fpga.h"
#include "hardware/pci/PciBridge.h"

#include "os/thread.h"
#include "os/ui.h"

#include <cstdio>
#include <memory>
#include <new>

namespace {

// Message text the DMA tests show in a message box to report a failed DMA step.
constexpr const char* kDmaError = "TestSdram Dma Operation Error!";
// Filled by ShowCompareError with the byte address of the bad word, the value read and the value
// expected, each as eight hex digits.
constexpr const char* kCompareFormat = "addr:0x%.8x error! 0x%.8x shall be 0x%.8x";

// Register windows the debug commands may reach: BAR 3 (FPGA) and BAR 0
// (bridge), 32-bit registers.
constexpr std::uint32_t kFpgaWindowBytes = 4096;
constexpr std::uint32_t kBridgeWindowBytes = 512;

// Accepts only 4-byte aligned offsets whose whole 32-bit register lies inside the window. For 4096
// the last accepted offset is 4092; 4094 fails the alignment check and 4096 fails the bound. The
// window must be at least 4, or uiWindow - 4 wraps around.
bool InWindow(std::uint32_t uiOffset, std::uint32_t uiWindow) {
    return uiOffset % 4 == 0 && uiOffset <= uiWindow - 4;
}

// The longest text, with all three values at eight digits, fits the 96-byte buffer. It is shown in
// an OK box with no owner and an empty caption.
void ShowCompareError(std::uint32_t uiAddress, std::uint32_t uiFound, std::uint32_t uiExpected) {
    char text[96];
    std::snprintf(text, sizeof(text), kCompareFormat, uiAddress, uiFound, uiExpected);
    os::MessageBoxA(nullptr, text, "", os::MB_OK);
}

// The 16 MB test: blocks of 1 MB.
constexpr std::uint32_t kBlockBytes = 1u << 20;
// 262144 words per 1 MB block; 16 blocks cover card bytes 0 up to 16 MB.
constexpr std::uint32_t kBlockWords = kBlockBytes / 4;
constexpr std::uint32_t kBlocks = 16;

// The block number goes in the top byte and the word index in the low bits, e.g. block 3 word 5 =
// 0x03000005. The index stays below 2^18, so every word of the 16 MB gets a distinct value.
void FillBlock(std::uint32_t* puiWords, std::uint32_t uiBlock) {
    for (std::uint32_t i = 0; i < kBlockWords; ++i) {
        puiWords[i] = (uiBlock << 24) + i;
    }
}

// The frame area: eight packed 4:2:2 PAL frames.
constexpr std::uint32_t kFrameAreaStart = 0x7E9000;
// 0xE3D000 - 0x7E9000 = 0x654000 = 6635520 bytes, exactly eight frames of 829440 bytes (720 x 576
// x 2). The stepping loops therefore stop right at the area end, after 207360 words per frame.
constexpr std::uint32_t kFrameAreaEnd = 0xE3D000;
constexpr std::uint32_t kFrameBytes = 829440;
constexpr std::uint32_t kFrameWords = kFrameBytes / 4;

// Each block's own words: the card address of the word, turned so that
// neighbouring blocks and a missing address line both show.
void FillFrameBlock(std::uint32_t* puiWords, std::uint32_t uiAddress) {
    // Trace for a = 0x7E9000: a << 13 keeps 0xD2000000 in 32 bits, so the word is 0x007E9000 ^
    // 0xD2000000 ^ 0xA5000000 = 0x777E9000.
    for (std::uint32_t i = 0; i < kFrameWords; ++i) {
        const std::uint32_t a = uiAddress + 4 * i;
        puiWords[i] = a ^ (a << 13) ^ 0xA5000000u;
    }
}

} // namespace

// ---- generic level ----

int CBoardSupport::TestSdram() {
    // The mapped form: 8 MB of card memory through the BAR 2 window.
    constexpr std::uint32_t kWords = 2097152;
    // Without a mapped window the test fails before touching anything.
    if (m_pCardMemory == nullptr) {
        return 0;
    }
    // 2097152 words x 4 = 8 MB. The card is first written with 0x80000000 + index through 32-bit
    // stores, e.g. word 10 = 0x8000000A.
    auto* puiCard = static_cast<std::uint32_t*>(m_pCardMemory);
    for (std::uint32_t i = 0; i < kWords; ++i) {
        puiCard[i] = 0x80000000u + i;
    }
    // nothrow makes a failed 8 MB allocation return 0 instead of throwing; the card already holds
    // the pattern by then.
    std::unique_ptr<std::uint32_t[]> host(new (std::nothrow) std::uint32_t[kWords]);
    if (!host) {
        return 0;
    }
    // The host gets the same pattern, so the 64-bit copy rewrites each card word with the value it
    // already has. The final check then catches any word the wide stores disturb.
    for (std::uint32_t i = 0; i < kWords; ++i) {
        host[i] = 0x80000000u + i;
    }
    // The host buffer over the card memory in 8-byte blocks, as the picture
    // copies move frames (the hardware layer does not reach those).
    auto* pullCard = static_cast<volatile std::uint64_t*>(m_pCardMemory);
    const auto* pullHost = reinterpret_cast<const std::uint64_t*>(host.get());
    // kWords / 2 = 1048576 eight-byte stores cover the same 8 MB. volatile keeps the compiler from
    // dropping or merging them.
    for (std::uint32_t i = 0; i < kWords / 2; ++i) {
        pullCard[i] = pullHost[i];
    }
    // The read-back goes through the 32-bit view, and the first mismatch returns 0 with no
    // message.
    for (std::uint32_t i = 0; i < kWords; ++i) {
        if (puiCard[i] != 0x80000000u + i) {
            return 0;
        }
    }
    return 1;
}

// The FPGA's own test result is passed straight through, so m_pFpga must be set.
int CBoardSupport::TestFpgaRegisters() {
    return m_pFpga->TestRegisters();
}

// Every slot is tested even after a failure, so each chip's test runs. Empty slots count as
// passing, and any TestWrite result other than 1 makes the result 0.
int CBoardSupport::TestChips() {
    int ok = 1;
    for (CVideoDecoder* pDecoder : m_apVideoDecoder) {
        if (pDecoder != nullptr && pDecoder->TestWrite() != 1) {
            ok = 0;
        }
    }
    for (CVideoEncoder* pEncoder : m_apVideoEncoder) {
        if (pEncoder != nullptr && pEncoder->TestWrite() != 1) {
            ok = 0;
        }
    }
    return ok;
}

// A missing store counts as a failed test, not a skipped one.
int CBoardSupport::TestNvRam() {
    if (m_pNvRam == nullptr) {
        return 0;
    }
    return m_pNvRam->SelfTest();
}

// The size argument is not used at this level.
int CBoardSupport::ExecuteDebugCommand(stDebugCommand* pCommand, std::uint32_t) {
    // The record comes from the host or from another process's shared
    // memory: its register is checked against what the target has.
    if (pCommand == nullptr) {
        return 0;
    }
    const std::uint32_t uiType = pCommand->uiType;
    const std::uint32_t uiRegister = pCommand->uiRegister;

    // Shared path for the chip codes. It rejects a missing chip or a register above 0xFF and
    // writes uiValue only when asked. It always reads back, so uiResult holds the chip's current
    // value masked to its low byte.
    auto chipAccess = [&](auto* pChip, bool bWrite) -> int {
        if (pChip == nullptr || uiRegister > 0xFF) {
            return 0;
        }
        const auto ucRegister = static_cast<std::uint8_t>(uiRegister);
        if (bWrite) {
            pChip->WriteRegister(ucRegister, pCommand->uiValue);
        }
        std::uint32_t v = 0;
        pChip->ReadRegister(ucRegister, &v);
        pCommand->uiResult = v & 0xFF;
        return 1;
    };

    // Codes map to slots by subtracting a base. 0-2 write a decoder, 16-18 write an encoder,
    // 128-130 read a decoder and 144-146 read an encoder; e.g. 145 reads encoder slot 1.
    if (uiType <= 2) {
        return chipAccess(m_apVideoDecoder[uiType], true);
    }
    if (uiType >= 16 && uiType <= 18) {
        return chipAccess(m_apVideoEncoder[uiType - 16], true);
    }
    if (uiType >= 128 && uiType <= 130) {
        return chipAccess(m_apVideoDecoder[uiType - 128], false);
    }
    if (uiType >= 144 && uiType <= 146) {
        return chipAccess(m_apVideoEncoder[uiType - 144], false);
    }
    switch (uiType) {
    // uiRegister acts as the flag here: nonzero sets control 1 bit 4 and zero clears it. uiResult
    // is left unchanged.
    case 240:
        return uiRegister != 0 ? m_pFpga->SetControl1Bit4() : m_pFpga->ClearControl1Bit4();
    case 241:
    // 241 writes uiValue and then reads back, while 242 only reads. Both need an aligned offset
    // inside the 4096-byte FPGA window, and uiResult gets the full 32-bit value.
    case 242: {
        if (!InWindow(uiRegister, kFpgaWindowBytes)) {
            return 0;
        }
        if (uiType == 241) {
            const std::uint32_t v = pCommand->uiValue;
            m_pFpga->WriteRegister(uiRegister, &v);
        }
        std::uint32_t v = 0;
        m_pFpga->ReadRegister(uiRegister, &v);
        pCommand->uiResult = v;
        return 1;
    }
    // Any other code, including 225 and 226, returns 0 here, which lets the I/O-card level try the
    // bridge codes.
    default:
        return 0;
    }
}

// ---- I/O-card level ----

int CIoCardBoardSupport::ExecuteDebugCommand(stDebugCommand* pCommand, std::uint32_t uiSize) {
    // Base codes are tried first, and a base success ends here. After a base failure, only codes
    // 225 (write) and 226 (read) with an aligned offset below 512 go on.
    if (CBoardSupport::ExecuteDebugCommand(pCommand, uiSize) == 1) {
        return 1;
    }
    if (pCommand == nullptr || (pCommand->uiType != 225 && pCommand->uiType != 226) ||
        !InWindow(pCommand->uiRegister, kBridgeWindowBytes)) {
        return 0;
    }
    // The bridge object must be a CPlxPciBridge; any other bridge type is refused.
    auto* pPlx = dynamic_cast<CPlxPciBridge*>(m_pIoPciBridge);
    if (pPlx == nullptr) {
        return 0;
    }
    // The read-back runs even if the write failed, so uiResult reflects the read. The result is 1
    // only when the write (if asked) and the read both succeed.
    int ok = 1;
    if (pCommand->uiType == 225) {
        ok = pPlx->WritePlxRegister(pCommand->uiRegister, static_cast<int>(pCommand->uiValue));
    }
    int v = 0;
    ok = pPlx->ReadPlxRegister(pCommand->uiRegister, &v) && ok;
    pCommand->uiResult = static_cast<std::uint32_t>(v);
    return ok ? 1 : 0;
}

int CIoCardBoardSupport::TestSdram() {
    os::Sleep(100);
    // One 1 MB host buffer serves all 16 blocks. Each block is filled and sent by DMA on channel
    // 0, direction 0, to card offset b MB. The loop stops at the first failed start or interrupt
    // wait, and the lock is released before any message.
    std::unique_ptr<std::uint32_t[]> written(new (std::nothrow) std::uint32_t[kBlockWords]);
    if (!written) {
        return 0;
    }
    m_pIoPciBridge->LockDma(0);
    bool ok = true;
    for (std::uint32_t b = 0; b < kBlocks && ok; ++b) {
        FillBlock(written.get(), b);
        ok = m_pIoPciBridge->DmaTransfer(0, written.get(), b * kBlockBytes, kBlockBytes, 0) != 0 &&
             m_pIoPciBridge->WaitDmaInterrupt(0) != 0;
    }
    m_pIoPciBridge->UnlockDma(0);
    if (!ok) {
        os::MessageBoxA(nullptr, kDmaError, "", os::MB_OK);
        return 0;
    }

    // The read phase regenerates each block's expected words into written, since that buffer holds
    // only the last block written.
    m_pIoPciBridge->LockDma(0);
    std::unique_ptr<std::uint32_t[]> read(new (std::nothrow) std::uint32_t[kBlockWords]);
    if (!read) {
        m_pIoPciBridge->UnlockDma(0);
        return 0;
    }
    for (std::uint32_t b = 0; b < kBlocks; ++b) {
        FillBlock(written.get(), b);
        // 0x55AA55AA exceeds any expected word (the largest is 0x0F03FFFF), so a word the DMA
        // leaves untouched always mismatches.
        for (std::uint32_t i = 0; i < kBlockWords; ++i) {
            read[i] = 0x55AA55AAu;
        }
        if (!m_pIoPciBridge->DmaTransfer(0, read.get(), b * kBlockBytes, kBlockBytes, 1)) {
            m_pIoPciBridge->UnlockDma(0);
            return 0;
        }
        if (!m_pIoPciBridge->WaitDmaInterrupt(0)) {
            m_pIoPciBridge->UnlockDma(0);
            os::MessageBoxA(nullptr, kDmaError, "", os::MB_OK);
            return 0;
        }
        // The first mismatch reports card byte address b * 1 MB + 4 * i, e.g. block 2 word 3 gives
        // 0x0020000C. Every exit path after LockDma releases the lock.
        for (std::uint32_t i = 0; i < kBlockWords; ++i) {
            if (read[i] != written[i]) {
                ShowCompareError(b * kBlockBytes + 4 * i, read[i], written[i]);
                m_pIoPciBridge->UnlockDma(0);
                return 0;
            }
        }
    }
    m_pIoPciBridge->UnlockDma(0);
    return 1;
}

// iMode 1 only writes, 2 only reads without comparing, and 0 writes, reads and compares. Any other
// value writes and reads without comparing.
int CIoCardBoardSupport::TestSdramByDma(unsigned int uiChannel, int iMode) {
    // Buffer a holds the words written or expected, and b receives each frame read back; each
    // holds 207360 words.
    std::unique_ptr<std::uint32_t[]> a(new (std::nothrow) std::uint32_t[kFrameWords]);
    std::unique_ptr<std::uint32_t[]> b(new (std::nothrow) std::uint32_t[kFrameWords]);
    if (!a || !b) {
        return 0;
    }
    const int iChannel = static_cast<int>(uiChannel);
    if (iMode != 2) {
        for (std::uint32_t addr = kFrameAreaStart; addr < kFrameAreaEnd; addr += kFrameBytes) {
            FillFrameBlock(a.get(), addr);
            // The lock is taken per frame and released before an error message is shown.
            m_pIoPciBridge->LockDma(iChannel);
            int ok = m_pIoPciBridge->DmaTransfer(iChannel, a.get(), addr, kFrameBytes, 0);
            if (ok) {
                ok = m_pIoPciBridge->WaitDmaInterrupt(iChannel);
            }
            m_pIoPciBridge->UnlockDma(iChannel);
            if (!ok) {
                os::MessageBoxA(nullptr, kDmaError, "", os::MB_OK);
                return 0;
            }
        }
    }
    if (iMode != 1) {
        std::uint32_t k = 0;
        // k counts frames 0 to 7 alongside addr.
        for (std::uint32_t addr = kFrameAreaStart; addr < kFrameAreaEnd; addr += kFrameBytes, ++k) {
            m_pIoPciBridge->LockDma(iChannel);
            int ok = m_pIoPciBridge->DmaTransfer(iChannel, b.get(), addr, kFrameBytes, 1);
            if (ok) {
                ok = m_pIoPciBridge->WaitDmaInterrupt(iChannel);
            }
            // Comparison happens only in mode 0. Expected words are rebuilt from addr, so they
            // match what the write phase produced for that frame.
            if (ok && iMode == 0) {
                FillFrameBlock(a.get(), addr);
                for (std::uint32_t i = 0; i < kFrameWords; ++i) {
                    if (b[i] != a[i]) {
                        // The reported address is the offset from the frame area start, e.g. frame
                        // 1 word 0 gives 0x000CA800. Setting ok to 0 also leads to the DMA error
                        // box after this one.
                        ShowCompareError(k * kFrameBytes + 4 * i, b[i], a[i]);
                        ok = 0;
                        break;
                    }
                }
            }
            m_pIoPciBridge->UnlockDma(iChannel);
            if (!ok) {
                os::MessageBoxA(nullptr, kDmaError, "", os::MB_OK);
                return 0;
            }
        }
    }
    return 1;
}
