// The monitor's run control: one-instruction trace, real-time runs from
// PC, from the reset vector and from a hardware reset, and the stop cause
// byte that ends them.
#include "monitor/monitor.h"
#include "monitor/scibridge.h"
#include "monitor/trace.h"

namespace kvt::board {

namespace {

namespace stop = proto::stop;

constexpr uint64_t e_clock_hz = 2'000'000; // E clock of the board (8 MHz crystal)
constexpr uint64_t slice_cycles = 20'000;  // 10 ms of the board between looks at the line
constexpr uint64_t fast_slice_cycles = 200'000;

bool is_reset_source(Source s) {
    return s == Source::reset || s == Source::cop || s == Source::clock_monitor;
}

// Stop cause byte of each trapped source; 0 for sources never trapped.
constexpr uint8_t trap_cause[source_count] = {
    stop::reset,    // reset: external reset
    stop::clock,    // clock monitor: clock fail reset
    stop::watchdog, // COP: watchdog reset
    stop::xrq,      // XIRQ
    stop::illegal,  // illegal opcode
    0,              // SWI: always the program's
    stop::irq,      // IRQ
    0,              // RTI: always the program's
    stop::tic1,     // TIC1
    stop::tic2,     // TIC2
    stop::tic3,     // TIC3
    stop::toc1,     // TOC1
    stop::toc2,     // TOC2
    stop::toc3,     // TOC3
    stop::toc4,     // TOC4
    stop::tic4,     // TIC4/TOC5
    stop::tov,      // TOV
    stop::pao,      // PAO
    stop::pai,      // PAI
    stop::spi,      // SPI
    stop::sci,      // SCI
};
static_assert(sizeof trap_cause == source_count, "one cause per interrupt source");

} // namespace

void Monitor::log_sci() {
    if (cfg_.sci) cfg_.sci->pump(m_, sci_sent_);
    if (m_.sci_out.empty()) return;
    if (cfg_.log) {
        std::fwrite(m_.sci_out.data(), 1, m_.sci_out.size(), cfg_.log);
        std::fflush(cfg_.log);
        log_midline_ = m_.sci_out.back() != '\n';
    }
    m_.sci_out.clear();
    sci_sent_ = 0;
}

// One line per instruction, on a line of its own after SCI output, written
// out at once so the log can be followed while the board runs.
void Monitor::log_trace() {
    if (!cfg_.log) return;
    log_sci();
    if (log_midline_) std::fputc('\n', cfg_.log);
    log_midline_ = false;
    std::fprintf(cfg_.log, "%s\n", trace_line(m_).c_str());
    std::fflush(cfg_.log);
}

// The stop cause byte of a stop, or 0 when the run just goes on.
uint8_t Monitor::stop_cause(const StopInfo& si) {
    switch (si.cause) {
    case StopCause::breakpoint:
        if (si.index == 0) { // breakpoint 1 is a one-time breakpoint
            b_.mon.bp[0] = no_address;
            m_.breakpoints[0] = -1;
        }
        return si.index >= 0 && si.index < 3 ? uint8_t(stop::bp1 + si.index) : 0;
    case StopCause::hw_break: return stop::hbk;
    case StopCause::write_violation: return stop::write_violation;
    case StopCause::trap:
        // A reset source did reset the chip: the monitor lets the reset
        // happen and stops at the reset's entry point.
        if (is_reset_source(si.source)) m_.take_interrupt(si.source);
        return trap_cause[int(si.source)];
    default: return 0;
    }
}

// One instruction, whatever interrupt requests are pending: a trapped
// source is held back for the instruction (it stays pending for the next
// run), so board time and the stimuli move on with every trace. A stop the
// instruction raises (a write violation, the hardware breakpoint) cannot be
// told in the 'Y' of the trace: it answers the next run from PC.
void Monitor::c_trace() {
    apply_handling(b_);
    constexpr uint32_t sync = bit(Source::reset) | bit(Source::cop) | bit(Source::clock_monitor) |
                              bit(Source::illegal) | bit(Source::swi);
    const uint32_t held = m_.trapped & ~sync;
    m_.trapped &= ~held;
    m_.masked |= held;
    if (b_.mon.tocr) log_trace();
    StopInfo si = m_.step();
    apply_handling(b_);
    if (si.cause == StopCause::trap && is_reset_source(si.source)) m_.take_interrupt(si.source);
    if (si.cause == StopCause::write_violation) pending_stop_ = stop::write_violation;
    else if (si.cause == StopCause::hw_break) pending_stop_ = stop::hbk;
    log_sci();
    reply1('Y');
}

uint8_t Monitor::run(bool from_reset, bool hardware) {
    if (hardware) {
        m_.reset(Source::reset);
    } else if (from_reset) {
        m_.regs.pc = m_.peek16(vector_of(Source::reset));
        m_.regs.ccr = ccr::S | ccr::X | ccr::I;
    }
    apply_handling(b_);
    RunLimits lim;
    lim.break_at_start = true; // a breakpoint at the start address counts
    lim.stop_on_stop = false;  // a stopped chip waits for XIRQ, IRQ or reset
    lim.stop_on_violation = true;
    const uint64_t slice = cfg_.realtime ? slice_cycles : fast_slice_cycles;
    const uint64_t c0 = m_.cycles();
    const int64_t t0 = now_us();
    for (;;) {
        uint64_t before = m_.cycles();
        StopInfo si;
        if (b_.mon.tocr) { // every instruction goes to the trace log
            lim.instructions = 1;
            lim.cycles = slice;
            for (int i = 0; i < 1000; ++i) {
                log_trace();
                si = m_.run(lim);
                if (si.cause != StopCause::instructions) break;
            }
        } else {
            lim.cycles = slice;
            si = m_.run(lim);
        }
        log_sci();
        if (uint8_t c = stop_cause(si)) return c;
        RxKind k;
        if (cfg_.realtime) {
            int64_t due = t0 + int64_t((m_.cycles() - c0) * 1'000'000 / e_clock_hz);
            int64_t wait = due - now_us();
            k = port_.watch(wait > 0 ? int(wait / 1000) : 0);
        } else {
            // A chip that makes no progress (halted) need not spin.
            k = port_.watch(m_.cycles() == before ? 10 : 0);
        }
        if (k == RxKind::brk) return 0;
        if (k == RxKind::closed || quitting()) {
            gone_ = true;
            return 0;
        }
    }
}

void Monitor::c_run_pc() {
    if (uint8_t c = run(false, false)) reply1(c);
}

void Monitor::c_run_rst() {
    if (uint8_t c = run(true, false)) reply1(c);
}

void Monitor::c_run_hrst() {
    if (uint8_t c = run(true, true)) reply1(c);
}

} // namespace kvt::board
