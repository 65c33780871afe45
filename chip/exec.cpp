// The instruction interpreter: one handler per row of the opcode table,
// generated at compile time from the row's operation and addressing mode,
// and the run loop that dispatches to them.
//
// A handler adds the row's cycles, computes its operand from the mode and
// calls the operation's ALU function. While the loop runs, the registers and
// the cycle count live in a local `Core` the compiler keeps in host
// registers; they are written back to the chip (`spill`) before anything
// outside the interpreter runs: a register-block access, an interrupt entry,
// the event handling. The loop runs handlers until the cycle count reaches
// `next_event_`, the earliest moment anything else (a timer deadline, a
// stimulus, the end of the run, a request to stop) needs attention; then
// `events()` brings the peripherals up to date and takes interrupts. The fast
// loop chains handler functions by tail calls (every opcode dispatches the
// next one itself); the debug loop checks breakpoints and the instruction
// budget before each instruction.
#include "chip/alu.h"
#include "chip/cpu.h"
#include "chip/optable.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

namespace kvt::board {

// The CPU state the interpreter works on between two spills, in one of
// three kinds. A slow core makes every access as the bus does (peripheral
// registers, absent memory, watched addresses, read-only memory). A probe
// core runs an instruction without effect: it only collects the attribute
// bits of every address the instruction would read and write. A fast core
// makes its accesses straight to memory: the chained handlers run one only
// after a probe of the same instruction found nothing but plain memory, and
// only where every byte the instruction can fetch is plain memory.
enum class Kind : uint8_t { probe, fast, slow };
template <Kind K, bool Chained = false> struct CoreOf {
    static constexpr Kind kind = K;
    // The cycle count, in a chained handler, counts up to the chain's end:
    // it holds (cycles - `chain_base_`) << 24 plus the instructions since
    // `chain_icount_`, so that one addition counts both and its sign says
    // whether the chain goes on. Elsewhere it is the plain E-cycle count.
    static constexpr unsigned shift = Chained ? 24 : 0;
    Regs r;              // registers, PC included
    uint64_t cyc;        // E-cycles since power-on, or as above
    uint8_t rd_attr = 0; // probe: attribute bits of the addresses read
    uint8_t wr_attr = 0; // probe: attribute bits of the addresses written
};
using Core = CoreOf<Kind::slow>;
template <Kind K> using ChainCore = CoreOf<K, true>;
template <class C> constexpr Kind kind_of = std::remove_cvref_t<C>::kind;
template <class C> constexpr unsigned shift_of = std::remove_cvref_t<C>::shift;

// Helpers of the handlers are forced inline into them.
#define KVT_HOT [[gnu::always_inline]] static inline

struct Exec {
    // A chain runs at most this many E-cycles before it ends and the loop
    // looks at the peripherals: the instruction count in the low bits of
    // a chained core's cycle count stays below 2^24.
    static constexpr uint64_t chain_window = uint64_t(1) << 22;
    static constexpr uint64_t insn_mask = (uint64_t(1) << 24) - 1;

    KVT_HOT void spill(ExecState& m, const auto& c) {
        m.regs = c.r;
        if constexpr (shift_of<decltype(c)> == 0) m.cyc_ = c.cyc;
        else {
            m.cyc_ = m.chain_base_ + uint64_t(int64_t(c.cyc) >> shift_of<decltype(c)>);
            m.icount_ = m.chain_icount_ + (c.cyc & insn_mask);
        }
    }
    KVT_HOT void fill(ExecState& m, auto& c) {
        c.r = m.regs;
        if constexpr (shift_of<decltype(c)> == 0) c.cyc = m.cyc_;
        else {
            uint64_t end = m.cyc_;
            if (m.next_event_ > end) end = std::min(m.next_event_, m.cyc_ + chain_window);
            m.chain_base_ = end;
            m.chain_icount_ = m.icount_;
            c.cyc = (m.cyc_ - end) << shift_of<decltype(c)>;
        }
    }
    KVT_HOT void add_cycles(auto& c, int n) { c.cyc += uint64_t(n) << shift_of<decltype(c)>; }
    // An instruction of n E-cycles begins; a chained core counts it too.
    KVT_HOT void count(auto& c, int n) { c.cyc += (uint64_t(n) << shift_of<decltype(c)>) + (shift_of<decltype(c)> != 0); }
    // The masks may have opened or the CPU stopped: the loop looks at the
    // interrupts before the next instruction.
    KVT_HOT void recheck(ExecState& m, auto& c) {
        if constexpr (kind_of<decltype(c)> != Kind::probe) {
            spill(m, c);
            m.next_event_ = 0;
            fill(m, c);
        }
    }

    // Bus accesses of an instruction, by core kind. The slow paths reload
    // the core after their call (the chip leaves it as spilled).
    KVT_HOT uint8_t rd(ExecState& m, auto& c, uint16_t a) {
        constexpr Kind k = kind_of<decltype(c)>;
        if constexpr (k == Kind::probe) c.rd_attr |= m.attr_[a];
        if constexpr (k != Kind::slow) return m.mem_[a];
        else {
            if (!(m.attr_[a] & ExecState::rslow)) [[likely]] return m.mem_[a];
            spill(m, c);
            uint8_t v = m.read_slow(a);
            fill(m, c);
            return v;
        }
    }
    KVT_HOT void wr(ExecState& m, auto& c, uint16_t a, uint8_t v) {
        constexpr Kind k = kind_of<decltype(c)>;
        if constexpr (k == Kind::probe) c.wr_attr |= m.attr_[a];
        else if constexpr (k == Kind::fast) m.mem_[a] = v;
        else {
            if (!(m.attr_[a] & ExecState::wslow)) [[likely]] {
                m.mem_[a] = v;
                return;
            }
            spill(m, c);
            m.write_slow(a, v);
            fill(m, c);
        }
    }
    // True when a probe met only plain memory: the instruction may run on a
    // fast core.
    KVT_HOT bool plain(const ChainCore<Kind::probe>& p) {
        return !(p.rd_attr & ExecState::rslow) && !(p.wr_attr & ExecState::wslow);
    }
    KVT_HOT uint8_t fetch(ExecState& m, auto& c) {
        uint16_t a = c.r.pc++;
        if constexpr (kind_of<decltype(c)> != Kind::slow) return m.mem_[a];
        else {
            uint8_t at = m.attr_[a];
            if (!(at & (ExecState::a_absent | ExecState::a_io))) [[likely]] return m.mem_[a];
            if (!(at & ExecState::a_io)) return 0xFF;
            spill(m, c);
            uint8_t v = m.fetch_io(a);
            fill(m, c);
            return v;
        }
    }
    // The opcode fetch of an instruction; -1 when a breakpoint stops the run
    // before it (PC and the counts then as before the instruction). The slow
    // path runs on the spilled state, so the core never leaves the loop's
    // locals and the compiler can keep it in host registers.
    KVT_HOT int fetch_op(ExecState& m, auto& c) {
        uint16_t a = c.r.pc;
        if (!(m.attr_[a] & (ExecState::a_absent | ExecState::a_io | ExecState::a_break))) [[likely]] {
            c.r.pc = uint16_t(a + 1);
            return m.mem_[a];
        }
        spill(m, c);
        int op = fetch_op_slow(m);
        fill(m, c);
        return op;
    }
    [[gnu::noinline, gnu::cold]] static int fetch_op_slow(ExecState& m) {
        uint16_t a = m.regs.pc;
        uint8_t at = m.attr_[a];
        if ((at & ExecState::a_break) && m.break_before(a, m.icount_ + 1)) return -1;
        m.regs.pc = uint16_t(a + 1);
        if (!(at & (ExecState::a_absent | ExecState::a_io))) return m.mem_[a];
        if (!(at & ExecState::a_io)) return 0xFF;
        return m.fetch_io(a);
    }
    KVT_HOT uint16_t fetch16(ExecState& m, auto& c) {
        uint8_t hi = fetch(m, c);
        return uint16_t(hi << 8 | fetch(m, c));
    }
    KVT_HOT uint16_t read16(ExecState& m, auto& c, uint16_t a) {
        uint8_t hi = rd(m, c, a);
        return uint16_t(hi << 8 | rd(m, c, uint16_t(a + 1)));
    }
    KVT_HOT void write16(ExecState& m, auto& c, uint16_t a, uint16_t v) {
        wr(m, c, a, uint8_t(v >> 8));
        wr(m, c, uint16_t(a + 1), uint8_t(v));
    }
    KVT_HOT void push8(ExecState& m, auto& c, uint8_t v) { wr(m, c, c.r.sp--, v); }
    KVT_HOT void push16(ExecState& m, auto& c, uint16_t v) {
        push8(m, c, uint8_t(v));
        push8(m, c, uint8_t(v >> 8));
    }
    KVT_HOT uint8_t pull8(ExecState& m, auto& c) { return rd(m, c, ++c.r.sp); }
    KVT_HOT uint16_t pull16(ExecState& m, auto& c) {
        uint8_t hi = pull8(m, c);
        return uint16_t(hi << 8 | pull8(m, c));
    }

    template <Mode M> KVT_HOT uint16_t ea(ExecState& m, auto& c) {
        if constexpr (M == Mode::dir) return fetch(m, c);
        else if constexpr (M == Mode::ext) return fetch16(m, c);
        else if constexpr (M == Mode::ix) return uint16_t(c.r.x + fetch(m, c));
        else if constexpr (M == Mode::iy) return uint16_t(c.r.y + fetch(m, c));
        else static_assert(M == Mode::dir, "mode without effective address");
    }
    template <Mode M> KVT_HOT uint8_t opnd8(ExecState& m, auto& c) {
        if constexpr (M == Mode::imm8) return fetch(m, c);
        else return rd(m, c, ea<M>(m, c));
    }
    template <Mode M> KVT_HOT uint16_t opnd16(ExecState& m, auto& c) {
        if constexpr (M == Mode::imm16) return fetch16(m, c);
        else return read16(m, c, ea<M>(m, c));
    }

    KVT_HOT void branch(ExecState& m, auto& c, bool take) {
        int8_t off = int8_t(fetch(m, c));
        if (take) c.r.pc = uint16_t(c.r.pc + off);
    }

    // Read-modify-write on an accumulator or on memory.
    template <Mode M, typename F> KVT_HOT void rmw(ExecState& m, auto& c, F f) {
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
    static void sync_trap(ExecState& m, Source s, uint16_t start, unsigned cyc) {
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
        // The illegal opcode trap stacks the address of the opcode's first
        // byte, so its handler can tell a one-byte from a two-byte opcode.
        if (s == Source::illegal) m.regs.pc = start;
        m.enter_interrupt(s, true);
    }

    // Operations that leave the interpreter's state: they run out of line
    // on the spilled registers.
    [[gnu::noinline, gnu::cold]] static void swi_slow(ExecState& m, unsigned cyc) {
        sync_trap(m, Source::swi, uint16_t(m.regs.pc - 1), cyc);
    }
    KVT_HOT void swi(ExecState& m, auto& c, unsigned cyc) {
        spill(m, c);
        swi_slow(m, cyc);
        fill(m, c);
    }
    [[gnu::noinline, gnu::cold]] static void illegal_slow(ExecState& m, unsigned len) {
        m.cyc_ += 14;
        sync_trap(m, Source::illegal, uint16_t(m.regs.pc - len), 14);
    }
    KVT_HOT void illegal(ExecState& m, auto& c, unsigned len) {
        spill(m, c);
        illegal_slow(m, len);
        fill(m, c);
    }
    KVT_HOT void rti(ExecState& m, auto& c) {
        Regs& r = c.r;
        uint8_t cc = pull8(m, c);
        r.ccr = uint8_t(r.ccr & ccr::X ? cc : (cc & ~ccr::X)); // X cannot be set
        r.b = pull8(m, c);
        r.a = pull8(m, c);
        r.x = pull16(m, c);
        r.y = pull16(m, c);
        r.pc = pull16(m, c);
        recheck(m, c);
    }
    KVT_HOT void stop(ExecState& m, auto& c) {
        if (c.r.ccr & ccr::S) return; // STOP disabled: a no-op
        spill(m, c);
        m.enter_stop();
        fill(m, c);
    }

    template <Op O> static auto registers(ExecState& m, auto& c, uint8_t& cc);
    template <Op O> static auto stack(ExecState& m, auto& c, uint8_t& cc);
    template <Op O, Mode M> static auto jumps(ExecState& m, auto& c, uint8_t& cc);
    template <Op O, Mode M> static auto modify(ExecState& m, auto& c, uint8_t& cc);
    template <Op O, Mode M> static auto memory8(ExecState& m, auto& c, uint8_t& cc);
    template <Op O, Mode M> static auto memory16(ExecState& m, auto& c, uint8_t& cc);
    template <int R> static void execute(ExecState& m, auto& c);
    template <int P, int N> static void op(ExecState& m, auto& c);
    template <int P> static void page(ExecState& m);
    static void step(ExecState& m, Core& c);

    // The chained handlers of the fast loop (below).
    template <int P, int N, bool Fast>
    static bool chain_op(ExecState& m, uint64_t cyc, uint32_t pc, uint32_t xy, uint32_t sp, uint32_t abc);
    template <int P, bool Fast> static bool chain_to(ExecState& m, const auto& c, int n);
    template <int P, int N>
    static bool rerun(ExecState& m, uint64_t cyc, uint32_t pc, uint32_t xy, uint32_t sp, uint32_t abc);
    static bool chain_next(ExecState& m, auto& c);
    static bool chain_end(ExecState& m, uint64_t cyc, uint32_t pc, uint32_t xy, uint32_t sp, uint32_t abc);
    static bool chain_fetch(ExecState& m, uint64_t cyc, uint32_t pc, uint32_t xy, uint32_t sp, uint32_t abc);
};

// The operations by group. A group's function has an `if constexpr` branch
// for each of its operations and returns void for them; for any other
// operation it does nothing and returns std::false_type, which is how
// `execute` finds the operation's group at compile time. Each works on the
// condition codes in `cc` (see `execute`).

// Register transfers, register arithmetic, the CCR bits, multiply and divide.
template <Op O> [[gnu::always_inline]] inline auto Exec::registers(ExecState& m, auto& c, uint8_t& cc) {
    Regs& r = c.r;
    namespace A = alu;
    if constexpr (O == Op::nop) {}
    else if constexpr (O == Op::idiv) { A::idiv(r); cc = r.ccr; }
    else if constexpr (O == Op::fdiv) { A::fdiv(r); cc = r.ccr; }
    else if constexpr (O == Op::lsrd) r.set_d(A::lsr16(cc, r.d()));
    else if constexpr (O == Op::asld) r.set_d(A::asl16(cc, r.d()));
    else if constexpr (O == Op::tap) {
        cc = uint8_t(cc & ccr::X ? r.a : (r.a & ~ccr::X));
        recheck(m, c);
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
    else if constexpr (O == Op::cli) {
        cc &= uint8_t(~ccr::I);
        recheck(m, c);
    }
    else if constexpr (O == Op::sei) cc |= ccr::I;
    else if constexpr (O == Op::sba) r.a = A::sub8(cc, r.a, r.b, false);
    else if constexpr (O == Op::cba) A::sub8(cc, r.a, r.b, false);
    else if constexpr (O == Op::tab) r.b = A::move8(cc, r.a);
    else if constexpr (O == Op::tba) r.a = A::move8(cc, r.b);
    else if constexpr (O == Op::daa) r.a = A::daa(cc, r.a);
    else if constexpr (O == Op::aba) r.a = A::add8(cc, r.a, r.b, false);
    else if constexpr (O == Op::abx) r.x = uint16_t(r.x + r.b);
    else if constexpr (O == Op::aby) r.y = uint16_t(r.y + r.b);
    else if constexpr (O == Op::mul) { A::mul(r); cc = r.ccr; }
    else if constexpr (O == Op::xgdx) { uint16_t t = r.x; r.x = r.d(); r.set_d(t); }
    else if constexpr (O == Op::xgdy) { uint16_t t = r.y; r.y = r.d(); r.set_d(t); }
    else return std::false_type{};
}

// The stack: the stack pointer's transfers, pushes and pulls, RTS, WAI.
template <Op O> [[gnu::always_inline]] inline auto Exec::stack(ExecState& m, auto& c, uint8_t& cc) {
    Regs& r = c.r;
    if constexpr (O == Op::tsx) r.x = uint16_t(r.sp + 1);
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
    else if constexpr (O == Op::wai) {
        push16(m, c, r.pc);
        push16(m, c, r.y);
        push16(m, c, r.x);
        push8(m, c, r.a);
        push8(m, c, r.b);
        push8(m, c, cc);
        m.state_ = CpuState::waiting;
        recheck(m, c);
    }
    else return std::false_type{};
}

// Branches, BSR, JMP and JSR.
template <Op O, Mode M> [[gnu::always_inline]] inline auto Exec::jumps(ExecState& m, auto& c, uint8_t& cc) {
    Regs& r = c.r;
    if constexpr (O == Op::bra) branch(m, c, true);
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
    else if constexpr (O == Op::jmp) r.pc = ea<M>(m, c);
    else if constexpr (O == Op::jsr) {
        uint16_t a = ea<M>(m, c);
        push16(m, c, r.pc);
        r.pc = a;
    }
    else return std::false_type{};
}

// The bit operations on memory (BSET, BCLR, BRSET, BRCLR) and the
// read-modify-write group with TST and CLR.
template <Op O, Mode M> [[gnu::always_inline]] inline auto Exec::modify(ExecState& m, auto& c, uint8_t& cc) {
    Regs& r = c.r;
    namespace A = alu;
    if constexpr (O == Op::bset || O == Op::bclr) {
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
    else return std::false_type{};
}

// The 8-bit memory group: an accumulator with an 8-bit operand.
template <Op O, Mode M> [[gnu::always_inline]] inline auto Exec::memory8(ExecState& m, auto& c, uint8_t& cc) {
    Regs& r = c.r;
    namespace A = alu;
    if constexpr (O == Op::suba) r.a = A::sub8(cc, r.a, opnd8<M>(m, c), false);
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
    else return std::false_type{};
}

// The 16-bit memory group: D, X, Y or SP with a 16-bit operand.
template <Op O, Mode M> [[gnu::always_inline]] inline auto Exec::memory16(ExecState& m, auto& c, uint8_t& cc) {
    Regs& r = c.r;
    namespace A = alu;
    if constexpr (O == Op::subd) r.set_d(A::sub16(cc, r.d(), opnd16<M>(m, c)));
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
    else return std::false_type{};
}

// Whether a group's function (above) has the operation it is called for.
template <class Result> constexpr bool has_op = std::is_void_v<Result>;

// The handler of row R of the opcode table: its cycles, then its operation.
template <int R> [[gnu::always_inline]] inline void Exec::execute(ExecState& m, auto& c) {
    constexpr OpRow row = op_rows[R];
    constexpr Op O = row.op;
    constexpr Mode M = row.mode;
    constexpr unsigned len = row.page ? 2 : 1; // prebyte and opcode
    Regs& r = c.r;
    count(c, row.cycles);
    // The condition codes are worked on in a local the compiler can keep in a
    // host register while memory is written; the special operations that
    // reach them otherwise write them back themselves.
    if constexpr (O == Op::test) {
        if (!m.test_mode) {
            add_cycles(c, -int(row.cycles));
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
    if constexpr (has_op<decltype(registers<O>(m, c, cc))>) registers<O>(m, c, cc);
    else if constexpr (has_op<decltype(stack<O>(m, c, cc))>) stack<O>(m, c, cc);
    else if constexpr (has_op<decltype(jumps<O, M>(m, c, cc))>) jumps<O, M>(m, c, cc);
    else if constexpr (has_op<decltype(modify<O, M>(m, c, cc))>) modify<O, M>(m, c, cc);
    else if constexpr (has_op<decltype(memory8<O, M>(m, c, cc))>) memory8<O, M>(m, c, cc);
    else if constexpr (has_op<decltype(memory16<O, M>(m, c, cc))>) memory16<O, M>(m, c, cc);
    else static_assert(O == Op::test || O == Op::swi || O == Op::rti || O == Op::stop,
                       "operation without handler");
    r.ccr = cc;
}

// Opcode N of page P (0 none, 1 $18, 2 $1A, 3 $CD): its row's handler, a
// prebyte, or the illegal opcode trap.
template <int P, int N> [[gnu::always_inline]] inline void Exec::op(ExecState& m, auto& c) {
    constexpr int row = decode_table.row[P][N];
    if constexpr (P == 0 && (N == p18 || N == p1a || N == pcd)) {
        spill(m, c);
        page<N == p18 ? 1 : N == p1a ? 2 : 3>(m);
        fill(m, c);
    }
    else if constexpr (row < 0) {
        count(c, 0); // the trap adds its own cycles
        illegal(m, c, P ? 2 : 1);
    }
    else execute<row>(m, c);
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
template <int P> [[gnu::noinline]] void Exec::page(ExecState& m) {
    Core c;
    fill(m, c);
    switch (fetch(m, c)) {
        KVT_CPAGE(P)
    }
    spill(m, c);
}

// One instruction of the page without prebyte, for the checking loop.
[[gnu::noinline]] void Exec::step(ExecState& m, Core& c) {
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
            if (run_.stop_flag) return;
            if (state_ != CpuState::running) continue;
        }
        if (run_.insn_end && icount_ >= run_.insn_end) {
            StopInfo si;
            si.cause = StopCause::instructions;
            stop_run(si);
            return;
        }
        if ((attr_[regs.pc] & a_break) && !run_.skip_bp) {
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
        run_.skip_bp = false;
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
        ++icount_;
        Exec::step(*this, c);
        Exec::spill(*this, c);
        if (run_.stop_flag) return;
    }
}

// The fast loop: every opcode of every page has a handler function that
// runs it and then calls the next opcode's handler as its last act, with
// the registers and the cycle count in the call's arguments. The compiler
// turns these calls into jumps (sibling calls), so the chain runs in a
// constant stack with the core in host registers and one indirect branch
// per opcode. Prebytes jump to their page's table. The chain ends, with the
// core spilled, when the cycle count reaches `next_event_` (false) or a
// breakpoint stops the run before an instruction (true).
//
// A handler of the fast table first probes its instruction; when that meets
// anything but plain memory it hands the instruction, untouched, to its slow
// twin, which makes the accesses as the bus does. Instructions that reach
// into the chip (SWI, RTI, WAI, STOP, TEST, illegal opcodes) always run slow.
// The next opcode is dispatched to the fast table only from an address whose
// whole instruction can be fetched from memory (no `a_nofetch`, no
// breakpoint); anything else goes through `chain_fetch` to the slow table.
//
// Without optimisation the compiler makes no sibling calls: every handler
// then returns after its instruction and the loop dispatches the next one.
#if defined(__OPTIMIZE__)
#define KVT_CHAIN 1
#else
#define KVT_CHAIN 0
#endif

// A handler's arguments: the chip, then the core packed into five host
// registers (x | y << 16, ccr | sp << 8, b | a << 8). CCR in the low byte of
// its word and D as one 16-bit value keep the packing of the registers most
// instructions change short.
using Chain = ChainHandler;

template <int P, bool Fast, size_t... N>
constexpr std::array<Chain, 256> chain_page(std::index_sequence<N...>) {
    return {&Exec::chain_op<P, int(N), Fast>...};
}

// Handler tables of the four pages (none, $18, $1A, $CD), by opcode: the
// fast handlers, and the slow ones.
template <bool Fast> constexpr std::array<std::array<Chain, 256>, 4> chain_table = {
    chain_page<0, Fast>(std::make_index_sequence<256>{}),
    chain_page<1, Fast>(std::make_index_sequence<256>{}),
    chain_page<2, Fast>(std::make_index_sequence<256>{}),
    chain_page<3, Fast>(std::make_index_sequence<256>{}),
};
static_assert(chain_table<true>.size() == 4 && chain_table<true>[0].size() == 256);

void Mcu::bind_handlers() { fast_ops_ = chain_table<true>[0]; }

// Whether opcode N of page P may run on a fast core: a defined instruction
// whose only effects are on the registers and on memory.
template <int P, int N> constexpr bool fast_op = [] {
    constexpr int row = decode_table.row[P][N];
    if constexpr (row < 0) return false;
    else {
        constexpr Op o = op_rows[row].op;
        return o != Op::swi && o != Op::rti && o != Op::wai && o != Op::stop && o != Op::test;
    }
}();

// Calls a handler with the core packed into its arguments, and unpacks it.
[[gnu::always_inline]] inline bool call(Chain f, ExecState& m, const auto& c) {
    const Regs& r = c.r;
    return f(m, c.cyc, r.pc, uint32_t(r.x | r.y << 16), uint32_t(r.ccr | r.sp << 8), uint32_t(r.b | r.a << 8));
}
[[gnu::always_inline]] inline void unpack(auto& c, uint64_t cyc, uint32_t pc, uint32_t xy, uint32_t sp,
                                          uint32_t abc) {
    // What `call` packs: tell the compiler, so that it need not mask again.
    if (pc > 0xFFFF || sp > 0xFFFFFF || abc > 0xFFFF) __builtin_unreachable();
    c.r.pc = uint16_t(pc);
    c.r.x = uint16_t(xy);
    c.r.y = uint16_t(xy >> 16);
    c.r.sp = uint16_t(sp >> 8);
    c.r.ccr = uint8_t(sp);
    c.r.b = uint8_t(abc);
    c.r.a = uint8_t(abc >> 8);
    c.cyc = cyc;
}

// Calls opcode N's handler of page P, fast or slow, with the core.
template <int P, bool Fast> [[gnu::always_inline]] inline bool Exec::chain_to(ExecState& m, const auto& c, int n) {
    if constexpr (P == 0 && Fast) return call(m.fast_ops_[size_t(n)], m, c);
    else return call(chain_table<Fast>[P][size_t(n)], m, c);
}

// The rare ends of a handler, reached by a jump so that the handlers need
// no stack frame: the end of the chain, and an opcode fetch from an address
// with a breakpoint or from which not all of the instruction is in memory.
[[gnu::noinline, gnu::cold]] bool Exec::chain_end(ExecState& m, uint64_t cyc, uint32_t pc, uint32_t xy, uint32_t sp,
                                       uint32_t abc) {
    ChainCore<Kind::slow> c;
    unpack(c, cyc, pc, xy, sp, abc);
    spill(m, c);
    return false;
}
[[gnu::noinline, gnu::cold]] bool Exec::chain_fetch(ExecState& m, uint64_t cyc, uint32_t pc, uint32_t xy, uint32_t sp,
                                         uint32_t abc) {
    ChainCore<Kind::slow> c;
    unpack(c, cyc, pc, xy, sp, abc);
    int next = fetch_op(m, c);
    if (next < 0) return true;
    return chain_to<0, false>(m, c, next);
}

// After an instruction: the next one, or the end of the chain.
[[gnu::always_inline]] inline bool Exec::chain_next(ExecState& m, auto& c) {
    if (KVT_CHAIN && int64_t(c.cyc) < 0) {
        uint16_t a = c.r.pc;
        if (!(m.attr_[a] & (ExecState::a_nofetch | ExecState::a_break))) [[likely]] {
            if (a > 0xFFFA) __builtin_unreachable(); // see `a_nofetch`
            c.r.pc = uint16_t(a + 1);
            return chain_to<0, true>(m, c, m.mem_[a]);
        }
        return call(chain_fetch, m, c);
    }
    return call(chain_end, m, c);
}

// The way from a fast handler to its slow twin, marked cold so that the
// compiler moves that path out of the fast handler's code.
template <int P, int N>
[[gnu::noinline, gnu::cold]] bool Exec::rerun(ExecState& m, uint64_t cyc, uint32_t pc, uint32_t xy, uint32_t sp,
                                              uint32_t abc) {
    return chain_table<false>[P][N](m, cyc, pc, xy, sp, abc);
}

// Never inlined: the slow handler, inlined into its fast one, would give the
// fast one the stack frame of its calls.
template <int P, int N, bool Fast>
[[gnu::noinline]] bool Exec::chain_op(ExecState& m, uint64_t cyc, uint32_t pc, uint32_t xy, uint32_t sp, uint32_t abc) {
    if constexpr (P == 0 && (N == p18 || N == p1a || N == pcd)) {
        ChainCore<Fast ? Kind::fast : Kind::slow> c;
        unpack(c, cyc, pc, xy, sp, abc);
        int next = fetch(m, c);
        return chain_to<N == p18 ? 1 : N == p1a ? 2 : 3, Fast>(m, c, next);
    } else if constexpr (Fast && fast_op<P, N>) {
        // Fast handlers start only where the whole instruction lies below
        // $10000 (see `a_nofetch`): PC after the opcode is at most $FFFB.
        if (pc > 0xFFFB) __builtin_unreachable();
        ChainCore<Kind::probe> p;
        unpack(p, cyc, pc, xy, sp, abc);
        op<P, N>(m, p);
        if (!plain(p)) [[unlikely]]
            return rerun<P, N>(m, cyc, pc, xy, sp, abc);
        ChainCore<Kind::fast> c;
        unpack(c, cyc, pc, xy, sp, abc);
        op<P, N>(m, c);
        return chain_next(m, c);
    } else {
        ChainCore<Kind::slow> c;
        unpack(c, cyc, pc, xy, sp, abc);
        op<P, N>(m, c);
        return chain_next(m, c);
    }
}

// Each chain starts with a slow instruction: the fetch at the start address
// has not been looked at.
template <> void Mcu::loop<false>() {
    for (;;) {
        if (cyc_ >= next_event_) {
            events();
            if (run_.stop_flag) return;
            if (state_ != CpuState::running) continue;
        }
        ChainCore<Kind::slow> c;
        Exec::fill(*this, c);
        int first = Exec::fetch_op(*this, c);
        if (first < 0 || Exec::chain_to<0, false>(*this, c, first)) return;
    }
}

#undef KVT_CHAIN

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
