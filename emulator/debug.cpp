// The debugger screen: breakpoints, registers, flags, interrupt handling,
// monitor configuration, hardware breakpoint and the listing line at the
// program counter, printed like a log after every change; its command keys,
// the listing window, and the OTHERS menu with runs and their stop causes.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emulator/xemul_11.h"

namespace kvt::emu {

namespace {
constexpr unsigned abort_pause_ms = 500;

constexpr const char* row1 =
    "[P]  [S]  [Y]  [X] [DAB] (SXHINZVC)(LKW)WI XIC [1]XXXX [2]NONE [3]NONE [T]TRACE ";
constexpr const char* row2 =
    "XXXX XXXX XXXX XXXX XXXX  XXXXXXXX  XXX XX XXX [W]WINDOW HBK=AAAA DD X [O]OTHERS";

// Keys of the debugger screen, in the order of its dispatch.
constexpr char tb1_6[] = {'P', 'S', 'Y', 'X', 'D', 'A', 'B', 0x13, 0x18, 0x08, 0x09, 0x0E, 0x1A,
                          0x16, 0x03, 0x0C, 0x0B, 0x17, '1', '2', '3', 'T', 'W', 'O', 0x1B, 0};
static_assert(sizeof tb1_6 == 26, "25 keys and the terminator");

// Commands of the keys P..B and 1..3 (modreg), by key position.
constexpr int regcode[] = {0x14, 0x15, 0x17, 0x18, 0x1A, 0x1B, 0x1C};
constexpr int bpcode[] = {0x10, 0x11, 0x12};

// Condition-code bits (keys 7..14) and interrupt handling (keys 15..17).
struct BitCmd {
    const char* bit; // name shown
    int code;        // command byte
};
constexpr BitCmd ccr[] = {
    {"STOP DISABLE FLAG", 0x24}, {"XRQ MASK", 0x25},      {"HALF CARRY", 0x26},
    {"IRQ MASK", 0x27},          {"NEGATIVE FLAG", 0x28}, {"ZERO FLAG", 0x29},
    {"OVERFLOW FLAG", 0x2A},     {"CARRY", 0x2B},
};
constexpr BitCmd lkw[] = {
    {"ILLEGAL INTERRUPT", 0x08}, {"CLOCK INTERRUPT", 0x09}, {"WATCHDOG INTERRUPT", 0x0A}};

const char* const tm6_1[] = {"[M]MEMORY [I]INTERRUPTS [H]HARD-BREAKPOINT [T]TRACE [R]RUN [C]CONFIG  ", ""};
constexpr char tb6_1[] = {'M', 'I', 'H', 'T', 'R', 'C', 0x1B, 0};
const char* const tm6_1_4[] = {"INSTRUCTION TRACE IN CONDITIONAL RUN  [Y]YES [N]NO  ", ""};
constexpr char tb6_1_4[] = {'Y', 'N', 0x1B, 0};
const char* const tm6_1_5[] = {"RUN FROM  [P]PC  [R]RST  [H]HRST  ", ""};
constexpr char tb6_1_5[] = {'P', 'R', 'H', 0x1B, 0};

// Stop causes of a real-time run.
struct StopCause {
    char cause;       // byte from the target
    const char* text; // message
};
constexpr StopCause stops[] = {
    {'1', "\rONE-TIME BREAKPOINT 1 HIT"}, {'2', "\rBREAKPOINT 2 HIT"},
    {'3', "\rBREAKPOINT 3 HIT"},          {'A', "\rSCI INT TRAP"},
    {'B', "\rSPI INT TRAP"},              {'C', "\rILLEGAL INSTRUCTION CODE TRAP"},
    {'D', "\rWATCHDOG RESET"},            {'E', "\rPAI INT TRAP"},
    {'F', "\rPAO INT TRAP"},              {'G', "\rTOV INT TRAP"},
    {'H', "\rHARD-BREAKPOINT HIT"},       {'I', "\rIRQ TRAP"},
    {'J', "\rTIC4 INT TRAP"},             {'K', "\rCLOCK FAIL RESET"},
    {'L', "\rTOC4 INT TRAP"},             {'M', "\rTOC3 INT TRAP"},
    {'N', "\rTOC2 INT TRAP"},             {'O', "\rTOC1 INT TRAP"},
    {'P', "\rTIC3 INT TRAP "},            {'Q', "\rTIC2 INT TRAP"},
    {'R', "\rEXTERNAL RESET"},            {'S', "\rTIC1 INT TRAP "},
    {'W', "\rWRITE VIOLATION TRAP "},     {'X', "\rXRQ TRAP"},
};

void put(std::array<char, 81>& row, const char* text) {
    std::snprintf(row.data(), row.size(), "%s", text);
}

bool ishexstr(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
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

int Emul::debug(DosFile* a) {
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
            rs.rswrite(0x13);
            step = Step::sendctx;
        }
        if (step == Step::sendctx) {
            // The breakpoint list is on its way.
            int bp[3];
            for (int i = 0; i < 3; ++i) {
                int hi = read_com(1, 0);
                int lo = hi < 0 ? hi : read_com(1, 0);
                if ((hi < 0 || lo < 0) && !con.l_state) return 1;
                bp[i] = (hi & 0xFF) << 8 | (lo & 0xFF);
            }
            char t[32];
            static constexpr const char* tails[] = {" [2] ", " [3] ", " [T]TRACE"};
            for (int i = 0; i < 3; ++i) {
                if (bp[i] == 0xFFFF) std::snprintf(t, sizeof t, "NONE%s", tails[i]);
                else std::snprintf(t, sizeof t, "%04X%s", bp[i], tails[i]);
                std::memcpy(tm1_6[0].data() + 50 + 8 * i, t, std::strlen(t));
            }
            rs.rswrite(0x22);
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
                uint8_t cc;
                std::memcpy(&cc, reinterpret_cast<uint8_t*>(&ctx) + 10, 1);
                char hbk[5], dat[3];
                int mode = ctx.rw & 0x7F;
                unsigned hadr = unsigned(ctx.hbkh) << 8 | ctx.hbkl;
                if (hadr == 0xFFFF) {
                    std::snprintf(hbk, sizeof hbk, "NONE");
                    std::snprintf(dat, sizeof dat, "  ");
                    mode = ' ';
                } else {
                    if (mode == 'I') std::snprintf(hbk, sizeof hbk, "XXXX");
                    else std::snprintf(hbk, sizeof hbk, "%04X", hadr);
                    if (ctx.rw & 0x80) std::snprintf(dat, sizeof dat, "XX");
                    else std::snprintf(dat, sizeof dat, "%02X", ctx.dat);
                }
                std::snprintf(tm1_6[1].data(), 81,
                              "%04X %04X %04X %04X %04X  %d%d%d%d%d%d%d%d %c%c%c%c %c%c %c%c%c "
                              "[W]WINDOW HBK=%4s %2s %c [O]OTHERS",
                              ctx.pch << 8 | ctx.pcl, ctx.sh << 8 | ctx.sl, ctx.yh << 8 | ctx.yl,
                              ctx.xh << 8 | ctx.xl, ctx.dh << 8 | ctx.dl, cc >> 7 & 1, cc >> 6 & 1,
                              cc >> 5 & 1, cc >> 4 & 1, cc >> 3 & 1, cc >> 2 & 1, cc >> 1 & 1,
                              cc & 1, tocr, ctx.l, ctx.k, ctx.w, ctx.t, ctx.f, ctx.xrq, ctx.irq,
                              ctx.crq, hbk, dat, mode);
            } else if (!con.l_state) {
                return 1;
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
            if (noasm == 0 && r == 'Y') {
                line* found = fpc(aptr, ctx.pch, ctx.pcl);
                if (found) {
                    aptr = found;
                    std::snprintf(tm1_6[2].data(), 81, "%.80s", found->text);
                } else {
                    put(tm1_6[2], "THE PC VALUE IS NOT THE FIRST BYTE ADDRESS IN ASM OPCODE FIELD");
                    aptr = ls.root;
                }
            } else if (noasm == 1) {
                put(tm1_6[2], "NO ASM FILE");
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
        int n = con.parse(tb1_6);
        if (n == 24) return 0;
        if (snr && n != 1) n = 0xFF;
        int result = 0;
        if (n <= 6) result = modreg(tb1_6[n], regcode[n]);
        else if (n <= 14) result = modccr(ccr[n - 7].bit, ccr[n - 7].code);
        else if (n <= 17) result = modlkw(lkw[n - 15].bit, lkw[n - 15].code);
        else if (n <= 20) result = modreg(tb1_6[n], bpcode[n - 18]);
        else if (n == 21) {
            rs.rswrite(0x2C);
            int r = read_com(1, 0);
            if (r != 'Y' && !con.l_state) return 1;
            con.cursor_off();
            con.bprintf("\rTRACE\r\n");
            rs.rswrite(0x13);
            result = 3;
        } else if (n == 22) {
            result = window();
        } else if (n == 23) {
            result = others(&ctx);
        } else {
            con.bip();
            result = 0;
        }
        if (result < 0 && con.l_state) result = 0;
        if (result < 0) return 1;
        switch (result) {
        case 1:
        case 2: step = Step::ctx; break;
        case 3: step = Step::sendctx; break;
        case 4: step = Step::bps; break; // full refresh, $13 sent again
        default:
            con.bprintf("\r%79s\r%s", " ", ">:");
            step = Step::key;
            break;
        }
    }
}

int Emul::window() {
    int sclmin = con.clmin, sclmax = con.clmax;
    con.cursor_off();
    con.bprintf("\r%s\n\n\n\n\n\n\n\n\n\n\n", con.dline);
    int cn = con.video.cursor_row() + 1 - 10;
    con.clmin = cn;
    con.clmax = cn + 8;
    con.locate(1, cn - 1);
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
        // The viewer may have moved the window: the remembered line is gone.
        aptr = ls.root;
    }
    con.clmin = sclmin;
    con.clmax = sclmax;
    if (r == 0) {
        con.clrfde(cn - 2, sclmax + 2);
        con.locate(1, cn - 2);
        return 0;
    }
    if (r == 2) {
        con.clrfde(cn - 2, sclmax + 2);
        con.locate(1, cn - 2);
        con.bprintf("\r %s .ASM NOT PRESENT OR NOT UP TO DATE\r\n", file2);
        return 4;
    }
    con.locate(1, cn + 10);
    return 4;
}

int Emul::others(context* ct) {
    for (;;) {
        affmenu(tm6_1, 0);
        int n = con.parse(tb6_1);
        switch (n) {
        case 6: return 0;
        case 0: {
            int r = memmenu();
            if (r == 2) continue; // ESC: back to this menu
            return r;
        }
        case 1: {
            int r = intmenu(ct);
            if (r == 2) continue; // ESC: back to this menu
            return r;
        }
        case 2: {
            char buf[8];
            if (gethex(buf, 7, 2, "HARD-BREAKPOINT") == 0) continue;
            size_t len = std::strlen(buf);
            if ((len == 1 || len == 2) && ishexstr(buf, len)) {
                // An opcode alone: its fetch at any address.
                rs.rswrite(0x21);
                rs.rswrite(0x00);
                rs.rswrite(0x00);
                rs.rswrite(uint8_t(std::strtoul(buf, nullptr, 16)));
                rs.rswrite(0x03);
                return 1;
            }
            char adr[5] = {}, dat[3] = {};
            std::memcpy(adr, buf, len < 4 ? len : 4);
            if (len > 4) std::memcpy(dat, buf + 4, len < 6 ? len - 4 : 2);
            unsigned av = adr[0] ? unsigned(std::strtoul(adr, nullptr, 16)) : 0xFFFF;
            bool dhex = std::strlen(dat) == 2 && ishexstr(dat, 2);
            unsigned dv = dhex ? unsigned(std::strtoul(dat, nullptr, 16)) : 0;
            unsigned mode = dhex ? 0x00 : 0x80;
            if (len >= 7) mode += buf[6] == 'R' ? 1 : buf[6] == 'W' ? 2 : buf[6] == 'I' ? 3 : 0;
            rs.rswrite(0x21);
            rs.rswrite(uint8_t(av >> 8));
            rs.rswrite(uint8_t(av));
            rs.rswrite(uint8_t(dv));
            rs.rswrite(uint8_t(mode));
            return 1;
        }
        case 3: {
            affmenu(tm6_1_4, 0);
            int k;
            for (;;) {
                k = con.parse(tb6_1_4);
                if (k <= 2) break;
                con.bip();
            }
            if (k == 2) continue;
            int want = k == 0 ? 0xFF : 0x00;
            rs.rswrite(0x31);
            int r = read_com(1, 0);
            if (r != want && !con.l_state) return -1;
            con.cursor_off();
            con.bprintf("\r%s%s", k == 1 ? "NO " : "", "INSTRUCTION TRACE IN CONDITIONAL RUN");
            clrfl();
            con.bprintf("\r\n");
            rs.rswrite(0x22);
            return 1;
        }
        case 4: {
            affmenu(tm6_1_5, 0);
            int k;
            for (;;) {
                k = con.parse(tb6_1_5);
                if (k <= 3) break;
                con.bip();
            }
            if (k == 3) continue;
            if (k == 0) {
                rs.rswrite(0x2C);
                int r = read_com(1, 0);
                if (r != 'Y' && !con.l_state) return -1;
                rs.rswrite(0x42);
            } else {
                rs.rswrite(k == 1 ? 0x43 : 0x44);
            }
            con.cursor_off();
            con.bprintf("\rREAL TIME RUNNING ...[SPACE]ABORT");
            clrfl();
            end_playback();
            int r = read_com(0, 1);
            if (r == -2) {
                clk.delay(abort_pause_ms);
                con.bprintf("\rEXECUTION ABORTED");
            } else {
                const StopCause* sc = nullptr;
                for (const StopCause& s : stops)
                    if (s.cause == r) sc = &s;
                if (!sc) return -1;
                con.bprintf("%s", sc->text);
            }
            clrfl();
            con.bprintf("\r\n");
            rs.rswrite(0x13);
            return 3;
        }
        case 5: {
            rs.rswrite(0x03);
            int r = read_com(1, 0);
            int x = r == 'Y' && !con.l_state ? 1 : 0;
            int c = config(x, ct);
            if (c == 0) continue;
            if (c == 1) return 0;
            if (c == 2) return 1;
            return -1;
        }
        default:
            con.bip();
            break;
        }
    }
}

} // namespace kvt::emu
