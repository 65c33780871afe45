// File-descriptor transports of the board's line: polling, framing,
// XON/XOFF while a reply goes out, pacing to the line speed.
#include "monitor/link.h"
#include "monitor/protocol.h"
#include "link/clock.h"
#include "link/tty.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvt::board {

using link::ms_until;

namespace {

constexpr uint8_t xoff = proto::xoff, xon = proto::xon;
// Bytes written between two looks at the input. On a device, the kernel's
// output queue is also kept this short, so that an XOFF stops the board
// within a few bytes, as a UART with its one-byte holding register would.
constexpr size_t socket_chunk = 1024, tty_chunk = 16;

constexpr size_t rx_window = 64;         // bytes a paced board reads ahead of those it took

} // namespace

FdLink::FdLink(int in_fd, int out_fd, Framing f, uint32_t baud, bool own_fds)
    : in_(in_fd), out_(out_fd), own_(own_fds), framing_(f), telnet_(baud), tty_baud_(baud) {
    if (framing_ == Framing::rfc2217) out_buf_ = telnet_.greeting();
}

FdLink::~FdLink() {
    drain(200);
    if (own_) {
        ::close(in_);
        if (out_ != in_) ::close(out_);
    }
}

uint32_t FdLink::baud() const { return framing_ == Framing::rfc2217 ? telnet_.baud() : tty_baud_; }

void FdLink::enqueue(const LineItem& it) {
    switch (it.ev) {
    case LineEvent::data:
        // Flow control only while a reply goes out; after a break that cut
        // it short, the bytes are the host's next command.
        if (flow_ && !broke_ && it.byte == xoff) paused_ = true;
        else if (flow_ && !broke_ && it.byte == xon) paused_ = false;
        else if (inq_.size() < rx_held_) inq_.push_back({RxKind::byte, it.byte});
        break;
    case LineEvent::break_on:
        inq_.clear(); // what came before the break belongs to the aborted exchange
        inq_.push_back({RxKind::brk, 0});
        paused_ = false;
        if (flow_) broke_ = true;
        break;
    case LineEvent::break_off: break;
    case LineEvent::suspend: paused_ = true; break;
    case LineEvent::resume: paused_ = false; break;
    case LineEvent::modem:
        if (reset_on_ == 0) break;
        if (it.byte == reset_on_) {
            reset_held_ = true;
        } else if (it.byte == reset_on_ + 1 && reset_held_) { // the matching "off"
            reset_held_ = false;
            reset_due_ = true;
            inq_.clear(); // sent to the chip before its reset
            paused_ = false;
        }
        break;
    }
}

bool FdLink::pump(int timeout_ms) {
    if (closed_) return false;
    bool want_out = out_pos_ < out_buf_.size();
    // A paced board reads ahead only a little: the rest of what the host
    // sent waits in the transport. While a program runs, the line is read
    // through for a break.
    bool want_in = (!pace_ || watching_ || inq_.size() < rx_window) &&
                   (watching_ || inq_.size() < rx_held_) && out_buf_.size() - out_pos_ < tx_held_max;
    if (idle_limit_us_ > 0) {
        int64_t quiet = now_us() - last_rx_us_;
        if (quiet >= idle_limit_us_) {
            closed_ = idle_closed_ = true;
            return false;
        }
        int left = int((idle_limit_us_ - quiet + 999) / 1000);
        if (timeout_ms < 0 || timeout_ms > left) timeout_ms = left;
    }
    pollfd fds[2];
    int nf = 0;
    fds[nf++] = {in_, short(want_in ? POLLIN : 0), 0};
    if (want_out) {
        if (out_ == in_) fds[0].events |= POLLOUT;
        else fds[nf++] = {out_, POLLOUT, 0};
    }
    int r = ::poll(fds, nfds_t(nf), timeout_ms);
    if (r < 0) {
        if (errno != EINTR) closed_ = true;
        return false;
    }
    if (r == 0) return false;
    for (int i = 0; i < nf; ++i) {
        // An error or a hang-up on the output is met by the write itself,
        // which then fails: a peer that is gone must not leave the poll
        // spinning while the board holds the host's bytes.
        if ((fds[i].revents & (POLLOUT | POLLERR | POLLHUP)) && want_out && fds[i].fd == out_) {
            size_t left = out_buf_.size() - out_pos_;
            ssize_t w = ::write(out_, out_buf_.data() + out_pos_, left < 512 ? left : 512);
            if (w > 0) out_pos_ += size_t(w);
            else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                // Nothing can answer the host any more: what it sent is void.
                closed_ = true;
                inq_.clear();
            }
            if (out_pos_ == out_buf_.size()) { out_buf_.clear(); out_pos_ = 0; }
        }
        if (fds[i].fd == in_ && !want_in && !want_out && (fds[i].revents & POLLERR)) closed_ = true;
        if (fds[i].fd == in_ && want_in && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
            uint8_t buf[4096];
            // No more than the queue has room for (one data item at most
            // per byte read); only while a program runs is the line read
            // through, for a break.
            size_t cap = watching_ ? sizeof buf : std::min(sizeof buf, rx_held_ - inq_.size());
            if (pace_ && !watching_) cap = std::min(cap, rx_window - inq_.size());
            ssize_t n = ::read(in_, buf, cap);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                closed_ = true;
                continue;
            }
            if (n < 0) continue;
            last_rx_us_ = now_us();
            std::vector<LineItem> items;
            if (framing_ == Framing::rfc2217) {
                std::vector<uint8_t> reply;
                telnet_.decode(buf, size_t(n), items, reply);
                out_buf_.insert(out_buf_.end(), reply.begin(), reply.end());
            } else {
                tty_items(buf, size_t(n), items);
            }
            for (const LineItem& it : items) enqueue(it);
        }
    }
    return true;
}

void FdLink::drain(int ms) {
    int64_t end = now_us() + int64_t(ms) * 1000;
    while (!closed_ && out_pos_ < out_buf_.size() && now_us() < end) pump(ms_until(end));
}

int64_t FdLink::byte_ns() const { return link::byte_ns(baud()); }

// A break as the line's break event; a byte the UART received damaged is
// dropped, as a UART's error bits would have it.
void FdLink::tty_items(const uint8_t* p, size_t n, std::vector<LineItem>& items) {
    std::vector<link::TtyItem> raw;
    parmrk_.decode(p, n, raw);
    for (const link::TtyItem& t : raw) {
        switch (t.kind) {
        case link::TtyItem::Kind::data: items.push_back({LineEvent::data, t.byte}); break;
        case link::TtyItem::Kind::error: break;
        case link::TtyItem::Kind::brk:
            items.push_back({LineEvent::break_on, 0});
            items.push_back({LineEvent::break_off, 0});
            break;
        }
    }
}

Rx FdLink::get(int timeout_ms) {
    int64_t end = -1; // the clock is read only when there is something to wait for
    for (;;) {
        if (!inq_.empty()) {
            if (pace_ && inq_.front().kind == RxKind::byte) {
                // A UART hands over one byte per character time; what the
                // host sent ahead waits, as in an adapter's buffer.
                int64_t t = now_us() * 1000;
                if (rx_pace_.due(t, byte_ns(), 1) == 0) {
                    if (timeout_ms >= 0) {
                        if (end < 0) end = now_us() + int64_t(timeout_ms) * 1000;
                        if (now_us() >= end) return {RxKind::idle, 0};
                    }
                    int wait = rx_pace_.wait_ms(t);
                    if (timeout_ms >= 0 && ms_until(end) < wait) wait = ms_until(end);
                    pump(wait);
                    continue;
                }
                rx_pace_.took(1, byte_ns());
            }
            Rx r = inq_.front();
            inq_.pop_front();
            return r;
        }
        if (closed_) return {RxKind::closed, 0};
        if (timeout_ms < 0) {
            pump(1000);
            continue;
        }
        if (end < 0) end = now_us() + int64_t(timeout_ms) * 1000;
        else if (now_us() >= end) return {RxKind::idle, 0};
        pump(ms_until(end));
    }
}

RxKind FdLink::watch(int ms) {
    int64_t end = now_us() + int64_t(ms) * 1000;
    struct Watching {
        bool& f;
        explicit Watching(bool& f) : f(f) { f = true; }
        ~Watching() { f = false; }
    } w(watching_);
    for (;;) {
        for (auto it = inq_.begin(); it != inq_.end(); ++it)
            if (it->kind == RxKind::brk) {
                inq_.erase(inq_.begin(), it + 1);
                return RxKind::brk;
            }
        if (closed_) return RxKind::closed;
        int left = ms_until(end);
        if (left == 0 && ms > 0) return RxKind::idle;
        bool any = pump(left);
        if (ms == 0 && !any) return RxKind::idle;
        if (ms == 0) continue; // drain what is readable now, then look again
    }
}

bool FdLink::write_all(const uint8_t* p, size_t n) {
    if (framing_ == Framing::rfc2217) Rfc2217Server::encode(p, n, out_buf_);
    else out_buf_.insert(out_buf_.end(), p, p + n);
    while (!closed_ && out_pos_ < out_buf_.size()) {
        pump(1000);
        if (broke_) return false;
    }
    return !closed_;
}

bool FdLink::send(const uint8_t* p, size_t n, bool flow) {
    flow_ = flow;
    broke_ = false;
    bool ok = true;
    size_t i = 0;
    while (ok && i < n) {
        while (pump(0)) {} // take in what has arrived: XOFF, a break
        if (broke_ || closed_) { ok = false; break; }
        if (paused_) {
            pump(100);
            continue;
        }
        size_t chunk = framing_ == Framing::tty ? tty_chunk : socket_chunk;
        size_t len = n - i < chunk ? n - i : chunk;
        if (framing_ == Framing::tty && size_t(link::tty_outq(out_)) >= tty_chunk) {
            pump(1);
            continue;
        }
        if (pace_) {
            // What the line carries up to the next millisecond, and what a
            // late wake-up left due.
            int64_t t = now_us() * 1000;
            size_t due = tx_pace_.due(t, byte_ns(), len);
            if (due == 0) {
                pump(tx_pace_.wait_ms(t));
                continue;
            }
            len = due;
        }
        ok = write_all(p + i, len);
        i += len;
        if (pace_) tx_pace_.took(len, byte_ns());
    }
    if (broke_) {
        // The break stays queued only as the reason to stop: consume it.
        for (auto it = inq_.begin(); it != inq_.end(); ++it)
            if (it->kind == RxKind::brk) { inq_.erase(inq_.begin(), it + 1); break; }
        out_buf_.clear();
        out_pos_ = 0;
    }
    flow_ = false;
    broke_ = false;
    paused_ = false;
    return ok;
}

int listen_tcp(const std::string& hostport, int& bound_port, std::string& err) {
    size_t colon = hostport.rfind(':');
    if (colon == std::string::npos) {
        err = "expected HOST:PORT, got \"" + hostport + "\"";
        return -1;
    }
    std::string host = hostport.substr(0, colon), port = hostport.substr(colon + 1);
    char* end = nullptr;
    long pn = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end || pn < 0 || pn > 65535) {
        err = "bad port \"" + port + "\"";
        return -1;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(pn));
    if (inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1) {
        err = "bad IPv4 address \"" + host + "\"";
        return -1;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) { err = std::strerror(errno); return -1; }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || ::listen(fd, 1) < 0) {
        err = "cannot listen on " + hostport + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    socklen_t sl = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &sl);
    bound_port = ntohs(sa.sin_port);
    return fd;
}

int accept_tcp(int listen_fd) {
    int fd;
    do fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        int one = 1; // one-byte replies must not wait for Nagle
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int idle = keepalive_idle_s, intvl = keepalive_interval_s, cnt = keepalive_count;
        ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intvl, sizeof intvl);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &cnt, sizeof cnt);
    }
    return fd;
}

} // namespace kvt::board
