// Key look-up: com_handle over the editor's key table, parse over a menu's key
// string, and parse taking recorded choices during the emulator's playback.
#include <gtest/gtest.h>

#include "tests/console/fixture.h"
#include "textstore/editor.h"

namespace kvt::test {
namespace {

// The editor's command keys (table1) and label sub-menu keys (table2) are
// the program's own.
static_assert(std::size(table1) == 26);

struct KeyCase {
    uint16_t bios; // code as the keyboard service gives it (scan << 8 | char)
    int result;
};

class ComHandleTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ComHandleTest, EditorTable) {
    Screen s;
    s.keys.push(GetParam().bios);
    EXPECT_EQ(s.con.com_handle(table1.data()), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Keys, ComHandleTest,
                         ::testing::Values(KeyCase{key::Left, 0xFF00}, KeyCase{0x011B, 0xFF17}, // Esc
                                           KeyCase{0x1C0D, 0xFF0F},                             // Enter
                                           KeyCase{0x1E61, 0x61},                               // a
                                           KeyCase{key::F1, 0},
                                           KeyCase{0x0E08, 0xFF0C},                             // Backspace
                                           KeyCase{0x0E7F, 0xFF12},                             // Ctrl+Backspace
                                           KeyCase{0x3002, 0xFF18},                             // Ctrl+B, last entry
                                           KeyCase{key::CtrlEnd, 0xFF0E},
                                           KeyCase{0x0082, 0x82}));                             // é

TEST(Keys, ComHandleWithLetterTable) {
    Screen s;
    s.keys.push_text("rXa");
    EXPECT_EQ(s.con.com_handle(table2.data()), 0xFF05);
    EXPECT_EQ(s.con.com_handle(table2.data()), 'X');
    EXPECT_EQ(s.con.com_handle(table2.data()), 0xFF04);
}

constexpr const char* emulator_menu = "CRLVUED\x1B";

class ParseTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ParseTest, EmulatorMenu) {
    Screen s(Variant::emulator);
    s.keys.push(GetParam().bios);
    EXPECT_EQ(s.con.parse(emulator_menu), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Keys, ParseTest,
                         ::testing::Values(KeyCase{0x2E63, 0},    // c
                                           KeyCase{0x2E43, 0},    // C
                                           KeyCase{0x2044, 6},    // Shift+D
                                           KeyCase{0x1265, 5},    // e
                                           KeyCase{0x011B, 7},    // Esc
                                           KeyCase{0x2D78, 0xFF}, // x
                                           KeyCase{key::Left, 0xFF}, KeyCase{key::Up, 0xFF},
                                           KeyCase{0x4B00 | 'C', 0},  // scan code ignored
                                           KeyCase{0x0087, 0xFF}));   // ç is not upper-cased to a menu key

class Playback : public ::testing::Test {
protected:
    Playback() : s(Variant::emulator) {
        s.con.l_state = 1;
        s.con.acom = {3, 1, 0xFF};
        s.con.pcom = 0;
        s.con.maxcom = 3;
        s.con.csc = 12;
        s.con.csl = 7;
        s.con.locate(1, 20);
        s.keys.push('d');
    }
    Screen s;
};

TEST_F(Playback, ReturnsRecordedValuesThenTheKeyboard) {
    // Recorded values come back unchanged, whatever the table.
    EXPECT_EQ(s.con.parse(emulator_menu), 3);
    EXPECT_EQ(s.con.maxcom, 2);
    EXPECT_EQ(s.con.parse("XY"), 1);
    EXPECT_EQ(s.con.parse(emulator_menu), 0xFF);
    EXPECT_EQ(s.keys.pending(), 1u) << "playback read a key";
    EXPECT_EQ(s.line(), 20);
    EXPECT_EQ(s.con.parse(emulator_menu), 6);
    EXPECT_EQ(s.con.l_state, 0);
    EXPECT_TRUE(s.con.acom.empty());
    EXPECT_EQ(s.con.maxcom, 0);
    EXPECT_EQ(s.col(), 12);
    EXPECT_EQ(s.line(), 7);
    EXPECT_EQ(s.keys.pending(), 0u);
}

TEST_F(Playback, EndsWhenTheRecordedListIsShorterThanItsCount) {
    s.con.maxcom = 10;
    for (int i = 0; i < 3; ++i) s.con.parse(emulator_menu);
    EXPECT_EQ(s.con.parse(emulator_menu), 6);
    EXPECT_EQ(s.con.l_state, 0);
}

TEST_F(Playback, CountEndsPlaybackBeforeTheListDoes) {
    s.con.maxcom = 2;
    EXPECT_EQ(s.con.parse(emulator_menu), 3);
    EXPECT_EQ(s.con.parse(emulator_menu), 1);
    EXPECT_EQ(s.con.parse(emulator_menu), 6);
    EXPECT_EQ(s.con.l_state, 0);
}

TEST_F(Playback, OnlyTheEmulatorPlaysBack) {
    Screen shell(Variant::shell);
    shell.con.l_state = 1;
    shell.con.acom = {3};
    shell.con.maxcom = 1;
    shell.keys.push('L');
    EXPECT_EQ(shell.con.parse(emulator_menu), 2);
}

} // namespace
} // namespace kvt::test
