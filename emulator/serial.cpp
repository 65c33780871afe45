// The receive ring with its flow control, polled sends, the break, and the
// reader thread that plays the receive interrupt.
#include "emulator/serial.h"

#include <chrono>

#include "platform/clock.h"

namespace kvt::emu {

namespace {
constexpr int ringmask = ringsize - 1;
constexpr unsigned break_ms = 500;
constexpr int reader_wait_ms = 50; // the reader thread looks at its stop flag this often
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
        thread_.join();
    }
    line.reset();
    gone_ = true;
}

void Rs::reader() {
    std::vector<RxByte> got;
    while (!stop_) {
        got.clear();
        bool alive = line->receive(got, reader_wait_ms);
        for (RxByte b : got) rs_buff(b);
        if (!alive) {
            gone_ = true;
            arrived_.notify_all();
            break;
        }
    }
}

bool Rs::pump(int timeout_ms) {
    if (!line) return false;
    rxtmp_.clear();
    bool alive = line->receive(rxtmp_, timeout_ms);
    for (RxByte b : rxtmp_) rs_buff(b);
    if (!alive) gone_ = true;
    return alive;
}

void Rs::send_now(uint8_t c) {
    std::lock_guard<std::mutex> g(tx_);
    if (line) line->send(c);
}

void Rs::rswrite(uint8_t c) {
    if (l_state) return;
    send_now(c);
}

int Rs::fill() const {
    int n = inptr - outptr;
    return n < 0 ? n + ringsize : n;
}

int Rs::tstover() { return fill() > himark ? 1 : 0; }
int Rs::tstunder() { return fill() <= lowmark ? 1 : 0; }

void Rs::rs_buff(RxByte b) {
    if (b.error) {
        ++lineerrs;
        return;
    }
    bool send_xoff = false;
    {
        std::lock_guard<std::mutex> g(lock_);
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
    // Sent outside the lock so a main-program send blocked on the line cannot
    // hold up the receive side; the decision itself was taken under the lock.
    if (send_xoff) rswrite(XOFF);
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
    }
    if (send_xon) rswrite(XON);
    return 1;
}

void Rs::clr_buf() {
    std::lock_guard<std::mutex> g(lock_);
    outptr = inptr = 0;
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
