// The memory menu of the debugger: an editable 128-byte dump window from an
// address or at a register, and the filling of an address range.
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "console/keytable.h"
#include "emulator/xemul_11.h"
#include "platform/upper.h"

namespace kvt::emu {

using namespace proto;

namespace {
constexpr int ESC = 0x1B;

const char* const tm6_1_1[] = {"[D]DUMP  [F]FILL  [R]REGISTER  [U]UNASSEMBLE  ", ""};
constexpr char tb6_1_1[] = {'D', 'F', 'R', 0x1B, 'U', 0};
const char* const tm6_1_1_3[] = {"DUMP 128 BYTES POINTED BY [P] [S] [Y] [X] [D] ", ""};
constexpr char tb6_1_1_3[] = {'P', 'S', 'Y', 'X', 'D', 0x1B, 0};
constexpr char tb6_1_1_2[] = {'F', 'T', 'W', 0x0D, 0x1B, 0};
// The register dump: a key's position picks the register's command, from
// cmd::dump_p on; ESC follows the registers.
constexpr int reg_esc = 5;
static_assert(std::string_view(tb6_1_1_3, reg_esc) == "PSYXD" && tb6_1_1_3[reg_esc] == 0x1B &&
              sizeof tb6_1_1_3 == reg_esc + 2);

unsigned hexval(const char* s) { return unsigned(std::strtoul(s, nullptr, 16)); }

// How the window shows a byte as a character, whether just written or fetched.
char shown(uint8_t b) { return b >= 0x20 && b <= 0x7E ? char(b) : '.'; }

// The memory menu's entries, one row per key of tb6_1_1; each answers as
// memmenu does.
struct MemKey {
    char key;               // the key in tb6_1_1
    Next (*run)(Emul& e); // the entry
};

// A dump of 128 bytes from a typed address.
Next dump_from_key(Emul& e) {
    char buf[8];
    if (e.gethex(buf, 4, 0, "DUMP START ADRESS") != Entry::entered) return Next::back;
    return e.memory(hexval(buf), cmd::dump_at);
}

Next fill_key(Emul& e) { return e.fillmem(); }

// A dump at or before the address one register holds.
Next dump_at_key(Emul& e) {
    int k = e.choose(tm6_1_1_3, tb6_1_1_3);
    if (k == reg_esc) return Next::back;
    char letter = tb6_1_1_3[k];
    int code = cmd::dump_p + k;
    e.con.cursor_off();
    e.con.bprintf("\rDUMP 128 BYTES POINTED  [-]BEFORE [+]AFTER  %c >:", letter);
    e.clrfl();
    e.con.cursor_on();
    int c;
    for (;;) {
        c = e.con.readkey();
        if (c == '+' || c == '-' || c == ESC) break;
        e.con.bip();
    }
    if (c == ESC) return Next::back;
    if (c == '-') code += cmd::dump_before_p - cmd::dump_p;
    e.announce({}, "DUMP 128 BYTES %s %c", c == '-' ? "BEFORE" : "AFTER", letter);
    return e.memory(0, code);
}

// A page of instructions from a typed address.
Next unassemble_key(Emul& e) {
    char buf[8];
    if (e.gethex(buf, 4, 0, "UNASSEMBLE START ADDRESS") != Entry::entered) return Next::back;
    return e.disview(uint16_t(hexval(buf)));
}

Next no_key(Emul&) { return Next::back; }

// Keys added after ESC keep the positions parse gives the earlier ones.
constexpr int mem_esc = 3; // position of ESC
constexpr MemKey mem_keys[] = {
    {'D', dump_from_key},  // dump from an address
    {'F', fill_key},       // fill a range
    {'R', dump_at_key},    // dump at a register
    {0x1B, no_key},        // ESC (handled by the menu)
    {'U', unassemble_key}, // instructions from an address
};
static_assert(rows_match(mem_keys, tb6_1_1) && tb6_1_1[mem_esc] == 0x1B, "one entry per key, in the key string's order");

// One open dump window: the bytes on show, the entry text and the cursor.
struct Dump {
    // What a key leaves to do.
    enum class Act { stay, fetch, close };

    Emul& e;
    unsigned long sadr;    // address of the first byte shown
    int code;              // dump command
    bool at;               // dump from an address ($40), not at a register
    int entrycol;          // column of the entry text
    int maxlen;            // characters the entry takes
    char buf[5] = "";      // entry text
    int nb = 0;            // its length
    uint8_t mem[dump_size] = {}; // the bytes as received
    int cn = 0;            // row seven above the prompt row
    int l = 0, c = 7;      // cursor row and column
    int madr = 0;          // cursor index into mem
    Next result = Next::none; // the window's result once closed

    Dump(Emul& em, unsigned long a, int cd)
        : e(em), sadr(a & 0xFFFF), code(cd), at(cd == cmd::dump_at), entrycol(at ? 19 : 8), maxlen(at ? 4 : 2) {}

    void showbyte(bool inverse) {
        e.con.locate(c, l);
        if (inverse) e.con.iprintf("%02X", mem[madr]);
        else e.con.bprintf("%02X", mem[madr]);
    }
    void clear_entry() {
        nb = 0;
        buf[0] = '\0';
    }

    // The cursor to the previous byte: along the row, then to the end of the row above.
    Act left() {
        if (c > 7) {
            c -= 3;
            --madr;
        } else if (l > cn - 1) {
            c = 52;
            --l;
            --madr;
        }
        return Act::stay;
    }
    // The cursor to the next byte: along the row, then to the next row's first.
    Act right() {
        if (c < 52) {
            c += 3;
            ++madr;
        } else if (l < cn + 6) {
            c = 7;
            ++l;
            ++madr;
        }
        return Act::stay;
    }
    Act up() {
        if (l > cn - 1) {
            --l;
            madr -= 16;
        }
        return Act::stay;
    }
    Act down() {
        if (l < cn + 6) {
            ++l;
            madr += 16;
        }
        return Act::stay;
    }
    // Pages of 128 bytes, only in a dump from an address.
    Act pageup() {
        if (!at) return Act::stay;
        sadr = (sadr - 128) & 0xFFFF;
        return Act::fetch;
    }
    Act pagedown() {
        if (!at) return Act::stay;
        sadr = (sadr + 128) & 0xFFFF;
        return Act::fetch;
    }
    Act refresh() { return Act::fetch; }
    Act backsp() {
        if (nb > 0) buf[--nb] = '\0';
        return Act::stay;
    }
    // CR: close (empty entry), move the window (an address), or write a byte.
    Act enter() {
        if (nb == 0) {
            // Close with CR: the dump stays above the debugger display.
            showbyte(false);
            e.rs.rswrite(cmd::read_bps);
            e.con.locate(1, cn + 7);
            e.clrfl();
            result = Next::breakpoints;
            return Act::close;
        }
        if (nb > 2) {
            sadr = hexval(buf);
            clear_entry();
            return Act::fetch;
        }
        uint8_t v = uint8_t(hexval(buf));
        unsigned wa = (sadr + madr) & 0xFFFF;
        for (uint8_t b : {cmd::write, uint8_t(wa >> 8), uint8_t(wa), v}) e.rs.rswrite(b);
        int r = e.read_com(1, 0);
        clear_entry();
        if (r == 'Y') {
            mem[madr] = v;
            showbyte(false);
            e.con.locate(56 + (c - 7) / 3, l);
            e.con.bprintf("%c", shown(v));
            right();
        } else if (r == 'N') {
            e.con.bip();
        } else if (!e.con.l_state) {
            e.con.locate(1, cn + 6);
            e.clrfl();
            result = Next::error;
            return Act::close;
        }
        return Act::stay;
    }
    // ESC: empty the entry, or close the window and clear it from the screen.
    Act esc() {
        if (nb > 0) {
            clear_entry();
            return Act::stay;
        }
        showbyte(false);
        e.con.locate(1, cn - 2);
        e.con.clrfde(cn - 2, e.con.clmax + 2);
        result = Next::none;
        return Act::close;
    }
    Act refuse() {
        e.con.bip();
        return Act::stay;
    }

    // Fetches and shows the 128 bytes; false on a target error.
    bool fetch() {
        e.con.locate(1, cn - 1);
        e.rs.rswrite(uint8_t(code));
        if (at) {
            e.rs.rswrite(uint8_t(sadr >> 8));
            e.rs.rswrite(uint8_t(sadr));
        }
        int hi = e.read_com(1, 0);
        int lo = hi < 0 ? hi : e.read_com(1, 0);
        if ((hi < 0 || lo < 0) && !e.con.l_state) return false;
        unsigned got = unsigned(hi & 0xFF) << 8 | unsigned(lo & 0xFF);
        if (at && got != sadr && !e.con.l_state) return false;
        if (!e.con.l_state) sadr = got;
        for (int i = 0; i < dump_size; ++i) {
            int b = e.read_com(1, 0);
            if (b < 0 && !e.con.l_state) return false;
            mem[i] = uint8_t(b & 0xFF);
        }
        for (int row = 0; row < 8; ++row) {
            e.con.bprintf("%04lX  ", (sadr + 16 * row) & 0xFFFF);
            for (int i = 0; i < 16; ++i) e.con.bprintf("%02X ", mem[row * 16 + i]);
            e.con.bprintf(" ");
            for (int i = 0; i < 16; ++i) e.con.bprintf("%c", shown(mem[row * 16 + i]));
            e.clrfl(); // the row is the dump's alone, whatever stood there before
            e.con.bprintf("\r\n");
        }
        return true;
    }
};

// The window's keys, by their results from the editor's key table; the
// table's other keys are refused.
using DumpKey = Dump::Act (Dump::*)();
struct DumpRow {
    int key;     // com_handle's result for the key
    DumpKey run; // what it does
};
constexpr DumpRow dump_rows[] = {
    {k_left, &Dump::left},       {k_right, &Dump::right}, {k_pgup, &Dump::pageup},
    {k_pgdn, &Dump::pagedown},   {k_up, &Dump::up},       {k_down, &Dump::down},
    {k_backspace, &Dump::backsp}, {k_home, &Dump::refresh}, {k_enter, &Dump::enter},
    {k_esc, &Dump::esc},
};
static_assert(positions_ok<table1_size>(dump_rows), "each row a key of the table, once");
// The handlers by position in the editor's key table.
constexpr auto dump_keys = spread<table1_size, &DumpRow::run>(dump_rows, &Dump::refuse);
} // namespace

Next Emul::memmenu() {
    for (;;) {
        affmenu(tm6_1_1, 0);
        int n = con.parse(tb6_1_1, memmenu_help);
        if (n == mem_esc) return Next::back; // back to the OTHERS menu
        if (n >= int(std::size(mem_keys))) {
            con.bip();
            continue;
        }
        Next r = mem_keys[n].run(*this);
        if (r != Next::back) return r;
    }
}

Next Emul::memory(unsigned long sadr, int code) {
    Dump w(*this, sadr, code);
    con.cursor_off();
    con.bprintf("\r\n\n\n\n\n\n\n\n");
    if (w.at) con.bprintf("ADDRESS OR DATA >:%-4s   [ESC]CLOSE  [CR]FIX  [HOME]REFRESH  [MOVE WITH ARROWS]", w.buf);
    else con.bprintf("DATA >:%-4s   [ESC]CLOSE  [CR]FIX  [HOME]REFRESH  [MOVE WITH ARROWS]", w.buf);
    w.cn = con.video.cursor_row() + 1 - 7;
    w.l = w.cn - 1;

    bool fetch = true;
    for (;;) {
        if (fetch && !w.fetch()) return Next::error;
        fetch = false;
        w.showbyte(true);
        con.locate(43, w.cn - 2);
        con.bprintf("CURSOR=%04lX", (w.sadr + w.madr) & 0xFFFF);
        con.locate(w.entrycol, w.cn + 7);
        con.bprintf("%-4s", w.buf);
        con.locate(w.entrycol + w.nb, w.cn + 7);
        con.cursor_on();

        int k = con.com_handle(table1.data(), dump_help);
        if (is_table_key(k)) {
            con.cursor_off();
            w.showbyte(false);
            size_t pos = size_t(k & 0xFF);
            Dump::Act a = pos < std::size(dump_keys) ? (w.*dump_keys[pos])() : w.refuse();
            if (a == Dump::Act::close) return w.result;
            fetch = a == Dump::Act::fetch;
            continue;
        }
        int ch = upper(k & 0xFF);
        if (std::isxdigit(ch)) {
            if (w.nb < w.maxlen) {
                w.buf[w.nb++] = char(ch);
                w.buf[w.nb] = '\0';
            }
        } else {
            con.bip();
        }
    }
}

namespace {
constexpr unsigned long fill_base_ms = 10'000; // a fill's wait, before 1 ms per byte

// The fill prompt's fields: the texts as typed and the range they give.
struct Fill {
    Emul& e;
    char sa[5] = "", sf[5] = "", sv[3] = ""; // from, to, value texts ("" while not set)
    unsigned ad = 0, af = 0;                 // from and to addresses

    bool all() const { return sa[0] && sf[0] && sv[0]; }

    // The fields keep from <= to: a later entry that breaks it exchanges them.
    std::optional<Next> from() {
        if (e.gethex(sa, 4, 3, "FROM") == Entry::entered) {
            ad = hexval(sa);
            af = hexval(sf);
            if (ad > af && sf[0]) {
                std::swap(ad, af);
                std::snprintf(sf, sizeof sf, "%04X", af & 0xFFFF);
            }
            std::snprintf(sa, sizeof sa, "%04X", ad & 0xFFFF);
        }
        return std::nullopt;
    }
    std::optional<Next> to() {
        if (e.gethex(sf, 4, 3, "TO") == Entry::entered) {
            af = hexval(sf);
            ad = hexval(sa);
            if (af < ad && sa[0]) {
                std::swap(ad, af);
                std::snprintf(sa, sizeof sa, "%04X", ad & 0xFFFF);
            }
            std::snprintf(sf, sizeof sf, "%04X", af & 0xFFFF);
        }
        return std::nullopt;
    }
    std::optional<Next> with() {
        if (e.gethex(sv, 2, 3, "WITH") == Entry::entered) std::snprintf(sv, sizeof sv, "%02X", hexval(sv) & 0xFF);
        return std::nullopt;
    }
    // CR, once all three fields are set: the fill, given 10 s and 1 ms per
    // byte of the range; a target silent for longer has lost the reply.
    std::optional<Next> confirm() {
        if (!all()) return std::nullopt;
        for (uint8_t b : {cmd::fill, uint8_t(ad >> 8), uint8_t(ad), uint8_t(af >> 8), uint8_t(af),
                          uint8_t(hexval(sv))})
            e.rs.rswrite(b);
        const unsigned long first = ad & 0xFFFF, last = af & 0xFFFF;
        int r = e.read_within(fill_base_ms + (last >= first ? last - first + 1 : 0), 0, 0);
        if (r == -1 && !e.con.l_state) e.lost_reply();
        if (r == 'Y') {
            e.con.bprintf("\rMEMORY FILLED");
        } else if (r == 'N') {
            e.con.bprintf("\rMEMORY ZONE CONTAINS READ-ONLY BYTES");
            e.con.bip();
        } else if (!e.con.l_state) {
            return Next::error;
        }
        e.clrfl();
        e.con.bprintf("\r\n");
        e.rs.rswrite(cmd::read_bps);
        return Next::breakpoints;
    }
    std::optional<Next> esc() {
        e.con.bip();
        return Next::back; // back to the memory menu
    }
};

// The fill prompt's keys, one row per key of tb6_1_1_2.
struct FillKey {
    char key;                           // the key in tb6_1_1_2
    std::optional<Next> (Fill::*run)(); // what it does
};
constexpr FillKey fill_keys[] = {
    {'F', &Fill::from},     // from
    {'T', &Fill::to},       // to
    {'W', &Fill::with},     // value
    {0x0D, &Fill::confirm}, // CR fill
    {0x1B, &Fill::esc},     // ESC back to the memory menu
};
static_assert(rows_match(fill_keys, tb6_1_1_2), "one handler per key, in the key string's order");
} // namespace

Next Emul::fillmem() {
    Fill f{*this};
    for (;;) {
        con.cursor_off();
        con.bprintf("\rFILL MEMORY [F]FROM %-4s [T]TO %-4s [W]WITH %-2s %s >:", f.sa[0] ? f.sa : "XXXX",
                    f.sf[0] ? f.sf : "XXXX", f.sv[0] ? f.sv : "XX", f.all() ? "[CR] CONFIRM" : "");
        clrfl();
        con.cursor_on();
        int n = con.parse(tb6_1_1_2, fill_help);
        con.cursor_off();
        con.locate(con.video.cursor_col() + 1 - 2, con.video.cursor_row() + 1);
        if (n >= int(std::size(fill_keys))) {
            con.bip();
            continue;
        }
        if (std::optional<Next> r = (f.*fill_keys[n].run)()) return *r;
    }
}

} // namespace kvt::emu
