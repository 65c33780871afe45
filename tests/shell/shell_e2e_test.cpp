// The shell on a real pseudo-terminal, rendered by a terminal emulator, in a
// fresh workspace: create, edit, assemble, view, quit; and an assembly error
// that opens the editor in error mode on the line in error.
#include <gtest/gtest.h>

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

struct ShellE2E : ShellWorkspace {
    void SetUp() override { make({"kvtshell", "crossasm", "srcview"}); }
};

TEST_F(ShellE2E, CreateEditAssembleViewQuit) {
    // The project template offers the assembler; the viewer is added by hand.
    write("KV_CMD/DEFAULT.PJT", "C:\\*.SRC\r\nCROSSASM.EXE\r\n");
    VtSession s(options());
    ASSERT_TRUE(s.wait_for_text("MAIN MENU")) << s.screen().text();

    // CREATE PROG.
    s.send("C\r");
    ASSERT_TRUE(s.wait_for_text("CREATE NEW SOURCE FILE")) << s.screen().text();
    s.send("prog\r");
    ASSERT_TRUE(s.wait_for_text("PROJECT NAME : PROG.SRC")) << s.screen().text();

    // The new project starts with the template's CROSSASM.
    ASSERT_TRUE(s.wait_until([&] { return read("PROG.PJT") == "C:\\PROG.SRC\r\nCROSSASM.EXE\r\n"; }))
        << read("PROG.PJT");
    ASSERT_TRUE(s.wait_for_text("CROSSASM")) << s.screen().text();

    // TEXT EDIT: a short program, then leave.
    s.send("T\r");
    ASSERT_TRUE(s.wait_for_text("FILE WILL BE DEFINITELY MODIFIED")) << s.screen().text();
    s.send("\r");
    ASSERT_TRUE(s.wait_for_text("[CTRL]")) << s.screen().text();
    s.send(" ORG $F800\rSTART NOP\r BRA START\r END");
    s.pump(200);
    s.send("\x1b");
    ASSERT_TRUE(s.wait_for_text("MAIN MENU")) << s.screen().text();
    ASSERT_TRUE(s.wait_until([&] { return read("PROG.SRC").find("BRA START") != std::string::npos; }))
        << read("PROG.SRC");

    // Run the assembler from the menu.
    s.send("CRO\r");
    ASSERT_TRUE(s.wait_until([&] { return fs::exists(ws / "PROG.OBJ") && fs::exists(ws / "PROG.ASM"); }, 10000))
        << s.screen().text();
    ASSERT_TRUE(s.wait_for_text("PROG.SRC LOADED") || s.wait_for_text("MAIN MENU"));
    EXPECT_FALSE(fs::exists(ws / "PROG.ERR"));
    EXPECT_NE(read("PROG.ASM").find("F800 01"), std::string::npos) << read("PROG.ASM");

    // Add the viewer and look at the listing.
    s.send("AD\r");
    ASSERT_TRUE(s.wait_for_text("SRCVIEW.EXE")) << s.screen().text();
    s.send("SRCV\r");
    ASSERT_TRUE(s.wait_until([&] { return read("PROG.PJT").find("SRCVIEW.EXE") != std::string::npos; }));
    s.pump(200);
    s.send("SRCV\r");
    ASSERT_TRUE(s.wait_for_text("START NOP")) << s.screen().text();
    s.send("\x1b");
    ASSERT_TRUE(s.wait_for_text("PROG.SRC LOADED", 10000)) << s.screen().text();

    // QUIT.
    s.send_keys({key::End, key::Enter});
    ASSERT_TRUE(s.wait_for_text("QUIT DEVELOPPEMENT SHELL ?")) << s.screen().text();
    s.send("\r");
    auto status = s.wait_exit(5000);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_NE(read("KVTSHELL.LOD").find("C:\\PROG.SRC\r\n"), std::string::npos) << read("KVTSHELL.LOD");
    EXPECT_EQ(read("PROG.PJT"), "C:\\PROG.SRC\r\nCROSSASM.EXE\r\nSRCVIEW.EXE\r\n");
}

// The menu and the F1 help box in a locale whose character set is not UTF-8
// draw their lines with ASCII stand-ins; in a UTF-8 locale with the box
// characters. Either way nothing else on the screen changes.
TEST_F(ShellE2E, NonUtf8LocaleDrawsAsciiStandIns) {
    struct {
        const char* lang;
        const char* rule;     // start of the separator under the project line
        const char* corner;   // top left corner of the help box
        bool ascii;           // every character on the screen is ASCII
    } cases[] = {
        {"C", "----------", "+-", true},
        {"en_US.ISO-8859-1", "----------", "+-", true},
        {"C.UTF-8", "──────────", "┌─", false},
    };
    for (const auto& c : cases) {
        VtOptions o = options();
        o.env.emplace_back("LANG", c.lang);
        VtSession s(o);
        ASSERT_TRUE(s.wait_for_text("MAIN MENU")) << c.lang << "\n" << s.screen().text();
        EXPECT_EQ(s.screen().row(2).substr(0, std::string(c.rule).size()), c.rule) << c.lang;
        s.send_keys({key::F1});
        ASSERT_TRUE(s.wait_for_text("HELP: MAIN MENU")) << c.lang << "\n" << s.screen().text();
        std::string text = s.screen().text();
        bool ascii = true;
        for (unsigned char ch : text) ascii &= ch < 0x80;
        EXPECT_EQ(ascii, c.ascii) << c.lang << "\n" << text;
        EXPECT_NE(text.find(std::string(c.corner) + " HELP: MAIN MENU "), std::string::npos) << c.lang << "\n" << text;
        s.send("\x1b");
        ASSERT_TRUE(s.wait_until([&] { return s.screen().text().find("HELP:") == std::string::npos; })) << c.lang;
        s.send_keys({key::End, key::Enter});
        ASSERT_TRUE(s.wait_for_text("QUIT DEVELOPPEMENT SHELL ?")) << s.screen().text();
        s.send("\r");
        auto status = s.wait_exit(5000);
        ASSERT_TRUE(status.has_value()) << c.lang;
        EXPECT_EQ(*status, 0);
    }
}

TEST_F(ShellE2E, AssemblyErrorOpensTheEditorOnTheErrorLine) {
    write("BAD.SRC", " ORG $F800\r\nOK NOP\r\n LDAA #$12345\r\n END\r\n");
    write("BAD.PJT", "C:\\BAD.SRC\r\nCROSSASM.EXE\r\n");
    VtSession s(options({"BAD"}));
    ASSERT_TRUE(s.wait_for_text("PROJECT NAME : BAD.SRC")) << s.screen().text();
    s.send("CRO\r");
    ASSERT_TRUE(s.wait_for_text("TOTAL ERRORS", 10000)) << s.screen().text();
    s.send("\r"); // the assembler waits for the error total to be confirmed
    ASSERT_TRUE(s.wait_for_text("BAD.SRC LOADED", 10000)) << s.screen().text();
    EXPECT_TRUE(fs::exists(ws / "BAD.ERR"));
    EXPECT_FALSE(fs::exists(ws / "BAD.OBJ"));
    s.send("T\r");
    ASSERT_TRUE(s.wait_for_text("FILE WILL BE DEFINITELY MODIFIED")) << s.screen().text();
    s.send("\r");
    ASSERT_TRUE(s.wait_for_text("#1 Error: ")) << s.screen().text();
    EXPECT_TRUE(s.wait_for_text("4 HEXADECIMAL DIGITS MAX.") || s.wait_for_text("INVALID FIRST CHAR IN LABEL"))
        << s.screen().text();
    // The error line stands in high video in the middle of the window.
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
}

// What a modular function showed last stays readable above the reload's
// message when the shell is back, without an extra key.
TEST_F(ShellE2E, ClosingLinesOfModularFunctions) {
    if (!fs::exists(fs::path(KVT_BIN_DIR) / "srcprint")) GTEST_SKIP() << "srcprint is not built";
    write("PROG.SRC", " ORG $F800\r\nSTART NOP\r\n BRA START\r\n END\r\n");
    write("PROG.PJT", "C:\\PROG.SRC\r\nCROSSASM.EXE\r\nSRCPRINT.EXE\r\n");
    VtSession s(options({"PROG"}));
    ASSERT_TRUE(s.wait_for_text("PROJECT NAME : PROG.SRC")) << s.screen().text();
    auto rows_below = [&](const std::string& first) {
        const std::string t = s.screen().text();
        size_t at = t.find(first);
        return at == std::string::npos ? std::string() : t.substr(at, t.find("\n", t.find("\n", at) + 1) - at);
    };
    s.send("CRO\r");
    ASSERT_TRUE(s.wait_until([&] { return rows_below(" TOTAL ERRORS : 00") == " TOTAL ERRORS : 00\n PROG.SRC LOADED"; },
                             10000))
        << s.screen().text();
    ASSERT_TRUE(s.wait_for_text("MAIN MENU"));

    // SRCPRINT without a listing.
    fs::remove(ws / "PROG.ASM");
    s.send("SRCP\r");
    ASSERT_TRUE(s.wait_until([&] { return rows_below(" CAN'T OPEN PROG.SRC") == " CAN'T OPEN PROG.SRC : PROG.ASM NOT FOUND\n PROG.SRC LOADED"; },
                             10000))
        << s.screen().text();
    EXPECT_EQ(s.screen().text().find("TOTAL ERRORS"), std::string::npos) << s.screen().text();
    // The next key in the menu: the outcome has been read.
    s.send_keys({key::Right});
    ASSERT_TRUE(s.wait_until([&] { return s.screen().text().find("CAN'T OPEN") == std::string::npos; }))
        << s.screen().text();
}

// The window made smaller than the screen and back: one line asks for a
// larger window meanwhile, and afterwards the screen is what it was, in the
// shell and inside a modular function (the assembler waiting for Enter).
TEST_F(ShellE2E, ResizeToASmallWindowAndBack) {
    write("BAD.SRC", " ORG $F800\r\n LDAA #$12345\r\n END\r\n");
    write("BAD.PJT", "C:\\BAD.SRC\r\nCROSSASM.EXE\r\n");
    VtSession s(options({"BAD"}));
    auto& sc = s.screen();
    ASSERT_TRUE(s.wait_for_text("BAD.SRC LOADED")) << sc.text();
    s.pump(150);
    std::string why;
    ASSERT_TRUE(s.resize_and_back(20, 60, "WINDOW TOO SMALL", &why)) << why;
    EXPECT_TRUE(sc.cell(0, 0).reverse);   // the banner bar
    EXPECT_TRUE(sc.cell(1, 0).bold);      // the project line

    s.send("CRO\r");
    ASSERT_TRUE(s.wait_for_text("[CR] CONFIRM >:", 10000)) << sc.text();
    s.pump(150);
    ASSERT_TRUE(s.resize_and_back(20, 60, "WINDOW TOO SMALL", &why)) << why;

    // Small while the assembler ends: the shell asks too, then paints its
    // whole screen once the window is large again; keys go on working.
    s.resize(20, 60);
    ASSERT_TRUE(s.wait_for_text("WINDOW TOO SMALL")) << sc.text();
    s.send("\r");
    ASSERT_TRUE(s.wait_until([&] { return fs::exists(ws / "BAD.ERR"); }, 10000));
    s.pump(300);
    EXPECT_NE(sc.text().find("WINDOW TOO SMALL"), std::string::npos) << sc.text();
    s.resize(25, 80);
    ASSERT_TRUE(s.wait_for_text("BAD.SRC LOADED")) << sc.text();
    ASSERT_TRUE(s.wait_for_text("PROJECT MENU")) << sc.text();
    EXPECT_EQ(sc.text().find("WINDOW TOO SMALL"), std::string::npos) << sc.text();
    s.send_keys({key::End, key::Enter});
    ASSERT_TRUE(s.wait_for_text("QUIT DEVELOPPEMENT SHELL ?")) << sc.text();
    s.send("\r");
    auto status = s.wait_exit(5000);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

class DosPrompt : public ShellE2E, public ::testing::WithParamInterface<const char*> {};

// DOS runs the user's shell with the prompt line and the system's programs
// first on PATH; EXIT leaves it, and a change of directory made there stays
// in force: C:NEW is created in it.
TEST_P(DosPrompt, PromptExitAndDirectory) {
    if (!fs::exists(GetParam())) GTEST_SKIP() << GetParam() << " is missing";
    fs::create_directories(ws / "WORK");
    VtOptions o = options();
    o.env.emplace_back("SHELL", GetParam());
    o.env.emplace_back("PATH", "/usr/bin:/bin");
    VtSession s(o);
    ASSERT_TRUE(s.wait_for_text("MAIN MENU")) << s.screen().text();
    s.send("DOS\r");
    ASSERT_TRUE(s.wait_for_text("NORVANTIC DEVELOPPEMENT SHELL  Type [EXIT] to return")) << s.screen().text();
    s.send("crossasm --version\r");
    ASSERT_TRUE(s.wait_for_text("SHELL 2026 V1.0")) << s.screen().text();
    s.send("cd WORK\r");
    ASSERT_TRUE(s.wait_for_text("/WORK>")) << s.screen().text();
    s.send("EXIT\r");
    ASSERT_TRUE(s.wait_for_text("MAIN MENU")) << s.screen().text();
    s.send("CREATE\r");
    ASSERT_TRUE(s.wait_for_text("CREATE NEW SOURCE FILE")) << s.screen().text();
    s.send("C:NEW\r");
    ASSERT_TRUE(s.wait_until([&] { return fs::exists(ws / "WORK" / "NEW.SRC"); })) << s.screen().text();
    s.send_keys({key::End, key::Enter});
    ASSERT_TRUE(s.wait_for_text("QUIT DEVELOPPEMENT SHELL ?")) << s.screen().text();
    s.send("\r");
    auto status = s.wait_exit(5000);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

INSTANTIATE_TEST_SUITE_P(Shell, DosPrompt, ::testing::Values("/bin/bash", "/bin/sh"));

} // namespace
} // namespace kvt::test
