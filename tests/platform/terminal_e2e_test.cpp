// End to end on a real pseudo-terminal: the demo program started below
// existing screen contents, rendered by libvterm, driven with real key
// sequences; and the same program with standard input and output redirected.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/keyboard.h"
#include "tests/platform/vtharness.h"

using kvt::test::VtOptions;
using kvt::test::VtSession;

namespace {

VtOptions demo(std::vector<std::string> args, int rows = 25, int cols = 80) {
    VtOptions o;
    o.rows = rows;
    o.cols = cols;
    o.argv = {KVT_VTDEMO};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = {{"KVT_ADAPTER", ""}};
    return o;
}

TEST(TerminalEndToEnd, StartsBelowExistingContentsScrollsItsRegionAndReadsKeys) {
    VtOptions o = demo({"scroll"});
    o.before = "$ previous command\r\nEARLIER OUTPUT\r\n$ vtdemo scroll\r\n";
    VtSession s(o);
    ASSERT_TRUE(s.wait_for_text("LAST BEFORE SCROLL")) << s.screen().text();
    s.pump(100);
    auto& sc = s.screen();
    // What was there before stays; the program's region (from its start row)
    // scrolled up by one, so "DEMO START" left the screen.
    EXPECT_EQ(sc.row(0), "$ previous command");
    EXPECT_EQ(sc.row(1), "EARLIER OUTPUT");
    EXPECT_EQ(sc.row(2), "$ vtdemo scroll");
    EXPECT_EQ(sc.row(3), "INVERSE HIGH ── é");
    EXPECT_EQ(sc.row(4), "LAST BEFORE SCROLL");
    EXPECT_TRUE(sc.cell(3, 0).reverse);
    EXPECT_TRUE(sc.cell(3, 8).bold);
    EXPECT_FALSE(sc.cell(3, 13).reverse || sc.cell(3, 13).bold);

    // Keys as xterm sends them; the control keys reach the program (raw mode).
    s.send("\x1b[1;5D");  // Ctrl+Left
    ASSERT_TRUE(s.wait_for_text("KEY 7300")) << sc.text();
    s.send("\x03\x13\x11\x1a\x16\x7f\x08");
    ASSERT_TRUE(s.wait_for_text("KEY 0008")) << sc.text();
    s.send("\x1b");  // a lone Esc, told by the pause after it
    ASSERT_TRUE(s.wait_for_text("KEY 001B")) << sc.text();
    s.send_keys({kvt::key::Esc, kvt::key::CtrlEnd});  // Esc right before a sequence
    ASSERT_TRUE(s.wait_for_text("KEY 7500")) << sc.text();
    EXPECT_NE(sc.text().find("KEY 001B\nKEY 001B\nKEY 7500"), std::string::npos) << sc.text();
    s.send("\xc3\xa9q");
    auto st = s.wait_exit();
    ASSERT_TRUE(st) << sc.text();
    EXPECT_EQ(*st, 0);
    std::string t = sc.text();
    for (const char* k : {"KEY 0003", "KEY 0013", "KEY 0011", "KEY 001A", "KEY 0016", "KEY 0008",
                          "KEY 007F", "KEY 0082", "KEY 0071", "BYE"})
        EXPECT_NE(t.find(k), std::string::npos) << k << "\n" << t;
    EXPECT_EQ(sc.row(0), "$ previous command");
    EXPECT_TRUE(sc.cursor_visible());  // restored at exit
}

TEST(TerminalEndToEnd, OutputAtTheBottomScrollsOlderLinesIntoTheHistory) {
    VtOptions o = demo({"lines", "3"});
    for (int i = 0; i < 30; ++i) o.before += "OLD " + std::to_string(i) + "\r\n";
    VtSession s(o);
    ASSERT_TRUE(s.wait_for_text("DEMO LINE 3")) << s.screen().text();
    s.pump(50);
    auto& sc = s.screen();
    // Terminal cursor was on the last row: the output scrolled everything up in step.
    EXPECT_EQ(sc.row(23), "DEMO LINE 3");
    EXPECT_EQ(sc.row(22), "DEMO LINE 2");
    EXPECT_EQ(sc.row(19), "DEMO START");
    EXPECT_EQ(sc.row(18), "OLD 29");
    EXPECT_EQ(sc.row(0), "OLD 11");
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST(TerminalEndToEnd, RowCountOfTheParentsScreenCarriesOver) {
    // On a 55-row terminal with the cursor on row 45: a 25-row screen holds
    // the cursor on its bottom row; the 50 rows a parent left start at the
    // terminal's top, so the cursor is on their row 45.
    struct { const char* rows; const char* expect; } cases[] = {
        {"", "MODEL ROWS 25 AT ROW 24"},
        {"50", "MODEL ROWS 50 AT ROW 45"},
        {"43", "MODEL ROWS 43 AT ROW 42"},
        {"51", "MODEL ROWS 25 AT ROW 24"},  // not a row count of the adapter
    };
    for (auto& c : cases) {
        VtOptions o = demo({"rows"}, 55, 80);
        for (int i = 0; i < 45; ++i) o.before += "L" + std::to_string(i) + "\r\n";
        o.env.push_back({"KVT_ROWS", c.rows});
        VtSession s(o);
        ASSERT_TRUE(s.wait_for_text("DEMO START")) << s.screen().text();
        s.pump(50);
        int at = -1;
        for (int r = 0; r < 55; ++r)
            if (s.screen().row(r) == c.expect) at = r;
        ASSERT_GT(at, 0) << c.rows << "\n" << s.screen().text();
        // Whether the screen scrolled or not, the older lines stay in step above.
        EXPECT_EQ(s.screen().row(at - 1), "L44") << c.rows;
        s.send("q");
        EXPECT_EQ(s.wait_exit(), 0);
    }
}

TEST(TerminalEndToEnd, FullScreenNeedsEightyByTwentyFive) {
    VtSession s(demo({"full"}, 24, 80));
    auto st = s.wait_exit();
    ASSERT_TRUE(st);
    EXPECT_EQ(*st, 1);
    EXPECT_NE(s.output().find("at least 80 columns and 25 rows"), std::string::npos) << s.output();
}

TEST(TerminalEndToEnd, FullScreenUsesTheAlternateScreenAndLeavesItAtExit) {
    VtOptions o = demo({"full"}, 30, 100);
    o.before = "SHELL PROMPT LINE\r\n";
    VtSession s(o);
    ASSERT_TRUE(s.wait_for_text("DEMO START")) << s.screen().text();
    EXPECT_EQ(s.screen().row(0), "DEMO START");  // a cleared screen of its own
    EXPECT_EQ(s.screen().cursor_shape(), 1);      // block cursor (start line 0)
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.screen().row(0), "SHELL PROMPT LINE");  // the normal screen is back
}

TEST(TerminalEndToEnd, ChildProgramWritesBelowAndTheParentFollowsIt) {
    VtOptions o = demo({"child"});
    o.before = "TOP\r\n";
    VtSession s(o);
    ASSERT_TRUE(s.wait_for_text("AFTER CHILD")) << s.screen().text();
    s.pump(50);
    auto& sc = s.screen();
    EXPECT_EQ(sc.row(0), "TOP");
    EXPECT_EQ(sc.row(3), "CHILD OUTPUT 25");  // the screen's row count is passed on
    // The parent took the cursor position from the terminal after the child.
    EXPECT_EQ(sc.row(4), "AFTER CHILD 3");
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST(TerminalEndToEnd, ChildOnTheNormalScreenThenTheFullScreenComesBack) {
    VtOptions o = demo({"fullchild"});
    o.before = "BEFORE\r\n";
    VtSession s(o);
    ASSERT_TRUE(s.wait_for_text("AFTER CHILD 0")) << s.screen().text();
    s.pump(50);
    auto& sc = s.screen();
    EXPECT_EQ(sc.row(0), "DEMO START");             // repainted from the model
    EXPECT_EQ(sc.row(1), "INVERSE HIGH ── é");
    EXPECT_TRUE(sc.cell(1, 0).reverse);
    EXPECT_EQ(sc.text().find("IN CHILD"), std::string::npos);
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(sc.row(0), "BEFORE");                 // the child wrote on the normal screen
    EXPECT_EQ(sc.row(1), "IN CHILD");
}

TEST(TerminalEndToEnd, SignalRestoresTheTerminal) {
    VtSession s(demo({"full"}, 25, 80));
    ASSERT_TRUE(s.wait_for_text("DEMO START"));
    s.pump(50);
    ::kill(s.pid(), SIGTERM);
    auto st = s.wait_exit();
    ASSERT_TRUE(st);
    EXPECT_EQ(*st, 128 + SIGTERM);
    const std::string& out = s.output();
    EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);  // normal screen back
    EXPECT_NE(out.rfind("\x1b[?25h"), std::string::npos);
}

std::string run_redirected(const std::string& keys, int& status) {
    char in[] = "/tmp/kvt_e2e_in_XXXXXX";
    char out[] = "/tmp/kvt_e2e_out_XXXXXX";
    int fi = ::mkstemp(in), fo = ::mkstemp(out);
    ::close(fo);
    ssize_t n = ::write(fi, keys.data(), keys.size());
    (void)n;
    ::close(fi);
    std::string cmd = std::string(KVT_VTDEMO) + " < " + in + " > " + out + " 2>&1";
    int ws = std::system(cmd.c_str());
    status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    std::ifstream f(out);
    std::stringstream ss;
    ss << f.rdbuf();
    ::unlink(in);
    ::unlink(out);
    return ss.str();
}

TEST(RedirectedEndToEnd, KeyScriptAndPlainLogThenCleanEndOfInput) {
    int status = -1;
    std::string log = run_redirected("ab\n\x1b[A", status);
    EXPECT_EQ(status, 0);
    // Teletype text as lines; positioned writes (the attribute line) dropped;
    // the end of the key script ends the program through its clean-up path.
    EXPECT_EQ(log, "DEMO START\n\nKEY 0061\nKEY 0062\nKEY 000D\nKEY 4800\nINPUT ENDED\n");
}

} // namespace
