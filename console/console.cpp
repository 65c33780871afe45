// Construction and start-up of a program's console: the separator text, the
// saved cursor shape, the adapter class and the work rows.
#include "console/window11.h"

#include <algorithm>

namespace kvt {

namespace {
constexpr char hline = static_cast<char>(0xC4); // code page 437 horizontal line
constexpr std::string_view messages = " Messages ";
} // namespace

Console::Console(Video& v, Keyboard& k, Variant var) : video(v), kbd(k), variant(var) {
    // The shell's and the listing viewer's separator names the message area;
    // the others are a plain rule.
    std::fill_n(dline_text_.begin(), 80, hline);
    if (variant == Variant::shell || variant == Variant::viewer)
        std::copy(messages.begin(), messages.end(), dline_text_.begin() + 35);
    dline_text_[80] = '\0';
    dline = dline_text_.data();
}

void Console::start() {
    video.select_page(0);
    dc = adc = video.shape_start();
    fc = afc = video.shape_end();
    carte = video.adapter();
    switch (variant) {
    case Variant::shell: // the shell moves msgtop below its menu once it is drawn
    case Variant::viewer: clmin = msgtop = 2; break;
    case Variant::emulator:
    case Variant::printer: clmin = msgtop = video.cursor_row() + 1; break; // below the caller's output
    case Variant::assembler: break;
    }
}

void Console::set_rows_from_args(int rows) {
    // A count the system never passes (outside 25..50) is taken as absent.
    bool ega = carte >= 3 && carte <= 5;
    bool vga = carte == 9;
    bool usable = rows >= 25 && rows <= 50;
    clmax = usable && (ega || (vga && rows > 25)) ? rows - 2 : 23;
}

} // namespace kvt
