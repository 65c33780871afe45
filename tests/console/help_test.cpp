// F1 help inside the key reader: the box shows the current place's lines,
// Esc puts back every cell, the cursor and its shape, and the caller gets the
// key after the closing Esc; without a place F1 reaches the caller as before.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tests/console/fixture.h"

namespace kvt::test {
namespace {

// Keys for the console, with the screen as it was at each key wait.
class ProbeKeys : public Keyboard {
public:
    explicit ProbeKeys(Video& v) : v_(v) {}
    void push(std::initializer_list<uint16_t> ks) { q_.insert(q_.end(), ks); }
    uint16_t wait_key() override {
        if (q_.empty()) throw std::runtime_error("keyboard script ran out");
        std::vector<std::string> rows;
        for (int r = 0; r < v_.rows(); ++r) rows.push_back(v_.row_text(r));
        seen.push_back(rows);
        hidden.push_back(v_.cursor_hidden());
        uint16_t k = q_.front();
        q_.pop_front();
        return k;
    }
    bool key_waiting() override { return !q_.empty(); }
    std::vector<std::vector<std::string>> seen; // rows at each wait, in order
    std::vector<bool> hidden;                    // cursor hidden at each wait

private:
    Video& v_;
    std::deque<uint16_t> q_;
};

constexpr std::string_view lines[] = {"LEFT   ONE COLUMN LEFT", "ESC    LEAVE"};
constexpr HelpPage page{"TEST PLACE", lines};

constexpr uint16_t table[] = {key::Left, key::Esc, 0};

struct Help : ::testing::Test {
    Help() : keys(video), con(video, keys, Variant::shell) {
        for (int r = 0; r < 25; ++r) {
            std::string t = "ROW " + std::to_string(r + 1) + " TEXT";
            for (int c = 0; c < Video::cols; ++c) {
                video.set_cursor(r, c);
                uint8_t ch = c < static_cast<int>(t.size()) ? static_cast<uint8_t>(t[c]) : '.';
                video.write_char_attr(ch, static_cast<uint8_t>(c % 2 ? attr_inverse : attr_high), 1);
            }
        }
        video.set_cursor(6, 11);
        video.set_shape(0, 7);
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < Video::cols; ++c) before.push_back(video.at(r, c));
    }
    void expect_restored() {
        size_t i = 0;
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < Video::cols; ++c, ++i) {
                ASSERT_EQ(video.at(r, c).ch, before[i].ch) << "row " << r + 1 << " col " << c + 1;
                ASSERT_EQ(video.at(r, c).attr, before[i].attr) << "row " << r + 1 << " col " << c + 1;
            }
        EXPECT_EQ(video.cursor_row(), 6);
        EXPECT_EQ(video.cursor_col(), 11);
        EXPECT_EQ(video.shape_start(), 0);
        EXPECT_EQ(video.shape_end(), 7);
    }
    static bool shows(const std::vector<std::string>& rows, std::string_view text) {
        for (const auto& r : rows)
            if (r.find(text) != std::string::npos) return true;
        return false;
    }
    Video video;
    ProbeKeys keys;
    Console con;
    std::vector<Cell> before;
};

TEST_F(Help, F1ShowsThePlaceAndEscRestoresTheScreen) {
    HelpPlace here(con, page);
    keys.push({key::F1, 0x011B, key::Left});
    EXPECT_EQ(con.com_handle(table), 0xFF00) << "the caller gets the key after the help";
    ASSERT_EQ(keys.seen.size(), 3u);
    const auto& open = keys.seen[1]; // while the box waits for its Esc
    EXPECT_TRUE(shows(open, "HELP: TEST PLACE"));
    EXPECT_TRUE(shows(open, "LEFT   ONE COLUMN LEFT"));
    EXPECT_TRUE(shows(open, "ESC    LEAVE"));
    EXPECT_TRUE(shows(open, "[ESC] CLOSE"));
    EXPECT_TRUE(keys.hidden[1]);
    expect_restored();
    EXPECT_EQ(video.bells(), 0);
}

TEST_F(Help, OtherKeysInTheBoxBeepAndDoNotReachTheCaller) {
    HelpPlace here(con, page);
    keys.push({key::F1, 'x', key::Left, key::F1, 0x011B, 0x011B});
    EXPECT_EQ(con.com_handle(table), 0xFF01) << "the Esc after the closing one is the caller's";
    EXPECT_EQ(video.bells(), 2) << "x and Left beep, F1 in the box does nothing";
    expect_restored();
}

TEST_F(Help, WithoutAPlaceF1ReachesTheCaller) {
    keys.push({key::F1});
    EXPECT_EQ(con.com_handle(table), 0);
    keys.push({key::F1});
    EXPECT_EQ(con.parse("CRL\x1B"), 0xFF);
    // getline ignores keys without character: F1 adds nothing.
    keys.push({key::F1, 'a', key::Enter});
    char buf[9];
    EXPECT_EQ(con.getline(buf, 8, 0), 0);
    EXPECT_STREQ(buf, "A");
    EXPECT_EQ(keys.seen.size(), 5u) << "no help drawn in between";
}

TEST_F(Help, AKeyReadWithAPageHasItsHelpOnlyThen) {
    keys.push({key::F1, 0x011B, 'r', key::F1});
    EXPECT_EQ(con.parse("CRL\x1B", page), 1);
    EXPECT_TRUE(shows(keys.seen[1], "HELP: TEST PLACE"));
    EXPECT_EQ(con.com_handle(table), 0) << "the page ended with its key read";
    expect_restored();
}

TEST_F(Help, TheInnerPlaceHoldsUntilItEnds) {
    static constexpr std::string_view inner_lines[] = {"CR     CHOOSE"};
    static constexpr HelpPage inner{"INNER", inner_lines};
    HelpPlace outer(con, page);
    {
        HelpPlace here(con, inner);
        keys.push({key::F1, 0x011B, key::Left});
        con.com_handle(table);
        EXPECT_TRUE(shows(keys.seen[1], "HELP: INNER"));
    }
    keys.push({key::F1, 0x011B, key::Left});
    con.com_handle(table);
    EXPECT_TRUE(shows(keys.seen[4], "HELP: TEST PLACE"));
}

TEST_F(Help, LongTextsScrollAndWrap) {
    std::vector<std::string> many;
    for (int i = 1; i <= 40; ++i) many.push_back("LINE " + std::to_string(i));
    many.push_back(std::string(help_width, 'A') + "TAIL");
    HelpPlace here(con, HelpSource([&] { return HelpText{"LONG", many}; }));
    keys.push({key::F1, key::PgDn, key::PgDn, key::PgDn, key::Up, 0x011B, key::Left});
    con.com_handle(table);
    EXPECT_TRUE(shows(keys.seen[1], "LINE 23"));
    EXPECT_FALSE(shows(keys.seen[1], "LINE 24"));
    EXPECT_TRUE(shows(keys.seen[1], "MORE"));
    EXPECT_TRUE(shows(keys.seen[3], "TAIL")) << "a line wider than the box goes on below";
    EXPECT_TRUE(shows(keys.seen[4], "TAIL")) << "PgDn at the end stays there";
    EXPECT_FALSE(shows(keys.seen[5], "TAIL"));
    EXPECT_EQ(video.bells(), 0);
    expect_restored();
}

TEST_F(Help, PlaybackValuesDoNotMeetTheHelp) {
    Console emu(video, keys, Variant::emulator);
    emu.l_state = 1;
    emu.acom = {2};
    emu.maxcom = 1;
    keys.push({key::F1, 0x011B, 'c'});
    EXPECT_EQ(emu.parse("CRL\x1B", page), 2);
    EXPECT_EQ(emu.parse("CRL\x1B", page), 0);
}

} // namespace
} // namespace kvt::test
