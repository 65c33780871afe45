// The full-screen editor on the line-store window, in its two variants.
//
// The viewer (listing viewer and emulator, store `as` = 0) browses a listing
// read-only: movement, label search, and picking a line. The editor (shell,
// `as` = 1) adds typing into the line buffer, line insertion and deletion,
// block commands, string search and replace, and the step-through of the
// assembler's errors. Which variant runs follows the console's program
// variant; whether the text may change follows the store's `as` switch.
//
// Every key goes through the command table `table1` to a handler of `func1`
// (the variant's column); every handler takes the current line and returns
// the new current line. The current line is edited in `buff_l` and stored
// into the window only when a handler that can leave the line runs, or when
// the editor ends.
//
// One Editor holds the editor's module globals; each program owns one, on
// its console and its line store.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/keytable.h"
#include "console/window11.h"
#include "platform/dosname.h"
#include "textstore/linestore.h"

namespace kvt {

struct Editor;

// A command handler: current line in, new current line out.
using handler = line* (Editor::*)(line*);

// Which program the editor serves (decides the frame, the tables and the
// label field).
enum class EditorKind {
    shell,    // the shell's editor of source files
    viewer,   // the listing viewer's viewer of listings
    emulator, // the emulator's viewer of its listing window
};

// One record of the assembler's error list, in file order. Its line is
// tied to it: the store moves its offset with every edit (LineStore::ties).
struct errrec {
    uint32_t offset;      // file offset of the source line in error, as the .ERR gave it
    size_t tie;           // index of its offset as edits moved it, in the store's ties
    std::string text;     // message, at most 79 characters
    errrec* next;         // following error; null on the last
    errrec* previous;     // preceding error; null on the first
};

// Command hints and sub-menus.
inline constexpr const char* menu1 = "[CTRL] [L]LABELS  [S]BK.START  [E]BK.END  [B]BLOCK  [R]ERROR";
inline constexpr const char* menu2 = "LABEL: [F] FIND IN LAB.FIELD  [A]FIND ALL  [R]REPLACE";
inline constexpr const char* menu3 = "BLOCK : [H]HIDE [C]COPY [M]MOVE [D]DELETE [S]SAVE [I]IMPORT";
inline constexpr const char* errhint = "[ESC]EDIT";

constexpr int linemax = 80; // characters a text line holds

struct Editor {
    Editor(Console& c, LineStore& s);
    ~Editor();                       // frees the error list
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    Console& con;                    // screen and keyboard
    LineStore& ls;                   // the window being edited or viewed
    EditorKind kind;                 // program variant (from the console's variant)

    int cc = 1;                      // cursor column, 1..80
    int cl = 2;                      // screen row of the current line, clmin..clmax
    int len = 0;                     // length of the text in buff_l
    int crq = 0;                     // pick-a-line mode (viewer): Enter ends and picks
    line* pickline = nullptr;        // the line Enter picked last (valid until the window moves)
    // Marks drawn on a copy of each line as the viewer shows it (the
    // emulator's listing window marks the PC's and the breakpoints' lines);
    // the line itself stays as read.
    std::function<void(const line*, char* row)> mark;
    char markbuf[83] = {};           // the copy shown
    std::string_view shown(const line* p);
    int lchange = 0;                 // -1 while buff_l holds changes not yet stored
    int f = 0;                       // a search match is being shown
    char buff_l[83] = {};            // line buffer of the current line (80 characters + NUL used)
    const handler* func1;            // handlers of table1, this variant's column
    const handler* func2;            // handlers of table2 (label sub-menu)

    // Current file's name parts (DOS form): the title shows name and
    // extension; the listing, object and error files and saved blocks are
    // built from all four. The emulator's viewer knows only the name.
    DosPart<MAXDRIVE> drive;         // "C:"
    DosPart<MAXDIR> dir;             // "\WORK\" (with both backslashes)
    DosPart<MAXFILE> file;           // base name, capitals
    DosPart<MAXEXT> ext;             // ".SRC"

    // Assembly error list (shell).
    errrec* errhead = nullptr;       // first error; null when there is none
    errrec* errcur = nullptr;        // error shown, or last shown
    int errnum = 1;                  // number of the error shown, from 1
    int errmode = 0;                 // 1 while error mode is on
    bool errread = false;            // the list of the text loaded now was read (its lines tied)
    uint32_t errloads = 0;           // the store's `loads` when it was read
    bool errstale = false;           // the .ERR was older than the source when it was read
    int posfrom = 80;                // first separator column the line/column text used (0-based)

    // The shell's file chooser for the block import: gets the pattern
    // ("*.SRC") and returns the DOS path chosen, or nothing when the user
    // cancelled. Empty: the import does nothing.
    std::function<std::optional<std::string>(std::string_view pattern)> choosefile;

    // Frame, display, centring (editor display).
    void init(const char* menu);
    line* dspscr(line* adr, int line);
    line* centre(line* t);
    void redraw(line* cur);          // window from cl-clmin lines above cur, cur keeping its row
    void showpos(const line* cur);   // shell: line number and column at the separator row's right end

    // Movement commands.
    line* left(line* p);
    line* right(line* p);
    line* sol(line* p);
    line* eol(line* p);
    line* up(line* p);
    line* down(line* p);
    line* pageup(line* p);
    line* pagedown(line* p);
    line* sos(line* p);
    line* eos(line* p);
    line* sof(line* p);
    line* endof(line* p);
    // True every few thousand steps of a long walk of the window when an Esc
    // was typed (other keys stay queued) or input ended: the walk stops.
    bool walk_stopped(uint32_t step);
    line* dummy(line* p) { return p; }

    // Command loop.
    int edit(int a, int c, uint32_t l);
    line* funct(handler fct, line* ln);

    // Line editing (shell).
    void inschr(int c, int n, line* p);
    line* tab(line* p);
    line* backsp(line* p);
    line* delchr(line* p);
    bool storeline(line* p);         // false when memory ran out (the change stays in buff_l)
    line* insline(line* p);
    line* newline(line* p);
    line* delline(line* p);

    // Listing view: loads the listing on `s` (the store's stream, or null
    // when there is none) and runs the viewer when `e` is set.
    int visuasm(int i, DosFile* s, int e, uint32_t p);

    // Block commands (shell).
    line* markstart(line* p);
    line* markend(line* p);
    line* blockmenu(line* p);
    line* bkhide(line* p);
    line* bkcopy(line* p);
    line* bkdel(line* p);
    line* bkmove(line* p);
    line* bksave(line* p);
    line* bkimport(line* p);

    // Label and string search.
    line* label(line* p);
    line* labfield(line* p);
    line* findall(line* p);
    line* replace(line* p);

    // Assembly error navigation (shell).
    void readerr();                  // reads the .ERR list of the current file and ties it to its lines
    line* showerr(int n, line* p);
    line* errnav(line* p);
    void freeerr();                  // frees the list; the next edit reads the .ERR again

    HelpText helpnow() const;        // the help of the editor's state now (F1)

    // Helpers shared by the commands.
    bool viewer() const { return kind != EditorKind::shell; }
    int labeloffset() const { return viewer() ? 16 : 0; }
    line* fwd(line* p);              // step forward: pdls, null at the end of the file
    line* back(line* p);             // step back: pdlp, null at the start of the file
    line* reload();                  // stf; an empty file gives its one empty line
    line* changedfile();             // the file loaded again after a change by another program; null when it cannot be
    void loadbuf(const line* p);     // current line's text into buff_l
    std::string dospath(std::string_view e) const; // current file with extension e
    void title(const char* text);    // text at column 19 of the title row, rest cleared
    void waitesc();                  // bip and read keys until Esc

private:
    bool search(line*& cur, const char* what, const char* repl);
    void notfound(const char* msg);  // message at the title row, waits for Esc
    line* endsearch();               // window from the file's start, cursor on its first line
    uint32_t insertlines(line* after, DosFile& src, uint32_t upto, bool samefile);
    bool isinline(handler fct) const;
};

// Command table of the editor: 25 keys in handler-table order, then 0.
constexpr size_t table1_size = 25;
extern const std::array<uint16_t, table1_size + 1> table1;
// Label sub-menu keys, block sub-menu keys (each ended by 0).
extern const std::array<uint16_t, 7> table2;
extern const std::array<uint16_t, 13> table3;

// Handler tables, indexed like the key tables: one column per variant.
extern const std::array<handler, table1_size> func1_viewer;
extern const std::array<handler, table1_size> func1_shell;
extern const std::array<handler, 6> func2_viewer;
extern const std::array<handler, 6> func2_shell;
extern const std::array<handler, 12> func3;

// The positions of table1's keys, as com_handle returns them (0xFF00 + the
// position); the table's definition checks that each holds its key.
enum : int {
    k_left = 0xFF00, // Left
    k_right,         // Right
    k_ctrl_left,     // Ctrl+Left
    k_ctrl_right,    // Ctrl+Right
    k_pgup,          // PgUp
    k_pgdn,          // PgDn
    k_ins,           // Ins
    k_del,           // Del
    k_up,            // Up
    k_down,          // Down
    k_ctrl_home,     // Ctrl+Home
    k_tab,           // Tab
    k_backspace,     // Backspace
    k_home,          // Home
    k_ctrl_end,      // Ctrl+End
    k_enter,         // Enter
    k_ctrl_w,        // Ctrl+W
    k_end,           // End
    k_ctrl_backspace, // Ctrl+Backspace
    k_ctrl_e,        // Ctrl+E
    k_ctrl_s,        // Ctrl+S
    k_ctrl_l,        // Ctrl+L
    k_ctrl_r,        // Ctrl+R
    k_esc,           // Esc
    k_ctrl_b,        // Ctrl+B
};
static_assert(k_ctrl_b - k_left + 1 == int(table1_size), "one name per position");

// The editor's F1 help pages.
extern const HelpPage editor_help;  // the shell's editor
extern const HelpPage errmode_help; // its error mode
extern const HelpPage viewer_help;  // the listing viewer
extern const HelpPage pick_help;    // a listing shown to pick a line
extern const HelpPage block_help;   // the block sub-menu
extern const HelpPage label_help;   // the label sub-menu
extern const HelpPage labelview_help; // the viewers' label sub-menu (F only)

} // namespace kvt
