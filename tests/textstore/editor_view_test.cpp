// The editor's screen: the frame of each variant, the movement commands
// (with the window sliding under them), and the viewer's pick and browse
// modes of the listing view.
#include "tests/textstore/editor_fixture.h"

namespace kvt::test {
namespace {

const std::string rule80(80, static_cast<char>(0xC4));

TEST(EditorFrame, TitleHintAndBottomRowsPerVariant) {
    struct {
        Variant var;
        int crq;
        std::string title, sep, help;
    } cases[] = {
        {Variant::shell, 0, "\"PROG.SRC\"        " + std::string(menu1),
         std::string(35, '\xC4') + " Messages " + std::string(35, '\xC4'), ""},
        {Variant::viewer, 0, "\"PROG.ASM\"        [CTRL] [L]LABELS",
         std::string(35, '\xC4') + " Messages " + std::string(35, '\xC4'), ""},
        {Variant::viewer, 1, "\"PROG.ASM\"        [CTRL] [L]LABELS", rule80,
         "[ESC]CLOSE  [CR]FIX  [MOVE WITH ARROWS]"},
        {Variant::emulator, 0, "\"PROG.ASM\"        [CTRL] [L]LABELS", rule80,
         "[ESC]CLOSE  [CR]FIX  [MOVE WITH ARROWS]"},
    };
    for (const auto& c : cases) {
        EdRig rig(dos({"A"}), c.var);
        if (c.var != Variant::shell) rig.ls.intext(nullptr, rig.ls.lnmax, nolimit);
        rig.ed.crq = c.crq;
        rig.ed.init(menu1);
        EXPECT_EQ(rig.row(1), c.title);
        EXPECT_EQ(rig.attr(1, 1), attr_high);
        EXPECT_EQ(rig.row(24), c.sep);
        EXPECT_EQ(rig.row(25), c.help);
    }
}

// The shell's editor keeps the cursor's line number and column at the right
// end of its separator row, over the line characters only; the number stays
// true through slides of the window (60 lines over 300) and edits.
TEST(EditorFrame, SeparatorShowsLineAndColumn) {
    struct {
        const char* keys;
        const char* pos;
    } cases[] = {
        {"<Esc>", " LINE 1  COL 1 "},
        {"<Down*100><Right*4><Esc>", " LINE 101  COL 5 "},
        {"<CtrlEnd><Esc>", " LINE 300  COL 1 "},
        {"<CtrlEnd><Up*150><Esc>", " LINE 150  COL 1 "},
        {"<Down*70><Up*65><CtrlRight><Esc>", " LINE 6  COL 5 "},
        {"<Down*5><Ins><Down><Esc>", " LINE 7  COL 1 "},
        {"<Down*99><CtrlBS><CtrlBS><Down><Esc>", " LINE 101  COL 1 "},
        {"<Down*2><CtrlE><CtrlB>D<Down*3><Esc>", " LINE 4  COL 1 "},
        {"<Down*80><CtrlS><Down*3><CtrlE><Up*10><CtrlB>D<Esc>", " LINE 80  COL 1 "}, // on the line before the block
    };
    for (const auto& c : cases) {
        EdRig rig(numbered(300), Variant::shell, 60);
        rig.run(c.keys);
        std::string want = std::string(35, '\xC4') + " Messages " + std::string(35, '\xC4');
        std::string pos = c.pos;
        want.replace(79 - pos.size(), pos.size(), pos);
        EXPECT_EQ(rig.row(24), want) << c.keys;
    }
}

// Movement on a 60-line file: after the keys, the text on the first text
// row, the cursor's row and column, and the text on the cursor's row.
struct MoveCase {
    const char* name;
    int lines;       // file of lines L000..
    const char* keys;
    const char* top; // row 2
    int row, col;    // cursor at the last key (the Esc)
    const char* at;  // text on the cursor's row
};

class Movement : public ::testing::TestWithParam<MoveCase> {};

TEST_P(Movement, ScreenAfterKeys) {
    const MoveCase& c = GetParam();
    EdRig rig(numbered(c.lines));
    rig.run(std::string(c.keys) + "<Esc>");
    const Snapshot& s = rig.keys.shots.back();
    EXPECT_EQ(rig.row(2), c.top);
    EXPECT_EQ(s.row, c.row);
    EXPECT_EQ(s.col, c.col);
    EXPECT_EQ(rig.row(s.row), c.at);
    EXPECT_EQ(rig.row(24).substr(35, 10), " Messages ");
}

const MoveCase move_cases[] = {
    {"up_on_first_line", 60, "<Up>", "L000", 2, 1, "L000"},
    {"down_moves_cursor", 60, "<Down*3>", "L000", 5, 1, "L003"},
    {"down_on_last_row_scrolls", 60, "<Down*22>", "L001", 23, 1, "L022"},
    {"down_on_last_line", 3, "<Down*5>", "L000", 4, 1, "L002"},
    {"right_and_left", 60, "<Right*5><Left*2>", "L000", 2, 4, "L000"},
    {"right_stops_at_80", 60, "<Right*90>", "L000", 2, 80, "L000"},
    {"eol_and_sol", 60, "<CtrlRight>", "L000", 2, 5, "L000"},
    {"sol", 60, "<Right*7><CtrlLeft>", "L000", 2, 1, "L000"},
    {"pagedown_keeps_row", 60, "<Down*2><PgDn>", "L021", 4, 1, "L023"},
    {"pagedown_twice", 60, "<PgDn*2>", "L042", 2, 1, "L042"},
    {"pagedown_at_end_moves_to_last", 30, "<PgDn><PgDn>", "L021", 10, 1, "L029"},
    {"pagedown_then_pageup", 60, "<Down*2><PgDn><PgUp>", "L000", 4, 1, "L002"},
    {"pageup_near_top_shows_first", 60, "<Down*25><PgUp>", "L000", 2, 1, "L000"},
    {"home_and_end", 60, "<Down*5><End>", "L000", 23, 1, "L021"},
    {"end_then_home", 60, "<End><Home>", "L000", 2, 1, "L000"},
    {"end_on_short_file", 5, "<End>", "L000", 6, 1, "L004"},
    {"ctrl_end_far_centres", 60, "<CtrlEnd>", "L049", 12, 1, "L059"},
    {"ctrl_end_visible_moves_only", 10, "<CtrlEnd>", "L000", 11, 1, "L009"},
    {"ctrl_home", 60, "<CtrlEnd><CtrlHome>", "L000", 2, 1, "L000"},
};

INSTANTIATE_TEST_SUITE_P(Moves, Movement, ::testing::ValuesIn(move_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A long walk of the window (Ctrl+End, a search) looks for an Esc now and
// then and stops where it is; the keys typed before it stay queued.
TEST(EditorMoves, LongWalksStopAtATypedEsc) {
    struct { const char* name; const char* keys; const char* line; } cases[] = {
        {"end_of_file", "<CtrlEnd>X<Esc><Esc>", "XL4094"},
        {"string_search", "<CtrlL>ANONE<Enter>X<Esc><Esc>", "XL000"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        EdRig rig(numbered(20000));
        rig.run(c.keys);
        std::string after = rig.closed();
        size_t at = after.find(c.line);
        ASSERT_NE(at, std::string::npos);
        EXPECT_TRUE(at == 0 || after[at - 1] == '\n');
        EXPECT_EQ(after.find('X'), at) << "one X only";
        EXPECT_EQ(after.size(), numbered(20000).size() + 1);
        // The search was given up, not run to its end.
        for (const auto& shot : rig.keys.shots) EXPECT_EQ(shot.title.find("NOT FOUND"), std::string::npos);
    }
}

TEST(EditorMoves, EolOnFullAndEmptyLines) {
    EdRig rig(dos({std::string(80, 'X').c_str(), ""}));
    rig.run("<CtrlRight><Down><CtrlRight><Esc>");
    EXPECT_EQ(rig.keys.shots[1].col, 80);
    EXPECT_EQ(rig.keys.shots[3].col, 1);
}

TEST(EditorMoves, ShortFileLeavesRowsBlank) {
    EdRig rig(dos({"A", "B"}));
    pushkeys(rig.keys, "<Esc>");
    // Something on the screen first: the window rows below the text are cleared.
    rig.con.locate(1, 10);
    rig.con.bprintf("GARBAGE");
    rig.ed.edit(1, 0, 0);
    EXPECT_EQ(rig.row(3), "B");
    EXPECT_EQ(rig.row(4), "");
    EXPECT_EQ(rig.row(10), "");
}

// Windows of 60 lines over 300: moves slide the window both ways and the
// screen stays in step with the file.
TEST(EditorMoves, SlidingWindowKeepsScreenInStep) {
    EdRig rig(numbered(300), Variant::shell, 60);
    rig.run("<PgDn*6><Down*3><Up*30><CtrlEnd><PgUp*3><CtrlHome><Down*100><Esc>");
    const auto& s = rig.keys.shots;
    EXPECT_EQ(rig.row(2), "L079");
    EXPECT_EQ(rig.row(23), "L100");
    EXPECT_EQ(s.back().row, 23);
    // After Ctrl+End then three PgUp the top row shows the line 3 pages up.
    EXPECT_NE(rig.ls.root, nullptr);
    EXPECT_LE(rig.ls.nbr, 120u);
}

TEST(EditorMoves, SofAfterSlideReloadsFromStart) {
    EdRig rig(numbered(300), Variant::shell, 60);
    rig.run("<CtrlEnd><CtrlHome><Esc>");
    EXPECT_TRUE(rig.ls.root->sofile);
    EXPECT_EQ(rig.ls.org, nullptr);
    EXPECT_EQ(rig.row(2), "L000");
    EXPECT_EQ(rig.closed(), numbered(300)); // nothing changed, nothing rewritten wrongly
}

// The viewer: pick mode opens centred on the line at the offset and picks
// with Enter; browse mode ignores Enter; a missing listing is reported.
TEST(ListView, PickModeCentresAndPicks) {
    EdRig rig(numbered(100), Variant::emulator);
    pushkeys(rig.keys, "<Down><Enter>");
    uint32_t off = 50 * 6; // line L050
    EXPECT_EQ(rig.ed.visuasm(1, &rig.ls.stream, 1, off), 1);
    const Snapshot& open = rig.keys.shots[0];
    EXPECT_EQ(open.row, 12);
    EXPECT_EQ(rig.row(2), "L040");
    EXPECT_EQ(rig.ls.root->pos, 0u);
    // The picked line is the current line: one below the one shown first.
    EXPECT_EQ(rig.row(rig.keys.shots[1].row), "L051");
}

TEST(ListView, EmulatorWindowOfNineRows) {
    EdRig rig(numbered(100), Variant::emulator);
    rig.con.clmin = 15; // the debugger's listing area: rows 15..23
    pushkeys(rig.keys, "<PgDn><Esc>");
    EXPECT_EQ(rig.ed.visuasm(1, &rig.ls.stream, 1, 50 * 6), 0);
    const Snapshot& open = rig.keys.shots[0];
    EXPECT_EQ(open.row, 19);
    EXPECT_EQ(open.line(14).substr(0, 10), "\"PROG.ASM\"");
    EXPECT_EQ(open.line(15), "L046");
    EXPECT_EQ(open.line(19), "L050");
    EXPECT_EQ(open.line(23), "L054");
    EXPECT_EQ(open.line(25), "[ESC]CLOSE  [CR]FIX  [MOVE WITH ARROWS]");
    // PgDn: the line on the last row comes to the top, the cursor keeps its row.
    EXPECT_EQ(rig.keys.shots[1].row, 19);
    EXPECT_EQ(rig.row(15), "L054");
    EXPECT_EQ(rig.row(19), "L058");
}

TEST(ListView, PickModeEscReturnsZeroAndUnknownOffsetOpensOnLastLine) {
    EdRig rig(numbered(30), Variant::viewer);
    pushkeys(rig.keys, "<Esc>");
    EXPECT_EQ(rig.ed.visuasm(1, &rig.ls.stream, 1, 7), 0);
    EXPECT_EQ(rig.row(rig.keys.shots[0].row), "L029");
    // Reopened on the loaded listing with edit directly.
    pushkeys(rig.keys, "<Enter>");
    EXPECT_EQ(rig.ed.edit(0, 1, 12), 1);
    EXPECT_EQ(rig.row(rig.keys.shots[1].row), "L002");
}

TEST(ListView, BrowseModeIgnoresEnterAndTyping) {
    EdRig rig(numbered(10), Variant::viewer);
    pushkeys(rig.keys, "<Enter>abc<Ins><CtrlBS><Down><Esc>");
    EXPECT_EQ(rig.ed.visuasm(0, &rig.ls.stream, 1, 0), 0);
    EXPECT_EQ(rig.row(2), "L000");
    EXPECT_EQ(rig.row(3), "L001");
    EXPECT_EQ(rig.keys.shots.back().row, 3);
    EXPECT_EQ(rig.dir.read("PROG.ASM"), numbered(10));
}

TEST(ListView, MissingListingAndLoadOnly) {
    EdRig rig(numbered(10), Variant::emulator);
    rig.con.locate(1, 5);
    EXPECT_EQ(rig.ed.visuasm(0, nullptr, 1, 0), 2);
    EXPECT_EQ(rig.row(5), " ASM FILE NOT PRESENT OR NOT UP TO DATE");
    EXPECT_EQ(rig.video.bells(), 1);
    EXPECT_EQ(rig.ed.visuasm(0, &rig.ls.stream, 0, 0), 0);
    ASSERT_NE(rig.ls.root, nullptr);
    EXPECT_TRUE(rig.ls.root->sofile);
    EXPECT_EQ(rig.ls.nbr, 10u);
}

} // namespace
} // namespace kvt::test
