// Line input: the character classes per mode, the limit, Backspace, Esc (empty
// then cancel), keys without character, and the redraw after each key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/console/fixture.h"

namespace kvt::test {
namespace {

struct LineCase {
    const char* name;
    std::vector<uint16_t> keys; // ends with Enter or the cancelling Esc
    int max, f;
    int result;
    const char* text;
};

constexpr uint16_t BS = key::Backspace, ESC = 0x011B, CR = 0x1C0D;

std::vector<uint16_t> typed(const char* s, std::initializer_list<uint16_t> tail = {CR}) {
    std::vector<uint16_t> v;
    for (; *s; ++s) v.push_back(static_cast<uint8_t>(*s));
    v.insert(v.end(), tail);
    return v;
}

class GetlineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(GetlineTest, Reads) {
    const LineCase& p = GetParam();
    Screen s;
    for (uint16_t k : p.keys) s.keys.push(k);
    std::vector<char> buf(static_cast<size_t>(p.max) + 1, '?');
    s.con.locate(1, 5);
    EXPECT_EQ(s.con.getline(buf.data(), p.max, p.f), p.result);
    EXPECT_STREQ(buf.data(), p.text);
    EXPECT_EQ(s.keys.pending(), 0u) << "returned before its last key";
    EXPECT_EQ(s.row(5), std::string(">:") + p.text) << "screen not redrawn";
}

INSTANTIATE_TEST_SUITE_P(
    Getline, GetlineTest,
    ::testing::Values(
        LineCase{"colon_refused", typed("lab1:x"), 7, 0, 0, "LAB1X"},
        LineCase{"eighth_ignored", typed("abcdefgh"), 7, 0, 0, "ABCDEFG"},
        LineCase{"esc_on_empty_cancels", {ESC}, 7, 0, 1, ""},
        LineCase{"esc_empties_then_cancels", typed("ab", {ESC, ESC}), 7, 0, 1, ""},
        LineCase{"esc_empties_and_restores_limit", typed("abc", {ESC, 'd', 'e', 'f', 'g', CR}), 3, 0, 0, "DEF"},
        LineCase{"backspace_on_empty", typed("", {BS, BS, 'a', CR}), 7, 0, 0, "A"},
        LineCase{"backspace_frees_a_place", typed("abc", {BS, 'd', 'e', CR}), 3, 0, 0, "ABD"},
        LineCase{"backspace_then_esc_cancels", typed("a", {BS, ESC}), 7, 0, 1, ""},
        LineCase{"enter_on_empty", {CR}, 7, 0, 0, ""},
        LineCase{"keys_without_character_ignored", {'a', key::Left, key::F1, 'b', CR}, 7, 0, 0, "AB"},
        LineCase{"path_upper_cased", typed("c:\\work\\prog.src"), 80, 1, 0, "C:\\WORK\\PROG.SRC"},
        LineCase{"path_chars_refused_without_f", typed("c:\\w.x"), 80, 0, 0, "CWX"},
        LineCase{"others_refused", typed("a-b_c d*?/\x82"), 80, 1, 0, "ABCD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Getline, RedrawErasesRemovedCharactersAfterThePrompt) {
    Screen s;
    s.video.scroll_up(0, 0, 24, 79, 0, attr_normal);
    s.con.locate(1, 8);
    s.con.bprintf("NAME");
    s.video.set_cursor(7, 70);
    s.video.write_char('#', 10); // old contents to the right of the prompt
    s.con.locate(5, 8);
    for (uint16_t k : typed("abc", {BS, BS})) s.keys.push(k);
    s.keys.push(CR);
    char buf[8];
    EXPECT_EQ(s.con.getline(buf, 7, 0), 0);
    EXPECT_STREQ(buf, "A");
    EXPECT_EQ(s.row(8), "NAME>:A");
    EXPECT_FALSE(s.video.cursor_hidden()) << "the cursor is shown while waiting for a key";
}

TEST(Getline, CursorFollowsTheText) {
    Screen s;
    s.keys.push_text("ab");
    s.con.locate(10, 3);
    char buf[8];
    // The script runs out while getline waits for a key after "AB".
    EXPECT_THROW(s.con.getline(buf, 7, 0), std::runtime_error);
    EXPECT_EQ(s.line(), 3);
    EXPECT_EQ(s.col(), 14);
    EXPECT_EQ(s.row(3), "         >:AB");
}

} // namespace
} // namespace kvt::test
