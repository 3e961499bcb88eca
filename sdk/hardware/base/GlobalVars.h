// The per-card variables that the card's lower objects share: the card's
// name and index, its PCI device id, the no-card flag, and the card's four
// named mutexes (FPGA, two I2C, MCU), which every process that opens the
// card shares through their names.
#pragma once

#include "os/types.h"

#include <string>

class CGlobalVars {
public:
    // Only stores the index; the mutexes come with CreateMutexes.
    explicit CGlobalVars(unsigned int uiCardIndex);
    // Closes whatever DeleteMutexes has not closed yet.
    virtual ~CGlobalVars();
    CGlobalVars(const CGlobalVars&) = delete;
    CGlobalVars& operator=(const CGlobalVars&) = delete;

    // Creates or opens, not owned, the named mutexes
    // <card name>McuMutex_<index>, <card name>FpgaMutex_<index>,
    // <card name>IicMasterMutex0_<index> and <card name>IicMasterMutex1_<index>
    // (in this order). Returns 1 when all four exist, 0 (with a log line)
    // when one could not be made. Call once, before the FPGA and the I2C
    // master are built; not thread-safe.
    virtual int CreateMutexes();
    // Releases each mutex the calling thread owns (MCU, I2C 0, I2C 1, FPGA),
    // then closes them (MCU, I2C 1, I2C 0, FPGA) and clears the handles. A
    // second call finds nothing to do. Returns 1. Not thread-safe.
    virtual int DeleteMutexes();

    std::string m_strCardName;           // prefix of the card's named objects
    unsigned int m_uiCardIndex;          // the card number, 0 to 15
    unsigned int m_uiInitialCardVersion; // default board version, 0x010000 (1.0.0)
    unsigned int m_uiPciDeviceId;        // card id of the selected PCI entry
    os::HANDLE m_hFpgaMutex;             // FPGA read-modify-writes
    os::HANDLE m_hIicMutex0;             // I2C writes and reads
    os::HANDLE m_hIicMutex1;             // I2C bit-field operations
    os::HANDLE m_hMcuMutex;              // MCU command cycles
    int m_bSimulation;                   // 1 in no-card mode
};

// Holds one of the card's named mutexes for a scope, waiting without limit.
// A mutex left by a dead owner is acquired all the same: the registers it
// guarded are still the card's state. Owned() is false only when the handle
// is not a mutex (then nothing is held).
class CCardMutexLock {
public:
    explicit CCardMutexLock(os::HANDLE hMutex);
    ~CCardMutexLock();
    CCardMutexLock(const CCardMutexLock&) = delete;
    CCardMutexLock& operator=(const CCardMutexLock&) = delete;
    bool Owned() const { return m_bOwned; }

private:
    os::HANDLE m_hMutex;
    bool m_bOwned;
};
