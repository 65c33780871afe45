// The interrupt menu (mask, unmask or trap XRQ, IRQ and CRQ) and the
// configuration menu (watchdog, IRQ sensitivity, X bit), whose changes
// reset the emulated chip after the user confirms.
#include <cstdio>
#include <iterator>
#include <string>

#include "emulator/xemul_11.h"

namespace kvt::emu {

using namespace proto;

namespace {
const char* const tm6_1_2[] = {"[X]XRQ  [I]IRQ  [C]CRQ  ", ""};
constexpr char tb6_1_2[] = {'X', 'I', 'C', 0x1B, 0};
constexpr const char* line6_1_2_1 = "     INTERRUPT [M]MASK  [U]UNMASK  [B]BREAKPOINT  ";
constexpr char tb6_1_2_1[] = {'M', 'U', 'B', 0x1B, 0};
constexpr const char* line6_1_2_1C = "     INTERRUPT [U]UNMASK  [B]BREAKPOINT  ";
constexpr char tb6_1_2_1C[] = {'U', 'B', 0x1B, 0};
const char* const tm6_1_6[] = {"[W]WATCHDOG  [I]IRQ  ", ""};
const char* const tm6_1_6X[] = {"[W]WATCHDOG  [I]IRQ  [X]SETXBIT  ", ""};
constexpr char tb6_1_6[] = {'W', 'I', 0x1B, 0};
constexpr char tb6_1_6X[] = {'W', 'I', 'X', 0x1B, 0};
const char* const tm6_1_6_1[] = {"WATCHDOG  [M]MASK  [U]UNMASK  [R]RATE  ", ""};
constexpr char tb6_1_6_1[] = {'M', 'U', 'R', 0x1B, 0};
const char* const tm6_1_6_1_3[] = {"WATCHDOG RATE  [0]DIV1  [1]DIV4  [2]DIV16  [3]DIV64  ", ""};
constexpr char tb6_1_6_1_3[] = {'0', '1', '2', '3', 0x1B, 0};
const char* const tm6_1_6_2[] = {"IRQ  [0]LEVEL  [1]EDGE  ", ""};
constexpr char tb6_1_6_2[] = {'0', '1', 0x1B, 0};

constexpr const char* reset_warning = "EMULATOR RESET WILL BE PERFORMED";

// State bytes and how the record shows them: mask, unmask, breakpoint.
constexpr uint8_t state_byte[] = {handling::masked, handling::unmasked, handling::trap};
constexpr char state_shown[] = {' ', 'V', 'B'};
} // namespace

namespace {
// The interrupt sources of the interrupt menu, by key position.
struct IntSource {
    const char* name;       // as the menus show it, four characters
    uint8_t context::*field; // its handling in the context record
    uint8_t code;           // command that sets it
};
constexpr IntSource int_sources[] = {
    {"XRQ ", &context::xrq, cmd::xrq}, // X XIRQ pin
    {"IRQ ", &context::irq, cmd::irq}, // I IRQ pin
    {"CRQ ", &context::crq, cmd::crq}, // C peripheral interrupts
};
static_assert(std::size(int_sources) == sizeof tb6_1_2 - 2, "one source per key but ESC");
} // namespace

Next Emul::intmenu(context* ct) {
    HelpPlace here(con, interrupt_help);
    for (;;) {
        int n = choose(tm6_1_2, tb6_1_2);
        if (n == 3) return Next::back;
        const IntSource& src = int_sources[n];
        const char* subline = line6_1_2_1;
        const char* keys = tb6_1_2_1;
        int first = 0; // state of the sub-menu's first key
        if (src.code == cmd::crq) {
            // Peripheral interrupts cannot be masked one by one: only the I
            // bit of the condition codes masks them.
            rs.rswrite(cmd::crq_masked);
            int r = read_com(1, 0);
            if (r == 'Y') {
                con.cursor_off();
                con.bprintf("\rUNMASK VIA CCR ");
                cr_wait();
                return Next::none;
            }
            if (r != 'N') {
                if (!con.l_state) return Next::error;
                continue;
            }
            subline = line6_1_2_1C;
            keys = tb6_1_2_1C;
            first = 1;
        }
        // The name takes the place of the sub-menu line's first four blanks.
        std::string text = std::string(src.name) + (subline + 4);
        const char* sub[] = {text.c_str(), ""};
        int nkeys = int(std::char_traits<char>::length(keys));
        int k = choose(sub, keys);
        if (k == nkeys - 1) continue; // ESC
        int st = first + k;
        if (ct->*src.field == state_shown[st]) {
            con.bip();
            return Next::none;
        }
        announce({src.code, state_byte[st]}, "%.4s INTERRUPT STATUS MODIFIED", src.name);
        return Next::context;
    }
}

namespace {
// The entries of the configuration menu, by key position; each answers as
// config does.
using ConfigKey = Next (*)(Emul& e, int x, context* ctc);

Next watchdog_key(Emul& e, int x, context* ctc) {
    return e.watchdog(x, ctc, x ? reset_warning : "EMULATOR RESET WILL BE PERFORMEMED",
                      "WATCHDOG STATUS MODIFIED", "WATCHDOG RATE MODIFIED");
}

Next irq_key(Emul& e, int x, context* ctc) {
    return e.irq(x, ctc, reset_warning, "IRQ SENSITIVITY MODIFIED");
}

Next xbit_key(Emul& e, int, context*) {
    e.con.cursor_off();
    e.con.bprintf("\r%s", "EMULATOR RESET WILL BE PERFORMED  ");
    e.clrfl();
    if (e.cr_conf()) {
        e.announce({cmd::set_xbit}, "%s", "XRQ MASK MODIFIED IN CCR");
        return Next::context;
    }
    e.con.bip();
    return Next::none;
}

constexpr ConfigKey config_keys[] = {
    watchdog_key, // W watchdog mask, unmask, rate
    irq_key,      // I IRQ sensitivity
    xbit_key,     // X set the X bit (only while it is clear)
};
static_assert(std::size(config_keys) == sizeof tb6_1_6X - 2, "one entry per key but ESC");
static_assert(sizeof tb6_1_6 == sizeof tb6_1_6X - 1, "the short menu lacks only X");
} // namespace

Next Emul::config(int x, context* ctc) {
    HelpPlace here(con, config_help);
    const char* const* menu = x ? tm6_1_6 : tm6_1_6X;
    const char* keys = x ? tb6_1_6 : tb6_1_6X;
    const int esc = x ? 2 : 3;
    affmenu(menu, 0);
    for (;;) {
        int n = con.parse(keys);
        if (n == esc) return Next::back;
        if (n > esc) {
            con.bip();
            continue;
        }
        Next r = config_keys[n](*this, x, ctc);
        if (r != Next::back) return r;
    }
}

Next Emul::watchdog(int m, context* ctw, const char* mess, const char* mess_ok, const char* mess_okr) {
    affmenu(tm6_1_6_1, 0);
    int choice; // 0 mask, 1 unmask, 2 rate
    int d = 0;  // rate digit 0..3
    for (;;) {
        int n = con.parse(tb6_1_6_1);
        if (n == 3) {
            affmenu(m ? tm6_1_6 : tm6_1_6X, 0);
            return Next::back;
        }
        if (n == 0 || n == 1) {
            choice = n;
            break;
        }
        if (n == 2) {
            int k = choose(tm6_1_6_1_3, tb6_1_6_1_3);
            if (k == 4) {
                affmenu(tm6_1_6_1, 0);
                continue;
            }
            choice = 2;
            d = k;
            break;
        }
        con.bip();
    }
    con.cursor_off();
    con.bprintf("\r%s  ", mess);
    clrfl();
    if (!cr_conf()) {
        con.bip();
        return Next::none;
    }
    if (choice == 0 && ctw->w != ' ') {
        announce({cmd::wd_mask}, "%s", mess_ok);
        return Next::context;
    }
    if (choice == 1 && ctw->w == ' ') {
        announce({cmd::wd_unmask}, "%s", mess_ok);
        return Next::context;
    }
    if (choice == 2 && ctw->t != '0' + d) {
        announce({cmd::wd_rate, uint8_t('0' + d)}, "%s", mess_okr);
        return Next::context;
    }
    con.bip();
    return Next::none;
}

Next Emul::irq(int m, context* cti, const char* mess, const char* mess_ok) {
    int n = choose(tm6_1_6_2, tb6_1_6_2);
    if (n == 2) {
        affmenu(m ? tm6_1_6 : tm6_1_6X, 0);
        return Next::back;
    }
    con.cursor_off();
    con.bprintf("\r%s  ", mess);
    clrfl();
    if (cr_conf() && cti->f != '0' + n) {
        announce({cmd::irq_edge, uint8_t('0' + n)}, "%s", mess_ok);
        return Next::context;
    }
    con.bip();
    return Next::none;
}

} // namespace kvt::emu
