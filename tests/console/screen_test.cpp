// Screen primitives: row ranges of the clears and scrolls, the row-count
// switch per adapter, start-up values per program, and whole-row output.
#include <gtest/gtest.h>

#include <string>

#include "tests/console/fixture.h"

namespace kvt::test {
namespace {

// Which of the marked rows R1..R25 each row shows after an operation; 0 for blank.
std::vector<int> marks(const Screen& s) {
    std::vector<int> out;
    for (int r = 1; r <= s.video.rows(); ++r) {
        std::string t = s.row(r);
        out.push_back(t.empty() ? 0 : std::stoi(t.substr(1)));
    }
    return out;
}

std::vector<int> identity(int n) {
    std::vector<int> v;
    for (int i = 1; i <= n; ++i) v.push_back(i);
    return v;
}

struct RegionCase {
    const char* name;
    void (*op)(Console&);
    std::vector<int> expect; // marks of rows 1..25 (clmin 2, clmax 23)
};

std::vector<int> blank(int from, int to) {
    std::vector<int> v = identity(25);
    for (int r = from; r <= to; ++r) v[r - 1] = 0;
    return v;
}

std::vector<int> shifted(int from, int to, int by) {
    // Rows from..to take the mark `by` rows further down (up when by > 0); freed rows blank.
    std::vector<int> v = identity(25);
    for (int r = from; r <= to; ++r) {
        int src = r + by;
        v[r - 1] = (src >= from && src <= to) ? src : 0;
    }
    return v;
}

class RegionTest : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionTest, MovesOnlyItsRows) {
    Screen s;
    s.mark_rows();
    s.con.clmin = 2;
    s.con.clmax = 23;
    GetParam().op(s.con);
    EXPECT_EQ(marks(s), GetParam().expect) << s.video.dump();
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) ASSERT_EQ(s.attr(c, r), attr_normal) << r << "," << c;
}

INSTANTIATE_TEST_SUITE_P(
    Console, RegionTest,
    ::testing::Values(
        RegionCase{"scroll_up", [](Console& c) { c.scroll_up(5); }, shifted(5, 23, 1)},
        RegionCase{"scroll_down", [](Console& c) { c.scroll_down(5); }, shifted(5, 23, -1)},
        RegionCase{"scroll", [](Console& c) { c.scroll(5); }, shifted(5, 25, 1)},
        RegionCase{"clrwin", [](Console& c) { c.clrwin(); }, blank(2, 25)},
        RegionCase{"clrfde", [](Console& c) { c.clrfde(4, 6); }, blank(4, 6)},
        RegionCase{"clrfde_at_clmax", [](Console& c) { c.clrfde(23, 25); }, blank(23, 25)},
        RegionCase{"clrfde_below_clmax", [](Console& c) { c.clrfde(24, 25); }, identity(25)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Console, ScrollsAndClearsFillWithNormalAttribute) {
    Screen s;
    s.video.scroll_up(0, 0, 24, 79, 0, attr_inverse); // whole screen inverse
    s.con.scroll(10);
    EXPECT_EQ(s.attr(1, 25), attr_normal);
    EXPECT_EQ(s.attr(1, 24), attr_inverse);
    s.con.clrfde(3, 3);
    EXPECT_EQ(s.attr(80, 3), attr_normal);
    EXPECT_EQ(s.attr(80, 2), attr_inverse);
}

struct LinesCase {
    int carte, wanted;
    int clmax, rows, scrmode; // after setlines
    bool cleared;             // clrwin ran
};

class SetlinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(SetlinesTest, PerAdapter) {
    const LinesCase& p = GetParam();
    Screen s;
    s.video.set_adapter(p.carte);
    s.con.start();
    s.mark_rows();
    s.con.clmax = 30; // not a value setlines gives, to see whether it is set
    s.con.scrmode = 7;
    s.con.setlines(p.wanted);
    EXPECT_EQ(s.con.clmax, p.clmax);
    EXPECT_EQ(s.video.rows(), p.rows);
    EXPECT_EQ(s.con.scrmode, p.scrmode);
    EXPECT_EQ(s.row(1), "R1") << "the title row is never cleared";
    if (p.cleared) {
        for (int r = s.con.clmin; r <= s.con.clmax + 2; ++r) EXPECT_EQ(s.row(r), "") << r;
    } else {
        EXPECT_EQ(marks(s), identity(25));
    }
}

INSTANTIATE_TEST_SUITE_P(Console, SetlinesTest,
                         ::testing::Values(LinesCase{9, 43, 48, 50, 2, true},
                                           LinesCase{9, 50, 48, 50, 2, true},
                                           LinesCase{3, 50, 41, 43, 2, true},
                                           LinesCase{5, 43, 41, 43, 2, true},
                                           LinesCase{9, 25, 23, 25, 1, true},
                                           LinesCase{4, 25, 23, 25, 1, true},
                                           LinesCase{1, 50, 30, 25, 7, false},
                                           LinesCase{2, 25, 30, 25, 7, false}));

TEST(Console, SetlinesBackTo25RowsClearsBottomRowOfTheNewScreen) {
    Screen s;
    s.con.start();
    s.con.setlines(50);
    s.mark_rows();
    s.con.setlines(25);
    EXPECT_EQ(s.video.rows(), 25);
    EXPECT_EQ(s.con.clmax, 23);
    EXPECT_EQ(s.row(1), "R1");
    EXPECT_EQ(s.row(25), "");
}

struct ArgRowsCase {
    int carte, rows, clmax;
};

class RowsFromArgsTest : public ::testing::TestWithParam<ArgRowsCase> {};

TEST_P(RowsFromArgsTest, Rule) {
    Screen s;
    s.video.set_adapter(GetParam().carte);
    s.con.start();
    s.con.set_rows_from_args(GetParam().rows);
    EXPECT_EQ(s.con.clmax, GetParam().clmax);
}

INSTANTIATE_TEST_SUITE_P(Console, RowsFromArgsTest,
                         ::testing::Values(ArgRowsCase{9, 50, 48}, ArgRowsCase{9, 25, 23},
                                           ArgRowsCase{3, 43, 41}, ArgRowsCase{3, 25, 23},
                                           ArgRowsCase{1, 50, 23},   // monochrome
                                           ArgRowsCase{9, 0, 23},    // absent or not a number
                                           ArgRowsCase{9, 9999, 23}, // no such screen
                                           ArgRowsCase{4, -3, 23}));

TEST(Console, StartSetsWorkRowsPerProgram) {
    struct Case {
        Variant v;
        int clmin, msgtop;
    };
    for (Case c : {Case{Variant::shell, 2, 2}, Case{Variant::viewer, 2, 2},
                   Case{Variant::emulator, 8, 8}, Case{Variant::printer, 8, 8}}) {
        Screen s(c.v);
        s.video.set_adapter(3);
        s.video.set_shape(11, 12);
        s.video.set_cursor(7, 40); // the caller's output ends above row 8
        s.con.start();
        EXPECT_EQ(s.con.clmin, c.clmin) << static_cast<int>(c.v);
        EXPECT_EQ(s.con.msgtop, c.msgtop) << static_cast<int>(c.v);
        EXPECT_EQ(s.con.carte, 3);
        EXPECT_EQ(s.con.dc, 11);
        EXPECT_EQ(s.con.adc, 11);
        EXPECT_EQ(s.con.fc, 12);
        EXPECT_EQ(s.con.afc, 12);
    }
}

TEST(Console, SeparatorPerProgram) {
    Screen shell(Variant::shell), viewer(Variant::viewer), emul(Variant::emulator);
    std::string rule(80, '\xC4');
    std::string named = std::string(35, '\xC4') + " Messages " + std::string(35, '\xC4');
    EXPECT_EQ(std::string(shell.con.dline), named);
    EXPECT_EQ(std::string(viewer.con.dline), named);
    EXPECT_EQ(std::string(emul.con.dline), rule);
}

TEST(Console, CursorShape) {
    Screen s;
    s.video.set_shape(6, 7);
    s.con.start();
    s.con.cursor_off();
    EXPECT_TRUE(s.video.cursor_hidden());
    s.con.cursor_on();
    EXPECT_FALSE(s.video.cursor_hidden());
    EXPECT_EQ(s.video.shape_start(), 6);
    s.con.adc = 0; // the editor's block cursor while browsing
    s.con.cursor_on();
    EXPECT_EQ(s.video.shape_start(), 0);
    EXPECT_EQ(s.video.shape_end(), 7);
}

TEST(Console, LocateCountsFromOne) {
    Screen s;
    s.con.locate(80, 25);
    EXPECT_EQ(s.video.cursor_row(), 24);
    EXPECT_EQ(s.video.cursor_col(), 79);
}

struct RowCase {
    const char* name;
    std::string text;
    int attr;
    std::string shown; // the row's 80 characters
    int cursor_col;    // counted from 1
};

class OutLTest : public ::testing::TestWithParam<RowCase> {};

std::string digits(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + i % 10));
    return s;
}

std::string pad(std::string s) {
    s.resize(80, ' ');
    return s;
}

// On the last screen row, where a teletype step past column 80 would scroll.
TEST_P(OutLTest, PaintsOneRow) {
    const RowCase& p = GetParam();
    Screen s(Variant::emulator);
    s.mark_rows();
    s.video.scroll_up(24, 0, 24, 79, 0, 0x1E); // a row in other colours
    s.con.out_l(p.attr, p.text, 24);
    EXPECT_EQ(s.video.row_text(24), p.shown);
    uint8_t a = p.attr ? attr_inverse : attr_normal;
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(s.attr(c, 25), a) << c;
    EXPECT_EQ(s.line(), 25);
    EXPECT_EQ(s.col(), p.cursor_col);
    EXPECT_EQ(s.row(1), "R1") << "the screen scrolled";
    EXPECT_EQ(s.row(24), "R24");
}

INSTANTIATE_TEST_SUITE_P(
    Console, OutLTest,
    ::testing::Values(RowCase{"empty", "", 0, pad(""), 1},
                      RowCase{"empty_inverse", "", 1, pad(""), 1},
                      RowCase{"short", "LDAA #1", 0, pad("LDAA #1"), 8},
                      RowCase{"nul_inside", std::string("AB\0CD", 5), 0, pad("AB"), 3},
                      RowCase{"chars79", digits(79), 0, pad(digits(79)), 80},
                      RowCase{"chars80", digits(80), 5, digits(80), 80},
                      RowCase{"chars81", digits(81), 0, digits(80), 80}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Console, AffLCountsRowsFromOne) {
    Screen s(Variant::viewer);
    s.con.aff_l("TOP", 1, 1);
    s.con.out_l(0, "SECOND", 1);
    EXPECT_EQ(s.row(1), "TOP");
    EXPECT_EQ(s.attr(80, 1), attr_inverse);
    EXPECT_EQ(s.row(2), "SECOND");
}

} // namespace
} // namespace kvt::test
