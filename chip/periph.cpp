// The sections of periph.h: how each peripheral catches up with time, and
// what its registers do when the program reads and writes them.
//
// Nothing runs per instruction. Each section remembers how far it has been
// brought up to date and catches up in its `sync`, which the chip calls at
// the deadlines the sections report and before every register access, so a
// register always reads as if the peripheral had run cycle by cycle.
#include "chip/periph.h"

#include <algorithm>

#include "chip/hc11regs.h"

namespace kvt::board {

using namespace reg;

namespace {
constexpr unsigned scp_div[4] = {1, 3, 4, 13};
constexpr unsigned spr_div[4] = {2, 4, 16, 32};
constexpr uint8_t oc_flag[5] = {OC1F, OC2F, OC3F, OC4F, I4O5F};
constexpr uint64_t eeprom_pgm_cycles = 20'000; // 10 ms at 2 MHz: one EEPROM programming or erase

bool gated_active(uint8_t pactl, uint8_t pins) {
    bool high = pins & 0x80;
    return (pactl & PAEN) && (pactl & PAMOD) && ((pactl & PEDGE) ? !high : high);
}
} // namespace

// Pins.

void Pins::set_irq(bool level) {
    if (irq_line && !level) irq_edge = true;
    irq_line = level;
}

bool Pins::set_pa(unsigned pin, bool level) {
    uint8_t b = uint8_t(1u << (pin & 7));
    if (bool(pa & b) == level) return false;
    pa = uint8_t(level ? pa | b : pa & ~b);
    return true;
}

uint8_t Pins::porta(const IoBlock& io) const {
    uint8_t out = 0x70; // PA6-PA4 are outputs
    if (io[PACTL] & DDRA7) out |= 0x80;
    if (io[PACTL] & DDRA3) out |= 0x08;
    return uint8_t((io[PORTA] & out) | (pa & ~out));
}

// Timer.

void Timer::reset(uint64_t now) {
    reset_cyc = base_cyc = pa_done = now;
    tick_base = 0;
    presc = 1;
    tick_done = 0;
    rti_next = now + 8192;
}

uint64_t Timer::ticks_at(uint64_t t) const {
    return t <= base_cyc ? tick_base : tick_base + (t - base_cyc) / presc;
}

// Pin action of an output compare on port A (OC1 through OC1M/OC1D, OC2 to
// OC5 through TCTL1).
void Timer::oc_action(int oc, IoBlock& io) {
    uint8_t& pa = io[PORTA];
    if (oc == 0) {
        uint8_t m = io[OC1M] & 0xF8;
        pa = uint8_t((pa & ~m) | (io[OC1D] & m));
        return;
    }
    unsigned pin = unsigned(7 - oc); // OC2 on PA6 ... OC5 on PA3
    unsigned mode = (io[TCTL1] >> (2 * (4 - oc))) & 3;
    uint8_t b = uint8_t(1u << pin);
    if (mode == 1) pa ^= b;
    else if (mode == 2) pa &= uint8_t(~b);
    else if (mode == 3) pa |= b;
}

void Timer::sync(uint64_t now, IoBlock& io, uint8_t pins) {
    uint64_t tn = ticks_at(now);
    if (tn > tick_done) {
        int ocs = (io[PACTL] & I4O5) ? 4 : 5;
        for (int i = 0; i < ocs; ++i) {
            uint16_t val = uint16_t(io[TOC1 + 2 * i] << 8 | io[TOC1 + 2 * i + 1]);
            uint64_t m = tick_done + ((uint16_t(val - tick_done - 1)) + 1u);
            if (m <= tn) {
                io[TFLG1] |= oc_flag[i];
                oc_action(i, io);
            }
        }
        if ((tn >> 16) > (tick_done >> 16)) io[TFLG2] |= TOF;
        tick_done = tn;
    }
    if (rti_next <= now) {
        uint64_t period = uint64_t(8192) << (io[PACTL] & RTR_MASK);
        io[TFLG2] |= RTIF;
        rti_next += ((now - rti_next) / period + 1) * period;
    }
    // The gated pulse accumulator counts E/64 while its gate is open.
    if (now <= pa_done) return;
    if (gated_active(io[PACTL], pins)) {
        uint64_t n = now / 64 - pa_done / 64;
        if (io[PACNT] + n > 0xFF) io[TFLG2] |= PAOVF;
        io[PACNT] = uint8_t(io[PACNT] + n);
    }
    pa_done = now;
}

uint64_t Timer::deadline(const IoBlock& io, uint8_t pins) const {
    uint64_t tick = uint64_t(-1);
    int ocs = (io[PACTL] & I4O5) ? 4 : 5;
    for (int i = 0; i < ocs; ++i) {
        uint16_t val = uint16_t(io[TOC1 + 2 * i] << 8 | io[TOC1 + 2 * i + 1]);
        tick = std::min(tick, tick_done + (uint16_t(val - tick_done - 1)) + 1u);
    }
    tick = std::min(tick, ((tick_done >> 16) + 1) << 16);
    uint64_t n = base_cyc + (tick - tick_base) * presc;
    n = std::min(n, rti_next);
    if (gated_active(io[PACTL], pins)) n = std::min(n, (pa_done / 64 + (256 - io[PACNT])) * 64);
    return n;
}

void Timer::resume(uint64_t dt) {
    base_cyc += dt;
    rti_next += dt;
    pa_done += dt;
}

void Timer::pa_edge(bool rising, IoBlock& io) {
    uint8_t pactl = io[PACTL];
    if (!(pactl & PAEN)) return;
    bool pedge = pactl & PEDGE;
    if (!(pactl & PAMOD)) {
        if (rising != pedge) return;
        io[TFLG2] |= PAIF;
        if (++io[PACNT] == 0) io[TFLG2] |= PAOVF;
    } else if (rising == pedge) {
        io[TFLG2] |= PAIF; // trailing edge of the gate
    }
}

void Timer::ic_edge(int ic, uint64_t t, IoBlock& io) {
    // ic 0..2: IC1..IC3; 3: IC4 on TI4O5.
    static constexpr uint8_t flags[4] = {IC1F, IC2F, IC3F, I4O5F};
    static constexpr uint8_t regs_at[4] = {TIC1, TIC2, TIC3, TI4O5};
    uint16_t v = tcnt_at(t);
    io[regs_at[ic]] = uint8_t(v >> 8);
    io[regs_at[ic] + 1] = uint8_t(v);
    io[TFLG1] |= flags[ic];
}

void Timer::pin_edge(unsigned pin, bool level, uint64_t t, IoBlock& io) {
    if (pin == 7 && !(io[PACTL] & DDRA7)) pa_edge(level, io);
    int ic = pin == 2 ? 0 : pin == 1 ? 1 : pin == 0 ? 2 : -1;
    if (pin == 3 && (io[PACTL] & I4O5) && !(io[PACTL] & DDRA3)) ic = 3;
    if (ic >= 0) {
        static constexpr int shift[4] = {4, 2, 0, 6};
        unsigned edg = (io[TCTL2] >> shift[ic]) & 3;
        if ((edg == 1 && level) || (edg == 2 && !level) || edg == 3) ic_edge(ic, t, io);
    }
}

void Timer::write_tmsk2(uint8_t v, bool early, uint64_t now, IoBlock& io) {
    uint8_t pr = early ? (v & PR_MASK) : (io[TMSK2] & PR_MASK);
    io[TMSK2] = uint8_t((v & 0xF0) | pr);
    static constexpr uint32_t div[4] = {1, 4, 8, 16};
    if (div[pr] != presc) {
        tick_base = ticks_at(now);
        base_cyc = now;
        presc = div[pr];
    }
}

void Timer::write_pactl(uint8_t v, uint64_t now, IoBlock& io) {
    uint8_t old = io[PACTL];
    io[PACTL] = v;
    if ((old ^ v) & RTR_MASK) {
        uint64_t period = uint64_t(8192) << (v & RTR_MASK);
        rti_next = reset_cyc + ((now - reset_cyc) / period + 1) * period;
    }
}

void Timer::poke_tcnt(bool high, uint8_t v, uint64_t now) {
    uint16_t old = tcnt_at(now);
    uint16_t nv = high ? uint16_t(v << 8 | (old & 0xFF)) : uint16_t((old & 0xFF00) | v);
    tick_base = ticks_at(now) + uint16_t(nv - old);
    base_cyc = now;
    tick_done = tick_base;
}

// Watchdog.

void Watchdog::reset(uint64_t now, uint8_t config) {
    start = now;
    on = !(config & NOCOP);
    armed = false;
}

uint64_t Watchdog::deadline(const IoBlock& io) const {
    return on ? start + (uint64_t(32768) << (2 * (io[OPTION] & CR_MASK))) : never;
}

void Watchdog::write_coprst(uint8_t v, uint64_t now) {
    if (v == 0x55) armed = true;
    else if (v == 0xAA && armed) {
        armed = false;
        start = now;
    }
}

// SCI.

void Sci::reset() {
    tx_done = 0;
    tdr_full = false;
    scsr_read = false;
    rx_line.clear();
    rx_next = rx_last = 0;
}

uint64_t Sci::char_time(const IoBlock& io) const {
    unsigned bits = (io[SCCR1] & M9) ? 11 : 10;
    return uint64_t(bits) * 16 * scp_div[(io[BAUD] >> 4) & 3] << (io[BAUD] & 7);
}

void Sci::sync(uint64_t now, IoBlock& io, std::string& out) {
    while (tx_done && tx_done <= now) {
        out.push_back(char(tx_shift));
        if (tdr_full) {
            tx_shift = tdr;
            tdr_full = false;
            io[SCSR] |= TDRE;
            tx_done += char_time(io);
        } else {
            tx_done = 0;
            io[SCSR] |= TC;
        }
    }
    while (rx_next && rx_next <= now) {
        uint16_t b = rx_line.front();
        rx_line.pop_front();
        if (io[SCCR2] & RE) {
            if (io[SCSR] & RDRF) io[SCSR] |= OR;
            else {
                // A break is a character of zeros whose stop bit is missing.
                rdr = uint8_t(b);
                io[SCSR] = uint8_t((io[SCSR] & ~FE) | RDRF | (b & rx_break ? FE : 0));
            }
        }
        rx_last = rx_next;
        rx_next = rx_line.empty() ? 0 : rx_next + char_time(io);
    }
}

uint64_t Sci::deadline() const {
    uint64_t n = never;
    if (tx_done) n = tx_done;
    if (rx_next) n = std::min(n, rx_next);
    return n;
}

void Sci::resume(uint64_t dt) {
    if (tx_done) tx_done += dt;
    if (rx_next) rx_next += dt;
    if (rx_last) rx_last += dt;
}

void Sci::receive(uint64_t at, uint16_t b, const IoBlock& io) {
    rx_line.push_back(b);
    // A byte cannot end sooner than one character time after the last.
    if (!rx_next) rx_next = rx_last ? std::max(at, rx_last + char_time(io)) : at;
}

uint8_t Sci::read_scsr(const IoBlock& io) {
    scsr_read = true;
    return io[SCSR];
}

uint8_t Sci::read_scdr(IoBlock& io) {
    if (scsr_read) io[SCSR] &= uint8_t(~(RDRF | OR | IDLE | FE));
    scsr_read = false;
    return rdr;
}

void Sci::write_scdr(uint8_t v, uint64_t now, IoBlock& io) {
    scsr_read = false;
    if (!(io[SCCR2] & TE)) return;
    io[SCSR] &= uint8_t(~(TDRE | TC));
    if (!tx_done) {
        tx_shift = v;
        tx_done = now + char_time(io);
        io[SCSR] |= TDRE;
    } else {
        tdr = v;
        tdr_full = true;
    }
}

// SPI.

void Spi::sync(uint64_t now, IoBlock& io, uint8_t in) {
    if (done && done <= now) {
        done = 0;
        io[SPDR] = in;
        io[SPSR] |= SPIF;
    }
}

uint8_t Spi::read_spsr(const IoBlock& io) {
    spsr_read = (io[SPSR] & SPIF) != 0;
    return io[SPSR];
}

uint8_t Spi::read_spdr(IoBlock& io) {
    if (spsr_read) io[SPSR] &= uint8_t(~(SPIF | WCOL));
    spsr_read = false;
    return io[SPDR];
}

void Spi::write_spdr(uint64_t now, IoBlock& io) {
    if (spsr_read) io[SPSR] &= uint8_t(~(SPIF | WCOL));
    spsr_read = false;
    if ((io[SPCR] & SPE) && (io[SPCR] & MSTR)) {
        if (done) io[SPSR] |= WCOL;
        else done = now + 8 * spr_div[io[SPCR] & SPR_MASK];
    }
}

// EEPROM cell of CONFIG.

void Eeprom::write_config(uint8_t v, const IoBlock& io) {
    // A write only latches the value for programming (the register shows
    // the cell as it was at reset).
    if (io[PPROG] & EELAT) {
        latch = v;
        latched = true;
    }
}

void Eeprom::write_pprog(uint8_t v, uint64_t now, IoBlock& io, uint8_t& config) {
    uint8_t old = io[PPROG];
    io[PPROG] = v;
    if ((v & EEPGM) && !(old & EEPGM)) pgm_start = now;
    // The programming voltage off after at least 10 ms: the latched CONFIG
    // cell is erased (all ones) or programmed (bits only to 0), unless
    // BPROT protects it.
    if ((old & EEPGM) && !(v & EEPGM) && (old & EELAT) && latched && !(io[BPROT] & PTCON) &&
        now - pgm_start >= eeprom_pgm_cycles)
        config = (old & ERASE) ? 0x0F : uint8_t(config & latch);
    if (!(v & EELAT)) latched = false;
}

} // namespace kvt::board
