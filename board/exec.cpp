// The instruction interpreter: one handler per row of the opcode table,
// generated at compile time from the row's operation and addressing mode,
// and the run loop that dispatches to them.
//
// A handler adds the row's cycles, computes its operand from the mode and
// calls the operation's ALU function. While the loop runs, the registers,
// the cycle count and the instruction count live in a local `Core` the
// compiler keeps in host registers; they are written back to the chip
// (`spill`) before anything outside the interpreter runs: a register-block
// access, an interrupt entry, the event handling. The loop runs handlers
// until the cycle count reaches `next_event_`, the earliest moment anything
// else (a timer deadline, a stimulus, the end of the run, a request to stop)
// needs attention; then `events()` brings the peripherals up to date and
// takes interrupts. The fast loop is threaded (every opcode dispatches the
// next one itself); the debug loop checks breakpoints and the instruction
// budget before each instruction.
#include "board/alu.h"
#include "board/cpu.h"
#include "board/optable.h"

namespace kvt::board {

// The CPU state the interpreter works on between two spills.
struct Core {
    Regs r;          // registers, PC included
    uint64_t cyc;    // E-cycles since power-on
    uint64_t icount; // instructions executed
};

// Helpers of the handlers are forced inline into them.
#define KVT_HOT [[gnu::always_inline]] static inline

struct Exec {
    KVT_HOT void spill(Mcu& m, const Core& c) {
        m.regs = c.r;
        m.cyc_ = c.cyc;
        m.icount_ = c.icount;
    }
    KVT_HOT void fill(Mcu& m, Core& c) {
        c.r = m.regs;
        c.cyc = m.cyc_;
        c.icount = m.icount_;
    }

    KVT_HOT uint8_t rd(Mcu& m, Core& c, uint16_t a) {
        if (!(m.attr_[a] & Mcu::rslow)) return m.mem_[a];
        spill(m, c);
        return m.read_slow(a);
    }
    KVT_HOT void wr(Mcu& m, Core& c, uint16_t a, uint8_t v) {
        if (!m.attr_[a]) {
            m.mem_[a] = v;
            return;
        }
        spill(m, c);
        m.write_slow(a, v);
    }
    KVT_HOT uint8_t fetch(Mcu& m, Core& c) {
        uint16_t a = c.r.pc++;
        uint8_t at = m.attr_[a];
        if (!(at & (Mcu::a_absent | Mcu::a_io))) return m.mem_[a];
        if (!(at & Mcu::a_io)) return 0xFF;
        spill(m, c);
        return m.io_read(uint8_t(a - m.reg_base_));
    }
    // The opcode fetch of an instruction; -1 when a breakpoint stops the run
    // before it (PC and the counts then as before the instruction).
    KVT_HOT int fetch_op(Mcu& m, Core& c) {
        uint16_t a = c.r.pc;
        if (!(m.attr_[a] & (Mcu::a_absent | Mcu::a_io | Mcu::a_break))) {
            c.r.pc = uint16_t(a + 1);
            return m.mem_[a];
        }
        return fetch_op_slow(m, c);
    }
    [[gnu::noinline]] static int fetch_op_slow(Mcu& m, Core& c) {
        uint16_t a = c.r.pc;
        if (m.attr_[a] & Mcu::a_break) {
            spill(m, c);
            if (m.break_before(a, c.icount)) {
                --c.icount;
                m.icount_ = c.icount;
                return -1;
            }
        }
        return fetch(m, c);
    }
    KVT_HOT uint16_t fetch16(Mcu& m, Core& c) {
        uint8_t hi = fetch(m, c);
        return uint16_t(hi << 8 | fetch(m, c));
    }
    KVT_HOT uint16_t read16(Mcu& m, Core& c, uint16_t a) {
        uint8_t hi = rd(m, c, a);
        return uint16_t(hi << 8 | rd(m, c, uint16_t(a + 1)));
    }
    KVT_HOT void write16(Mcu& m, Core& c, uint16_t a, uint16_t v) {
        wr(m, c, a, uint8_t(v >> 8));
        wr(m, c, uint16_t(a + 1), uint8_t(v));
    }
    KVT_HOT void push8(Mcu& m, Core& c, uint8_t v) { wr(m, c, c.r.sp--, v); }
    KVT_HOT void push16(Mcu& m, Core& c, uint16_t v) {
        push8(m, c, uint8_t(v));
        push8(m, c, uint8_t(v >> 8));
    }
    KVT_HOT uint8_t pull8(Mcu& m, Core& c) { return rd(m, c, ++c.r.sp); }
    KVT_HOT uint16_t pull16(Mcu& m, Core& c) {
        uint8_t hi = pull8(m, c);
        return uint16_t(hi << 8 | pull8(m, c));
    }

    template <Mode M> KVT_HOT uint16_t ea(Mcu& m, Core& c) {
        if constexpr (M == Mode::dir) return fetch(m, c);
        else if constexpr (M == Mode::ext) return fetch16(m, c);
        else if constexpr (M == Mode::ix) return uint16_t(c.r.x + fetch(m, c));
        else if constexpr (M == Mode::iy) return uint16_t(c.r.y + fetch(m, c));
        else static_assert(M == Mode::dir, "mode without effective address");
    }
    template <Mode M> KVT_HOT uint8_t opnd8(Mcu& m, Core& c) {
        if constexpr (M == Mode::imm8) return fetch(m, c);
        else return rd(m, c, ea<M>(m, c));
    }
    template <Mode M> KVT_HOT uint16_t opnd16(Mcu& m, Core& c) {
        if constexpr (M == Mode::imm16) return fetch16(m, c);
        else return read16(m, c, ea<M>(m, c));
    }

    KVT_HOT void branch(Mcu& m, Core& c, bool take) {
        int8_t off = int8_t(fetch(m, c));
        if (take) c.r.pc = uint16_t(c.r.pc + off);
    }

    // Read-modify-write on an accumulator or on memory.
    template <Mode M, typename F> KVT_HOT void rmw(Mcu& m, Core& c, F f) {
        if constexpr (M == Mode::acca) c.r.a = f(c.r.a);
        else if constexpr (M == Mode::accb) c.r.b = f(c.r.b);
        else {
            uint16_t a = ea<M>(m, c);
            wr(m, c, a, f(rd(m, c, a)));
        }
    }

    // A request that the instruction itself raises (SWI, illegal opcode),
    // on the spilled state with regs.pc after the opcode. `start` is the
    // instruction's address, `cyc` the cycles charged for it.
    static void sync_trap(Mcu& m, Source s, uint16_t start, unsigned cyc) {
        if (m.trapped & bit(s)) {
            m.cyc_ -= cyc;
            m.regs.pc = start;
            StopInfo si;
            si.cause = StopCause::trap;
            si.source = s;
            si.address = start;
            m.stop_run(si);
            return;
        }
        m.enter_interrupt(s, true);
    }

    // Operations that leave the interpreter's state: they run on the
    // spilled registers.
    static void swi(Mcu& m, Core& c, unsigned cyc) {
        spill(m, c);
        sync_trap(m, Source::swi, uint16_t(m.regs.pc - 1), cyc);
        fill(m, c);
    }
    static void illegal(Mcu& m, Core& c, unsigned len) {
        c.cyc += 14;
        spill(m, c);
        sync_trap(m, Source::illegal, uint16_t(m.regs.pc - len), 14);
        fill(m, c);
    }
    static void rti(Mcu& m, Core& c) {
        Regs& r = c.r;
        uint8_t cc = pull8(m, c);
        r.ccr = uint8_t(r.ccr & ccr::X ? cc : (cc & ~ccr::X)); // X cannot be set
        r.b = pull8(m, c);
        r.a = pull8(m, c);
        r.x = pull16(m, c);
        r.y = pull16(m, c);
        r.pc = pull16(m, c);
        m.next_event_ = 0; // the masks may have opened
    }
    static void stop(Mcu& m, Core& c) {
        if (c.r.ccr & ccr::S) return; // STOP disabled: a no-op
        spill(m, c);
        m.state_ = CpuState::stopped;
        m.freeze_ = m.cyc_;
        m.next_event_ = 0;
        if (m.stop_on_stop_) {
            StopInfo si;
            si.cause = StopCause::stop;
            si.address = m.regs.pc;
            m.stop_run(si);
        }
    }

    template <int R> static void h(Mcu& m, Core& c);
    template <int P, int N> static void op(Mcu& m, Core& c);
    template <int P> static void page(Mcu& m, Core& c);
    static void step(Mcu& m, Core& c);
};

template <int R> [[gnu::always_inline]] inline void Exec::h(Mcu& m, Core& c) {
    constexpr OpRow row = op_rows[R];
    constexpr Op O = row.op;
    constexpr Mode M = row.mode;
    constexpr unsigned len = row.page ? 2 : 1; // prebyte and opcode
    Regs& r = c.r;
    c.cyc += row.cycles;
    namespace A = alu;
    // The condition codes are worked on in a local the compiler can keep in a
    // host register while memory is written; the special operations that
    // reach them otherwise write them back themselves.
    if constexpr (O == Op::test) {
        if (!m.test_mode) {
            c.cyc -= row.cycles;
            illegal(m, c, len);
        } else {
            r.pc = uint16_t(r.pc - len); // drives the address bus forever
        }
        return;
    } else if constexpr (O == Op::swi) {
        swi(m, c, row.cycles);
        return;
    } else if constexpr (O == Op::rti) {
        rti(m, c);
        return;
    } else if constexpr (O == Op::stop) {
        stop(m, c);
        return;
    }
    uint8_t cc = r.ccr;
    if constexpr (O == Op::nop) {}
    else if constexpr (O == Op::idiv) { A::idiv(r); cc = r.ccr; }
    else if constexpr (O == Op::fdiv) { A::fdiv(r); cc = r.ccr; }
    else if constexpr (O == Op::lsrd) r.set_d(A::lsr16(cc, r.d()));
    else if constexpr (O == Op::asld) r.set_d(A::asl16(cc, r.d()));
    else if constexpr (O == Op::tap) {
        cc = uint8_t(cc & ccr::X ? r.a : (r.a & ~ccr::X));
        m.next_event_ = 0;
    }
    else if constexpr (O == Op::tpa) r.a = cc;
    else if constexpr (O == Op::inx) { ++r.x; A::flag(cc, ccr::Z, r.x == 0); }
    else if constexpr (O == Op::iny) { ++r.y; A::flag(cc, ccr::Z, r.y == 0); }
    else if constexpr (O == Op::dex) { --r.x; A::flag(cc, ccr::Z, r.x == 0); }
    else if constexpr (O == Op::dey) { --r.y; A::flag(cc, ccr::Z, r.y == 0); }
    else if constexpr (O == Op::clv) cc &= uint8_t(~ccr::V);
    else if constexpr (O == Op::sev) cc |= ccr::V;
    else if constexpr (O == Op::clc) cc &= uint8_t(~ccr::C);
    else if constexpr (O == Op::sec) cc |= ccr::C;
    else if constexpr (O == Op::cli) { cc &= uint8_t(~ccr::I); m.next_event_ = 0; }
    else if constexpr (O == Op::sei) cc |= ccr::I;
    else if constexpr (O == Op::sba) r.a = A::sub8(cc, r.a, r.b, false);
    else if constexpr (O == Op::cba) A::sub8(cc, r.a, r.b, false);
    else if constexpr (O == Op::tab) r.b = A::move8(cc, r.a);
    else if constexpr (O == Op::tba) r.a = A::move8(cc, r.b);
    else if constexpr (O == Op::daa) r.a = A::daa(cc, r.a);
    else if constexpr (O == Op::aba) r.a = A::add8(cc, r.a, r.b, false);
    else if constexpr (O == Op::tsx) r.x = uint16_t(r.sp + 1);
    else if constexpr (O == Op::tsy) r.y = uint16_t(r.sp + 1);
    else if constexpr (O == Op::txs) r.sp = uint16_t(r.x - 1);
    else if constexpr (O == Op::tys) r.sp = uint16_t(r.y - 1);
    else if constexpr (O == Op::ins) ++r.sp;
    else if constexpr (O == Op::des) --r.sp;
    else if constexpr (O == Op::pula) r.a = pull8(m, c);
    else if constexpr (O == Op::pulb) r.b = pull8(m, c);
    else if constexpr (O == Op::pulx) r.x = pull16(m, c);
    else if constexpr (O == Op::puly) r.y = pull16(m, c);
    else if constexpr (O == Op::psha) push8(m, c, r.a);
    else if constexpr (O == Op::pshb) push8(m, c, r.b);
    else if constexpr (O == Op::pshx) push16(m, c, r.x);
    else if constexpr (O == Op::pshy) push16(m, c, r.y);
    else if constexpr (O == Op::rts) r.pc = pull16(m, c);
    else if constexpr (O == Op::abx) r.x = uint16_t(r.x + r.b);
    else if constexpr (O == Op::aby) r.y = uint16_t(r.y + r.b);
    else if constexpr (O == Op::mul) { A::mul(r); cc = r.ccr; }
    else if constexpr (O == Op::wai) {
        push16(m, c, r.pc);
        push16(m, c, r.y);
        push16(m, c, r.x);
        push8(m, c, r.a);
        push8(m, c, r.b);
        push8(m, c, cc);
        m.state_ = CpuState::waiting;
        m.next_event_ = 0;
    }
    else if constexpr (O == Op::xgdx) { uint16_t t = r.x; r.x = r.d(); r.set_d(t); }
    else if constexpr (O == Op::xgdy) { uint16_t t = r.y; r.y = r.d(); r.set_d(t); }
    // Branches.
    else if constexpr (O == Op::bra) branch(m, c, true);
    else if constexpr (O == Op::brn) branch(m, c, false);
    else if constexpr (O == Op::bhi) branch(m, c, !(cc & (ccr::C | ccr::Z)));
    else if constexpr (O == Op::bls) branch(m, c, cc & (ccr::C | ccr::Z));
    else if constexpr (O == Op::bcc) branch(m, c, !(cc & ccr::C));
    else if constexpr (O == Op::bcs) branch(m, c, cc & ccr::C);
    else if constexpr (O == Op::bne) branch(m, c, !(cc & ccr::Z));
    else if constexpr (O == Op::beq) branch(m, c, cc & ccr::Z);
    else if constexpr (O == Op::bvc) branch(m, c, !(cc & ccr::V));
    else if constexpr (O == Op::bvs) branch(m, c, cc & ccr::V);
    else if constexpr (O == Op::bpl) branch(m, c, !(cc & ccr::N));
    else if constexpr (O == Op::bmi) branch(m, c, cc & ccr::N);
    else if constexpr (O == Op::bge) branch(m, c, !(cc & ccr::N) == !(cc & ccr::V));
    else if constexpr (O == Op::blt) branch(m, c, !(cc & ccr::N) != !(cc & ccr::V));
    else if constexpr (O == Op::bgt) branch(m, c, !(cc & ccr::Z) && !(cc & ccr::N) == !(cc & ccr::V));
    else if constexpr (O == Op::ble) branch(m, c, (cc & ccr::Z) || !(cc & ccr::N) != !(cc & ccr::V));
    else if constexpr (O == Op::bsr) {
        int8_t off = int8_t(fetch(m, c));
        push16(m, c, r.pc);
        r.pc = uint16_t(r.pc + off);
    }
    // Bit manipulation.
    else if constexpr (O == Op::bset || O == Op::bclr) {
        uint16_t a = ea<M>(m, c);
        uint8_t mask = fetch(m, c);
        uint8_t v = rd(m, c, a);
        v = O == Op::bset ? uint8_t(v | mask) : uint8_t(v & ~mask);
        wr(m, c, a, A::move8(cc, v));
    }
    else if constexpr (O == Op::brset || O == Op::brclr) {
        uint16_t a = ea<M>(m, c);
        uint8_t mask = fetch(m, c);
        uint8_t v = rd(m, c, a);
        branch(m, c, O == Op::brset ? (~v & mask) == 0 : (v & mask) == 0);
    }
    // Read-modify-write group.
    else if constexpr (O == Op::neg) rmw<M>(m, c, [&](uint8_t v) { return A::neg8(cc, v); });
    else if constexpr (O == Op::com) rmw<M>(m, c, [&](uint8_t v) { return A::com8(cc, v); });
    else if constexpr (O == Op::lsr) rmw<M>(m, c, [&](uint8_t v) { return A::lsr8(cc, v); });
    else if constexpr (O == Op::ror) rmw<M>(m, c, [&](uint8_t v) { return A::ror8(cc, v); });
    else if constexpr (O == Op::asr) rmw<M>(m, c, [&](uint8_t v) { return A::asr8(cc, v); });
    else if constexpr (O == Op::asl) rmw<M>(m, c, [&](uint8_t v) { return A::asl8(cc, v); });
    else if constexpr (O == Op::rol) rmw<M>(m, c, [&](uint8_t v) { return A::rol8(cc, v); });
    else if constexpr (O == Op::dec) rmw<M>(m, c, [&](uint8_t v) { return A::dec8(cc, v); });
    else if constexpr (O == Op::inc) rmw<M>(m, c, [&](uint8_t v) { return A::inc8(cc, v); });
    else if constexpr (O == Op::tst) {
        if constexpr (M == Mode::acca) A::tst8(cc, r.a);
        else if constexpr (M == Mode::accb) A::tst8(cc, r.b);
        else A::tst8(cc, rd(m, c, ea<M>(m, c)));
    }
    else if constexpr (O == Op::clr) {
        if constexpr (M == Mode::acca) r.a = A::clr8(cc);
        else if constexpr (M == Mode::accb) r.b = A::clr8(cc);
        else wr(m, c, ea<M>(m, c), A::clr8(cc));
    }
    else if constexpr (O == Op::jmp) r.pc = ea<M>(m, c);
    else if constexpr (O == Op::jsr) {
        uint16_t a = ea<M>(m, c);
        push16(m, c, r.pc);
        r.pc = a;
    }
    // 8-bit memory group.
    else if constexpr (O == Op::suba) r.a = A::sub8(cc, r.a, opnd8<M>(m, c), false);
    else if constexpr (O == Op::subb) r.b = A::sub8(cc, r.b, opnd8<M>(m, c), false);
    else if constexpr (O == Op::cmpa) A::sub8(cc, r.a, opnd8<M>(m, c), false);
    else if constexpr (O == Op::cmpb) A::sub8(cc, r.b, opnd8<M>(m, c), false);
    else if constexpr (O == Op::sbca) r.a = A::sub8(cc, r.a, opnd8<M>(m, c), cc & ccr::C);
    else if constexpr (O == Op::sbcb) r.b = A::sub8(cc, r.b, opnd8<M>(m, c), cc & ccr::C);
    else if constexpr (O == Op::anda) r.a = A::move8(cc, uint8_t(r.a & opnd8<M>(m, c)));
    else if constexpr (O == Op::andb) r.b = A::move8(cc, uint8_t(r.b & opnd8<M>(m, c)));
    else if constexpr (O == Op::bita) A::move8(cc, uint8_t(r.a & opnd8<M>(m, c)));
    else if constexpr (O == Op::bitb) A::move8(cc, uint8_t(r.b & opnd8<M>(m, c)));
    else if constexpr (O == Op::ldaa) r.a = A::move8(cc, opnd8<M>(m, c));
    else if constexpr (O == Op::ldab) r.b = A::move8(cc, opnd8<M>(m, c));
    else if constexpr (O == Op::staa) wr(m, c, ea<M>(m, c), A::move8(cc, r.a));
    else if constexpr (O == Op::stab) wr(m, c, ea<M>(m, c), A::move8(cc, r.b));
    else if constexpr (O == Op::eora) r.a = A::move8(cc, uint8_t(r.a ^ opnd8<M>(m, c)));
    else if constexpr (O == Op::eorb) r.b = A::move8(cc, uint8_t(r.b ^ opnd8<M>(m, c)));
    else if constexpr (O == Op::adca) r.a = A::add8(cc, r.a, opnd8<M>(m, c), cc & ccr::C);
    else if constexpr (O == Op::adcb) r.b = A::add8(cc, r.b, opnd8<M>(m, c), cc & ccr::C);
    else if constexpr (O == Op::oraa) r.a = A::move8(cc, uint8_t(r.a | opnd8<M>(m, c)));
    else if constexpr (O == Op::orab) r.b = A::move8(cc, uint8_t(r.b | opnd8<M>(m, c)));
    else if constexpr (O == Op::adda) r.a = A::add8(cc, r.a, opnd8<M>(m, c), false);
    else if constexpr (O == Op::addb) r.b = A::add8(cc, r.b, opnd8<M>(m, c), false);
    // 16-bit memory group.
    else if constexpr (O == Op::subd) r.set_d(A::sub16(cc, r.d(), opnd16<M>(m, c)));
    else if constexpr (O == Op::addd) r.set_d(A::add16(cc, r.d(), opnd16<M>(m, c)));
    else if constexpr (O == Op::cpd) A::sub16(cc, r.d(), opnd16<M>(m, c));
    else if constexpr (O == Op::cpx) A::sub16(cc, r.x, opnd16<M>(m, c));
    else if constexpr (O == Op::cpy) A::sub16(cc, r.y, opnd16<M>(m, c));
    else if constexpr (O == Op::ldd) r.set_d(A::move16(cc, opnd16<M>(m, c)));
    else if constexpr (O == Op::ldx) r.x = A::move16(cc, opnd16<M>(m, c));
    else if constexpr (O == Op::ldy) r.y = A::move16(cc, opnd16<M>(m, c));
    else if constexpr (O == Op::lds) r.sp = A::move16(cc, opnd16<M>(m, c));
    else if constexpr (O == Op::std) write16(m, c, ea<M>(m, c), A::move16(cc, r.d()));
    else if constexpr (O == Op::stx) write16(m, c, ea<M>(m, c), A::move16(cc, r.x));
    else if constexpr (O == Op::sty) write16(m, c, ea<M>(m, c), A::move16(cc, r.y));
    else if constexpr (O == Op::sts) write16(m, c, ea<M>(m, c), A::move16(cc, r.sp));
    else static_assert(O == Op::test || O == Op::swi || O == Op::rti || O == Op::stop,
                       "operation without handler");
    r.ccr = cc;
}

// Opcode N of page P (0 none, 1 $18, 2 $1A, 3 $CD): its row's handler, a
// prebyte, or the illegal opcode trap.
template <int P, int N> [[gnu::always_inline]] inline void Exec::op(Mcu& m, Core& c) {
    constexpr int row = decode_table.row[P][N];
    if constexpr (P == 0 && N == p18) page<1>(m, c);
    else if constexpr (P == 0 && N == p1a) page<2>(m, c);
    else if constexpr (P == 0 && N == pcd) page<3>(m, c);
    else if constexpr (row < 0) illegal(m, c, P ? 2 : 1);
    else h<row>(m, c);
}

#define KVT_C(p, h, l) case 0x##h##l: Exec::op<p, 0x##h##l>(m, c); break;
#define KVT_CROW(p, h)                                                                     \
    KVT_C(p, h, 0) KVT_C(p, h, 1) KVT_C(p, h, 2) KVT_C(p, h, 3) KVT_C(p, h, 4) KVT_C(p, h, 5) \
    KVT_C(p, h, 6) KVT_C(p, h, 7) KVT_C(p, h, 8) KVT_C(p, h, 9) KVT_C(p, h, A) KVT_C(p, h, B) \
    KVT_C(p, h, C) KVT_C(p, h, D) KVT_C(p, h, E) KVT_C(p, h, F)
#define KVT_CPAGE(p)                                                                        \
    KVT_CROW(p, 0) KVT_CROW(p, 1) KVT_CROW(p, 2) KVT_CROW(p, 3) KVT_CROW(p, 4) KVT_CROW(p, 5) \
    KVT_CROW(p, 6) KVT_CROW(p, 7) KVT_CROW(p, 8) KVT_CROW(p, 9) KVT_CROW(p, A) KVT_CROW(p, B) \
    KVT_CROW(p, C) KVT_CROW(p, D) KVT_CROW(p, E) KVT_CROW(p, F)

// The opcode after a prebyte, dispatched by a switch over all 256 values.
// Kept out of line: prebyte instructions are rarer, and one copy of each
// page keeps the interpreter's code (and its compile time) small.
template <int P> [[gnu::noinline]] void Exec::page(Mcu& m, Core& c) {
    switch (fetch(m, c)) {
        KVT_CPAGE(P)
    }
}

// One instruction of the page without prebyte, for the checking loop.
[[gnu::noinline]] void Exec::step(Mcu& m, Core& c) {
    switch (fetch(m, c)) {
        KVT_CPAGE(0)
    }
}

#undef KVT_CPAGE
#undef KVT_CROW
#undef KVT_C
#undef KVT_HOT

template <> void Mcu::loop<true>() {
    Core c;
    for (;;) {
        if (cyc_ >= next_event_) {
            events();
            if (stop_flag_) return;
            if (state_ != CpuState::running) continue;
        }
        if (insn_end_ && icount_ >= insn_end_) {
            StopInfo si;
            si.cause = StopCause::instructions;
            stop_run(si);
            return;
        }
        if ((attr_[regs.pc] & a_break) && !skip_bp_) {
            for (int i = 0; i < breakpoint_slots; ++i)
                if (breakpoints[size_t(i)] == regs.pc) {
                    StopInfo si;
                    si.cause = StopCause::breakpoint;
                    si.address = regs.pc;
                    si.index = i;
                    stop_run(si);
                    return;
                }
        }
        skip_bp_ = false;
        if (hw_break.enabled && (hw_break.kinds & access::fetch) &&
            (hw_break.any_address || hw_break.address == regs.pc) &&
            (hw_break.any_data || hw_break.data == mem_[regs.pc])) {
            StopInfo si;
            si.cause = StopCause::hw_break;
            si.address = regs.pc;
            si.data = mem_[regs.pc];
            si.kind = access::fetch;
            stop_run(si);
            return;
        }
        Exec::fill(*this, c);
        ++c.icount;
        Exec::step(*this, c);
        Exec::spill(*this, c);
        if (stop_flag_) return;
    }
}

// Labels of the threaded loop: op_XX runs opcode $XX of the page without
// prebyte, then dispatches the next opcode itself, so every opcode has its
// own indirect jump (and its own branch prediction).
#define KVT_L(h, l) op_##h##l:                                        \
    Exec::op<0, 0x##h##l>(*this, c);                                  \
    if (c.cyc < next_event_) {                                        \
        ++c.icount;                                                   \
        int next = Exec::fetch_op(*this, c);                          \
        if (next >= 0) goto *labels[next];                            \
        return;                                                       \
    }                                                                 \
    continue;
#define KVT_ROW(h)                                                                       \
    KVT_L(h, 0) KVT_L(h, 1) KVT_L(h, 2) KVT_L(h, 3) KVT_L(h, 4) KVT_L(h, 5) KVT_L(h, 6) \
    KVT_L(h, 7) KVT_L(h, 8) KVT_L(h, 9) KVT_L(h, A) KVT_L(h, B) KVT_L(h, C) KVT_L(h, D) \
    KVT_L(h, E) KVT_L(h, F)
#define KVT_A(h, l) &&op_##h##l,
#define KVT_AROW(h)                                                                      \
    KVT_A(h, 0) KVT_A(h, 1) KVT_A(h, 2) KVT_A(h, 3) KVT_A(h, 4) KVT_A(h, 5) KVT_A(h, 6) \
    KVT_A(h, 7) KVT_A(h, 8) KVT_A(h, 9) KVT_A(h, A) KVT_A(h, B) KVT_A(h, C) KVT_A(h, D) \
    KVT_A(h, E) KVT_A(h, F)
#define KVT_ALL(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(A) X(B) X(C) X(D) X(E) X(F)

template <> void Mcu::loop<false>() {
    static void* const labels[256] = {KVT_ALL(KVT_AROW)};
    Core c;
    Exec::fill(*this, c);
    for (;;) {
        if (c.cyc >= next_event_) {
            Exec::spill(*this, c);
            events();
            Exec::fill(*this, c);
            if (stop_flag_) return;
            if (state_ != CpuState::running) continue;
        }
        ++c.icount;
        {
            int first = Exec::fetch_op(*this, c);
            if (first < 0) return;
            goto *labels[first];
        }
        KVT_ALL(KVT_ROW)
    }
}

#undef KVT_ALL
#undef KVT_AROW
#undef KVT_A
#undef KVT_ROW
#undef KVT_L

void Mcu::take_interrupt_sync(Source s) {
    // PC is at the instruction that raises it: step over it as the CPU does.
    uint16_t pc = regs.pc;
    uint8_t op = mem_[pc];
    int len = 1;
    if (op == p18 || op == p1a || op == pcd) len = 2;
    regs.pc = uint16_t(pc + len);
    cyc_ += 14;
    enter_interrupt(s, true);
}

} // namespace kvt::board
