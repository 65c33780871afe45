// The one clock of the link layer: monotonic microseconds, and a sleep that
// an interrupting signal does not cut short.
#pragma once

#include <cstdint>

namespace kvt::link {

int64_t now_us();                     // monotonic clock, microseconds
inline int64_t now_ns() { return now_us() * 1000; }
void sleep_us(int64_t us);            // no-op for us <= 0
// Milliseconds from now until `deadline_us`, rounded up; 0 once it passed.
int ms_until(int64_t deadline_us);

} // namespace kvt::link
