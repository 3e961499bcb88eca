// The generic level of the per-card engine object ("main function").
//
// The card open builds one main-function object per opened card, writes the
// fields it hands over (card name, open mode, card type, PCI device id, host
// chipset class), calls Initial at the end of its open protocol and Close
// first in its close protocol, then deletes the object. Every level above
// overrides only what differs. Operations return int 1 on success, 0 on
// failure.
//
// This level holds the CG image the 32-bit CG accessors work on, the field
// wait, the card-frame read and two register forwarders. The accessors take
// no lock: a drawer orders its drawing and the image update itself.
#pragma once

#include "hardware/card/CardMainFuncLink.h"

#include "os/handles.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class CBoardSupport;

// The CG image the accessors work on: one page of 720 x 576 pixels of one
// 32-bit word. A 525-line card shows 488 of its rows, so the column and page
// accessors move that many on such a card.
inline constexpr std::uint32_t kCgWidth = 720;
inline constexpr std::uint32_t kCgRows = 576;
inline constexpr std::uint32_t kCgRowsNtsc = 488;
inline constexpr std::uint32_t kCgPageWords = kCgWidth * kCgRows;

// The card memory window (BAR 2) and the card frame that ReadCardFrame reads
// from it, right behind the four CG pages the card keeps there.
inline constexpr std::uint32_t kCardMemoryBytes = 0x2000000;
inline constexpr std::uint32_t kCardFrameOffset = 0x654000;
inline constexpr std::uint32_t kCardFrameWords = 414720;
inline constexpr std::uint32_t kCardFrameWordsNtsc = 351360;
static_assert(kCardFrameOffset + kCardFrameWords * 4 <= kCardMemoryBytes);

class CCardMainFunc : public ICardMainFunc {
public:
    // The board support is kept and not owned (null: no card access at all).
    explicit CCardMainFunc(CBoardSupport* pBoardSupport);
    ~CCardMainFunc() override;
    CCardMainFunc(const CCardMainFunc&) = delete;
    CCardMainFunc& operator=(const CCardMainFunc&) = delete;

    // Sets up the engine for one open of the card. bFirstProcess: this process
    // created the card's shared block; bFirstLocalOpen: the first open of the
    // card object. 1 when the engine is ready, 0 when the open must fail.
    // Called on the host's thread by the card open, never concurrently with
    // another operation of the engine. A failure leaves what was made for
    // Close, which the card open calls next.
    int Initial(int bFirstProcess, int bFirstLocalOpen) override;

    // Takes down what Initial set up, also after a failed or partial Initial.
    // bLastProcess: no process keeps the card open; bLastLocalClose: this
    // process closes its last open. 0 when a resource could not be released
    // (the card close then fails and keeps every object). Same threading as
    // Initial.
    int Close(int bLastProcess, int bLastLocalClose) override;

    // No-card mode: the engine does not wait for the card. Returns 1.
    int SetSimulationMode() override;

    // ---- CG image accessors ----
    // Coordinates are pixels of the one-page image; counts are pixels. Every
    // access that would leave the image, a page other than 0, a null pointer
    // or a missing image returns 0 and touches nothing.
    virtual int CgGetBufferAddress(std::uint32_t** ppBuffer);
    virtual int CgGetPixel(std::uint32_t x, std::uint32_t y, std::uint32_t* puiValue);
    virtual int CgSetPixel(std::uint32_t x, std::uint32_t y, std::uint32_t uiValue);
    // One whole row of 720 words.
    virtual int CgGetLine(std::uint32_t y, std::uint32_t* puiWords);
    virtual int CgSetLine(std::uint32_t y, const std::uint32_t* puiWords);
    virtual int CgGetLineSegment(std::uint32_t x, std::uint32_t y, std::uint32_t count,
                                 std::uint32_t* puiWords);
    virtual int CgSetLineSegment(std::uint32_t x, std::uint32_t y, std::uint32_t count,
                                 const std::uint32_t* puiWords);
    // Down column x: 576 words, 488 on a 525-line card.
    virtual int CgGetColumn(std::uint32_t x, std::uint32_t* puiWords);
    virtual int CgSetColumn(std::uint32_t x, const std::uint32_t* puiWords);
    virtual int CgGetColumnSegment(std::uint32_t x, std::uint32_t y, std::uint32_t count,
                                   std::uint32_t* puiWords);
    virtual int CgSetColumnSegment(std::uint32_t x, std::uint32_t y, std::uint32_t count,
                                   const std::uint32_t* puiWords);
    // The whole page: 720 x 576 words (720 x 488 on a 525-line card); page 0 only.
    virtual int CgGetPage(std::uint32_t* puiWords, std::uint32_t uiPage);
    virtual int CgSetPage(const std::uint32_t* puiWords, std::uint32_t uiPage);

    // Clears the card memory window: CG pages to 0, the card frame to black.
    // The I/O-card level replaces it with the black fill of its video rings.
    virtual int ClearCardBuffer();

    // Rows y to y + height - 1, columns x to x + width - 1, packed row after
    // row in the caller's words.
    virtual int CgGetRectangle(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                               std::uint32_t height, std::uint32_t* puiWords);
    virtual int CgSetRectangle(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                               std::uint32_t height, const std::uint32_t* puiWords);
    virtual int CgWriteRectangle(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                 std::uint32_t height, const std::uint32_t* puiWords);

    // The board support's operations of these names.
    virtual int PulseControl0Bit2();
    virtual int IsRegister20Bit0Set();

    // Copies the card frame out of the card memory window: 414720 words,
    // 351360 on a 525-line card. 0 without a window (no card).
    virtual int ReadCardFrame(std::uint32_t* puiWords);

    // ---- interrupt-event registry (InterruptEvents.cpp) ----
    // Named auto-reset events set on every card interrupt by a fan-out thread
    // the first registration starts and the close of the last event stops.
    // Creates (or opens) the event of that name and registers it: 1 with the
    // handle, 0 when the interrupt cannot be armed, the thread not started,
    // the event not created or all 256 slots are taken (the new handle is
    // then closed).
    virtual int InitialInterruptEvent(const char* pszName, os::HANDLE* phEvent);
    // The registered handle of that name: 1, or 0 when the thread never
    // started or the name is unknown.
    virtual int GetInterruptEvent(const char* pszName, os::HANDLE* phEvent);
    // Closes one registered handle (null: every one); closing the last stops
    // the thread. A handle this registry did not hand out is left open: 0.
    virtual int CloseInterruptEvent(os::HANDLE hEvent);
    // As CloseInterruptEvent by name (null: every one). An unknown name
    // changes nothing and leaves the thread running: 0.
    virtual int CloseInterruptEventByName(const char* pszName);

    // Waits for the next field: returns 1 with the field status once bit 0 of
    // the card's frame status differs from the last one seen. Gives up with 0
    // after a few field periods without a change (a stopped card clock). In
    // no-card mode the field follows the host clock. Any one thread.
    virtual int WaitNextField(std::uint32_t* puiStatus);

    // Thread body of the interrupt-event registry: returns 0.
    virtual int InterruptEventThread();

    static constexpr int kInterruptEventSlots = 256;
    // The registry. One mutex covers table, map and the fan-out, so a slot is
    // never set after its handle was closed.
    std::array<os::HANDLE, kInterruptEventSlots> m_phInterruptEvents{};
    std::map<std::string, os::HANDLE> m_mapInterruptEvents;
    int m_bInterruptThread = 0; // the fan-out thread runs
    os::HANDLE m_hInterruptStop = nullptr;
    os::HANDLE m_hInterruptThread = nullptr;
    std::mutex m_interruptLock;

    int m_bSimulation; // no-card mode
    CBoardSupport* m_pBoardSupport;
    std::uint32_t* m_pCgBuffer; // the 32-bit CG image the accessors work on
    std::uint32_t m_uiLastField;

protected:
    // 1 for a 625-line card (also without a board), 0 for 525 lines: the
    // standard the board support keeps (field time, CG rows, field period).
    int IsPal() const;
    // The same from the board's GetVideoMode (the EEPROM settings; PAL when
    // it cannot be read).
    int VideoModeIsPal() const;
    // Rows the column and page accessors move.
    std::uint32_t CgVisibleRows() const;
    // The field wait with the given field period in microseconds.
    int WaitField(std::uint32_t* puiStatus, std::uint32_t uiFieldMicroseconds);
    // The card memory window, or null.
    std::uint8_t* CardMemory() const;
    // Registry helpers: close every registered handle (under the lock), and
    // end the fan-out thread (without it).
    void CloseAllInterruptEventsLocked();
    void StopInterruptThread();
};
