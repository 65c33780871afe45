// The chip's peripherals, one section each: the pins and latched requests,
// the timer, the COP watchdog, the SCI, the SPI and the EEPROM cell of
// CONFIG. A section holds its own state, its reset, its catch-up (`sync`:
// brought up to an E-cycle at once, never run per instruction), its next
// deadline and the side effects of its registers. Register values live in
// the chip's one register block, which every section is handed.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

namespace kvt::board {

using IoBlock = std::array<uint8_t, 64>; // the register block as stored
constexpr uint64_t never = UINT64_MAX;   // a deadline that does not come

// What reaches the chip from outside through its pins, and the requests
// that reset it.
struct Pins {
    bool irq_line = true;  // IRQ pin level (true high = inactive)
    bool xirq_line = true; // XIRQ pin level
    bool irq_edge = false; // falling edge on IRQ latched (edge mode)
    bool reset_req = false; // external reset requested
    bool cop_req = false;  // COP timed out
    bool cmf_req = false;  // clock monitor failure
    uint8_t pa = 0;        // port A input pin levels, bit per pin
    bool rxd_low = false;  // the SCI's receive line (PD0) is held low by a break
    bool rxd_rc_low = false; // the RC-delayed copy of a low RxD that a board wire takes to XIRQ

    void reset() { reset_req = cop_req = cmf_req = irq_edge = false; }
    void set_irq(bool level); // latches a falling edge
    // Sets pin `pin` of port A; false when it already had that level.
    bool set_pa(unsigned pin, bool level);
    uint8_t porta(const IoBlock& io) const; // PORTA as read: outputs from the register, inputs from the pins
};

// The timer: free-running counter behind the prescaler, output compares,
// input captures, overflow, real-time interrupt and pulse accumulator.
struct Timer {
    uint64_t reset_cyc = 0; // cycle of the last reset
    uint64_t base_cyc = 0;  // cycle at which the tick count was tick_base
    uint64_t tick_base = 0; // timer ticks at base_cyc
    uint32_t presc = 1;     // E-cycles per timer tick
    uint64_t tick_done = 0; // timer ticks processed so far
    uint64_t rti_next = 0;  // cycle of the next RTI flag
    uint64_t pa_done = 0;   // cycle up to which the gated pulse accumulator counted (E/64 ticks)

    void reset(uint64_t now);
    uint64_t ticks_at(uint64_t t) const;
    uint16_t tcnt_at(uint64_t t) const { return uint16_t(ticks_at(t)); }
    // Flags and pin actions of compares, overflow, RTI and the gated
    // accumulator up to `now`; `pins` are port A's input levels.
    void sync(uint64_t now, IoBlock& io, uint8_t pins);
    uint64_t deadline(const IoBlock& io, uint8_t pins) const; // cycle of the next flag
    void resume(uint64_t dt); // the clocks ran again after dt stopped cycles
    void oc_action(int oc, IoBlock& io); // pin action of compare oc (0 OC1 .. 4 OC5)
    void ic_edge(int ic, uint64_t t, IoBlock& io); // capture ic (0 IC1 .. 3 IC4) at cycle t
    void pa_edge(bool rising, IoBlock& io); // an edge on PA7, the accumulator's input
    void pin_edge(unsigned pin, bool level, uint64_t t, IoBlock& io); // an edge on a port A input
    void write_tmsk2(uint8_t v, bool early, uint64_t now, IoBlock& io);
    void write_pactl(uint8_t v, uint64_t now, IoBlock& io);
    void poke_tcnt(bool high, uint8_t v, uint64_t now); // the counter set from outside
};

// The COP watchdog: the program must write $55, $AA to COPRST within each
// period, or the chip resets.
struct Watchdog {
    uint64_t start = 0; // cycle the current period began
    bool armed = false; // $55 written to COPRST, $AA awaited
    bool on = false;    // enabled at reset (CONFIG's NOCOP clear)

    void reset(uint64_t now, uint8_t config);
    uint64_t deadline(const IoBlock& io) const; // cycle the period ends (never when off)
    bool sync(uint64_t now, const IoBlock& io) const { return on && now >= deadline(io); } // timed out
    void resume(uint64_t dt) { start += dt; }
    void write_coprst(uint8_t v, uint64_t now);
    void restart(uint64_t now) { start = now; }
};

// The SCI: a transmitter with its data register and shifter, and a
// receiver fed from the line, in whole characters at the programmed rate.
struct Sci {
    static constexpr uint16_t rx_break = 0x100; // on the line: a break, not a byte
    uint64_t tx_done = 0;   // cycle the shifter finishes (0 idle)
    bool tdr_full = false;  // a byte waits in the transmit data register
    uint8_t tdr = 0;        // that byte
    uint8_t tx_shift = 0;   // byte in the shifter
    uint8_t rdr = 0;        // received byte
    bool scsr_read = false; // SCSR read since the last SCDR access
    std::deque<uint16_t> rx_line; // bytes on their way to the receiver (rx_break: a break)
    uint64_t rx_next = 0;   // cycle the next of them is complete (0 none)
    uint64_t rx_last = 0;   // cycle the last byte received was complete (0 none)

    void reset();
    uint64_t char_time(const IoBlock& io) const; // E-cycles of one character at the programmed rate
    void sync(uint64_t now, IoBlock& io, std::string& out); // sent bytes go to `out`
    uint64_t deadline() const;
    void resume(uint64_t dt);
    void receive(uint64_t at, uint16_t b, const IoBlock& io); // a byte or rx_break on the line at `at`
    uint8_t read_scsr(const IoBlock& io);
    uint8_t read_scdr(IoBlock& io);
    void write_scdr(uint8_t v, uint64_t now, IoBlock& io);
};

// The SPI as master: one transfer at a time.
struct Spi {
    uint64_t done = 0;      // cycle the transfer completes (0 idle)
    bool spsr_read = false; // SPSR read with SPIF set since the last SPDR access

    void reset() { done = 0; spsr_read = false; }
    void sync(uint64_t now, IoBlock& io, uint8_t in); // `in`: the byte shifted in
    uint64_t deadline() const { return done ? done : never; }
    void resume(uint64_t dt) { if (done) done += dt; }
    uint8_t read_spsr(const IoBlock& io);
    uint8_t read_spdr(IoBlock& io);
    void write_spdr(uint64_t now, IoBlock& io);
};

// Programming of CONFIG, the EEPROM cell behind the register: a write
// latches a value, the programming voltage on for long enough stores it.
struct Eeprom {
    uint8_t latch = 0;     // value written to CONFIG while EELAT was set
    bool latched = false;  // latch holds a value to program
    uint64_t pgm_start = 0; // cycle EEPGM was set

    void reset() { latched = false; }
    void write_config(uint8_t v, const IoBlock& io);
    // PPROG written; `config` is the cell, changed when programming ends.
    void write_pprog(uint8_t v, uint64_t now, IoBlock& io, uint8_t& config);
};

} // namespace kvt::board
