// Tick clock and delay on CLOCK_MONOTONIC.
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace kvt {

namespace {
uint64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
} // namespace

uint64_t monotonic_ms() { return now_ns() / 1000000ull; }

uint32_t ticks() {
    static const uint64_t start = now_ns();
    // 1 tick = 65536 / 1193182 s; in integers: ns * 1193182 / (65536 * 10^9).
    unsigned __int128 t = static_cast<unsigned __int128>(now_ns() - start) * 1193182u;
    return static_cast<uint32_t>(t / (65536ull * 1000000000ull));
}

void delay(unsigned ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

} // namespace kvt
