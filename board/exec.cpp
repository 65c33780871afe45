// The instruction interpreter: one handler per row of the opcode table,
// generated at compile time from the row's operation and addressing mode,
// and the run loop that dispatches through the page tables.
//
// A handler adds the row's cycles, computes its operand from the mode and
// calls the operation's ALU function. The loop runs handlers until the cycle
// count reaches `next_event_`, the earliest moment anything else (a timer
// deadline, a stimulus, the end of the run, a request to stop) needs
// attention; then `events()` brings the peripherals up to date and takes
// interrupts. The debug variant of the loop also checks breakpoints and the
// instruction budget before each instruction.
#include <utility>

#include "board/alu.h"
#include "board/cpu.h"
#include "board/optable.h"

namespace kvt::board {

using Handler = void (*)(Mcu&);

struct Exec {
    static uint8_t fetch(Mcu& m) {
        uint16_t a = m.regs.pc++;
        if (m.attr_[a] & (Mcu::a_absent | Mcu::a_io)) return m.attr_[a] & Mcu::a_io ? m.io_read(uint8_t(a - m.reg_base_)) : 0xFF;
        return m.mem_[a];
    }
    static uint16_t fetch16(Mcu& m) {
        uint8_t hi = fetch(m);
        return uint16_t(hi << 8 | fetch(m));
    }
    static uint16_t read16(Mcu& m, uint16_t a) {
        uint8_t hi = m.read8(a);
        return uint16_t(hi << 8 | m.read8(uint16_t(a + 1)));
    }
    static void write16(Mcu& m, uint16_t a, uint16_t v) {
        m.write8(a, uint8_t(v >> 8));
        m.write8(uint16_t(a + 1), uint8_t(v));
    }
    static void push8(Mcu& m, uint8_t v) { m.write8(m.regs.sp--, v); }
    static void push16(Mcu& m, uint16_t v) { push8(m, uint8_t(v)); push8(m, uint8_t(v >> 8)); }
    static uint8_t pull8(Mcu& m) { return m.read8(++m.regs.sp); }
    static uint16_t pull16(Mcu& m) { uint8_t hi = pull8(m); return uint16_t(hi << 8 | pull8(m)); }

    template <Mode M> static uint16_t ea(Mcu& m) {
        if constexpr (M == Mode::dir) return fetch(m);
        else if constexpr (M == Mode::ext) return fetch16(m);
        else if constexpr (M == Mode::ix) return uint16_t(m.regs.x + fetch(m));
        else if constexpr (M == Mode::iy) return uint16_t(m.regs.y + fetch(m));
        else static_assert(M == Mode::dir, "mode without effective address");
    }
    template <Mode M> static uint8_t opnd8(Mcu& m) {
        if constexpr (M == Mode::imm8) return fetch(m);
        else return m.read8(ea<M>(m));
    }
    template <Mode M> static uint16_t opnd16(Mcu& m) {
        if constexpr (M == Mode::imm16) return fetch16(m);
        else return read16(m, ea<M>(m));
    }

    static void branch(Mcu& m, bool take) {
        int8_t off = int8_t(fetch(m));
        if (take) m.regs.pc = uint16_t(m.regs.pc + off);
    }

    // Read-modify-write on an accumulator or on memory.
    template <Mode M, typename F> static void rmw(Mcu& m, F f) {
        if constexpr (M == Mode::acca) m.regs.a = f(m.regs.a);
        else if constexpr (M == Mode::accb) m.regs.b = f(m.regs.b);
        else {
            uint16_t a = ea<M>(m);
            m.write8(a, f(m.read8(a)));
        }
    }

    // A request that the instruction itself raises (SWI, illegal opcode).
    // `start` is the instruction's address, `cyc` the cycles charged for it.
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

    // Pulls the registers as RTI does; X cannot be set from the stack.
    static void rti(Mcu& m) {
        Regs& r = m.regs;
        uint8_t c = pull8(m);
        r.ccr = uint8_t(r.ccr & ccr::X ? c : (c & ~ccr::X));
        r.b = pull8(m);
        r.a = pull8(m);
        r.x = pull16(m);
        r.y = pull16(m);
        r.pc = pull16(m);
        m.next_event_ = 0; // the masks may have opened
    }

    static void illegal(Mcu& m, uint16_t start) {
        m.cyc_ += 14;
        sync_trap(m, Source::illegal, start, 14);
    }
    static void illegal0(Mcu& m) { illegal(m, uint16_t(m.regs.pc - 1)); }

    template <int R> static void h(Mcu& m);

    template <size_t... I>
    static constexpr std::array<Handler, op_row_count> row_handlers(std::index_sequence<I...>) {
        return {&h<int(I)>...};
    }

    static void page18(Mcu& m);
    static void page1a(Mcu& m);
    static void pagecd(Mcu& m);
    static void illegal_page(Mcu& m) { illegal(m, uint16_t(m.regs.pc - 2)); }
};

template <int R> void Exec::h(Mcu& m) {
    constexpr OpRow row = op_rows[R];
    constexpr Op O = row.op;
    constexpr Mode M = row.mode;
    Regs& r = m.regs;
    uint8_t& cc = r.ccr;
    m.cyc_ += row.cycles;
    namespace A = alu;

    if constexpr (O == Op::test) {
        constexpr uint16_t len = row.page ? 2 : 1;
        if (!m.test_mode) {
            m.cyc_ -= row.cycles;
            illegal(m, uint16_t(r.pc - len));
        } else {
            r.pc = uint16_t(r.pc - len); // drives the address bus forever
        }
    }
    else if constexpr (O == Op::nop) {}
    else if constexpr (O == Op::idiv) A::idiv(r);
    else if constexpr (O == Op::fdiv) A::fdiv(r);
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
    else if constexpr (O == Op::pula) r.a = pull8(m);
    else if constexpr (O == Op::pulb) r.b = pull8(m);
    else if constexpr (O == Op::pulx) r.x = pull16(m);
    else if constexpr (O == Op::puly) r.y = pull16(m);
    else if constexpr (O == Op::psha) push8(m, r.a);
    else if constexpr (O == Op::pshb) push8(m, r.b);
    else if constexpr (O == Op::pshx) push16(m, r.x);
    else if constexpr (O == Op::pshy) push16(m, r.y);
    else if constexpr (O == Op::rts) r.pc = pull16(m);
    else if constexpr (O == Op::abx) r.x = uint16_t(r.x + r.b);
    else if constexpr (O == Op::aby) r.y = uint16_t(r.y + r.b);
    else if constexpr (O == Op::rti) rti(m);
    else if constexpr (O == Op::mul) A::mul(r);
    else if constexpr (O == Op::wai) {
        push16(m, r.pc);
        push16(m, r.y);
        push16(m, r.x);
        push8(m, r.a);
        push8(m, r.b);
        push8(m, cc);
        m.state_ = CpuState::waiting;
        m.next_event_ = 0;
    }
    else if constexpr (O == Op::swi) sync_trap(m, Source::swi, uint16_t(r.pc - 1), row.cycles);
    else if constexpr (O == Op::xgdx) { uint16_t t = r.x; r.x = r.d(); r.set_d(t); }
    else if constexpr (O == Op::xgdy) { uint16_t t = r.y; r.y = r.d(); r.set_d(t); }
    else if constexpr (O == Op::stop) {
        if (!(cc & ccr::S)) {
            m.state_ = CpuState::stopped;
            m.freeze_ = m.cyc_;
            m.next_event_ = 0;
            if (m.stop_on_stop_) {
                StopInfo si;
                si.cause = StopCause::stop;
                si.address = r.pc;
                m.stop_run(si);
            }
        }
    }
    // Branches.
    else if constexpr (O == Op::bra) branch(m, true);
    else if constexpr (O == Op::brn) branch(m, false);
    else if constexpr (O == Op::bhi) branch(m, !(cc & (ccr::C | ccr::Z)));
    else if constexpr (O == Op::bls) branch(m, cc & (ccr::C | ccr::Z));
    else if constexpr (O == Op::bcc) branch(m, !(cc & ccr::C));
    else if constexpr (O == Op::bcs) branch(m, cc & ccr::C);
    else if constexpr (O == Op::bne) branch(m, !(cc & ccr::Z));
    else if constexpr (O == Op::beq) branch(m, cc & ccr::Z);
    else if constexpr (O == Op::bvc) branch(m, !(cc & ccr::V));
    else if constexpr (O == Op::bvs) branch(m, cc & ccr::V);
    else if constexpr (O == Op::bpl) branch(m, !(cc & ccr::N));
    else if constexpr (O == Op::bmi) branch(m, cc & ccr::N);
    else if constexpr (O == Op::bge) branch(m, !(cc & ccr::N) == !(cc & ccr::V));
    else if constexpr (O == Op::blt) branch(m, !(cc & ccr::N) != !(cc & ccr::V));
    else if constexpr (O == Op::bgt) branch(m, !(cc & ccr::Z) && !(cc & ccr::N) == !(cc & ccr::V));
    else if constexpr (O == Op::ble) branch(m, (cc & ccr::Z) || !(cc & ccr::N) != !(cc & ccr::V));
    else if constexpr (O == Op::bsr) {
        int8_t off = int8_t(fetch(m));
        push16(m, r.pc);
        r.pc = uint16_t(r.pc + off);
    }
    // Bit manipulation.
    else if constexpr (O == Op::bset || O == Op::bclr) {
        uint16_t a = ea<M>(m);
        uint8_t mask = fetch(m);
        uint8_t v = m.read8(a);
        v = O == Op::bset ? uint8_t(v | mask) : uint8_t(v & ~mask);
        m.write8(a, A::move8(cc, v));
    }
    else if constexpr (O == Op::brset || O == Op::brclr) {
        uint16_t a = ea<M>(m);
        uint8_t mask = fetch(m);
        uint8_t v = m.read8(a);
        branch(m, O == Op::brset ? (~v & mask) == 0 : (v & mask) == 0);
    }
    // Read-modify-write group.
    else if constexpr (O == Op::neg) rmw<M>(m, [&](uint8_t v) { return A::neg8(cc, v); });
    else if constexpr (O == Op::com) rmw<M>(m, [&](uint8_t v) { return A::com8(cc, v); });
    else if constexpr (O == Op::lsr) rmw<M>(m, [&](uint8_t v) { return A::lsr8(cc, v); });
    else if constexpr (O == Op::ror) rmw<M>(m, [&](uint8_t v) { return A::ror8(cc, v); });
    else if constexpr (O == Op::asr) rmw<M>(m, [&](uint8_t v) { return A::asr8(cc, v); });
    else if constexpr (O == Op::asl) rmw<M>(m, [&](uint8_t v) { return A::asl8(cc, v); });
    else if constexpr (O == Op::rol) rmw<M>(m, [&](uint8_t v) { return A::rol8(cc, v); });
    else if constexpr (O == Op::dec) rmw<M>(m, [&](uint8_t v) { return A::dec8(cc, v); });
    else if constexpr (O == Op::inc) rmw<M>(m, [&](uint8_t v) { return A::inc8(cc, v); });
    else if constexpr (O == Op::tst) {
        if constexpr (M == Mode::acca) A::tst8(cc, r.a);
        else if constexpr (M == Mode::accb) A::tst8(cc, r.b);
        else A::tst8(cc, m.read8(ea<M>(m)));
    }
    else if constexpr (O == Op::clr) {
        if constexpr (M == Mode::acca) r.a = A::clr8(cc);
        else if constexpr (M == Mode::accb) r.b = A::clr8(cc);
        else m.write8(ea<M>(m), A::clr8(cc));
    }
    else if constexpr (O == Op::jmp) r.pc = ea<M>(m);
    else if constexpr (O == Op::jsr) {
        uint16_t a = ea<M>(m);
        push16(m, r.pc);
        r.pc = a;
    }
    // 8-bit memory group.
    else if constexpr (O == Op::suba) r.a = A::sub8(cc, r.a, opnd8<M>(m), false);
    else if constexpr (O == Op::subb) r.b = A::sub8(cc, r.b, opnd8<M>(m), false);
    else if constexpr (O == Op::cmpa) A::sub8(cc, r.a, opnd8<M>(m), false);
    else if constexpr (O == Op::cmpb) A::sub8(cc, r.b, opnd8<M>(m), false);
    else if constexpr (O == Op::sbca) r.a = A::sub8(cc, r.a, opnd8<M>(m), cc & ccr::C);
    else if constexpr (O == Op::sbcb) r.b = A::sub8(cc, r.b, opnd8<M>(m), cc & ccr::C);
    else if constexpr (O == Op::anda) r.a = A::move8(cc, uint8_t(r.a & opnd8<M>(m)));
    else if constexpr (O == Op::andb) r.b = A::move8(cc, uint8_t(r.b & opnd8<M>(m)));
    else if constexpr (O == Op::bita) A::move8(cc, uint8_t(r.a & opnd8<M>(m)));
    else if constexpr (O == Op::bitb) A::move8(cc, uint8_t(r.b & opnd8<M>(m)));
    else if constexpr (O == Op::ldaa) r.a = A::move8(cc, opnd8<M>(m));
    else if constexpr (O == Op::ldab) r.b = A::move8(cc, opnd8<M>(m));
    else if constexpr (O == Op::staa) m.write8(ea<M>(m), A::move8(cc, r.a));
    else if constexpr (O == Op::stab) m.write8(ea<M>(m), A::move8(cc, r.b));
    else if constexpr (O == Op::eora) r.a = A::move8(cc, uint8_t(r.a ^ opnd8<M>(m)));
    else if constexpr (O == Op::eorb) r.b = A::move8(cc, uint8_t(r.b ^ opnd8<M>(m)));
    else if constexpr (O == Op::adca) r.a = A::add8(cc, r.a, opnd8<M>(m), cc & ccr::C);
    else if constexpr (O == Op::adcb) r.b = A::add8(cc, r.b, opnd8<M>(m), cc & ccr::C);
    else if constexpr (O == Op::oraa) r.a = A::move8(cc, uint8_t(r.a | opnd8<M>(m)));
    else if constexpr (O == Op::orab) r.b = A::move8(cc, uint8_t(r.b | opnd8<M>(m)));
    else if constexpr (O == Op::adda) r.a = A::add8(cc, r.a, opnd8<M>(m), false);
    else if constexpr (O == Op::addb) r.b = A::add8(cc, r.b, opnd8<M>(m), false);
    // 16-bit memory group.
    else if constexpr (O == Op::subd) r.set_d(A::sub16(cc, r.d(), opnd16<M>(m)));
    else if constexpr (O == Op::addd) r.set_d(A::add16(cc, r.d(), opnd16<M>(m)));
    else if constexpr (O == Op::cpd) A::sub16(cc, r.d(), opnd16<M>(m));
    else if constexpr (O == Op::cpx) A::sub16(cc, r.x, opnd16<M>(m));
    else if constexpr (O == Op::cpy) A::sub16(cc, r.y, opnd16<M>(m));
    else if constexpr (O == Op::ldd) r.set_d(A::move16(cc, opnd16<M>(m)));
    else if constexpr (O == Op::ldx) r.x = A::move16(cc, opnd16<M>(m));
    else if constexpr (O == Op::ldy) r.y = A::move16(cc, opnd16<M>(m));
    else if constexpr (O == Op::lds) r.sp = A::move16(cc, opnd16<M>(m));
    else if constexpr (O == Op::std) write16(m, ea<M>(m), A::move16(cc, r.d()));
    else if constexpr (O == Op::stx) write16(m, ea<M>(m), A::move16(cc, r.x));
    else if constexpr (O == Op::sty) write16(m, ea<M>(m), A::move16(cc, r.y));
    else if constexpr (O == Op::sts) write16(m, ea<M>(m), A::move16(cc, r.sp));
    else static_assert(O == Op::illegal, "operation without handler");
}

namespace {

constexpr auto row_handler = Exec::row_handlers(std::make_index_sequence<op_row_count>{});

// Handler of every opcode of one page; undefined opcodes trap.
constexpr std::array<Handler, 256> page_table(int page) {
    std::array<Handler, 256> t{};
    for (int op = 0; op < 256; ++op) {
        int row = decode_table.row[page][op];
        t[op] = row >= 0 ? row_handler[row] : (page == 0 ? &Exec::illegal0 : &Exec::illegal_page);
    }
    if (page == 0) {
        t[p18] = &Exec::page18;
        t[p1a] = &Exec::page1a;
        t[pcd] = &Exec::pagecd;
    }
    return t;
}

constexpr std::array<std::array<Handler, 256>, 4> dispatch = {
    page_table(0), page_table(1), page_table(2), page_table(3)};
static_assert(dispatch[0].size() == 256, "one handler per opcode byte");

} // namespace

void Exec::page18(Mcu& m) { dispatch[1][fetch(m)](m); }
void Exec::page1a(Mcu& m) { dispatch[2][fetch(m)](m); }
void Exec::pagecd(Mcu& m) { dispatch[3][fetch(m)](m); }

template <bool Debug> void Mcu::loop() {
    for (;;) {
        if (cyc_ >= next_event_) {
            events();
            if (stop_flag_) return;
            if (state_ != CpuState::running) continue;
        }
        if constexpr (Debug) {
            if (insn_end_ && icount_ >= insn_end_) {
                StopInfo si;
                si.cause = StopCause::instructions;
                stop_run(si);
                return;
            }
            if (!skip_bp_) {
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
        }
        ++icount_;
        dispatch[0][Exec::fetch(*this)](*this);
        if constexpr (Debug) {
            if (stop_flag_) return;
        }
    }
}

template void Mcu::loop<true>();
template void Mcu::loop<false>();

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
