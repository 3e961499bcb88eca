// The x86-64 moves through which a program reaches a mapped register window,
// decoded far enough to carry them out on the program's behalf: the width,
// the direction, the register or immediate involved and the instruction's
// length. Only the plain moves (mov, movzx, movsx, movsxd) are known; a
// window caught any other instruction is a window the simulator cannot serve.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cardsim::detail {

struct MemoryAccess {
    bool store = false;
    std::uint32_t bytes = 0;  // width of the memory operand: 1, 2, 4 or 8
    std::uint32_t length = 0; // bytes of the instruction
    // A store's value comes from an immediate or from register `reg`; a load's
    // goes to register `reg`. Registers are numbered as the instruction set
    // does: 0 RAX, 1 RCX, 2 RDX, 3 RBX, 4 RSP, 5 RBP, 6 RSI, 7 RDI, 8-15 R8-R15.
    bool immediate = false;
    std::uint64_t value = 0; // the immediate, as wide as the store
    int reg = 0;
    bool highByte = false;       // AH, CH, DH or BH: bits 8-15 of register reg
    std::uint32_t destBytes = 0; // a load's destination width
    bool signExtend = false;     // a load's value widens with its sign (else zeros)
};

// Decodes the instruction at `code`, reading no byte beyond what it needs
// and no more than `available`. False when it is not a move to or from memory
// that a window serves.
bool DecodeMemoryAccess(const std::uint8_t* code, std::size_t available, MemoryAccess& out);

// The bytes before the opcode of the instruction at `code`: legacy prefixes,
// then a REX prefix, at most `available`. Which register an instruction names
// shows in its REX prefix, so its opcode is the byte after these.
std::size_t PrefixBytes(const std::uint8_t* code, std::size_t available);

// The bytes a store writes, from the value of its source register.
std::uint64_t StoredValue(const MemoryAccess& access, std::uint64_t source);

// The destination register after a load that read `loaded` (the memory
// operand's bytes, zero above its width), from its value `before`.
std::uint64_t LoadedRegister(const MemoryAccess& access, std::uint64_t before,
                             std::uint64_t loaded);

} // namespace cardsim::detail
