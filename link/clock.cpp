// Monotonic time for pacing, time-outs and bounded waits.
#include "link/clock.h"

#include <cerrno>
#include <ctime>

namespace kvt::link {

int64_t now_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

void sleep_us(int64_t us) {
    if (us <= 0) return;
    timespec ts{time_t(us / 1'000'000), long(us % 1'000'000) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

int ms_until(int64_t deadline_us) {
    int64_t d = deadline_us - now_us();
    return d <= 0 ? 0 : int((d + 999) / 1000);
}

} // namespace kvt::link
