// Screen primitives: cursor placement and shape, clearing and scrolling of
// row ranges, and the switch between 25 and 43/50 rows. Rows and columns are
// counted from 1; the video services count from 0.
#include "console/window11.h"

#include <cassert>

namespace kvt {

namespace {
constexpr int last_col = Video::cols - 1; // 0-based column 80
constexpr int hidden = 0x20;              // start scan line bit that hides the cursor
} // namespace

void Console::locate(int x, int y) { video.set_cursor(y - 1, x - 1); }

void Console::clrfde(int line, int end) {
    assert(carries(variant, Primitive::screen));
    if (line > clmax) return;
    video.scroll_up(line - 1, 0, end - 1, last_col, 0, attr_normal);
}

void Console::cursor_off() { video.set_shape(hidden, afc); }

void Console::cursor_on() { video.set_shape(adc, afc); }

void Console::scroll_up(int n) {
    assert(carries(variant, Primitive::screen));
    video.scroll_up(n - 1, 0, clmax - 1, last_col, 1, attr_normal);
}

void Console::scroll_down(int n) {
    assert(carries(variant, Primitive::screen));
    video.scroll_down(n - 1, 0, clmax - 1, last_col, 1, attr_normal);
}

void Console::scroll(int n) {
    assert(carries(variant, Primitive::screen));
    video.scroll_up(n - 1, 0, clmax + 1, last_col, 1, attr_normal);
}

void Console::clrwin() {
    assert(carries(variant, Primitive::lines));
    video.scroll_up(clmin - 1, 0, clmax + 1, last_col, 0, attr_normal);
}

void Console::setlines(int n) {
    assert(carries(variant, Primitive::lines));
    bool ega = carte >= 3 && carte <= 5;
    bool vga = carte == 9;
    if (!ega && !vga) return;
    if (n == 50 || n == 43) {
        clmax = vga ? 48 : 41;
        video.load_font(Font::f8x8); // 50 rows on VGA, 43 on EGA
        scrmode = 2;
    } else {
        video.load_font(vga ? Font::f8x16 : Font::f8x14); // 25 rows
        scrmode = 1;
        clmax = 23;
    }
    clrwin();
}

void Console::clreol() {
    int row = video.cursor_row();
    video.scroll_up(row, video.cursor_col(), row, last_col, 0, attr_normal);
}

} // namespace kvt
