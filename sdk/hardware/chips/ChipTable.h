// Register tables of the chip drivers: (register, value) pairs written one
// byte per transfer, in order, given as text ("E8=02 E9=00 ...").
#pragma once

#include <cstdint>

class CIicMasterPro;

// Writes every pair of the table to the chip at the address; the number of
// pairs written.
int WriteChipTable(CIicMasterPro* pIicMaster, std::uint8_t ucAddress, const char* pszPairs);

// Counts the pairs of a table.
int ChipTablePairs(const char* pszPairs);

// The chips' write test on one register: 100 passes of 0x55 and 0xAA, each
// written and read back (through the read address). The register's value
// before the test is written back afterwards, pass or fail. A mismatch shows
// the message (formatted with the write address in hexadecimal) in a box and
// gives 0.
int ChipTestWrite(CIicMasterPro* pIicMaster, std::uint8_t ucWriteAddress,
                  std::uint8_t ucReadAddress, std::uint8_t ucRegister, const char* pszFormat);
