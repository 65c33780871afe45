// Wall-clock time and peak memory of the running benchmark program.
#pragma once

#include <chrono>
#include <sys/resource.h>

namespace kvt::bench {

// Seconds on a steady clock.
inline double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Peak resident memory of this process so far, in KB.
inline long maxrss_kb() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

} // namespace kvt::bench
