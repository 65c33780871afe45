// The chip around the interpreter: memory and its attributes, debug access,
// reset, interrupt selection and entry, and run control.
#include <algorithm>
#include <cctype>

#include "chip/bootrom.h"
#include "chip/cpu.h"

namespace kvt::board {

namespace {

constexpr uint16_t vectors[source_count] = {
    0xFFFE, 0xFFFC, 0xFFFA, 0xFFF4, 0xFFF8, 0xFFF6, 0xFFF2, 0xFFF0, 0xFFEE, 0xFFEC, 0xFFEA,
    0xFFE8, 0xFFE6, 0xFFE4, 0xFFE2, 0xFFE0, 0xFFDE, 0xFFDC, 0xFFDA, 0xFFD8, 0xFFD6,
};
constexpr const char* names[source_count] = {
    "RESET", "CLOCK MONITOR", "COP", "XIRQ", "ILLEGAL OPCODE", "SWI", "IRQ", "RTI",
    "TIC1", "TIC2", "TIC3", "TOC1", "TOC2", "TOC3", "TOC4", "TIC4/TOC5", "TOV", "PAO", "PAI",
    "SPI", "SCI",
};

// Maskable source chosen by the PSEL bits of HPRIO (low nibble).
constexpr Source psel_source[16] = {
    Source::tof, Source::paov, Source::pai, Source::spi, Source::sci, Source::irq,
    Source::irq, Source::rti, Source::ic1, Source::ic2, Source::ic3, Source::oc1,
    Source::oc2, Source::oc3, Source::oc4, Source::ic4oc5,
};

bool is_reset(Source s) {
    return s == Source::reset || s == Source::cop || s == Source::clock_monitor;
}

} // namespace

const WireInfo wire_table[2] = {
    {"pa3:xirq", wire::pa3_xirq,
     "PA3 (OC5's pin) to XIRQ, as on the evaluation boards: a monitor's OC5 compare stops the program"},
    {"rxd:xirq", wire::rxd_xirq,
     "RxD (PD0) to XIRQ through an RC delay: a break on the line pulls XIRQ low, a byte does not"},
};

bool find_wire(std::string_view spec, uint8_t& bit) {
    for (const WireInfo& w : wire_table) {
        std::string_view n = w.name;
        if (n.size() != spec.size()) continue;
        bool same = true;
        for (size_t i = 0; i < n.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(spec[i])) != n[i]) same = false;
        if (same) {
            bit = w.bit;
            return true;
        }
    }
    return false;
}

uint16_t vector_of(Source s) { return vectors[int(s)]; }
const char* source_name(Source s) { return names[int(s)]; }

Mcu::Mcu(const BoardConfig& cfg)
    : cfg_(cfg), base_attr_(0x10000, a_absent),
      under_ram_(cfg.ram_size, 0) {
    config_reg = cfg.config_reg;
    breakpoints.fill(-1);
    for (const Region& r : cfg_.map.regions) {
        uint8_t a = r.kind == MemKind::ram ? 0 : r.kind == MemKind::rom ? a_rom : a_absent;
        for (unsigned i = r.first; i <= r.last; ++i) base_attr_[i] = a;
    }
    for (unsigned i = 0; i < 0x10000; ++i)
        if (base_attr_[i] & a_absent) mem_[i] = 0xFF;
    if (cfg_.bootstrap) std::copy(boot::rom.begin(), boot::rom.end(), mem_.begin() + boot::rom_first);
    ram_base_ = 0;
    reg_base_ = 0x1000;
    rebuild_attrs();
    bind_handlers();
    chip_reset(Source::reset);
}

void Mcu::rebuild_attrs() {
    std::copy(base_attr_.begin(), base_attr_.end(), attr_.begin());
    for (unsigned i = 0; i < cfg_.ram_size; ++i) attr_[uint16_t(ram_base_ + i)] = 0;
    for (unsigned i = 0; i < 64; ++i) attr_[uint16_t(reg_base_ + i)] = a_io;
    run_.watch_on = hw_break.enabled && (hw_break.kinds & (access::read | access::write));
    if (run_.watch_on) {
        if (hw_break.any_address)
            for (auto& a : attr_) a |= a_watch;
        else
            attr_[hw_break.address] |= a_watch;
    }
    applied_bp_ = breakpoints;
    applied_hw_ = hw_break;
    run_.break_on = false;
    for (int32_t b : breakpoints)
        if (b >= 0 && b <= 0xFFFF) {
            attr_[uint16_t(b)] |= a_break;
            run_.break_on = true;
        }
    if (hw_break.enabled && (hw_break.kinds & access::fetch) && !hw_break.any_address) {
        attr_[hw_break.address] |= a_break;
        run_.break_on = true;
    }
    // An instruction is at most 5 bytes long (prebyte, opcode, 3 operand
    // bytes): mark the addresses from which one could fetch a byte that is
    // not in memory, and those whose instruction could end at the top of
    // the address space or wrap around it (so that on the fast path PC plus
    // the instruction's length never passes $FFFF). Going down, `near` holds
    // the nearest address above that is not memory.
    constexpr unsigned longest = 5;
    unsigned near = 0x10000;
    for (unsigned i = 0x10000; i-- > 0;) {
        if (attr_[i] & (a_absent | a_io)) near = i;
        if (near - i < longest || i + longest > 0xFFFF) attr_[i] |= a_nofetch;
    }
}

// INIT: internal RAM at (bits 7-4) x $1000, registers at (bits 3-0) x $1000.
// The RAM keeps its contents when it moves; what it covered reappears.
void Mcu::remap(uint8_t init) {
    io_[0x3D] = init;
    uint16_t ram = uint16_t((init >> 4) << 12), regs = uint16_t((init & 0x0F) << 12);
    if (ram != ram_base_) {
        std::vector<uint8_t> iram(cfg_.ram_size);
        for (unsigned i = 0; i < iram.size(); ++i) iram[i] = mem_[uint16_t(ram_base_ + i)];
        for (unsigned i = 0; i < iram.size(); ++i) mem_[uint16_t(ram_base_ + i)] = under_ram_[i];
        for (unsigned i = 0; i < iram.size(); ++i) under_ram_[i] = mem_[uint16_t(ram + i)];
        for (unsigned i = 0; i < iram.size(); ++i) mem_[uint16_t(ram + i)] = iram[i];
        ram_base_ = ram;
    }
    reg_base_ = regs;
    rebuild_attrs();
}

// In bootstrap mode the vectors come from the boot ROM.
uint16_t Mcu::vector_address(Source s) const {
    return cfg_.bootstrap ? uint16_t(vector_of(s) - boot::vector_offset) : vector_of(s);
}

MemKind Mcu::kind_at(uint16_t a) const {
    uint8_t at = attr_[a] & uint8_t(~(a_watch | a_break));
    if (at & a_absent) return MemKind::absent;
    if (at & a_rom) return MemKind::rom;
    return MemKind::ram;
}

uint8_t Mcu::peek(uint16_t a) {
    uint8_t at = attr_[a];
    if (at & a_io) return io_peek(uint8_t(a - reg_base_));
    if (at & a_absent) return 0xFF;
    return mem_[a];
}

void Mcu::poke(uint16_t a, uint8_t v) {
    uint8_t at = attr_[a];
    if (at & a_io) io_poke(uint8_t(a - reg_base_), v);
    else if (!(at & a_absent)) mem_[a] = v;
}

void Mcu::hw_check(uint16_t a, uint8_t v, uint8_t kind) {
    const HwBreak& hb = hw_break;
    if (!(hb.kinds & kind) || (!hb.any_address && hb.address != a) || (!hb.any_data && hb.data != v))
        return;
    StopInfo si;
    si.cause = StopCause::hw_break;
    si.address = a;
    si.data = v;
    si.kind = kind;
    stop_run(si);
}

Mcu& ExecState::chip() { return static_cast<Mcu&>(*this); }

uint8_t ExecState::read_slow(uint16_t a) {
    uint8_t at = attr_[a];
    uint8_t v = (at & a_io) ? chip().io_read(uint8_t(a - reg_base_)) : (at & a_absent) ? 0xFF : mem_[a];
    if (at & a_watch) chip().hw_check(a, v, access::read);
    return v;
}

uint8_t ExecState::fetch_io(uint16_t a) { return chip().io_read(uint8_t(a - reg_base_)); }

void ExecState::write_slow(uint16_t a, uint8_t v) {
    uint8_t at = attr_[a];
    if (at & a_watch) chip().hw_check(a, v, access::write);
    if (at & a_io) {
        chip().io_write(uint8_t(a - reg_base_), v);
        next_event_ = 0; // enables, flags or deadlines may have changed
    } else if (at & a_absent) {
    } else if (at & a_rom) {
        if (chip().run_.stop_on_violation) {
            StopInfo si;
            si.cause = StopCause::write_violation;
            si.address = a;
            si.data = v;
            stop_run(si);
        }
    } else {
        mem_[a] = v;
    }
}

void RunControl::start(const RunLimits& lim, uint64_t cyc, uint64_t icount_now, uint16_t pc) {
    stop_flag = false;
    stop = StopInfo{};
    end = lim.cycles > UINT64_MAX - cyc ? UINT64_MAX : cyc + lim.cycles;
    insn_end = lim.instructions ? icount_now + lim.instructions : 0;
    stop_on_violation = lim.stop_on_violation;
    stop_on_stop = lim.stop_on_stop;
    skip_bp = !lim.break_at_start;
    skip_pc = lim.break_at_start ? -1 : pc;
    icount = icount_now;
}

bool RunControl::end_with(const StopInfo& info) {
    if (stop_flag) return false;
    stop = info;
    stop_flag = true;
    return true;
}

void ExecState::stop_run(const StopInfo& info) {
    if (chip().run_.end_with(info)) next_event_ = 0;
}

void ExecState::enter_stop() {
    Mcu& m = chip();
    // With the clock monitor on, the stopped clock is a clock failure: the
    // chip resets through the clock monitor vector (monitors use this to
    // reset the chip from software).
    if (m.io_[0x39] & 0x08) m.pins_.cmf_req = true;
    state_ = CpuState::stopped;
    m.run_.freeze = cyc_;
    next_event_ = 0;
    if (m.run_.stop_on_stop) {
        StopInfo si;
        si.cause = StopCause::stop;
        si.address = regs.pc;
        stop_run(si);
    }
}

bool ExecState::break_before(uint16_t pc, uint64_t icount) {
    const Mcu& m = chip();
    if (icount == m.run_.icount + 1 && pc == m.run_.skip_pc) return false; // the run starts here
    for (int i = 0; i < Mcu::breakpoint_slots; ++i)
        if (m.breakpoints[size_t(i)] == pc) {
            StopInfo si;
            si.cause = StopCause::breakpoint;
            si.address = pc;
            si.index = i;
            stop_run(si);
            return true;
        }
    const HwBreak& hb = m.hw_break;
    if (hb.enabled && (hb.kinds & access::fetch) && hb.address == pc && (hb.any_data || hb.data == mem_[pc])) {
        StopInfo si;
        si.cause = StopCause::hw_break;
        si.address = pc;
        si.data = mem_[pc];
        si.kind = access::fetch;
        stop_run(si);
        return true;
    }
    return false;
}

void Mcu::reset(Source why) {
    if (!is_reset(why)) why = Source::reset;
    chip_reset(why);
}

void Mcu::chip_reset(Source why) {
    state_ = CpuState::running;
    pins_.reset();
    timer_.reset(cyc_);
    cop_.reset(cyc_, config_reg);
    sci_.reset();
    spi_.reset();
    eeprom_.reset();
    io_reset();
    remap(0x01);
    regs.ccr = ccr::S | ccr::X | ccr::I;
    regs.pc = peek16(vector_address(why));
    next_event_ = 0;
}

uint32_t Mcu::pending() const {
    uint32_t p = 0;
    if (pins_.reset_req) p |= bit(Source::reset);
    if (pins_.cmf_req) p |= bit(Source::clock_monitor);
    if (pins_.cop_req) p |= bit(Source::cop);
    if (xirq_low()) p |= bit(Source::xirq);
    if ((io_[0x39] & 0x20) ? pins_.irq_edge : !pins_.irq_line) p |= bit(Source::irq);
    uint8_t f1 = io_[0x23] & io_[0x22], f2 = io_[0x25] & io_[0x24];
    if (f2 & 0x40) p |= bit(Source::rti);
    if (f1 & 0x04) p |= bit(Source::ic1);
    if (f1 & 0x02) p |= bit(Source::ic2);
    if (f1 & 0x01) p |= bit(Source::ic3);
    if (f1 & 0x80) p |= bit(Source::oc1);
    if (f1 & 0x40) p |= bit(Source::oc2);
    if (f1 & 0x20) p |= bit(Source::oc3);
    if (f1 & 0x10) p |= bit(Source::oc4);
    if (f1 & 0x08) p |= bit(Source::ic4oc5);
    if (f2 & 0x80) p |= bit(Source::tof);
    if (f2 & 0x20) p |= bit(Source::paov);
    if (f2 & 0x10) p |= bit(Source::pai);
    if ((io_[0x28] & 0x80) && (io_[0x29] & 0x90)) p |= bit(Source::spi);
    uint8_t sc = io_[0x2D], ss = io_[0x2E];
    if (((sc & 0x80) && (ss & 0x80)) || ((sc & 0x40) && (ss & 0x40)) ||
        ((sc & 0x20) && (ss & 0x28)) || ((sc & 0x10) && (ss & 0x10)))
        p |= bit(Source::sci);
    return p;
}

bool Mcu::next_interrupt(Source& s) const {
    uint32_t p = pending() & ~masked;
    if (!p) return false;
    for (Source r : {Source::reset, Source::clock_monitor, Source::cop})
        if (p & bit(r)) { s = r; return true; }
    bool xok = !(regs.ccr & ccr::X), iok = !(regs.ccr & ccr::I);
    if (state_ == CpuState::halted) return false;
    if ((p & bit(Source::xirq)) && xok) { s = Source::xirq; return true; }
    if (!iok) return false;
    if (state_ == CpuState::stopped) {
        if (p & bit(Source::irq)) { s = Source::irq; return true; }
        return false;
    }
    Source hp = psel_source[io_[0x3C] & 0x0F];
    if (p & bit(hp)) { s = hp; return true; }
    for (int i = int(Source::irq); i < source_count; ++i)
        if (p & (1u << i)) { s = Source(i); return true; }
    return false;
}

void ExecState::enter_interrupt(Source s, bool stack) {
    Mcu& m = chip();
    if (stack) {
        auto push = [&](uint8_t v) { m.write8(regs.sp--, v); };
        push(uint8_t(regs.pc));
        push(uint8_t(regs.pc >> 8));
        push(uint8_t(regs.y));
        push(uint8_t(regs.y >> 8));
        push(uint8_t(regs.x));
        push(uint8_t(regs.x >> 8));
        push(regs.a);
        push(regs.b);
        push(regs.ccr);
    }
    regs.ccr |= ccr::I;
    if (s == Source::xirq) regs.ccr |= ccr::X;
    regs.pc = m.peek16(m.vector_address(s));
    if (s == Source::irq) m.pins_.irq_edge = false;
    state_ = CpuState::running;
}

// Clocks restart after STOP: every time base moves on by the stopped time.
void Mcu::unfreeze() {
    uint64_t dt = cyc_ - run_.freeze;
    timer_.resume(dt);
    cop_.resume(dt);
    sci_.resume(dt);
    spi_.resume(dt);
    cyc_ += (io_[0x39] & 0x10) ? 4064 : 4; // oscillator start-up delay (DLY)
}

void Mcu::take(Source s) {
    if (is_reset(s)) {
        chip_reset(s);
        return;
    }
    bool stack = state_ != CpuState::waiting;
    if (state_ == CpuState::stopped) unfreeze();
    cyc_ += stack ? 12 : 3;
    enter_interrupt(s, stack);
}

void Mcu::take_interrupt(Source s) {
    if (s == Source::illegal || s == Source::swi) take_interrupt_sync(s);
    else take(s);
}

void Mcu::drop_pending(Source s) {
    switch (s) {
    case Source::reset: pins_.reset_req = false; break;
    case Source::cop: pins_.cop_req = false; cop_.restart(cyc_); break;
    case Source::clock_monitor: pins_.cmf_req = false; break;
    case Source::irq: pins_.irq_edge = false; break;
    default: break;
    }
}

void Mcu::events() {
    if (run_.stop_flag) return;
    for (;;) {
        sync(cyc_);
        Source s;
        if (next_interrupt(s)) {
            if (trapped & bit(s)) {
                StopInfo si;
                si.cause = StopCause::trap;
                si.source = s;
                si.address = regs.pc;
                stop_run(si);
                return;
            }
            take(s);
        } else if (state_ == CpuState::stopped && xirq_low() && !(masked & bit(Source::xirq))) {
            unfreeze(); // XIRQ with X set ends STOP without an interrupt
            state_ = CpuState::running;
        }
        schedule();
        if (state_ == CpuState::running || cyc_ >= run_.end) break;
        // Waiting, stopped or halted: nothing happens before the next event.
        cyc_ = std::max(cyc_, next_event_);
    }
    if (cyc_ >= run_.end) {
        StopInfo si;
        si.cause = StopCause::cycles;
        stop_run(si);
    }
}

StopInfo Mcu::run(const RunLimits& lim) {
    run_.start(lim, cyc_, icount_, regs.pc);
    next_event_ = 0;
    // The attribute bits follow the breakpoints only when they changed: a
    // trace of single steps with a breakpoint set must not rebuild 64 KB of
    // attributes at every step.
    if (breakpoints != applied_bp_ || !(hw_break == applied_hw_)) rebuild_attrs();
    // Breakpoints and a fetch breakpoint at one address are attribute bits
    // the fast loop meets at the opcode fetch; budgets and a fetch breakpoint
    // at any address need the checking loop.
    bool debug = run_.insn_end != 0 || (hw_break.enabled && (hw_break.kinds & access::fetch) && hw_break.any_address);
    if (debug) loop<true>();
    else loop<false>();
    return run_.stop;
}

StopInfo Mcu::step() {
    RunLimits lim;
    lim.instructions = 1;
    lim.cycles = 1u << 24; // a WAI with nothing to wake it ends here
    return run(lim);
}

void Mcu::add_stimulus(const Stimulus& s) {
    auto it = std::upper_bound(stim_.begin(), stim_.end(), s.at,
                               [](uint64_t at, const Stimulus& e) { return at < e.at; });
    stim_.insert(it, s);
    next_event_ = 0;
}

void Mcu::add_stimuli(const std::vector<Stimulus>& v) {
    for (const Stimulus& s : v) add_stimulus(s);
}

} // namespace kvt::board
