// Transports of the target link: RFC 2217 over TCP or over the pipes of a
// child program, and raw serial devices with PARMRK marking of line errors.
#include "emulator/ports.h"

#include <cctype>
#include <climits>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "link/clock.h"
#include "link/fdio.h"
#include "link/pacer.h"
#include "link/parmrk.h"
#include "link/tty.h"
#include "platform/clock.h"
#include "platform/hostpath.h"
#include "platform/signals.h"

namespace kvt::emu {

namespace {
namespace tn = telnet;
using link::now_ns;
using link::sleep_us;
} // namespace

std::vector<uint8_t> TelnetClient::greeting(uint32_t baud) {
    std::vector<uint8_t> g;
    tn::negotiate(g, tn::will, tn::opt_comport);
    tn::negotiate(g, tn::will, tn::opt_binary);
    tn::negotiate(g, tn::do_, tn::opt_binary);
    tn::negotiate(g, tn::will, tn::opt_sga);
    tn::negotiate(g, tn::do_, tn::opt_sga);
    uint8_t b[4] = {uint8_t(baud >> 24), uint8_t(baud >> 16), uint8_t(baud >> 8), uint8_t(baud)};
    tn::subneg(g, tn::cpo_baudrate, b, 4);
    uint8_t v = 8;
    tn::subneg(g, tn::cpo_datasize, &v, 1);
    v = tn::parity_none;
    tn::subneg(g, tn::cpo_parity, &v, 1);
    v = tn::stop_one;
    tn::subneg(g, tn::cpo_stopsize, &v, 1);
    v = tn::ctl_noflow;
    tn::subneg(g, tn::cpo_control, &v, 1);
    v = tn::linestate_lost; // we want to hear of bytes the server's UART lost
    tn::subneg(g, tn::cpo_linemask, &v, 1);
    return g;
}

std::vector<uint8_t> TelnetClient::break_cmd(bool on) {
    std::vector<uint8_t> g;
    uint8_t v = on ? tn::ctl_break_on : tn::ctl_break_off;
    tn::subneg(g, tn::cpo_control, &v, 1);
    return g;
}

TelnetClient::TelnetClient(uint32_t asked) : asked_(asked) {
    will_[tn::opt_comport] = will_[tn::opt_binary] = will_[tn::opt_sga] = true;
    do_[tn::opt_binary] = do_[tn::opt_sga] = true;
}

// What the decoder finds, as the client takes it.
struct TelnetClient::Sink {
    TelnetClient& t;
    std::vector<RxByte>& data_;
    std::vector<uint8_t>& reply;
    void data(uint8_t c) { data_.push_back({c, false}); }
    void command(uint8_t) {} // NOP, GA and the like
    // The options of our greeting are agreed already; anything else the
    // server asks for or offers is refused, once per option.
    void option(uint8_t verb, uint8_t opt) {
        if (verb == tn::do_ && !t.will_[opt]) {
            t.will_[opt] = true;
            tn::negotiate(reply, tn::wont, opt);
        } else if (verb == tn::will && !t.do_[opt]) {
            t.do_[opt] = true;
            tn::negotiate(reply, tn::dont, opt);
        }
    }
    void subneg(const std::vector<uint8_t>& body) { t.notification(body); }
};

void TelnetClient::decode(const uint8_t* p, size_t n, std::vector<RxByte>& data,
                          std::vector<uint8_t>& reply) {
    Sink sink{*this, data, reply};
    dec_.decode(p, n, sink);
}

void TelnetClient::notification(const std::vector<uint8_t>& sb) {
    if (sb.size() < 3 || sb[0] != tn::opt_comport) return;
    if (sb[1] == tn::server + tn::cpo_baudrate && sb.size() == 6) {
        uint32_t b = uint32_t(sb[2]) << 24 | uint32_t(sb[3]) << 16 | uint32_t(sb[4]) << 8 | sb[5];
        // Pacing follows the answer, so an absurd one (1 bit/s: ten seconds
        // a byte) is not taken; a UART's rounding (9615 for 9600) is.
        const uint64_t off = b > asked_ ? b - asked_ : asked_ - b;
        if (b >= 50 && b <= 4'000'000 && (asked_ == 0 || off * 100 <= uint64_t(asked_) * 3)) baud_ack_ = b;
        else baud_refused_ = b;
    } else if (sb[1] == tn::server + tn::cpo_linestate && (sb[2] & tn::linestate_lost)) {
        ++overruns_;
    }
}

PortSpec port_spec(const char* value) {
    PortSpec s;
    std::string v = value ? value : "";
    if (v.empty() || v == "sim") return s;
    const std::string scheme = "rfc2217://";
    if (v.rfind(scheme, 0) == 0) {
        s.kind = PortSpec::Kind::rfc2217;
        s.where = v.substr(scheme.size());
        while (!s.where.empty() && s.where.back() == '/') s.where.pop_back();
    } else {
        s.kind = PortSpec::Kind::device;
        s.where = v;
    }
    return s;
}

ResetSpec reset_spec(const char* value) {
    ResetSpec r;
    std::string v = value ? value : "";
    for (char& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (v.empty()) return r;
    if (v == "dtr") r.line = ResetLine::dtr;
    else if (v == "rts") r.line = ResetLine::rts;
    else r.bad = true;
    return r;
}

std::string reset_var(int com) { return "KVT_COM" + std::to_string((com >= 0 && com <= 3 ? com : 0) + 1) + "_RESET"; }

namespace {

// The copies of damaged state files the board has set aside for `state`:
// STATE.bad, STATE.bad.1, ... as far as they go.
std::vector<std::string> bad_copies(const std::string& state) {
    std::vector<std::string> v;
    for (int k = 0; k < 1000; ++k) {
        std::string b = state + ".bad" + (k ? "." + std::to_string(k) : std::string());
        if (access(b.c_str(), F_OK) != 0) break;
        v.push_back(b);
    }
    return v;
}

// A line on a pair of descriptors: a socket, a child's pipes, or a device.
//
// Every transport keeps the host to the line's rate: data bytes go out one
// per slot of 10 bit times (link::Pacer), so a request has left when its
// send returns and a reply timer counts only the target's time, whatever
// buffers lie between (a pseudo-terminal, a USB adapter's FIFO, a relay).
// On a device the driver's output queue is also kept short (TIOCOUTQ).
// Flow-control bytes go out at once, ahead of the schedule: `tcflow` on a
// device, the next write on a socket or pipe.
class FdLine : public Line {
public:
    enum class Framing { telnet, parmrk };

    FdLine(int in, int out, Framing f, int baud)
        : in_(in), out_(out), framing_(f), baud_(baud), telnet_(uint32_t(baud > 0 ? baud : 0)), pace_(true) {
        icount(base_overruns_);
    }
    ~FdLine() override {
        if (in_ >= 0) ::close(in_);
        if (out_ >= 0 && out_ != in_) ::close(out_);
        if (child_ > 0) reap();
    }

    void set_child(pid_t p) { child_ = p; }
    // The board's state file, and the copies of damaged ones before it started.
    void watch_state(std::string path, std::vector<std::string> before) {
        state_ = std::move(path);
        bad_before_ = std::move(before);
    }

    // The board sets a damaged state file aside before it answers anything:
    // a copy that was not there before it started is news.
    std::string notice() override {
        if (uint32_t b = refused_.exchange(0); b != 0)
            return "LINE SPEED REFUSED BY THE SERVER: " + std::to_string(b) + " BAUD";
        if (state_.empty()) return {};
        for (const std::string& b : bad_copies(state_)) {
            if (std::find(bad_before_.begin(), bad_before_.end(), b) != bad_before_.end()) continue;
            bad_before_.push_back(b);
            return name_of(state_) + " DAMAGED: KEPT AS " + name_of(b) + ", BOARD STARTED FRESH";
        }
        return {};
    }
    void set_pace(bool on) { pace_ = on; }

    bool start() {
        if (framing_ != Framing::telnet) return true;
        std::lock_guard<std::mutex> g(wmu_);
        auto hello = TelnetClient::greeting(uint32_t(baud_));
        return write_all(hello.data(), hello.size());
    }

    bool send(uint8_t c) override {
        if (pace_) pacer_.take_one(link::byte_ns(uint32_t(rate())));
        if (framing_ == Framing::parmrk) hold_queue();
        return put(c);
    }

    void send_flow(uint8_t c) override {
        if (framing_ == Framing::parmrk) {
            tcflow(out_, c == XOFF ? TCIOFF : TCION);
            return;
        }
        put(c); // ahead of the schedule: the target must hear it now
    }

    void set_break(bool on) override {
        if (framing_ == Framing::parmrk) {
            if (on) tcflush(out_, TCOFLUSH); // a break cuts off what was still to go
            ioctl(out_, on ? TIOCSBRK : TIOCCBRK);
            return;
        }
        // The server's acknowledgement is not awaited: some answer it wrongly.
        std::lock_guard<std::mutex> g(wmu_);
        auto b = TelnetClient::break_cmd(on);
        write_all(b.data(), b.size());
    }

    bool set_modem(ResetLine l, bool on) override {
        if (l == ResetLine::none) return false;
        if (framing_ == Framing::parmrk) {
            int bits = l == ResetLine::dtr ? TIOCM_DTR : TIOCM_RTS;
            return ioctl(out_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
        }
        uint8_t v = l == ResetLine::dtr ? (on ? tn::ctl_dtr_on : tn::ctl_dtr_off)
                                        : (on ? tn::ctl_rts_on : tn::ctl_rts_off);
        std::vector<uint8_t> g;
        tn::subneg(g, tn::cpo_control, &v, 1);
        std::lock_guard<std::mutex> lk(wmu_);
        return write_all(g.data(), g.size());
    }

    // A board reset by a modem line: closing the port must not drop the
    // line (HUPCL off), and the line rests off, so only a pulse resets it.
    void keep_reset_line(ResetLine l) {
        if (framing_ != Framing::parmrk || l == ResetLine::none) return;
        termios t{};
        if (tcgetattr(out_, &t) == 0) {
            t.c_cflag &= tcflag_t(~HUPCL);
            tcsetattr(out_, TCSANOW, &t);
        }
        set_modem(l, false);
    }

    bool receive(std::vector<RxByte>& out, int timeout_ms, size_t max) override {
        if (closed_) return false;
        if (max == 0) return true;
        pollfd p{in_, POLLIN, 0};
        int r = kvt::signals::poll_retry(&p, 1, timeout_ms);
        if (r < 0) return true;
        if (r == 0) return true;
        // Never more raw bytes than the caller has room for: framing only
        // shrinks them, and the rest stays in the transport.
        uint8_t buf[4096];
        ssize_t n = ::read(in_, buf, max < sizeof buf ? max : sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        if (n <= 0) { // the end of the input, or a hang-up (EIO)
            closed_ = true;
            return false;
        }
        decode(buf, size_t(n), out);
        return true;
    }

    void wait_readable(int timeout_ms) override {
        if (closed_) return;
        pollfd p{in_, POLLIN, 0};
        kvt::signals::poll_retry(&p, 1, timeout_ms);
    }

    void discard() override {
        if (closed_) return;
        if (framing_ == Framing::parmrk) {
            tcflush(in_, TCIFLUSH);
            parmrk_.reset();
            return;
        }
        // What is pending on a socket or pipe is read and dropped; the
        // Telnet codec still sees it, so negotiation is answered and a
        // sequence cut in two stays whole.
        std::vector<RxByte> drop;
        for (;;) {
            pollfd p{in_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) return;
            uint8_t buf[4096];
            ssize_t n = ::read(in_, buf, sizeof buf);
            if (n == 0) closed_ = true;
            if (n <= 0) return;
            drop.clear();
            decode(buf, size_t(n), drop);
        }
    }

    bool drain(int extra_ms) override {
        if (framing_ != Framing::parmrk) return true; // paced sends: gone when send returned
        int queued = link::tty_outq(out_);
        if (queued <= 0) return true;
        int64_t end = now_ns() + (int64_t(queued) * 10000 / rate() + extra_ms) * 1000000;
        for (;;) {
            if (link::tty_outq(out_) <= 0) return true;
            if (now_ns() >= end) return false;
            sleep_us(1000);
        }
    }

    unsigned long lost() override {
        if (framing_ == Framing::telnet) return overruns_.load();
        unsigned long n = 0;
        if (!icount(n) || n < base_overruns_) return 0;
        return n - base_overruns_;
    }

private:
    // Line speed of the schedule: what the server acknowledged, else what we asked for.
    int rate() const {
        int b = int(ack_baud_.load());
        return b > 0 ? b : baud_ > 0 ? baud_ : 9600;
    }

    bool put(uint8_t c) {
        std::lock_guard<std::mutex> g(wmu_);
        if (framing_ == Framing::telnet) {
            uint8_t b[2] = {c, c};
            return write_all(b, c == tn::iac ? 2 : 1);
        }
        return write_all(&c, 1);
    }

    void decode(const uint8_t* buf, size_t n, std::vector<RxByte>& out) {
        if (framing_ == Framing::telnet) {
            std::vector<uint8_t> reply;
            telnet_.decode(buf, n, out, reply);
            ack_baud_.store(telnet_.baud_ack());
            if (telnet_.baud_refused() != refused_seen_) {
                refused_seen_ = telnet_.baud_refused();
                refused_.store(refused_seen_);
            }
            overruns_.store(telnet_.overruns());
            if (!reply.empty()) {
                std::lock_guard<std::mutex> g(wmu_);
                write_all(reply.data(), reply.size());
            }
        } else {
            tty.clear();
            parmrk_.decode(buf, n, tty);
            // A damaged byte, or a break, is a byte the line lost.
            for (const link::TtyItem& t : tty) out.push_back({t.byte, t.kind != link::TtyItem::Kind::data});
        }
    }

    // The driver's count of bytes its receiver lost; false where it keeps none.
    bool icount(unsigned long& n) const { return framing_ == Framing::parmrk && link::tty_lost(in_, n); }

    // A far end that takes nothing for this long has lost the byte.
    static constexpr int stall_ms = 5000;
    // Bytes a device's driver may hold before the next one waits.
    static constexpr int tty_queue_max = 16;

    bool write_all(const uint8_t* p, size_t n) {
        if (closed_) return false;
        link::WriteResult r = link::write_within(out_, p, n, stall_ms);
        if (r == link::WriteResult::failed) closed_ = true;
        return r == link::WriteResult::done;
    }

    // The driver's queue drains at the real line's rate: a line slower than
    // the speed asked for holds the sender back here, within the queue's
    // wire time and a little more.
    void hold_queue() {
        int queued = link::tty_outq(out_);
        if (queued < tty_queue_max) return;
        int64_t end = now_ns() + (int64_t(queued) * 10000 / rate() + 100) * 1000000;
        while (link::tty_outq(out_) >= tty_queue_max && now_ns() < end) sleep_us(1000);
    }

    // The board saves its state when its input ends; give it a moment.
    void reap() {
        for (int i = 0; i < 300; ++i) {
            if (waitpid(child_, nullptr, WNOHANG) == child_) return;
            kvt::delay(10);
        }
        kill(child_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(child_, nullptr, WNOHANG) == child_) return;
            kvt::delay(10);
        }
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }

    int in_, out_;
    Framing framing_;
    int baud_;                   // bits/s asked for
    TelnetClient telnet_;        // used by the receive side only
    std::mutex wmu_;             // data, breaks and negotiation answers do not interleave
    pid_t child_ = -1;           // the simulated board, when we started it
    std::atomic<bool> closed_{false}; // end of input, a hang-up, or a far end that is gone
    bool pace_;                  // keep to the line's rate in software
    link::Pacer pacer_;          // byte slots of the data sent
    std::atomic<uint32_t> ack_baud_{0};       // speed the server acknowledged
    std::atomic<uint32_t> refused_{0};        // a refused acknowledgement not yet told (notice)
    uint32_t refused_seen_ = 0;               // the last one handed to refused_ (receive side)
    std::atomic<unsigned long> overruns_{0};  // overruns the server reported
    unsigned long base_overruns_ = 0;         // driver's count when the line opened
    link::ParmrkDecoder parmrk_; // device input
    std::vector<link::TtyItem> tty; // decoded device input, reused
    std::string state_;          // the simulated board's state file, if any
    std::vector<std::string> bad_before_; // its damaged copies already known
};

} // namespace

void set_pacing(Line& l, bool on) {
    if (auto* f = dynamic_cast<FdLine*>(&l)) f->set_pace(on);
}

std::unique_ptr<Line> open_device_line(const std::string& path, int baud, std::string& err) {
    int fd = baud > 0 ? link::open_tty(path, uint32_t(baud), err) : -1;
    if (baud <= 0) err = "no such line speed on a serial device: " + std::to_string(baud);
    if (fd < 0) return nullptr;
    return std::make_unique<FdLine>(fd, fd, FdLine::Framing::parmrk, baud);
}

std::unique_ptr<Line> open_rfc2217_line(const std::string& hostport, int baud, std::string& err) {
    std::signal(SIGPIPE, SIG_IGN);
    size_t colon = hostport.rfind(':');
    if (colon == std::string::npos || colon + 1 >= hostport.size()) {
        err = "rfc2217 address without a port: " + hostport;
        return nullptr;
    }
    std::string host = hostport.substr(0, colon), port = hostport.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &res); e != 0) {
        err = hostport + ": " + gai_strerror(e);
        return nullptr;
    }
    int fd = -1;
    for (addrinfo* a = res; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
        ::close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    if (fd < 0) {
        err = hostport + ": cannot connect: " + std::strerror(errno);
        return nullptr;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto l = std::make_unique<FdLine>(fd, fd, FdLine::Framing::telnet, baud);
    if (!l->start()) {
        err = hostport + ": connection lost";
        return nullptr;
    }
    return l;
}

std::unique_ptr<Line> open_sim_line(const std::vector<std::string>& argv, const std::string& errlog,
                                    int baud, std::string& err) {
    std::signal(SIGPIPE, SIG_IGN);
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0) {
        err = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    if (pipe2(from_child, O_CLOEXEC) != 0) {
        err = std::string("pipe: ") + std::strerror(errno);
        ::close(to_child[0]);
        ::close(to_child[1]);
        return nullptr;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        err = std::string("fork: ") + std::strerror(errno);
        for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
        return nullptr;
    }
    if (pid == 0) {
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        if (!errlog.empty()) {
            int e = ::open(errlog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (e >= 0) dup2(e, 2);
        }
        setsid(); // the terminal's Ctrl+C belongs to the front-end, not to the board
        execv(args[0], args.data());
        _exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    auto l = std::make_unique<FdLine>(from_child[0], to_child[1], FdLine::Framing::telnet, baud);
    l->set_child(pid);
    if (!l->start()) {
        err = argv[0] + ": the simulated board did not start";
        return nullptr;
    }
    return l;
}

namespace {

// The words of KVT_HC11SIM_ARGS. A bare "--sci pty" becomes a pseudo-terminal
// with a fixed name per port beside the board's state, KV_CMD/BOARDn.TTY,
// so a terminal program can always open the same path.
std::vector<std::string> board_words(const std::string& kvcmd_host, int n) {
    std::vector<std::string> words;
    if (const char* x = std::getenv("KVT_HC11SIM_ARGS")) {
        std::string w;
        for (const char* q = x;; ++q) {
            if (*q == ' ' || *q == '\t' || *q == '\0') {
                if (!w.empty()) words.push_back(w);
                w.clear();
                if (*q == '\0') break;
            } else {
                w += *q;
            }
        }
    }
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == "--sci" && words[i + 1] == "pty" && !kvcmd_host.empty())
            words[i + 1] = "pty:" + kvcmd_host + "/BOARD" + std::to_string(n) + ".TTY";
    return words;
}

} // namespace

std::string board_sci(int com, const std::string& kvcmd_host) {
    int n = (com >= 0 && com <= 3 ? com : 0) + 1;
    if (port_spec(std::getenv(("KVT_COM" + std::to_string(n)).c_str())).kind != PortSpec::Kind::sim) return {};
    std::vector<std::string> words = board_words(kvcmd_host, n);
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] != "--sci" || words[i + 1].rfind("pty:", 0) != 0) continue;
        std::string link = words[i + 1].substr(4);
        char buf[PATH_MAX];
        ssize_t got = ::readlink(link.c_str(), buf, sizeof buf - 1);
        if (got <= 0) return {};
        return std::string(buf, size_t(got)) + " (" + link + ")";
    }
    return {};
}

std::unique_ptr<Line> open_port(int com, int baud, const std::string& kvcmd_host,
                                const std::string& self, std::string& err) {
    int n = (com >= 0 && com <= 3 ? com : 0) + 1;
    std::string var = "KVT_COM" + std::to_string(n);
    PortSpec s = port_spec(std::getenv(var.c_str()));
    switch (s.kind) {
    case PortSpec::Kind::device: {
        auto l = open_device_line(s.where, baud, err);
        if (auto* f = dynamic_cast<FdLine*>(l.get()))
            f->keep_reset_line(reset_spec(std::getenv(reset_var(com).c_str())).line);
        return l;
    }
    case PortSpec::Kind::rfc2217: return open_rfc2217_line(s.where, baud, err);
    case PortSpec::Kind::sim: break;
    }
    std::string sim;
    if (const char* e = std::getenv("KVT_HC11SIM"); e && *e) sim = e;
    else if (std::string dir = dir_of(self); dir == "/") sim = "/hc11sim"; // beside a program in the root
    else sim = dir + "/hc11sim";
    if (access(sim.c_str(), X_OK) != 0) {
        err = "no simulated board at " + sim + " (set KVT_HC11SIM or " + var + ")";
        return nullptr;
    }
    // The board keeps its state and its SCI log in KV_CMD, one pair per port.
    std::string tag = "BOARD" + std::to_string(n);
    std::string log = kvcmd_host.empty() ? "/dev/null" : kvcmd_host + "/" + tag + ".LOG";
    std::vector<std::string> argv = {sim, "serve", "--stdio", "--once", "--baud", std::to_string(baud),
                                     "--log", log};
    if (!kvcmd_host.empty()) {
        argv.push_back("--state");
        argv.push_back(kvcmd_host + "/" + tag + ".STA");
    }
    // Extra options for the board, word by word (for example "--fast").
    std::vector<std::string> extra = board_words(kvcmd_host, n);
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::string state = kvcmd_host.empty() ? std::string() : kvcmd_host + "/" + tag + ".STA";
    std::vector<std::string> before = state.empty() ? std::vector<std::string>() : bad_copies(state);
    auto l = open_sim_line(argv, log, baud, err);
    if (auto* f = dynamic_cast<FdLine*>(l.get()); f && !state.empty()) f->watch_state(state, std::move(before));
    return l;
}

} // namespace kvt::emu
