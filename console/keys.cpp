// Key input for commands and menus: the reduced key code, look-up in a table
// of key codes (com_handle) and in a menu's string of accepted keys (parse),
// with the emulator's playback of recorded menu choices.
#include "console/window11.h"
#include "platform/upper.h"

#include <cassert>

namespace kvt {

namespace {
constexpr int command = 0xFF00; // high byte of a com_handle result for a table entry
constexpr int no_key = 0xFF;    // parse result for a key that is not in the menu
} // namespace

// F1 at a place with help shows it and waits on: the caller never sees the
// F1 nor the Esc that closed the box.
uint16_t Console::wait_key() {
    for (;;) {
        video.flush();
        uint16_t k = kbd.wait_key();
        if (k != key::F1 || !help || inhelp_) return k;
        showhelp(help());
    }
}

int Console::readkey() { return reduce_key(wait_key()); }

int Console::com_handle(const uint16_t* com_table) {
    assert(carries(variant, Primitive::screen));
    int k = readkey();
    for (int i = 0; com_table[i] != 0; ++i)
        if (com_table[i] == k) return command + i;
    return k & 0xFF;
}

int Console::com_handle(const uint16_t* com_table, const HelpPage& page) {
    HelpPlace here(*this, page);
    return com_handle(com_table);
}

int Console::parse(const char* table, const HelpPage& page) {
    HelpPlace here(*this, page);
    return parse(table);
}

int Console::parse(const char* table) {
    assert(carries(variant, Primitive::screen));
    if (variant == Variant::emulator && l_state) {
        // The recorded list also ends when it is shorter than maxcom claims.
        if (maxcom > 0 && pcom < acom.size()) {
            --maxcom;
            return acom[pcom++];
        }
        acom.clear();
        acom.shrink_to_fit();
        pcom = 0;
        maxcom = 0;
        l_state = 0;
        locate(csc, csl);
    }
    int k = readkey();
    if (k > 0xFF) return no_key;
    int c = upper(k);
    for (int i = 0; table[i] != '\0'; ++i)
        if (static_cast<uint8_t>(table[i]) == c) return i;
    return no_key;
}

} // namespace kvt
