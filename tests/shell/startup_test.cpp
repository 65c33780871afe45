// Shell start-up: configuration, command-line file forms, the recent ring
// and KVTSHELL.LOD, the clean-up of playback files, the quit question.
#include "fixture.h"

namespace kvt::shell::test {
namespace {

TEST_F(ShellTest, WithoutArgumentsOrConfigurationNoProjectIsCurrent) {
    start();
    EXPECT_EQ(row(2), "PROJECT NAME : NOT SPECIFIED");
    EXPECT_EQ(std::string(str(sh->curpath)), "C:\\*.SRC");
    EXPECT_EQ(highlighted(), "ABOUT KVT");
    EXPECT_EQ(row(1).find("NORVANTIC DEVELOPPEMENT SHELL"), 22u); // column (80 - 34) / 2
    EXPECT_EQ(attr(1, 1), 0x70);
    EXPECT_TRUE(exists("KVTSHELL.LOD")); // created empty
}

TEST_F(ShellTest, ConfigurationFieldsAreRead) {
    write("KVTSHELL.CFG", "2 1 9600 25 C:\\WORK\\PROG.SRC\r\n");
    start();
    EXPECT_EQ(sh->prn[3], '2');
    EXPECT_EQ(sh->com, 0);
    EXPECT_EQ(sh->baud, 9600);
    EXPECT_EQ(std::string(str(sh->curpath)), "C:\\WORK\\PROG.SRC");
    EXPECT_EQ(std::string(str(sh->asmpath)), "C:\\WORK\\PROG.ASM");
    EXPECT_EQ(row(2), "PROJECT NAME : NOT SPECIFIED"); // a configured path is not a project
}

struct ArgCase {
    const char* arg;      // command-line file
    const char* cwd;      // host directory below C: to start in
    const char* curpath;  // expected current file
    const char* asmpath;  // expected listing path
};

class ArgForms : public ShellTest, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(ArgForms, CurrentFileFromTheCommandLine) {
    const ArgCase& c = GetParam();
    std::filesystem::create_directories(root / c.cwd);
    std::filesystem::current_path(root / c.cwd);
    start({c.arg});
    EXPECT_EQ(std::string(str(sh->curpath)), c.curpath);
    EXPECT_EQ(std::string(str(sh->asmpath)), c.asmpath);
}

INSTANTIATE_TEST_SUITE_P(Shell, ArgForms,
                         ::testing::Values(ArgCase{"prog", "WORK", "C:\\WORK\\PROG.SRC", "C:\\WORK\\PROG.ASM"},
                                           ArgCase{"B:PROG", "", "B:PROG.SRC", "B:PROG.ASM"},
                                           ArgCase{"c:\\x\\y.txt", "", "C:\\X\\Y.TXT", "C:\\X\\Y.ASM"},
                                           ArgCase{"prog", "", "C:\\PROG.SRC", "C:\\PROG.ASM"}));

TEST_F(ShellTest, NamedFileIsLoadedAndBecomesTheProject) {
    write("PROG.SRC", "START NOP\r\n END\r\n");
    start({"prog"});
    EXPECT_EQ(row(2), "PROJECT NAME : PROG.SRC");
    ASSERT_NE(sh->store.root, nullptr);
    EXPECT_STREQ(sh->store.root->text, "START NOP");
    EXPECT_TRUE(sh->store.root->sofile);
    ASSERT_EQ(sh->recent.size(), 1u);
    EXPECT_EQ(sh->recent[0], "C:\\PROG.SRC");
}

TEST_F(ShellTest, RecentRingIgnoresCaseAndDropsMissingFiles) {
    write("A.SRC", "");
    write("B.SRC", "");
    write("KVTSHELL.LOD", "C:\\A.SRC\r\nc:\\a.src\r\nC:\\GONE.SRC\r\nC:\\B.SRC\r\n");
    start();
    EXPECT_EQ(sh->recent, (std::vector<std::string>{"C:\\A.SRC", "C:\\B.SRC"}));
    EXPECT_EQ(row(4), "LOAD-A          LOAD-B");
    sh->saverecent(true);
    EXPECT_EQ(read("KVTSHELL.LOD"), "C:\\A.SRC\r\nC:\\B.SRC\r\n");
}

TEST_F(ShellTest, LeftOverPlaybackFilesAreDeleted) {
    for (const char* n : {"SNAME.7", "SNAME.TXT", "SNAME.0", "STATE.999", "XNAME.7"}) write(std::string("KV_CMD/") + n, "x");
    write("KV_CMD/SNAME.1000", "x");
    start();
    EXPECT_FALSE(exists("KV_CMD/SNAME.7"));
    EXPECT_FALSE(exists("KV_CMD/STATE.999"));
    for (const char* n : {"SNAME.TXT", "SNAME.0", "XNAME.7", "SNAME.1000"}) EXPECT_TRUE(exists(std::string("KV_CMD/") + n)) << n;
}

TEST_F(ShellTest, KvCmdDirectoryOfTheRootHasOneBackslash) {
    start();
    EXPECT_EQ(std::string(str(sh->cmddir)), "\\KV_CMD");
    std::filesystem::create_directories(root / "WORK");
    std::filesystem::current_path(root / "WORK");
    Shell other(con);
    const char* argv[] = {"kvtshell"};
    other.startup(1, argv);
    EXPECT_EQ(std::string(str(other.cmddir)), "\\WORK\\KV_CMD");
}

TEST_F(ShellTest, EscAtTheQuitQuestionKeepsEverything) {
    write("PROG.SRC", "A NOP\r\n");
    start({"PROG"});
    keys({key::Esc});
    EXPECT_FALSE(sh->quit());
    EXPECT_NE(sh->store.root, nullptr);
    EXPECT_EQ(sh->recent.size(), 1u);
}

TEST_F(ShellTest, QuitWritesTheRingAndReleasesTheText) {
    write("PROG.SRC", "A NOP\r\n");
    start({"PROG"});
    keys({'x', key::Enter});
    EXPECT_TRUE(sh->quit());
    EXPECT_EQ(sh->store.root, nullptr);
    EXPECT_EQ(read("KVTSHELL.LOD"), "C:\\PROG.SRC\r\n");
    EXPECT_EQ(video.bells(), 0); // other keys are ignored without a beep
}

} // namespace
} // namespace kvt::shell::test
