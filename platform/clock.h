// The system tick clock and a millisecond delay.
//
// Ticks count at the PC timer's rate of 18.2 per second (65536 periods of
// 1.193182 MHz), from a monotonic clock, starting near 0 at the first call.
#pragma once

#include <cstdint>

namespace kvt {

constexpr double ticks_per_second = 1193182.0 / 65536.0;  // 18.2065 Hz

uint32_t ticks();          // ticks since the clock was first read
uint64_t monotonic_ms();   // milliseconds of the monotonic clock
void delay(unsigned ms);   // sleeps at least `ms` milliseconds

} // namespace kvt
