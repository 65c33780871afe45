// The line that shows a long operation running, in the three forms of the
// programs: " In progress..." on the current row (emulator, viewer), the
// operation's name on the current row (printer), or on the bottom row with
// the cursor put back on its row (shell).
#include "console/window11.h"

#include <cassert>

namespace kvt {

void Console::pexec() { pexec(""); }

void Console::pexec(const char* s) {
    assert(carries(variant, Primitive::screen));
    cursor_off();
    switch (variant) {
    case Variant::emulator:
    case Variant::viewer:
        bprintf("\r%-79s", " In progress...");
        break;
    case Variant::printer:
        bprintf("\r%s IN PROGRESS...", s);
        clreol();
        break;
    case Variant::shell:
    case Variant::assembler: {
        int row = video.cursor_row() + 1;
        locate(1, clmax + 2);
        bprintf("\r%s%s", s, " IN PROGRESS...");
        clreol();
        locate(1, row);
        break;
    }
    }
}

} // namespace kvt
