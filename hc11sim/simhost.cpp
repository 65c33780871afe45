// The host client's Telnet decoding and the child-process helper.
#include "hc11sim/simhost.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kvt::board {

namespace {

// Drives the simulator from the host side: one class speaks Telnet with the RFC 2217 COM port
// option over its descriptors, the other forks the program and collects its standard error.
// Received bytes pass from pump to decode, which sorts them into plain data for recv,
// acknowledgements for wait_ack, and negotiation that it answers on the spot. The decoder's state
// stays in the object between reads, so a Telnet sequence may be split anywhere. SimProcess can
// wait in its constructor for a ready text and pick up the port printed on that line.
constexpr uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;
constexpr uint8_t COMPORT = 44;

int64_t ms_now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Carries on after partial writes and waits up to 100 ms at a time for room; any other error ends
// it with the rest unsent.
void write_all(int fd, const uint8_t* p, size_t n) {
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                pollfd f{fd, POLLOUT, 0};
                ::poll(&f, 1, 100);
                continue;
            }
            return;
        }
        p += w;
        n -= size_t(w);
    }
}

} // namespace

Rfc2217Client::~Rfc2217Client() {
    // Only a single two-way descriptor is closed here; with separate ones for reading and writing,
    // both stay open for their owner.
    if (wfd_ == fd_) ::close(fd_);
}

int Rfc2217Client::connect_tcp(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void Rfc2217Client::start() {
    send_raw({IAC, WILL, COMPORT});
    // Counts the WILL just sent as our answer, so the server's DO for this option does not draw a
    // second one.
    answered_[0][COMPORT] = true;
}

void Rfc2217Client::send_raw(const std::vector<uint8_t>& raw) { write_all(wfd_, raw.data(), raw.size()); }

void Rfc2217Client::send(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f;
    f.reserve(data.size() + 16);
    for (uint8_t c : data) {
        f.push_back(c);
        // A data byte 255 is doubled so it is not taken for a command: 01 FF 02 goes out as 01 FF
        // FF 02.
        if (c == IAC) f.push_back(IAC);
    }
    send_raw(f);
}

void Rfc2217Client::subneg(uint8_t code, const std::vector<uint8_t>& value) {
    std::vector<uint8_t> f = {IAC, SB, COMPORT, code};
    for (uint8_t c : value) {
        f.push_back(c);
        if (c == IAC) f.push_back(IAC);
    }
    f.insert(f.end(), {IAC, SE});
    send_raw(f);
}

void Rfc2217Client::brk(int ms) {
    // SET-CONTROL values: 5 turns the break on, 6 turns it off.
    subneg(5, {5});
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    subneg(5, {6});
}

void Rfc2217Client::decode(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        // States: 0 plain data, 1 after IAC, 2 option byte after a verb, 3 inside a
        // subnegotiation, 4 after IAC inside one.
        switch (st_) {
        case 0:
            if (c == IAC) st_ = 1;
            else data_.push_back(c);
            break;
        case 1:
            // Set first, so that a two-byte command handled by no branch below is dropped and data
            // resumes.
            st_ = 0;
            if (c == IAC) data_.push_back(IAC);
            else if (c == SB) { sb_.clear(); st_ = 3; }
            else if (c >= WILL && c <= DONT) { verb_ = c; st_ = 2; }
            break;
        case 2: {
            st_ = 0;
            bool ours = c == 0 || c == 3 || c == COMPORT;
            if (verb_ == DO && c == COMPORT) server_do_comport = true;
            if (verb_ == WILL && c == 0) server_will_binary = true;
            // Each option is answered once per direction (row 0 for DO, row 1 for WILL), so the
            // two ends cannot keep answering each other.
            if (verb_ == DO && !answered_[0][c]) {
                answered_[0][c] = true;
                send_raw({IAC, uint8_t(ours ? WILL : WONT), c});
            } else if (verb_ == WILL && !answered_[1][c]) {
                answered_[1][c] = true;
                send_raw({IAC, uint8_t(ours ? DO : DONT), c});
            }
            break;
        }
        case 3:
            if (c == IAC) st_ = 4;
            else sb_.push_back(c);
            break;
        case 4:
            if (c == IAC) { sb_.push_back(IAC); st_ = 3; break; }
            st_ = 0;
            // FF FA 2C 69 05 FF F0 leaves 2C 69 05 in sb_, queued as code 105 with value {5}; a
            // value may be empty.
            if (sb_.size() >= 2 && sb_[0] == COMPORT) acks.push_back({sb_[1], {sb_.begin() + 2, sb_.end()}});
            break;
        }
    }
}

bool Rfc2217Client::pump(int timeout_ms) {
    pollfd f{fd_, POLLIN, 0};
    if (::poll(&f, 1, timeout_ms) <= 0) return false;
    uint8_t buf[65536];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    raw_in.insert(raw_in.end(), buf, buf + n);
    decode(buf, size_t(n));
    return true;
}

// Returns fewer than n bytes when time runs out. Surplus stays for the next call: with 5 buffered
// and n = 3, 2 remain.
std::vector<uint8_t> Rfc2217Client::recv(size_t n, int timeout_ms) {
    int64_t end = ms_now() + timeout_ms;
    while (data_.size() < n) {
        int left = int(end - ms_now());
        if (left <= 0 || !pump(left)) {
            if (ms_now() >= end) break;
        }
    }
    size_t k = data_.size() < n ? data_.size() : n;
    std::vector<uint8_t> r(data_.begin(), data_.begin() + long(k));
    data_.erase(data_.begin(), data_.begin() + long(k));
    return r;
}

bool Rfc2217Client::wait_ack(uint8_t code, Ack& out, int timeout_ms) {
    int64_t end = ms_now() + timeout_ms;
    for (;;) {
        // The queue is searched before the clock is checked, so an acknowledgement already here is
        // found even with a zero timeout. Those with other codes stay queued.
        for (size_t i = 0; i < acks.size(); ++i)
            if (acks[i].code == code) {
                out = acks[i];
                acks.erase(acks.begin() + long(i));
                return true;
            }
        int left = int(end - ms_now());
        if (left <= 0) return false;
        pump(left);
    }
}

// Bytes still buffered from earlier count towards n, so drain them before asking.
std::vector<uint8_t> Rfc2217Client::ask(const std::vector<uint8_t>& cmd, size_t n, int timeout_ms) {
    send(cmd);
    return recv(n, timeout_ms);
}

SimProcess::SimProcess(const std::vector<std::string>& args, const std::string& ready, bool pipe_stdio) {
    int ep[2], ip[2] = {-1, -1}, op[2] = {-1, -1};
    if (::pipe2(ep, O_CLOEXEC) < 0) return;
    if (pipe_stdio && (::pipe2(ip, O_CLOEXEC) < 0 || ::pipe2(op, O_CLOEXEC) < 0)) return;
    pid_ = ::fork();
    // The pipes are close-on-exec, but dup2's copies are not, so the new program keeps just its
    // standard descriptors.
    if (pid_ == 0) {
        ::dup2(ep[1], 2);
        if (pipe_stdio) {
            ::dup2(ip[0], 0);
            ::dup2(op[1], 1);
        }
        std::vector<char*> av;
        std::string prog = HC11SIM_PATH;
        av.push_back(prog.data());
        // execv wants writable strings, and these copies must live until it is called.
        std::vector<std::string> copy = args;
        for (std::string& a : copy) av.push_back(a.data());
        av.push_back(nullptr);
        ::execv(prog.c_str(), av.data());
        ::_exit(127);
    }
    ::close(ep[1]);
    err_ = ep[0];
    if (pipe_stdio) {
        ::close(ip[0]);
        ::close(op[1]);
        in_ = ip[1];
        out_ = op[0];
    }
    if (ready.empty()) {
        ready_ = true;
        return;
    }
    int64_t end = ms_now() + 5000;
    while (ms_now() < end) {
        pollfd f{err_, POLLIN, 0};
        if (::poll(&f, 1, 100) <= 0) continue;
        char buf[512];
        ssize_t n = ::read(err_, buf, sizeof buf);
        if (n <= 0) break;
        err_buf_.append(buf, size_t(n));
        size_t at = err_buf_.find(ready);
        // Waits for the line end too, since a read may stop in the middle of the port number.
        if (at != std::string::npos && err_buf_.find('\n', at) != std::string::npos) {
            ready_ = true;
            size_t colon = err_buf_.rfind(':', err_buf_.find('\n', at));
            if (colon != std::string::npos && colon > at) port_ = std::atoi(err_buf_.c_str() + colon + 1);
            break;
        }
    }
}

// Takes what is there without blocking and returns everything gathered since the start, including
// what the constructor read.
std::string SimProcess::err_text() {
    if (err_ >= 0) {
        for (;;) {
            pollfd f{err_, POLLIN, 0};
            if (::poll(&f, 1, 0) <= 0) break;
            char buf[512];
            ssize_t n = ::read(err_, buf, sizeof buf);
            if (n <= 0) break;
            err_buf_.append(buf, size_t(n));
        }
    }
    return err_buf_;
}

int SimProcess::stop(int sig) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, sig);
    int st = 0;
    // Allows about 3 s (300 tries of 10 ms) before SIGKILL, which is reported as -1.
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
            // The child is reaped, so its number may be reused; clearing it keeps later calls from
            // signalling another process.
            pid_ = -1;
            return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
    return -1;
}

int SimProcess::wait(int ms) {
    if (pid_ <= 0) return -1;
    int st = 0;
    for (int waited = 0; waited <= ms; waited += 10) {
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On a timeout the child runs on and pid_ is kept, so stop or another wait can follow.
    return -1;
}

SimProcess::~SimProcess() {
    // Its input closes first, while the output pipes stay open until the child has ended, so its
    // last messages still have a reader.
    if (in_ >= 0) ::close(in_);
    stop();
    if (err_ >= 0) ::close(err_);
    if (out_ >= 0) ::close(out_);
}

} // namespace kvt::board
