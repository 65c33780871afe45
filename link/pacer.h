// A schedule of byte slots on a line whose character time may change from
// one byte to the next (a rate set at run time). Waits are whole
// milliseconds, so what falls within the next one is due now; a wake-up that
// comes late is made up by the bytes that have fallen due, so the average
// rate is the line's; only a pause longer than 20 ms starts the schedule
// anew from the present.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvt::link {

// One character time at `baud` (10 bits: start, 8 data, stop), nanoseconds.
constexpr int64_t byte_ns(uint32_t baud) { return 10'000'000'000LL / (baud ? baud : 9600); }

class Pacer {
public:
    // How many of `want` bytes may go at `now_ns` with slots of `byte_ns`;
    // 0: none yet, wait wait_ms(now_ns).
    size_t due(int64_t now_ns, int64_t byte_ns, size_t want);
    int wait_ms(int64_t now_ns) const; // until the next slot is due
    void took(size_t n, int64_t byte_ns) { next_ += int64_t(n) * byte_ns; } // `n` slots used
    // Waits (sleeping) until one slot is due, then takes it.
    void take_one(int64_t byte_ns);

private:
    int64_t next_ = 0; // start of the next free slot, nanoseconds
};

} // namespace kvt::link
