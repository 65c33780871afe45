// Key scripts run through the shell's editor, with the file expected on disk
// afterwards: typing, the line buffer, line insertion and deletion, the
// block commands and search and replace. One runner over a table of cases.
#include "tests/textstore/editor_fixture.h"

namespace kvt::test {
namespace {

struct ScriptCase {
    const char* name;
    std::string before;   // file on disk when the editor starts
    const char* keys;     // key script, ending with Esc
    std::string after;    // file on disk once the store is closed
};

const std::string a80(80, 'A');
const std::string a78(78, 'A');

class EditScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(EditScript, FileAfterwards) {
    const ScriptCase& c = GetParam();
    EdRig rig(c.before);
    rig.run(c.keys);
    EXPECT_EQ(rig.closed(), c.after);
}

const ScriptCase script_cases[] = {
    // Typing and the line buffer.
    {"type_past_end_pads", dos({"ABC", "DEF"}), "<Right*9>X<Down><Esc>",
     dos({"ABC      X", "DEF"})},
    {"trailing_spaces_dropped", dos({"ABC", "DEF"}), "<CtrlRight>   <Down><Esc>", dos({"ABC", "DEF"})},
    {"insert_moves_rest_right", dos({"ABCD"}), "<Right*2>xy<Esc>", dos({"ABxyCD"})},
    {"full_line_refuses_typing", dos({a80.c_str(), "B"}), "X<CtrlRight>Y<Down><Esc>",
     dos({a80.c_str(), "B"})},
    {"tab_refused_when_not_all_fits", dos({a78.c_str()}), "<Tab><Esc>", dos({a78.c_str()})},
    {"tab_to_next_stop", dos({"AB"}), "<Tab>x<Right*4><Tab>y<Esc>", dos({"        xAB     y"})},
    {"backspace_and_delete", dos({"ABCDE"}), "<Right*2><BS><Del><Esc>", dos({"ADE"})},
    {"backspace_past_end_only_moves", dos({"AB"}), "<Right*5><BS>x<Esc>", dos({"AB  x"})},
    {"empty_file_gets_typed_line", "", "HELLO<Esc>", "HELLO"},
    // Line insertion and deletion.
    {"enter_mid_line_opens_below", dos({"ABCDEF", "GHI"}), "<Right*3><Enter>Z<Esc>",
     dos({"ABCDEF", "Z", "GHI"})},
    {"enter_on_last_line", dos({"A", "B"}), "<Down><Enter>C<Esc>", dos({"A", "B", "C"})},
    {"ins_opens_above", dos({"A", "B"}), "<Down><Ins>X<Esc>", dos({"A", "X", "B"})},
    {"ins_on_first_line", dos({"A", "B"}), "<Ins>X<Esc>", dos({"X", "A", "B"})},
    {"delete_only_line_leaves_empty_one", dos({"ONLY"}), "<CtrlBS><Esc>", dos({""})},
    {"delete_middle_line", dos({"A", "B", "C"}), "<Down><CtrlBS>X<Esc>", dos({"A", "XC"})},
    {"delete_last_line_moves_up", dos({"A", "B", "C"}), "<Down*2><CtrlBS>X<Esc>", dos({"A", "XB"})},
    {"delete_first_line", dos({"A", "B"}), "<CtrlBS>X<Esc>", dos({"XB"})},
    {"bare_lf_file_keeps_its_ends", "A\nB\nC\n", "<Down>X<Down><Enter>N<Esc>", "A\nXB\nC\nN\n"},
    // Blocks.
    {"block_lines_refuse_editing", dos({"A", "BB", "C"}),
     "<Down><CtrlS>X<Del><BS><Enter><CtrlBS><Ins><Esc>", dos({"A", "BB", "C"})},
    {"hidden_block_is_editable", dos({"A", "BB", "C"}), "<Down><CtrlS><CtrlB>HX<Esc>",
     dos({"A", "XBB", "C"})},
    {"copy_rest_of_file", dos({"A", "B", "C", "D"}), "<Down><CtrlS><CtrlB>C<Esc>",
     dos({"A", "B", "C", "D", "B", "C", "D"})},
    {"copy_with_cursor_inside_block", dos({"A", "B", "C", "D", "E"}),
     "<Down><CtrlS><Down><CtrlE><Up><CtrlB>C<Esc>", dos({"A", "B", "C", "D", "B", "C", "E"})},
    {"copy_after_target_line", dos({"A", "B", "C", "D"}), "<CtrlS><CtrlE><Down*3><CtrlB>c<Esc>",
     dos({"A", "B", "C", "D", "A"})},
    {"copy_keeps_block_bounds", dos({"A", "B", "C"}),
     "<Down><CtrlS><CtrlE><Up><CtrlB>C<CtrlB>C<Esc>", dos({"A", "B", "B", "B", "C"})},
    {"copy_after_last_line_without_line_end", "A\r\nB\r\nC", "<Down><CtrlS><CtrlB>C<Esc>",
     dos({"A", "B", "C", "B", "C"})},
    {"copy_block_ending_without_line_end", "A\r\nB", "<Down><CtrlS><CtrlHome><CtrlB>C<Esc>",
     "A\r\nB\r\nB"},
    {"end_without_start_marks_from_top", dos({"A", "B", "C", "D"}), "<Down><CtrlE><CtrlB>D<Esc>",
     dos({"C", "D"})},
    {"delete_whole_file_block", dos({"A", "B", "C"}), "<CtrlS><CtrlB>D<Esc>", ""},
    {"delete_block_to_end", dos({"A", "B", "C"}), "<Down><CtrlS><CtrlB>D<Esc>", dos({"A"})},
    {"delete_middle_block_then_type", dos({"A", "B", "C", "D"}),
     "<Down><CtrlS><Down><CtrlE><CtrlB>DX<Esc>", dos({"XA", "D"})},
    {"move_block_down", dos({"A", "B", "C", "D", "E"}), "<Down><CtrlS><Down><CtrlE><Down><CtrlB>M<Esc>",
     dos({"A", "D", "B", "C", "E"})},
    {"move_block_up", dos({"A", "B", "C", "D", "E"}), "<Down*3><CtrlS><CtrlE><Up*3><CtrlB>m<Esc>",
     dos({"A", "D", "B", "C", "E"})},
    {"block_command_without_block", dos({"A"}), "<CtrlB>D<F2>x<Esc>X<Esc>", dos({"XA"})},
    // Search and replace.
    {"replace_twice", dos({"AB AB"}), "<CtrlL>RAB<Enter>XYZ<Enter><Enter><Enter><Esc><Esc>",
     dos({"XYZ XYZ"})},
    {"replace_skip_then_replace", dos({"AB AB"}), "<CtrlL>RAB<Enter>XYZ<Enter> <Enter><Esc><Esc>",
     dos({"AB XYZ"})},
    {"replace_refused_past_80", dos({(std::string(78, 'A') + "B").c_str(), "B"}),
     "<CtrlL>RB<Enter>XYZ<Enter><Enter><Enter><Esc><Esc>",
     dos({(std::string(78, 'A') + "B").c_str(), "XYZ"})},
    {"replace_is_case_sensitive", dos({"ab AB"}), "<CtrlL>rAB<Enter>Q<Enter><Enter><Esc><Esc>",
     dos({"ab Q"})},
    {"search_stops_on_match_line", dos({"X", "Y AB", "Z"}), "<CtrlL>AAB<Enter><Esc>*<Esc>",
     dos({"X", "Y *AB", "Z"})},
    {"search_not_found_ends_at_top", dos({"X", "Y"}), "<Down><CtrlL>AQQ<Enter><Esc>*<Esc>",
     dos({"*X", "Y"})},
    // TABs kept in the unchanged start and end of a line, also when the
    // line ends in blanks that the store strips (those go, TAB or space).
    {"tab_line_ending_in_tab_typed_into", dos({"\tLDAA\t#1\t* C\t", "X"}), "<Right*2>!<Down><Esc>",
     dos({"\tL!DAA\t#1\t* C", "X"})},
    {"tab_line_ending_in_spaces_typed_into", dos({"\tA\tB \t ", "X"}), "<Right>Z<Down><Esc>",
     dos({"\tZA\tB", "X"})},
    {"tab_line_end_of_text_changed", dos({"\tLDAA\t#1\t"}), "<CtrlRight><BS*2>2<Esc>",
     dos({"\tLDAA\t#2"})},
    {"tab_line_replace", dos({"\tLDAA\t#1\t* C\t"}), "<CtrlL>RLDAA<Enter>LDAB<Enter><Enter><Esc><Esc>",
     dos({"\tLDAB\t#1\t* C"})},
    {"search_prompt_esc_ends_at_top", dos({"X", "Y"}), "<Down><CtrlL>A<Esc>*<Esc>", dos({"*X", "Y"})},
};

INSTANTIATE_TEST_SUITE_P(Scripts, EditScript, ::testing::ValuesIn(script_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Label search from the first column: the character after the label must be
// a space or the end of the text; case does not matter.
TEST(EditorLabel, LabelFieldMatchRule) {
    const std::string text = dos({"LOOP1 NOP", "LOOPX: NOP", "loop  NOP", "X", "LOOP", "LOOPA"});
    struct {
        const char* keys;
        std::string after;
    } cases[] = {
        {"<CtrlL>FLOOP<Enter><Esc>*<Esc>", dos({"LOOP1 NOP", "LOOPX: NOP", "*loop  NOP", "X", "LOOP", "LOOPA"})},
        {"<CtrlL>floop<Enter><Enter><Esc>*<Esc>", dos({"LOOP1 NOP", "LOOPX: NOP", "loop  NOP", "X", "*LOOP", "LOOPA"})},
        {"<CtrlL>FLOOP<Enter><Enter><Enter><Esc>*<Esc>", dos({"*LOOP1 NOP", "LOOPX: NOP", "loop  NOP", "X", "LOOP", "LOOPA"})},
    };
    for (const auto& c : cases) {
        EdRig rig(text);
        rig.run(c.keys);
        EXPECT_EQ(rig.closed(), c.after) << c.keys;
    }
}

TEST(EditorLabel, NotFoundMessageAndTopOfFile) {
    EdRig rig(numbered(60));
    rig.run("<PgDn*2><CtrlL>FNOPE<Enter><F2><Esc><Esc>");
    // The message waits for Esc, ignoring other keys.
    const Snapshot& msg = rig.keys.shots[rig.keys.shots.size() - 3];
    EXPECT_EQ(msg.title.substr(18), "LABEL NOT FOUND  [ESC]");
    EXPECT_EQ(rig.keys.shots[rig.keys.shots.size() - 2].title.substr(18), "LABEL NOT FOUND  [ESC]");
    // Then the file from its first line, the cursor on it, the frame back.
    const Snapshot& after = rig.keys.shots.back();
    EXPECT_EQ(after.row, 2);
    EXPECT_EQ(after.col, 1);
    EXPECT_EQ(rig.row(2), "L000");
    EXPECT_EQ(rig.row(1).substr(18), menu1);
}

TEST(EditorSearch, MatchesShownCentredWithCursorOnThem) {
    EdRig rig(dos({"ab", "XABY AB", "Z"}));
    rig.run("<CtrlL>AAB<Enter><Enter><Enter><Esc><Esc>");
    auto& s = rig.keys.shots;
    // Keys: ^L A A B Enter | Enter (1st match) | Enter (2nd match) | Esc (not found)
    const Snapshot& first = s[5];
    EXPECT_EQ(first.title.substr(18), "[CR] NEXT   [ESC] EXIT");
    EXPECT_EQ(first.col, 2);
    EXPECT_EQ(first.row, 3);
    const Snapshot& second = s[6];
    EXPECT_EQ(second.col, 6);
    EXPECT_EQ(second.row, 3);
    EXPECT_EQ(s[7].title.substr(18), "STRING NOT FOUND  [ESC]");
}

TEST(EditorSearch, ViewerSubmenuShowsOnlyFind) {
    EdRig rig(dos({"0000 86 01      START LDAA #1", "0002 20 FE      LOOP  BRA LOOP", "short"}),
              Variant::viewer);
    pushkeys(rig.keys, "<CtrlL>A<CtrlL>FLOOP<Enter><Esc>*<Esc>");
    rig.ed.ext = ".SRC";
    EXPECT_EQ(rig.ed.visuasm(0, &rig.ls.stream, 1, 0), 0);
    auto& s = rig.keys.shots;
    EXPECT_EQ(s[1].title.substr(18), "LABEL: [F] FIND IN LAB.FIELD");
    // The label is looked for from column 17; the match puts the cursor in column 1.
    const Snapshot& match = s[9];
    EXPECT_EQ(match.title.substr(18), "[CR] NEXT   [ESC] EXIT");
    EXPECT_EQ(match.row, 3);
    EXPECT_EQ(match.col, 1);
    // Typing does nothing in the viewer.
    EXPECT_EQ(rig.row(3), "0002 20 FE      LOOP  BRA LOOP");
}

TEST(EditorSearch, ViewerShortLinesNeverMatch) {
    EdRig rig(dos({"LOOP", "0000 00         LOOP"}), Variant::viewer);
    pushkeys(rig.keys, "<CtrlL>FLOOP<Enter><Enter><Esc><Esc>");
    rig.ed.visuasm(0, &rig.ls.stream, 1, 0);
    auto& s = rig.keys.shots;
    EXPECT_EQ(s[7].row, 3); // the second line, not the first
    EXPECT_EQ(s[8].title.substr(18), "LABEL NOT FOUND  [ESC]");
}

} // namespace
} // namespace kvt::test
