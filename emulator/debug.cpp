// The debugger screen: breakpoints, registers, flags, interrupt handling,
// monitor configuration, hardware breakpoint and the listing line at the
// program counter, printed like a log after every change; its command keys,
// the listing window, and the OTHERS menu with runs and their stop causes.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "monitor/protocol.h"
#include "disasm/disasm.h"
#include "console/keytable.h"
#include "emulator/xemul_11.h"

namespace kvt::emu {

using namespace proto;

namespace {
constexpr unsigned abort_pause_ms = 500;

constexpr const char* row1 =
    "[P]  [S]  [Y]  [X] [DAB] (SXHINZVC)(LKW)WI XIC [1]XXXX [2]NONE [3]NONE [T]TRACE ";
constexpr const char* row2 =
    "XXXX XXXX XXXX XXXX XXXX  XXXXXXXX  XXX XX XXX [W]WINDOW HBK=AAAA DD X [O]OTHERS";

// Keys of the debugger screen; the handler table below follows its order.
// Keys added after ESC keep the positions parse gives the earlier ones
// (playback files store them).
constexpr char tb1_6[] = {'P', 'S', 'Y', 'X', 'D', 'A', 'B', 0x13, 0x18, 0x08, 0x09, 0x0E, 0x1A,
                          0x16, 0x03, 0x0C, 0x0B, 0x17, '1', '2', '3', 'T', 'W', 'O', 0x1B, 'N', 0};
constexpr int debug_esc = 24; // position of ESC
constexpr int debug_sp = 1;   // position of S, the one key taken while the stack is outside RAM

// One key of the debugger screen: its handler, and the name and command
// byte the handler sends.
struct DebugKey {
    char key;         // the key in tb1_6
    Next (*run)(Emul& e, char key, const DebugKey& k, context& ctx);
    const char* bit;  // what the key switches (condition code, interrupt)
    uint8_t code;     // command byte
};

Next reg_key(Emul& e, char key, const DebugKey& k, context&) { return e.modreg(key, k.code); }
Next ccr_key(Emul& e, char, const DebugKey& k, context&) { return e.modccr(k.bit, k.code); }
Next lkw_key(Emul& e, char, const DebugKey& k, context&) { return e.modlkw(k.bit, k.code); }
Next window_key(Emul& e, char, const DebugKey&, context&) { return e.window(); }
Next step_key(Emul& e, char, const DebugKey&, context& ctx) { return e.step_over(ctx); }
Next others_key(Emul& e, char, const DebugKey&, context& ctx) { return e.others(&ctx); }

// One instruction traced, then the breakpoint list and the context.
Next trace_one(Emul& e) {
    e.rs.rswrite(cmd::trace);
    int r = e.read_com(1, 0);
    if (r == proto::reply::unavailable && !e.con.l_state) {
        e.con.cursor_off();
        e.unavailable();
        return Next::none;
    }
    if (r != 'Y' && !e.con.l_state) return Next::error;
    e.con.cursor_off();
    e.con.bprintf("\rTRACE\r\n");
    e.rs.rswrite(cmd::read_bps);
    return Next::breakpoints;
}

Next trace_key(Emul& e, char, const DebugKey&, context&) { return trace_one(e); }

constexpr DebugKey debug_keys[] = {
    {'P', reg_key, nullptr, cmd::set_pc},                 // program counter
    {'S', reg_key, nullptr, cmd::set_sp},                 // stack pointer
    {'Y', reg_key, nullptr, cmd::set_y},                  // index register Y
    {'X', reg_key, nullptr, cmd::set_x},                  // index register X
    {'D', reg_key, nullptr, cmd::set_d},                  // accumulator D
    {'A', reg_key, nullptr, cmd::set_a},                  // accumulator A
    {'B', reg_key, nullptr, cmd::set_b},                  // accumulator B
    {0x13, ccr_key, "STOP DISABLE FLAG", cmd::ccr_s},     // Ctrl-S
    {0x18, ccr_key, "XRQ MASK", cmd::ccr_x},              // Ctrl-X
    {0x08, ccr_key, "HALF CARRY", cmd::ccr_h},            // Ctrl-H
    {0x09, ccr_key, "IRQ MASK", cmd::ccr_i},              // Ctrl-I
    {0x0E, ccr_key, "NEGATIVE FLAG", cmd::ccr_n},         // Ctrl-N
    {0x1A, ccr_key, "ZERO FLAG", cmd::ccr_z},             // Ctrl-Z
    {0x16, ccr_key, "OVERFLOW FLAG", cmd::ccr_v},         // Ctrl-V
    {0x03, ccr_key, "CARRY", cmd::ccr_c},                 // Ctrl-C
    {0x0C, lkw_key, "ILLEGAL INTERRUPT", cmd::switch_l},  // Ctrl-L
    {0x0B, lkw_key, "CLOCK INTERRUPT", cmd::switch_k},    // Ctrl-K
    {0x17, lkw_key, "WATCHDOG INTERRUPT", cmd::switch_w}, // Ctrl-W
    {'1', reg_key, nullptr, cmd::set_bp1},                // one-time breakpoint 1
    {'2', reg_key, nullptr, cmd::set_bp2},                // breakpoint 2
    {'3', reg_key, nullptr, cmd::set_bp3},                // breakpoint 3
    {'T', trace_key, nullptr, cmd::trace},                // trace one instruction
    {'W', window_key, nullptr, 0},                        // listing window
    {'O', others_key, nullptr, 0},                        // the OTHERS menu
    {0x1B, nullptr, nullptr, 0},                          // ESC leaves the debugger
    {'N', step_key, nullptr, 0},                          // step over a call
};
static_assert(rows_match(debug_keys, tb1_6), "one handler per key, in the key string's order");
static_assert(tb1_6[debug_esc] == 0x1B && tb1_6[debug_sp] == 'S');

const char* const tm6_1[] = {"[M]MEMORY [I]INTERRUPTS [H]HARD-BREAKPOINT [T]TRACE [R]RUN [C]CONFIG  ", ""};
constexpr char tb6_1[] = {'M', 'I', 'H', 'T', 'R', 'C', 0x1B, 0};
const char* const tm6_1_4[] = {"INSTRUCTION TRACE IN CONDITIONAL RUN  [Y]YES [N]NO  ", ""};
constexpr char tb6_1_4[] = {'Y', 'N', 0x1B, 0};
enum : int { trace_yes, trace_no, trace_esc }; // positions in tb6_1_4
static_assert(tb6_1_4[trace_yes] == 'Y' && tb6_1_4[trace_no] == 'N' && tb6_1_4[trace_esc] == 0x1B &&
              sizeof tb6_1_4 == trace_esc + 2);
const char* const tm6_1_5[] = {"RUN FROM  [P]PC  [R]RST  [H]HRST  [L]LINE  ", ""};
constexpr char tb6_1_5[] = {'P', 'R', 'H', 0x1B, 'L', 0};
// Positions in tb6_1_5; LINE came after ESC.
enum : int { from_pc, from_rst, from_hrst, from_esc, from_line };
static_assert(tb6_1_5[from_pc] == 'P' && tb6_1_5[from_rst] == 'R' && tb6_1_5[from_hrst] == 'H' &&
              tb6_1_5[from_esc] == 0x1B && tb6_1_5[from_line] == 'L' && sizeof tb6_1_5 == from_line + 2);

// Stop causes of a real-time run.
struct StopCause {
    char cause;       // byte from the target
    const char* text; // message
};
constexpr StopCause stops[] = {
    {stop::bp1, "\rONE-TIME BREAKPOINT 1 HIT"}, {stop::bp2, "\rBREAKPOINT 2 HIT"},
    {stop::bp3, "\rBREAKPOINT 3 HIT"},          {stop::sci, "\rSCI INT TRAP"},
    {stop::spi, "\rSPI INT TRAP"},              {stop::illegal, "\rILLEGAL INSTRUCTION CODE TRAP"},
    {stop::watchdog, "\rWATCHDOG RESET"},       {stop::pai, "\rPAI INT TRAP"},
    {stop::pao, "\rPAO INT TRAP"},              {stop::tov, "\rTOV INT TRAP"},
    {stop::hbk, "\rHARD-BREAKPOINT HIT"},       {stop::irq, "\rIRQ TRAP"},
    {stop::tic4, "\rTIC4 INT TRAP"},            {stop::clock, "\rCLOCK FAIL RESET"},
    {stop::toc4, "\rTOC4 INT TRAP"},            {stop::toc3, "\rTOC3 INT TRAP"},
    {stop::toc2, "\rTOC2 INT TRAP"},            {stop::toc1, "\rTOC1 INT TRAP"},
    {stop::tic3, "\rTIC3 INT TRAP "},           {stop::tic2, "\rTIC2 INT TRAP"},
    {stop::reset, "\rEXTERNAL RESET"},          {stop::tic1, "\rTIC1 INT TRAP "},
    {stop::write_violation, "\rWRITE VIOLATION TRAP "}, {stop::xrq, "\rXRQ TRAP"},
};

void put(std::array<char, 81>& row, const char* text) {
    std::snprintf(row.data(), row.size(), "%s", text);
}

bool ishexstr(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}
// Reads the breakpoint list into row 1: [1]aaaa [2]bbbb [3]cccc [T]TRACE
// from its 51st character. False on a target error.
bool breakpoint_row(Emul& e) {
    int bp[3];
    for (int i = 0; i < 3; ++i) {
        int hi = e.read_com(1, 0);
        int lo = hi < 0 ? hi : e.read_com(1, 0);
        if ((hi < 0 || lo < 0) && !e.con.l_state) return false;
        bp[i] = (hi & 0xFF) << 8 | (lo & 0xFF);
    }
    for (int i = 0; i < 3; ++i) e.bps[size_t(i)] = unsigned(bp[i]);
    char t[32];
    static constexpr const char* tails[] = {" [2] ", " [3] ", " [T]TRACE"};
    for (int i = 0; i < 3; ++i) {
        if (bp[i] == no_address) std::snprintf(t, sizeof t, "NONE%s", tails[i]);
        else std::snprintf(t, sizeof t, "%04X%s", bp[i], tails[i]);
        std::memcpy(e.tm1_6[0].data() + 50 + 8 * i, t, std::strlen(t));
    }
    return true;
}

// Row 2 from a context record: registers, condition codes, trace on
// conditional run, interrupt handling, configuration, hardware breakpoint.
void context_row(Emul& e, const context& ctx) {
    uint8_t cc;
    std::memcpy(&cc, reinterpret_cast<const uint8_t*>(&ctx) + proto::ctx::ccr, 1);
    char hbk[5], dat[3];
    int mode = ctx.rw & proto::hbk::mode_mask;
    unsigned hadr = unsigned(ctx.hbkh) << 8 | ctx.hbkl;
    if (hadr == no_address) {
        std::snprintf(hbk, sizeof hbk, "NONE");
        std::snprintf(dat, sizeof dat, "  ");
        mode = ' ';
    } else {
        if (mode == 'I') std::snprintf(hbk, sizeof hbk, "XXXX");
        else std::snprintf(hbk, sizeof hbk, "%04X", hadr);
        if (ctx.rw & proto::hbk::any_data) std::snprintf(dat, sizeof dat, "XX");
        else std::snprintf(dat, sizeof dat, "%02X", ctx.dat);
    }
    std::snprintf(e.tm1_6[1].data(), 81,
                  "%04X %04X %04X %04X %04X  %d%d%d%d%d%d%d%d %c%c%c%c %c%c %c%c%c "
                  "[W]WINDOW HBK=%4s %2s %c [O]OTHERS",
                  ctx.pch << 8 | ctx.pcl, ctx.sh << 8 | ctx.sl, ctx.yh << 8 | ctx.yl,
                  ctx.xh << 8 | ctx.xl, ctx.dh << 8 | ctx.dl, cc >> 7 & 1, cc >> 6 & 1,
                  cc >> 5 & 1, cc >> 4 & 1, cc >> 3 & 1, cc >> 2 & 1, cc >> 1 & 1,
                  cc & 1, e.tocr, ctx.l, ctx.k, ctx.w, ctx.t, ctx.f, ctx.xrq, ctx.irq,
                  ctx.crq, hbk, dat, mode);
}
} // namespace

int Emul::loadlisting() {
    if (!listing_open()) return 0;
    // The visuasm load path: the first lines of the listing, from its start.
    if (ls.root) ls.stf(ls.root);
    else {
        ls.stream.clearerr();
        ls.stream.seek(0);
        ed.visuasm(0, &ls.stream, 0, 0);
    }
    return 1;
}

Status Emul::debug(DosFile* a) {
    (void)a;
    context ctx{};
    int first = 0, snr = 0;
    if (tm1_6[0][0] == '\0') {
        put(tm1_6[0], row1);
        put(tm1_6[1], row2);
        std::memset(tm1_6[2].data(), ' ', 80);
        tm1_6[2][80] = '\0';
    }
    enum class Step { bps, sendctx, ctx, key } step = Step::bps;
    for (;;) {
        if (step == Step::bps) {
            rs.rswrite(cmd::read_bps);
            step = Step::sendctx;
        }
        if (step == Step::sendctx) {
            // The breakpoint list is on its way.
            if (!breakpoint_row(*this)) return Status::target_error;
            rs.rswrite(cmd::context);
            step = Step::ctx;
        }
        if (step == Step::ctx) {
            con.cursor_off();
            con.bprintf("\n\n\n\n");
            con.locate(1, con.video.cursor_row() + 1 - 4);
            int r = getcontext(&ctx);
            if (r == 'N') {
                std::snprintf(tm1_6[1].data(), 81, "%-79s", "STACK NOT IN RAM  [S]");
                snr = 1;
            } else if (r == 'Y') {
                snr = 0;
                context_row(*this, ctx);
                pcshown = ctx.pch << 8 | ctx.pcl;
            } else if (!con.l_state) {
                return Status::target_error;
            }
            if (!firstasm) {
                if (listing_open()) {
                    loadlisting();
                    noasm = 0;
                    firstasm = 1;
                } else {
                    noasm = 1;
                }
                aptr = ls.root;
            }
            if (r == 'Y') {
                line* found = noasm ? nullptr : fpc(aptr, ctx.pch, ctx.pcl);
                if (found) {
                    aptr = found;
                    std::snprintf(tm1_6[2].data(), 81, "%.80s", found->text);
                } else {
                    // No listing line at the PC: the instruction there, from the target.
                    if (!noasm) aptr = ls.root;
                    uint16_t pc = uint16_t(ctx.pch << 8 | ctx.pcl);
                    uint8_t mem[dump_size];
                    int m = readmem(pc, mem);
                    if (m < 0) return Status::target_error;
                    if (m > 0) put(tm1_6[2], disline(pc, mem, dump_size).c_str());
                }
            }
            if (!first) {
                con.bprintf("\r");
                clrfl();
                const char* m[] = {"DEBUG", tm1_6[0].data(), tm1_6[1].data(), tm1_6[2].data(), ""};
                affmenu(m, 1);
            } else {
                const char* m[] = {tm1_6[0].data(), tm1_6[1].data(), tm1_6[2].data(), ""};
                affmenu(m, 1);
            }
            first = 1;
            step = Step::key;
        }
        int n = con.parse(tb1_6, debug_help);
        if (n == debug_esc) return Status::ok;
        if (snr && n != debug_sp) n = 0xFF; // the stack outside RAM: only S is taken
        Next result = Next::none;
        if (n < int(std::size(debug_keys))) result = debug_keys[n].run(*this, tb1_6[n], debug_keys[n], ctx);
        else con.bip();
        if (result == Next::error && con.l_state) result = Next::none;
        switch (result) {
        case Next::error: return Status::target_error;
        case Next::context:
        case Next::stack: step = Step::ctx; break;
        case Next::breakpoints: step = Step::sendctx; break;
        case Next::refresh: step = Step::bps; break;
        case Next::none:
        case Next::back:
            con.bprintf("\r%79s\r%s", " ", ">:");
            step = Step::key;
            break;
        }
    }
}

Next Emul::window() {
    int sclmin = con.clmin, sclmax = con.clmax;
    con.cursor_off();
    con.bprintf("\r%s\n\n\n\n\n\n\n\n\n\n\n", con.dline);
    int cn = con.video.cursor_row() + 1 - 10;
    con.clmin = cn;
    con.clmax = cn + 8;
    con.locate(1, cn - 1);
    // The PC's line marked in column 5, a breakpoint's line with its number
    // in column 16: columns a listing line with code leaves blank.
    ed.mark = [this](const line*, char* row) {
        if (!ishexstr(row, 4) || row[5] == ' ') return;
        unsigned a = unsigned(std::strtoul(std::string(row, 4).c_str(), nullptr, 16));
        if (int(a) == pcshown) row[4] = '>';
        for (int i = 0; i < 3; ++i)
            if (bps[size_t(i)] == a) {
                row[15] = char('1' + i);
                break;
            }
    };
    int r;
    if (!listing_open()) {
        r = ed.visuasm(1, nullptr, 1, 0);
    } else {
        uint32_t at = aptr ? aptr->pos : 0;
        if (!firstasm) {
            ls.stream.clearerr();
            if (ls.root) {
                ls.stf(ls.root);
                r = ed.edit(0, 1, at);
            } else {
                ls.stream.seek(0);
                r = ed.visuasm(1, &ls.stream, 1, at);
            }
        } else {
            r = ed.edit(0, 1, at);
        }
        firstasm = 1;
        noasm = 0;
        if (r == 1 && ed.pickline) {
            const line* p = ed.pickline;
            bool code = std::strlen(p->text) > 5 && p->text[5] != ' ' && ishexstr(p->text, 4);
            picked = code ? int(std::strtoul(std::string(p->text, 4).c_str(), nullptr, 16)) : -2;
        }
        // The viewer may have moved the window: the remembered line is gone.
        aptr = ls.root;
    }
    ed.mark = nullptr;
    con.clmin = sclmin;
    con.clmax = sclmax;
    if (r == 0) {
        con.clrfde(cn - 2, sclmax + 2);
        con.locate(1, cn - 2);
        return Next::none;
    }
    if (r == 2) {
        con.clrfde(cn - 2, sclmax + 2);
        con.locate(1, cn - 2);
        con.bprintf("\r %s .ASM NOT PRESENT OR NOT UP TO DATE\r\n", file2.c_str());
        return Next::refresh;
    }
    con.locate(1, cn + 10);
    return Next::refresh;
}

namespace {
// The entries of the OTHERS menu, one row per key of tb6_1; each answers as
// others does, or back to show the menu again.
struct OthersKey {
    char key;                              // the key in tb6_1
    Next (*run)(Emul& e, context* ct); // the entry
};

Next memory_key(Emul& e, context*) { return e.memmenu(); }
Next interrupts_key(Emul& e, context* ct) { return e.intmenu(ct); }

// The hardware breakpoint: an opcode alone, or address, data and mode.
Next hardbreak_key(Emul& e, context*) {
    char buf[8];
    if (e.gethex(buf, 7, 2, "HARD-BREAKPOINT") == Entry::cancelled) return Next::back;
    size_t len = std::strlen(buf);
    if ((len == 1 || len == 2) && ishexstr(buf, len)) {
        // An opcode alone: its fetch at any address.
        for (uint8_t b : {cmd::hbk, uint8_t(0x00), uint8_t(0x00), uint8_t(std::strtoul(buf, nullptr, 16)),
                          proto::hbk::fetch})
            e.rs.rswrite(b);
        return Next::context;
    }
    char adr[5] = {}, dat[3] = {};
    std::memcpy(adr, buf, len < 4 ? len : 4);
    if (len > 4) std::memcpy(dat, buf + 4, len < 6 ? len - 4 : 2);
    unsigned av = adr[0] ? unsigned(std::strtoul(adr, nullptr, 16)) : no_address;
    bool dhex = std::strlen(dat) == 2 && ishexstr(dat, 2);
    unsigned dv = dhex ? unsigned(std::strtoul(dat, nullptr, 16)) : 0;
    unsigned mode = dhex ? proto::hbk::read_write : proto::hbk::any_data;
    if (len >= 7)
        mode += buf[6] == 'R'   ? proto::hbk::read
                : buf[6] == 'W' ? proto::hbk::write
                : buf[6] == 'I' ? proto::hbk::fetch
                                : proto::hbk::read_write;
    for (uint8_t b : {cmd::hbk, uint8_t(av >> 8), uint8_t(av), uint8_t(dv), uint8_t(mode)})
        e.rs.rswrite(b);
    return Next::context;
}

// Trace on conditional run: the target's new state must be the one wanted.
Next traceopt_key(Emul& e, context*) {
    int k = e.choose(tm6_1_4, tb6_1_4);
    if (k == trace_esc) return Next::back;
    int want = k == trace_yes ? tocr_on : tocr_off;
    e.rs.rswrite(cmd::tocr);
    int r = e.read_com(1, 0);
    if (r == proto::reply::unavailable && !e.con.l_state) {
        e.con.cursor_off();
        e.unavailable();
        return Next::none;
    }
    if (r != want && !e.con.l_state) return Next::error;
    e.announce({cmd::context}, "%s%s", k == trace_no ? "NO " : "", "INSTRUCTION TRACE IN CONDITIONAL RUN");
    return Next::context;
}

// Waits for the stop cause of the run just started and shows it. False on a
// target error; `cause` gets the stop byte, or -2 after an abort.
// `from_reset`: the run began at a reset, with the I bit set.
bool run_wait(Emul& e, int& cause, bool from_reset) {
    e.con.cursor_off();
    e.con.bprintf("\rREAL TIME RUNNING ...[SPACE]ABORT");
    e.clrfl();
    e.end_playback();
    cause = e.read_com(0, 1);
    const char* text = "EXECUTION ABORTED";
    // A target that said it cannot stop a program with I set keeps running
    // it after the break: only a reset of the board ends the run.
    if (cause == -2 && e.ext == Ext::present && !(e.ext_caps & proto::ext::can_stop_i) && (from_reset || e.ctx_i))
        return e.wait_board_reset();
    if (cause == -2) {
        e.clk.delay(abort_pause_ms);
    } else {
        const StopCause* sc = nullptr;
        for (const StopCause& s : stops)
            if (s.cause == cause) sc = &s;
        if (!sc) return false;
        text = sc->text + 1; // without its leading "\r"
    }
    e.announce({}, "%s", text);
    return true;
}

// A run from PC: the first instruction traced, so that a breakpoint at PC
// does not stop it at once. False on a target error.
bool run_from_pc(Emul& e) {
    e.rs.rswrite(cmd::trace);
    int r = e.read_com(1, 0);
    // A target that cannot step off the first instruction still runs from PC.
    if (r != 'Y' && r != proto::reply::unavailable && !e.con.l_state) return false;
    e.rs.rswrite(cmd::run_pc);
    return true;
}

// A real-time run, from PC, reset or hardware reset, up to its stop cause;
// or to the line last picked in the listing window.
Next run_key(Emul& e, context*) {
    int k = e.choose(tm6_1_5, tb6_1_5);
    if (k == from_esc) return Next::back;
    if (e.probe_once() != Status::ok) return Next::error;
    if (k == from_line) {
        if (e.picked < 0) {
            e.con.cursor_off();
            e.con.bprintf("\r%s", " NO CODE ON THAT LINE");
            e.clrfl();
            e.con.bip();
            e.con.bprintf("\r\n");
            return Next::none;
        }
        return e.run_to(unsigned(e.picked));
    }
    if (k == from_pc) {
        if (!run_from_pc(e)) return Next::error;
    } else {
        e.rs.rswrite(k == from_rst ? cmd::run_rst : cmd::run_hrst);
    }
    int cause;
    if (!run_wait(e, cause, k != from_pc)) return Next::error;
    e.rs.rswrite(cmd::read_bps);
    return Next::breakpoints;
}

// The configuration menu, with SETXBIT only while the X bit is clear.
Next config_key(Emul& e, context* ct) {
    e.rs.rswrite(cmd::x_set);
    int r = e.read_com(1, 0);
    int x = r == 'Y' && !e.con.l_state ? 1 : 0;
    return e.config(x, ct);
}

constexpr OthersKey others_keys[] = {
    {'M', memory_key},     // memory window and fill
    {'I', interrupts_key}, // interrupt handling
    {'H', hardbreak_key},  // hardware breakpoint
    {'T', traceopt_key},   // trace on conditional run
    {'R', run_key},        // real-time run
    {'C', config_key},     // monitor configuration
};
static_assert(rows_then_esc(others_keys, tb6_1), "one entry per key but ESC, in the key string's order");
constexpr int others_esc = int(std::size(others_keys)); // position of ESC, the last key
} // namespace

Next Emul::others(context* ct) {
    for (;;) {
        affmenu(tm6_1, 0);
        int n = con.parse(tb6_1, others_help);
        if (n == others_esc) return Next::none;
        if (n > others_esc) {
            con.bip();
            continue;
        }
        Next r = others_keys[n].run(*this, ct);
        if (r != Next::back) return r;
    }
}

Next Emul::run_to(unsigned adr) {
    if (bps[0] != no_address) {
        con.cursor_off();
        con.bprintf("\r%s", " BREAKPOINT 1 IN USE");
        clrfl();
        con.bip();
        con.bprintf("\r\n");
        return Next::none;
    }
    if (probe_once() != Status::ok) return Next::error;
    // Breakpoint 1 at the address; the target answers with its list.
    for (uint8_t b : {cmd::set_bp1, uint8_t(adr >> 8), uint8_t(adr)}) rs.rswrite(b);
    if (!breakpoint_row(*this)) return Next::error;
    if (!run_from_pc(*this)) return Next::error;
    int cause;
    if (!run_wait(*this, cause, false)) return Next::error;
    if (cause != stop::bp1) {
        // Stopped elsewhere: the one-time breakpoint must not catch a later run.
        for (uint8_t b : {cmd::set_bp1, uint8_t(0xFF), uint8_t(0xFF)}) rs.rswrite(b);
        if (!breakpoint_row(*this)) return Next::error;
    }
    rs.rswrite(cmd::read_bps);
    return Next::breakpoints;
}

Next Emul::step_over(const context& ctx) {
    uint16_t pc = uint16_t(ctx.pch << 8 | ctx.pcl);
    uint8_t mem[dump_size];
    int m = readmem(pc, mem);
    if (m < 0) return Next::error;
    disasm::Insn in = disasm::decode({mem, size_t(dump_size)}, pc);
    if (m > 0 && in.flow == disasm::Flow::call) return run_to((pc + in.len) & 0xFFFF);
    return trace_one(*this);
}

} // namespace kvt::emu
