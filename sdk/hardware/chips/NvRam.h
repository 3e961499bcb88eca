// The EEPROM settings store: the card's settings, board version and board
// record in the I2C EEPROM, reached through the card's I2C master.
//
// So far only the board version read is offered, and the EEPROM is not
// reached yet: the read gives what a failed read gives, 0xFFFFFFFF, and the
// board support falls back to its kept version.
#pragma once

#include <cstdint>

class CIicMaster;

class CNonvolatileRam {
public:
    // Keeps the I2C master (not owned).
    explicit CNonvolatileRam(CIicMaster* pIicMaster);
    virtual ~CNonvolatileRam() = default;
    CNonvolatileRam(const CNonvolatileRam&) = delete;
    CNonvolatileRam& operator=(const CNonvolatileRam&) = delete;

    // The four board-version bytes, lowest first; all 0xFF when unread.
    virtual void ReadBoardVersion(std::uint8_t aucVersion[4]);

    CIicMaster* m_pIicMaster;
    std::uint8_t m_ucWriteAddress; // bus address for writes
    std::uint8_t m_ucReadAddress;  // bus address for reads
    int m_bSimulation;             // no-card mode
};

class CVx4000dxNvRam : public CNonvolatileRam {
public:
    // The card family's EEPROM answers at 0xA0.
    explicit CVx4000dxNvRam(CIicMaster* pIicMaster);
};
