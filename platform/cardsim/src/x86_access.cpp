/*
 * Decodes the x86-64 moves that reach a window and carries out their effect on registers.
 * DecodeMemoryAccess walks the legacy prefixes, an optional REX, the opcode, ModRM, SIB,
 * displacement and immediate, and fills a MemoryAccess whose length lets the caller step past the
 * instruction. StoredValue then derives a store's bytes from the source register, and
 * LoadedRegister merges a loaded value into the destination's old contents. PrefixBytes only
 * counts prefixes, to name the opcode of an instruction the decoder refuses. Mask and SignExtend
 * hold the width arithmetic shared by all four.
 */
#include "x86_access.h"

namespace cardsim::detail {

namespace {

// The 8-byte case is split off because shifting a 64-bit value by 64 is undefined; 2 bytes gives
// 0xFFFF.
std::uint64_t Mask(std::uint32_t bytes) {
    return bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
}

std::uint64_t SignExtend(std::uint64_t v, std::uint32_t bytes) {
    if (bytes >= 8) {
        return v;
    }
    const std::uint64_t sign = std::uint64_t{1} << (8 * bytes - 1);
    v &= Mask(bytes);
    // Flipping the sign bit and subtracting it widens the sign: for 1 byte, 0x80 gives
    // 0xFFFFFFFFFFFFFF80, while 0x7F stays 0x7F.
    return (v ^ sign) - sign;
}

} // namespace

bool DecodeMemoryAccess(const std::uint8_t* code, std::size_t available, MemoryAccess& out) {
    out = MemoryAccess{};
    std::size_t i = 0;
    auto next = [&](std::uint8_t& b) {
        if (i >= available) {
            return false;
        }
        b = code[i++];
        return true;
    };
    std::uint8_t b = 0;
    bool operandSize16 = false;
    // Legacy prefixes: operand size, address size and the ignored segments.
    for (;;) {
        if (!next(b)) {
            return false;
        }
        if (b == 0x66) {
            operandSize16 = true;
        } else if (b == 0x67 || b == 0x2E || b == 0x3E || b == 0x26 || b == 0x36) {
            // the address is the one that faulted: how it was formed does not matter
        } else {
            break;
        }
    }
    std::uint8_t rex = 0;
    // In 64-bit mode 0x40-0x4F is a REX prefix and must sit right before the opcode; a second REX
    // would be taken as the opcode and refused.
    if ((b & 0xF0) == 0x40) {
        rex = b;
        if (!next(b)) {
            return false;
        }
    }
    const bool wide = (rex & 0x08) != 0;
    // REX.W wins over a 0x66 prefix, so 66 48 89 still moves 8 bytes.
    const std::uint32_t operandBytes = wide ? 8 : operandSize16 ? 2 : 4;

    std::uint32_t immediateBytes = 0;
    switch (b) {
    case 0x88: // mov r/m8, r8
        out.store = true;
        out.bytes = 1;
        break;
    case 0x89: // mov r/m, r
        out.store = true;
        out.bytes = operandBytes;
        break;
    case 0xC6: // mov r/m8, imm8
        out.store = true;
        out.bytes = 1;
        out.immediate = true;
        immediateBytes = 1;
        break;
    case 0xC7: // mov r/m, imm16/imm32 (sign-extended to 64)
        out.store = true;
        out.bytes = operandBytes;
        out.immediate = true;
        immediateBytes = operandSize16 ? 2 : 4;
        break;
    case 0x8A: // mov r8, r/m8
        out.bytes = out.destBytes = 1;
        break;
    case 0x8B: // mov r, r/m
        out.bytes = out.destBytes = operandBytes;
        break;
    case 0x63: // movsxd r64, r/m32
        out.bytes = 4;
        out.destBytes = operandBytes;
        // Without REX.W movsxd moves only 32 bits, zero-extended by the 4-byte destination.
        out.signExtend = wide;
        break;
    case 0x0F: {
        if (!next(b)) {
            return false;
        }
        switch (b) {
        case 0xB6: // movzx r, r/m8
        case 0xB7: // movzx r, r/m16
        case 0xBE: // movsx r, r/m8
        case 0xBF: // movsx r, r/m16
            // The odd second bytes, B7 and BF, read 16 bits; B6 and BE read 8.
            out.bytes = (b & 1) != 0 ? 2 : 1;
            out.destBytes = operandBytes;
            out.signExtend = b >= 0xBE;
            break;
        default:
            return false;
        }
        break;
    }
    default:
        return false;
    }

    std::uint8_t modrm = 0;
    if (!next(modrm)) {
        return false;
    }
    const std::uint32_t mod = modrm >> 6;
    const std::uint32_t rm = modrm & 7;
    if (mod == 3) {
        return false; // a register operand: no memory access
    }
    // For C6 and C7 the reg field is an opcode extension, not a register.
    if (out.immediate && ((modrm >> 3) & 7) != 0) {
        return false; // C6 and C7 are moves only with /0
    }
    out.reg = static_cast<int>(((modrm >> 3) & 7) | ((rex & 0x04) != 0 ? 8 : 0));
    // Without any REX, byte register numbers 4-7 name AH, CH, DH and BH; a movzx into a wider
    // register names ESP-EDI instead, hence the width test. For 88 27, mov [rdi], ah: reg 4
    // becomes 0 (RAX) with highByte set.
    out.highByte = out.bytes == 1 && !out.immediate && rex == 0 && out.reg >= 4 &&
                   (out.store || out.destBytes == 1);
    if (out.highByte) {
        out.reg -= 4;
    }
    std::size_t displacement = 0;
    // rm 4 brings a SIB byte; a SIB base of 5 under mod 0 means a 32-bit displacement and no base.
    if (rm == 4) {
        std::uint8_t sib = 0;
        if (!next(sib)) {
            return false;
        }
        if (mod == 0 && (sib & 7) == 5) {
            displacement = 4;
        }
    } else if (mod == 0 && rm == 5) {
        displacement = 4; // RIP-relative
    }
    // mod 1 and 2 replace whatever the mod 0 cases above set.
    if (mod == 1) {
        displacement = 1;
    } else if (mod == 2) {
        displacement = 4;
    }
    if (i + displacement > available) {
        return false;
    }
    i += displacement;
    if (immediateBytes > 0) {
        if (i + immediateBytes > available) {
            return false;
        }
        std::uint64_t v = 0;
        for (std::uint32_t k = 0; k < immediateBytes; ++k) {
            v |= std::uint64_t{code[i + k]} << (8 * k);
        }
        i += immediateBytes;
        // C7 with REX.W and imm32 0xFFFFFFFF stores 0xFFFFFFFFFFFFFFFF; with 0x66 and imm16
        // 0x8000, 0x8000.
        out.value = SignExtend(v, immediateBytes) & Mask(out.bytes);
    }
    // Everything consumed is counted, since the fault handler adds this to RIP.
    out.length = static_cast<std::uint32_t>(i);
    return true;
}

std::size_t PrefixBytes(const std::uint8_t* code, std::size_t available) {
    std::size_t i = 0;
    while (i < available) {
        switch (code[i]) {
        case 0xF0: // lock
        case 0xF2: // repne
        case 0xF3: // rep
        case 0x2E: // segments
        case 0x36:
        case 0x3E:
        case 0x26:
        case 0x64:
        case 0x65:
        case 0x66: // operand size
        case 0x67: // address size
            ++i;
            continue;
        default:
            break;
        }
        break;
    }
    // Only one REX is counted, after the legacy prefixes.
    if (i < available && (code[i] & 0xF0) == 0x40) {
        ++i; // REX: the last prefix
    }
    return i;
}

std::uint64_t StoredValue(const MemoryAccess& access, std::uint64_t source) {
    if (access.immediate) {
        return access.value;
    }
    if (access.highByte) {
        source >>= 8;
    }
    return source & Mask(access.bytes);
}

std::uint64_t LoadedRegister(const MemoryAccess& access, std::uint64_t before,
                             std::uint64_t loaded) {
    std::uint64_t v = loaded & Mask(access.bytes);
    if (access.signExtend) {
        v = SignExtend(v, access.bytes);
    }
    switch (access.destBytes) {
    case 8:
        return v;
    case 4:
        // A 32-bit write clears the upper half, while 8- and 16-bit writes keep the rest: before
        // 0x1122334455667788, a 16-bit load of 0xABCD gives 0x112233445566ABCD.
        return v & 0xFFFFFFFFu; // a 32-bit destination clears the upper half
    case 2:
        return (before & ~std::uint64_t{0xFFFF}) | (v & 0xFFFF);
    default:
        if (access.highByte) {
            return (before & ~std::uint64_t{0xFF00}) | ((v & 0xFF) << 8);
        }
        return (before & ~std::uint64_t{0xFF}) | (v & 0xFF);
    }
}

} // namespace cardsim::detail
