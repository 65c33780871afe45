// The 68HC11 disassembler: one instruction decoded from bytes at an address
// with the simulator's opcode table, its operand written in CROSSASM's
// syntax (`<` where the bytes say direct or 8-bit indexed, so the assembler's
// syntax-only mode choice gives the same opcode), its length, what it does
// to the flow of control and where it goes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chip/optable.h"

namespace kvt::disasm {

// What an instruction does to the flow of control.
enum class Flow : uint8_t {
    other,  // goes on with the next instruction (SWI, WAI and STOP included)
    branch, // conditional: the next instruction or `target` (BRN, BRSET, BRCLR included)
    jump,   // always elsewhere: BRA, JMP (`target` unknown for an indexed JMP)
    call,   // BSR, JSR: to `target`, back to the next instruction
    ret,    // RTS, RTI
};

// What the bytes at the address were.
enum class Kind : uint8_t {
    insn,      // a defined instruction
    undefined, // no instruction: shown as one FCB byte
    cut,       // the start of an instruction whose bytes run short: one FCB byte
};

struct Insn {
    uint16_t addr = 0;                // address of the first byte
    uint8_t len = 1;                  // bytes taken, prebyte included: 1..5 (0 only without bytes)
    std::array<uint8_t, 5> bytes{};   // the first `len` are the instruction's
    Kind kind = Kind::undefined;
    bool exact = false;               // CROSSASM assembles mnem + operand back to these bytes
    const board::OpRow* row = nullptr; // opcode row, for kind insn
    Flow flow = Flow::other;
    std::optional<uint16_t> target;   // where a branch, jump or call goes, when the bytes say
    std::optional<uint16_t> ref;      // memory address of a direct or extended operand
    std::string mnem;                 // "LDAA", "FCB"
    std::string operand;              // "<$10,X", "$10,#$80,LOOP"; empty for inherent

    // "LDAA  <$10,X": the mnemonic padded to 6 places, then the operand.
    std::string text() const;
};

// The label at an address, or an empty view when there is none. Asked for
// relative targets and extended operands only; the name must stay valid
// until decode returns.
using LabelFn = std::function<std::string_view(uint16_t addr)>;

// The instruction at `addr` whose bytes start at code[0]; bytes past the
// end of `code` count as missing (no bytes at all: kind cut, length 0).
Insn decode(std::span<const uint8_t> code, uint16_t addr, const LabelFn& labels = {});

// "$1A", "$01F0": the hexadecimal forms of the assembler.
std::string hex2(uint8_t v);
std::string hex4(uint16_t v);

} // namespace kvt::disasm
