// The chip's own SCI on a host link, in real time (see fwserve.h).
#include "monitor/fwserve.h"

#include <algorithm>
#include <unistd.h>

#include "chip/hc11regs.h"

namespace kvt::board {

namespace {

constexpr uint64_t e_clock_hz = 2'000'000;  // E clock of the board (8 MHz crystal)
constexpr uint64_t max_slice = 40'000;      // cycles run at most between looks at the line (20 ms)
constexpr unsigned scp_div[4] = {1, 3, 4, 13}; // SCI prescaler, BAUD bits 5-4
constexpr uint64_t rx_ahead = 64;           // characters handed to the receive line ahead of the chip

} // namespace

MemoryMap firmware_map() {
    MemoryMap m;
    m.regions.push_back({0x0000, 0x7FFF, MemKind::ram});
    m.regions.push_back({0xE000, 0xFFFF, MemKind::rom});
    return m;
}

bool load_image(Mcu& m, const std::vector<uint8_t>& file, std::string& err) {
    return load_object(m, file, err);
}

uint32_t sci_baud(Mcu& m) {
    uint8_t baud = m.peek(uint16_t(m.reg_base() + reg::BAUD));
    uint64_t div = uint64_t(16) * scp_div[(baud >> 4) & 3] << (baud & 7);
    return uint32_t((e_clock_hz + div / 2) / div);
}

void serve_firmware(Mcu& m, FdLink& link, bool (*quit)()) {
    RunLimits lim;
    lim.stop_on_violation = false; // a write into ROM does nothing, as on the board
    lim.stop_on_stop = false;      // a stopped chip waits for XIRQ, IRQ or a reset
    m.trapped = 0;
    m.masked = 0;
    m.breakpoints.fill(-1);
    m.hw_break = HwBreak{};
    uint32_t rate = 0;
    const int64_t t0 = now_us();
    const uint64_t c0 = m.cycles();
    // When the last byte handed to the chip is through its receive line.
    // Only a few characters go ahead of the chip: what the host sent
    // beyond them waits in the link (and, when that is full, in the
    // transport), so a host that floods the line costs no memory.
    uint64_t rx_busy = 0;
    link.set_rx_held(4096); // four seconds of the line at 9600 baud
    auto receive = [&](const Rx& r) {
        rx_busy = std::max(rx_busy, m.cycles()) + m.sci_char_cycles();
        Stimulus s;
        s.at = m.cycles();
        s.kind = r.kind == RxKind::brk ? StimKind::sci_break : StimKind::sci_rx;
        s.value = r.byte;
        m.add_stimulus(s);
    };
    while (!(quit && quit())) {
        // A pulse of the reset line: the chip starts again from its vector.
        if (link.take_reset()) {
            m.reset(Source::reset);
            rx_busy = 0;
        }
        // What the host sent goes onto the chip's receive line, one
        // character time per byte.
        while (rx_busy < m.cycles() + rx_ahead * m.sci_char_cycles()) {
            Rx r = link.get(0);
            if (r.kind == RxKind::closed) return;
            if (r.kind == RxKind::idle) break;
            receive(r);
        }
        uint64_t due = c0 + uint64_t(now_us() - t0) * e_clock_hz / 1'000'000;
        if (due > m.cycles()) {
            lim.cycles = std::min(due - m.cycles(), max_slice);
            m.run(lim);
        }
        if (!m.sci_out.empty()) {
            // The SCI sent these at its own rate; they go out as they finish.
            std::string out;
            out.swap(m.sci_out);
            if (!link.send(reinterpret_cast<const uint8_t*>(out.data()), out.size(), false)) {
                if (link.closed()) return;
            }
        }
        if (uint32_t b = sci_baud(m); b != rate) {
            rate = b;
            link.lock_baud(b);
        }
        // Breaks come in their place among the bytes, through get(); the
        // end of the link once the chip has taken what came before it.
        if (link.closed()) ::usleep(1000);
        else link.idle(1);
    }
}

} // namespace kvt::board
