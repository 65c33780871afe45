// Disassembly from target memory: the 128 bytes of a dump at an address
// decoded into lines in the listing's columns (address, code field, label,
// instruction), for the debugger's program-counter row where the listing
// has no line, and the memory menu's page of instructions.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "disasm/disasm.h"
#include "emulator/helptext.h"
#include "emulator/xemul_11.h"
#include "platform/upper.h"

namespace kvt::emu {

using namespace proto;

namespace {
constexpr int page_rows = 12;    // instructions on a page of the view
constexpr unsigned back_bytes = 64; // PgUp: the page that starts this much earlier
} // namespace

int Emul::readmem(uint16_t adr, uint8_t* mem) {
    rs.rswrite(cmd::dump_at);
    rs.rswrite(uint8_t(adr >> 8));
    rs.rswrite(uint8_t(adr));
    int hi = read_com(1, 0);
    int lo = hi < 0 ? hi : read_com(1, 0);
    if (con.l_state) return 0;
    if (hi < 0 || lo < 0 || (unsigned(hi) << 8 | unsigned(lo)) != adr) return -1;
    for (int i = 0; i < dump_size; ++i) {
        int b = read_com(1, 0);
        if (b < 0) return -1;
        mem[i] = uint8_t(b);
    }
    return 1;
}

std::string Emul::disline(uint16_t adr, const uint8_t* code, size_t n, int* len) {
    disasm::Insn in = disasm::decode({code, n}, adr, [this](uint16_t a) { return label_at(a); });
    char field[11] = "";
    for (int i = 0; i < in.len; ++i) std::snprintf(field + 2 * i, 3, "%02X", in.bytes[i]);
    char row[81];
    std::snprintf(row, sizeof row, "%04X %-10s %-8.8s %s", adr, field, std::string(label_at(adr)).c_str(),
                  in.text().c_str());
    if (len) *len = in.len;
    return row;
}

Next Emul::disview(uint16_t adr) {
    char buf[5] = "";
    int nb = 0;
    con.cursor_off();
    for (int i = 0; i < page_rows; ++i) con.bprintf("\r\n");
    con.bprintf("\rADDRESS >:%-4s   [ESC]CLOSE  [CR]FIX  [PGUP][PGDN]PAGE  [HOME]REFRESH", buf);
    const int entrycol = 11;
    const int top = con.video.cursor_row() + 1 - page_rows; // first instruction row
    unsigned next = adr;   // address after the last instruction shown
    bool fetch = true;
    for (;;) {
        if (fetch) {
            uint8_t mem[dump_size];
            int r = readmem(adr, mem);
            if (r < 0) return Next::error;
            size_t at = 0;
            for (int row = 0; row < page_rows; ++row) {
                con.locate(1, top + row);
                int len = 1;
                if (r > 0) con.bprintf("%s", disline(uint16_t(adr + at), mem + at, dump_size - at, &len).c_str());
                clrfl();
                at += size_t(len);
            }
            next = (adr + unsigned(at)) & 0xFFFF;
            fetch = false;
        }
        con.locate(entrycol, top + page_rows);
        con.bprintf("%-4s", buf);
        con.locate(entrycol + nb, top + page_rows);
        con.cursor_on();
        int k = con.com_handle(table1.data(), unassemble_help);
        con.cursor_off();
        if (is_table_key(k)) {
            switch (k) {
            case k_pgdn: adr = uint16_t(next); fetch = true; break;
            case k_pgup: adr = uint16_t(adr - back_bytes); fetch = true; break;
            case k_home: fetch = true; break;
            case k_backspace:
                if (nb > 0) buf[--nb] = '\0';
                break;
            case k_enter:
                if (nb == 0) {
                    // The page stays above the debugger display that follows.
                    rs.rswrite(cmd::read_bps);
                    con.locate(1, top + page_rows);
                    clrfl();
                    return Next::breakpoints;
                }
                adr = uint16_t(std::strtoul(buf, nullptr, 16));
                nb = 0;
                buf[0] = '\0';
                fetch = true;
                break;
            case k_esc:
                if (nb > 0) {
                    nb = 0;
                    buf[0] = '\0';
                    break;
                }
                con.locate(1, top - 1);
                con.clrfde(top - 1, con.clmax + 2);
                return Next::none;
            default: con.bip(); break;
            }
            continue;
        }
        int ch = upper(k & 0xFF);
        if (std::isxdigit(ch) && nb < 4) {
            buf[nb++] = char(ch);
            buf[nb] = '\0';
        } else if (!std::isxdigit(ch)) {
            con.bip();
        }
    }
}

} // namespace kvt::emu
