// The editor's key tables, each written once as rows of a key and its
// handler in each variant: the main command table, the label sub-menu and
// the block sub-menu. The key arrays com_handle reads and the handler arrays
// indexed like them are generated from the rows.
#include "console/keytable.h"
#include "textstore/editor.h"

namespace kvt {

namespace {

// One key of a table and what it does in the viewers and in the shell.
struct EditorKey {
    uint16_t key;   // key code as com_handle compares it
    handler viewer; // listing viewer and emulator
    handler shell;  // the shell's editor
};

constexpr EditorKey rows1[] = {
    {key::Left, &Editor::left, &Editor::left},
    {key::Right, &Editor::right, &Editor::right},
    {key::CtrlLeft, &Editor::sol, &Editor::sol},
    {key::CtrlRight, &Editor::eol, &Editor::eol},
    {key::PgUp, &Editor::pageup, &Editor::pageup},
    {key::PgDn, &Editor::pagedown, &Editor::pagedown},
    {key::Ins, &Editor::dummy, &Editor::insline},
    {key::Del, &Editor::dummy, &Editor::delchr},
    {key::Up, &Editor::up, &Editor::up},
    {key::Down, &Editor::down, &Editor::down},
    {key::CtrlHome, &Editor::sof, &Editor::sof},
    {key::Tab, &Editor::dummy, &Editor::tab},
    {key::Backspace, &Editor::dummy, &Editor::backsp},
    {key::Home, &Editor::sos, &Editor::sos},
    {key::CtrlEnd, &Editor::endof, &Editor::endof},
    {key::Enter, &Editor::dummy, &Editor::newline}, // the viewer's pick ends the loop
    {key::CtrlW, &Editor::dummy, &Editor::dummy},
    {key::End, &Editor::eos, &Editor::eos},
    {key::CtrlBackspace, &Editor::dummy, &Editor::delline},
    {key::CtrlE, &Editor::dummy, &Editor::markend},
    {key::CtrlS, &Editor::dummy, &Editor::markstart},
    {key::CtrlL, &Editor::label, &Editor::label},
    {key::CtrlR, &Editor::dummy, &Editor::errnav},
    {key::Esc, &Editor::dummy, &Editor::dummy}, // the loop ends
    {key::CtrlB, &Editor::dummy, &Editor::blockmenu},
};

constexpr EditorKey rows2[] = {
    {'F', &Editor::labfield, &Editor::labfield},
    {'A', &Editor::dummy, &Editor::findall},
    {'R', &Editor::dummy, &Editor::replace},
    {'f', &Editor::labfield, &Editor::labfield},
    {'a', &Editor::dummy, &Editor::findall},
    {'r', &Editor::dummy, &Editor::replace},
};

// The block commands need the text that may change: one column serves both.
struct BlockKey {
    uint16_t key; // key code as com_handle compares it
    handler run;  // the command
};

constexpr BlockKey rows3[] = {
    {'H', &Editor::bkhide}, {'C', &Editor::bkcopy}, {'M', &Editor::bkmove},
    {'D', &Editor::bkdel},  {'S', &Editor::bksave}, {'I', &Editor::bkimport},
    {'h', &Editor::bkhide}, {'c', &Editor::bkcopy}, {'m', &Editor::bkmove},
    {'d', &Editor::bkdel},  {'s', &Editor::bksave}, {'i', &Editor::bkimport},
};

} // namespace

constexpr std::array<uint16_t, table1_size + 1> table1 = keys_of(rows1);
constexpr std::array<handler, table1_size> func1_viewer = column_of<&EditorKey::viewer>(rows1);
constexpr std::array<handler, table1_size> func1_shell = column_of<&EditorKey::shell>(rows1);

constexpr std::array<uint16_t, 7> table2 = keys_of(rows2);
constexpr std::array<handler, 6> func2_viewer = column_of<&EditorKey::viewer>(rows2);
constexpr std::array<handler, 6> func2_shell = column_of<&EditorKey::shell>(rows2);

constexpr std::array<uint16_t, 13> table3 = keys_of(rows3);
constexpr std::array<handler, 12> func3 = column_of<&BlockKey::run>(rows3);

// Each named position holds its key: a row moved out of place fails here.
namespace {
constexpr bool holds(int pos, uint16_t k) { return table1[size_t(pos - table_key(0))] == k; }
} // namespace
static_assert(holds(k_left, key::Left) && holds(k_right, key::Right));
static_assert(holds(k_ctrl_left, key::CtrlLeft) && holds(k_ctrl_right, key::CtrlRight));
static_assert(holds(k_pgup, key::PgUp) && holds(k_pgdn, key::PgDn));
static_assert(holds(k_ins, key::Ins) && holds(k_del, key::Del));
static_assert(holds(k_up, key::Up) && holds(k_down, key::Down));
static_assert(holds(k_ctrl_home, key::CtrlHome) && holds(k_tab, key::Tab));
static_assert(holds(k_backspace, key::Backspace) && holds(k_home, key::Home));
static_assert(holds(k_ctrl_end, key::CtrlEnd) && holds(k_enter, key::Enter));
static_assert(holds(k_ctrl_w, key::CtrlW) && holds(k_end, key::End));
static_assert(holds(k_ctrl_backspace, key::CtrlBackspace) && holds(k_ctrl_e, key::CtrlE));
static_assert(holds(k_ctrl_s, key::CtrlS) && holds(k_ctrl_l, key::CtrlL));
static_assert(holds(k_ctrl_r, key::CtrlR) && holds(k_esc, key::Esc));
static_assert(holds(k_ctrl_b, key::CtrlB) && table1[table1_size] == 0);

static_assert(table_is(table2, "FARfar"));
static_assert(table_is(table3, "HCMDSIhcmdsi"));

} // namespace kvt
