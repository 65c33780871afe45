// The interrupt menu (mask, unmask or trap XRQ, IRQ and CRQ) and the
// configuration menu (watchdog, IRQ sensitivity, X bit), whose changes
// reset the emulated chip after the user confirms.
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "console/keytable.h"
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

// Positions in the watchdog menu's keys.
enum : int { wd_mask, wd_unmask, wd_rate, wd_esc };
static_assert(tb6_1_6_1[wd_mask] == 'M' && tb6_1_6_1[wd_unmask] == 'U' && tb6_1_6_1[wd_rate] == 'R' &&
              tb6_1_6_1[wd_esc] == 0x1B && sizeof tb6_1_6_1 == wd_esc + 2);
// The rate and IRQ menus: a digit's position is its value, ESC follows.
constexpr int rate_esc = 4, irq_esc = 2;
static_assert(std::string_view(tb6_1_6_1_3, rate_esc) == "0123" && tb6_1_6_1_3[rate_esc] == 0x1B &&
              sizeof tb6_1_6_1_3 == rate_esc + 2);
static_assert(std::string_view(tb6_1_6_2, irq_esc) == "01" && tb6_1_6_2[irq_esc] == 0x1B &&
              sizeof tb6_1_6_2 == irq_esc + 2);

constexpr const char* reset_warning = "EMULATOR RESET WILL BE PERFORMED";

// The interrupt sub-menu's keys: the state byte each sets and how the
// record shows it.
struct IntState {
    char key;     // the key in tb6_1_2_1
    uint8_t code; // state byte sent
    char shown;   // the state as the context record shows it
};
constexpr IntState int_states[] = {
    {'M', handling::masked, ' '},   // mask
    {'U', handling::unmasked, 'V'}, // unmask
    {'B', handling::trap, 'B'},     // breakpoint
};
static_assert(rows_then_esc(int_states, tb6_1_2_1), "one state per key but ESC, in the key string's order");
// The sub-menu of the peripheral interrupts lacks only MASK, its first key.
static_assert(std::string_view(tb6_1_2_1C) == std::string_view(tb6_1_2_1 + 1));
} // namespace

namespace {
// The interrupt sources of the interrupt menu, one row per key of tb6_1_2.
struct IntSource {
    char key;               // the key in tb6_1_2
    const char* name;       // as the menus show it, four characters
    uint8_t context::*field; // its handling in the context record
    uint8_t code;           // command that sets it
};
constexpr IntSource int_sources[] = {
    {'X', "XRQ ", &context::xrq, cmd::xrq}, // XIRQ pin
    {'I', "IRQ ", &context::irq, cmd::irq}, // IRQ pin
    {'C', "CRQ ", &context::crq, cmd::crq}, // peripheral interrupts
};
static_assert(rows_then_esc(int_sources, tb6_1_2), "one source per key but ESC, in the key string's order");
constexpr int int_esc = int(std::size(int_sources)); // position of ESC
} // namespace

Next Emul::intmenu(context* ct) {
    HelpPlace here(con, interrupt_help);
    for (;;) {
        int n = choose(tm6_1_2, tb6_1_2);
        if (n == int_esc) return Next::back;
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
        if (ct->*src.field == int_states[st].shown) {
            con.bip();
            return Next::none;
        }
        announce({src.code, int_states[st].code}, "%.4s INTERRUPT STATUS MODIFIED", src.name);
        return Next::context;
    }
}

namespace {
// The entries of the configuration menu, one row per key; each answers as
// config does.
struct ConfigKey {
    char key;                                  // the key in tb6_1_6X
    Next (*run)(Emul& e, int x, context* ctc); // the entry
};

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
    {'W', watchdog_key}, // watchdog mask, unmask, rate
    {'I', irq_key},      // IRQ sensitivity
    {'X', xbit_key},     // set the X bit (only while it is clear)
};
static_assert(rows_then_esc(config_keys, tb6_1_6X), "one entry per key but ESC, in the key string's order");
// Positions of ESC in the menu with SETXBIT and in the one without it, which
// lacks only X, the last entry.
constexpr int config_esc_setx = int(std::size(config_keys)), config_esc = config_esc_setx - 1;
static_assert(std::string_view(tb6_1_6, config_esc) == std::string_view(tb6_1_6X, config_esc) &&
                  tb6_1_6[config_esc] == 0x1B && sizeof tb6_1_6 == config_esc + 2,
              "the short menu lacks only X");
} // namespace

Next Emul::config(int x, context* ctc) {
    HelpPlace here(con, config_help);
    const char* const* menu = x ? tm6_1_6 : tm6_1_6X;
    const char* keys = x ? tb6_1_6 : tb6_1_6X;
    const int esc = x ? config_esc : config_esc_setx;
    affmenu(menu, 0);
    for (;;) {
        int n = con.parse(keys);
        if (n == esc) return Next::back;
        if (n > esc) {
            con.bip();
            continue;
        }
        Next r = config_keys[n].run(*this, x, ctc);
        if (r != Next::back) return r;
    }
}

Next Emul::watchdog(int m, context* ctw, const char* mess, const char* mess_ok, const char* mess_okr) {
    affmenu(tm6_1_6_1, 0);
    int choice; // wd_mask, wd_unmask or wd_rate
    int d = 0;  // rate digit 0..3
    for (;;) {
        int n = con.parse(tb6_1_6_1);
        if (n == wd_esc) {
            affmenu(m ? tm6_1_6 : tm6_1_6X, 0);
            return Next::back;
        }
        if (n == wd_mask || n == wd_unmask) {
            choice = n;
            break;
        }
        if (n == wd_rate) {
            int k = choose(tm6_1_6_1_3, tb6_1_6_1_3);
            if (k == rate_esc) {
                affmenu(tm6_1_6_1, 0);
                continue;
            }
            choice = wd_rate;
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
    if (choice == wd_mask && ctw->w != ' ') {
        announce({cmd::wd_mask}, "%s", mess_ok);
        return Next::context;
    }
    if (choice == wd_unmask && ctw->w == ' ') {
        announce({cmd::wd_unmask}, "%s", mess_ok);
        return Next::context;
    }
    if (choice == wd_rate && ctw->t != '0' + d) {
        announce({cmd::wd_rate, uint8_t('0' + d)}, "%s", mess_okr);
        return Next::context;
    }
    con.bip();
    return Next::none;
}

Next Emul::irq(int m, context* cti, const char* mess, const char* mess_ok) {
    int n = choose(tm6_1_6_2, tb6_1_6_2);
    if (n == irq_esc) {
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
