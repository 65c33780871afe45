// The `run` mode of hc11sim.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <string>
#include <vector>

#include "chip/bootrom.h"
#include "chip/cpu.h"
#include "chip/hc11regs.h"
#include "monitor/port.h"
#include "hc11sim/runmode.h"
#include "monitor/scibridge.h"
#include "monitor/trace.h"
#include "objconv/image.h"
#include "platform/cliopt.h"
#include "platform/inputfile.h"
#include "platform/signals.h"

namespace kvt::board {

namespace {

const char usage[] =
    "usage: hc11sim run PROG.OBJ|PROG.S19|PROG.HEX [options]\n"
    "       hc11sim run [PROG] --mode bootstrap [--load FILE] [options]\n"
    "  --start ADDR        start at ADDR (hex) instead of the reset vector\n"
    "  --cycles N          cycle budget (default 100000000; with --sci none)\n"
    "  --until ADDR        stop when PC reaches ADDR\n"
    "  --dump FIRST-LAST   print memory FIRST..LAST (hex); may be repeated\n"
    "  --stimulus FILE     timed events at the pins (see README); also --stimuli\n"
    "  --map FILE          memory map (lines FIRST LAST RAM|ROM|ABSENT)\n"
    "  --cop               enable the COP watchdog\n"
    "  --swi               take SWI as an interrupt instead of stopping\n"
    "  --illegal           take an illegal opcode through its vector ($FFF8)\n"
    "                      instead of stopping\n"
    "  --sci pty[:LINK]    the SCI on a new pseudo-terminal (its path is printed;\n"
    "                      LINK: also a symbolic link to it)\n"
    "  --sci tcp:HOST:PORT the SCI on a TCP port the board listens on\n"
    "  --sci connect:HOST:PORT  the SCI on a TCP connection the board makes\n"
    "                      (with --sci the run keeps to the 2 MHz E clock)\n"
    "  --fast              with --sci: run as fast as the host allows\n"
    "  --trace             print a line before every instruction: E-cycles, PC,\n"
    "                      bytes, disassembly, registers\n"
    "  --sci-wait          with --sci pty: start the chip only once a terminal\n"
    "                      has opened the pseudo-terminal\n"
    "  --wire FROM:TO      a wire of the board between two pins; may be repeated:\n"
    "                      pa3:xirq  PA3 (OC5's pin) to XIRQ, as on the evaluation\n"
    "                                boards (a monitor's OC5 compare stops the program)\n"
    "                      rxd:xirq  RxD (PD0) to XIRQ through an RC delay (a break\n"
    "                                on the SCI's line pulls XIRQ low)\n"
    "                      a pin driven by several sources is low when any is low\n"
    "  --mode bootstrap    the chip alone in special bootstrap mode: its boot\n"
    "                      loader takes a program over the SCI into RAM\n"
    "  --load FILE         with --mode bootstrap: FILE (at most $0000-$01FF)\n"
    "                      in internal RAM, started as the boot loader starts it\n";

constexpr uint64_t e_clock_hz = 2'000'000; // E clock of the board
constexpr uint64_t slice_cycles = 20'000;  // 10 ms of the board between looks at the SCI's line

// One instruction at a time within the limits, each after its trace line.
StopInfo run_traced(Mcu& m, RunLimits lim, std::FILE* out) {
    const uint64_t c0 = m.cycles(), budget = lim.cycles;
    lim.instructions = 1;
    StopInfo si;
    do {
        std::fprintf(out, "%s\n", trace_line(m).c_str());
        lim.cycles = budget - (m.cycles() - c0);
        si = m.run(lim);
    } while (si.cause == StopCause::instructions && m.cycles() - c0 < budget);
    if (si.cause == StopCause::instructions) si.cause = StopCause::cycles;
    return si;
}

// Runs within the budget in slices, carrying the SCI's bytes between them
// and keeping to the E clock unless `fast`. An ending signal ends the run
// after its slice (the state is printed as usual).
StopInfo run_bridged(Mcu& m, RunLimits lim, uint64_t budget, SciBridge& sci, bool fast, std::FILE* trace,
                     bool& ended) {
    const uint64_t c0 = m.cycles(), end = budget > UINT64_MAX - c0 ? UINT64_MAX : c0 + budget;
    const int64_t t0 = now_us();
    size_t sent = 0;
    StopInfo si;
    for (;;) {
        lim.cycles = std::min(end - m.cycles(), slice_cycles);
        si = trace ? run_traced(m, lim, trace) : m.run(lim);
        sci.pump(m, sent);
        if (si.cause != StopCause::cycles || m.cycles() >= end) break;
        if (signals::quit_requested()) {
            ended = true;
            break;
        }
        if (!fast) {
            int64_t due = t0 + int64_t((m.cycles() - c0) * 1'000'000 / e_clock_hz);
            int64_t wait = due - now_us();
            if (wait > 0) ::usleep(useconds_t(wait));
        }
    }
    sci.flush(1000);
    return si;
}

// Reads a file named on the command line: a regular file of at most
// max_input_bytes; otherwise says why on `err`.
bool read_file(const char* path, std::vector<uint8_t>& out, std::FILE* err) {
    std::string why;
    if (read_input_file(path, out, why) == InputRead::done) return true;
    std::fprintf(err, "hc11sim: cannot read %s: %s\n", path, why.c_str());
    return false;
}

bool hex_arg(const char* s, uint16_t& v) {
    if (*s == '$') ++s;
    char* end = nullptr;
    unsigned long n = std::strtoul(s, &end, 16);
    if (!*s || *end || n > 0xFFFF) return false;
    v = uint16_t(n);
    return true;
}

// Checks that every byte of an image lies where `inside` says; false with
// a message naming the first run that does not.
template <class Inside>
bool fits(const std::vector<uint8_t>& file, std::string& msg, Inside inside, const char* where) {
    objconv::Image img;
    objconv::ReadError e;
    if (!objconv::read_any(file, img, e)) {
        msg = e.text();
        return false;
    }
    for (const objconv::Image::Run& r : img.runs())
        for (uint32_t i = 0; i < r.nbr; ++i)
            if (!inside(uint16_t(r.adr + i))) {
                char b[96];
                std::snprintf(b, sizeof b, "bytes at $%04X-$%04X lie %s", unsigned(r.adr), unsigned(r.adr + r.nbr - 1), where);
                msg = b;
                return false;
            }
    return true;
}

// The program in internal RAM and the chip as the boot loader leaves it
// when it jumps to $0000 (Y: the address after the last byte loaded).
void start_loaded(Mcu& m, const std::vector<uint8_t>& prog) {
    for (size_t i = 0; i < prog.size(); ++i) m.poke(uint16_t(i), prog[i]);
    const uint16_t rb = m.reg_base();
    m.poke(uint16_t(rb + reg::SPCR), boot::loaded_spcr);
    m.poke(uint16_t(rb + reg::BAUD), boot::loaded_baud);
    m.poke(uint16_t(rb + reg::SCCR1), boot::loaded_sccr1);
    m.poke(uint16_t(rb + reg::SCCR2), boot::loaded_sccr2);
    m.regs.pc = 0x0000;
    m.regs.sp = boot::loaded_sp;
    m.regs.x = boot::loaded_x;
    m.regs.y = uint16_t(prog.size());
    m.regs.set_d(0);
    m.regs.ccr = boot::loaded_ccr;
}

struct Range {
    uint16_t first, last; // inclusive
};

void print_escaped(std::FILE* out, const std::string& s) {
    std::fputc('"', out);
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') std::fprintf(out, "\\%c", c);
        else if (c >= 0x20 && c < 0x7F) std::fputc(c, out);
        else if (c == '\n') std::fputs("\\n", out);
        else if (c == '\r') std::fputs("\\r", out);
        else std::fprintf(out, "\\x%02X", c);
    }
    std::fputs("\"\n", out);
}

// The command line of the run mode.
struct RunOptions {
    const char* obj = nullptr;       // the program file, or none
    const char* stim_path = nullptr; // --stimulus: timed events at the pins
    const char* map_path = nullptr;  // --map: the memory map outside the chip
    const char* sci_spec = nullptr;  // --sci: where the SCI's line goes
    const char* load_path = nullptr; // --load: a program for internal RAM
    bool sci_wait = false;           // --sci-wait: run once a terminal has opened the pty
    bool have_start = false, have_until = false, cop = false, swi_runs = false, fast = false, trace = false;
    bool illegal_runs = false;       // --illegal: the trap takes its vector
    bool bootstrap = false;          // --mode bootstrap
    uint16_t start = 0, until = 0;   // --start, --until addresses
    uint64_t budget = 100000000;     // E-cycles
    bool have_budget = false;        // --cycles given
    uint8_t wires = 0;               // wire:: bits
    int tcnt_skew = 0;               // E-cycles the TCNT read is moved by (tests)
    std::vector<Range> dumps;        // --dump ranges, in order
};

// What one command-line argument asked for.
enum class Arg : uint8_t { taken, bad, help, version };

// An option without a value; false when `a` is none of them.
bool flag_option(RunOptions& o, const char* a) {
    bool* flag = !std::strcmp(a, "--cop")        ? &o.cop
                 : !std::strcmp(a, "--swi")      ? &o.swi_runs
                 : !std::strcmp(a, "--illegal")  ? &o.illegal_runs
                 : !std::strcmp(a, "--fast")     ? &o.fast
                 : !std::strcmp(a, "--trace")    ? &o.trace
                 : !std::strcmp(a, "--sci-wait") ? &o.sci_wait
                                                 : nullptr;
    if (flag) *flag = true;
    return flag != nullptr;
}

// FIRST-LAST in hex, FIRST <= LAST.
bool range_arg(const char* v, Range& r) {
    std::string s = v;
    size_t dash = s.find('-');
    return dash != std::string::npos && hex_arg(s.substr(0, dash).c_str(), r.first) &&
           hex_arg(s.substr(dash + 1).c_str(), r.last) && r.last >= r.first;
}

// The argument at argv[i], its value (if it takes one) from argv[i + 1];
// `v` is the value read, for the message on a bad one.
Arg parse_arg(RunOptions& o, int argc, char** argv, int& i, const char*& v) {
    const char* a = argv[i];
    auto value = [&]() -> const char* { return v = i + 1 < argc ? argv[++i] : nullptr; };
    if (!std::strcmp(a, "--help")) return Arg::help;
    if (!std::strcmp(a, "--version")) return Arg::version;
    if (flag_option(o, a)) return Arg::taken;
    bool ok = true;
    if (!std::strcmp(a, "--start")) {
        ok = value() && hex_arg(v, o.start);
        o.have_start = true;
    } else if (!std::strcmp(a, "--until")) {
        ok = value() && hex_arg(v, o.until);
        o.have_until = true;
    } else if (!std::strcmp(a, "--cycles")) {
        char* end = nullptr;
        ok = value() && *v && (o.budget = std::strtoull(v, &end, 10), !*end && o.budget != 0);
        o.have_budget = true;
    } else if (!std::strcmp(a, "--dump")) {
        Range r{};
        ok = value() && range_arg(v, r);
        if (ok) o.dumps.push_back(r);
    } else if (!std::strcmp(a, "--stimulus") || !std::strcmp(a, "--stimuli")) {
        ok = (o.stim_path = value()) != nullptr;
    } else if (!std::strcmp(a, "--map")) {
        ok = (o.map_path = value()) != nullptr;
    } else if (!std::strcmp(a, "--wire")) {
        uint8_t w = 0;
        ok = value() && find_wire(v, w);
        o.wires |= w;
    } else if (!std::strcmp(a, "--tcnt-skew")) {
        // Test-only: a chip model whose TCNT read falls a cycle earlier or later.
        ok = value() && (!std::strcmp(v, "-1") || !std::strcmp(v, "0") || !std::strcmp(v, "1"));
        if (ok) o.tcnt_skew = std::atoi(v);
    } else if (!std::strcmp(a, "--mode")) {
        ok = value() && !std::strcmp(v, "bootstrap");
        o.bootstrap = true;
    } else if (!std::strcmp(a, "--load")) {
        ok = (o.load_path = value()) != nullptr;
    } else if (!std::strcmp(a, "--sci")) {
        ok = value() && SciBridge::valid_spec(v);
        if (ok) o.sci_spec = v;
    } else if (a[0] == '-' || o.obj) {
        ok = false;
    } else {
        o.obj = a;
    }
    return ok ? Arg::taken : Arg::bad;
}

// The options that do not go together; false after saying so on `err`.
bool options_fit(const RunOptions& o, std::FILE* err) {
    const char* why = nullptr;
    if (!o.obj && !o.bootstrap) {
        std::fputs(usage, err);
        return false;
    }
    if (o.load_path && !o.bootstrap) why = "--load needs --mode bootstrap";
    else if (o.bootstrap && o.have_start)
        why = "--start does not fit --mode bootstrap (the boot loader starts the program)";
    else if (o.sci_wait && (!o.sci_spec || std::strncmp(o.sci_spec, "pty", 3) != 0)) why = "--sci-wait needs --sci pty";
    if (why) std::fprintf(err, "hc11sim: %s\n%s", why, usage);
    return !why;
}

// The board as the options make it: its memory map, CONFIG, the mode.
bool board_config(const RunOptions& o, BoardConfig& cfg, std::FILE* err) {
    if (o.map_path) {
        std::vector<uint8_t> text;
        std::string msg;
        if (!read_file(o.map_path, text, err)) return false;
        if (!MemoryMap::parse(std::string(text.begin(), text.end()), cfg.map, msg)) {
            std::fprintf(err, "hc11sim: %s: %s\n", o.map_path, msg.c_str());
            return false;
        }
    }
    if (o.cop) cfg.config_reg &= uint8_t(~0x04);
    if (o.bootstrap) {
        cfg.map = boot::chip_map(o.map_path ? &cfg.map : nullptr, cfg.config_reg);
        cfg.bootstrap = true;
    }
    return true;
}

// Loads the program file into the chip (in bootstrap mode only where the
// chip has memory).
bool load_program(Mcu& m, const RunOptions& o, std::FILE* err) {
    std::vector<uint8_t> file;
    std::string msg;
    int32_t first = -1;
    if (!read_file(o.obj, file, err)) return false;
    if (o.bootstrap && !fits(file, msg, [&](uint16_t a) { return m.kind_at(a) != MemKind::absent; },
                             "outside the chip's memory")) {
        std::fprintf(err, "hc11sim: %s: %s\n", o.obj, msg.c_str());
        return false;
    }
    if (!load_object(m, file, msg, &first)) {
        std::fprintf(err, "hc11sim: %s: %s\n", o.obj, msg.c_str());
        return false;
    }
    return true;
}

// Reads the --load file: its bytes from $0000 on, for internal RAM.
bool read_ram_program(const char* path, std::vector<uint8_t>& ram_prog, std::FILE* err) {
    std::vector<uint8_t> file;
    std::string msg;
    objconv::Image img;
    if (!read_file(path, file, err)) return false;
    if (!fits(file, msg, [](uint16_t a) { return a < boot::ram_size; }, "outside internal RAM ($0000-$01FF)")) {
        std::fprintf(err, "hc11sim: %s: %s\n", path, msg.c_str());
        return false;
    }
    objconv::ReadError e;
    objconv::read_any(file, img, e);
    for (const objconv::Image::Run& r : img.runs()) ram_prog.resize(std::max<size_t>(ram_prog.size(), r.adr + r.nbr));
    std::copy(img.bytes.begin(), img.bytes.begin() + long(ram_prog.size()), ram_prog.begin());
    return true;
}

// Queues the stimulus file's events on the chip.
bool add_stimulus_file(Mcu& m, const char* path, std::FILE* err) {
    std::vector<uint8_t> text;
    std::vector<Stimulus> st;
    std::string msg;
    if (!read_file(path, text, err)) return false;
    if (!parse_stimuli(std::string(text.begin(), text.end()), st, msg)) {
        std::fprintf(err, "hc11sim: %s: %s\n", path, msg.c_str());
        return false;
    }
    m.add_stimuli(st);
    return true;
}

// The STOPPED line: why the run ended.
void print_stop(std::FILE* out, bool ended, const StopInfo& si) {
    if (ended) {
        std::fprintf(out, "STOPPED: ENDED BY A SIGNAL\n");
        return;
    }
    switch (si.cause) {
    case StopCause::cycles: std::fprintf(out, "STOPPED: CYCLE BUDGET USED\n"); break;
    case StopCause::instructions: std::fprintf(out, "STOPPED: INSTRUCTION BUDGET USED\n"); break;
    case StopCause::breakpoint: std::fprintf(out, "STOPPED: ADDRESS $%04X REACHED\n", si.address); break;
    case StopCause::hw_break: std::fprintf(out, "STOPPED: HARDWARE BREAKPOINT AT $%04X\n", si.address); break;
    case StopCause::trap:
        if (si.source == Source::swi) std::fprintf(out, "STOPPED: SWI AT $%04X\n", si.address);
        else if (si.source == Source::illegal) std::fprintf(out, "STOPPED: ILLEGAL OPCODE AT $%04X\n", si.address);
        else std::fprintf(out, "STOPPED: %s\n", source_name(si.source));
        break;
    case StopCause::write_violation:
        std::fprintf(out, "STOPPED: WRITE VIOLATION AT $%04X (DATA $%02X)\n", si.address, si.data);
        break;
    case StopCause::stop: std::fprintf(out, "STOPPED: STOP INSTRUCTION\n"); break;
    case StopCause::halted: std::fprintf(out, "STOPPED: CLOCK FAILED (NO CLOCK MONITOR)\n"); break;
    }
}

// The chip's final state: registers, counts, the SCI's output, the dumps.
void print_state(std::FILE* out, Mcu& m, const std::vector<Range>& dumps) {
    const Regs& r = m.regs;
    std::fprintf(out, "PC=%04X SP=%04X X=%04X Y=%04X A=%02X B=%02X CCR=%02X SXHINZVC=", r.pc, r.sp, r.x,
                 r.y, r.a, r.b, r.ccr);
    for (int b = 7; b >= 0; --b) std::fputc(r.ccr >> b & 1 ? '1' : '0', out);
    std::fprintf(out, "\nCYCLES=%" PRIu64 " INSTRUCTIONS=%" PRIu64 "\n", m.cycles(), m.instructions());
    std::fputs("SCI=", out);
    print_escaped(out, m.sci_out);
    for (const Range& d : dumps) {
        for (unsigned a = d.first; a <= d.last; a += 16) {
            std::fprintf(out, "%04X:", a);
            for (unsigned k = a; k <= d.last && k < a + 16; ++k) std::fprintf(out, " %02X", m.peek(uint16_t(k)));
            std::fputc('\n', out);
        }
    }
}

// Opens the SCI's line; a program on a terminal runs until it stops or is
// ended, unless --cycles says otherwise.
std::unique_ptr<SciBridge> open_sci(RunOptions& o, std::FILE* out, std::FILE* err) {
    auto sci = std::make_unique<SciBridge>();
    std::string msg;
    if (!sci->open(o.sci_spec, msg)) {
        std::fprintf(err, "hc11sim: %s\n", msg.c_str());
        return nullptr;
    }
    signals::install(signals::Ending::deferred);
    if (!o.have_budget) o.budget = UINT64_MAX;
    std::fprintf(out, "SCI ON %s\n", sci->where().c_str());
    return sci;
}

// Runs the chip as the options say; `ended` when a signal ended the run.
StopInfo run_chip(Mcu& m, const RunOptions& o, SciBridge* sci, std::FILE* out, bool& ended) {
    m.trapped = (o.illegal_runs ? 0 : bit(Source::illegal)) | (o.swi_runs ? 0 : bit(Source::swi));
    if (o.have_until) m.breakpoints[0] = o.until;
    RunLimits lim;
    lim.cycles = o.budget;
    lim.break_at_start = true;
    ended = false;
    std::FILE* tr = o.trace ? out : nullptr;
    // With --sci-wait the chip starts once a terminal is there to see it.
    if (sci && o.sci_wait) ended = !sci->wait_for_terminal(signals::quit_requested);
    if (ended) return StopInfo{};
    return sci ? run_bridged(m, lim, o.budget, *sci, o.fast, tr, ended) : tr ? run_traced(m, lim, tr) : m.run(lim);
}

} // namespace

int run_mode(int argc, char** argv, std::FILE* out, std::FILE* err) {
    RunOptions o;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = nullptr;
        switch (parse_arg(o, argc, argv, i, v)) {
        case Arg::taken: continue;
        case Arg::help: std::fputs(usage, out); return 0;
        case Arg::version: print_version(out); return 0;
        case Arg::bad:
            std::fprintf(err, "hc11sim: bad argument %s%s%s\n%s", a, v ? " " : "", v ? v : "", usage);
            return 1;
        }
    }
    BoardConfig cfg;
    if (!options_fit(o, err) || !board_config(o, cfg, err)) return 1;
    Mcu m(cfg);
    m.wires = o.wires;
    m.tcnt_skew = o.tcnt_skew;
    std::vector<uint8_t> ram_prog; // --load: the program's bytes from $0000
    if ((o.obj && !load_program(m, o, err)) || (o.load_path && !read_ram_program(o.load_path, ram_prog, err)) ||
        (o.stim_path && !add_stimulus_file(m, o.stim_path, err)))
        return 1;
    std::unique_ptr<SciBridge> sci;
    if (o.sci_spec && !(sci = open_sci(o, out, err))) return 1;

    m.reset();
    if (o.have_start) m.regs.pc = o.start;
    if (o.load_path) start_loaded(m, ram_prog);
    std::fprintf(out, "START $%04X\n", m.regs.pc);
    std::fflush(out);
    bool ended = false;
    StopInfo si = run_chip(m, o, sci.get(), out, ended);
    print_stop(out, ended, si);
    print_state(out, m, o.dumps);
    return 0;
}

} // namespace kvt::board
