// The arithmetic and logic operations of the 68HC11, one function per
// operation, shared by every addressing mode and register that uses it.
//
// Each function takes its operands by value and the condition-code register
// by reference, sets the flags the instruction table gives for it and leaves
// the others alone.
#pragma once

#include <cstdint>

#include "board/cpu.h"

namespace kvt::board::alu {

// Every operation is forced inline: they are the bodies of the interpreter.
#define KVT_ALU [[gnu::always_inline]] inline

KVT_ALU void nz8(uint8_t& cc, uint8_t r) {
    cc = uint8_t((cc & ~(ccr::N | ccr::Z)) | (r & 0x80 ? ccr::N : 0) | (r == 0 ? ccr::Z : 0));
}
KVT_ALU void nz16(uint8_t& cc, uint16_t r) {
    cc = uint8_t((cc & ~(ccr::N | ccr::Z)) | (r & 0x8000 ? ccr::N : 0) | (r == 0 ? ccr::Z : 0));
}
KVT_ALU void flag(uint8_t& cc, uint8_t f, bool on) { cc = uint8_t(on ? cc | f : cc & ~f); }

// Loads, stores, AND, OR, EOR, BIT, TST on 8 or 16 bits: N Z, V cleared.
KVT_ALU uint8_t move8(uint8_t& cc, uint8_t v) { nz8(cc, v); cc &= uint8_t(~ccr::V); return v; }
KVT_ALU uint16_t move16(uint8_t& cc, uint16_t v) { nz16(cc, v); cc &= uint8_t(~ccr::V); return v; }

// ADD, ADC, ABA: H N Z V C.
KVT_ALU uint8_t add8(uint8_t& cc, uint8_t a, uint8_t b, bool carry) {
    unsigned r = unsigned(a) + b + (carry ? 1 : 0);
    uint8_t res = uint8_t(r);
    nz8(cc, res);
    flag(cc, ccr::H, ((a & 0x0F) + (b & 0x0F) + (carry ? 1 : 0)) > 0x0F);
    flag(cc, ccr::V, ((a ^ res) & (b ^ res) & 0x80) != 0);
    flag(cc, ccr::C, r > 0xFF);
    return res;
}
// SUB, SBC, CMP, SBA, CBA: N Z V C (H untouched).
KVT_ALU uint8_t sub8(uint8_t& cc, uint8_t a, uint8_t b, bool borrow) {
    unsigned r = unsigned(a) - b - (borrow ? 1 : 0);
    uint8_t res = uint8_t(r);
    nz8(cc, res);
    flag(cc, ccr::V, ((a ^ b) & (a ^ res) & 0x80) != 0);
    flag(cc, ccr::C, unsigned(b) + (borrow ? 1 : 0) > a);
    return res;
}
// ADDD: N Z V C.
KVT_ALU uint16_t add16(uint8_t& cc, uint16_t a, uint16_t b) {
    uint32_t r = uint32_t(a) + b;
    uint16_t res = uint16_t(r);
    nz16(cc, res);
    flag(cc, ccr::V, ((a ^ res) & (b ^ res) & 0x8000) != 0);
    flag(cc, ccr::C, r > 0xFFFF);
    return res;
}
// SUBD, CPD, CPX, CPY: N Z V C.
KVT_ALU uint16_t sub16(uint8_t& cc, uint16_t a, uint16_t b) {
    uint16_t res = uint16_t(a - b);
    nz16(cc, res);
    flag(cc, ccr::V, ((a ^ b) & (a ^ res) & 0x8000) != 0);
    flag(cc, ccr::C, b > a);
    return res;
}

// Read-modify-write group.
KVT_ALU uint8_t neg8(uint8_t& cc, uint8_t v) {
    uint8_t r = uint8_t(0 - v);
    nz8(cc, r);
    flag(cc, ccr::V, r == 0x80);
    flag(cc, ccr::C, r != 0);
    return r;
}
KVT_ALU uint8_t com8(uint8_t& cc, uint8_t v) {
    uint8_t r = uint8_t(~v);
    move8(cc, r);
    cc |= ccr::C;
    return r;
}
// Shifts: C from the bit shifted out, V = N xor C.
KVT_ALU void shift_nvc(uint8_t& cc, bool n, bool c) {
    flag(cc, ccr::C, c);
    flag(cc, ccr::V, n != c);
}
KVT_ALU uint8_t lsr8(uint8_t& cc, uint8_t v) {
    uint8_t r = uint8_t(v >> 1);
    nz8(cc, r);
    shift_nvc(cc, false, v & 1);
    return r;
}
KVT_ALU uint8_t asr8(uint8_t& cc, uint8_t v) {
    uint8_t r = uint8_t((v >> 1) | (v & 0x80));
    nz8(cc, r);
    shift_nvc(cc, r & 0x80, v & 1);
    return r;
}
KVT_ALU uint8_t asl8(uint8_t& cc, uint8_t v) {
    uint8_t r = uint8_t(v << 1);
    nz8(cc, r);
    shift_nvc(cc, r & 0x80, v & 0x80);
    return r;
}
KVT_ALU uint8_t rol8(uint8_t& cc, uint8_t v) {
    uint8_t r = uint8_t((v << 1) | (cc & ccr::C));
    nz8(cc, r);
    shift_nvc(cc, r & 0x80, v & 0x80);
    return r;
}
KVT_ALU uint8_t ror8(uint8_t& cc, uint8_t v) {
    uint8_t r = uint8_t((v >> 1) | ((cc & ccr::C) ? 0x80 : 0));
    nz8(cc, r);
    shift_nvc(cc, r & 0x80, v & 1);
    return r;
}
KVT_ALU uint8_t dec8(uint8_t& cc, uint8_t v) {
    uint8_t r = uint8_t(v - 1);
    nz8(cc, r);
    flag(cc, ccr::V, r == 0x7F);
    return r;
}
KVT_ALU uint8_t inc8(uint8_t& cc, uint8_t v) {
    uint8_t r = uint8_t(v + 1);
    nz8(cc, r);
    flag(cc, ccr::V, r == 0x80);
    return r;
}
KVT_ALU uint8_t tst8(uint8_t& cc, uint8_t v) {
    move8(cc, v);
    cc &= uint8_t(~ccr::C);
    return v;
}
KVT_ALU uint8_t clr8(uint8_t& cc) {
    cc = uint8_t((cc & ~(ccr::N | ccr::V | ccr::C)) | ccr::Z);
    return 0;
}
KVT_ALU uint16_t lsr16(uint8_t& cc, uint16_t v) {
    uint16_t r = uint16_t(v >> 1);
    nz16(cc, r);
    shift_nvc(cc, false, v & 1);
    return r;
}
KVT_ALU uint16_t asl16(uint8_t& cc, uint16_t v) {
    uint16_t r = uint16_t(v << 1);
    nz16(cc, r);
    shift_nvc(cc, r & 0x8000, v & 0x8000);
    return r;
}

// DAA: corrects A after a BCD addition from C, H and the two nibbles.
// N Z C are set from the result (C stays set once set); V is left as it was.
KVT_ALU uint8_t daa(uint8_t& cc, uint8_t a) {
    unsigned hi = a >> 4, lo = a & 0x0F;
    bool c = cc & ccr::C, h = cc & ccr::H;
    unsigned corr = 0;
    bool cout = c;
    if (h || lo > 9) corr |= 0x06;
    if (c || hi > 9 || (hi >= 9 && lo > 9)) { corr |= 0x60; cout = true; }
    uint8_t r = uint8_t(a + corr);
    nz8(cc, r);
    flag(cc, ccr::C, cout);
    return r;
}

// MUL: D = A x B; C = bit 7 of the result (rounds D to A).
KVT_ALU void mul(Regs& r) {
    uint16_t d = uint16_t(r.a * r.b);
    r.set_d(d);
    flag(r.ccr, ccr::C, d & 0x80);
}
// IDIV: X = D / X, D = remainder. Z from the quotient, V cleared, C set on a
// zero divisor, which gives quotient $FFFF and leaves D unchanged.
KVT_ALU void idiv(Regs& r) {
    uint16_t n = r.d(), d = r.x;
    r.ccr &= uint8_t(~ccr::V);
    if (d == 0) {
        r.x = 0xFFFF;
        r.ccr = uint8_t((r.ccr & ~ccr::Z) | ccr::C);
        return;
    }
    r.x = uint16_t(n / d);
    r.set_d(uint16_t(n % d));
    flag(r.ccr, ccr::Z, r.x == 0);
    r.ccr &= uint8_t(~ccr::C);
}
// FDIV: X = (D x 65536) / X, D = remainder, for D < X. V set when X <= D
// (quotient would not fit, including a zero divisor), C set on a zero
// divisor; in both cases quotient $FFFF and D unchanged.
KVT_ALU void fdiv(Regs& r) {
    uint16_t n = r.d(), d = r.x;
    flag(r.ccr, ccr::C, d == 0);
    if (d <= n) {
        r.x = 0xFFFF;
        r.ccr = uint8_t((r.ccr & ~ccr::Z) | ccr::V);
        return;
    }
    uint32_t num = uint32_t(n) << 16;
    r.x = uint16_t(num / d);
    r.set_d(uint16_t(num % d));
    flag(r.ccr, ccr::Z, r.x == 0);
    r.ccr &= uint8_t(~ccr::V);
}

#undef KVT_ALU

} // namespace kvt::board::alu
