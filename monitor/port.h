// The serial line as the board's monitor sees it: bytes and breaks coming
// in, replies going out under the host's XON/XOFF. The transports of
// link.h implement it; tests drive the monitor through a scripted one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/clock.h"

namespace kvt::board {

enum class RxKind : uint8_t {
    byte,   // a data byte
    brk,    // a break arrived: give up what is running
    closed, // the host went away
    idle,   // nothing within the time asked for
};

struct Rx {
    RxKind kind = RxKind::idle; // what arrived
    uint8_t byte = 0;           // the byte for RxKind::byte
};

class Port {
public:
    virtual ~Port() = default;
    // The next byte or event; waits up to `timeout_ms` (-1: no limit).
    virtual Rx get(int timeout_ms) = 0;
    // Sends a reply. With `flow`, $13 from the host pauses the output and
    // $11 resumes it (neither reaches get). False when a break or the end
    // of the link cut the reply short (the break is consumed).
    virtual bool send(const uint8_t* p, size_t n, bool flow) = 0;
    // Waits up to `ms` for a break while something runs; data bytes that
    // arrive stay queued for get. Returns brk (consumed), closed or idle.
    virtual RxKind watch(int ms) = 0;
};

using link::now_us; // the link layer's monotonic clock, microseconds

} // namespace kvt::board
