// The simulated 68HC11: registers, bus, on-chip peripherals, and the run
// control a monitor program drives it with.
//
// `Mcu` is one chip on one board. It owns its memory, its 64-byte register
// block (timer, COP, clock monitor, SCI, SPI, interrupt control) and a queue
// of timed stimuli from outside the chip. Time is counted in E-clock cycles
// from power-on; every instruction adds its cycle count from the opcode table,
// and peripherals are brought up to date lazily, at their next deadline or
// when the program touches a register.
//
// Run control: `run` executes until a limit or a stop condition and reports
// why it stopped (`StopInfo`); `step` executes one instruction. A monitor
// traps interrupt sources by setting bits in `trapped` (the run stops before
// the interrupt is taken, nothing stacked, the source still pending) and
// hides sources from the program with `masked`. `peek`/`poke` and the
// public `regs` give access without side effects on the peripherals.
//
// Inside, the chip is in sections: `ExecState`, all the interpreter sees
// (registers, memory, counters, the fast loop's bookkeeping, hooks), the run
// control, and one member per peripheral (periph.h).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "chip/memmap.h"
#include "chip/periph.h"

namespace kvt::board {

// Condition-code register bits.
namespace ccr {
constexpr uint8_t S = 0x80; // STOP disable
constexpr uint8_t X = 0x40; // XIRQ mask
constexpr uint8_t H = 0x20; // half carry
constexpr uint8_t I = 0x10; // interrupt mask
constexpr uint8_t N = 0x08; // negative
constexpr uint8_t Z = 0x04; // zero
constexpr uint8_t V = 0x02; // overflow
constexpr uint8_t C = 0x01; // carry
} // namespace ccr

struct Regs {
    uint8_t a = 0;      // accumulator A (high byte of D)
    uint8_t b = 0;      // accumulator B (low byte of D)
    uint16_t x = 0;     // index register X
    uint16_t y = 0;     // index register Y
    uint16_t sp = 0;    // stack pointer (points to the next free byte)
    uint16_t pc = 0;    // program counter
    uint8_t ccr = 0xD0; // S X H I N Z V C

    uint16_t d() const { return uint16_t(a << 8 | b); }
    void set_d(uint16_t v) { a = uint8_t(v >> 8); b = uint8_t(v); }
};

// Reset and interrupt sources, highest priority first (E series). The
// maskable ones (irq .. sci) follow in their default order; HPRIO can raise
// one of them to the top.
enum class Source : uint8_t {
    reset,         // RESET pin or power-on, vector $FFFE
    clock_monitor, // clock monitor failure reset, $FFFC
    cop,           // COP watchdog failure reset, $FFFA
    xirq,          // XIRQ pin, $FFF4 (masked by X)
    illegal,       // illegal opcode trap, $FFF8
    swi,           // SWI instruction, $FFF6
    irq,           // IRQ pin, $FFF2 (masked by I from here on)
    rti,           // real-time interrupt, $FFF0
    ic1,           // input capture 1, $FFEE
    ic2,           // input capture 2, $FFEC
    ic3,           // input capture 3, $FFEA
    oc1,           // output compare 1, $FFE8
    oc2,           // output compare 2, $FFE6
    oc3,           // output compare 3, $FFE4
    oc4,           // output compare 4, $FFE2
    ic4oc5,        // input capture 4 / output compare 5, $FFE0
    tof,           // timer overflow, $FFDE
    paov,          // pulse accumulator overflow, $FFDC
    pai,           // pulse accumulator input edge, $FFDA
    spi,           // SPI transfer complete, $FFD8
    sci,           // SCI system, $FFD6
};
constexpr int source_count = 21;
constexpr uint32_t bit(Source s) { return 1u << unsigned(s); }
uint16_t vector_of(Source s);     // address of the source's vector
const char* source_name(Source s); // short upper-case name ("TOC1", "IRQ")

// Kinds of bus access, as bits, for the hardware breakpoint.
namespace access {
constexpr uint8_t read = 1;  // data read by an instruction
constexpr uint8_t write = 2; // data write by an instruction
constexpr uint8_t fetch = 4; // opcode fetch at the start of an instruction
} // namespace access

struct HwBreak {
    bool enabled = false;     // armed
    bool any_address = false; // match every address
    uint16_t address = 0;     // address to match unless any_address
    bool any_data = true;     // match every data byte
    uint8_t data = 0;         // data byte to match unless any_data
    uint8_t kinds = access::read | access::write; // access bits that match

    bool operator==(const HwBreak&) const = default;
};

enum class StopCause : uint8_t {
    cycles,          // the cycle budget is used up
    instructions,    // the instruction budget is used up
    breakpoint,      // PC reached a software breakpoint (StopInfo::index)
    hw_break,        // the hardware breakpoint matched (address, data, kind)
    trap,            // an interrupt from a trapped source is about to be taken
    write_violation, // the program wrote into read-only memory
    stop,            // STOP executed with S clear; the chip is stopped
    halted,          // the clock failed with the clock monitor off
};

struct StopInfo {
    StopCause cause = StopCause::cycles; // why the run ended
    Source source = Source::reset;       // trap: the source about to be taken
    uint16_t address = 0;                // breakpoint/hw_break/violation address
    uint8_t data = 0;                    // hw_break/violation data byte
    uint8_t kind = 0;                    // hw_break: access bit that matched
    int index = -1;                      // breakpoint: slot number
};

struct RunLimits {
    uint64_t cycles = UINT64_MAX;    // budget in E-cycles from now
    uint64_t instructions = 0;       // budget in instructions, 0 for none
    bool stop_on_violation = true;   // a write into ROM ends the run
    bool stop_on_stop = true;        // entering STOP ends the run
    bool break_at_start = false;     // a breakpoint at the start PC counts
};

// Run states of the CPU between instructions.
enum class CpuState : uint8_t {
    running, // executing instructions
    waiting, // WAI done, registers stacked, waiting for an interrupt
    stopped, // STOP done, clocks halted until reset, XIRQ or IRQ
    halted,  // no clock (clock failure with the clock monitor off)
};

// Wires of the board between the chip's own pins, named FROM:TO
// (`hc11sim --wire`). A pin driven by several sources (a stimulus, wires)
// is low while any of them drives it low.
namespace wire {
constexpr uint8_t pa3_xirq = 1; // PA3, OC5's pin, to XIRQ (the evaluation boards' trace wire)
constexpr uint8_t rxd_xirq = 2; // RxD (PD0) to XIRQ through an RC delay (a break pulls XIRQ low)
} // namespace wire

struct WireInfo {
    const char* name; // FROM:TO as the option takes it
    uint8_t bit;      // its bit in Mcu::wires
    const char* what; // what it does, for the usage text
};
extern const WireInfo wire_table[2];
// The wire named by `spec` (FROM:TO, letters in either case); false when
// the table has none of that name.
bool find_wire(std::string_view spec, uint8_t& bit);
// E-cycles a break holds the simulated receive line low, and the RC
// delay after which the rxd:xirq wire follows it, in character times.
constexpr unsigned break_chars = 20;
constexpr unsigned rc_delay_halves = 3; // one and a half: longer than a $00 byte's low bits

// What the chip's pins and lines receive from outside, at an E-cycle.
enum class StimKind : uint8_t {
    irq,        // IRQ pin level (value 0 low = asserted, 1 high)
    xirq,       // XIRQ pin level (0 low = asserted)
    pin,        // port A input pin level: `pin` 0..7, value 0 or 1
    sci_rx,     // one byte received by the SCI (its stop bit ends at `at`)
    sci_break,  // a break on the receive line: one $00 with a framing error
    reset,      // pulse on the RESET pin
    clock_fail, // the oscillator fails for a moment
    rxd,        // the receive line's level as a break leaves it (value 0 low, 1 high)
    rxd_rc,     // the rxd:xirq wire's RC delay has passed since RxD went low
};

struct Stimulus {
    uint64_t at = 0;            // E-cycle when it happens
    StimKind kind = StimKind::irq; // what happens
    uint8_t pin = 0;            // port A bit for StimKind::pin
    uint8_t value = 0;          // level, or the received byte
};

// Reads the stimulus text format (one event a line, see README):
//   CYCLE irq low|high      CYCLE xirq low|high     CYCLE pa0..pa7 low|high
//   CYCLE rx BYTE|"TEXT"... CYCLE reset             CYCLE clockfail
//   CYCLE rxbreak (a break on the SCI's receive line)
// CYCLE is decimal, or +N after the previous line's cycle. Returns false
// with a message naming the line on bad input.
bool parse_stimuli(std::string_view text, std::vector<Stimulus>& out, std::string& err);

struct BoardConfig {
    MemoryMap map = MemoryMap::e9_default(); // memory outside the chip
    uint8_t config_reg = 0x0F; // CONFIG at power-on: NOSEC NOCOP ROMON EEON (COP off)
    uint16_t ram_size = 512;   // bytes of internal RAM
    bool bootstrap = false;    // special bootstrap mode: boot ROM, its vectors, HPRIO (bootrom.h)
};

// The run in progress: its budgets, what ends it, and why it ended.
struct RunControl {
    uint64_t end = 0;        // cycle budget end of the current run
    uint64_t insn_end = 0;   // instruction budget end (0 none)
    bool stop_flag = false;  // the run ends at the next instruction boundary
    bool skip_bp = false;    // ignore a breakpoint at the current PC once
    int32_t skip_pc = -1;    // the run's start PC while its first instruction runs
    uint64_t icount = 0;     // instruction count when the run began
    bool stop_on_violation = true; // a write into ROM ends the run
    bool stop_on_stop = true;      // entering STOP ends the run
    StopInfo stop;           // why the run ended
    uint64_t freeze = 0;     // cycle the clocks stopped (STOP)
    bool watch_on = false;   // hardware breakpoint bits are in the attributes
    bool break_on = false;   // software breakpoint bits are in the attributes

    // A run begins at cycle `cyc` with `icount` instructions done, PC at `pc`.
    void start(const RunLimits& lim, uint64_t cyc, uint64_t icount_now, uint16_t pc);
    // Records why the run ends; false when an earlier cause of the same
    // instruction already did (the first one wins).
    bool end_with(const StopInfo& info);
};

class Mcu;
class ExecState;
// A handler of the interpreter's fast loop: the chip and the CPU core packed
// into host registers (see exec.cpp).
using ChainHandler = bool (*)(ExecState&, uint64_t, uint32_t, uint32_t, uint32_t, uint32_t);

// What the interpreter (exec.cpp) works on, and all it sees of the chip:
// the registers, memory and its attribute bits, the cycle and instruction
// counts, the fast loop's bookkeeping, and hooks into the rest of the chip
// that it calls on the spilled state. `Mcu` is built on it. The fields the
// fast loop reads on every instruction come first.
class ExecState {
public:
    Regs regs; // CPU registers; change them freely between runs
    uint32_t trapped = 0;   // bit(Source): stop before taking these
    bool test_mode = false; // special test mode: TEST runs instead of trapping

protected:
    friend struct Exec;

    // Address attribute bits; 0 means plain RAM.
    static constexpr uint8_t a_rom = 1;    // program writes are violations
    static constexpr uint8_t a_absent = 2; // nothing there
    static constexpr uint8_t a_io = 4;     // register block
    static constexpr uint8_t a_watch = 8;  // hardware breakpoint address
    static constexpr uint8_t a_break = 16; // software or hardware fetch breakpoint address
    static constexpr uint8_t a_nofetch = 32; // an instruction here may fetch off memory or reach $FFFF
    static constexpr uint8_t rslow = a_absent | a_io | a_watch;                   // reads that are not plain
    static constexpr uint8_t wslow = a_rom | a_absent | a_io | a_watch;           // writes that are not plain

    uint64_t cyc_ = 0;        // E-cycles since power-on
    uint64_t icount_ = 0;     // instructions executed
    uint64_t next_event_ = 0; // the loop calls events() when cyc_ reaches it
    uint64_t chain_base_ = 0;   // fast loop: the cycle its running chain ends at
    uint64_t chain_icount_ = 0; // fast loop: icount_ when the chain's count began
    uint16_t reg_base_ = 0x1000; // register block base address (INIT)
    CpuState state_ = CpuState::running;
    // The fast loop's handlers of the opcodes without prebyte, by opcode:
    // kept in the chip so that a handler reaches the next through the chip's
    // address, which it holds anyway.
    std::array<ChainHandler, 256> fast_ops_{};
    std::array<uint8_t, 0x10000> mem_{};  // what the bus shows
    std::array<uint8_t, 0x10000> attr_{}; // attribute bits per address

    // Hooks into the rest of the chip (mcu.cpp).
    uint8_t read_slow(uint16_t a);          // a read as the bus makes it
    void write_slow(uint16_t a, uint8_t v); // a write as the bus makes it
    uint8_t fetch_io(uint16_t a);           // an instruction byte fetched from the register block
    // At an opcode fetch from an address with a breakpoint bit, the count
    // including this instruction: true when a breakpoint stops the run.
    bool break_before(uint16_t pc, uint64_t icount);
    void stop_run(const StopInfo& info);    // the run ends at the next instruction boundary
    void enter_interrupt(Source s, bool stack); // stacking (unless waiting), masks, vector
    void enter_stop();                      // STOP executed with S clear

private:
    Mcu& chip();
};

class Mcu : public ExecState {
public:
    Mcu() : Mcu(BoardConfig{}) {}
    explicit Mcu(const BoardConfig& cfg);

    // `regs`, `trapped` and `test_mode`: see ExecState.

    // Resets the chip as the given reset source does (reset, cop or
    // clock_monitor): registers and peripherals to their reset state, PC from
    // the source's vector. Memory is kept. Time goes on.
    void reset(Source why = Source::reset);

    StopInfo run(const RunLimits& lim);
    StopInfo step(); // exactly one instruction (or one interrupt entry)

    // Takes a pending (possibly trapped) interrupt or reset now: stacking and
    // vector for interrupts, a chip reset for reset sources. For illegal and
    // swi the PC must be at the instruction, as a trap leaves it.
    void take_interrupt(Source s);
    // Forgets a pending request (a latched IRQ edge, a COP or clock failure,
    // an external reset); flags of the peripherals stay as they are.
    void drop_pending(Source s);
    // The highest-priority source the CPU would take now, or false.
    bool next_interrupt(Source& s) const;

    uint32_t masked = 0;  // bit(Source): never taken (line or flag ignored)

    // Software breakpoints, checked before each instruction.
    static constexpr int breakpoint_slots = 8;
    std::array<int32_t, breakpoint_slots> breakpoints{}; // address or -1 (set in ctor)
    HwBreak hw_break;

    // Debug access: no peripheral side effects, ROM writable, register
    // block read as stored (flags unchanged) and written raw.
    uint8_t peek(uint16_t addr);
    void poke(uint16_t addr, uint8_t v);
    uint16_t peek16(uint16_t addr) { return uint16_t(peek(addr) << 8 | peek(uint16_t(addr + 1))); }
    MemKind kind_at(uint16_t addr) const; // what the program sees at addr
    uint16_t vector_address(Source s) const; // where the chip fetches the source's vector in its mode

    // Settings of the board (take effect at the next reset, like the chip's
    // non-volatile CONFIG register and the time-protected OPTION bits).
    uint8_t config_reg = 0x0F;  // CONFIG (bit 2 NOCOP: 1 disables the COP)
    uint8_t option_at_reset = 0x10; // OPTION after reset (IRQE bit 5, CR1:CR0)

    // Outside world.
    void add_stimulus(const Stimulus& s);            // queue in time order
    void add_stimuli(const std::vector<Stimulus>& v);
    std::string sci_out;            // bytes the SCI has finished sending
    uint64_t sci_char_cycles() const { return sci_.char_time(io_); } // E-cycles of one character at the programmed rate
    uint8_t spi_in = 0xFF;          // byte shifted in by every SPI transfer
    uint8_t wires = 0;              // wire:: bits, the board's wires between pins
    // Moves the moment an instruction reads TCNT by this many E-cycles
    // (-1, 0, 1): a chip model whose read falls one cycle earlier or later,
    // for testing programs that must not depend on that moment.
    int tcnt_skew = 0;

    uint64_t cycles() const { return cyc_; } // E-cycles since power-on
    uint64_t instructions() const { return icount_; }
    CpuState state() const { return state_; }

    // Register block base address and internal RAM base (from INIT).
    uint16_t reg_base() const { return reg_base_; }
    uint16_t ram_base() const { return ram_base_; }

    // Bus access as the program makes it (peripheral side effects,
    // violations, hardware breakpoint). Public for tests and the monitor's
    // emulated accesses.
    [[gnu::always_inline]] uint8_t read8(uint16_t a) { return (attr_[a] & rslow) ? read_slow(a) : mem_[a]; }
    [[gnu::always_inline]] void write8(uint16_t a, uint8_t v) {
        if (attr_[a] & wslow) write_slow(a, v); else mem_[a] = v;
    }

private:
    friend class ExecState; // its hooks are the chip's

    uint8_t io_read(uint8_t off);
    void io_write(uint8_t off, uint8_t v);
    void rebuild_attrs();
    void remap(uint8_t init);
    uint8_t io_peek(uint8_t off);
    void io_poke(uint8_t off, uint8_t v);
    void io_reset();

    template <bool Debug> void loop();
    void events();          // bring peripherals up to date, take interrupts
    void schedule();        // recompute next_event_
    void sync(uint64_t now); // peripherals and stimuli up to cycle `now`
    void periph_sync(uint64_t now); // every section up to cycle `now`
    void apply_stimulus(const Stimulus& s);
    bool xirq_low() const; // the XIRQ pin, with every source that drives it
    uint32_t pending() const; // requests of all sources (before masks)
    void take(Source s);
    void take_interrupt_sync(Source s);
    void hw_check(uint16_t a, uint8_t v, uint8_t kind);
    void unfreeze();
    void chip_reset(Source why);

    BoardConfig cfg_;
    std::vector<uint8_t> base_attr_; // attributes from the memory map alone
    std::vector<uint8_t> under_ram_; // map bytes hidden under internal RAM
    IoBlock io_{};                   // stored register block values
    uint16_t ram_base_ = 0x0000;     // internal RAM base address (INIT)
    void bind_handlers(); // fills fast_ops_

    std::array<int32_t, breakpoint_slots> applied_bp_{}; // breakpoints the attribute bits show
    HwBreak applied_hw_;        // hardware breakpoint the attribute bits show
    RunControl run_;            // the current run's limits and stop
    std::deque<Stimulus> stim_; // future stimuli in time order
    Pins pins_;                 // pin levels and latched reset requests
    Timer timer_;
    Watchdog cop_;
    Sci sci_;
    Spi spi_;
    Eeprom eeprom_;             // programming of CONFIG
};

// A program image: the assembler's object file (4-byte little-endian offset
// T of the ORG table, the code bytes, then (address, count) pairs of 16-bit
// little-endian numbers), or Motorola S-records or Intel HEX (a file is taken
// for one of those when its whole first line is such a record). Loads every
// byte with poke; returns false with a message when the file is malformed,
// loading nothing. `first` receives the address of the first non-empty block
// (of an image: its lowest address).
bool load_object(Mcu& m, const std::vector<uint8_t>& file, std::string& err, int32_t* first = nullptr);

} // namespace kvt::board
