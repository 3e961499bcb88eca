/*
 * Wraps the card's SDK calls in four stacked classes. CSdkApi covers board settings, events, card
 * tests and CG memory; CIoCardSdkApi adds stream capture and playback; CPlayCardSdkApi adds media
 * playback, recording, rendering and preview; CVx7000castSdkApi binds its own main-function and
 * board types. Most methods pass their arguments through VX_CALL to a member of the same or a
 * close name on the main-function or board object. Each derived class keeps typed pointers beside
 * the base ones. Three critical sections serialize calls: m_csApi for most stream and media calls,
 * m_csCgUpdate for CG updates and m_csCardTime for time reads.
 */
#include "api/SdkApi.h"
#include "api/SdkCall.h"

#include "engine/CardClock.h"
#include "engine/Vx7000castMainFunc.h"
#include "frameops/MediaBufferOps.h"
#include "hardware/board/BoardSupport.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// A count of 32-bit words as the frame operations take it (they copy
// nothing for a count below their block).
int BlockCount(std::uint32_t uiCount) {
    // Counts above INT_MAX become INT_MAX instead of a negative int: 0x80000000 gives 2147483647,
    // while 1000 passes as 1000.
    return uiCount > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(uiCount);
}

// Runs a card memory test with every stream of the card stopped: the test
// owns the card memory while it runs. The eight streams start again on every
// path, also after a failed test; their own results are not looked at.
template <typename Test> int WithStreamsStopped(CBoardSupport* pBoard, Test&& test) {
    // Four channels each of audio and video. Audio stops before video and restarts before video,
    // each in channel order 0 to 3.
    constexpr int kChannels = 4;
    for (int ch = 0; ch < kChannels; ++ch) {
        pBoard->StopAudioStream(ch);
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        pBoard->StopVideoStream(ch);
    }
    // The test runs only after all eight stop calls were issued, and its result is held across the
    // restarts that follow.
    const int result = test();
    for (int ch = 0; ch < kChannels; ++ch) {
        pBoard->StartAudioStream(ch);
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        pBoard->StartVideoStream(ch);
    }
    return result;
}

} // namespace

// ---- CSdkApi ----

CSdkApi::CSdkApi(CCardMainFunc* pMainFunc, CBoardSupport* pBoardSupport)
    : m_pMainFunc(pMainFunc), m_pBoardSupport(pBoardSupport) {
    // Both locks exist before any method can take them. The CIoCardSdkApi constructor adds
    // m_csCardTime after this body has run.
    os::InitializeCriticalSection(&m_csApi);
    os::InitializeCriticalSection(&m_csCgUpdate);
}

// Deletes in the reverse order of creation. Derived destructors run first, so m_csCardTime is
// deleted before these two.
CSdkApi::~CSdkApi() {
    os::DeleteCriticalSection(&m_csCgUpdate);
    os::DeleteCriticalSection(&m_csApi);
}

int CSdkApi::RestoreDefault() {
    // Forwards to the board object with no lock held, as most CSdkApi methods do.
    return VX_CALL(m_pBoardSupport, RestoreDefault);
}

// The name and the out pointer for the handle go to the main function as given. GetInterruptEvent
// treats the same kind of result as a success flag, nonzero meaning success.
int CSdkApi::InitialInterruptEvent(const char* pszName, os::HANDLE* phEvent) {
    return VX_CALL(m_pMainFunc, InitialInterruptEvent, pszName, phEvent);
}

int CSdkApi::CloseInterruptEvent(os::HANDLE hEvent) {
    return VX_CALL(m_pMainFunc, CloseInterruptEvent, hEvent);
}

int CSdkApi::CloseInterruptEventByName(const char* pszName) {
    return VX_CALL(m_pMainFunc, CloseInterruptEventByName, pszName);
}

// Checks that an event of this name exists by opening it and closing it again. Returns 0 when the
// name or board is null or no handle comes back; otherwise returns whatever CloseNamedEvent
// returns.
int CSdkApi::CheckNamedEvent(const char* pszName) {
    if (pszName == nullptr || m_pBoardSupport == nullptr) {
        return 0;
    }
    os::HANDLE hEvent = m_pBoardSupport->OpenNamedEvent(pszName);
    if (hEvent == nullptr) {
        return 0;
    }
    return m_pBoardSupport->CloseNamedEvent(hEvent);
}

// Closes through the board's named-event close, not the main function's interrupt-event close.
// CPlayCardSdkApi first has its main function forget the handle, then calls this.
int CSdkApi::CloseEndOfFilePlaybackEvent(os::HANDLE hEvent) {
    return VX_CALL(m_pBoardSupport, CloseNamedEvent, hEvent);
}

// Turns the main function's out-parameter call into a handle result. Null comes back when there is
// no main-function object or the lookup fails, so a failure and a null handle look alike to the
// caller.
os::HANDLE CSdkApi::GetInterruptEvent(const char* pszName) {
    os::HANDLE hEvent = nullptr;
    if (m_pMainFunc == nullptr || !m_pMainFunc->GetInterruptEvent(pszName, &hEvent)) {
        return nullptr;
    }
    return hEvent;
}

// Makes the same main-function call as InitialInterruptEvent, but returns the handle instead of
// writing it through a pointer; null on failure.
os::HANDLE CSdkApi::CreateInterruptEvent(const char* pszName) {
    os::HANDLE hEvent = nullptr;
    if (m_pMainFunc == nullptr || !m_pMainFunc->InitialInterruptEvent(pszName, &hEvent)) {
        return nullptr;
    }
    return hEvent;
}

// Makes the same forward as CloseInterruptEvent under a second name.
int CSdkApi::DestroyInterruptEvent(os::HANDLE hEvent) {
    return VX_CALL(m_pMainFunc, CloseInterruptEvent, hEvent);
}

void CSdkApi::Reserved9() {}

int CSdkApi::GetCardTypeNumber(std::uint32_t* puiCardTypeNo) {
    // An id the board could not read is a failure, the value left as it was.
    return puiCardTypeNo != nullptr ? VX_CALL(m_pBoardSupport, GetCardTypeNumber, puiCardTypeNo)
                                    : 0;
}

// A null out pointer fails with 0 before the board is asked; otherwise the board call's result is
// returned.
int CSdkApi::GetReserved(std::uint32_t* puiValue) {
    if (puiValue == nullptr) {
        return 0;
    }
    return VX_CALL(m_pBoardSupport, GetReserved, puiValue);
}

// Reads the board object's stored m_uiPciDeviceId field instead of making a board call, and
// returns 1 whenever both pointers are set.
int CSdkApi::GetPciDeviceId(std::uint32_t* puiDeviceId) {
    if (puiDeviceId == nullptr || m_pBoardSupport == nullptr) {
        return 0;
    }
    *puiDeviceId = m_pBoardSupport->m_uiPciDeviceId;
    return 1;
}

// Returns 1 whenever ppAddress is set, whatever the board call yields, so the caller has to judge
// the address it gets.
int CSdkApi::GetCardMemoryAddress(void** ppAddress) {
    if (ppAddress == nullptr) {
        return 0;
    }
    VX_CALL(m_pBoardSupport, GetCardMemoryAddress, ppAddress);
    return 1;
}

// The pointer already in *ppBuffer goes in as the starting value, and whatever the main function
// leaves there is written back. The result is 1 whenever ppBuffer is set.
int CSdkApi::CgGetBufferAddress(void** ppBuffer) {
    if (ppBuffer == nullptr) {
        return 0;
    }
    std::uint32_t* puiBuffer = static_cast<std::uint32_t*>(*ppBuffer);
    VX_CALL(m_pMainFunc, CgGetBufferAddress, &puiBuffer);
    *ppBuffer = puiBuffer;
    return 1;
}

// A null destination or source returns at once with nothing copied. The count goes through
// BlockCount so that it stays a non-negative int.
void CSdkApi::Copy64(void* pDestination, const void* pSource, std::uint32_t uiCount) {
    if (pDestination == nullptr || pSource == nullptr) {
        return;
    }
    // A temporary CMediaBufferOps serves this one call and is gone after it, so nothing of it
    // carries over to the next copy.
    CMediaBufferOps().Copy64(static_cast<std::uint8_t*>(pDestination),
                             static_cast<const std::uint8_t*>(pSource), BlockCount(uiCount));
}

// Same null check and count clamp as Copy64, with uiValue as the fill word.
void CSdkApi::Fill64(void* pDestination, std::uint32_t uiValue, std::uint32_t uiCount) {
    if (pDestination == nullptr) {
        return;
    }
    CMediaBufferOps().Fill64(static_cast<std::uint8_t*>(pDestination), uiValue,
                             BlockCount(uiCount));
}

// Same count clamp as Copy64, passed to the 128-bit copy.
void CSdkApi::Copy128(void* pDestination, const void* pSource, std::uint32_t uiCount) {
    CMediaBufferOps().Copy128(static_cast<std::uint8_t*>(pDestination),
                              static_cast<const std::uint8_t*>(pSource), BlockCount(uiCount));
}

// A null status pointer fails with 0 before the main function is asked to wait for a field.
int CSdkApi::WaitNextField(std::uint32_t* puiStatus) {
    return puiStatus != nullptr ? VX_CALL(m_pMainFunc, WaitNextField, puiStatus) : 0;
}

// From here most getters share one shape: a null out pointer returns 0 at once, otherwise the
// board call's result is returned. Setters forward their value as given.
int CSdkApi::GetVideoMode(std::uint32_t* puiMode) {
    return puiMode != nullptr ? VX_CALL(m_pBoardSupport, GetVideoMode, puiMode) : 0;
}

int CSdkApi::SetVideoMode(int iMode) {
    return VX_CALL(m_pBoardSupport, SetVideoMode, iMode);
}

int CSdkApi::GetSyncSource(std::uint32_t* puiSource) {
    return puiSource != nullptr ? VX_CALL(m_pBoardSupport, GetSyncSource, puiSource) : 0;
}

int CSdkApi::SetSyncSource(std::uint32_t uiSource) {
    return VX_CALL(m_pBoardSupport, SetSyncSource, uiSource);
}

int CSdkApi::GetVideoInputStatus(int iCode, int* piLocked) {
    return piLocked != nullptr ? VX_CALL(m_pBoardSupport, GetVideoInputStatus, iCode, piLocked) : 0;
}

int CSdkApi::GetVideoSource(int iInput, int* piCode) {
    return piCode != nullptr ? VX_CALL(m_pBoardSupport, GetVideoSource, iInput, piCode) : 0;
}

// The unsigned source is converted to int for the board, and uiInput passes as given.
// CPlayCardSdkApi calls this for input 0 before it changes its own source.
int CSdkApi::SetBoardVideoSource(std::uint32_t uiInput, std::uint32_t uiSource) {
    return VX_CALL(m_pBoardSupport, SetVideoSource, uiInput, static_cast<int>(uiSource));
}

int CSdkApi::GetVideoOutputSource(int iChannel, int iOutput, int* piCode) {
    return piCode != nullptr
               ? VX_CALL(m_pBoardSupport, GetVideoOutputSource, iChannel, iOutput, piCode)
               : 0;
}

// Both values are converted to int. CPlayCardSdkApi::SetVideoOutputFormat calls this for output 0
// and stops at once when it returns 0.
int CSdkApi::SetBoardVideoOutputSource(std::uint32_t uiOutput, std::uint32_t uiSource) {
    return VX_CALL(m_pBoardSupport, SetVideoOutputSource, static_cast<int>(uiOutput),
                   static_cast<int>(uiSource));
}

// Accepts any channel and level and reports success without touching the board.
int CSdkApi::SetVideoBlackLevel(int, std::uint32_t) {
    return 1;
}

// Reports success but writes nothing through the out pointer, so the caller's value stays as it
// was.
int CSdkApi::GetVideoBlackLevel(int, std::uint32_t*) {
    return 1;
}

// The lock mode is read per input; the input index goes to the board unchecked here.
int CSdkApi::GetVideoInputLockMode(int iInput, int* piMode) {
    return piMode != nullptr ? VX_CALL(m_pBoardSupport, GetVideoInputLockMode, iInput, piMode) : 0;
}

int CSdkApi::SetVideoInputLockMode(int iInput, int iMode) {
    return VX_CALL(m_pBoardSupport, SetVideoInputLockMode, iInput, iMode);
}

int CSdkApi::GetAudioSource(int iInput, int* piCode) {
    return piCode != nullptr ? VX_CALL(m_pBoardSupport, GetAudioSource, iInput, piCode) : 0;
}

int CSdkApi::SetAudioSource(std::uint32_t uiInput, int iCode) {
    return VX_CALL(m_pBoardSupport, SetAudioSource, uiInput, iCode);
}

int CSdkApi::GetAudioOutputSource(int iChannel, int iOutput, int* piCode) {
    return piCode != nullptr
               ? VX_CALL(m_pBoardSupport, GetAudioOutputSource, iChannel, iOutput, piCode)
               : 0;
}

int CSdkApi::SetAudioOutputSource(int iChannel, int iCode) {
    return VX_CALL(m_pBoardSupport, SetAudioOutputSource, iChannel, iCode);
}

// Chroma, line and field phase each come as a getter and setter pair over board members of the
// same names.
int CSdkApi::GetChromaPhase(int* piValue) {
    return piValue != nullptr ? VX_CALL(m_pBoardSupport, GetChromaPhase, piValue) : 0;
}

int CSdkApi::SetChromaPhase(int iValue) {
    return VX_CALL(m_pBoardSupport, SetChromaPhase, iValue);
}

int CSdkApi::GetLinePhase(int* piValue) {
    return piValue != nullptr ? VX_CALL(m_pBoardSupport, GetLinePhase, piValue) : 0;
}

int CSdkApi::SetLinePhase(int iValue) {
    return VX_CALL(m_pBoardSupport, SetLinePhase, iValue);
}

// Passes the value straight to the board's WriteRegister40.
int CSdkApi::WriteRegister40(std::uint32_t uiValue) {
    return VX_CALL(m_pBoardSupport, WriteRegister40, uiValue);
}

int CSdkApi::GetFieldPhase(int* piValue) {
    return piValue != nullptr ? VX_CALL(m_pBoardSupport, GetFieldPhase, piValue) : 0;
}

int CSdkApi::SetFieldPhase(int iValue) {
    return VX_CALL(m_pBoardSupport, SetFieldPhase, iValue);
}

// The register 48 and control 0 bit 3 settings follow the same getter and setter shape, with the
// board doing the register access.
int CSdkApi::GetRegister48Setting(int* piValue) {
    return piValue != nullptr ? VX_CALL(m_pBoardSupport, GetRegister48Setting, piValue) : 0;
}

int CSdkApi::SetRegister48Setting(int iValue) {
    return VX_CALL(m_pBoardSupport, SetRegister48Setting, iValue);
}

int CSdkApi::GetControl0Bit3Setting(int* piValue) {
    return piValue != nullptr ? VX_CALL(m_pBoardSupport, GetControl0Bit3Setting, piValue) : 0;
}

int CSdkApi::SetControl0Bit3Setting(int bFlag) {
    return VX_CALL(m_pBoardSupport, SetControl0Bit3Setting, bFlag);
}

// Contrast, brightness, hue and saturation are set per input. Each getter checks only its out
// pointer; the input index goes to the board as given.
int CSdkApi::GetVideoInputContrast(int iInput, int* piValue) {
    return piValue != nullptr ? VX_CALL(m_pBoardSupport, GetVideoInputContrast, iInput, piValue)
                              : 0;
}

int CSdkApi::SetVideoInputContrast(int iInput, int iValue) {
    return VX_CALL(m_pBoardSupport, SetVideoInputContrast, iInput, iValue);
}

int CSdkApi::GetVideoInputBrightness(int iInput, int* piValue) {
    return piValue != nullptr ? VX_CALL(m_pBoardSupport, GetVideoInputBrightness, iInput, piValue)
                              : 0;
}

int CSdkApi::SetVideoInputBrightness(int iInput, int iValue) {
    return VX_CALL(m_pBoardSupport, SetVideoInputBrightness, iInput, iValue);
}

int CSdkApi::GetVideoInputHue(int iInput, int* piValue) {
    return piValue != nullptr ? VX_CALL(m_pBoardSupport, GetVideoInputHue, iInput, piValue) : 0;
}

int CSdkApi::SetVideoInputHue(int iInput, int iValue) {
    return VX_CALL(m_pBoardSupport, SetVideoInputHue, iInput, iValue);
}

// Saturation has a per-component form beside the whole-value one. The component index passes to
// the board as given.
int CSdkApi::GetVideoInputSaturationComponent(int iInput, int iComponent, int* piValue) {
    return piValue != nullptr ? VX_CALL(m_pBoardSupport, GetVideoInputSaturationComponent, iInput,
                                        iComponent, piValue)
                              : 0;
}

int CSdkApi::GetVideoInputSaturation(int iInput, int* piValue) {
    return piValue != nullptr ? VX_CALL(m_pBoardSupport, GetVideoInputSaturation, iInput, piValue)
                              : 0;
}

int CSdkApi::SetVideoInputSaturationComponent(int iInput, int iComponent, int iValue) {
    return VX_CALL(m_pBoardSupport, SetVideoInputSaturationComponent, iInput, iComponent, iValue);
}

int CSdkApi::SetVideoInputSaturation(int iInput, int iValue) {
    return VX_CALL(m_pBoardSupport, SetVideoInputSaturation, iInput, iValue);
}

// The CG pixel, line, column, segment, page and rectangle calls pass coordinates, counts and word
// buffers unchanged to main-function members of the same names, with no lock taken here.
int CSdkApi::CgGetPixel(std::uint32_t x, std::uint32_t y, std::uint32_t* puiValue) {
    return VX_CALL(m_pMainFunc, CgGetPixel, x, y, puiValue);
}

int CSdkApi::CgSetPixel(std::uint32_t x, std::uint32_t y, std::uint32_t uiValue) {
    return VX_CALL(m_pMainFunc, CgSetPixel, x, y, uiValue);
}

int CSdkApi::CgGetLine(std::uint32_t y, std::uint32_t* puiWords) {
    return VX_CALL(m_pMainFunc, CgGetLine, y, puiWords);
}

int CSdkApi::CgSetLine(std::uint32_t y, const std::uint32_t* puiWords) {
    return VX_CALL(m_pMainFunc, CgSetLine, y, puiWords);
}

int CSdkApi::CgGetLineSegment(std::uint32_t x, std::uint32_t y, std::uint32_t count,
                              std::uint32_t* puiWords) {
    return VX_CALL(m_pMainFunc, CgGetLineSegment, x, y, count, puiWords);
}

int CSdkApi::CgSetLineSegment(std::uint32_t x, std::uint32_t y, std::uint32_t count,
                              const std::uint32_t* puiWords) {
    return VX_CALL(m_pMainFunc, CgSetLineSegment, x, y, count, puiWords);
}

int CSdkApi::CgGetColumn(std::uint32_t x, std::uint32_t* puiWords) {
    return VX_CALL(m_pMainFunc, CgGetColumn, x, puiWords);
}

int CSdkApi::CgSetColumn(std::uint32_t x, const std::uint32_t* puiWords) {
    return VX_CALL(m_pMainFunc, CgSetColumn, x, puiWords);
}

int CSdkApi::CgGetColumnSegment(std::uint32_t x, std::uint32_t y, std::uint32_t count,
                                std::uint32_t* puiWords) {
    return VX_CALL(m_pMainFunc, CgGetColumnSegment, x, y, count, puiWords);
}

int CSdkApi::CgSetColumnSegment(std::uint32_t x, std::uint32_t y, std::uint32_t count,
                                const std::uint32_t* puiWords) {
    return VX_CALL(m_pMainFunc, CgSetColumnSegment, x, y, count, puiWords);
}

// The word buffer comes before the page number here, the reverse of most calls, matching the main
// function's order.
int CSdkApi::CgGetPage(std::uint32_t* puiWords, std::uint32_t uiPage) {
    return VX_CALL(m_pMainFunc, CgGetPage, puiWords, uiPage);
}

int CSdkApi::CgSetPage(const std::uint32_t* puiWords, std::uint32_t uiPage) {
    return VX_CALL(m_pMainFunc, CgSetPage, puiWords, uiPage);
}

int CSdkApi::ClearCardBuffer() {
    return VX_CALL(m_pMainFunc, ClearCardBuffer);
}

int CSdkApi::CgGetRectangle(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                            std::uint32_t height, std::uint32_t* puiWords) {
    return VX_CALL(m_pMainFunc, CgGetRectangle, x, y, width, height, puiWords);
}

int CSdkApi::CgSetRectangle(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                            std::uint32_t height, const std::uint32_t* puiWords) {
    return VX_CALL(m_pMainFunc, CgSetRectangle, x, y, width, height, puiWords);
}

// Calls CgSetRectangle with its arguments unchanged, so the two always do the same.
int CSdkApi::CgWriteRectangle(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                              std::uint32_t height, const std::uint32_t* puiWords) {
    return CgSetRectangle(x, y, width, height, puiWords);
}

int CSdkApi::PulseControl0Bit2() {
    return VX_CALL(m_pMainFunc, PulseControl0Bit2);
}

int CSdkApi::IsRegister20Bit0Set() {
    return VX_CALL(m_pMainFunc, IsRegister20Bit0Set);
}

// A null word pointer fails with 0 before the main function reads a frame into it.
int CSdkApi::ReadCardFrame(std::uint32_t* puiWords) {
    return puiWords != nullptr ? VX_CALL(m_pMainFunc, ReadCardFrame, puiWords) : 0;
}

// Each channel is masked to its low 8 bits first, so a caller may pass a packed pixel shifted
// right without masking: 0x00FF8040 >> 8 is 0xFF80, read as 0x80.
int CSdkApi::RgbToYCbCr(std::uint32_t uiRed, std::uint32_t uiGreen, std::uint32_t uiBlue,
                        std::uint8_t* pY, std::uint8_t* pCb, std::uint8_t* pCr) {
    if (pY == nullptr || pCb == nullptr || pCr == nullptr) {
        return 0;
    }
    const double r = static_cast<double>(uiRed & 0xFF);
    const double g = static_cast<double>(uiGreen & 0xFF);
    const double b = static_cast<double>(uiBlue & 0xFF);
    // Studio range: the added half makes the truncation round to nearest.
    const double y = std::clamp(0.257 * r + 0.504 * g + 0.098 * b + 16.5, 16.0, 235.0);
    // Worked values: white (255, 255, 255) gives Y 235.545, clamped to 235, and Cb and Cr 128.5,
    // truncated to 128. Pure red gives Y 82, Cb 90 and Cr 240.445, clamped to 240.
    const double cb = std::clamp(0.439 * b - (0.148 * r + 0.291 * g) + 128.5, 16.0, 240.0);
    const double cr = std::clamp(0.439 * r - 0.368 * g - 0.071 * b + 128.5, 16.0, 240.0);
    *pY = static_cast<std::uint8_t>(y);
    *pCb = static_cast<std::uint8_t>(cb);
    *pCr = static_cast<std::uint8_t>(cr);
    // Once all three pointers are set the call always succeeds; clamping keeps every channel in
    // range.
    return 1;
}

// Packs 0x00RRGGBB pixels row by row into one 32-bit word per pixel pair. The top byte is Cb of
// the first pixel, then Y of the first, Cr of the second, and Y of the second in the low byte.
// Each chroma value comes from one pixel, not an average.
int CSdkApi::RgbImageToUyvy(const std::uint32_t* puiPixels, std::uint32_t* puiWords,
                            std::uint32_t uiWidth, std::uint32_t uiHeight) {
    // An empty image succeeds before the pointers are looked at, so null buffers pass when the
    // width or height is 0.
    if (uiWidth == 0 || uiHeight == 0) {
        return 1;
    }
    // Fails when the pixel count does not fit in 32 bits: 65536 x 65536 = 2^32 is refused, 65536 x
    // 65535 is not.
    if (puiPixels == nullptr || puiWords == nullptr ||
        static_cast<std::uint64_t>(uiWidth) * uiHeight > UINT32_MAX) {
        return 0;
    }
    // Rounds up: a 5-pixel row takes 3 words, the last built from pixel 4 paired with itself, and
    // a 4-pixel row takes 2. Output rows are this many words apart; input rows are uiWidth pixels
    // apart.
    const std::size_t wordsPerRow = (static_cast<std::size_t>(uiWidth) + 1) / 2;
    for (std::size_t row = 0; row < uiHeight; ++row) {
        const std::uint32_t* pRow = puiPixels + row * uiWidth;
        std::uint32_t* pOut = puiWords + row * wordsPerRow;
        for (std::size_t pair = 0; pair < wordsPerRow; ++pair) {
            const std::uint32_t first = pRow[2 * pair];
            // An odd row's last pixel pairs with itself: nothing past the row is read.
            const std::uint32_t second = 2 * pair + 1 < uiWidth ? pRow[2 * pair + 1] : first;
            std::uint8_t y1 = 0, cb1 = 0, cr1 = 0, y2 = 0, cb2 = 0, cr2 = 0;
            // The shifts leave the higher bytes in place, and RgbToYCbCr's masking keeps only the
            // wanted one. Its result is not looked at, since all three out pointers are set.
            RgbToYCbCr(first >> 16, first >> 8, first, &y1, &cb1, &cr1);
            RgbToYCbCr(second >> 16, second >> 8, second, &y2, &cb2, &cr2);
            // A white pair packs to 0x80EB80EB: Cb 128, Y 235, Cr 128, Y 235.
            pOut[pair] = static_cast<std::uint32_t>(cb1) << 24 |
                         static_cast<std::uint32_t>(y1) << 16 |
                         static_cast<std::uint32_t>(cr2) << 8 | y2;
        }
    }
    return 1;
}

int CSdkApi::SetSwitch(std::uint32_t uiIndex, int bOn) {
    return VX_CALL(m_pBoardSupport, SetSwitch, uiIndex, bOn);
}

// The FPGA register, chip and NV RAM tests forward as they are; unlike TestSdram, they leave the
// streams running.
int CSdkApi::TestFpgaRegisters() {
    return VX_CALL(m_pBoardSupport, TestFpgaRegisters);
}

int CSdkApi::TestChips() {
    return VX_CALL(m_pBoardSupport, TestChips);
}

int CSdkApi::TestNvRam() {
    return VX_CALL(m_pBoardSupport, TestNvRam);
}

// Accepts both values and reports success with no effect.
int CSdkApi::Reserved84(std::uint32_t, std::uint32_t) {
    return 1;
}

// With no board object it fails before any stream is stopped. Otherwise the board's SDRAM test
// runs between stopping and restarting all streams, and its result is returned.
int CSdkApi::TestSdram() {
    if (m_pBoardSupport == nullptr) {
        return 0;
    }
    return WithStreamsStopped(m_pBoardSupport, [&] { return m_pBoardSupport->TestSdram(); });
}

// The config device calls (open, close, read, program, verify and update, each from a buffer or a
// file) forward unchanged with no lock. Nothing here checks that the device was opened first.
int CSdkApi::OpenConfigDevice() {
    return VX_CALL(m_pBoardSupport, OpenConfigDevice);
}

int CSdkApi::CloseConfigDevice() {
    return VX_CALL(m_pBoardSupport, CloseConfigDevice);
}

int CSdkApi::ReadConfigDeviceToBuffer(void* pBuffer, std::uint32_t uiSize) {
    return VX_CALL(m_pBoardSupport, ReadConfigDeviceToBuffer, pBuffer, uiSize);
}

// The name arrives by value and is copied once more; that copy is what the board receives. The
// other file-name calls below do the same.
int CSdkApi::ReadConfigDeviceToFile(std::string strName) {
    std::string strCopy = strName;
    return VX_CALL(m_pBoardSupport, ReadConfigDeviceToFile, strCopy);
}

int CSdkApi::ProgramConfigDeviceFromBuffer(void* pBuffer, std::uint32_t uiSize) {
    return VX_CALL(m_pBoardSupport, ProgramConfigDeviceFromBuffer, pBuffer, uiSize);
}

int CSdkApi::ProgramConfigDeviceFromFile(std::string strName) {
    std::string strCopy = strName;
    return VX_CALL(m_pBoardSupport, ProgramConfigDeviceFromFile, strCopy);
}

int CSdkApi::VerifyConfigDeviceFromBuffer(void* pBuffer, std::uint32_t uiSize) {
    return VX_CALL(m_pBoardSupport, VerifyConfigDeviceFromBuffer, pBuffer, uiSize);
}

int CSdkApi::VerifyConfigDeviceFromFile(std::string strName) {
    std::string strCopy = strName;
    return VX_CALL(m_pBoardSupport, VerifyConfigDeviceFromFile, strCopy);
}

int CSdkApi::UpdateConfigDeviceFromBuffer(void* pBuffer, std::uint32_t uiSize) {
    return VX_CALL(m_pBoardSupport, UpdateConfigDeviceFromBuffer, pBuffer, uiSize);
}

int CSdkApi::UpdateConfigDeviceFromFile(std::string strName) {
    std::string strCopy = strName;
    return VX_CALL(m_pBoardSupport, UpdateConfigDeviceFromFile, strCopy);
}

// Both out pointers go to the board as given.
int CSdkApi::GetConfigProgress(int* piStage, int* piPercent) {
    return VX_CALL(m_pBoardSupport, GetConfigProgress, piStage, piPercent);
}

int CSdkApi::ReloadFpga() {
    return VX_CALL(m_pBoardSupport, ReloadFpga);
}

// Waits through the board with no lock held here, so calls on other locks are not held up by the
// wait.
int CSdkApi::WaitCardEvent() {
    return VX_CALL(m_pBoardSupport, WaitCardEvent);
}

int CSdkApi::SetSwitchFlag(int iValue, int bPersist) {
    return VX_CALL(m_pBoardSupport, SetSwitchFlag, iValue, bPersist);
}

// Video and audio relays each have a mode getter and setter keyed by relay number; only the out
// pointer is checked.
int CSdkApi::GetVideoRelayMode(std::uint32_t uiRelay, int* piMode) {
    return piMode != nullptr ? VX_CALL(m_pBoardSupport, GetVideoRelayMode, uiRelay, piMode) : 0;
}

int CSdkApi::SetVideoRelayMode(std::uint32_t uiRelay, int iMode) {
    return VX_CALL(m_pBoardSupport, SetVideoRelayMode, uiRelay, iMode);
}

int CSdkApi::GetAudioRelayMode(std::uint32_t uiRelay, int* piMode) {
    return piMode != nullptr ? VX_CALL(m_pBoardSupport, GetAudioRelayMode, uiRelay, piMode) : 0;
}

int CSdkApi::SetAudioRelayMode(std::uint32_t uiRelay, int iMode) {
    return VX_CALL(m_pBoardSupport, SetAudioRelayMode, uiRelay, iMode);
}

// A null pointer fails with 0 here. CPlayCardSdkApi replaces this with a version that takes
// m_csApi.
int CSdkApi::GetSerialNumber(std::uint32_t* puiSerialNumber) {
    return puiSerialNumber != nullptr ? VX_CALL(m_pBoardSupport, GetSerialNumber, puiSerialNumber)
                                      : 0;
}

// Sends a debug command block and its length to the board's ExecuteDebugCommand. Only the block
// pointer is checked; the length goes on as given.
int CSdkApi::Test(stDebugCommand* pCommand, std::uint32_t uiLength) {
    return pCommand != nullptr ? VX_CALL(m_pBoardSupport, ExecuteDebugCommand, pCommand, uiLength)
                               : 0;
}

int CSdkApi::ReloadFpgaAndResetDevice() {
    return VX_CALL(m_pBoardSupport, ReloadFpgaAndResetDevice);
}

int CSdkApi::GetBoardVersion(std::uint32_t* puiVersion) {
    return puiVersion != nullptr ? VX_CALL(m_pBoardSupport, GetBoardVersion, puiVersion) : 0;
}

int CSdkApi::SetBoardVersion(std::uint32_t uiVersion) {
    return VX_CALL(m_pBoardSupport, SetBoardVersion, uiVersion);
}

int CSdkApi::GetFPGAVersion(std::uint32_t* puiVersion) {
    return puiVersion != nullptr ? VX_CALL(m_pBoardSupport, GetFpgaVersion, puiVersion) : 0;
}

int CSdkApi::GetDriverVersion(std::uint32_t* puiVersion) {
    return puiVersion != nullptr ? VX_CALL(m_pBoardSupport, GetDriverVersion, puiVersion) : 0;
}

// The five values go in the order field 1, valid, field 2, field 3, field 4, the same order
// GetBoardRecord returns them.
int CSdkApi::SetBoardRecord(int iField1, int iValid, int iField2, int iField3, int iField4) {
    return VX_CALL(m_pBoardSupport, SetBoardRecord, iField1, iValid, iField2, iField3, iField4);
}

// All five out pointers are required; any null one fails the call with 0 before the board is read.
int CSdkApi::GetBoardRecord(int* piField1, int* piValid, int* piField2, int* piField3,
                            int* piField4) {
    if (piField1 == nullptr || piValid == nullptr || piField2 == nullptr || piField3 == nullptr ||
        piField4 == nullptr) {
        return 0;
    }
    return VX_CALL(m_pBoardSupport, GetBoardRecord, piField1, piValid, piField2, piField3,
                   piField4);
}

int CSdkApi::SetUserOutput(int iPin, int iValue) {
    return VX_CALL(m_pBoardSupport, SetUserOutput, iPin, iValue);
}

int CSdkApi::ReadRegister20(std::uint32_t* puiValue) {
    return puiValue != nullptr ? VX_CALL(m_pBoardSupport, ReadRegister20, puiValue) : 0;
}

int CSdkApi::SetWriteFlag(int iFlag) {
    return VX_CALL(m_pBoardSupport, SetWriteFlag, iFlag);
}

// The name is copied and passed to the board's SetWriteLogFileName; the board's result is
// returned.
int CSdkApi::SetWriteLogFileName(std::string strName) {
    std::string strCopy = strName;
    return VX_CALL(m_pBoardSupport, SetWriteLogFileName, strCopy);
}

// ---- CIoCardSdkApi ----

CIoCardSdkApi::CIoCardSdkApi(CIoCardMainFunc* pMainFunc, CIoCardBoardSupport* pBoardSupport)
    : CSdkApi(pMainFunc, pBoardSupport), m_pMainFunc(pMainFunc), m_pBoardSupport(pBoardSupport) {
    // Only the card-time lock is created here; m_csApi and m_csCgUpdate already exist, since the
    // CSdkApi constructor runs first.
    os::InitializeCriticalSection(&m_csCardTime);
}

// Runs before ~CSdkApi, so m_csCardTime is deleted before the base class's locks.
CIoCardSdkApi::~CIoCardSdkApi() {
    os::DeleteCriticalSection(&m_csCardTime);
}

// Capture and playback control calls hold m_csApi for the whole main-function call, so two of them
// never run at once through this object.
int CIoCardSdkApi::StartAudioCapture(int iChannel) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, StartAudioCapture, iChannel);
}

int CIoCardSdkApi::StopAudioCapture(int iChannel) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, StopAudioCapture, iChannel);
}

int CIoCardSdkApi::StartVideoCapture(int iChannel) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, StartVideoCapture, iChannel);
}

int CIoCardSdkApi::StopVideoCapture(int iChannel) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, StopVideoCapture, iChannel);
}

int CIoCardSdkApi::SetControl1Bit4(int iUnused) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pBoardSupport, SetControl1Bit4, iUnused);
}

int CIoCardSdkApi::ClearControl1Bit4(int iUnused) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pBoardSupport, ClearControl1Bit4, iUnused);
}

int CIoCardSdkApi::ResetAudioPlayback(int iChannel) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, ResetAudioPlayback, iChannel);
}

int CIoCardSdkApi::ResetVideoPlayback(int iChannel) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, ResetVideoPlayback, iChannel);
}

// Status reads also take m_csApi, so they wait for any control call in progress.
int CIoCardSdkApi::GetAudioCaptureStatus(int iChannel, std::uint32_t* puiStatus) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, GetAudioCaptureStatus, iChannel, puiStatus);
}

int CIoCardSdkApi::GetAudioPlaybackStatus(int iChannel, std::uint32_t* puiStatus) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, GetAudioPlaybackStatus, iChannel, puiStatus);
}

// Capture and playback formats are set per channel, with the format value passed on as given.
int CIoCardSdkApi::SetVideoCaptureFormat(int iChannel, std::uint32_t uiFormat) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, SetVideoCaptureFormat, iChannel, uiFormat);
}

int CIoCardSdkApi::SetVideoPlaybackFormat(int iChannel, std::uint32_t uiFormat) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, SetVideoPlaybackFormat, iChannel, uiFormat);
}

int CIoCardSdkApi::GetVideoCaptureStatus(int iChannel, std::uint32_t* puiStatus) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, GetVideoCaptureStatus, iChannel, puiStatus);
}

int CIoCardSdkApi::GetVideoPlaybackStatus(int iChannel, std::uint32_t* puiStatus) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, GetVideoPlaybackStatus, iChannel, puiStatus);
}

// Frame reads take no lock, so a read can run while another thread holds m_csApi for a write or
// control call.
int CIoCardSdkApi::ReadOneVideoFrame(int iChannel, std::int64_t* pllTime, std::uint8_t* pBuffer) {
    return VX_CALL(m_pMainFunc, ReadOneVideoFrame, iChannel, pllTime, pBuffer);
}

int CIoCardSdkApi::ReadVideoFrameDirect(int iChannel, std::uint32_t* puiTimeLow,
                                        std::uint8_t* pBuffer) {
    return VX_CALL(m_pMainFunc, ReadVideoFrameDirect, iChannel, puiTimeLow, pBuffer);
}

// Frame writes take m_csApi, so they are serialized against each other and against the control
// calls.
int CIoCardSdkApi::WriteOneVideoFrame(int iChannel, std::int64_t llTime,
                                      const std::uint8_t* pBuffer) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, WriteOneVideoFrame, iChannel, llTime, pBuffer);
}

int CIoCardSdkApi::WriteVideoFrameDirect(int iChannel, std::uint32_t uiTimeLow,
                                         const std::uint8_t* pBuffer) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, WriteVideoFrameDirect, iChannel, uiTimeLow, pBuffer);
}

int CIoCardSdkApi::ReadOneAudioFrame(int iChannel, std::int64_t* pllTime, std::uint8_t* pBuffer) {
    return VX_CALL(m_pMainFunc, ReadOneAudioFrame, iChannel, pllTime, pBuffer);
}

int CIoCardSdkApi::ReadAudioFrameDirect(int iChannel, std::uint32_t* puiTimeLow,
                                        std::uint8_t* pBuffer) {
    return VX_CALL(m_pMainFunc, ReadAudioFrameDirect, iChannel, puiTimeLow, pBuffer);
}

int CIoCardSdkApi::WriteOneAudioFrame(int iChannel, std::int64_t llTime,
                                      const std::uint8_t* pBuffer) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, WriteOneAudioFrame, iChannel, llTime, pBuffer);
}

int CIoCardSdkApi::WriteAudioFrameDirect(int iChannel, std::uint32_t uiTimeLow,
                                         const std::uint8_t* pBuffer) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, WriteAudioFrameDirect, iChannel, uiTimeLow, pBuffer);
}

// Per-channel time stamps go through the main function under m_csApi, separate from the
// m_csCardTime reads below.
int CIoCardSdkApi::GetCardTimeStamp(int iChannel, std::int64_t* pllTime) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, GetCardTimeStamp, iChannel, pllTime);
}

// Phase adjustment is a board call made under m_csApi.
int CIoCardSdkApi::PhaseAdjust() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pBoardSupport, PhaseAdjust);
}

// Reads the card time into a signed 64-bit value through ReadCardTime and returns it as unsigned.
// Returns 0 on a null pointer, a missing board or a failed read, leaving *pullTime untouched.
int CIoCardSdkApi::GetDirectShowTimer(std::uint64_t* pullTime) {
    os::CriticalSectionLock lock(&m_csCardTime);
    std::int64_t rtTime = 0;
    if (pullTime == nullptr || m_pBoardSupport == nullptr ||
        !ReadCardTime(m_pBoardSupport, &rtTime)) {
        return 0;
    }
    *pullTime = static_cast<std::uint64_t>(rtTime);
    return 1;
}

// Shares m_csCardTime with GetDirectShowTimer, so the two time reads never overlap, and neither
// waits for calls holding m_csApi.
int CIoCardSdkApi::GetCardTimeLow(std::uint32_t* puiTicks) {
    os::CriticalSectionLock lock(&m_csCardTime);
    return VX_CALL(m_pBoardSupport, GetCardTimeLow, puiTicks);
}

// Reads the same board value as CSdkApi::GetReserved, but under m_csApi, with the pointer passed
// on as given.
int CIoCardSdkApi::GetCardSubTypeEx(std::uint32_t* puiSubType) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pBoardSupport, GetReserved, puiSubType);
}

// As with TestSdram, a missing board fails before any stream stops. uiSecond is converted to int
// for the board.
int CIoCardSdkApi::TestSdramByDma(std::uint32_t uiFirst, std::uint32_t uiSecond) {
    if (m_pBoardSupport == nullptr) {
        return 0;
    }
    return WithStreamsStopped(m_pBoardSupport, [&] {
        return m_pBoardSupport->TestSdramByDma(uiFirst, static_cast<int>(uiSecond));
    });
}

// ---- CPlayCardSdkApi ----

CPlayCardSdkApi::CPlayCardSdkApi(CPlayCardMainFunc* pMainFunc, CIoCardBoardSupport* pBoardSupport)
    : CIoCardSdkApi(pMainFunc, pBoardSupport), m_pMainFunc(pMainFunc),
      m_pBoardSupport(pBoardSupport) {}

// Defaulted; the locks belong to the base classes and are deleted in their destructors.
CPlayCardSdkApi::~CPlayCardSdkApi() = default;

// Replaces the base getter: holds m_csApi around the board read and passes the pointer on as
// given.
int CPlayCardSdkApi::GetSerialNumber(std::uint32_t* puiSerialNumber) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pBoardSupport, GetSerialNumber, puiSerialNumber);
}

// The main function is told to forget the handle first, with its result ignored. The board then
// closes the handle as in the base class, and only that close result is returned.
int CPlayCardSdkApi::CloseEndOfFilePlaybackEvent(os::HANDLE hEvent) {
    static_cast<void>(VX_CALL(m_pMainFunc, ForgetEndOfFilePlaybackEvent, hEvent));
    return CSdkApi::CloseEndOfFilePlaybackEvent(hEvent);
}

// Taken under m_csApi, unlike the interrupt-event calls of the base class, which take no lock.
int CPlayCardSdkApi::InitialEndOfFilePlaybackEvent(const char* pszEventName, os::HANDLE* phEvent) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, InitialEndOfFilePlaybackEvent, pszEventName, phEvent);
}

// Neither output lock call takes m_csApi, so they never wait here for another API call.
int CPlayCardSdkApi::LockFrameOutput() {
    return VX_CALL(m_pMainFunc, LockFrameOutput);
}

int CPlayCardSdkApi::UnlockFrameOutput() {
    return VX_CALL(m_pMainFunc, UnlockFrameOutput);
}

int CPlayCardSdkApi::EnableMediaFilePlayback() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, EnableMediaFilePlayback);
}

int CPlayCardSdkApi::DisableMediaFilePlayback() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, DisableMediaFilePlayback);
}

// The file name is copied and passed on with uiPercent; pInfo goes to the main function as given.
int CPlayCardSdkApi::GetAnalyzedMediaFileInformation(std::string strFileName,
                                                     std::uint32_t uiPercent,
                                                     MediaFileInfo* pInfo) {
    os::CriticalSectionLock lock(&m_csApi);
    std::string strFileNameCopy = strFileName;
    return VX_CALL(m_pMainFunc, GetAnalyzedMediaFileInformation, strFileNameCopy, uiPercent, pInfo);
}

int CPlayCardSdkApi::MediaNextOpen(std::string strFileName) {
    os::CriticalSectionLock lock(&m_csApi);
    std::string strFileNameCopy = strFileName;
    return VX_CALL(m_pMainFunc, MediaNextOpen, strFileNameCopy);
}

// The eight time parts pass on in order, in hours, minutes, seconds and frames, then out hours,
// minutes, seconds and frames; nothing here checks their ranges.
int CPlayCardSdkApi::MediaNextSeek(int nInHours, int nInMinutes, int nInSeconds, int nInFrames,
                                   int nOutHours, int nOutMinutes, int nOutSeconds,
                                   int nOutFrames) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSeek, nInHours, nInMinutes, nInSeconds, nInFrames,
                   nOutHours, nOutMinutes, nOutSeconds, nOutFrames);
}

int CPlayCardSdkApi::MediaNextPeek(TimeCode* pIn, TimeCode* pOut) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextPeek, pIn, pOut);
}

// The rate passes as the given double, with no range check here.
int CPlayCardSdkApi::MediaNextSetRate(double dRate) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetRate, dRate);
}

// The media calls from here on hold m_csApi for the whole main-function call. They are serialized
// with each other and with CIoCardSdkApi's stream calls on the same object.
int CPlayCardSdkApi::MediaEnableAutoSwitch() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaEnableAutoSwitch);
}

int CPlayCardSdkApi::MediaDisableAutoSwitch() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaDisableAutoSwitch);
}

int CPlayCardSdkApi::MediaSwitch() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSwitch);
}

int CPlayCardSdkApi::MediaPlay() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaPlay);
}

int CPlayCardSdkApi::MediaPause() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaPause);
}

int CPlayCardSdkApi::MediaStop() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaStop);
}

int CPlayCardSdkApi::MediaEnableFirstFramePause() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaEnableFirstFramePause);
}

int CPlayCardSdkApi::MediaDisableFirstFramePause() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaDisableFirstFramePause);
}

int CPlayCardSdkApi::MediaGetStatus(std::uint32_t* puiStatus) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaGetStatus, puiStatus);
}

int CPlayCardSdkApi::MediaNextGetStatus(std::uint32_t* puiStatus) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextGetStatus, puiStatus);
}

// Same eight-part in and out order as MediaNextSeek.
int CPlayCardSdkApi::MediaSeek(int nInHours, int nInMinutes, int nInSeconds, int nInFrames,
                               int nOutHours, int nOutMinutes, int nOutSeconds, int nOutFrames) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSeek, nInHours, nInMinutes, nInSeconds, nInFrames, nOutHours,
                   nOutMinutes, nOutSeconds, nOutFrames);
}

int CPlayCardSdkApi::MediaPeek(TimeCode* pIn, TimeCode* pOut) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaPeek, pIn, pOut);
}

int CPlayCardSdkApi::MediaSetRate(double dRate) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetRate, dRate);
}

int CPlayCardSdkApi::MediaEnablePlaybackDve() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaEnablePlaybackDve);
}

int CPlayCardSdkApi::MediaDisablePlaybackDve() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaDisablePlaybackDve);
}

int CPlayCardSdkApi::MediaEnableWindowRatioAutoAdjust() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaEnableWindowRatioAutoAdjust);
}

int CPlayCardSdkApi::MediaDisableWindowRatioAutoAdjust() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaDisableWindowRatioAutoAdjust);
}

// The picture words pass on as given; the main function decides how many it reads.
int CPlayCardSdkApi::MediaSetBackgroundPicture(const std::uint32_t* puiPicture) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetBackgroundPicture, puiPicture);
}

int CPlayCardSdkApi::MediaSetDveDestWindow(std::uint32_t uiX, std::uint32_t uiY,
                                           std::uint32_t uiWidth, std::uint32_t uiHeight) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetDveDestWindow, uiX, uiY, uiWidth, uiHeight);
}

int CPlayCardSdkApi::MediaSetDveSourceWindow(std::uint32_t uiX, std::uint32_t uiY,
                                             std::uint32_t uiWidth, std::uint32_t uiHeight) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetDveSourceWindow, uiX, uiY, uiWidth, uiHeight);
}

int CPlayCardSdkApi::MediaNextSetDveDestWindow(std::uint32_t uiX, std::uint32_t uiY,
                                               std::uint32_t uiWidth, std::uint32_t uiHeight) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetDveDestWindow, uiX, uiY, uiWidth, uiHeight);
}

int CPlayCardSdkApi::MediaNextSetDveSourceWindow(std::uint32_t uiX, std::uint32_t uiY,
                                                 std::uint32_t uiWidth, std::uint32_t uiHeight) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetDveSourceWindow, uiX, uiY, uiWidth, uiHeight);
}

int CPlayCardSdkApi::MediaSetAudioVolumn(std::uint32_t uiVolumn) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetAudioVolumn, uiVolumn);
}

int CPlayCardSdkApi::MediaSetAudioLevel(std::uint32_t uiLevel) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetAudioLevel, uiLevel);
}

int CPlayCardSdkApi::MediaGetAudioLevel(std::uint32_t* puiLevel) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaGetAudioLevel, puiLevel);
}

int CPlayCardSdkApi::MediaSetAudioChannel(std::uint32_t uiChannel) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetAudioChannel, uiChannel);
}

int CPlayCardSdkApi::MediaNextSetAudioVolumn(std::uint32_t uiVolumn) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetAudioVolumn, uiVolumn);
}

int CPlayCardSdkApi::MediaNextSetAudioChannel(std::uint32_t uiChannel) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetAudioChannel, uiChannel);
}

int CPlayCardSdkApi::MediaEnableAudioMute() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaEnableAudioMute);
}

int CPlayCardSdkApi::MediaDisableAudioMute() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaDisableAudioMute);
}

int CPlayCardSdkApi::MediaEnableAudioVolumnAutoAdjust() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaEnableAudioVolumnAutoAdjust);
}

int CPlayCardSdkApi::MediaDisableAudioVolumnAutoAdjust() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaDisableAudioVolumnAutoAdjust);
}

int CPlayCardSdkApi::MediaSetContrast(std::uint32_t uiValue) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetContrast, uiValue);
}

int CPlayCardSdkApi::MediaSetBrightness(std::uint32_t uiValue) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetBrightness, uiValue);
}

int CPlayCardSdkApi::MediaSetHue(std::uint32_t uiValue) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetHue, uiValue);
}

int CPlayCardSdkApi::MediaSetSaturation(std::uint32_t uiValue) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetSaturation, uiValue);
}

int CPlayCardSdkApi::MediaNextSetContrast(std::uint32_t uiValue) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetContrast, uiValue);
}

int CPlayCardSdkApi::MediaNextSetBrightness(std::uint32_t uiValue) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetBrightness, uiValue);
}

int CPlayCardSdkApi::MediaNextSetHue(std::uint32_t uiValue) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetHue, uiValue);
}

int CPlayCardSdkApi::MediaNextSetSaturation(std::uint32_t uiValue) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetSaturation, uiValue);
}

int CPlayCardSdkApi::MediaSetDvdAudioIndex(std::uint32_t uiIndex) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetDvdAudioIndex, uiIndex);
}

int CPlayCardSdkApi::MediaSetDvdSubPictureIndex(std::uint32_t uiIndex) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetDvdSubPictureIndex, uiIndex);
}

int CPlayCardSdkApi::MediaNextSetDvdAudioIndex(std::uint32_t uiIndex) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetDvdAudioIndex, uiIndex);
}

int CPlayCardSdkApi::MediaNextSetDvdSubPictureIndex(std::uint32_t uiIndex) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetDvdSubPictureIndex, uiIndex);
}

int CPlayCardSdkApi::MediaGetTimeCode(TimeCode* pTimeCode) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaGetTimeCode, pTimeCode);
}

int CPlayCardSdkApi::MediaGetFileInformation(MediaFileInfo* pInfo) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaGetFileInformation, pInfo);
}

int CPlayCardSdkApi::MediaNextGetFileInformation(MediaFileInfo* pInfo) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextGetFileInformation, pInfo);
}

// The rectangle array and its count go on together; nothing here checks one against the other.
int CPlayCardSdkApi::MediaSetMosaicRectangles(const MosaicRectangle* pRectangles,
                                              std::uint32_t uiCount) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetMosaicRectangles, pRectangles, uiCount);
}

int CPlayCardSdkApi::MediaNextSetMosaicRectangles(const MosaicRectangle* pRectangles,
                                                  std::uint32_t uiCount) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetMosaicRectangles, pRectangles, uiCount);
}

// The window handle goes to the main function along with the channel and show mode.
int CPlayCardSdkApi::MediaSetVolumnShowBarMode(std::uint32_t uiVolumnChannel,
                                               std::uint32_t uiShowMode, os::HWND hWnd) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetVolumnShowBarMode, uiVolumnChannel, uiShowMode, hWnd);
}

int CPlayCardSdkApi::MediaNextSetDemultiplexerNumber(std::uint32_t uiNumber) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaNextSetDemultiplexerNumber, uiNumber);
}

int CPlayCardSdkApi::MediaSetDVDSubEnable(std::uint32_t bEnable) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaSetDVDSubEnable, bEnable);
}

int CPlayCardSdkApi::MediaGetAudioPlaybackVolumn(std::uint32_t* puiLeft, std::uint32_t* puiRight) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, MediaGetAudioPlaybackVolumn, puiLeft, puiRight);
}

// Render and capture-device frame calls take no lock. The Get calls fill a MediaFrame through a
// pointer, and the Render calls take one by value.
int CPlayCardSdkApi::Render0GetVideoFrameBuffer(MediaFrame* pFrame) {
    return VX_CALL(m_pMainFunc, Render0GetVideoFrameBuffer, pFrame);
}

int CPlayCardSdkApi::Render1GetVideoFrameBuffer(MediaFrame* pFrame) {
    return VX_CALL(m_pMainFunc, Render1GetVideoFrameBuffer, pFrame);
}

int CPlayCardSdkApi::Render0RenderOneVideoFrame(MediaFrame frame) {
    return VX_CALL(m_pMainFunc, Render0RenderOneVideoFrame, frame);
}

int CPlayCardSdkApi::Render1RenderOneVideoFrame(MediaFrame frame) {
    return VX_CALL(m_pMainFunc, Render1RenderOneVideoFrame, frame);
}

int CPlayCardSdkApi::Render0GetAudioFrameBuffer(MediaFrame* pFrame) {
    return VX_CALL(m_pMainFunc, Render0GetAudioFrameBuffer, pFrame);
}

int CPlayCardSdkApi::Render1GetAudioFrameBuffer(MediaFrame* pFrame) {
    return VX_CALL(m_pMainFunc, Render1GetAudioFrameBuffer, pFrame);
}

int CPlayCardSdkApi::Render0RenderOneAudioFrame(MediaFrame frame) {
    return VX_CALL(m_pMainFunc, Render0RenderOneAudioFrame, frame);
}

int CPlayCardSdkApi::Render1RenderOneAudioFrame(MediaFrame frame) {
    return VX_CALL(m_pMainFunc, Render1RenderOneAudioFrame, frame);
}

int CPlayCardSdkApi::CaptureDeviceGetVideoFrameBuffer(MediaFrame* pFrame) {
    return VX_CALL(m_pMainFunc, CaptureDeviceGetVideoFrameBuffer, pFrame);
}

int CPlayCardSdkApi::CaptureDeviceRenderOneVideoFrame(MediaFrame frame) {
    return VX_CALL(m_pMainFunc, CaptureDeviceRenderOneVideoFrame, frame);
}

int CPlayCardSdkApi::CaptureDeviceGetAudioFrameBuffer(MediaFrame* pFrame) {
    return VX_CALL(m_pMainFunc, CaptureDeviceGetAudioFrameBuffer, pFrame);
}

int CPlayCardSdkApi::CaptureDeviceRenderOneAudioFrame(MediaFrame frame) {
    return VX_CALL(m_pMainFunc, CaptureDeviceRenderOneAudioFrame, frame);
}

// Recorder calls take no lock. Arguments with unused names still pass through unchanged, string
// copies included.
int CPlayCardSdkApi::RecorderOpen(std::uint32_t uiRecordSource, int iChannel, int iUnused,
                                  std::string strFileName) {
    std::string strFileNameCopy = strFileName;
    return VX_CALL(m_pMainFunc, RecorderOpen, uiRecordSource, iChannel, iUnused, strFileNameCopy);
}

int CPlayCardSdkApi::RecorderConfig(std::uint32_t uiUnused, int iChannel,
                                    const RecorderConfiguration* pConfiguration, int iUnused,
                                    std::string strUnused) {
    std::string strUnusedCopy = strUnused;
    return VX_CALL(m_pMainFunc, RecorderConfig, uiUnused, iChannel, pConfiguration, iUnused,
                   strUnusedCopy);
}

int CPlayCardSdkApi::RecorderStart(std::uint32_t uiRecordSource, int iChannel, int iUnused,
                                   std::string strUnused) {
    std::string strUnusedCopy = strUnused;
    return VX_CALL(m_pMainFunc, RecorderStart, uiRecordSource, iChannel, iUnused, strUnusedCopy);
}

int CPlayCardSdkApi::RecorderStop(std::uint32_t uiRecordSource, int iChannel, int iUnused,
                                  std::string strUnused) {
    std::string strUnusedCopy = strUnused;
    return VX_CALL(m_pMainFunc, RecorderStop, uiRecordSource, iChannel, iUnused, strUnusedCopy);
}

int CPlayCardSdkApi::RecorderGetCurrentFileLength(std::uint32_t uiUnused, int iChannel,
                                                  TimeCode* pLength, int iUnused,
                                                  std::string strUnused) {
    std::string strUnusedCopy = strUnused;
    return VX_CALL(m_pMainFunc, RecorderGetCurrentFileLength, uiUnused, iChannel, pLength, iUnused,
                   strUnusedCopy);
}

// The CG recording switch is passed as given, with no lock.
int CPlayCardSdkApi::RecorderCgEnable(std::uint32_t bEnable) {
    return VX_CALL(m_pMainFunc, RecorderCgEnable, bEnable);
}

int CPlayCardSdkApi::RecorderPlaybackFrameToFile(std::string strFileName) {
    std::string strFileNameCopy = strFileName;
    return VX_CALL(m_pMainFunc, RecorderPlaybackFrameToFile, strFileNameCopy);
}

int CPlayCardSdkApi::RecorderGetOneAudioFrame(int iChannel, MediaFrame* pFrame,
                                              std::uint32_t uiBufferSize) {
    return VX_CALL(m_pMainFunc, RecorderGetOneAudioFrame, iChannel, pFrame, uiBufferSize);
}

int CPlayCardSdkApi::RecorderGetOneVideoFrame(int iChannel, MediaFrame* pFrame,
                                              std::uint32_t uiBufferSize) {
    return VX_CALL(m_pMainFunc, RecorderGetOneVideoFrame, iChannel, pFrame, uiBufferSize);
}

// The CG overlay switch takes no lock, unlike the overlay mode calls below.
int CPlayCardSdkApi::EnableCgOverlay() {
    return VX_CALL(m_pMainFunc, EnableCgOverlay);
}

int CPlayCardSdkApi::DisableCgOverlay() {
    return VX_CALL(m_pMainFunc, DisableCgOverlay);
}

// The CG layer has one way of lying over the picture: setting it changes
// nothing, and reading it writes nothing.
int CPlayCardSdkApi::CgSetOverlayMode(std::uint32_t) {
    // The lock is still taken, so these wait for any call holding m_csApi before they report
    // success.
    os::CriticalSectionLock lock(&m_csApi);
    return 1;
}

int CPlayCardSdkApi::CgGetOverlayMode(std::uint32_t*) {
    os::CriticalSectionLock lock(&m_csApi);
    return 1;
}

int CPlayCardSdkApi::CgClearScreen() {
    return VX_CALL(m_pMainFunc, CgClearScreen);
}

// CG updates use m_csCgUpdate, a lock of their own: a frame update and a field update never
// overlap, and neither waits for calls holding m_csApi.
int CPlayCardSdkApi::CgUpdateOneFrame() {
    os::CriticalSectionLock lock(&m_csCgUpdate);
    return VX_CALL(m_pMainFunc, CgUpdateOneFrame);
}

int CPlayCardSdkApi::CgUpdateOneField() {
    os::CriticalSectionLock lock(&m_csCgUpdate);
    return VX_CALL(m_pMainFunc, CgUpdateOneField);
}

// Switching field updates on and off goes under m_csApi, not m_csCgUpdate, so it can run during an
// update.
int CPlayCardSdkApi::EnableCGUpdateField() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, EnableCGUpdateField);
}

int CPlayCardSdkApi::DisableCGUpdateField() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, DisableCGUpdateField);
}

// Preview windows are chosen by number. VideoPreviewWindowSet passes the window handle and
// rectangle on unchanged.
int CPlayCardSdkApi::EnableVideoPreviewWindow(std::uint32_t uiWindowNumber) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, EnableVideoPreviewWindow, uiWindowNumber);
}

int CPlayCardSdkApi::DisableVideoPreviewWindow(std::uint32_t uiWindowNumber) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, DisableVideoPreviewWindow, uiWindowNumber);
}

int CPlayCardSdkApi::VideoPreviewWindowSet(std::uint32_t uiWindowNumber, os::HWND hWnd,
                                           std::uint32_t uiX, std::uint32_t uiY,
                                           std::uint32_t uiWidth, std::uint32_t uiHeight) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, VideoPreviewWindowSet, uiWindowNumber, hWnd, uiX, uiY, uiWidth,
                   uiHeight);
}

int CPlayCardSdkApi::EnableShowSafeMargins() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, EnableShowSafeMargins);
}

int CPlayCardSdkApi::DisableShowSafeMargins() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, DisableShowSafeMargins);
}

// The captured-stream calls below follow the media calls' shape: m_csApi held, arguments passed on
// unchanged.
int CPlayCardSdkApi::EnableCapturedStreamPlayback() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, EnableCapturedStreamPlayback);
}

int CPlayCardSdkApi::DisableCapturedStreamPlayback() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, DisableCapturedStreamPlayback);
}

int CPlayCardSdkApi::CapturedStreamEnablePlaybackDve() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamEnablePlaybackDve);
}

int CPlayCardSdkApi::CapturedStreamDisablePlaybackDve() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamDisablePlaybackDve);
}

int CPlayCardSdkApi::CapturedStreamSetDveDestWindow(std::uint32_t uiX, std::uint32_t uiY,
                                                    std::uint32_t uiWidth, std::uint32_t uiHeight) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetDveDestWindow, uiX, uiY, uiWidth, uiHeight);
}

int CPlayCardSdkApi::CapturedStreamSetDveSourceWindow(std::uint32_t uiX, std::uint32_t uiY,
                                                      std::uint32_t uiWidth,
                                                      std::uint32_t uiHeight) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetDveSourceWindow, uiX, uiY, uiWidth, uiHeight);
}

int CPlayCardSdkApi::CapturedStreamEnableDelay() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamEnableDelay);
}

int CPlayCardSdkApi::CapturedStreamDisableDelay() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamDisableDelay);
}

// The delay is given as seconds plus frames, both passed on unchanged.
int CPlayCardSdkApi::CapturedStreamSetDelayTime(std::uint32_t uiSecond, std::uint32_t uiFrame) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetDelayTime, uiSecond, uiFrame);
}

int CPlayCardSdkApi::CapturedStreamSetAudioVolumn(std::uint32_t uiVolumn) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetAudioVolumn, uiVolumn);
}

int CPlayCardSdkApi::CapturedStreamSetAudioLevel(std::uint32_t uiLevel) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetAudioLevel, uiLevel);
}

int CPlayCardSdkApi::CapturedStreamGetAudioLevel(std::uint32_t* puiLevel) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamGetAudioLevel, puiLevel);
}

int CPlayCardSdkApi::CapturedStreamSetAudioChannel(std::uint32_t uiChannel) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetAudioChannel, uiChannel);
}

int CPlayCardSdkApi::CapturedStreamEnableAudioMute() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamEnableAudioMute);
}

int CPlayCardSdkApi::CapturedStreamDisableAudioMute() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamDisableAudioMute);
}

int CPlayCardSdkApi::CapturedStreamEnableAudioVolumnAutoAdjust() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamEnableAudioVolumnAutoAdjust);
}

int CPlayCardSdkApi::CapturedStreamDisableAudioVolumnAutoAdjust() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamDisableAudioVolumnAutoAdjust);
}

int CPlayCardSdkApi::CapturedStreamSetVolumnShowBarMode(std::uint32_t uiVolumnChannel,
                                                        std::uint32_t uiShowMode, os::HWND hWnd) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetVolumnShowBarMode, uiVolumnChannel, uiShowMode,
                   hWnd);
}

// Video and audio buffer counts each have a setter and a getter; the getters pass their pointer on
// as given.
int CPlayCardSdkApi::CapturedStreamSetVideoBufferNumber(std::uint32_t uiNumber) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetVideoBufferNumber, uiNumber);
}

int CPlayCardSdkApi::CapturedStreamGetVideoBufferNumber(std::uint32_t* puiNumber) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamGetVideoBufferNumber, puiNumber);
}

int CPlayCardSdkApi::CapturedStreamSetAudioBufferNumber(std::uint32_t uiNumber) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetAudioBufferNumber, uiNumber);
}

int CPlayCardSdkApi::CapturedStreamGetAudioBufferNumber(std::uint32_t* puiNumber) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamGetAudioBufferNumber, puiNumber);
}

int CPlayCardSdkApi::CapturedStreamSetVideoMattingParam(const VideoMattingParam* pParam) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetVideoMattingParam, pParam);
}

int CPlayCardSdkApi::CapturedStreamEnableVideoMatting() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamEnableVideoMatting);
}

int CPlayCardSdkApi::CapturedStreamDisableVideoMatting() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamDisableVideoMatting);
}

// The float parameter array passes on as given.
int CPlayCardSdkApi::CapturedStreamSetVideoKeyingParam(const float* pfParams) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamSetVideoKeyingParam, pfParams);
}

int CPlayCardSdkApi::CapturedStreamGetAudioVolumn(std::uint32_t* puiLeft, std::uint32_t* puiRight) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, CapturedStreamGetAudioVolumn, puiLeft, puiRight);
}

// Overlay and audio playback modes are set under m_csApi, with their values passed unchanged.
int CPlayCardSdkApi::SetVideoOverlayMode(std::uint32_t uiMode) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, SetVideoOverlayMode, uiMode);
}

int CPlayCardSdkApi::SetAudioPlayBackMode(std::uint32_t uiMode, std::uint32_t uiSource) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, SetAudioPlayBackMode, uiMode, uiSource);
}

int CPlayCardSdkApi::VideoStreamSetTransformEffect(std::uint32_t uiEffect) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, VideoStreamSetTransformEffect, uiEffect);
}

int CPlayCardSdkApi::VideoStreamSetTransformMode(std::uint32_t uiMode) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, VideoStreamSetTransformMode, uiMode);
}

int CPlayCardSdkApi::VideoStreamSetTransformEffectDuration(int nDuration) {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, VideoStreamSetTransformEffectDuration, nDuration);
}

int CPlayCardSdkApi::VideoStreamTriggerTransform() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, VideoStreamTriggerTransform);
}

int CPlayCardSdkApi::ShowCaptureDevicePropertyPage() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, ShowCaptureDevicePropertyPage);
}

int CPlayCardSdkApi::SetPlayBackWriteCardEnable() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, SetPlayBackWriteCardEnable);
}

int CPlayCardSdkApi::SetPlayBackWriteCardDisable() {
    os::CriticalSectionLock lock(&m_csApi);
    return VX_CALL(m_pMainFunc, SetPlayBackWriteCardDisable);
}

// Reserved228 and Reserved229 forward to the main function's Reserved146 and Reserved147, with no
// lock.
int CPlayCardSdkApi::Reserved228() {
    return VX_CALL(m_pMainFunc, Reserved146);
}

int CPlayCardSdkApi::Reserved229() {
    return VX_CALL(m_pMainFunc, Reserved147);
}

// Holds m_csApi across both steps. Board input 0 is switched first, and only if that succeeds is
// the main function called with the source and a copy of the device name. A board failure returns
// 0 with no main-function call.
int CPlayCardSdkApi::SetVideoSource(std::string strDeviceName, std::uint32_t uiSource) {
    os::CriticalSectionLock lock(&m_csApi);
    if (!CSdkApi::SetBoardVideoSource(0, uiSource)) {
        return 0;
    }
    std::string strDeviceNameCopy = strDeviceName;
    return VX_CALL(m_pMainFunc, SetVideoSource, uiSource, strDeviceNameCopy);
}

// Same first step as SetVideoSource; on success the main function's Reserved207 is called with no
// arguments.
int CPlayCardSdkApi::SetCardVideoSource(std::uint32_t uiSource) {
    os::CriticalSectionLock lock(&m_csApi);
    if (!CSdkApi::SetBoardVideoSource(0, uiSource)) {
        return 0;
    }
    return VX_CALL(m_pMainFunc, Reserved207);
}

// Sets board output 0 to uiFormat, then on success passes the same value to the main function's
// SetOutputFrameSize, all under one hold of m_csApi.
int CPlayCardSdkApi::SetVideoOutputFormat(std::uint32_t uiFormat) {
    os::CriticalSectionLock lock(&m_csApi);
    if (!CSdkApi::SetBoardVideoOutputSource(0, uiFormat)) {
        return 0;
    }
    return VX_CALL(m_pMainFunc, SetOutputFrameSize, uiFormat);
}

// ---- CVx7000castSdkApi ----

CVx7000castSdkApi::CVx7000castSdkApi(CVx7000castMainFunc* pMainFunc,
                                     CVx7000castBoardSupport* pBoardSupport)
    : CPlayCardSdkApi(pMainFunc, pBoardSupport), m_pMainFunc(pMainFunc),
      m_pBoardSupport(pBoardSupport) {}

// Defaulted. ~CPlayCardSdkApi, ~CIoCardSdkApi and ~CSdkApi then run in turn, deleting m_csCardTime
// and then m_csCgUpdate and m_csApi.
CVx7000castSdkApi::~CVx7000castSdkApi() = default;
