// The console library: screen primitives, the three message printers, the
// error beep, key-table and menu-key look-up, line input and the
// "operation running" line.
//
// Each program owns one Console. Its fields are the screen-geometry globals
// of the system; `variant` selects the per-program differences (which
// primitives exist, the bottom-row rule of bprintf, the forms of pexec,
// command playback). Rows and columns are counted from 1, except in out_l.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "platform/video.h"

namespace kvt {

// The program a console belongs to.
enum class Variant { shell, viewer, emulator, printer, assembler };

struct Console {
    Console(Video& v, Keyboard& k, Variant var);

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
    const char* dline = nullptr; // separator row text of the editor frame (80 characters)

    // Command playback (emulator): recorded parse results.
    std::vector<uint16_t> acom; // recorded menu choices
    size_t pcom = 0;            // index of the next value in acom
    int maxcom = 0;             // values left
    int csc = 1, csl = 1;       // cursor column and row when playback ends

    // Start-up: page 0, save the cursor shape, detect the adapter.
    void start();

    void locate(int x, int y);
    void clrfde(int line, int end);
    void cursor_off();
    void cursor_on();
    void scroll_up(int n);
    void scroll_down(int n);
    void scroll(int n);
    void clrwin();
    void setlines(int n);
    int bprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int iprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int hprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void bip();
    void out_l(int attr, std::string_view text, int row);
    void aff_l(std::string_view text, int line, int attr);

    int com_handle(const uint16_t* com_table);
    int parse(const char* table);
    int getline(char* l, int max, int f);
    void pexec();
    void pexec(const char* s);
};

} // namespace kvt
