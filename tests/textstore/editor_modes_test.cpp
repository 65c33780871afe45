// What leaving the editor does to the listing and object files, error mode,
// the block display, save and import, the out-of-memory message, and a long
// edit session across many windows checked against a model of the text.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <vector>

#include "tests/textstore/editor_fixture.h"
#include "tests/common/fsize_limit.h"

#include <filesystem>

namespace kvt::test {
namespace {

// The three leaving cases of the change flag, and leaving without changes.
TEST(EditorLeaving, ListingAndObjectFiles) {
    struct {
        const char* name;
        const char* keys;
        bool deleted;     // .ASM and .OBJ gone
        std::string after;
    } cases[] = {
        {"changed_and_moved_off", "X<Down><Esc>", true, dos({"XA", "B"})},
        {"changed_then_searched", "X<Down><CtrlL>FB<Enter><Esc><Esc>", false, dos({"XA", "B"})},
        {"change_only_in_buffer", "<Down>Y<Esc>", false, dos({"A", "YB"})},
        {"no_change", "<Down><Right>X<BS><Left><Esc>", false, dos({"A", "B"})},
        {"moved_without_change", "<Down><Up><Esc>", false, dos({"A", "B"})},
    };
    for (const auto& c : cases) {
        EdRig rig(dos({"A", "B"}));
        rig.dir.write("PROG.ASM", "listing");
        rig.dir.write("PROG.OBJ", "object");
        rig.run(c.keys);
        // Written back by the editor itself, before the store is closed.
        EXPECT_EQ(rig.dir.read("PROG.SRC"), c.after) << c.name;
        EXPECT_EQ(!rig.dir.exists("PROG.ASM"), c.deleted) << c.name;
        EXPECT_EQ(!rig.dir.exists("PROG.OBJ"), c.deleted) << c.name;
    }
}

TEST(EditorLeaving, SlideClearsTheChangeFlag) {
    EdRig rig(numbered(300), Variant::shell, 60);
    rig.dir.write("PROG.ASM", "listing");
    rig.run("X<Down><CtrlEnd><Esc>");
    EXPECT_TRUE(rig.dir.exists("PROG.ASM"));
    EXPECT_EQ(rig.dir.read("PROG.SRC"), "X" + numbered(300));
}

TEST(EditorLeaving, UnchangedWindowWritesNothing) {
    EdRig rig(dos({"A", "B"}));
    rig.run("<Down><Esc>");
    EXPECT_FALSE(rig.dir.exists("TEMP2"));
    EXPECT_EQ(rig.ls.modif, 0);
}

// Error mode: the list of three errors, Down Down Down Up, Esc, Ctrl+R.
TEST(EditorErrors, StepThroughThreeErrors) {
    std::string text = numbered(60);
    EdRig rig(text);
    rig.dir.write("PROG.ERR", "6 FIRST ERROR\r\n240 SECOND ERROR\r\n300 THIRD ERROR\r\n");
    rig.run("<Down><Down><Down><Up><F2>x<Esc><Esc>");
    auto& s = rig.keys.shots;
    EXPECT_EQ(s[0].bottom, "#1 Error: FIRST ERROR");
    EXPECT_EQ(s[0].title, "\"PROG.SRC\"        [ESC]EDIT");
    EXPECT_TRUE(s[0].hidden);
    EXPECT_EQ(s[1].bottom, "#2 Error: SECOND ERROR");
    EXPECT_EQ(s[2].bottom, "#3 Error: THIRD ERROR");
    EXPECT_EQ(s[3].bottom, "#3 Error: THIRD ERROR"); // a third Down does nothing
    EXPECT_EQ(s[4].bottom, "#2 Error: SECOND ERROR");
    // Error 2 is line L040, centred, in high video; the others in normal video.
    EXPECT_EQ(rig.row(12), "L040");
    EXPECT_EQ(s[5].attr1[11], attr_high);
    EXPECT_EQ(s[5].attr1[12], attr_normal);
    EXPECT_EQ(s[2].attr1[11], attr_high); // error 3 on L050, centred too
    EXPECT_EQ(rig.attr(1, 12), attr_normal); // back to normal after Esc
    // Keys other than Up, Down and Esc are ignored; Esc leaves error mode only.
    EXPECT_EQ(rig.ls.modif, 0);
    EXPECT_EQ(rig.closed(), text);
}

// F1 shows the help of the editor's state; its Esc closes the box only, so
// error mode and then the editor go on with the keys after it.
TEST(EditorHelp, F1ShowsTheStatesKeysAndItsEscStaysInTheBox) {
    std::string text = numbered(60);
    EdRig rig(text);
    rig.dir.write("PROG.ERR", "6 FIRST ERROR\r\n240 SECOND ERROR\r\n");
    rig.run("<F1><Esc><Down><Esc><F1><Esc>x<CtrlB><F1><Esc>Z<Esc>");
    auto& s = rig.keys.shots;
    ASSERT_EQ(s.size(), 12u);
    EXPECT_NE(s[1].screen.find("HELP: EDITOR: ASSEMBLY ERRORS"), std::string::npos);
    EXPECT_NE(s[1].screen.find("DOWN UP           NEXT OR PREVIOUS ERROR"), std::string::npos);
    EXPECT_EQ(s[2].screen, s[0].screen) << "the box's cells come back";
    EXPECT_EQ(s[3].bottom, "#2 Error: SECOND ERROR") << "error mode had the Down";
    EXPECT_NE(s[5].screen.find("HELP: EDITOR "), std::string::npos);
    EXPECT_NE(s[5].screen.find("CTRL+RIGHT        END OF THE LINE"), std::string::npos);
    EXPECT_NE(s[5].screen.find("INS               NEW EMPTY LINE ABOVE"), std::string::npos);
    EXPECT_EQ(s[6].screen, s[4].screen);
    EXPECT_EQ(s[6].col, s[4].col);
    EXPECT_NE(s[9].screen.find("HELP: EDITOR: BLOCK MENU"), std::string::npos);
    EXPECT_EQ(s[9].bells, 0);
    std::string want = text;
    want.insert(want.find("L040"), "x"); // typed at error 2's line, nothing else
    EXPECT_EQ(rig.closed(), want);
}

TEST(EditorErrors, EscEditsTheErrorLineAndCtrlRShowsItAgain) {
    EdRig rig(numbered(60));
    rig.dir.write("PROG.ERR", "6 FIRST\r\n240 SECOND\r\n");
    rig.run("<Down><Esc>Z<CtrlR><Esc><Esc>");
    auto& s = rig.keys.shots;
    // After Esc: the normal frame, the cursor in column 1 of the error line.
    EXPECT_EQ(s[2].title.substr(18), menu1);
    EXPECT_EQ(s[2].col, 1);
    EXPECT_EQ(s[2].row, 12);
    EXPECT_FALSE(s[2].hidden);
    EXPECT_EQ(rig.attr(1, 12), attr_normal);
    // Ctrl+R returns to the error shown last.
    EXPECT_EQ(s[4].bottom, "#2 Error: SECOND");
    EXPECT_TRUE(s[4].hidden);
    std::string want = numbered(60);
    want.insert(240, "Z");
    EXPECT_EQ(rig.closed(), want);
}

// The line an error shows: the text row in high video.
std::string shown_line(const Snapshot& s) {
    for (int r = 2; r <= 23; ++r)
        if (s.attr1[static_cast<size_t>(r - 1)] == attr_high) return s.line(r);
    return "(none)";
}

// The line and the bottom row at each shot of a session, from `base` on.
std::vector<std::string> error_lines(const EdRig& rig, size_t base, size_t n) {
    std::vector<std::string> out;
    for (size_t i = base; i < base + n && i < rig.keys.shots.size(); ++i) {
        const Snapshot& s = rig.keys.shots[i];
        out.push_back(shown_line(s) + " | " + s.bottom);
    }
    return out;
}

// The errors stay tied to their lines through the edits of one session, and
// the next session uses that list, not the .ERR again: three errors, the
// first line edited, a line inserted above the second, the third's line
// deleted, the editor left and opened again.
TEST(EditorErrors, ErrorsKeepTheirLinesAcrossEditsAndSessions) {
    EdRig rig(numbered(60));
    rig.dir.write("PROG.ERR", "6 FIRST\r\n240 SECOND\r\n300 THIRD\r\n");
    rig.run("<Esc>XY<Down*39><Ins><Down*11><CtrlBS><Esc>");
    std::remove(rig.dir.host("PROG.ERR").c_str()); // the list lives on without its file
    size_t base = rig.keys.shots.size();
    rig.run("<Down><Down><Down><Up><Up><Esc><Esc>");
    EXPECT_EQ(error_lines(rig, base, 5),
              (std::vector<std::string>{"XYL001 | #1 Error: FIRST", "L040 | #2 Error: SECOND",
                                        "L051 | #3 Error: THIRD", "L051 | #3 Error: THIRD",
                                        "L040 | #2 Error: SECOND"}));
}

// Every edit that moves the block bounds moves the errors alike; the errors
// of deleted lines (a move deletes the block it copied) go to the line that
// takes their place.
TEST(EditorErrors, BlockCommandsAndReplaceMoveTheErrors) {
    struct {
        const char* name;
        const char* keys;       // after the Esc that leaves error mode on L010
        const char* lines[3];   // the lines errors 1 to 3 show in the next session
    } cases[] = {
        {"delete above", "<CtrlHome><CtrlS><Down*4><CtrlE><CtrlB>D", {"L010", "L030", "L031"}},
        {"copy above", "<CtrlHome><CtrlS><Down*4><CtrlE><Down*15><CtrlB>C<CtrlB>H", {"L010", "L030", "L031"}},
        {"copy between", "<CtrlHome><CtrlS><Down*4><CtrlE><Down*20><CtrlB>C<CtrlB>H", {"L010", "L030", "L031"}},
        {"move away", "<Up*2><CtrlS><Down*4><CtrlE><Down*28><CtrlB>M", {"L013", "L030", "L031"}},
        {"delete with errors", "<Down*20><CtrlS><Down*5><CtrlE><CtrlB>D", {"L010", "L036", "L036"}},
        {"delete to the end", "<Down*19><CtrlS><CtrlB>D", {"L010", "L028", "L028"}},
        {"replace above", "<CtrlL>RL00<Enter>LONGER<Enter><Esc>", {"L010", "L030", "L031"}},
        {"import above", "<CtrlHome><CtrlB>I", {"L010", "L030", "L031"}},
        {"typed and joined", "<Down*20>ABC<Down*10>Q<Up>W<BS><BS>", {"L010", "ABCL030", "L031"}},
    };
    for (const auto& c : cases) {
        EdRig rig(numbered(60));
        rig.dir.write("INC.SRC", "I1\r\nI2\r\n");
        rig.ed.choosefile = [](std::string_view) -> std::optional<std::string> { return std::string("C:\\INC.SRC"); };
        rig.dir.write("PROG.ERR", "60 ONE\r\n180 TWO\r\n186 THREE\r\n");
        rig.run(std::string("<Esc>") + c.keys + "<Esc>");
        size_t base = rig.keys.shots.size();
        rig.run("<Down><Down><Esc><Esc>");
        std::vector<std::string> got;
        for (size_t i = 0; i < 3; ++i) got.push_back(shown_line(rig.keys.shots[base + i]));
        EXPECT_EQ(got, (std::vector<std::string>{c.lines[0], c.lines[1], c.lines[2]})) << c.name;
    }
}

// A .ERR older than the source is said so in place of the first error, until
// the next key; the navigation is the usual one. A new load reads the .ERR
// again.
TEST(EditorErrors, AnOlderListIsNamedAndANewLoadReadsItAgain) {
    EdRig rig(numbered(60));
    rig.dir.write("PROG.ERR", "60 ONE\r\n180 TWO\r\n");
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, rig.dir.host("PROG.ERR").c_str(), old, 0), 0);
    rig.run("x<Down><Esc><Esc>");
    auto& s = rig.keys.shots;
    EXPECT_EQ(s[0].bottom, " ERRORS FROM AN EARLIER VERSION OF PROG.SRC");
    EXPECT_EQ(shown_line(s[0]), "L010");
    EXPECT_EQ(s[1].bottom, "#1 Error: ONE") << "an ignored key brings the error back";
    EXPECT_EQ(s[2].bottom, "#2 Error: TWO");
    size_t base = s.size();
    rig.run("<Esc><Esc>");
    EXPECT_EQ(s[base].bottom, "#1 Error: ONE") << "said once, when the list is read";
    // Loaded again: the .ERR of now is read.
    rig.ls.closetext();
    rig.dir.write("PROG.ERR", "0 NEW\r\n");
    ASSERT_TRUE(rig.ls.opentext(rig.dir.host("PROG.SRC"), "rt+", 16384));
    base = s.size();
    rig.run("<Down><Esc><Esc>");
    EXPECT_EQ(s[base].bottom, "#1 Error: NEW");
    EXPECT_EQ(shown_line(s[base]), "L000");
}

TEST(EditorErrors, NoListOrUnknownOffset) {
    {
        EdRig rig(dos({"A", "B"}));
        rig.run("<CtrlR>X<Esc>");
        EXPECT_EQ(rig.keys.shots[0].title.substr(18), menu1);
        EXPECT_EQ(rig.closed(), dos({"XA", "B"}));
    }
    {
        // An offset past the file stops on its last line; two errors on one line.
        EdRig rig(dos({"A", "B", "C"}));
        rig.dir.write("PROG.ERR", "999 LOST\r\n3 ONE\r\n3 TWO\r\n");
        rig.run("<Down><Down><Esc><Esc>");
        auto& s = rig.keys.shots;
        EXPECT_EQ(s[0].bottom, "#1 Error: LOST");
        EXPECT_EQ(rig.row(s[0].row), "C");
        EXPECT_EQ(s[1].bottom, "#2 Error: ONE");
        EXPECT_EQ(s[2].bottom, "#3 Error: TWO");
    }
}

TEST(EditorErrors, LongMessageIsCutAndNeverScrolls) {
    EdRig rig(dos({"A"}));
    rig.dir.write("PROG.ERR", "0 " + std::string(120, 'M') + "\r\n");
    rig.run("<Esc><Esc>");
    const Snapshot& s = rig.keys.shots[0];
    EXPECT_EQ(s.bottom, "#1 Error: " + std::string(69, 'M'));
    EXPECT_EQ(rig.row(1).substr(0, 10), "\"PROG.SRC\"");
}

TEST(EditorBlocks, MarkedLinesInInverseVideo) {
    EdRig rig(dos({"A", "B", "C", "D"}));
    rig.run("<Down><Down><CtrlE><Esc>");
    for (int r = 2; r <= 4; ++r) EXPECT_EQ(rig.attr(40, r), attr_inverse) << r;
    EXPECT_EQ(rig.attr(40, 5), attr_normal);
    EXPECT_EQ(rig.ls.bkstart, 0u);
    EXPECT_EQ(rig.ls.bkend, 9u);
}

TEST(EditorBlocks, MenuWithoutBlockBeepsUntilEsc) {
    EdRig rig(dos({"A"}));
    rig.run("<CtrlB>Sx<F2><Esc><Esc>");
    auto& s = rig.keys.shots;
    EXPECT_EQ(s[1].title.substr(18), menu3);
    EXPECT_EQ(s[2].title.substr(18), "NO MARKED BLOCK  [ESC]");
    EXPECT_EQ(s[5].bells - s[1].bells, 3); // one per key read
    EXPECT_EQ(s[5].title.substr(18), menu1);
}

TEST(EditorBlocks, SaveToNewAndExistingName) {
    EdRig rig(dos({"A", "B", "C"}));
    rig.dir.write("OLD.SRC", "keep me");
    rig.run("<Down><CtrlS><CtrlB>SPART<Enter><CtrlB>Sold<Enter>xy<Esc><Esc>");
    EXPECT_EQ(rig.dir.read("PART.SRC"), dos({"B", "C"}));
    EXPECT_EQ(rig.dir.read("OLD.SRC"), "keep me");
    auto& s = rig.keys.shots;
    const Snapshot& exists = s[s.size() - 4];
    EXPECT_EQ(exists.title.substr(18), "FILE ALREADY EXISTS  [ESC]");
    EXPECT_EQ(s[s.size() - 2].bells - exists.bells, 2);
    EXPECT_EQ(rig.closed(), dos({"A", "B", "C"}));
}

// A block save that cannot be written whole leaves no file and says why.
TEST(EditorBlocks, SaveOnAFullDiskLeavesNoPartialFile) {
    std::vector<std::string> lines;
    for (int i = 0; i < 30000; ++i) lines.push_back("LINE " + std::to_string(i) + " OF THE BLOCK");
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    EdRig rig(text);
    size_t before = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(rig.dir.root())) ++before;
    {
        FileSizeLimit full(65536);
        rig.run("<CtrlS><CtrlB>SPART<Enter>x<Esc><Esc>");
    }
    EXPECT_FALSE(rig.dir.exists("PART.SRC"));
    size_t after = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(rig.dir.root())) ++after;
    EXPECT_EQ(after, before);
    auto& s = rig.keys.shots;
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(s[s.size() - 3].title.substr(18), "CAN'T WRITE PART.SRC : FILE TOO LARGE  [ESC]");
    EXPECT_EQ(rig.closed(), text);
}

TEST(EditorBlocks, ImportThroughTheChooser) {
    EdRig rig(dos({"A", "B"}));
    rig.dir.write("LIB.SRC", "L1\nL2\n");
    std::string asked;
    rig.ed.choosefile = [&](std::string_view pattern) -> std::optional<std::string> {
        asked = pattern;
        rig.ed.file = "CHOSEN"; // the chooser may use the name parts
        return std::string("C:\\LIB.SRC");
    };
    rig.run("<CtrlB>I<Down>*<Esc>");
    EXPECT_EQ(asked, "*.SRC");
    EXPECT_EQ(rig.ed.file, "PROG");
    EXPECT_EQ(rig.row(1).substr(0, 10), "\"PROG.SRC\"");
    EXPECT_EQ(rig.row(3), "*L1");
    EXPECT_EQ(rig.closed(), dos({"A", "*L1", "L2", "B"}));
}

TEST(EditorBlocks, ImportCancelledOrMissingChangesNothing) {
    for (int missing = 0; missing < 2; ++missing) {
        EdRig rig(dos({"A"}));
        rig.ed.choosefile = [&](std::string_view) -> std::optional<std::string> {
            if (missing) return std::string("C:\\NOFILE.SRC");
            return std::nullopt;
        };
        rig.dir.write("PROG.ASM", "listing");
        rig.run("<CtrlB>i<Esc>");
        EXPECT_TRUE(rig.dir.exists("PROG.ASM"));
        EXPECT_EQ(rig.closed(), dos({"A"}));
    }
}

TEST(EditorMemory, StoreFailureKeepsTheChangeInTheBuffer) {
    EdRig rig(dos({"A", "B"}));
    rig.ls.allocleft = 0;  // the next allocation fails, once
    rig.ls.allocfails = 1;
    rig.run("X<Down>-<Down>Y<Esc>");
    auto& s = rig.keys.shots;
    // The message waited for a key; the line kept its change and the cursor.
    EXPECT_EQ(s[2].title.substr(0, 20), "M\x82moire insuffisante");
    EXPECT_EQ(rig.closed(), dos({"XA", "BY"}));
}

// Block commands on a file of several windows: the block lies past the
// first window, the target before it, and the bounds follow the copy.
TEST(EditorBlocks, CopyDeleteMoveAcrossWindows) {
    auto lines = [](int n) {
        std::vector<std::string> v;
        char b[16];
        for (int i = 0; i < n; ++i) {
            std::snprintf(b, sizeof b, "L%03d", i);
            v.push_back(b);
        }
        return v;
    };
    auto text = [](const std::vector<std::string>& v) {
        std::string s;
        for (auto& l : v) s += l + "\r\n";
        return s;
    };
    const std::string mark = "<CtrlHome><Down*200><CtrlS><Down*9><CtrlE>"; // block L200..L209
    struct {
        const char* name;
        std::string keys;
        std::vector<std::string> (*edit)(std::vector<std::string>);
    } cases[] = {
        {"copy_before", mark + "<CtrlHome><Down*50><CtrlB>C",
         [](std::vector<std::string> v) {
             std::vector<std::string> blk(v.begin() + 200, v.begin() + 210);
             v.insert(v.begin() + 51, blk.begin(), blk.end());
             return v;
         }},
        {"copy_then_delete", mark + "<CtrlHome><Down*50><CtrlB>C<CtrlB>D",
         [](std::vector<std::string> v) {
             std::vector<std::string> blk(v.begin() + 200, v.begin() + 210);
             v.erase(v.begin() + 200, v.begin() + 210);
             v.insert(v.begin() + 51, blk.begin(), blk.end());
             return v;
         }},
        {"move_after", mark + "<CtrlEnd><Up*20><CtrlB>M",
         [](std::vector<std::string> v) {
             std::vector<std::string> blk(v.begin() + 200, v.begin() + 210);
             v.insert(v.begin() + 280, blk.begin(), blk.end());
             v.erase(v.begin() + 200, v.begin() + 210);
             return v;
         }},
        {"delete_then_type", mark + "<CtrlB>DX",
         [](std::vector<std::string> v) {
             v.erase(v.begin() + 200, v.begin() + 210);
             v[199] = "X" + v[199];
             return v;
         }},
    };
    for (const auto& c : cases) {
        EdRig rig(text(lines(300)), Variant::shell, 60);
        rig.run(c.keys + "<Esc>");
        EXPECT_EQ(rig.closed(), text(c.edit(lines(300)))) << c.name;
    }
}

// A long session over a 400-line file in windows of 60 lines: moves in both
// directions with typing, new lines and deleted lines; the file afterwards
// must equal the same edits applied to a list of lines.
TEST(EditorSession, ManyWindowsBothWays) {
    std::vector<std::string> model;
    for (int i = 0; i < 400; ++i) {
        char b[16];
        std::snprintf(b, sizeof b, "L%03d", i);
        model.push_back(b);
    }
    std::string start;
    for (auto& l : model) start += l + "\r\n";
    EdRig rig(start, Variant::shell, 60);

    std::mt19937 rng(7);
    std::string keys;
    size_t cur = 0;
    for (int step = 0; step < 60; ++step) {
        size_t target = rng() % model.size();
        if (rng() % 4 == 0) { // from the end of the file, moving up
            keys += "<CtrlEnd>";
            cur = model.size() - 1;
        }
        while (cur < target) { keys += "<Down>"; ++cur; }
        while (cur > target) { keys += "<Up>"; --cur; }
        switch (rng() % 4) {
        case 0: { // type at the start of the line
            std::string t = "E" + std::to_string(step);
            keys += "<CtrlLeft>" + t;
            model[cur] = t + model[cur];
            break;
        }
        case 1: // new line below, with text
            keys += "<Enter>N" + std::to_string(step);
            model.insert(model.begin() + static_cast<long>(cur) + 1, "N" + std::to_string(step));
            ++cur;
            break;
        case 2: // delete the line
            if (model.size() > 1) {
                keys += "<CtrlBS>";
                model.erase(model.begin() + static_cast<long>(cur));
                if (cur == model.size()) --cur;
            }
            break;
        case 3: // empty line above
            keys += "<Ins>";
            model.insert(model.begin() + static_cast<long>(cur), "");
            break;
        }
    }
    rig.run(keys + "<Esc>");
    std::string want;
    for (auto& l : model) want += l + "\r\n";
    EXPECT_EQ(rig.dir.read("PROG.SRC"), want);
    EXPECT_EQ(rig.closed(), want);
}

} // namespace
} // namespace kvt::test
