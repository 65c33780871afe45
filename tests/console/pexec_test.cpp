// The "operation running" line in the forms of the emulator and viewer, the
// printer and the shell.
#include <gtest/gtest.h>

#include <string>

#include "tests/console/fixture.h"

namespace kvt::test {
namespace {

struct PexecCase {
    const char* name;
    Variant v;
    const char* op;     // nullptr: the form without argument
    int shown_row;      // where the text appears (cursor starts on row 7, column 12)
    std::string shown;  // that row's text
    int col, line;      // cursor afterwards
};

// "\r%-79s" covers columns 1..79; column 80 keeps what it held.
const std::string in_progress = std::string(" In progress...") + std::string(64, ' ') + "#";

class PexecTest : public ::testing::TestWithParam<PexecCase> {};

TEST_P(PexecTest, Forms) {
    const PexecCase& p = GetParam();
    Screen s(p.v);
    s.mark_rows();
    for (int r : {7, 25}) {
        s.con.locate(1, r);
        s.video.write_char('#', 80); // old contents of the rows involved
    }
    s.con.locate(12, 7);
    if (p.op) s.con.pexec(p.op);
    else s.con.pexec();
    EXPECT_EQ(s.row(p.shown_row), p.shown);
    EXPECT_TRUE(s.video.cursor_hidden());
    EXPECT_EQ(s.col(), p.col);
    EXPECT_EQ(s.line(), p.line);
    EXPECT_EQ(s.row(6), "R6");
    EXPECT_EQ(s.row(8), "R8");
    EXPECT_EQ(s.row(1), "R1");
}

INSTANTIATE_TEST_SUITE_P(
    Pexec, PexecTest,
    ::testing::Values(
        PexecCase{"emulator", Variant::emulator, nullptr, 7, in_progress, 80, 7},
        PexecCase{"viewer", Variant::viewer, nullptr, 7, in_progress, 80, 7},
        PexecCase{"printer", Variant::printer, "LOAD", 7, "LOAD IN PROGRESS...", 20, 7},
        PexecCase{"shell", Variant::shell, "DUPLICATION", 25, "DUPLICATION IN PROGRESS...", 1, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pexec, ShellLeavesTheCurrentRowAlone) {
    Screen s(Variant::shell);
    s.con.locate(1, 7);
    s.con.bprintf("LOADING PROG");
    s.con.pexec("LOAD");
    EXPECT_EQ(s.row(7), "LOADING PROG");
    EXPECT_EQ(s.row(25), "LOAD IN PROGRESS...");
}

TEST(Pexec, EmulatorShowsNothingDuringPlayback) {
    Screen s(Variant::emulator);
    s.con.l_state = 1;
    s.con.locate(12, 7);
    s.con.pexec();
    EXPECT_EQ(s.row(7), "");
    EXPECT_TRUE(s.video.cursor_hidden());
}

} // namespace
} // namespace kvt::test
