// Whole-row output of a text line: one clear paints the row's attribute over
// all 80 columns, then the text goes through teletype output. The last
// column is written without moving the cursor, so the screen never scrolls.
#include "console/window11.h"

#include <cassert>

namespace kvt {

void Console::out_l(int attr, std::string_view text, int row) {
    assert(carries(variant, Primitive::rows));
    constexpr int teletyped = Video::cols - 1; // columns 1..79
    video.set_cursor(row, 0);
    video.scroll_up(row, 0, row, Video::cols - 1, 0, attr ? attr_inverse : attr_normal);
    int sent = 0;
    while (sent < teletyped && sent < static_cast<int>(text.size()) && text[sent] != '\0')
        video.teletype(static_cast<uint8_t>(text[sent++]));
    if (sent == teletyped) {
        // Column 80: the text's 80th character, blank when the text has only 79.
        bool has80 = text.size() > static_cast<size_t>(teletyped) && text[teletyped] != '\0';
        video.write_char(has80 ? static_cast<uint8_t>(text[teletyped]) : ' ', 1);
    } else {
        video.write_char(' ', teletyped - sent);
    }
}

void Console::aff_l(std::string_view text, int line, int attr) { out_l(attr, text, line - 1); }

} // namespace kvt
