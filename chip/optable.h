// The 68HC11 opcode table: one data row per opcode of the four pages
// (no prebyte, $18, $1A, $CD), with mnemonic, addressing mode, E-cycles and
// the operation it performs.
//
// Cycle counts are those of the reference manual's instruction table and
// include the prebyte. Operations are named after their mnemonic; one
// operation serves every addressing mode of its mnemonic, and the synonyms
// (LSL for ASL, BHS for BCC, BLO for BCS) share the rows of their twin.
#pragma once

#include <array>
#include <cstdint>

namespace kvt::board {

enum class Mode : uint8_t {
    inh,   // inherent
    acca,  // inherent on accumulator A (read-modify-write group)
    accb,  // inherent on accumulator B
    imm8,  // 8-bit immediate
    imm16, // 16-bit immediate
    dir,   // 8-bit direct address
    ext,   // 16-bit extended address
    ix,    // 8-bit unsigned offset from X
    iy,    // 8-bit unsigned offset from Y
    rel,   // 8-bit signed branch offset
};

enum class Op : uint8_t {
    aba, abx, aby, adca, adcb, adda, addb, addd, anda, andb, asl, asld, asr, bcc, bclr,
    bcs, beq, bge, bgt, bhi, bita, bitb, ble, bls, blt, bmi, bne, bpl, bra, brclr, brn,
    brset, bset, bsr, bvc, bvs, cba, clc, cli, clr, clv, cmpa, cmpb, com, cpd, cpx, cpy,
    daa, dec, des, dex, dey, eora, eorb, fdiv, idiv, inc, ins, inx, iny, jmp, jsr, ldaa,
    ldab, ldd, lds, ldx, ldy, lsr, lsrd, mul, neg, nop, oraa, orab, psha, pshb, pshx, pshy,
    pula, pulb, pulx, puly, rol, ror, rti, rts, sba, sbca, sbcb, sec, sei, sev, staa, stab,
    std, stop, sts, stx, sty, suba, subb, subd, swi, tab, tap, tba, test, tpa, tst, tsx,
    tsy, txs, tys, wai, xgdx, xgdy,
    illegal, // no instruction: the illegal opcode trap
};

// Opcode pages by prebyte.
constexpr uint8_t p0 = 0x00;  // no prebyte
constexpr uint8_t p18 = 0x18; // prebyte $18 (register Y)
constexpr uint8_t p1a = 0x1A; // prebyte $1A
constexpr uint8_t pcd = 0xCD; // prebyte $CD

struct OpRow {
    uint8_t page;       // prebyte, 0 for none
    uint8_t opcode;     // opcode byte after the prebyte
    const char* mnem;   // mnemonic
    Mode mode;          // addressing mode
    uint8_t cycles;     // E-cycles, prebyte included
    Op op;              // operation
};

inline constexpr OpRow op_rows[] = {
    {p0, 0x00, "TEST", Mode::inh, 0, Op::test},
    {p0, 0x01, "NOP", Mode::inh, 2, Op::nop},
    {p0, 0x02, "IDIV", Mode::inh, 41, Op::idiv},
    {p0, 0x03, "FDIV", Mode::inh, 41, Op::fdiv},
    {p0, 0x04, "LSRD", Mode::inh, 3, Op::lsrd},
    {p0, 0x05, "ASLD", Mode::inh, 3, Op::asld},
    {p0, 0x06, "TAP", Mode::inh, 2, Op::tap},
    {p0, 0x07, "TPA", Mode::inh, 2, Op::tpa},
    {p0, 0x08, "INX", Mode::inh, 3, Op::inx},
    {p0, 0x09, "DEX", Mode::inh, 3, Op::dex},
    {p0, 0x0A, "CLV", Mode::inh, 2, Op::clv},
    {p0, 0x0B, "SEV", Mode::inh, 2, Op::sev},
    {p0, 0x0C, "CLC", Mode::inh, 2, Op::clc},
    {p0, 0x0D, "SEC", Mode::inh, 2, Op::sec},
    {p0, 0x0E, "CLI", Mode::inh, 2, Op::cli},
    {p0, 0x0F, "SEI", Mode::inh, 2, Op::sei},
    {p0, 0x10, "SBA", Mode::inh, 2, Op::sba},
    {p0, 0x11, "CBA", Mode::inh, 2, Op::cba},
    {p0, 0x12, "BRSET", Mode::dir, 6, Op::brset},
    {p0, 0x13, "BRCLR", Mode::dir, 6, Op::brclr},
    {p0, 0x14, "BSET", Mode::dir, 6, Op::bset},
    {p0, 0x15, "BCLR", Mode::dir, 6, Op::bclr},
    {p0, 0x16, "TAB", Mode::inh, 2, Op::tab},
    {p0, 0x17, "TBA", Mode::inh, 2, Op::tba},
    {p0, 0x19, "DAA", Mode::inh, 2, Op::daa},
    {p0, 0x1B, "ABA", Mode::inh, 2, Op::aba},
    {p0, 0x1C, "BSET", Mode::ix, 7, Op::bset},
    {p0, 0x1D, "BCLR", Mode::ix, 7, Op::bclr},
    {p0, 0x1E, "BRSET", Mode::ix, 7, Op::brset},
    {p0, 0x1F, "BRCLR", Mode::ix, 7, Op::brclr},
    {p0, 0x20, "BRA", Mode::rel, 3, Op::bra},
    {p0, 0x21, "BRN", Mode::rel, 3, Op::brn},
    {p0, 0x22, "BHI", Mode::rel, 3, Op::bhi},
    {p0, 0x23, "BLS", Mode::rel, 3, Op::bls},
    {p0, 0x24, "BCC", Mode::rel, 3, Op::bcc},
    {p0, 0x25, "BCS", Mode::rel, 3, Op::bcs},
    {p0, 0x26, "BNE", Mode::rel, 3, Op::bne},
    {p0, 0x27, "BEQ", Mode::rel, 3, Op::beq},
    {p0, 0x28, "BVC", Mode::rel, 3, Op::bvc},
    {p0, 0x29, "BVS", Mode::rel, 3, Op::bvs},
    {p0, 0x2A, "BPL", Mode::rel, 3, Op::bpl},
    {p0, 0x2B, "BMI", Mode::rel, 3, Op::bmi},
    {p0, 0x2C, "BGE", Mode::rel, 3, Op::bge},
    {p0, 0x2D, "BLT", Mode::rel, 3, Op::blt},
    {p0, 0x2E, "BGT", Mode::rel, 3, Op::bgt},
    {p0, 0x2F, "BLE", Mode::rel, 3, Op::ble},
    {p0, 0x30, "TSX", Mode::inh, 3, Op::tsx},
    {p0, 0x31, "INS", Mode::inh, 3, Op::ins},
    {p0, 0x32, "PULA", Mode::inh, 4, Op::pula},
    {p0, 0x33, "PULB", Mode::inh, 4, Op::pulb},
    {p0, 0x34, "DES", Mode::inh, 3, Op::des},
    {p0, 0x35, "TXS", Mode::inh, 3, Op::txs},
    {p0, 0x36, "PSHA", Mode::inh, 3, Op::psha},
    {p0, 0x37, "PSHB", Mode::inh, 3, Op::pshb},
    {p0, 0x38, "PULX", Mode::inh, 5, Op::pulx},
    {p0, 0x39, "RTS", Mode::inh, 5, Op::rts},
    {p0, 0x3A, "ABX", Mode::inh, 3, Op::abx},
    {p0, 0x3B, "RTI", Mode::inh, 12, Op::rti},
    {p0, 0x3C, "PSHX", Mode::inh, 4, Op::pshx},
    {p0, 0x3D, "MUL", Mode::inh, 10, Op::mul},
    {p0, 0x3E, "WAI", Mode::inh, 14, Op::wai},
    {p0, 0x3F, "SWI", Mode::inh, 14, Op::swi},
    {p0, 0x40, "NEGA", Mode::acca, 2, Op::neg},
    {p0, 0x43, "COMA", Mode::acca, 2, Op::com},
    {p0, 0x44, "LSRA", Mode::acca, 2, Op::lsr},
    {p0, 0x46, "RORA", Mode::acca, 2, Op::ror},
    {p0, 0x47, "ASRA", Mode::acca, 2, Op::asr},
    {p0, 0x48, "ASLA", Mode::acca, 2, Op::asl},
    {p0, 0x49, "ROLA", Mode::acca, 2, Op::rol},
    {p0, 0x4A, "DECA", Mode::acca, 2, Op::dec},
    {p0, 0x4C, "INCA", Mode::acca, 2, Op::inc},
    {p0, 0x4D, "TSTA", Mode::acca, 2, Op::tst},
    {p0, 0x4F, "CLRA", Mode::acca, 2, Op::clr},
    {p0, 0x50, "NEGB", Mode::accb, 2, Op::neg},
    {p0, 0x53, "COMB", Mode::accb, 2, Op::com},
    {p0, 0x54, "LSRB", Mode::accb, 2, Op::lsr},
    {p0, 0x56, "RORB", Mode::accb, 2, Op::ror},
    {p0, 0x57, "ASRB", Mode::accb, 2, Op::asr},
    {p0, 0x58, "ASLB", Mode::accb, 2, Op::asl},
    {p0, 0x59, "ROLB", Mode::accb, 2, Op::rol},
    {p0, 0x5A, "DECB", Mode::accb, 2, Op::dec},
    {p0, 0x5C, "INCB", Mode::accb, 2, Op::inc},
    {p0, 0x5D, "TSTB", Mode::accb, 2, Op::tst},
    {p0, 0x5F, "CLRB", Mode::accb, 2, Op::clr},
    {p0, 0x60, "NEG", Mode::ix, 6, Op::neg},
    {p0, 0x63, "COM", Mode::ix, 6, Op::com},
    {p0, 0x64, "LSR", Mode::ix, 6, Op::lsr},
    {p0, 0x66, "ROR", Mode::ix, 6, Op::ror},
    {p0, 0x67, "ASR", Mode::ix, 6, Op::asr},
    {p0, 0x68, "ASL", Mode::ix, 6, Op::asl},
    {p0, 0x69, "ROL", Mode::ix, 6, Op::rol},
    {p0, 0x6A, "DEC", Mode::ix, 6, Op::dec},
    {p0, 0x6C, "INC", Mode::ix, 6, Op::inc},
    {p0, 0x6D, "TST", Mode::ix, 6, Op::tst},
    {p0, 0x6E, "JMP", Mode::ix, 3, Op::jmp},
    {p0, 0x6F, "CLR", Mode::ix, 6, Op::clr},
    {p0, 0x70, "NEG", Mode::ext, 6, Op::neg},
    {p0, 0x73, "COM", Mode::ext, 6, Op::com},
    {p0, 0x74, "LSR", Mode::ext, 6, Op::lsr},
    {p0, 0x76, "ROR", Mode::ext, 6, Op::ror},
    {p0, 0x77, "ASR", Mode::ext, 6, Op::asr},
    {p0, 0x78, "ASL", Mode::ext, 6, Op::asl},
    {p0, 0x79, "ROL", Mode::ext, 6, Op::rol},
    {p0, 0x7A, "DEC", Mode::ext, 6, Op::dec},
    {p0, 0x7C, "INC", Mode::ext, 6, Op::inc},
    {p0, 0x7D, "TST", Mode::ext, 6, Op::tst},
    {p0, 0x7E, "JMP", Mode::ext, 3, Op::jmp},
    {p0, 0x7F, "CLR", Mode::ext, 6, Op::clr},
    {p0, 0x80, "SUBA", Mode::imm8, 2, Op::suba},
    {p0, 0x81, "CMPA", Mode::imm8, 2, Op::cmpa},
    {p0, 0x82, "SBCA", Mode::imm8, 2, Op::sbca},
    {p0, 0x83, "SUBD", Mode::imm16, 4, Op::subd},
    {p0, 0x84, "ANDA", Mode::imm8, 2, Op::anda},
    {p0, 0x85, "BITA", Mode::imm8, 2, Op::bita},
    {p0, 0x86, "LDAA", Mode::imm8, 2, Op::ldaa},
    {p0, 0x88, "EORA", Mode::imm8, 2, Op::eora},
    {p0, 0x89, "ADCA", Mode::imm8, 2, Op::adca},
    {p0, 0x8A, "ORAA", Mode::imm8, 2, Op::oraa},
    {p0, 0x8B, "ADDA", Mode::imm8, 2, Op::adda},
    {p0, 0x8C, "CPX", Mode::imm16, 4, Op::cpx},
    {p0, 0x8D, "BSR", Mode::rel, 6, Op::bsr},
    {p0, 0x8E, "LDS", Mode::imm16, 3, Op::lds},
    {p0, 0x8F, "XGDX", Mode::inh, 3, Op::xgdx},
    {p0, 0x90, "SUBA", Mode::dir, 3, Op::suba},
    {p0, 0x91, "CMPA", Mode::dir, 3, Op::cmpa},
    {p0, 0x92, "SBCA", Mode::dir, 3, Op::sbca},
    {p0, 0x93, "SUBD", Mode::dir, 5, Op::subd},
    {p0, 0x94, "ANDA", Mode::dir, 3, Op::anda},
    {p0, 0x95, "BITA", Mode::dir, 3, Op::bita},
    {p0, 0x96, "LDAA", Mode::dir, 3, Op::ldaa},
    {p0, 0x97, "STAA", Mode::dir, 3, Op::staa},
    {p0, 0x98, "EORA", Mode::dir, 3, Op::eora},
    {p0, 0x99, "ADCA", Mode::dir, 3, Op::adca},
    {p0, 0x9A, "ORAA", Mode::dir, 3, Op::oraa},
    {p0, 0x9B, "ADDA", Mode::dir, 3, Op::adda},
    {p0, 0x9C, "CPX", Mode::dir, 5, Op::cpx},
    {p0, 0x9D, "JSR", Mode::dir, 5, Op::jsr},
    {p0, 0x9E, "LDS", Mode::dir, 4, Op::lds},
    {p0, 0x9F, "STS", Mode::dir, 4, Op::sts},
    {p0, 0xA0, "SUBA", Mode::ix, 4, Op::suba},
    {p0, 0xA1, "CMPA", Mode::ix, 4, Op::cmpa},
    {p0, 0xA2, "SBCA", Mode::ix, 4, Op::sbca},
    {p0, 0xA3, "SUBD", Mode::ix, 6, Op::subd},
    {p0, 0xA4, "ANDA", Mode::ix, 4, Op::anda},
    {p0, 0xA5, "BITA", Mode::ix, 4, Op::bita},
    {p0, 0xA6, "LDAA", Mode::ix, 4, Op::ldaa},
    {p0, 0xA7, "STAA", Mode::ix, 4, Op::staa},
    {p0, 0xA8, "EORA", Mode::ix, 4, Op::eora},
    {p0, 0xA9, "ADCA", Mode::ix, 4, Op::adca},
    {p0, 0xAA, "ORAA", Mode::ix, 4, Op::oraa},
    {p0, 0xAB, "ADDA", Mode::ix, 4, Op::adda},
    {p0, 0xAC, "CPX", Mode::ix, 6, Op::cpx},
    {p0, 0xAD, "JSR", Mode::ix, 6, Op::jsr},
    {p0, 0xAE, "LDS", Mode::ix, 5, Op::lds},
    {p0, 0xAF, "STS", Mode::ix, 5, Op::sts},
    {p0, 0xB0, "SUBA", Mode::ext, 4, Op::suba},
    {p0, 0xB1, "CMPA", Mode::ext, 4, Op::cmpa},
    {p0, 0xB2, "SBCA", Mode::ext, 4, Op::sbca},
    {p0, 0xB3, "SUBD", Mode::ext, 6, Op::subd},
    {p0, 0xB4, "ANDA", Mode::ext, 4, Op::anda},
    {p0, 0xB5, "BITA", Mode::ext, 4, Op::bita},
    {p0, 0xB6, "LDAA", Mode::ext, 4, Op::ldaa},
    {p0, 0xB7, "STAA", Mode::ext, 4, Op::staa},
    {p0, 0xB8, "EORA", Mode::ext, 4, Op::eora},
    {p0, 0xB9, "ADCA", Mode::ext, 4, Op::adca},
    {p0, 0xBA, "ORAA", Mode::ext, 4, Op::oraa},
    {p0, 0xBB, "ADDA", Mode::ext, 4, Op::adda},
    {p0, 0xBC, "CPX", Mode::ext, 6, Op::cpx},
    {p0, 0xBD, "JSR", Mode::ext, 6, Op::jsr},
    {p0, 0xBE, "LDS", Mode::ext, 5, Op::lds},
    {p0, 0xBF, "STS", Mode::ext, 5, Op::sts},
    {p0, 0xC0, "SUBB", Mode::imm8, 2, Op::subb},
    {p0, 0xC1, "CMPB", Mode::imm8, 2, Op::cmpb},
    {p0, 0xC2, "SBCB", Mode::imm8, 2, Op::sbcb},
    {p0, 0xC3, "ADDD", Mode::imm16, 4, Op::addd},
    {p0, 0xC4, "ANDB", Mode::imm8, 2, Op::andb},
    {p0, 0xC5, "BITB", Mode::imm8, 2, Op::bitb},
    {p0, 0xC6, "LDAB", Mode::imm8, 2, Op::ldab},
    {p0, 0xC8, "EORB", Mode::imm8, 2, Op::eorb},
    {p0, 0xC9, "ADCB", Mode::imm8, 2, Op::adcb},
    {p0, 0xCA, "ORAB", Mode::imm8, 2, Op::orab},
    {p0, 0xCB, "ADDB", Mode::imm8, 2, Op::addb},
    {p0, 0xCC, "LDD", Mode::imm16, 3, Op::ldd},
    {p0, 0xCE, "LDX", Mode::imm16, 3, Op::ldx},
    {p0, 0xCF, "STOP", Mode::inh, 2, Op::stop},
    {p0, 0xD0, "SUBB", Mode::dir, 3, Op::subb},
    {p0, 0xD1, "CMPB", Mode::dir, 3, Op::cmpb},
    {p0, 0xD2, "SBCB", Mode::dir, 3, Op::sbcb},
    {p0, 0xD3, "ADDD", Mode::dir, 5, Op::addd},
    {p0, 0xD4, "ANDB", Mode::dir, 3, Op::andb},
    {p0, 0xD5, "BITB", Mode::dir, 3, Op::bitb},
    {p0, 0xD6, "LDAB", Mode::dir, 3, Op::ldab},
    {p0, 0xD7, "STAB", Mode::dir, 3, Op::stab},
    {p0, 0xD8, "EORB", Mode::dir, 3, Op::eorb},
    {p0, 0xD9, "ADCB", Mode::dir, 3, Op::adcb},
    {p0, 0xDA, "ORAB", Mode::dir, 3, Op::orab},
    {p0, 0xDB, "ADDB", Mode::dir, 3, Op::addb},
    {p0, 0xDC, "LDD", Mode::dir, 4, Op::ldd},
    {p0, 0xDD, "STD", Mode::dir, 4, Op::std},
    {p0, 0xDE, "LDX", Mode::dir, 4, Op::ldx},
    {p0, 0xDF, "STX", Mode::dir, 4, Op::stx},
    {p0, 0xE0, "SUBB", Mode::ix, 4, Op::subb},
    {p0, 0xE1, "CMPB", Mode::ix, 4, Op::cmpb},
    {p0, 0xE2, "SBCB", Mode::ix, 4, Op::sbcb},
    {p0, 0xE3, "ADDD", Mode::ix, 6, Op::addd},
    {p0, 0xE4, "ANDB", Mode::ix, 4, Op::andb},
    {p0, 0xE5, "BITB", Mode::ix, 4, Op::bitb},
    {p0, 0xE6, "LDAB", Mode::ix, 4, Op::ldab},
    {p0, 0xE7, "STAB", Mode::ix, 4, Op::stab},
    {p0, 0xE8, "EORB", Mode::ix, 4, Op::eorb},
    {p0, 0xE9, "ADCB", Mode::ix, 4, Op::adcb},
    {p0, 0xEA, "ORAB", Mode::ix, 4, Op::orab},
    {p0, 0xEB, "ADDB", Mode::ix, 4, Op::addb},
    {p0, 0xEC, "LDD", Mode::ix, 5, Op::ldd},
    {p0, 0xED, "STD", Mode::ix, 5, Op::std},
    {p0, 0xEE, "LDX", Mode::ix, 5, Op::ldx},
    {p0, 0xEF, "STX", Mode::ix, 5, Op::stx},
    {p0, 0xF0, "SUBB", Mode::ext, 4, Op::subb},
    {p0, 0xF1, "CMPB", Mode::ext, 4, Op::cmpb},
    {p0, 0xF2, "SBCB", Mode::ext, 4, Op::sbcb},
    {p0, 0xF3, "ADDD", Mode::ext, 6, Op::addd},
    {p0, 0xF4, "ANDB", Mode::ext, 4, Op::andb},
    {p0, 0xF5, "BITB", Mode::ext, 4, Op::bitb},
    {p0, 0xF6, "LDAB", Mode::ext, 4, Op::ldab},
    {p0, 0xF7, "STAB", Mode::ext, 4, Op::stab},
    {p0, 0xF8, "EORB", Mode::ext, 4, Op::eorb},
    {p0, 0xF9, "ADCB", Mode::ext, 4, Op::adcb},
    {p0, 0xFA, "ORAB", Mode::ext, 4, Op::orab},
    {p0, 0xFB, "ADDB", Mode::ext, 4, Op::addb},
    {p0, 0xFC, "LDD", Mode::ext, 5, Op::ldd},
    {p0, 0xFD, "STD", Mode::ext, 5, Op::std},
    {p0, 0xFE, "LDX", Mode::ext, 5, Op::ldx},
    {p0, 0xFF, "STX", Mode::ext, 5, Op::stx},
    {p18, 0x08, "INY", Mode::inh, 4, Op::iny},
    {p18, 0x09, "DEY", Mode::inh, 4, Op::dey},
    {p18, 0x1C, "BSET", Mode::iy, 8, Op::bset},
    {p18, 0x1D, "BCLR", Mode::iy, 8, Op::bclr},
    {p18, 0x1E, "BRSET", Mode::iy, 8, Op::brset},
    {p18, 0x1F, "BRCLR", Mode::iy, 8, Op::brclr},
    {p18, 0x30, "TSY", Mode::inh, 4, Op::tsy},
    {p18, 0x35, "TYS", Mode::inh, 4, Op::tys},
    {p18, 0x38, "PULY", Mode::inh, 6, Op::puly},
    {p18, 0x3A, "ABY", Mode::inh, 4, Op::aby},
    {p18, 0x3C, "PSHY", Mode::inh, 5, Op::pshy},
    {p18, 0x60, "NEG", Mode::iy, 7, Op::neg},
    {p18, 0x63, "COM", Mode::iy, 7, Op::com},
    {p18, 0x64, "LSR", Mode::iy, 7, Op::lsr},
    {p18, 0x66, "ROR", Mode::iy, 7, Op::ror},
    {p18, 0x67, "ASR", Mode::iy, 7, Op::asr},
    {p18, 0x68, "ASL", Mode::iy, 7, Op::asl},
    {p18, 0x69, "ROL", Mode::iy, 7, Op::rol},
    {p18, 0x6A, "DEC", Mode::iy, 7, Op::dec},
    {p18, 0x6C, "INC", Mode::iy, 7, Op::inc},
    {p18, 0x6D, "TST", Mode::iy, 7, Op::tst},
    {p18, 0x6E, "JMP", Mode::iy, 4, Op::jmp},
    {p18, 0x6F, "CLR", Mode::iy, 7, Op::clr},
    {p18, 0x8C, "CPY", Mode::imm16, 5, Op::cpy},
    {p18, 0x8F, "XGDY", Mode::inh, 4, Op::xgdy},
    {p18, 0x9C, "CPY", Mode::dir, 6, Op::cpy},
    {p18, 0xA0, "SUBA", Mode::iy, 5, Op::suba},
    {p18, 0xA1, "CMPA", Mode::iy, 5, Op::cmpa},
    {p18, 0xA2, "SBCA", Mode::iy, 5, Op::sbca},
    {p18, 0xA3, "SUBD", Mode::iy, 7, Op::subd},
    {p18, 0xA4, "ANDA", Mode::iy, 5, Op::anda},
    {p18, 0xA5, "BITA", Mode::iy, 5, Op::bita},
    {p18, 0xA6, "LDAA", Mode::iy, 5, Op::ldaa},
    {p18, 0xA7, "STAA", Mode::iy, 5, Op::staa},
    {p18, 0xA8, "EORA", Mode::iy, 5, Op::eora},
    {p18, 0xA9, "ADCA", Mode::iy, 5, Op::adca},
    {p18, 0xAA, "ORAA", Mode::iy, 5, Op::oraa},
    {p18, 0xAB, "ADDA", Mode::iy, 5, Op::adda},
    {p18, 0xAC, "CPY", Mode::iy, 7, Op::cpy},
    {p18, 0xAD, "JSR", Mode::iy, 7, Op::jsr},
    {p18, 0xAE, "LDS", Mode::iy, 6, Op::lds},
    {p18, 0xAF, "STS", Mode::iy, 6, Op::sts},
    {p18, 0xBC, "CPY", Mode::ext, 7, Op::cpy},
    {p18, 0xCE, "LDY", Mode::imm16, 4, Op::ldy},
    {p18, 0xDE, "LDY", Mode::dir, 5, Op::ldy},
    {p18, 0xDF, "STY", Mode::dir, 5, Op::sty},
    {p18, 0xE0, "SUBB", Mode::iy, 5, Op::subb},
    {p18, 0xE1, "CMPB", Mode::iy, 5, Op::cmpb},
    {p18, 0xE2, "SBCB", Mode::iy, 5, Op::sbcb},
    {p18, 0xE3, "ADDD", Mode::iy, 7, Op::addd},
    {p18, 0xE4, "ANDB", Mode::iy, 5, Op::andb},
    {p18, 0xE5, "BITB", Mode::iy, 5, Op::bitb},
    {p18, 0xE6, "LDAB", Mode::iy, 5, Op::ldab},
    {p18, 0xE7, "STAB", Mode::iy, 5, Op::stab},
    {p18, 0xE8, "EORB", Mode::iy, 5, Op::eorb},
    {p18, 0xE9, "ADCB", Mode::iy, 5, Op::adcb},
    {p18, 0xEA, "ORAB", Mode::iy, 5, Op::orab},
    {p18, 0xEB, "ADDB", Mode::iy, 5, Op::addb},
    {p18, 0xEC, "LDD", Mode::iy, 6, Op::ldd},
    {p18, 0xED, "STD", Mode::iy, 6, Op::std},
    {p18, 0xEE, "LDY", Mode::iy, 6, Op::ldy},
    {p18, 0xEF, "STY", Mode::iy, 6, Op::sty},
    {p18, 0xFE, "LDY", Mode::ext, 6, Op::ldy},
    {p18, 0xFF, "STY", Mode::ext, 6, Op::sty},
    {p1a, 0x83, "CPD", Mode::imm16, 5, Op::cpd},
    {p1a, 0x93, "CPD", Mode::dir, 6, Op::cpd},
    {p1a, 0xA3, "CPD", Mode::ix, 7, Op::cpd},
    {p1a, 0xAC, "CPY", Mode::ix, 7, Op::cpy},
    {p1a, 0xB3, "CPD", Mode::ext, 7, Op::cpd},
    {p1a, 0xEE, "LDY", Mode::ix, 6, Op::ldy},
    {p1a, 0xEF, "STY", Mode::ix, 6, Op::sty},
    {pcd, 0xA3, "CPD", Mode::iy, 7, Op::cpd},
    {pcd, 0xAC, "CPX", Mode::iy, 7, Op::cpx},
    {pcd, 0xEE, "LDX", Mode::iy, 6, Op::ldx},
    {pcd, 0xEF, "STX", Mode::iy, 6, Op::stx},
};
constexpr int op_row_count = sizeof(op_rows) / sizeof(op_rows[0]);
static_assert(op_row_count == 308, "one row per defined opcode of the four pages");

// Index of a page in the decode tables: 0 none, 1 $18, 2 $1A, 3 $CD.
constexpr int page_index(uint8_t page) {
    return page == p18 ? 1 : page == p1a ? 2 : page == pcd ? 3 : 0;
}

// Row number of (page, opcode), or -1 where the opcode is not defined.
struct DecodeTable {
    std::array<std::array<int16_t, 256>, 4> row{};
    constexpr DecodeTable() {
        for (auto& p : row) p.fill(-1);
        for (int i = 0; i < op_row_count; ++i)
            row[page_index(op_rows[i].page)][op_rows[i].opcode] = int16_t(i);
    }
};
inline constexpr DecodeTable decode_table{};

// Number of bytes of an instruction of the given row, prebyte included.
constexpr int op_length(const OpRow& r) {
    int n = (r.page ? 2 : 1);
    switch (r.mode) {
    case Mode::inh: case Mode::acca: case Mode::accb: break;
    case Mode::imm16: case Mode::ext: n += 2; break;
    default: n += 1; break;
    }
    if (r.op == Op::bset || r.op == Op::bclr) n += 1;
    if (r.op == Op::brset || r.op == Op::brclr) n += 2;
    return n;
}

} // namespace kvt::board
