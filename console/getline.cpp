// Line input after a ">:" prompt: letters and digits (and, for file names,
// "\", ":" and ".") taken in capitals up to a limit; Backspace removes the
// last character; Esc empties the text, and Esc on an empty text cancels.
#include "console/window11.h"
#include "platform/upper.h"

#include <cassert>

namespace kvt {

namespace {
constexpr int Enter = 0x0D, Esc = 0x1B, Backspace = 0x08;

constexpr bool accepted(int c, int f) {
    bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    return alnum || (f == 1 && (c == '\\' || c == ':' || c == '.'));
}
} // namespace

int Console::getline(char* l, int max, int f) {
    assert(carries(variant, Primitive::screen));
    int len = 0;
    l[0] = '\0';
    cursor_off();
    bprintf(">:%s", l);
    int col = video.cursor_col() + 1, row = video.cursor_row() + 1;
    for (;;) {
        clreol();
        cursor_on();
        int c = wait_key() & 0xFF;
        while (c == 0) c = wait_key() & 0xFF; // keys without character: no redraw
        if (c == Enter) return 0;
        if (c == Backspace) {
            if (len > 0) l[--len] = '\0';
        } else if (c == Esc) {
            if (len == 0) return 1;
            len = 0;
            l[0] = '\0';
        } else if (accepted(c, f) && len < max) {
            l[len++] = static_cast<char>(upper(c));
            l[len] = '\0';
        }
        cursor_off();
        locate(col, row);
        bprintf("%s", l);
    }
}

} // namespace kvt
