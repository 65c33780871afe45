// The byte-slot schedule of paced sends and paced reads.
#include "link/pacer.h"

#include "link/clock.h"

namespace kvt::link {

namespace {
constexpr int64_t idle_ns = 20'000'000; // a pause this long restarts the schedule
constexpr int64_t grain_ns = 1'000'000; // waits are whole milliseconds
} // namespace

size_t Pacer::due(int64_t now_ns, int64_t byte_ns, size_t want) {
    if (next_ < now_ns - idle_ns) next_ = now_ns;
    if (next_ > now_ns + grain_ns || byte_ns <= 0) return 0;
    size_t n = 1 + size_t((now_ns + grain_ns - next_) / byte_ns);
    return n < want ? n : want;
}

int Pacer::wait_ms(int64_t now_ns) const {
    int64_t d = next_ - grain_ns - now_ns;
    return d <= 0 ? 0 : int((d + 999'999) / 1'000'000);
}

void Pacer::take_one(int64_t byte_ns) {
    for (;;) {
        int64_t t = now_ns();
        if (due(t, byte_ns, 1)) break;
        sleep_us(int64_t(wait_ms(t)) * 1000);
    }
    took(1, byte_ns);
}

} // namespace kvt::link
