// Video memory of display page 0 and the BIOS-like services on it.
//
// The model holds 80 columns by 25, 43 or 50 rows of cells (a code page 437
// character byte and an attribute byte), the cursor position and the cursor
// shape. Every service changes the model and tells the attached sink what it
// did, so a terminal backend can render exactly what the program wrote. Rows
// and columns are counted from 0 here; the console library counts from 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kvt {

struct Cell {
    uint8_t ch = ' ';    // code page 437 character
    uint8_t attr = 0x07; // BIOS text attribute (low nibble fg, high nibble bg)
};

// ROM character sets of the BIOS character generator service.
enum class Font { f8x8, f8x14, f8x16 };

// Receives every change of the model; the terminal and plain backends derive
// from it. Coordinates are 0-based; `top..bottom` and `left..right` inclusive.
class VideoSink {
public:
    virtual ~VideoSink() = default;
    virtual void put(int row, int col, Cell c) = 0;             // one cell changed
    virtual void scroll(int top, int left, int bottom, int right, int n, bool up,
                        uint8_t fill) = 0;                      // region scrolled by n rows
    virtual void cursor(int row, int col) = 0;                  // cursor moved
    virtual void shape(int start, int end) = 0;                 // cursor shape changed
    virtual void rows_changed(int old_rows, int new_rows) = 0;  // font load switched row count
    virtual void teletype_text(uint8_t ch) { (void)ch; }        // teletype character (plain backend)
    virtual void bell() {}                                      // BEL through teletype or bip
    virtual void flush() {}                                     // push pending output to the device
};

class Video {
public:
    static constexpr int cols = 80;
    Video();

    void attach(VideoSink* s) { sink_ = s; } // nullptr: headless
    VideoSink* sink() const { return sink_; }

    // Adapter class as the display detection service reports it
    // (3..5 EGA, 9 VGA, other values cannot change the row count).
    int adapter() const { return adapter_; }
    void set_adapter(int a) { adapter_ = a; }

    int rows() const { return rows_; }
    void set_rows(int n);                         // resize (start-up, tests); clears new rows

    // Cursor position and shape (BIOS services 02h, 03h, 01h).
    void set_cursor(int row, int col);
    int cursor_row() const { return crow_; }
    int cursor_col() const { return ccol_; }
    void set_shape(int start, int end);
    int shape_start() const { return cstart_; }
    int shape_end() const { return cend_; }
    bool cursor_hidden() const { return (cstart_ & 0x20) != 0; }

    // Only page 0 exists; selecting it is accepted, any other page is ignored.
    void select_page(int page) { (void)page; }

    // Scroll a window up or down by n rows (n 0 clears it) with a fill attribute.
    void scroll_up(int top, int left, int bottom, int right, int n, uint8_t fill);
    void scroll_down(int top, int left, int bottom, int right, int n, uint8_t fill);

    // Write character and attribute `count` times from the cursor without moving it.
    void write_char_attr(uint8_t ch, uint8_t attr, int count);
    // Write character only `count` times from the cursor; cells keep their attribute.
    void write_char(uint8_t ch, int count);
    // Teletype output: CR, LF, BS, BEL handled; other characters written with the
    // cell's attribute and the cursor advanced; at the bottom right the screen scrolls.
    void teletype(uint8_t ch);

    // Load a ROM font: 8x8 gives 50 rows on VGA and 43 on EGA, the others 25.
    void load_font(Font f);

    void bell();   // audible bell through the sink; counted for tests
    int bells() const { return bells_; }
    void flush() { if (sink_) sink_->flush(); }

    const Cell& at(int row, int col) const { return cells_[row * cols + col]; }
    // The text of a row (code page 437 bytes), for tests and the headless helper.
    std::string row_text(int row) const;
    // Every row as UTF-8 text with trailing blanks removed, for test diagnostics.
    std::string dump() const;

private:
    void put(int row, int col, Cell c);
    bool in_screen(int row, int col) const { return row >= 0 && row < rows_ && col >= 0 && col < cols; }

    std::vector<Cell> cells_;
    int rows_ = 25;          // rows on screen
    int crow_ = 0, ccol_ = 0; // cursor
    int cstart_ = 6, cend_ = 7; // cursor scan lines
    int adapter_ = 9;        // display adapter class
    int bells_ = 0;          // bells sounded (tests)
    VideoSink* sink_ = nullptr;
};

// Code page 437 to Unicode (all 256 bytes, with the graphic forms of 0x00..0x1F and 0x7F).
char32_t cp437_to_unicode(uint8_t b);
// Unicode to code page 437; returns -1 when the character has no code page 437 form.
int unicode_to_cp437(char32_t u);
// Appends the UTF-8 form of `u` to `out`.
void append_utf8(std::string& out, char32_t u);
// What a terminal whose character set is not UTF-8 shows for a code page 437
// byte: ASCII as itself, - | + for the box characters, < ^ v > for the
// arrows, the base letter of an accented one (e for é), '.' for the rest.
char ascii_standin(uint8_t b);
// Whether the locale's character set is UTF-8: the first of LC_ALL,
// LC_CTYPE and LANG that is set and not empty names it; none is the C locale.
bool charset_is_utf8();

} // namespace kvt
