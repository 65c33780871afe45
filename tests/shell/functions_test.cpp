// Modular functions (ADD FUNCTION, REMOVE FUNCTION, REMOVE ALL, starting
// one), OPTIONS and ABOUT KVT.
#include "fixture.h"

namespace kvt::shell::test {
namespace {

struct FunctionTest : ShellTest {
    void SetUp() override {
        ShellTest::SetUp();
        write("PROG.SRC", "L1 NOP\r\n");
        for (const char* p : {"ASM.EXE", "VIEW.COM", "DOS.BAT", "XNAME.EXE"}) write(std::string("KV_CMD/") + p, "#!/bin/sh\n");
        write("KV_CMD/ASM.HLP", "THE ASSEMBLER\r\nMORE\r\n");
        write("KV_CMD/CONFIG.NET", "XNAME.1 COM1:9600\r\nXNAME.2 COM2:19200\r\nOTHER.1 COM1:9600\r\n");
    }
    // Position of the menu entry named `n`, or -1.
    int entry(const std::string& n) {
        for (int i = 0; i < sh->menu.nmenu; ++i)
            if (n == sh->menu.menutab[i].name.data()) return i;
        return -1;
    }
    // The names the chooser lists (the five rows below its title row).
    std::string offered() {
        int top = 0;
        for (int r = 1; r <= video.rows(); ++r)
            if (row(r).find(" C:\\KV_CMD\\ ") != std::string::npos) top = r;
        std::string out;
        for (int r = top + 1; r <= top + 5; ++r) {
            std::istringstream words(row(r));
            for (std::string w; words >> w;) out += (out.empty() ? "" : " ") + w;
        }
        return out;
    }
    // Adds the function the chooser offers after `moves` Right keys.
    void add(int moves) {
        for (int i = 0; i < moves; ++i) kbd.push(key::Right);
        kbd.push(key::Enter);
        until_end([&] { sh->cmd_addfunction(); });
    }
};

TEST_F(FunctionTest, AddThenRemoveAllAndTheProjectFile) {
    start({"PROG"});
    con.locate(1, con.msgtop + 1);
    add(0); // offered: ASM.EXE VIEW.COM XNAME.1 XNAME.2 (DOS.BAT never: DOS exists)
    EXPECT_GE(entry("ASM"), 0);
    EXPECT_EQ(read("PROG.PJT"), "C:\\PROG.SRC\r\nASM.EXE\r\n");
    add(2); // XNAME.2 (ASM.EXE is no longer offered)
    EXPECT_EQ(read("PROG.PJT"), "C:\\PROG.SRC\r\nASM.EXE\r\nXNAME.2\r\n");
    keys({'A', 'S'});
    until_end([&] { int p; sh->choose(1, &p); });
    EXPECT_EQ(row(con.clmax + 2), "THE ASSEMBLER");
    keys({key::Enter});
    sh->cmd_removeall();
    EXPECT_EQ(read("PROG.PJT"), "C:\\PROG.SRC\r\n");
    EXPECT_LT(entry("ASM"), 0);
    EXPECT_GE(entry("QUIT"), 0);
}

TEST_F(FunctionTest, F1ShowsAFunctionsWholeHelpFileAndTheMenuKeysElsewhere) {
    write("KV_CMD/ASM.HLP", "THE ASSEMBLER\r\nMORE\r\n\tOPTIONS: NONE\r\n");
    write("PROG.PJT", "C:\\PROG.SRC\r\nASM.EXE\r\n");
    start({"PROG"});
    keys({'A', 'S', key::F1}); // the script ends while the box is up
    until_end([&] { int p; sh->choose(1, &p); });
    EXPECT_TRUE(shows("HELP: ASM.HLP"));
    EXPECT_TRUE(shows("THE ASSEMBLER"));
    EXPECT_TRUE(shows("MORE"));
    EXPECT_TRUE(shows(" OPTIONS: NONE")) << "the bottom row shows only the first line; F1 all of them";
    sh->showmenu(0);
    keys({key::F1, key::Esc, 'A', 'B', key::F1});
    until_end([&] { int p; sh->choose(1, &p); });
    EXPECT_TRUE(shows("HELP: MAIN MENU"));
    EXPECT_TRUE(shows("KILL FILE         DELETE A SOURCE"));
    sh->showmenu(0);
    keys({key::F1, key::Esc, 'A', 'B', key::Enter});
    int p = -1;
    EXPECT_EQ(sh->choose(1, &p), k_about) << "the F1 and its Esc did not reach the menu";
}

TEST_F(FunctionTest, ChooserOffersOnlyWhatIsNotInTheMenu) {
    write("PROG.PJT", "C:\\PROG.SRC\r\nXNAME.1\r\nASM.EXE\r\n");
    start({"PROG"});
    ASSERT_GE(entry("XNAME.1"), 0);
    con.locate(1, con.msgtop + 1);
    until_end([&] { sh->cmd_addfunction(); });
    std::string list = offered();
    EXPECT_EQ(list, "VIEW.COM XNAME.2"); // not DOS.BAT (DOS exists), ASM, XNAME.1 or OTHER.1
}

TEST_F(FunctionTest, ConfigurationNamesThatAreNoPlainNamesAreNotOffered) {
    write("KV_CMD/CONFIG.NET", "XNAME.1\\..\\..\\X.2 COM1:9600\r\nXNAME.12345 COM1:9600\r\nXNAME.3 COM2:9600\r\n");
    start({"PROG"});
    con.locate(1, con.msgtop + 1);
    until_end([&] { sh->cmd_addfunction(); });
    EXPECT_EQ(offered(), "ASM.EXE VIEW.COM XNAME.3");
}

TEST_F(FunctionTest, ProjectWordsThatNameNothingAreLeftOut) {
    write("PROG.PJT", "C:\\PROG.SRC\r\nGONE.EXE\r\nXNAME.3\r\nXNAME.0\r\n..\\EVIL.EXE\r\n");
    start({"PROG"});
    EXPECT_LT(entry("GONE"), 0);
    EXPECT_GE(entry("XNAME.3"), 0);  // a configuration need not be in CONFIG.NET
    EXPECT_LT(entry("XNAME.0"), 0);
    EXPECT_LT(entry("..\\EVIL"), 0);
}

TEST_F(FunctionTest, RemoveFunctionRules) {
    write("OTHER.SRC", "");
    write("KVTSHELL.LOD", "C:\\OTHER.SRC\r\n");
    write("PROG.PJT", "C:\\PROG.SRC\r\nASM.EXE\r\n");
    start({"PROG"});
    // A built-in entry: message, Enter, nothing changes.
    keys({key::Home, key::Down, key::Enter, 'x', key::Enter}); // ABOUT KVT
    sh->cmd_removefunction();
    EXPECT_GE(entry("ABOUT KVT"), 0);
    EXPECT_EQ(video.bells(), 2); // the message, then the other key
    // QUIT: nothing lasting.
    keys({key::End, key::Enter});
    sh->cmd_removefunction();
    EXPECT_EQ(sh->menu.menutab[sh->menu.nmenu - 1].nm(), "QUIT");
    EXPECT_GE(entry("ASM"), 0);
    // A recent entry leaves the ring for good.
    keys({key::Home, key::Enter});
    sh->cmd_removefunction();
    EXPECT_LT(entry("LOAD-OTHER"), 0);
    sh->saverecent(false);
    EXPECT_EQ(read("KVTSHELL.LOD").find("OTHER"), std::string::npos);
    // A modular function.
    keys({'A', 'S', key::Enter});
    sh->cmd_removefunction();
    EXPECT_LT(entry("ASM"), 0);
    EXPECT_EQ(read("PROG.PJT"), "C:\\PROG.SRC\r\n");
}

TEST_F(FunctionTest, RemovingARecentFileOrQuitKeepsEveryFunctionInTheProjectFile) {
    // AAA sorts before ABOUT KVT (first main entry), XREF after TEXT EDIT
    // (last before QUIT); XREF is a plain program whose name begins with X.
    for (const char* p : {"AAA.EXE", "XREF.EXE"}) write(std::string("KV_CMD/") + p, "#!/bin/sh\n");
    write("OTHER.SRC", "");
    write("KVTSHELL.LOD", "C:\\OTHER.SRC\r\n");
    write("PROG.PJT", "C:\\PROG.SRC\r\nAAA.EXE\r\nXNAME.2\r\nXREF.EXE\r\n");
    start({"PROG"});
    const std::string all = "C:\\PROG.SRC\r\nAAA.EXE\r\nXNAME.2\r\nXREF.EXE\r\n";
    keys({key::Home, key::Enter}); // LOAD-OTHER
    sh->cmd_removefunction();
    EXPECT_LT(entry("LOAD-OTHER"), 0);
    EXPECT_EQ(read("PROG.PJT"), all);
    keys({key::End, key::Enter}); // QUIT
    sh->cmd_removefunction();
    EXPECT_EQ(read("PROG.PJT"), all);
    EXPECT_GE(entry("XREF"), 0);
    EXPECT_GE(entry("AAA"), 0);
}

TEST_F(FunctionTest, RunfuncScreenWhileTheProgramRuns) {
    write("PROG.PJT", "C:\\PROG.SRC\r\nXNAME.2\r\n");
    start({"PROG"});
    bool ran = false;
    sh->start_program = [&](std::string_view, bool, std::vector<std::string>) {
        ran = true;
        std::string r2 = video.row_text(1);
        EXPECT_EQ(r2.substr(64), std::string(9, ' ') + "XNAME.2"); // "%16s" from column 65
        EXPECT_EQ(attr(2, 80), 0x0F);
        EXPECT_EQ(row(2).substr(0, 14), "PROJECT NAME :");
        EXPECT_EQ(video.row_text(2), std::string(80, '\xC4')); // over "PROJECT MENU"
        for (int r = 4; r <= 25; ++r) EXPECT_EQ(row(r), "") << r;
        EXPECT_FALSE(video.cursor_hidden());
        return 0;
    };
    sh->runfunc(entry("XNAME.2"));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(said("\r PROG.SRC LOADED"));
    EXPECT_NE(row(3).find("PROJECT MENU"), std::string::npos); // the menu is back
}

// A real program in KV_CMD: a configuration XNAME.2 offered alone beside
// XNAME.1, added, then started through the host with the four arguments.
TEST_F(FunctionTest, ProgramInKvCmdGetsItsArgumentsAndChangesTheSource) {
    std::filesystem::remove_all(root / "KV_CMD");
    write("KV_CMD/XNAME.EXE",
          "#!/bin/sh\n"
          "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; pwd; } > ARGS.TXT\n"
          "printf 'CHANGED NOP\\r\\n' > PROG.SRC\n");
    std::filesystem::permissions(root / "KV_CMD/XNAME.EXE", std::filesystem::perms::owner_all);
    write("KV_CMD/CONFIG.NET", "XNAME.1 COM1:9600\r\nXNAME.2 COM2:19200\r\n");
    write("PROG.PJT", "C:\\PROG.SRC\r\nXNAME.1\r\n");
    start({"PROG"});
    sh->use_host_programs();
    con.locate(1, con.msgtop + 1);
    until_end([&] { sh->cmd_addfunction(); });
    EXPECT_EQ(offered(), "XNAME.2");
    con.locate(1, con.msgtop + 1);
    add(0);
    ASSERT_GE(entry("XNAME.2"), 0);
    con.locate(1, con.msgtop + 1);
    keys({'B', key::Enter}); // beep off
    sh->cmd_options();
    sh->runfunc(entry("XNAME.2"));
    EXPECT_EQ(read("ARGS.TXT"), "C:\\PROG.SRC\nXNAME.2\n25\n0\n" + root.string() + "\n");
    ASSERT_NE(sh->store.root, nullptr);
    EXPECT_STREQ(sh->store.root->text, "CHANGED NOP");
    EXPECT_TRUE(sh->store.stream.is_open());
}

TEST_F(FunctionTest, ConfigurationsComeFromTheStartUpKvCmdAfterAChangeOfDirectory) {
    start({"PROG"});
    std::filesystem::create_directories(root / "WORK");
    std::filesystem::current_path(root / "WORK"); // as a cd at the DOS prompt leaves it
    con.locate(1, con.msgtop + 1);
    until_end([&] { sh->cmd_addfunction(); });
    EXPECT_EQ(offered(), "ASM.EXE VIEW.COM XNAME.1 XNAME.2");
}

TEST_F(FunctionTest, CreateWritesTheOldProjectWithItsOwnSource) {
    write("PROG.PJT", "C:\\PROG.SRC\r\nASM.EXE\r\n");
    start({"PROG"});
    sh->pjtdirty = true;
    type("NEW\r");
    until_end([&] { sh->cmd_create(); });
    EXPECT_EQ(read("PROG.PJT"), "C:\\PROG.SRC\r\nASM.EXE\r\n");
    EXPECT_EQ(read("NEW.PJT"), "");
}

TEST_F(FunctionTest, RunfuncPassesFourArgumentsAndReloads) {
    write("PROG.PJT", "C:\\PROG.SRC\r\nXNAME.2\r\nASM.EXE\r\n");
    start({"PROG"});
    std::string prog;
    bool config = false;
    std::vector<std::string> args;
    sh->start_program = [&](std::string_view p, bool c, std::vector<std::string> a) {
        prog = p;
        config = c;
        args = std::move(a);
        EXPECT_EQ(sh->store.root, nullptr);           // text released,
        EXPECT_FALSE(sh->store.stream.is_open());     // file closed
        write("PROG.SRC", "CHANGED NOP\r\n");          // the program changes the source
        return 0;
    };
    sh->runfunc(entry("XNAME.2"));
    EXPECT_EQ(prog, "C:\\KV_CMD\\XNAME");
    EXPECT_TRUE(config);
    EXPECT_EQ(args, (std::vector<std::string>{"C:\\PROG.SRC", "XNAME.2", "25", "1"}));
    ASSERT_NE(sh->store.root, nullptr);
    EXPECT_STREQ(sh->store.root->text, "CHANGED NOP");
    sh->runfunc(entry("ASM"));
    EXPECT_EQ(prog, "C:\\KV_CMD\\ASM.EXE");
    EXPECT_FALSE(config);
}

// The errors read by the first TEXT EDIT stay tied to their lines for the
// next ones; the reload after a modular function reads the .ERR again.
TEST_F(FunctionTest, TheErrorListLastsUntilTheSourceIsLoadedAgain) {
    write("PROG.SRC", "L1 NOP\r\nL2 NOP\r\nL3 NOP\r\n");
    write("PROG.ERR", "8 SECOND\r\n");
    write("PROG.PJT", "C:\\PROG.SRC\r\nASM.EXE\r\n");
    start({"PROG"});
    keys({key::Enter, key::Esc, key::Up, key::Ins, key::Esc}); // a line above L1
    sh->cmd_textedit();
    EXPECT_EQ(read("PROG.SRC"), "\r\nL1 NOP\r\nL2 NOP\r\nL3 NOP\r\n");
    write("PROG.ERR", "0 NOT READ NOW\r\n");
    keys({key::Enter}); // the script ends in error mode
    until_end([&] { sh->cmd_textedit(); });
    EXPECT_EQ(row(con.clmax + 2), "#1 Error: SECOND");
    EXPECT_EQ(row(4), "L2 NOP") << video.dump();
    EXPECT_EQ(attr(4, 1), attr_high);
    sh->start_program = [&](std::string_view, bool, std::vector<std::string>) {
        write("PROG.ERR", "6 AFTER THE RUN\r\n");
        return 0;
    };
    sh->runfunc(entry("ASM"));
    keys({key::Enter});
    until_end([&] { sh->cmd_textedit(); });
    EXPECT_EQ(row(con.clmax + 2), "#1 Error: AFTER THE RUN");
}

TEST_F(FunctionTest, RunfuncWithoutCurrentFileGetsTheDefaultSpecification) {
    start();
    sh->menu.menutab.insert(sh->menu.menutab.end() - 1, menu_entry{});
    sh->menu.menutab[sh->menu.nmenu - 1].name.set("ASM");
    sh->menu.menutab[sh->menu.nmenu - 1].suffix.set(".EXE");
    ++sh->menu.nmenu;
    std::vector<std::string> args;
    sh->start_program = [&](std::string_view, bool, std::vector<std::string> a) {
        args = std::move(a);
        return 0;
    };
    sh->runfunc(sh->menu.nmenu - 2);
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0], "C:\\*.SRC");
}

TEST_F(FunctionTest, OptionsBeepAndScreenSize) {
    start();
    con.locate(1, con.msgtop + 1);
    keys({'b', key::Enter});
    sh->cmd_options();
    EXPECT_EQ(con.beep, 0);
    EXPECT_TRUE(said("BEEP ON ERROR : OFF"));
    int bells = video.bells();
    con.bip();
    EXPECT_EQ(video.bells(), bells);

    video.set_adapter(9);
    con.carte = 9;
    keys({'S', key::Enter});
    sh->cmd_options();
    EXPECT_EQ(con.clmax, 48);
    EXPECT_EQ(video.rows(), 50);
    EXPECT_EQ(row(49).substr(35, 10), " Messages ");
    keys({'S', key::Enter});
    sh->cmd_options();
    EXPECT_EQ(con.clmax, 23);
    EXPECT_EQ(video.rows(), 25);

    con.beep = 1;
    bells = video.bells();
    keys({'Q'});
    sh->cmd_options();
    EXPECT_EQ(video.bells(), bells + 1);
}

TEST_F(FunctionTest, DosKeepsTheTextAndWritesTheProjectList) {
    write("PROG.PJT", "C:\\PROG.SRC\r\nGONE.EXE\r\nASM.EXE\r\n");
    start({"PROG"});
    sh->pjtdirty = true;
    bool ran = false;
    sh->run_interpreter = [&] {
        ran = true;
        EXPECT_EQ(row(1), "");                        // screen cleared
        EXPECT_EQ(video.cursor_row(), 0);
        EXPECT_FALSE(video.cursor_hidden());
        EXPECT_TRUE(sh->store.stream.is_open());     // the text stays loaded
        EXPECT_NE(sh->store.root, nullptr);
        EXPECT_EQ(read("PROG.PJT"), "C:\\PROG.SRC\r\nASM.EXE\r\n");
    };
    sh->cmd_dos();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(sh->pjtfile.is_open());
    EXPECT_GE(entry("ASM"), 0);
    EXPECT_EQ(row(2), "PROJECT NAME : PROG.SRC");
}

TEST_F(FunctionTest, AboutWithoutCurrentFile) {
    start();
    con.locate(1, con.msgtop + 1);
    keys({'x', key::Enter});
    sh->cmd_about();
    EXPECT_TRUE(said("NORVANTIC DEVELOPPEMENT SHELL 2026 V1.0"));
    EXPECT_TRUE(said("PROJECT NAME : NOT SPECIFIED"));
    EXPECT_TRUE(said("SCREEN SIZE : 25"));
    EXPECT_TRUE(said("BEEP ON ERROR : ON"));
    EXPECT_EQ(video.bells(), 1);
    EXPECT_TRUE(said("DEFAULT PATH : \r\n"));
}

} // namespace
} // namespace kvt::shell::test
