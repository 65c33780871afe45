// The target's context record: its reception, the hexadecimal field entry
// of the debugger's prompts, the register, breakpoint, condition-code and
// interrupt-handling commands, and the program counter's listing line.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "emulator/xemul_11.h"
#include "platform/upper.h"

namespace kvt::emu {

using namespace proto;

namespace {
constexpr int CR = 0x0D, ESC = 0x1B, BS = 0x08;

// Register and breakpoint commands of the debugger, by key.
struct RegCmd {
    char key;          // debugger key
    const char* r;     // what is asked for
    int digits;        // field width
    int mode;          // gethex mode
    int code;          // command byte
};
constexpr RegCmd regs[] = {
    {'P', "PROGRAM COUNTER", 4, 0, proto::cmd::set_pc},
    {'S', "SYSTEM STACK POINTER", 4, 1, proto::cmd::set_sp},
    {'Y', "Y INDEX", 4, 0, proto::cmd::set_y},
    {'X', "X INDEX", 4, 0, proto::cmd::set_x},
    {'D', "D ACCUMULAROR", 4, 0, proto::cmd::set_d},
    {'A', "A ACCUMULATOR", 2, 0, proto::cmd::set_a},
    {'B', "B ACCUMULATOR", 2, 0, proto::cmd::set_b},
    {'1', "ONE-TIME BREAKPOINT 1", 4, 0, proto::cmd::set_bp1},
    {'2', "BREAKPOINT 2", 4, 0, proto::cmd::set_bp2},
    {'3', "BREAKPOINT 3", 4, 0, proto::cmd::set_bp3},
};

bool ishex(int c) { return std::isxdigit(c) != 0; }

// Handling bytes of an interrupt source as the record keeps them.
int handling_shown(int b) {
    switch (b) {
    case proto::handling::masked: return ' ';
    case proto::handling::unmasked: return 'V';
    case proto::handling::trap: return 'B';
    default: return -1;
    }
}

// A listing line that carries an address starts with it as four hexadecimal digits.
bool has_addr(const line* l) {
    for (int i = 0; i < 4; ++i)
        if (!ishex(static_cast<unsigned char>(l->text[i]))) return false;
    return true;
}

// Its code field (columns 6 to 15) holds bytes.
bool has_code(const line* l) { return std::strlen(l->text) > 5 && l->text[5] != ' '; }

constexpr int namemax = 13; // a label's field: 8 name characters, a sign, 4 digits
bool namestart(int c) { return (c >= 'A' && c <= 'Z') || c == '.'; }
} // namespace

int Emul::getcontext(context* ct) {
    int r = read_com(1, 0);
    if (r == proto::reply::unavailable && !con.l_state) {
        // The target cannot do what was asked (a hardware breakpoint on a
        // bare chip) and sent $15 in place of the context: say so and ask
        // for the context as it stands.
        con.cursor_off();
        unavailable();
        rs.rswrite(cmd::context);
        r = read_com(1, 0);
    }
    if (r != 'Y') {
        if (r == 'N') return 'N';
        return con.l_state ? 0 : -1;
    }
    uint8_t rec[ctx::size];
    for (int i = 0; i < ctx::size; ++i) {
        int b = read_com(1, 0);
        if (b < 0) return -1;
        int v = b;
        switch (i) {
        case ctx::l: case ctx::k: case ctx::w: case ctx::xrq: case ctx::irq: case ctx::crq:
            v = handling_shown(b);
            break;
        case ctx::rate: case ctx::edge:
            v = b <= 3 ? '0' + b : -1;
            break;
        case ctx::rw:
            v = (b & hbk::mode_mask) <= hbk::fetch ? ("XRWI"[b & hbk::mode_mask] | (b & hbk::any_data)) : -1;
            break;
        default:
            break;
        }
        if (v < 0) return -1;
        rec[i] = uint8_t(v);
    }
    std::memcpy(ct, rec, sizeof rec);
    ctx_i = (rec[ctx::ccr] & 0x10) != 0;
    rs.rswrite(cmd::tocr_query);
    int t = read_com(1, 0);
    if (t == tocr_off) tocr = ' ';
    else if (t == tocr_on) tocr = 'T';
    else if (!con.l_state) return -1;
    return 'Y';
}

Entry Emul::gethex(char* buf, int max, int f, const char* r) {
    const char* what = f == 2 ? "DESCRIPTION" : "VALUE";
    // Where an address is asked for, a label of the listing may stand for
    // it: G-Z or '.' open its field with that character, '=' opens it empty
    // (the stack pointer's field only with '=': S, U, + and - are its keys).
    const bool names = (f == 0 || f == 3) && max == 4;
    const bool eq_names = names || f == 1;
    Entry result;
again:
    int len = 0;
    buf[0] = '\0';
    char name[namemax + 1] = "";
    int nlen = 0;
    bool naming = false;
    con.cursor_off();
    if (f == 3) con.bprintf("%s >:$%-*s", r, max, buf);
    else con.bprintf("\r%s NEW %s >:$%-*s", r, what, max, buf);
    int fcol = con.video.cursor_col() + 1 - max, frow = con.video.cursor_row() + 1;
    clrfl();
    if (f == 1) con.bprintf("  [-]DEC [+]INC [S]STACK-9 [U]UNSTACK+9");
    con.locate(fcol, frow);
    for (;;) {
        con.cursor_on();
        int k = con.readkey();
        int c = k > 0xFF ? 0 : k;
        if (c == 0) continue;
        if (naming) {
            c = upper(c);
            if (c == CR) {
                if (nlen == 0) {
                    result = Entry::entered;
                    break;
                }
                if (std::optional<uint16_t> v = label_value(name)) {
                    std::snprintf(buf, size_t(max) + 1, "%04X", *v);
                    con.cursor_off();
                    con.locate(fcol, frow);
                    con.bprintf("%-*s", namemax, buf);
                    result = Entry::entered;
                    break;
                }
                // Never read as the hexadecimal digits the name happens to hold.
                con.cursor_off();
                con.bprintf("\r%s", " UNKNOWN LABEL");
                clrfl();
                con.bip();
                con.bprintf("\r\n");
                goto again;
            }
            const char* sign = std::strpbrk(name, "+-");
            int namelen = sign ? int(sign - name) : nlen;
            bool take = false;
            if (c == BS) {
                if (nlen > 0) name[--nlen] = '\0';
                else naming = false;
            } else if (c == ESC) {
                if (nlen == 0) {
                    result = Entry::cancelled;
                    break;
                }
                nlen = 0;
                name[0] = '\0';
                naming = false;
            } else if (!sign) {
                take = (c == '+' || c == '-') ? namelen > 0
                       : namelen == 0        ? namestart(c)
                                             : namelen < 8 && (namestart(c) || std::isdigit(c));
            } else {
                take = ishex(c) && nlen - namelen - 1 < 4;
            }
            if (take && nlen < namemax) {
                name[nlen++] = char(c);
                name[nlen] = '\0';
            }
            con.cursor_off();
            con.locate(fcol, frow);
            if (naming) {
                con.bprintf("%-*s", namemax, name);
                con.locate(fcol + nlen, frow);
            } else {
                clrfl();
                con.bprintf("%-*s", max, buf);
                con.locate(fcol, frow);
            }
            continue;
        }
        if (c == CR) {
            result = Entry::entered;
            break;
        }
        c = upper(c);
        int left = max - len;
        if (len == 0 && ((names && (namestart(c) && !ishex(c))) || (eq_names && c == '='))) {
            naming = true;
            if (c != '=') {
                name[nlen++] = char(c);
                name[nlen] = '\0';
            }
            con.cursor_off();
            con.locate(fcol, frow);
            clrfl();
            con.bprintf("%-*s", namemax, name);
            con.locate(fcol + nlen, frow);
            continue;
        }
        if (c == BS) {
            if (len > 0) buf[--len] = '\0';
        } else if (ishex(c)) {
            bool refused = f == 2 && ((len == 5 && buf[4] == 'X') || len == 6);
            if (left > 0 && !refused) {
                buf[len++] = char(c);
                buf[len] = '\0';
            }
        } else if (f == 1 && left > 0 && (c == '+' || c == '-' || c == 'S' || c == 'U')) {
            rs.rswrite(c == '+' ? cmd::sp_inc : c == '-' ? cmd::sp_dec : c == 'S' ? cmd::stack : cmd::unstack);
            len = 0;
            buf[0] = '\0';
            result = Entry::stacked;
            break;
        } else if (f == 2 && left > 0) {
            bool ok = (c == 'X' && (len == 4 || (len == 5 && buf[4] == 'X') || len == 6)) ||
                      ((c == 'R' || c == 'W') && len == 6);
            if (ok) {
                buf[len++] = char(c);
                buf[len] = '\0';
            }
        } else if (c == ESC) {
            if (len == 0) {
                result = Entry::cancelled;
                break;
            }
            len = 0;
            buf[0] = '\0';
        }
        con.cursor_off();
        con.locate(fcol, frow);
        con.bprintf("%-*s", max, buf);
        con.locate(fcol + len, frow);
    }
    if (result != Entry::cancelled && f != 3) announce({}, "%s NEW %s", r, what);
    return result;
}

Next Emul::modreg(int reg, int code) {
    const RegCmd* rc = nullptr;
    for (const RegCmd& x : regs)
        if (x.key == reg && x.code == code) rc = &x;
    if (!rc) return Next::none;
    char buf[8];
    Entry r = gethex(buf, rc->digits, rc->mode, rc->r);
    if (r == Entry::cancelled) return Next::none;
    if (r == Entry::stacked) return Next::stack;
    bool bp = reg >= '1' && reg <= '3';
    unsigned v = buf[0] ? unsigned(std::strtoul(buf, nullptr, 16)) : (bp ? 0xFFFFu : 0u);
    rs.rswrite(uint8_t(code));
    if (reg != 'A' && reg != 'B') rs.rswrite(uint8_t(v >> 8));
    rs.rswrite(uint8_t(v));
    return bp ? Next::breakpoints : Next::context;
}

namespace {
// A yes/no question to the target before a switch that it may refuse. The
// answer `refuse` shows `why` and waits for CR: none; an answer that is
// neither 'Y' nor 'N' is a target error (playback goes on); the other
// answer lets the switch go.
std::optional<Next> refused(Emul& e, uint8_t query, int refuse, const char* why) {
    e.rs.rswrite(query);
    int r = e.read_com(1, 0);
    if (r == refuse) {
        e.con.cursor_off();
        e.con.bprintf("\r%s", why);
        e.cr_wait();
        return Next::none;
    }
    if (r != 'Y' && r != 'N' && !e.con.l_state) return Next::error;
    return std::nullopt;
}
} // namespace

Next Emul::modccr(const char* bit, int code) {
    // The X bit can only be cleared from here.
    if (code == cmd::ccr_x)
        if (auto r = refused(*this, cmd::x_set, 'N', "SET VIA CONFIG MENU  ")) return *r;
    announce({uint8_t(code)}, "%s MODIFIED IN CCR", bit);
    return Next::context;
}

Next Emul::modlkw(const char* bit, int code) {
    // A masked watchdog is unmasked only by the configuration menu.
    if (code == cmd::switch_w)
        if (auto r = refused(*this, cmd::wd_query, 'Y', "UNMASK VIA CONFIG MENU  ")) return *r;
    announce({uint8_t(code)}, "%s MODIFIED", bit);
    return Next::context;
}

line* Emul::fpc(line* l, uint8_t pch, uint8_t pcl) {
    if (!l) return nullptr;
    unsigned want = unsigned(pch) << 8 | pcl;
    char apc[5];
    std::snprintf(apc, sizeof apc, "%04X", want);
    // Lines without code (ORG, RMB, END) share the address of the code after them.
    auto is_apc = [&](const line* x) { return std::strncmp(x->text, apc, 4) == 0 && has_code(x); };
    line* cur = l;
    while (!has_addr(cur)) {
        line* n = ls.pdls(cur);
        if (!n) break;
        cur = n;
    }
    while (!has_addr(cur)) {
        line* p = ls.pdlp(cur);
        if (!p) break;
        cur = p;
    }
    if (!has_addr(cur)) return nullptr;
    char head[5] = {cur->text[0], cur->text[1], cur->text[2], cur->text[3], 0};
    unsigned rpc = unsigned(std::strtoul(head, nullptr, 16));
    if (want == rpc && has_code(cur)) return cur;
    if (want >= rpc) {
        while (!is_apc(cur)) {
            line* n = ls.pdls(cur);
            if (!n) break;
            cur = n;
        }
        while (!is_apc(cur)) {
            line* p = ls.pdlp(cur);
            if (!p) break;
            cur = p;
        }
    } else {
        while (!is_apc(cur)) {
            line* p = ls.pdlp(cur);
            if (!p) break;
            cur = p;
        }
    }
    return is_apc(cur) ? cur : nullptr;
}

} // namespace kvt::emu
