// The tick clock runs at 18.2 per second and delay() waits at least its time.
#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(Clock, TicksFollowTheDelayAtThePcRate) {
    uint32_t t0 = kvt::ticks();
    uint64_t m0 = kvt::monotonic_ms();
    kvt::delay(170);  // 3.09 ticks
    uint64_t waited = kvt::monotonic_ms() - m0;
    uint32_t dt = kvt::ticks() - t0;
    EXPECT_GE(waited, 170u);
    // Lower bound from the time actually waited (a loaded machine may wait longer).
    EXPECT_GE(dt, static_cast<uint32_t>((waited - 1) * 1193182ull / 65536000ull) - 1);
    EXPECT_LE(dt, static_cast<uint32_t>((waited + 1) * 1193182ull / 65536000ull) + 1);
}
