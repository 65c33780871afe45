// The terminal and plain backends: video model operations rendered into a
// pipe, the bytes fed to an emulated terminal that already shows other text.
#include "platform/termsink.h"
#include "platform/plainsink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <unistd.h>

#include "platform/clock.h"
#include "tests/platform/vtharness.h"

using kvt::Video;
using kvt::test::VtScreen;

namespace {

class Pipe {
public:
    Pipe() {
        EXPECT_EQ(::pipe(fd_), 0);
        ::fcntl(fd_[0], F_SETFL, O_NONBLOCK);
    }
    ~Pipe() {
        ::close(fd_[0]);
        ::close(fd_[1]);
    }
    int w() const { return fd_[1]; }
    std::string drain() {
        std::string s;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd_[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
        return s;
    }
    bool readable(int ms) {
        pollfd p{fd_[0], POLLIN, 0};
        return ::poll(&p, 1, ms) == 1;
    }

private:
    int fd_[2];
};

// A terminal of `rows` rows already full of "OLD nn" lines, and a model
// rendered into it with its row 0 on terminal row `origin`.
class TermSinkTest : public ::testing::Test {
protected:
    void start(int rows, int origin, int model_rows = 25, int own_top = 0) {
        term_ = std::make_unique<VtScreen>(rows, 80);
        std::string old;
        for (int r = 0; r < rows; ++r) old += "\x1b[" + std::to_string(r + 1) + ";1HOLD " + std::to_string(r);
        term_->feed(old);
        video_.set_rows(model_rows);
        sink_ = std::make_unique<kvt::TerminalSink>(pipe_.w(), video_, rows, 80, origin, own_top);
        sink_->set_ascii(false); // a UTF-8 terminal, whatever the tests' locale
        video_.attach(sink_.get());
    }
    void TearDown() override { video_.attach(nullptr); }
    void render() {
        video_.flush();
        term_->feed(pipe_.drain());
    }
    // The same terminal contents on the alternate screen, which keeps its
    // top rows when the window shrinks (the shell's screen, and its
    // children's).
    void alternate_screen(int rows) {
        std::string old = "\x1b[?1049h";
        for (int r = 0; r < rows; ++r) old += "\x1b[" + std::to_string(r + 1) + ";1HOLD " + std::to_string(r);
        term_->feed(old);
    }
    void text_at(int row, int col, std::string_view s, uint8_t attr = 0x07) {
        for (size_t i = 0; i < s.size(); ++i) {
            video_.set_cursor(row, col + static_cast<int>(i));
            video_.write_char_attr(static_cast<uint8_t>(s[i]), attr, 1);
        }
    }
    std::string old(int r) { return "OLD " + std::to_string(r); }

    Pipe pipe_;
    Video video_;
    std::unique_ptr<VtScreen> term_;
    std::unique_ptr<kvt::TerminalSink> sink_;
};

// A program that started on terminal row 5: a window too small for its
// screen shows one line from there; grown again, its rows come back from
// the model, with what it wrote meanwhile, and the rows above are left alone.
TEST_F(TermSinkTest, ResizeShowsTheTooSmallLineThenRepaintsTheOwnedRows) {
    start(25, 0, 25, 5);
    alternate_screen(25);
    text_at(5, 0, "PROGRAM START");
    text_at(24, 70, "BOTTOM", 0x70);
    render();
    term_->resize(20, 60);
    sink_->resize(20, 60);
    render();
    EXPECT_TRUE(sink_->too_small());
    EXPECT_EQ(term_->row(5), kvt::TerminalSink::too_small_text(25).substr(0, 60));
    for (int r = 6; r < 20; ++r) EXPECT_EQ(term_->row(r), "") << r;
    EXPECT_EQ(term_->row(4), old(4));
    text_at(10, 0, "WRITTEN WHILE SMALL");
    render();
    EXPECT_EQ(term_->text().find("WRITTEN"), std::string::npos);

    term_->resize(25, 80);
    sink_->resize(25, 80);
    render();
    EXPECT_FALSE(sink_->too_small());
    for (int r = 0; r < 5; ++r) EXPECT_EQ(term_->row(r), old(r)) << r;
    EXPECT_EQ(term_->row(5), "PROGRAM START");
    EXPECT_EQ(term_->row(10), "WRITTEN WHILE SMALL");
    EXPECT_EQ(term_->row(24), std::string(70, ' ') + "BOTTOM");
    EXPECT_TRUE(term_->cell(24, 70).reverse);
    EXPECT_EQ(term_->row(23), "");
}

// Output that scrolls the whole model takes older rows away: the program
// then owns rows further up, and a repaint covers them.
TEST_F(TermSinkTest, ScrollingFromTheTopExtendsTheOwnedRows) {
    start(25, 0, 25, 20);
    alternate_screen(25);
    text_at(24, 0, "LAST");
    video_.scroll_up(0, 0, 24, 79, 3, 0x07);
    render();
    EXPECT_EQ(sink_->own_top(), 17);
    EXPECT_EQ(term_->row(21), "LAST24");  // only written cells changed
    sink_->resize(25, 80);
    render();
    EXPECT_EQ(term_->row(16), old(19));
    EXPECT_EQ(term_->row(17), "");  // model rows 17..: the old rows 20.. the model never held
    EXPECT_EQ(term_->row(21), "LAST");
}

// A model that grows past the terminal (a switch to 50 rows) waits behind
// the too-small line; back at 25 rows it is painted again.
TEST_F(TermSinkTest, MoreModelRowsThanTheTerminalHas) {
    start(25, 0);
    text_at(0, 0, "TOP");
    video_.set_rows(50);
    render();
    EXPECT_TRUE(sink_->too_small());
    EXPECT_EQ(term_->row(0), kvt::TerminalSink::too_small_text(50));
    video_.set_rows(25);
    render();
    EXPECT_FALSE(sink_->too_small());
    EXPECT_EQ(term_->row(0), "TOP");
}

TEST_F(TermSinkTest, OnlyWrittenCellsChange) {
    start(25, 0);
    text_at(5, 10, "HELLO");
    render();
    EXPECT_EQ(term_->row(5), "OLD 5     HELLO");
    for (int r : {0, 4, 6, 24}) EXPECT_EQ(term_->row(r), old(r)) << r;
}

TEST_F(TermSinkTest, AttributesAndCodePage437) {
    start(25, 0);
    text_at(1, 0, "N", 0x07);
    text_at(1, 1, "I", 0x70);
    text_at(1, 2, "H", 0x0F);
    text_at(1, 3, "Y", 0x1E);  // yellow on blue
    text_at(1, 4, "\xC4\x18\x1B\x82\x01\xDB", 0x07);
    render();
    auto n = term_->cell(1, 0), i = term_->cell(1, 1), h = term_->cell(1, 2), y = term_->cell(1, 3);
    EXPECT_TRUE(!n.bold && !n.reverse && n.fg == -1 && n.bg == -1);
    EXPECT_TRUE(i.reverse && !i.bold);
    EXPECT_TRUE(h.bold && !h.reverse);
    EXPECT_EQ(y.fg, 11);  // bright yellow
    EXPECT_EQ(y.bg, 4);   // blue
    EXPECT_EQ(term_->row(1).substr(4), "─↑←é☺█");
}

// A terminal whose character set is not UTF-8 gets ASCII stand-ins; the
// same cells on a UTF-8 terminal keep their code page 437 forms.
TEST_F(TermSinkTest, StandInsWhenTheCharacterSetIsNotUtf8) {
    const std::string cells = "\xDA\xC4\xBF\xB3\xC0\xD9\xC5\xCD\xBA\x1B\x18\x19\x1A\x7F\x82\x81\xE1\x01\xDB AZ";
    struct {
        bool ascii;
        std::string shown;
    } cases[] = {
        {true, "+-+|+++-|<^v>.eu... AZ"}, // ß (0xE1), ☺ and █ have none
        {false, "┌─┐│└┘┼═║←↑↓→⌂éüß☺█ AZ"},
    };
    for (const auto& c : cases) {
        start(25, 0);
        sink_->set_ascii(c.ascii);
        text_at(2, 0, cells);
        render();
        EXPECT_EQ(term_->row(2), c.shown) << c.ascii;
    }
}

TEST(StandIns, EveryBoxCharacterIsALineOrACrossing) {
    for (int b = 0; b < 256; ++b) {
        char32_t u = kvt::cp437_to_unicode(static_cast<uint8_t>(b));
        char s = kvt::ascii_standin(static_cast<uint8_t>(b));
        EXPECT_TRUE(s >= 0x20 && s < 0x7F) << b;
        char want = 0;
        if (u == 0x2500 || u == 0x2550) want = '-';
        else if (u == 0x2502 || u == 0x2551) want = '|';
        else if (u > 0x2500 && u <= 0x256C) want = '+';
        else if (u >= 0x20 && u < 0x7F) want = static_cast<char>(u);
        if (want) {
            EXPECT_EQ(s, want) << b;
        }
    }
}

TEST(StandIns, TheLocaleNamesTheCharacterSet) {
    struct {
        const char *lc_all, *lc_ctype, *lang;
        bool utf8;
    } cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", true},
        {nullptr, nullptr, "C.utf8", true},
        {nullptr, nullptr, "de_DE.UTF-8@euro", true},
        {nullptr, nullptr, "de_DE.ISO-8859-15@euro", false},
        {nullptr, nullptr, "C", false},
        {nullptr, nullptr, nullptr, false},           // no locale: the C locale
        {"", "", "fr_FR.UTF-8", true},                // empty ones do not count
        {"C", nullptr, "en_US.UTF-8", false},         // LC_ALL first
        {nullptr, "POSIX", "en_US.UTF-8", false},     // then LC_CTYPE
        {nullptr, "en_GB.UTF-8", "C", true},
    };
    std::string saved[3];
    bool had[3];
    const char* names[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (int i = 0; i < 3; ++i)
        if ((had[i] = std::getenv(names[i]) != nullptr)) saved[i] = std::getenv(names[i]);
    for (const auto& c : cases) {
        const char* v[3] = {c.lc_all, c.lc_ctype, c.lang};
        for (int i = 0; i < 3; ++i) {
            if (v[i]) ::setenv(names[i], v[i], 1);
            else ::unsetenv(names[i]);
        }
        EXPECT_EQ(kvt::charset_is_utf8(), c.utf8) << (c.lang ? c.lang : "-");
    }
    for (int i = 0; i < 3; ++i) {
        if (had[i]) ::setenv(names[i], saved[i].c_str(), 1);
        else ::unsetenv(names[i]);
    }
}

TEST_F(TermSinkTest, FullWidthScrollsMoveTheSameTerminalRows) {
    start(25, 0);
    for (int r = 3; r <= 10; ++r) text_at(r, 0, "ROW " + std::to_string(r) + "   ");
    video_.scroll_up(3, 0, 10, 79, 2, 0x07);
    render();
    for (int r = 0; r < 3; ++r) EXPECT_EQ(term_->row(r), old(r));
    for (int r = 3; r <= 8; ++r) EXPECT_EQ(term_->row(r), "ROW " + std::to_string(r + 2)) << r;
    EXPECT_EQ(term_->row(9), "");
    EXPECT_EQ(term_->row(10), "");
    for (int r = 11; r < 25; ++r) EXPECT_EQ(term_->row(r), old(r));

    video_.scroll_down(3, 0, 10, 79, 1, 0x07);
    render();
    EXPECT_EQ(term_->row(3), "");
    EXPECT_EQ(term_->row(4), "ROW 5");
    EXPECT_EQ(term_->row(11), old(11));
    EXPECT_EQ(term_->row(2), old(2));
}

// A one-row region cannot be a scroll margin (terminals ignore it), so a
// scroll of one row, as a row clear does, must blank that row and move no other.
TEST_F(TermSinkTest, OneRowScrollClearsOnlyThatRow) {
    struct Case {
        int row;
        bool up;
    };
    for (Case c : {Case{0, true}, Case{1, true}, Case{12, false}, Case{23, true}, Case{24, true},
                   Case{24, false}}) {
        start(25, 0);
        text_at(c.row, 0, "GONE");
        if (c.up) {
            video_.scroll_up(c.row, 0, c.row, 79, 1, 0x07);
        } else {
            video_.scroll_down(c.row, 0, c.row, 79, 1, 0x07);
        }
        video_.flush();
        std::string bytes = pipe_.drain();
        std::smatch m;
        std::regex margins("\x1b\\[([0-9]+);([0-9]+)r");
        for (auto it = bytes.cbegin(); std::regex_search(it, bytes.cend(), m, margins); it = m[0].second)
            EXPECT_LT(std::stoi(m[1]), std::stoi(m[2])) << "margins " << m[0].str().substr(1);
        term_->feed(bytes);
        EXPECT_EQ(term_->row(c.row), "") << c.row << (c.up ? " up" : " down");
        for (int r = 0; r < 25; ++r) {
            if (r == c.row) continue;
            EXPECT_EQ(term_->row(r), old(r)) << c.row << " row " << r;
        }
        EXPECT_TRUE(term_->history().empty()) << c.row;
        video_.attach(nullptr);
    }
}

TEST_F(TermSinkTest, PartialWidthScrollRepaintsOnlyItsCells) {
    start(25, 0);
    text_at(4, 20, "AAAA");
    text_at(5, 20, "BBBB");
    video_.scroll_up(4, 20, 5, 39, 1, 0x07);
    render();
    EXPECT_EQ(term_->row(4), "OLD 4               BBBB");
    EXPECT_EQ(term_->row(5), "OLD 5");  // cells 20..39 blank, the rest untouched
    EXPECT_EQ(term_->row(6), old(6));
}

TEST_F(TermSinkTest, ColouredFillIsPainted) {
    start(25, 0);
    video_.scroll_up(2, 0, 3, 79, 0, 0x70);  // clear two rows to inverse
    render();
    for (int c : {0, 40, 79}) EXPECT_TRUE(term_->cell(2, c).reverse) << c;
    EXPECT_TRUE(term_->cell(3, 79).reverse);
    EXPECT_FALSE(term_->cell(4, 0).reverse);
}

TEST_F(TermSinkTest, ModelBelowOlderOutputScrollsItIntoTheHistory) {
    // A 30-row terminal; the program's 25-row model starts at terminal row 5.
    start(30, 5);
    text_at(0, 0, "MODEL TOP");
    text_at(24, 0, "MODEL BOTTOM");
    video_.set_cursor(24, 12);
    video_.teletype('\n');  // at the bottom: the whole model scrolls
    render();
    EXPECT_EQ(term_->row(4), "MODEL TOP");     // model row 0 moved above the model
    EXPECT_EQ(term_->row(28), "MODEL BOTTOM");
    EXPECT_EQ(term_->row(29), "");
    EXPECT_EQ(term_->row(3), old(4));          // the older output moved along
    ASSERT_EQ(term_->history().size(), 1u);
    EXPECT_EQ(term_->history()[0], old(0));
    // The rows the model did not reach below it are not touched... (none here),
    // and the cursor shows on the model's bottom row.
    EXPECT_EQ(term_->cursor(), std::make_pair(29, 12));
}

TEST_F(TermSinkTest, TerminalShorterThanTheModelKeepsOlderOutput) {
    // 20 terminal rows show model rows 5..24 (origin -5), as for a program
    // started on the bottom row of a small terminal.
    start(20, -5);
    text_at(24, 0, "MODEL 24");
    video_.set_cursor(24, 8);
    video_.teletype('\n');
    render();
    EXPECT_EQ(term_->row(18), "MODEL 24");
    EXPECT_EQ(term_->row(19), "");
    EXPECT_EQ(term_->row(0), old(1));   // older output moved up in step, not blanked
    EXPECT_EQ(term_->row(17), old(18));
    // A scroll down brings a model row from above the terminal into view.
    text_at(4, 0, "ABOVE");             // model row 4 is not on the terminal
    video_.scroll_down(0, 0, 24, 79, 1, 0x07);
    render();
    EXPECT_EQ(term_->row(0), "ABOVE");
    EXPECT_EQ(term_->row(1), old(1));
    EXPECT_EQ(term_->row(19), "MODEL 24");
}

TEST_F(TermSinkTest, FewerRowsClearTheRowsBelow) {
    start(50, 0, 50);
    text_at(30, 0, "ROW 30 IN 50-ROW MODE");
    render();
    EXPECT_EQ(term_->row(30), "ROW 30 IN 50-ROW MODE");
    video_.load_font(kvt::Font::f8x16);  // VGA: 25 rows
    render();
    EXPECT_EQ(video_.rows(), 25);
    for (int r : {25, 30, 49}) EXPECT_EQ(term_->row(r), "") << r;
    EXPECT_EQ(term_->row(24), old(24));
}

TEST_F(TermSinkTest, CursorPositionShapeAndBell) {
    start(25, 0);
    video_.set_cursor(7, 33);
    video_.set_shape(0x20, 0);  // hidden
    render();
    EXPECT_EQ(term_->cursor(), std::make_pair(7, 33));
    EXPECT_FALSE(term_->cursor_visible());
    video_.set_shape(0, 7);
    render();
    EXPECT_TRUE(term_->cursor_visible());
    EXPECT_EQ(term_->cursor_shape(), 1);  // block
    video_.set_shape(6, 7);
    video_.bell();
    render();
    EXPECT_EQ(term_->cursor_shape(), 2);  // underline
    EXPECT_EQ(term_->bells(), 1);
}

TEST_F(TermSinkTest, OutputIsFlushedWithoutBeingAsked) {
    start(25, 0);
    text_at(0, 0, "PROGRESS");
    // No flush(): the sink's own timer sends it (50 ms; generous bound here).
    ASSERT_TRUE(pipe_.readable(2000));
    kvt::delay(20);
    term_->feed(pipe_.drain());
    EXPECT_EQ(term_->row(0), "PROGRESS");
}

TEST(PlainSink, TeletypeBecomesTextLines) {
    Pipe p;
    {
        Video v;
        kvt::PlainSink sink(p.w());
        sink.set_ascii(false);
        v.attach(&sink);
        v.set_cursor(3, 40);
        v.write_char_attr('X', 0x70, 5);  // positioned writes are dropped
        char status[100], done[100];
        std::snprintf(status, sizeof status, "\r%-79s", " In progress...");
        std::snprintf(done, sizeof done, "\r%-79s\r\n", " 2 ERRORS");
        for (const char* s : std::initializer_list<const char*>{status, done, "ABC\x08" "D\r\n", "\x07", "\xC4\x82 TAIL"})
            for (const char* c = s; *c; ++c) v.teletype(static_cast<uint8_t>(*c));
        v.attach(nullptr);
    }  // the unfinished last line is written at the end
    EXPECT_EQ(p.drain(), " 2 ERRORS\nABD\n─é TAIL\n");
    {
        Video v;
        kvt::PlainSink sink(p.w());
        sink.set_ascii(true);
        v.attach(&sink);
        for (const char* c = "\xC4\x82\x1A TAIL\r\n"; *c; ++c) v.teletype(static_cast<uint8_t>(*c));
        v.attach(nullptr);
    }
    EXPECT_EQ(p.drain(), "-e> TAIL\n");
}

// With keys from a terminal, a prompt without a line end is in the stream
// once the program waits for a key (the wait flushes); the rest of its line
// follows, and a line drawn over after the flush goes again after a CR.
// Keys from a script: lines are written whole, as the program left them.
TEST(PlainSink, PromptIsWrittenBeforeTheWait) {
    Pipe p;
    Video v;
    auto type = [&](std::string_view s) {
        for (char c : s) v.teletype(static_cast<uint8_t>(c));
    };
    {
        kvt::PlainSink sink(p.w(), true);
        v.attach(&sink);
        type("\r TOTAL ERRORS : 02  [CR] CONFIRM >:");
        v.flush();
        EXPECT_EQ(p.drain(), " TOTAL ERRORS : 02  [CR] CONFIRM >:");
        v.flush();  // nothing new: nothing written
        EXPECT_EQ(p.drain(), "");
        type("   Y\r\n>:");
        v.flush();
        EXPECT_EQ(p.drain(), "   Y\n>:");
        type("\rPRINT FROM LABEL\r\nLONG PROMPT >:");
        v.flush();
        type("\rSHORT");
        v.flush();
        type("\r\n");
        EXPECT_EQ(p.drain(), "\rPRINT FROM LABEL\nLONG PROMPT >:\rSHORTPROMPT >:\n");
        v.attach(nullptr);
    }
    {
        kvt::PlainSink sink(p.w());
        v.attach(&sink);
        type(">:");
        v.flush();
        EXPECT_EQ(p.drain(), "");
        type("\rPRINT FROM LABEL\r\n");
        EXPECT_EQ(p.drain(), "PRINT FROM LABEL\n");
        v.attach(nullptr);
    }
}

} // namespace
