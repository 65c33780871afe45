// The built-in instruction table of the 68HC11 and the name hash.
//
// `hash` is P. J. Weinberger's hash folded to 211 buckets; it lays out both
// this constant table and the symbol table. `insttab` holds the 145
// mnemonics and the 7 directives, ordered by bucket: the records of bucket b
// are insttab[bucket_start[b] .. bucket_start[b + 1]). An opcode of $87 (not
// a 68HC11 opcode) marks an addressing mode the instruction does not have.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/upper.h"

namespace kvt::asm11 {

constexpr int nbuckets = 211;   // buckets of the instruction and symbol tables
constexpr uint8_t no_op = 0x87; // opcode of a mode that is not available

// Flag bits of an instruction record.
constexpr uint8_t f_y18 = 0x80;  // indexed with Y takes the prebyte $18
constexpr uint8_t f_p18 = 0x40;  // prebyte $18 in every mode (register Y)
constexpr uint8_t f_dir = 0x20;  // directive
constexpr uint8_t f_w16 = 0x10;  // 16-bit immediate operand
constexpr uint8_t f_bit = 0x08;  // bit manipulation with its own operand syntax
constexpr uint8_t f_x1a = 0x04;  // with $40: indexed with X takes $1A instead of $18
constexpr uint8_t f_p1a = 0x02;  // prebyte $1A in every mode
constexpr uint8_t f_ycd = 0x01;  // indexed with Y takes $CD (with $02: $CD replaces $1A)

// Weinberger's hash of a name in 32 bits, on upper-case codes, so case does
// not matter.
constexpr uint32_t hash32(std::string_view s) {
    uint32_t h = 0;
    for (char c : s) {
        h = (h << 4) + static_cast<uint8_t>(upper(c));
        uint32_t g = h & 0xF0000000u;
        if (g != 0) {
            h ^= g >> 24;
            h ^= g;
        }
    }
    return h;
}

// Bucket of a name, 0..210.
constexpr int hash(std::string_view s) { return static_cast<int>(hash32(s) % nbuckets); }

// One record of the instruction table.
struct inst_rec {
    char name[6];  // mnemonic or directive, upper case, NUL-terminated
    uint8_t flags; // f_* bits
    uint8_t imm;   // opcode for # operands
    uint8_t dir;   // opcode for 8-bit direct addresses
    uint8_t idx;   // opcode for indexed addressing
    uint8_t ext;   // opcode for 16-bit addresses
    uint8_t inh;   // opcode without operand
    uint8_t rel;   // opcode of a relative branch

    // The name; a bounded scan instead of strlen, since it runs for every line.
    constexpr std::string_view nm() const {
        size_t n = 0;
        while (n < sizeof name - 1 && name[n] != '\0') ++n;
        return {name, n};
    }
};

constexpr int ninst = 152;

// The records ordered by bucket, and where each bucket begins.
extern const std::array<inst_rec, ninst> insttab;
extern const std::array<uint16_t, nbuckets + 1> bucket_start;

} // namespace kvt::asm11
