// The SCI bridge: pseudo-terminal, listening TCP port or TCP connection.
#include "monitor/scibridge.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "monitor/link.h"
#include "monitor/port.h"

namespace kvt::board {

namespace {

constexpr size_t out_limit = 1 << 16; // bytes kept for a peer that does not read (more are lost, as on a wire)
constexpr uint64_t rx_ahead = 16;     // character times of input taken ahead of the chip

bool split_hostport(const std::string& s, std::string& host, std::string& port) {
    size_t c = s.rfind(':');
    if (c == std::string::npos || c == 0 || c + 1 == s.size()) return false;
    host = s.substr(0, c);
    port = s.substr(c + 1);
    return true;
}

int connect_tcp(const std::string& hostport, std::string& err) {
    std::string host, port;
    if (!split_hostport(hostport, host, port)) {
        err = "expected HOST:PORT, got \"" + hostport + "\"";
        return -1;
    }
    char* end = nullptr;
    long pn = std::strtol(port.c_str(), &end, 10);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(pn));
    if (*end || pn <= 0 || pn > 65535 || inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1) {
        err = "bad IPv4 address or port \"" + hostport + "\"";
        return -1;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        err = "cannot connect to " + hostport + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// A symbolic link to a pseudo-terminal's slave: what an earlier board left.
bool is_pty_link(const std::string& path) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return false;
    buf[n] = '\0';
    return std::strncmp(buf, "/dev/pts/", 9) == 0;
}

// Makes `link` point to `target`: a fresh name, or a stale pty link
// replaced atomically; never another file.
bool make_link(const std::string& target, const std::string& link, std::string& err) {
    if (::symlink(target.c_str(), link.c_str()) == 0) return true;
    if (errno != EEXIST) {
        err = "cannot make the link " + link + ": " + std::strerror(errno);
        return false;
    }
    if (!is_pty_link(link)) {
        err = link + " exists and is not a link to a pseudo-terminal: not replaced";
        return false;
    }
    for (int i = 0; i < 100; ++i) {
        std::string tmp = link + ".new" + std::to_string(::getpid()) + "_" + std::to_string(i);
        if (::symlink(target.c_str(), tmp.c_str()) != 0) {
            if (errno == EEXIST) continue;
            break;
        }
        // Only a link is ever replaced: check again just before.
        if (is_pty_link(link) && ::rename(tmp.c_str(), link.c_str()) == 0) return true;
        ::unlink(tmp.c_str());
        break;
    }
    err = "cannot replace the link " + link + ": " + std::strerror(errno);
    return false;
}

} // namespace

bool SciBridge::valid_spec(const std::string& spec) {
    std::string h, p;
    if (spec == "pty") return true;
    if (spec.rfind("pty:", 0) == 0) return spec.size() > 4;
    if (spec.rfind("tcp:", 0) == 0) return split_hostport(spec.substr(4), h, p);
    if (spec.rfind("connect:", 0) == 0) return split_hostport(spec.substr(8), h, p);
    return false;
}

bool SciBridge::wait_for_terminal(bool (*quitting)()) {
    if (!is_pty_ || fd_ < 0) return false;
    // With no slave open the master reports a hang-up; our own hold on the
    // slave is let go so that only another opener can clear it.
    if (hold_fd_ >= 0) {
        ::close(hold_fd_);
        hold_fd_ = -1;
    }
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) >= 0 && !(p.revents & POLLHUP)) break;
        if (quitting()) return false;
    }
    hold_fd_ = ::open(pts_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return true;
}

bool SciBridge::open(const std::string& spec, std::string& err) {
    if (!valid_spec(spec)) {
        err = "bad --sci \"" + spec + "\" (pty, pty:LINK, tcp:HOST:PORT or connect:HOST:PORT)";
        return false;
    }
    if (spec.rfind("pty", 0) == 0) {
        int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m < 0 || ::grantpt(m) != 0 || ::unlockpt(m) != 0) {
            err = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
            if (m >= 0) ::close(m);
            return false;
        }
        pts_ = ::ptsname(m);
        hold_fd_ = ::open(pts_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (hold_fd_ >= 0) {
            // Raw bytes both ways: the SCI carries 8-bit data, no echo, no
            // line editing, no CR/LF translation.
            termios t{};
            if (::tcgetattr(hold_fd_, &t) == 0) {
                ::cfmakeraw(&t);
                ::tcsetattr(hold_fd_, TCSANOW, &t);
            }
        }
        ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
        fd_ = m;
        is_pty_ = true;
        where_ = pts_;
        if (spec.size() > 4) {
            std::string link = spec.substr(4);
            if (!make_link(pts_, link, err)) return false;
            link_ = link;
            where_ += " (" + link + ")";
        }
        return true;
    }
    if (spec.rfind("tcp:", 0) == 0) {
        int port = 0;
        listen_fd_ = listen_tcp(spec.substr(4), port, err);
        if (listen_fd_ < 0) return false;
        ::fcntl(listen_fd_, F_SETFL, ::fcntl(listen_fd_, F_GETFL) | O_NONBLOCK);
        std::string host, p;
        split_hostport(spec.substr(4), host, p);
        where_ = "tcp " + host + ":" + std::to_string(port);
        return true;
    }
    fd_ = connect_tcp(spec.substr(8), err);
    if (fd_ < 0) return false;
    where_ = "connected to " + spec.substr(8);
    return true;
}

SciBridge::~SciBridge() {
    close_peer();
    if (hold_fd_ >= 0) ::close(hold_fd_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    // The link goes with the pty, unless something else has taken its name.
    char buf[PATH_MAX];
    if (!link_.empty()) {
        ssize_t n = ::readlink(link_.c_str(), buf, sizeof buf - 1);
        if (n > 0 && std::string(buf, size_t(n)) == pts_) ::unlink(link_.c_str());
    }
}

void SciBridge::close_peer() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    out_.clear();
}

void SciBridge::take_input(Mcu& m) {
    const uint64_t ct = m.sci_char_cycles();
    const uint64_t now = m.cycles();
    if (rx_free_ < now) rx_free_ = now;
    // Read no further ahead of the chip than the line would carry soon, so a
    // fast sender is held back by the descriptor's own buffer.
    while (fd_ >= 0 && rx_free_ < now + rx_ahead * ct) {
        uint8_t buf[64];
        size_t want = size_t((now + rx_ahead * ct - rx_free_) / ct) + 1;
        ssize_t r = ::read(fd_, buf, want < sizeof buf ? want : sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (r <= 0) {
            // A closed connection; a pty's master only reads EIO while its
            // slave is closed, which the held slave prevents.
            if (!is_pty_) close_peer();
            return;
        }
        for (ssize_t i = 0; i < r; ++i) {
            rx_free_ += ct;
            Stimulus s;
            s.at = rx_free_; // its stop bit ends one character time after the previous one's
            s.kind = StimKind::sci_rx;
            s.value = buf[i];
            m.add_stimulus(s);
        }
    }
}

void SciBridge::pump(Mcu& m, size_t& sent) {
    if (listen_fd_ >= 0 && fd_ < 0) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            int c = accept_tcp(listen_fd_);
            if (c >= 0) fd_ = c;
        }
    } else if (listen_fd_ >= 0) {
        // One client at a time: a second one is turned away.
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            int c = accept_tcp(listen_fd_);
            if (c >= 0) ::close(c);
        }
    }
    if (sent < m.sci_out.size()) {
        if (fd_ >= 0) out_.append(m.sci_out, sent, std::string::npos);
        sent = m.sci_out.size();
        if (out_.size() > out_limit) out_.erase(0, out_.size() - out_limit);
    }
    if (!write_out()) close_peer();
    if (fd_ >= 0) take_input(m);
}

bool SciBridge::write_out() {
    while (fd_ >= 0 && !out_.empty()) {
        ssize_t w = is_pty_ ? ::write(fd_, out_.data(), out_.size())
                            : ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (w <= 0) return false;
        out_.erase(0, size_t(w));
    }
    return true;
}

void SciBridge::flush(int ms) {
    const int64_t end = now_us() + int64_t(ms) * 1000;
    while (fd_ >= 0 && !out_.empty()) {
        int64_t left = end - now_us();
        if (left <= 0) return;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, int(left / 1000) + 1) <= 0) return;
        if (!write_out()) close_peer();
    }
    // A pty's master going away takes the bytes the terminal has not read
    // yet with it: wait for the slave's queue (seen through our hold) to stay
    // empty for 30 ms, since bytes reach that queue a moment after the write.
    for (int quiet = 0; is_pty_ && hold_fd_ >= 0 && quiet < 3;) {
        int queued = 0;
        if (::ioctl(hold_fd_, FIONREAD, &queued) != 0) return;
        quiet = queued > 0 ? 0 : quiet + 1;
        int64_t left = end - now_us();
        if (left <= 0) return;
        ::usleep(useconds_t(std::min<int64_t>(left, 10000)));
    }
}

} // namespace kvt::board
