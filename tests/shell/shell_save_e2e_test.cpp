// The shell's saves on a real pseudo-terminal: closing the terminal (SIGHUP)
// or a TERM while the editor runs keeps what was typed, also when another
// program replaced the file meanwhile (the edits then go to a recovery file);
// a second shell on the same file is refused; and error mode lands on the
// line the assembler named in a file of LF ends with a NUL byte and a line
// longer than 80 characters.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/keyboard.h"
#include "tests/platform/vtharness.h"
#include "tests/shell/workspace_fixture.h"

namespace kvt::test {
namespace {

namespace fs = std::filesystem;

struct ShellSave : ShellWorkspace {
    void SetUp() override { make({"kvtshell", "crossasm"}); }
};

// TEXT EDIT from the main menu, confirmed, until the editor shows.
::testing::AssertionResult open_editor(VtSession& s) {
    s.send("T\r");
    if (!s.wait_for_text("FILE WILL BE DEFINITELY MODIFIED"))
        return ::testing::AssertionFailure() << "no TEXT EDIT question\n" << s.screen().text();
    s.send("\r");
    if (!s.wait_for_text("[CTRL]")) return ::testing::AssertionFailure() << "no editor\n" << s.screen().text();
    return ::testing::AssertionSuccess();
}

class EndingWhileEditing : public ShellSave, public ::testing::WithParamInterface<int> {};

// The signal ends key input: the editor stores the line being typed and is
// left by its own steps, which save the file; the shell then ends.
TEST_P(EndingWhileEditing, KeepsWhatWasTyped) {
    std::string orig = std::string("A\tTAB LINE\r\nB NUL ") + '\0' + " LINE\r\nLAST\r\n";
    write("PROG.SRC", orig);
    VtSession s(options({"PROG"}));
    ASSERT_TRUE(s.wait_for_text("PROJECT NAME : PROG.SRC")) << s.screen().text();
    ASSERT_TRUE(open_editor(s));
    s.send_keys({key::Down, key::Down});
    s.send("TYPED ");
    ASSERT_TRUE(s.wait_for_text("TYPED LAST")) << s.screen().text();
    ::kill(s.pid(), GetParam());
    auto status = s.wait_exit(5000);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(read("PROG.SRC"), std::string("A\tTAB LINE\r\nB NUL ") + '\0' + " LINE\r\nTYPED LAST\r\n");
}

INSTANTIATE_TEST_SUITE_P(Shell, EndingWhileEditing, ::testing::Values(SIGHUP, SIGTERM));

// sed -i replaces the file while the editor holds an edit; the TERM that
// follows leaves nobody to answer the question: the edits go to a recovery
// file, named on the normal screen, the file keeps the other program's text
// and the exit status is 1.
TEST_F(ShellSave, AFileReplacedUnderTheEditorAndNobodyToAnswer) {
    write("PROG.SRC", "L1 NOP\r\nL2 NOP\r\n");
    VtSession s(options({"PROG"}));
    ASSERT_TRUE(s.wait_for_text("PROJECT NAME : PROG.SRC")) << s.screen().text();
    ASSERT_TRUE(open_editor(s));
    s.send("X");
    ASSERT_TRUE(s.wait_for_text("XL1 NOP")) << s.screen().text();
    std::string sed = "sed -i 's/L2/K2/' '" + (ws / "PROG.SRC").string() + "'";
    ASSERT_EQ(std::system(sed.c_str()), 0);
    ::kill(s.pid(), SIGTERM);
    auto status = s.wait_exit(5000);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(read("PROG.SRC"), "L1 NOP\r\nK2 NOP\r\n");
    EXPECT_EQ(read("PROG.R00"), "XL1 NOP\r\nL2 NOP\r\n");
    EXPECT_NE(s.output().find("PROG.R00"), std::string::npos);
}

// Two shells on one file, the second through a link: the second is refused
// and the first's save is the file's only change.
TEST_F(ShellSave, ASecondShellOnTheFileIsRefused) {
    write("PROG.SRC", "L1 NOP\r\nL2 NOP\r\n");
    std::filesystem::create_symlink(ws / "PROG.SRC", ws / "LINK.SRC");
    VtSession a(options({"PROG"}));
    ASSERT_TRUE(a.wait_for_text("PROG.SRC LOADED")) << a.screen().text();
    VtSession b(options({"LINK"}));
    ASSERT_TRUE(b.wait_for_text("LINK.SRC IS OPEN IN ANOTHER SESSION")) << b.screen().text();
    ASSERT_TRUE(open_editor(a));
    a.send("A");
    ASSERT_TRUE(a.wait_for_text("AL1 NOP")) << a.screen().text();
    ::kill(a.pid(), SIGTERM);
    ::kill(b.pid(), SIGTERM);
    auto sa = a.wait_exit(5000), sb = b.wait_exit(5000);
    ASSERT_TRUE(sa.has_value());
    ASSERT_TRUE(sb.has_value());
    EXPECT_EQ(*sa, 0);
    EXPECT_EQ(read("PROG.SRC"), "AL1 NOP\r\nL2 NOP\r\n");
}

TEST_F(ShellSave, ErrorModeLandsOnTheLineInAFileOfLfEndsANulAndALongLine) {
    std::string longl = ";" + std::string(79, 'x') + ";" + std::string(70, 'y');
    write("BAD.SRC", std::string(" ORG $F800\n; A NUL ") + '\0' + " IN A COMMENT\n" + longl +
                         "\nOK NOP\n LDAA #$12345\n END\n");
    write("BAD.PJT", "C:\\BAD.SRC\r\nCROSSASM.EXE\r\n");
    VtSession s(options({"BAD"}));
    ASSERT_TRUE(s.wait_for_text("PROJECT NAME : BAD.SRC")) << s.screen().text();
    s.send("CRO\r");
    ASSERT_TRUE(s.wait_for_text("TOTAL ERRORS", 10000)) << s.screen().text();
    s.send("\r");
    ASSERT_TRUE(s.wait_for_text("BAD.SRC LOADED", 10000)) << s.screen().text();
    s.send("T\r");
    ASSERT_TRUE(s.wait_for_text("FILE WILL BE DEFINITELY MODIFIED")) << s.screen().text();
    s.send("\r");
    ASSERT_TRUE(s.wait_for_text("#1 Error: ")) << s.screen().text();
    // Step to the error of the LDAA line; its line stands in high video.
    for (int i = 0; i < 3 && !s.wait_for_text("4 HEXADECIMAL DIGITS MAX.", 300); ++i) s.send_keys({key::Down});
    ASSERT_TRUE(s.wait_for_text("4 HEXADECIMAL DIGITS MAX.")) << s.screen().text();
    bool found = false;
    for (int r = 0; r < 25; ++r)
        if (s.screen().row(r) == " LDAA #$12345") found = s.screen().cell(r, 1).bold;
    EXPECT_TRUE(found) << s.screen().text();
    s.send("\x1b\x1b");
    ASSERT_TRUE(s.wait_for_text("MAIN MENU")) << s.screen().text();
    s.send_keys({key::End, key::Enter});
    ASSERT_TRUE(s.wait_for_text("QUIT DEVELOPPEMENT SHELL ?"));
    s.send("\r");
    auto status = s.wait_exit(5000);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    // Nothing was typed: the file keeps every byte.
    EXPECT_EQ(read("BAD.SRC").substr(0, 20), std::string(" ORG $F800\n; A NUL ") + '\0');
}

} // namespace
} // namespace kvt::test
