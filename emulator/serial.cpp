// The receive ring with its flow control, polled sends, the break, and the
// reader thread that plays the receive interrupt.
#include "emulator/serial.h"

#include <chrono>

#include "platform/clock.h"

namespace kvt::emu {

namespace {
constexpr int ringmask = ringsize - 1;
constexpr unsigned break_ms = 500;
constexpr int reader_wait_ms = 20; // the reader thread looks at its stop flag this often
} // namespace

Rs::~Rs() { close(); }

void Rs::open(std::unique_ptr<Line> l, bool threaded) {
    close();
    line = std::move(l);
    gone_ = !line;
    if (line && threaded) {
        stop_ = false;
        thread_ = std::thread([this] { reader(); });
    }
}

void Rs::close() {
    if (thread_.joinable()) {
        stop_ = true;
        drained_.notify_all();
        thread_.join();
    }
    line.reset();
    gone_ = true;
}

size_t Rs::room() {
    std::lock_guard<std::mutex> g(lock_);
    return size_t(ringsize - 1 - fill());
}

bool Rs::take(int timeout_ms) {
    std::lock_guard<std::mutex> g(rx_);
    size_t n = room();
    if (n == 0) return true;
    rxtmp_.clear();
    bool alive = line->receive(rxtmp_, timeout_ms, n);
    for (RxByte b : rxtmp_) rs_buff(b);
    if (!alive) gone_ = true;
    return alive;
}

void Rs::reader() {
    while (!stop_) {
        {
            // A full ring: leave the bytes in the transport until the main
            // program has read the ring down below the high mark.
            std::unique_lock<std::mutex> g(lock_);
            if (fill() == ringsize - 1) {
                stalled_ = true;
                drained_.wait_for(g, std::chrono::milliseconds(reader_wait_ms),
                                  [this] { return fill() <= himark || stop_; });
                stalled_ = false;
                continue;
            }
        }
        // The wait is made outside the receive lock, so that emptying the
        // ring never waits for it; the bytes are then taken at once.
        line->wait_readable(reader_wait_ms);
        if (!take(0)) {
            arrived_.notify_all();
            break;
        }
    }
}

bool Rs::pump(int timeout_ms) {
    if (!line) return false;
    return take(timeout_ms);
}

void Rs::send_now(uint8_t c) {
    std::lock_guard<std::mutex> g(tx_);
    if (line && !line->send(c)) ++unsent;
}

void Rs::rswrite(uint8_t c) {
    if (l_state) return;
    send_now(c);
}

bool Rs::sent_out(int extra_ms) {
    if (l_state || !line) return true;
    std::lock_guard<std::mutex> g(tx_);
    return line->drain(extra_ms);
}

unsigned long Rs::lost() {
    unsigned long n;
    {
        std::lock_guard<std::mutex> g(lock_);
        n = overruns + lineerrs;
    }
    return n + (line ? line->lost() : 0);
}

int Rs::fill() const {
    int n = inptr - outptr;
    return n < 0 ? n + ringsize : n;
}

int Rs::tstover() { return fill() > himark ? 1 : 0; }
int Rs::tstunder() { return fill() <= lowmark ? 1 : 0; }

void Rs::rs_buff(RxByte b) {
    bool send_xoff = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (b.error) {
            ++lineerrs;
            return;
        }
        // A full ring keeps its unread bytes: the new one is lost.
        if (fill() == ringsize - 1) {
            ++overruns;
            return;
        }
        inbuff[inptr] = b.c;
        inptr = (inptr + 1) & ringmask;
        if (tstover() && xon == 1) {
            xon = 0;
            xoff = 1;
            send_xoff = true;
        }
    }
    arrived_.notify_all();
    // Sent outside the lock, and past any data the main program has waiting
    // for the line: XOFF takes the next byte slot. The decision itself was
    // taken under the lock.
    if (send_xoff && !l_state && line) line->send_flow(XOFF);
}

int Rs::rsread(uint8_t* c) {
    bool send_xon = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (inptr == outptr) return 0;
        *c = inbuff[outptr];
        outptr = (outptr + 1) & ringmask;
        if (tstunder() && xoff == 1) {
            xon = 1;
            xoff = 0;
            send_xon = true;
        }
        if (stalled_ && fill() <= himark) drained_.notify_all();
    }
    if (send_xon && !l_state && line) line->send_flow(XON);
    return 1;
}

// The ring and what waits for it in the transport: the receive side is
// kept out while both are emptied, so no byte of before slips in after.
void Rs::clr_buf() {
    std::lock_guard<std::mutex> r(rx_);
    {
        std::lock_guard<std::mutex> g(lock_);
        outptr = inptr = 0;
    }
    if (line) line->discard();
}

void Rs::rs_break() {
    {
        std::lock_guard<std::mutex> g(tx_);
        if (line) line->set_break(true);
    }
    clock.delay(break_ms);
    {
        std::lock_guard<std::mutex> g(tx_);
        if (line) line->set_break(false);
    }
    clr_buf();
}

void Rs::reset_link() {
    {
        std::lock_guard<std::mutex> g(lock_);
        outptr = inptr = 0;
        xon = 1;
        xoff = 0;
    }
    clr_buf();
}

void Rs::settle() {
    constexpr unsigned quiet_ms = 300, rounds = 10;
    for (unsigned i = 0; i < rounds && !gone_; ++i) {
        clr_buf();
        clock.delay(quiet_ms);
        std::lock_guard<std::mutex> g(lock_);
        if (inptr == outptr) break;
    }
    clr_buf();
}

void Rs::wait_input(int ms) {
    std::unique_lock<std::mutex> g(lock_);
    if (inptr != outptr || gone_) return;
    arrived_.wait_for(g, std::chrono::milliseconds(ms));
}

uint32_t HostClock::ticks() { return kvt::ticks(); }
void HostClock::delay(unsigned ms) { kvt::delay(ms); }
void HostClock::idle() {
    if (rs_) rs_->wait_input(2);
    else kvt::delay(2);
}

} // namespace kvt::emu
