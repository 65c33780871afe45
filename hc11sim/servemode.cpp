// hc11sim serve: command line, the board's state file, and the loop over
// links (TCP connections one after another, standard input/output, or a
// serial device that is opened again after a hang-up).
#include "hc11sim/servemode.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "monitor/fwserve.h"
#include "monitor/link.h"
#include "link/tty.h"
#include "monitor/monitor.h"
#include "monitor/scibridge.h"
#include "objconv/image.h"
#include "monitor/state.h"
#include "platform/cliopt.h"
#include "hc11sim/servelog.h"
#include "platform/inputfile.h"
#include "platform/signals.h"

namespace kvt::board {

namespace {

bool quitting() { return signals::quit_requested(); }

constexpr const char usage[] =
    "usage: hc11sim serve (--listen HOST:PORT | --stdio | --device PATH) [options]\n"
    "  --listen HOST:PORT  RFC 2217 server on TCP (port 0 picks a free port)\n"
    "  --stdio             RFC 2217 framing on standard input and output\n"
    "  --device PATH       a serial device or pseudo-terminal, raw 8N1\n"
    "  --state FILE        keep the board's state in FILE (read at start,\n"
    "                      written at disconnect and when the line is quiet)\n"
    "  --baud N            line speed (device speed; RFC 2217 clients may change it)\n"
    "  --pace              send at the line speed instead of as fast as possible\n"
    "  --fast              run programs as fast as possible, not at the 2 MHz E clock\n"
    "  --eprom-scale F     EPROM timing factor: 1 real (2 ms a byte), 0 instant\n"
    "  --stimulus FILE     events on the chip's pins (the run mode's format);\n"
    "                      also --stimuli\n"
    "  --log FILE          SCI output and trace lines (default: standard error)\n"
    "  --log-max BYTES     write at most BYTES to the log (default 64 MB); the log\n"
    "                      says so when the limit is reached\n"
    "  --idle-limit SECONDS  close a client that has sent nothing for SECONDS\n"
    "                      (default: never)\n"
    "  --once              end after the first link closes\n"
    "  --wire FROM:TO      a wire of the board between two pins (may be repeated;\n"
    "                      with or without --firmware): pa3:xirq, PA3 (OC5's pin)\n"
    "                      to XIRQ as on the evaluation boards; rxd:xirq, RxD\n"
    "                      to XIRQ through an RC delay (a break pulls XIRQ low)\n"
    "  --firmware IMAGE    boot the chip from IMAGE (a monitor of its own: S19,\n"
    "                      Intel HEX or object file) instead of the built-in\n"
    "                      monitor; the chip's SCI\n"
    "                      is the line, in real time at the rate the firmware sets\n"
    "  --reset-line dtr|rts  with --firmware: the board's reset is wired to that\n"
    "                      modem line; an RFC 2217 client's pulse of it (on, then\n"
    "                      off) resets the chip\n"
    "  --map FILE          memory map for --firmware (lines FIRST LAST RAM|ROM|ABSENT;\n"
    "                      default RAM 0000-7FFF, ROM E000-FFFF); with --firmware\n"
    "                      the board has no state file: --state is not used\n"
    "  --load FILE         load a program (.OBJ, S19 or Intel HEX) at start, as a\n"
    "                      download would\n"
    "  --sci pty[:LINK]    the chip's SCI on a new pseudo-terminal (its path is\n"
    "                      printed; LINK: also a symbolic link to it)\n"
    "  --sci tcp:HOST:PORT the SCI on a TCP port the board listens on\n"
    "  --sci connect:HOST:PORT  the SCI on a TCP connection the board makes\n"
    "                      (not with --firmware, whose SCI is the line)\n"
    "  --sci-wait          with --sci pty: start the board only once a terminal\n"
    "                      has opened the pseudo-terminal\n";

struct Options {
    enum class Mode { none, listen, stdio, device } mode = Mode::none;
    std::string where;      // HOST:PORT or device path
    std::string state;      // state file, or empty
    std::string stimuli;    // stimulus file, or empty
    std::string log;        // log file, or empty for standard error
    std::string firmware;   // monitor image the chip boots, or empty for the built-in monitor
    std::string map;        // memory map file for the firmware's board, or empty
    std::string load;       // program image loaded at start, or empty
    std::string sci;        // where the chip's SCI goes (--sci), or empty
    bool sci_wait = false;  // --sci-wait: serve once a terminal has opened the SCI's pty
    uint32_t baud = 9600;   // bits per second
    bool pace = false;
    bool fast = false;
    bool once = false;
    uint8_t wires = 0;       // wire:: bits of the board's wires
    int tcnt_skew = 0;       // E-cycles the TCNT read is moved by (tests)
    uint8_t reset_line = 0;  // SET-CONTROL value that asserts the board's reset (0: not wired)
    double eprom_scale = 1.0;
    uint64_t log_max = default_log_max; // bytes the log may take at most
    uint32_t idle_limit = 0; // seconds a client may stay silent (0: no limit)
};

// A decimal count in [lo, hi]; false when `v` is not one.
bool count_arg(const std::string& v, uint64_t lo, uint64_t hi, uint64_t& out) {
    if (v.empty() || v.size() > 19 || v.find_first_not_of("0123456789") != std::string::npos) return false;
    uint64_t n = std::strtoull(v.c_str(), nullptr, 10);
    if (n < lo || n > hi) return false;
    out = n;
    return true;
}

// The value of the option at argv[i], from argv[i + 1]; false after saying
// that it is missing.
bool option_value(int argc, char** argv, int& i, std::string& v, std::FILE* err) {
    if (i + 1 >= argc) {
        std::fprintf(err, "hc11sim serve: %s needs a value\n", argv[i]);
        return false;
    }
    v = argv[++i];
    return true;
}

// --listen HOST:PORT, --device PATH or --stdio: exactly one of them.
bool mode_option(const std::string& a, int argc, char** argv, int& i, Options& o, std::FILE* err) {
    bool ok = o.mode == Options::Mode::none;
    if (a == "--stdio") {
        if (ok) o.mode = Options::Mode::stdio;
    } else if ((ok = ok && option_value(argc, argv, i, o.where, err))) {
        o.mode = a == "--listen" ? Options::Mode::listen : Options::Mode::device;
    }
    if (!ok) std::fprintf(err, "hc11sim serve: give exactly one of --listen, --stdio, --device\n");
    return ok;
}

// A decimal count in [lo, hi] for option `name`; false after saying so.
bool count_option(const char* name, const std::string& v, uint64_t lo, uint64_t hi, uint64_t& n, std::FILE* err) {
    if (count_arg(v, lo, hi, n)) return true;
    std::fprintf(err, "hc11sim serve: bad %s \"%s\"\n", name, v.c_str());
    return false;
}

bool set_sci(Options& o, const std::string& v, std::FILE* err) {
    o.sci = v;
    if (SciBridge::valid_spec(o.sci)) return true;
    std::fprintf(err, "hc11sim serve: bad --sci \"%s\" (pty, pty:LINK, tcp:HOST:PORT or connect:HOST:PORT)\n",
                 o.sci.c_str());
    return false;
}

bool set_baud(Options& o, const std::string& v, std::FILE* err) {
    char* end = nullptr;
    unsigned long b = std::strtoul(v.c_str(), &end, 10);
    if (v.empty() || *end || b < 50 || b > 4000000) {
        std::fprintf(err, "hc11sim serve: bad --baud \"%s\"\n", v.c_str());
        return false;
    }
    o.baud = uint32_t(b);
    return true;
}

bool set_eprom_scale(Options& o, const std::string& v, std::FILE* err) {
    char* end = nullptr;
    double f = std::strtod(v.c_str(), &end);
    if (v.empty() || *end || !(f >= 0 && f <= 1000)) {
        std::fprintf(err, "hc11sim serve: bad --eprom-scale \"%s\"\n", v.c_str());
        return false;
    }
    o.eprom_scale = f;
    return true;
}

bool set_log_max(Options& o, const std::string& v, std::FILE* err) {
    return count_option("--log-max", v, 1, uint64_t(1) << 50, o.log_max, err);
}

bool set_idle_limit(Options& o, const std::string& v, std::FILE* err) {
    uint64_t n = 0;
    if (!count_option("--idle-limit", v, 1, 7 * 86400, n, err)) return false;
    o.idle_limit = uint32_t(n);
    return true;
}

bool set_wire(Options& o, const std::string& v, std::FILE* err) {
    uint8_t w = 0;
    if (!find_wire(v, w)) {
        std::fprintf(err, "hc11sim serve: bad --wire \"%s\" (pa3:xirq or rxd:xirq)\n", v.c_str());
        return false;
    }
    o.wires |= w;
    return true;
}

// Test-only: a chip model whose TCNT read falls a cycle earlier or later.
bool set_tcnt_skew(Options& o, const std::string& v, std::FILE* err) {
    if (v != "-1" && v != "0" && v != "1") {
        std::fprintf(err, "hc11sim serve: bad --tcnt-skew \"%s\" (-1, 0 or 1)\n", v.c_str());
        return false;
    }
    o.tcnt_skew = std::atoi(v.c_str());
    return true;
}

bool set_reset_line(Options& o, const std::string& v, std::FILE* err) {
    if (v == "dtr") o.reset_line = telnet::ctl_dtr_on;
    else if (v == "rts") o.reset_line = telnet::ctl_rts_on;
    else {
        std::fprintf(err, "hc11sim serve: bad --reset-line \"%s\" (dtr or rts)\n", v.c_str());
        return false;
    }
    return true;
}

// An option that takes a value: its name and what sets it (false after
// saying why the value is bad).
struct ValueOption {
    const char* name;                                     // "--state"
    bool (*set)(Options&, const std::string&, std::FILE*); // stores the value
};

constexpr ValueOption value_options[] = {
    {"--state", [](Options& o, const std::string& v, std::FILE*) { return o.state = v, true; }},
    {"--stimulus", [](Options& o, const std::string& v, std::FILE*) { return o.stimuli = v, true; }},
    {"--stimuli", [](Options& o, const std::string& v, std::FILE*) { return o.stimuli = v, true; }},
    {"--log", [](Options& o, const std::string& v, std::FILE*) { return o.log = v, true; }},
    {"--firmware", [](Options& o, const std::string& v, std::FILE*) { return o.firmware = v, true; }},
    {"--map", [](Options& o, const std::string& v, std::FILE*) { return o.map = v, true; }},
    {"--load", [](Options& o, const std::string& v, std::FILE*) { return o.load = v, true; }},
    {"--sci", set_sci},
    {"--baud", set_baud},
    {"--eprom-scale", set_eprom_scale},
    {"--log-max", set_log_max},
    {"--idle-limit", set_idle_limit},
    {"--wire", set_wire},
    {"--tcnt-skew", set_tcnt_skew},
    {"--reset-line", set_reset_line},
};

// An option without a value: its name and the flag it sets.
struct FlagOption {
    const char* name;     // "--fast"
    bool Options::*flag;  // set when given
};

constexpr FlagOption flag_options[] = {
    {"--sci-wait", &Options::sci_wait},
    {"--pace", &Options::pace},
    {"--fast", &Options::fast},
    {"--once", &Options::once},
};

// Every option name is spelt "--..." and named by one row only.
constexpr bool option_names_sound() {
    std::vector<std::string_view> names = {"--listen", "--device", "--stdio", "--help", "--version"};
    for (const ValueOption& r : value_options) names.push_back(r.name);
    for (const FlagOption& r : flag_options) names.push_back(r.name);
    for (size_t i = 0; i < names.size(); ++i) {
        if (!names[i].starts_with("--")) return false;
        for (size_t k = 0; k < i; ++k)
            if (names[k] == names[i]) return false;
    }
    return true;
}
static_assert(option_names_sound());

// Reads the options into `o`; false after saying what is wrong.
bool read_options(int argc, char** argv, Options& o, std::FILE* err) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--listen" || a == "--device" || a == "--stdio") {
            if (!mode_option(a, argc, argv, i, o, err)) return false;
            continue;
        }
        auto flag = std::find_if(std::begin(flag_options), std::end(flag_options),
                                 [&](const FlagOption& r) { return a == r.name; });
        if (flag != std::end(flag_options)) {
            o.*flag->flag = true;
            continue;
        }
        auto opt = std::find_if(std::begin(value_options), std::end(value_options),
                                [&](const ValueOption& r) { return a == r.name; });
        if (opt == std::end(value_options)) {
            std::fprintf(err, "hc11sim serve: unknown option \"%s\"\n%s", a.c_str(), usage);
            return false;
        }
        std::string v;
        if (!option_value(argc, argv, i, v, err) || !opt->set(o, v, err)) return false;
    }
    return true;
}

// The options that do not go together, and a --state that names no file;
// false after saying so on `err`.
bool options_fit(const Options& o, std::FILE* err) {
    if (o.mode == Options::Mode::none) {
        std::fputs(usage, err);
        return false;
    }
    struct stat st;
    if (!o.state.empty() && ::stat(o.state.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        std::fprintf(err, "hc11sim serve: --state %s: %s\n", o.state.c_str(),
                     S_ISDIR(st.st_mode) ? "is a directory, not a state file" : "is not a regular file");
        return false;
    }
    const char* why = nullptr;
    if (o.reset_line && o.firmware.empty()) why = "--reset-line needs --firmware";
    else if (!o.map.empty() && o.firmware.empty()) why = "--map needs --firmware";
    else if (o.sci_wait && o.sci.rfind("pty", 0) != 0) why = "--sci-wait needs --sci pty";
    else if (!o.sci.empty() && !o.firmware.empty())
        why = "--sci and --firmware exclude each other (the firmware's SCI is the line)";
    if (why) std::fprintf(err, "hc11sim serve: %s\n", why);
    return !why;
}

bool parse(int argc, char** argv, Options& o, std::FILE* err) {
    return read_options(argc, argv, o, err) && options_fit(o, err);
}

// Waits for a client on `lfd`; -1 when an ending signal came first.
int wait_client(int lfd) {
    while (!quitting()) {
        pollfd p[2] = {{lfd, POLLIN, 0}, {signals::wake_fd(), POLLIN, 0}};
        int r = signals::poll_retry(p, p[1].fd >= 0 ? 2 : 1, 500);
        if (r > 0 && (p[0].revents & POLLIN)) {
            int fd = accept_tcp(lfd);
            if (fd >= 0) return fd;
        }
    }
    return -1;
}

// Loads a program image into the board as a download stores it: the bytes
// count as loaded (the register block excepted), so an upload sends them.
bool load_program(const std::string& path, Board& board, std::string& msg) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (read_input_file(path, bytes, why) != InputRead::done) {
        msg = "cannot read " + path + ": " + why;
        return false;
    }
    objconv::Image img;
    objconv::ReadError e;
    if (!objconv::read_any(bytes, img, e)) {
        msg = path + ": " + e.text();
        return false;
    }
    Mcu& m = board.mcu;
    for (uint32_t a = 0; a < objconv::image_size; ++a) {
        if (!img.have[a]) continue;
        m.poke(uint16_t(a), img.bytes[a]);
        if (uint16_t(a - m.reg_base()) >= 64) board.mon.loaded.set(a);
    }
    return true;
}

struct Saver {
    Board* board;
    Monitor* mon = nullptr;
    const std::string* path;
    std::FILE* err;

    void save() {
        if (path->empty()) return;
        std::string msg;
        if (!save_state(*path, *board, msg)) std::fprintf(err, "hc11sim serve: %s\n", msg.c_str());
        else if (mon) mon->saved();
    }
    static void idle(void* self) {
        auto* s = static_cast<Saver*>(self);
        if (s->mon && s->mon->dirty()) s->save();
    }
};

// Reads a file named on the command line: a regular file of at most
// max_input_bytes; otherwise says why on `err`.
bool read_all(const std::string& path, std::vector<uint8_t>& out, std::FILE* err) {
    std::string why;
    if (read_input_file(path, out, why) == InputRead::done) return true;
    std::fprintf(err, "hc11sim serve: cannot read %s: %s\n", path.c_str(), why.c_str());
    return false;
}

constexpr uint64_t power_on_cycles = 200'000; // 100 ms of the 2 MHz E clock

// A chip on the firmware's board with the image in memory, after a reset.
bool boot_firmware(const Options& o, Board& board, std::FILE* err) {
    BoardConfig cfg;
    cfg.map = firmware_map();
    std::vector<uint8_t> bytes;
    std::string msg;
    if (!o.map.empty()) {
        if (!read_all(o.map, bytes, err)) return false;
        if (!MemoryMap::parse(std::string(bytes.begin(), bytes.end()), cfg.map, msg)) {
            std::fprintf(err, "hc11sim serve: %s: %s\n", o.map.c_str(), msg.c_str());
            return false;
        }
    }
    board.mcu = Mcu(cfg);
    board.mcu.wires = o.wires;
    board.mcu.tcnt_skew = o.tcnt_skew;
    if (!read_all(o.firmware, bytes, err)) return false;
    if (!load_image(board.mcu, bytes, msg)) {
        std::fprintf(err, "hc11sim serve: %s: %s\n", o.firmware.c_str(), msg.c_str());
        return false;
    }
    board.mcu.reset(Source::reset);
    // The board is on before any host connects: the firmware has set up
    // its SCI by the time the first byte arrives.
    RunLimits lim;
    lim.cycles = power_on_cycles;
    lim.stop_on_violation = false;
    lim.stop_on_stop = false;
    board.mcu.run(lim);
    return true;
}

// "HOST:PORT" of a connected socket's peer.
std::string peer_name(int fd) {
    sockaddr_in sa{};
    socklen_t sl = sizeof sa;
    char host[INET_ADDRSTRLEN] = "?";
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &sl) == 0 && sa.sin_family == AF_INET)
        ::inet_ntop(AF_INET, &sa.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(sa.sin_port));
}

// While one client is served, every further one is accepted and closed at
// once, with a line on standard error, so that it learns at once that the
// board is busy instead of waiting unanswered. A thread of its own, so the
// board's loops need not know of it.
class Refuser {
public:
    Refuser(int lfd, std::FILE* err) : lfd_(lfd), err_(err) {
        if (::pipe2(stop_, O_CLOEXEC) != 0) return;
        thread_ = std::thread([this] { loop(); });
    }
    // The client's link has ended: from here on a new client waits for
    // the board's next accept.
    void done() {
        std::lock_guard<std::mutex> g(busy_lock_);
        busy_ = false;
    }
    ~Refuser() {
        done();
        if (thread_.joinable()) {
            char c = 0;
            while (::write(stop_[1], &c, 1) < 0 && errno == EINTR) {}
            thread_.join();
        }
        for (int fd : stop_)
            if (fd >= 0) ::close(fd);
    }
    Refuser(const Refuser&) = delete;
    Refuser& operator=(const Refuser&) = delete;

private:
    void loop() {
        sigset_t all;
        sigfillset(&all); // ending signals are the main thread's
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        for (;;) {
            pollfd p[2] = {{lfd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (p[1].revents) return;
            if (!(p[0].revents & POLLIN)) continue;
            int fd;
            {
                std::lock_guard<std::mutex> g(busy_lock_);
                if (!busy_) return;
                fd = ::accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            }
            if (fd < 0) continue;
            std::string who = peer_name(fd);
            ::close(fd);
            std::fprintf(err_, "hc11sim serve: client %s closed at once: the board serves one client at a time\n",
                         who.c_str());
            std::fflush(err_);
        }
    }

    int lfd_;
    std::FILE* err_;
    int stop_[2] = {-1, -1}; // a byte on it ends the thread
    std::mutex busy_lock_;
    bool busy_ = true;       // a client is being served (under busy_lock_)
    std::thread thread_;
};

// Serves one link until it closes. The state is saved when it ends.
// `others` (TCP) turns further clients away meanwhile.
void serve_link(FdLink& link, Board& board, const MonitorConfig& cfg, Saver& saver, const Options& o,
                Refuser* others = nullptr) {
    if (o.idle_limit) link.set_idle_limit(int64_t(o.idle_limit) * 1000);
    if (cfg.firmware) {
        link.set_reset_line(o.reset_line);
        serve_firmware(board.mcu, link, cfg.quit);
        if (others) others->done();
    } else {
        Monitor mon(board, link, cfg);
        saver.mon = &mon;
        mon.serve(&Saver::idle, &saver, 500);
        if (others) others->done();
        saver.save();
        saver.mon = nullptr;
    }
    if (link.idle_closed()) {
        std::fprintf(saver.err, "hc11sim serve: nothing received for %u s: link closed (--idle-limit)\n",
                     unsigned(o.idle_limit));
        std::fflush(saver.err);
    }
}

// --help and --version answer on standard output whatever else is given;
// true when one of them has.
bool answered_help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help")) {
            std::fputs(usage, stdout);
            return true;
        }
        if (!std::strcmp(argv[i], "--version")) {
            print_version(stdout);
            return true;
        }
    }
    return false;
}

// The log (--log, appended to) or `err`; null after saying why on `err`.
std::FILE* open_log(const Options& o, std::FILE* err) {
    if (o.log.empty()) return err;
    std::FILE* f = std::fopen(o.log.c_str(), "a");
    if (!f) std::fprintf(err, "hc11sim serve: cannot open log %s: %s\n", o.log.c_str(), std::strerror(errno));
    return f;
}

// The board as serving starts: the firmware booted, the state file read
// (a damaged one is said and leaves a fresh board), or a fresh board.
bool start_board(const Options& o, Board& board, std::FILE* err) {
    if (!o.firmware.empty()) {
        if (!boot_firmware(o, board, err)) return false;
    } else if (!o.state.empty()) {
        std::string msg;
        if (load_state(o.state, board, msg) == StateLoad::damaged)
            std::fprintf(err, "hc11sim serve: %s\n", msg.c_str());
    } else {
        Monitor::reset_board(board);
    }
    board.mcu.wires = o.wires;
    board.mcu.tcnt_skew = o.tcnt_skew;
    return true;
}

// Queues the stimulus file's events, timed from the board's present cycle.
bool add_stimulus_file(const std::string& path, Board& board, std::FILE* err) {
    std::vector<uint8_t> bytes;
    if (!read_all(path, bytes, err)) return false;
    std::string text(bytes.begin(), bytes.end());
    std::vector<Stimulus> st;
    std::string msg;
    if (!parse_stimuli(text, st, msg)) {
        std::fprintf(err, "hc11sim serve: %s: %s\n", path.c_str(), msg.c_str());
        return false;
    }
    for (Stimulus& s : st) s.at += board.mcu.cycles();
    board.mcu.add_stimuli(st);
    return true;
}

// The board, its stimuli and the program of --load; false after saying
// why on `err`.
bool set_up_board(const Options& o, Board& board, std::FILE* err) {
    if (!start_board(o, board, err)) return false;
    if (!o.stimuli.empty() && !add_stimulus_file(o.stimuli, board, err)) return false;
    if (!o.load.empty()) {
        std::string msg;
        if (!load_program(o.load, board, msg)) {
            std::fprintf(err, "hc11sim serve: %s\n", msg.c_str());
            return false;
        }
    }
    return true;
}

// Opens the chip's SCI line (--sci) and says where it is; null after
// saying why on `err`.
std::unique_ptr<SciBridge> open_sci(const Options& o, std::FILE* err) {
    auto sci = std::make_unique<SciBridge>();
    std::string msg;
    if (!sci->open(o.sci, msg)) {
        std::fprintf(err, "hc11sim serve: %s\n", msg.c_str());
        return nullptr;
    }
    // Standard output, unless it is the link.
    std::FILE* note = o.mode == Options::Mode::stdio ? err : stdout;
    std::fprintf(note, "hc11sim serve: SCI on %s\n", sci->where().c_str());
    std::fflush(note);
    return sci;
}

// How the monitor (or the firmware's chip) serves, as the options say.
MonitorConfig monitor_config(const Options& o, std::FILE* log, SciBridge* sci) {
    MonitorConfig cfg;
    cfg.realtime = !o.fast;
    cfg.eprom_scale = o.eprom_scale;
    cfg.log = log;
    cfg.quit = &quitting;
    cfg.firmware = !o.firmware.empty();
    cfg.sci = sci;
    return cfg;
}

// TCP clients one after another until an ending signal (after the first
// with --once); returns the exit status.
int serve_listen(const Options& o, Board& board, const MonitorConfig& cfg, Saver& saver, std::FILE* err) {
    std::string msg;
    int port = 0;
    int lfd = listen_tcp(o.where, port, msg);
    if (lfd < 0) {
        std::fprintf(err, "hc11sim serve: %s\n", msg.c_str());
        return 1;
    }
    std::fprintf(err, "hc11sim serve: listening on %s:%d\n", o.where.substr(0, o.where.rfind(':')).c_str(), port);
    std::fflush(err);
    while (!quitting()) {
        int fd = wait_client(lfd);
        if (fd < 0) break; // an ending signal
        {
            FdLink link(fd, fd, Framing::rfc2217, o.baud, true);
            link.set_pace(o.pace);
            Refuser others(lfd, err);
            serve_link(link, board, cfg, saver, o, &others);
        }
        if (o.once) break;
    }
    ::close(lfd);
    return 0;
}

// The device, opened again after each hang-up until an ending signal
// (served once with --once); returns the exit status.
int serve_device(const Options& o, Board& board, const MonitorConfig& cfg, Saver& saver, std::FILE* err) {
    bool reported = false;
    while (!quitting()) {
        std::string msg;
        int fd = link::open_tty(o.where, o.baud, msg);
        if (fd < 0) {
            // A pseudo-terminal front (ser2net) creates the device when
            // its client connects: wait for it to appear.
            struct stat st;
            if (::stat(o.where.c_str(), &st) == 0 || o.once) {
                std::fprintf(err, "hc11sim serve: %s\n", msg.c_str());
                return 1;
            }
            if (!reported) {
                std::fprintf(err, "hc11sim serve: waiting for %s\n", o.where.c_str());
                std::fflush(err);
                reported = true;
            }
            ::usleep(50'000);
            continue;
        }
        std::fprintf(err, "hc11sim serve: on device %s\n", o.where.c_str());
        std::fflush(err);
        reported = false;
        {
            FdLink link(fd, fd, Framing::tty, o.baud, true);
            link.set_pace(o.pace);
            serve_link(link, board, cfg, saver, o);
        }
        if (o.once) break;
        ::usleep(50'000);
    }
    return 0;
}

// Serves the links of the chosen mode; returns the exit status.
int serve_links(const Options& o, Board& board, const MonitorConfig& cfg, Saver& saver, std::FILE* err) {
    switch (o.mode) {
    case Options::Mode::stdio: {
        FdLink link(STDIN_FILENO, STDOUT_FILENO, Framing::rfc2217, o.baud, false);
        link.set_pace(o.pace);
        serve_link(link, board, cfg, saver, o);
        return 0;
    }
    case Options::Mode::listen: return serve_listen(o, board, cfg, saver, err);
    case Options::Mode::device: return serve_device(o, board, cfg, saver, err);
    case Options::Mode::none: break;
    }
    return 0;
}

} // namespace

int serve_mode(int argc, char** argv, std::FILE* err) {
    if (answered_help(argc, argv)) return 0;
    Options o;
    if (!parse(argc, argv, o, err)) return 1;
    std::FILE* log_file = open_log(o, err);
    if (!log_file) return 1;
    LimitedLog limited(log_file, o.log_max);
    std::FILE* log = limited.stream() ? limited.stream() : log_file;

    Board board;
    if (!set_up_board(o, board, err)) return 1;
    std::unique_ptr<SciBridge> sci;
    if (!o.sci.empty() && !(sci = open_sci(o, err))) return 1;

    // SIGTERM, SIGINT and SIGHUP end serving as a disconnect does (the state
    // is saved); a second one ends the program at once.
    signals::install(signals::Ending::deferred);
    std::signal(SIGPIPE, SIG_IGN);
    if (sci && o.sci_wait && !sci->wait_for_terminal(quitting)) return 0;

    MonitorConfig cfg = monitor_config(o, log, sci.get());
    const std::string no_state;
    Saver saver{&board, nullptr, o.firmware.empty() ? &o.state : &no_state, err};
    int status = serve_links(o, board, cfg, saver, err);
    saver.save();
    limited.close();
    if (log_file != err) std::fclose(log_file);
    return status;
}

} // namespace kvt::board
