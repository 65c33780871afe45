// The console library: screen primitives, the three message printers, the
// error beep, key-table and menu-key look-up, line input and the
// "operation running" line.
//
// Each program owns one Console. Its fields are the screen-geometry globals
// of the system; `variant` selects the per-program differences (which
// primitives exist, the bottom-row rule of bprintf, the forms of pexec,
// command playback). Rows and columns are counted from 1, except in out_l.
// Every call goes straight to the video services: nothing is buffered here.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <string_view>
#include <vector>

#include "console/help.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace kvt {

// The program a console belongs to.
enum class Variant { shell, viewer, emulator, printer, assembler };

// Text attributes of the system.
constexpr uint8_t attr_normal = 0x07;  // light grey on black
constexpr uint8_t attr_inverse = 0x70; // black on light grey
constexpr uint8_t attr_high = 0x0F;    // bright white on black

// Groups of primitives by the programs that carry them.
enum class Primitive {
    basic,  // locate, cursor_off, cursor_on, bprintf, bip: every program
    screen, // the other screen primitives, printers, keys and menus: all but the assembler
    rows,   // out_l, aff_l: all but the printer and the assembler
    lines,  // setlines, clrwin: shell, printer, viewer
};

// Whether a program of variant `v` carries the primitives of group `p`.
constexpr bool carries(Variant v, Primitive p) {
    switch (p) {
    case Primitive::basic: return true;
    case Primitive::screen: return v != Variant::assembler;
    case Primitive::rows: return v != Variant::printer && v != Variant::assembler;
    case Primitive::lines:
        return v == Variant::shell || v == Variant::printer || v == Variant::viewer;
    }
    return false;
}

// A BIOS key code reduced the way every reader of keys sees it: the character
// when it is non-zero, else the full code (scan code x 256).
constexpr int reduce_key(uint16_t code) { return (code & 0xFF) ? (code & 0xFF) : code; }

struct Console {
    Console(Video& v, Keyboard& k, Variant var);
    Console(const Console&) = delete;            // dline points into this object
    Console& operator=(const Console&) = delete;

    Video& video;        // page 0 of the screen
    Keyboard& kbd;       // key source
    Variant variant;     // which program this console serves

    int clmin = 2;       // first row of the work area
    int clmax = 23;      // last row of the work area (23, 41 or 48)
    int carte = 9;       // display adapter class (3..5 EGA, 9 VGA)
    int scrmode = 1;     // 1: 25 rows, 2: 43 or 50 rows (shell, printer, viewer)
    int dc = 6, fc = 7;  // cursor scan lines found at start
    int adc = 6, afc = 7;// cursor scan lines cursor_on shows
    int beep = 1;        // error beep switch
    int l_state = 0;     // emulator: non-zero while commands are played back
    int msgtop = 2;      // top row of the bprintf message region
    const char* dline;   // separator row text of the editor frame (80 characters)
    HelpSource help;     // what F1 shows at the current place (console/help.h); empty: none

    // Command playback (emulator): recorded parse results.
    std::vector<uint16_t> acom; // recorded menu choices
    size_t pcom = 0;            // index of the next value in acom
    int maxcom = 0;             // values left
    int csc = 1, csl = 1;       // cursor column and row when playback ends

    // Start-up: page 0, save the cursor shape, detect the adapter, and set
    // clmin/msgtop as the program does (shell 2; emulator and printer the
    // cursor's row; viewer 2).
    void start();
    // clmax from the row count a program receives on its command line: the
    // count - 2 on an EGA, or on a VGA when the count exceeds 25; else 23.
    void set_rows_from_args(int rows);

    // Screen primitives.
    void locate(int x, int y);       // column x 1..80, row y 1..
    void clrfde(int line, int end);  // clear rows line..end, unless line > clmax
    void cursor_off();
    void cursor_on();
    void scroll_up(int n);           // rows n..clmax up one
    void scroll_down(int n);         // rows n..clmax down one
    void scroll(int n);              // rows n..clmax+2 up one
    void clrwin();                   // clear rows clmin..clmax+2
    void setlines(int n);            // switch to 25 or 43/50 rows
    void clreol();                   // clear from the cursor to the end of its row

    // Message printers and the error beep.
    int bprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int iprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int hprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void bip();

    // Whole-row output: out_l takes a row counted from 0, aff_l from 1.
    void out_l(int attr, std::string_view text, int row);
    void aff_l(std::string_view text, int line, int attr);

    // Keys and menus.
    int readkey();                               // waits; the reduced key code
    int com_handle(const uint16_t* com_table);   // 0xFF00 + index, or the character
    int parse(const char* table);                // position in table, or 0xFF
    // The same, with F1 showing `page` while the key is awaited.
    int com_handle(const uint16_t* com_table, const HelpPage& page);
    int parse(const char* table, const HelpPage& page);
    // The help box over the screen until Esc; the screen comes back as it was.
    void showhelp(const HelpText& text);
    int getline(char* l, int max, int f);        // 0 Enter, 1 Esc on empty text
    void pexec();                                // " In progress..." line
    void pexec(const char* s);                   // "<s> IN PROGRESS..." line

private:
    uint16_t wait_key();  // shows what was written, then waits for a key
    int print(uint8_t attr, bool message_rule, const char* fmt, va_list ap);
    void note_status(std::string_view text); // a status becomes the closing line
    std::array<char, 81> dline_text_{}; // storage of dline
    bool inhelp_ = false;               // the help box is up: F1 does nothing more
};

} // namespace kvt
