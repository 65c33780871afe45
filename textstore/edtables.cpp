// The editor's key tables and the parallel handler tables of each variant:
// the main command table, the label sub-menu and the block sub-menu.
#include <iterator>

#include "textstore/editor.h"

namespace kvt {

const uint16_t table1[26] = {
    key::Left,          // 0
    key::Right,         // 1
    key::CtrlLeft,      // 2
    key::CtrlRight,     // 3
    key::PgUp,          // 4
    key::PgDn,          // 5
    key::Ins,           // 6
    key::Del,           // 7
    key::Up,            // 8
    key::Down,          // 9
    key::CtrlHome,      // 10
    key::Tab,           // 11
    key::Backspace,     // 12
    key::Home,          // 13
    key::CtrlEnd,       // 14
    key::Enter,         // 15
    key::CtrlW,         // 16
    key::End,           // 17
    key::CtrlBackspace, // 18
    key::CtrlE,         // 19
    key::CtrlS,         // 20
    key::CtrlL,         // 21
    key::CtrlR,         // 22
    key::Esc,           // 23
    key::CtrlB,         // 24
    0,
};

const handler func1_viewer[25] = {
    &Editor::left,     // 0 Left
    &Editor::right,    // 1 Right
    &Editor::sol,      // 2 Ctrl+Left
    &Editor::eol,      // 3 Ctrl+Right
    &Editor::pageup,   // 4 PgUp
    &Editor::pagedown, // 5 PgDn
    &Editor::dummy,    // 6 Ins
    &Editor::dummy,    // 7 Del
    &Editor::up,       // 8 Up
    &Editor::down,     // 9 Down
    &Editor::sof,      // 10 Ctrl+Home
    &Editor::dummy,    // 11 Tab
    &Editor::dummy,    // 12 Backspace
    &Editor::sos,      // 13 Home
    &Editor::endof,    // 14 Ctrl+End
    &Editor::dummy,    // 15 Enter (picks a line in pick mode: the loop ends)
    &Editor::dummy,    // 16 Ctrl+W
    &Editor::eos,      // 17 End
    &Editor::dummy,    // 18 Ctrl+Backspace
    &Editor::dummy,    // 19 Ctrl+E
    &Editor::dummy,    // 20 Ctrl+S
    &Editor::label,    // 21 Ctrl+L
    &Editor::dummy,    // 22 Ctrl+R
    &Editor::dummy,    // 23 Esc (the loop ends)
    &Editor::dummy,    // 24 Ctrl+B
};

const handler func1_shell[25] = {
    &Editor::left,       // 0 Left
    &Editor::right,      // 1 Right
    &Editor::sol,        // 2 Ctrl+Left
    &Editor::eol,        // 3 Ctrl+Right
    &Editor::pageup,     // 4 PgUp
    &Editor::pagedown,   // 5 PgDn
    &Editor::insline,    // 6 Ins
    &Editor::delchr,     // 7 Del
    &Editor::up,         // 8 Up
    &Editor::down,       // 9 Down
    &Editor::sof,        // 10 Ctrl+Home
    &Editor::tab,        // 11 Tab
    &Editor::backsp,     // 12 Backspace
    &Editor::sos,        // 13 Home
    &Editor::endof,      // 14 Ctrl+End
    &Editor::newline,    // 15 Enter
    &Editor::dummy,      // 16 Ctrl+W
    &Editor::eos,        // 17 End
    &Editor::delline,    // 18 Ctrl+Backspace
    &Editor::markend,    // 19 Ctrl+E
    &Editor::markstart,  // 20 Ctrl+S
    &Editor::label,      // 21 Ctrl+L
    &Editor::errnav,     // 22 Ctrl+R
    &Editor::dummy,      // 23 Esc (the loop ends)
    &Editor::blockmenu,  // 24 Ctrl+B
};

static_assert(std::size(table1) - 1 == std::size(func1_viewer));
static_assert(std::size(table1) - 1 == std::size(func1_shell));

const uint16_t table2[7] = {'F', 'A', 'R', 'f', 'a', 'r', 0};

const handler func2_viewer[6] = {
    &Editor::labfield, // F
    &Editor::dummy,    // A
    &Editor::dummy,    // R
    &Editor::labfield, // f
    &Editor::dummy,    // a
    &Editor::dummy,    // r
};

const handler func2_shell[6] = {
    &Editor::labfield, // F
    &Editor::findall,  // A
    &Editor::replace,  // R
    &Editor::labfield, // f
    &Editor::findall,  // a
    &Editor::replace,  // r
};

static_assert(std::size(table2) - 1 == std::size(func2_viewer));
static_assert(std::size(table2) - 1 == std::size(func2_shell));

const uint16_t table3[13] = {'H', 'C', 'M', 'D', 'S', 'I', 'h', 'c', 'm', 'd', 's', 'i', 0};

const handler func3[12] = {
    &Editor::bkhide,   // H
    &Editor::bkcopy,   // C
    &Editor::bkmove,   // M
    &Editor::bkdel,    // D
    &Editor::bksave,   // S
    &Editor::bkimport, // I
    &Editor::bkhide,   // h
    &Editor::bkcopy,   // c
    &Editor::bkmove,   // m
    &Editor::bkdel,    // d
    &Editor::bksave,   // s
    &Editor::bkimport, // i
};

static_assert(std::size(table3) - 1 == std::size(func3));

} // namespace kvt
