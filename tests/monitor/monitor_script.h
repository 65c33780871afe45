// A scripted serial line for driving the monitor in-process: the host's
// bytes and breaks are queued before the monitor runs, its replies are
// collected. The line "closes" when the script is used up, which ends
// Monitor::serve.
#pragma once

#include <deque>
#include <initializer_list>
#include <vector>

#include "monitor/monitor.h"

namespace kvt::board::test {

class ScriptPort : public Port {
public:
    std::deque<Rx> in;        // what the host sends, in order
    std::vector<uint8_t> out; // what the board answered
    long watch_budget = 2'000'000; // looks at the line before a run gives up

    void put(std::initializer_list<int> bytes) {
        for (int b : bytes) in.push_back({RxKind::byte, uint8_t(b)});
    }
    void put(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) in.push_back({RxKind::byte, b});
    }
    void brk() { in.push_back({RxKind::brk, 0}); }

    Rx get(int) override {
        if (in.empty()) return {RxKind::closed, 0};
        Rx r = in.front();
        in.pop_front();
        return r;
    }
    bool send(const uint8_t* p, size_t n, bool) override {
        out.insert(out.end(), p, p + n);
        return true;
    }
    RxKind watch(int) override {
        if (!in.empty() && in.front().kind == RxKind::brk) {
            in.pop_front();
            return RxKind::brk;
        }
        return --watch_budget < 0 ? RxKind::closed : RxKind::idle;
    }
};

// A board as the monitor leaves it after power-on.
inline Board fresh_board() {
    Board b;
    Monitor::reset_board(b);
    return b;
}

// Plays `host` against the monitor of `b` and returns the board's replies.
inline std::vector<uint8_t> exchange(Board& b, ScriptPort& port, double eprom_scale = 0) {
    MonitorConfig cfg;
    cfg.realtime = false;
    cfg.eprom_scale = eprom_scale;
    Monitor mon(b, port, cfg);
    mon.serve();
    std::vector<uint8_t> r;
    r.swap(port.out);
    return r;
}

inline std::vector<uint8_t> exchange(Board& b, std::initializer_list<int> host) {
    ScriptPort p;
    p.put(host);
    return exchange(b, p);
}

using Bytes = std::vector<uint8_t>;

// The context record of a context reply that starts with 'Y'.
struct Context {
    uint16_t pc, sp, y, x;
    uint8_t a, b, ccr, l, k, w, t, f, xrq, irq, crq;
    uint16_t hbk;
    uint8_t dat, rw;
};

inline Context parse_context(const Bytes& r, size_t at = 0) {
    const uint8_t* p = r.data() + at + 1;
    return Context{uint16_t(p[0] << 8 | p[1]), uint16_t(p[2] << 8 | p[3]), uint16_t(p[4] << 8 | p[5]),
                   uint16_t(p[6] << 8 | p[7]), p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15],
                   p[16], p[17], p[18], uint16_t(p[19] << 8 | p[20]), p[21], p[22]};
}

} // namespace kvt::board::test
