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

} // namespace

int run_mode(int argc, char** argv, std::FILE* out, std::FILE* err) {
    const char* obj = nullptr;
    const char* stim_path = nullptr;
    const char* map_path = nullptr;
    const char* sci_spec = nullptr;
    bool sci_wait = false; // --sci-wait: run once a terminal has opened the pty
    bool have_start = false, have_until = false, cop = false, swi_runs = false, fast = false, trace = false;
    bool illegal_runs = false; // --illegal: the trap takes its vector
    bool bootstrap = false;    // --mode bootstrap
    const char* load_path = nullptr; // --load: a program for internal RAM
    uint16_t start = 0, until = 0;
    uint64_t budget = 100000000;
    bool have_budget = false;
    uint8_t wires = 0;  // wire:: bits
    int tcnt_skew = 0;  // E-cycles the TCNT read is moved by (tests)
    std::vector<Range> dumps;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (!std::strcmp(a, "--help")) {
            std::fputs(usage, out);
            return 0;
        } else if (!std::strcmp(a, "--version")) {
            print_version(out);
            return 0;
        } else if (!std::strcmp(a, "--start")) {
            if (!(v = value()) || !hex_arg(v, start)) goto bad;
            have_start = true;
        } else if (!std::strcmp(a, "--until")) {
            if (!(v = value()) || !hex_arg(v, until)) goto bad;
            have_until = true;
        } else if (!std::strcmp(a, "--cycles")) {
            char* end = nullptr;
            if (!(v = value()) || !*v) goto bad;
            budget = std::strtoull(v, &end, 10);
            if (*end || budget == 0) goto bad;
            have_budget = true;
        } else if (!std::strcmp(a, "--dump")) {
            if (!(v = value())) goto bad;
            std::string s = v;
            size_t dash = s.find('-');
            Range r{};
            if (dash == std::string::npos || !hex_arg(s.substr(0, dash).c_str(), r.first) ||
                !hex_arg(s.substr(dash + 1).c_str(), r.last) || r.last < r.first)
                goto bad;
            dumps.push_back(r);
        } else if (!std::strcmp(a, "--stimulus") || !std::strcmp(a, "--stimuli")) {
            if (!(stim_path = value())) goto bad;
        } else if (!std::strcmp(a, "--map")) {
            if (!(map_path = value())) goto bad;
        } else if (!std::strcmp(a, "--cop")) {
            cop = true;
        } else if (!std::strcmp(a, "--swi")) {
            swi_runs = true;
        } else if (!std::strcmp(a, "--illegal")) {
            illegal_runs = true;
        } else if (!std::strcmp(a, "--fast")) {
            fast = true;
        } else if (!std::strcmp(a, "--trace")) {
            trace = true;
        } else if (!std::strcmp(a, "--sci-wait")) {
            sci_wait = true;
        } else if (!std::strcmp(a, "--wire")) {
            uint8_t w = 0;
            if (!(v = value()) || !find_wire(v, w)) goto bad;
            wires |= w;
        } else if (!std::strcmp(a, "--tcnt-skew")) {
            // Test-only: a chip model whose TCNT read falls a cycle earlier or later.
            if (!(v = value()) || (std::strcmp(v, "-1") && std::strcmp(v, "0") && std::strcmp(v, "1"))) goto bad;
            tcnt_skew = std::atoi(v);
        } else if (!std::strcmp(a, "--mode")) {
            if (!(v = value()) || std::strcmp(v, "bootstrap") != 0) goto bad;
            bootstrap = true;
        } else if (!std::strcmp(a, "--load")) {
            if (!(load_path = value())) goto bad;
        } else if (!std::strcmp(a, "--sci")) {
            if (!(v = value()) || !SciBridge::valid_spec(v)) goto bad;
            sci_spec = v;
        } else if (a[0] == '-' || obj) {
            goto bad;
        } else {
            obj = a;
        }
        continue;
    bad:
        std::fprintf(err, "hc11sim: bad argument %s%s%s\n%s", a, v ? " " : "", v ? v : "", usage);
        return 1;
    }
    if (!obj && !bootstrap) {
        std::fputs(usage, err);
        return 1;
    }
    if (load_path && !bootstrap) {
        std::fprintf(err, "hc11sim: --load needs --mode bootstrap\n%s", usage);
        return 1;
    }
    if (bootstrap && have_start) {
        std::fprintf(err, "hc11sim: --start does not fit --mode bootstrap (the boot loader starts the program)\n%s", usage);
        return 1;
    }
    if (sci_wait && (!sci_spec || std::strncmp(sci_spec, "pty", 3) != 0)) {
        std::fprintf(err, "hc11sim: --sci-wait needs --sci pty\n%s", usage);
        return 1;
    }

    BoardConfig cfg;
    if (map_path) {
        std::vector<uint8_t> text;
        std::string msg;
        if (!read_file(map_path, text, err)) return 1;
        if (!MemoryMap::parse(std::string(text.begin(), text.end()), cfg.map, msg)) {
            std::fprintf(err, "hc11sim: %s: %s\n", map_path, msg.c_str());
            return 1;
        }
    }
    if (cop) cfg.config_reg &= uint8_t(~0x04);
    if (bootstrap) {
        cfg.map = boot::chip_map(map_path ? &cfg.map : nullptr, cfg.config_reg);
        cfg.bootstrap = true;
    }
    Mcu m(cfg);
    m.wires = wires;
    m.tcnt_skew = tcnt_skew;

    std::vector<uint8_t> file;
    std::string msg;
    if (obj) {
        int32_t first = -1;
        if (!read_file(obj, file, err)) return 1;
        if (bootstrap && !fits(file, msg, [&](uint16_t a) { return m.kind_at(a) != MemKind::absent; },
                               "outside the chip's memory")) {
            std::fprintf(err, "hc11sim: %s: %s\n", obj, msg.c_str());
            return 1;
        }
        if (!load_object(m, file, msg, &first)) {
            std::fprintf(err, "hc11sim: %s: %s\n", obj, msg.c_str());
            return 1;
        }
    }
    std::vector<uint8_t> ram_prog; // --load: the program's bytes from $0000
    if (load_path) {
        objconv::Image img;
        if (!read_file(load_path, file, err)) return 1;
        if (!fits(file, msg, [](uint16_t a) { return a < boot::ram_size; }, "outside internal RAM ($0000-$01FF)")) {
            std::fprintf(err, "hc11sim: %s: %s\n", load_path, msg.c_str());
            return 1;
        }
        objconv::ReadError e;
        objconv::read_any(file, img, e);
        for (const objconv::Image::Run& r : img.runs()) ram_prog.resize(std::max<size_t>(ram_prog.size(), r.adr + r.nbr));
        std::copy(img.bytes.begin(), img.bytes.begin() + long(ram_prog.size()), ram_prog.begin());
    }
    if (stim_path) {
        std::vector<uint8_t> text;
        std::vector<Stimulus> st;
        if (!read_file(stim_path, text, err)) return 1;
        if (!parse_stimuli(std::string(text.begin(), text.end()), st, msg)) {
            std::fprintf(err, "hc11sim: %s: %s\n", stim_path, msg.c_str());
            return 1;
        }
        m.add_stimuli(st);
    }

    std::unique_ptr<SciBridge> sci;
    if (sci_spec) {
        sci = std::make_unique<SciBridge>();
        if (!sci->open(sci_spec, msg)) {
            std::fprintf(err, "hc11sim: %s\n", msg.c_str());
            return 1;
        }
        signals::install(signals::Ending::deferred);
        // A program on a terminal runs until it stops or is ended.
        if (!have_budget) budget = UINT64_MAX;
        std::fprintf(out, "SCI ON %s\n", sci->where().c_str());
    }

    m.reset();
    if (have_start) m.regs.pc = start;
    if (load_path) start_loaded(m, ram_prog);
    std::fprintf(out, "START $%04X\n", m.regs.pc);
    std::fflush(out);

    m.trapped = (illegal_runs ? 0 : bit(Source::illegal)) | (swi_runs ? 0 : bit(Source::swi));
    if (have_until) m.breakpoints[0] = until;
    RunLimits lim;
    lim.cycles = budget;
    lim.break_at_start = true;
    bool ended = false;
    std::FILE* tr = trace ? out : nullptr;
    // With --sci-wait the chip starts once a terminal is there to see it.
    if (sci && sci_wait) ended = !sci->wait_for_terminal(signals::quit_requested);
    StopInfo si;
    if (!ended) si = sci ? run_bridged(m, lim, budget, *sci, fast, tr, ended) : tr ? run_traced(m, lim, tr) : m.run(lim);

    const Regs& r = m.regs;
    if (ended) {
        std::fprintf(out, "STOPPED: ENDED BY A SIGNAL\n");
    } else {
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
    return 0;
}

} // namespace kvt::board
