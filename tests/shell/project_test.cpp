// Projects and files: CREATE, LOAD, DUPLICATE, KILL FILE, the project file,
// and the file chooser.
#include "fixture.h"
#include "platform/savefile.h"
#include "tests/common/fsize_limit.h"

#include <filesystem>

namespace kvt::shell::test {
namespace {

TEST_F(ShellTest, CreateNamesAndRefusals) {
    std::filesystem::path a = root / "ADRIVE";
    std::filesystem::create_directories(a);
    {
        DosFs fs;
        fs.map('C', root.string());
        fs.map('A', a.string());
        set_dos(std::move(fs));
    }
    write("WORK/MAIN.SRC", "");
    start({"C:\\WORK\\MAIN"});

    type("A:NEW\r");
    until_end([&] { sh->cmd_create(); });
    EXPECT_TRUE(std::filesystem::exists(a / "NEW.SRC"));
    EXPECT_TRUE(std::filesystem::exists(a / "NEW.PJT"));
    EXPECT_EQ(std::string(sh->curpath.view()), "A:NEW.SRC");
    EXPECT_TRUE(said(" NEW FILE : NEW.SRC"));

    type("NEW.TXT\r");
    until_end([&] { sh->cmd_create(); });
    EXPECT_TRUE(exists("WORK/NEW.SRC")); // the start-up file's directory, .SRC forced
    EXPECT_EQ(std::string(sh->curpath.view()), "C:\\WORK\\NEW.SRC");
    EXPECT_EQ(row(2), "PROJECT NAME : NEW.SRC");

    int bells = video.bells();
    type("*.SRC\r");
    con.locate(1, con.msgtop + 1);
    until_end([&] { sh->cmd_create(); });
    EXPECT_TRUE(said(" BAD FILE SPECIFICATION\r\n" + std::string(55, ' '))); // through "\r%-80s"
    EXPECT_EQ(video.bells(), bells + 1);
    EXPECT_EQ(std::string(sh->curpath.view()), "C:\\WORK\\NEW.SRC");

    type("NEW\r");
    until_end([&] { sh->cmd_create(); });
    EXPECT_TRUE(said(" FILE ALREADY EXISTS"));
    EXPECT_EQ(row(2), "PROJECT NAME : NEW.SRC");

    // A drive with no folder behind it: the reason follows the message.
    type("Q:OTHER\r");
    until_end([&] { sh->cmd_create(); });
    EXPECT_TRUE(said(" CAN'T CREATE OTHER,.SRC : DRIVE NOT READY"));
    EXPECT_EQ(row(2), "PROJECT NAME : NEW.SRC");
}

TEST_F(ShellTest, CreateWhereOnlyTheProjectFileExists) {
    write("NEW.PJT", "C:\\OLD.SRC\r\nCROSSASM.EXE\r\n");
    start({"C:\\MAIN"});
    type("NEW\r");
    until_end([&] { sh->cmd_create(); });
    EXPECT_TRUE(exists("NEW.SRC"));
    EXPECT_EQ(read("NEW.PJT"), "");
}

// With a template in KV_CMD, a new project starts with its tools: the new
// source's path, then the template's words (its own line 1 is not copied),
// also over a project file that was there alone.
TEST_F(ShellTest, CreateStartsTheProjectFromTheTemplate) {
    write("KV_CMD/CROSSASM.EXE", "");
    write("KV_CMD/DEFAULT.PJT", "C:\\TEMPLATE.SRC\r\nCROSSASM.EXE\r\nXTARG.1\r\n");
    write("OLD.PJT", "C:\\OLD.SRC\r\nSRCVIEW.EXE\r\n");
    start({"C:\\MAIN"});
    for (const char* name : {"NEW", "OLD"}) {
        SCOPED_TRACE(name);
        type((std::string(name) + "\r").c_str());
        until_end([&] { sh->cmd_create(); });
        EXPECT_EQ(read(std::string(name) + ".PJT"), "C:\\" + std::string(name) + ".SRC\r\nCROSSASM.EXE\r\nXTARG.1\r\n");
        std::vector<std::string> names;
        for (const auto& e : sh->menu.menutab) names.push_back(e.name.data());
        EXPECT_NE(std::find(names.begin(), names.end(), "CROSSASM"), names.end());
        EXPECT_NE(std::find(names.begin(), names.end(), "XTARG.1"), names.end());
    }
}

TEST_F(ShellTest, LoadCreatesAMissingProjectFile) {
    write("PROG.SRC", "L1 NOP\r\n");
    start();
    keys({key::Right, key::Enter}); // the chooser offers \KV_CMD, then PROG.SRC
    until_end([&] { sh->cmd_load(); });
    EXPECT_TRUE(exists("PROG.PJT"));
    EXPECT_EQ(row(2), "PROJECT NAME : PROG.SRC");
    EXPECT_TRUE(said(" PROG.SRC LOADED"));
    ASSERT_NE(sh->store.root, nullptr);
    EXPECT_STREQ(sh->store.root->text, "L1 NOP");
}

TEST_F(ShellTest, LoadOfAnUnreadableFileLeavesNoProject) {
    write("PROG.SRC", "L1 NOP\r\n");
    std::filesystem::permissions(root / "PROG.SRC", std::filesystem::perms::owner_read);
    if (::access((root / "PROG.SRC").c_str(), W_OK) == 0) GTEST_SKIP() << "running as root: read-only files stay writable";
    start();
    keys({key::Right, key::Enter});
    until_end([&] { sh->cmd_load(); });
    EXPECT_TRUE(said(" CAN'T OPEN PROG.SRC : READ-ONLY FILE"));
    EXPECT_EQ(row(2), "PROJECT NAME : NOT SPECIFIED");
}

TEST_F(ShellTest, LoadOfAFileThatVanishedLeavesNoProject) {
    write("PROG.SRC", "L1 NOP\r\n");
    write("KVTSHELL.LOD", "C:\\PROG.SRC\r\n");
    start();
    ASSERT_EQ(sh->menu.nrecent, 1);
    std::filesystem::remove(root / "PROG.SRC"); // gone since the menu was built
    int bells = video.bells();
    sh->cmd_recent(0);
    EXPECT_TRUE(said(" CAN'T OPEN PROG.SRC : FILE NOT FOUND"));
    EXPECT_EQ(video.bells(), bells + 1);
    EXPECT_EQ(row(2), "PROJECT NAME : NOT SPECIFIED");
    EXPECT_EQ(std::string(sh->curpath.view()), "C:\\PROG.SRC"); // keeps the failed path
    EXPECT_TRUE(sh->pjtfile.is_open());                       // and the project file opened for it
    EXPECT_EQ(sh->store.root, nullptr);
}

TEST_F(ShellTest, DuplicateWritesPendingChangesFirst) {
    write("PROG.SRC", "L1 NOP\r\nL2 NOP\r\n");
    start({"PROG"});
    sh->store.as = 1;
    ASSERT_TRUE(sh->store.storetext(sh->store.root, "L1 RTS"));
    type("COPY\r");
    until_end([&] { sh->cmd_duplicate(); });
    EXPECT_EQ(read("PROG.SRC"), "L1 RTS\r\nL2 NOP\r\n");
    EXPECT_EQ(read("COPY.SRC"), "L1 RTS\r\nL2 NOP\r\n");
    EXPECT_FALSE(exists("COPY.PJT"));
    EXPECT_TRUE(said(" PROG.SRC DUPLICATED"));
    EXPECT_EQ(row(2), "PROJECT NAME : PROG.SRC");
    EXPECT_EQ(sh->recent.size(), 1u);
}

// A copy that cannot be written whole is not made at all: no partial file,
// no temporary left, the failure said; the source stays as it was.
TEST_F(ShellTest, DuplicateOnAFullDiskLeavesNoPartialCopy) {
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) text += "L" + std::to_string(i) + " NOP\r\n";
    write("PROG.SRC", text);
    start({"PROG"});
    auto names = [&] {
        std::vector<std::string> v;
        for (auto& e : std::filesystem::directory_iterator(drive->root())) v.push_back(e.path().filename());
        std::sort(v.begin(), v.end());
        return v;
    };
    std::vector<std::string> before = names();
    int bells = video.bells();
    type("COPY\r");
    {
        kvt::test::FileSizeLimit full(65536);
        until_end([&] { sh->cmd_duplicate(); });
    }
    EXPECT_TRUE(said(" CAN'T WRITE COPY.SRC : FILE TOO LARGE"));
    EXPECT_FALSE(said(" PROG.SRC DUPLICATED"));
    EXPECT_EQ(video.bells(), bells + 1);
    EXPECT_EQ(names(), before);
    EXPECT_EQ(read("PROG.SRC"), text);
    // With room it is a byte-for-byte copy.
    type("COPY\r");
    until_end([&] { sh->cmd_duplicate(); });
    EXPECT_EQ(read("COPY.SRC"), text);
}

TEST_F(ShellTest, DuplicateWithoutSourceMakesAnEmptyFile) {
    start();
    type("COPY\r");
    until_end([&] { sh->cmd_duplicate(); });
    EXPECT_EQ(read("COPY.SRC"), "");
}

TEST_F(ShellTest, KillAnotherFileKeepsTheCurrentText) {
    write("A.SRC", "A NOP\r\n");
    write("B.SRC", "B NOP\r\n");
    for (const char* e : {".ASM", ".OBJ", ".ERR", ".PJT"}) write(std::string("B") + e, "x");
    start({"A"});
    keys({key::Right, key::Right, key::Enter, key::Enter}); // chooser: \KV_CMD A.SRC B.SRC; confirm
    until_end([&] { sh->cmd_killfile(); });
    for (const char* e : {".SRC", ".ASM", ".OBJ", ".ERR", ".PJT"}) EXPECT_FALSE(exists(std::string("B") + e)) << e;
    EXPECT_TRUE(said(" B.SRC KILLED"));
    EXPECT_EQ(row(2), "PROJECT NAME : A.SRC");
    EXPECT_NE(sh->store.root, nullptr);
    EXPECT_FALSE(sh->pjtfile.is_open());
}

TEST_F(ShellTest, KillTheCurrentFileReleasesItFirst) {
    write("A.SRC", "A NOP\r\n");
    start({"A"});
    keys({key::Right, key::Enter, key::Enter});
    until_end([&] { sh->cmd_killfile(); });
    EXPECT_FALSE(exists("A.SRC"));
    EXPECT_EQ(sh->store.root, nullptr);
    EXPECT_EQ(row(2), "PROJECT NAME : NOT SPECIFIED");
}

TEST_F(ShellTest, ChooserListsDirectoriesFirstAndPages) {
    std::filesystem::remove(root / "KV_CMD");
    for (int i = 0; i < 7; ++i) std::filesystem::create_directories(root / ("D" + std::to_string(7 - i)));
    for (int i = 0; i < 30; ++i) write("F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".SRC", "");
    write("PROG.SRC", "");
    write("lower.src", "");          // found as LOWER.SRC
    write("too_long_name.src", "");  // not a DOS name: never offered
    start();
    auto pick = [&] {
        con.locate(1, 10);
        until_end([&] { sh->pickfile(1, "C:\\", {"*.SRC"}); });
    };
    pick();
    EXPECT_TRUE(said(" C:\\ "));
    EXPECT_EQ(row(11).substr(0, 32), "\\D1" + std::string(13, ' ') + "\\D2" + std::string(13, ' '));
    EXPECT_NE(row(12).find("\\D6"), std::string::npos);
    EXPECT_NE(row(12).find("F00.SRC"), std::string::npos);
    EXPECT_NE(row(16).find(std::string(80, '\xC4').substr(0, 10)), std::string::npos);
    EXPECT_FALSE(shows("TOO_LONG"));
    keys({key::Right, key::Right, key::Right, key::Right, key::Right, key::Right, key::Right,
          key::Right, key::Right, key::Right, key::Right, key::Right, key::Right, key::Right,
          key::Right, key::Right, key::Right, key::Right, key::Right, key::Right});
    pick();
    EXPECT_EQ(row(15).substr(0, 7), "F13.SRC"); // index 20 starts the fifth row
    keys({'P', 'R'});
    pick();
    // PROG.SRC is name 38 (7 directories, F00..F29, LOWER.SRC): the page starts with its row.
    EXPECT_EQ(row(11).substr(0, 7), "F28.SRC");
    EXPECT_EQ(row(11).substr(48, 8), "PROG.SRC");
    EXPECT_EQ(attr(11, 49), 0x0F);
    int bells = video.bells();
    keys({'P', 'X'});
    pick();
    EXPECT_EQ(video.bells(), bells + 1);
    keys({key::Down, key::Down, key::Down, key::Down, key::Down});
    pick();
    EXPECT_EQ(row(11).substr(0, 3), "\\D6"); // the page scrolled by one row
}

struct PageCase {
    std::vector<uint16_t> keys;
    const char* top;     // first name of the page
    const char* high;    // highlighted name
};

class ChooserPaging : public ShellTest, public ::testing::WithParamInterface<PageCase> {};

// 30 files F00..F29, no directory: index n is Fnn.
TEST_P(ChooserPaging, PageAndHighlight) {
    const PageCase& c = GetParam();
    std::filesystem::remove(root / "KV_CMD");
    for (int i = 0; i < 30; ++i) write("F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".SRC", "");
    start();
    for (uint16_t k : c.keys) kbd.push(k);
    con.locate(1, 10);
    until_end([&] { sh->pickfile(1, "C:\\", {"*.SRC"}); });
    EXPECT_EQ(row(11).substr(0, 7), c.top);
    std::string high;
    for (int r = 11; r <= 15; ++r)
        for (int col = 0; col < 5; ++col)
            if (attr(r, col * 16 + 1) == 0x0F) high = row(r).substr(col * 16, 7);
    EXPECT_EQ(high, c.high);
}

using K = std::vector<uint16_t>;
INSTANTIATE_TEST_SUITE_P(
    Shell, ChooserPaging,
    ::testing::Values(PageCase{K(5, key::Down), "F05.SRC", "F25.SRC"},            // bottom row: one row on
                      PageCase{[] { K k(5, key::Down); k.insert(k.end(), 5, key::Up); return k; }(),
                               "F00.SRC", "F00.SRC"},                                // top row: one row back
                      PageCase{[] { K k(5, key::Down); k.insert(k.end(), 4, key::Up); k.push_back(key::Left); return k; }(),
                               "F00.SRC", "F04.SRC"},                                // top left: back, column 4
                      PageCase{K(25, key::Right), "F05.SRC", "F25.SRC"},            // bottom right: one row on
                      PageCase{K(40, key::Right), "F05.SRC", "F29.SRC"},            // stops on the last name
                      PageCase{K{key::Up, key::Left}, "F00.SRC", "F00.SRC"},        // nothing before the first
                      PageCase{K{'f', '1', '9'}, "F00.SRC", "F19.SRC"},             // fourth row: no redraw
                      PageCase{K{'F', '2'}, "F20.SRC", "F20.SRC"},                  // fifth row: redrawn from it
                      PageCase{K{'F', '2', '9'}, "F20.SRC", "F29.SRC"},
                      PageCase{K{'F', '2', 'X'}, "F20.SRC", "F20.SRC"}));            // no match: stays, beeps

TEST_F(ShellTest, ChooserEscClimbsToTheRoot) {
    write("WORK/SUB/X.SRC", "");
    start();
    con.locate(1, 10);
    keys({key::Esc});
    int r = -1;
    until_end([&] { r = sh->pickfile(1, "C:\\WORK\\SUB\\", {"*.SRC"}); });
    EXPECT_TRUE(said(" C:\\WORK\\ "));
    con.locate(1, 10);
    keys({key::Esc, key::Esc});
    until_end([&] { r = sh->pickfile(1, "C:\\WORK\\SUB\\", {"*.SRC"}); });
    EXPECT_EQ(r, -1); // still listing C:\ when the keys ran out
    con.locate(1, 10);
    keys({key::Esc, key::Esc, key::Esc});
    r = sh->pickfile(1, "C:\\WORK\\SUB\\", {"*.SRC"});
    EXPECT_EQ(r, 1);
}

TEST_F(ShellTest, ChooserEnterOnADirectoryAndAFile) {
    write("WORK/X.SRC", "");
    start();
    con.locate(1, 10);
    keys({key::Right, key::Enter, key::Enter}); // \KV_CMD \WORK; then X.SRC
    EXPECT_EQ(sh->pickfile(1, "C:\\", {"*.SRC"}), 0);
    EXPECT_EQ(std::string(sh->workpath.view()), "C:\\WORK\\X.SRC");
}

// The disk is full for the saves of leaving the editor and of QUIT. The
// failure shows on the bottom row, the text stays, QUIT puts the whole text
// into a recovery file beside the source, names it, and the exit status is
// nonzero; the source keeps its bytes.
TEST_F(ShellTest, AFailedSaveIsShownAndTheTextGoesToARecoveryFile) {
    write("PROG.SRC", "L1 NOP\r\nL2\tNOP\r\n");
    save_faults() = SaveFaults{};
    save_faults().at = 0;
    save_faults().count = 2;
    start({"PROG"});
    keys({key::Enter});
    type("X");
    keys({key::Esc});
    sh->cmd_textedit();
    EXPECT_TRUE(shows("CAN'T SAVE PROG.SRC")) << row(25);
    EXPECT_EQ(read("PROG.SRC"), "L1 NOP\r\nL2\tNOP\r\n");
    EXPECT_STREQ(sh->store.root->text, "XL1 NOP");
    keys({key::Enter}); // QUIT confirmed
    EXPECT_TRUE(sh->quit());
    std::string rec;
    for (const auto& e : std::filesystem::directory_iterator(root))
        if (e.path().filename().string().rfind("PROG.R", 0) == 0) rec = e.path().filename().string();
    ASSERT_NE(rec, "");
    EXPECT_EQ(read(rec), "XL1 NOP\r\nL2\tNOP\r\n");
    EXPECT_EQ(read("PROG.SRC"), "L1 NOP\r\nL2\tNOP\r\n");
    ASSERT_FALSE(sh->endnotes.empty());
    EXPECT_NE(sh->endnotes.back().find(rec), std::string::npos) << sh->endnotes.back();
    EXPECT_EQ(sh->status(), 1);
    save_faults() = SaveFaults{};
}

} // namespace
} // namespace kvt::shell::test

namespace kvt::shell::test {
namespace {

TEST_F(ShellTest, TextEditOnAnEmptyStoreStartsWithOneLine) {
    start();
    type("NEW\r");
    until_end([&] { sh->cmd_create(); });
    ASSERT_EQ(sh->store.root, nullptr);
    keys({'x', key::Enter}); // other keys beep until Enter
    type("LOOP BRA LOOP");
    keys({key::Esc});
    sh->cmd_textedit();
    EXPECT_EQ(video.bells(), 1);
    sh->closetext();
    EXPECT_EQ(read("NEW.SRC"), "LOOP BRA LOOP\r\n");
}

TEST_F(ShellTest, TextEditCancelledWithEsc) {
    write("PROG.SRC", "A NOP\r\n");
    start({"PROG"});
    keys({key::Esc});
    sh->cmd_textedit();
    EXPECT_EQ(row(2), "PROJECT NAME : PROG.SRC");
    EXPECT_EQ(read("PROG.SRC"), "A NOP\r\n");
}

TEST_F(ShellTest, WorkpathNamesTheCurrentFileAfterACommand) {
    write("PROG.SRC", "L1 NOP\r\n");
    write("B.SRC", "");
    start({"PROG"});
    const std::string cur = "C:\\PROG.SRC";
    type("COPY\r"); // DUPLICATE done
    until_end([&] { sh->cmd_duplicate(); });
    EXPECT_EQ(std::string(sh->workpath.view()), cur);
    type("COPY\r"); // DUPLICATE refused: the file exists
    until_end([&] { sh->cmd_duplicate(); });
    EXPECT_EQ(std::string(sh->workpath.view()), cur);
    keys({key::Esc}); // CREATE cancelled
    until_end([&] { sh->cmd_create(); });
    EXPECT_EQ(std::string(sh->workpath.view()), cur);
    keys({key::Right, key::Enter, key::Enter}); // KILL FILE of B.SRC (\KV_CMD B.SRC COPY.SRC PROG.SRC)
    until_end([&] { sh->cmd_killfile(); });
    EXPECT_FALSE(exists("B.SRC"));
    EXPECT_EQ(std::string(sh->workpath.view()), cur);
}

TEST_F(ShellTest, EditingWithoutAFileIsRefusedWithAMessage) {
    write("PROG.SRC", "L1 NOP\r\n");
    start();
    keys({key::Enter});
    sh->cmd_textedit(); // no file: nothing may be typed that has nowhere to go
    EXPECT_FALSE(sh->editing);
    EXPECT_TRUE(said("NO SOURCE FILE"));
    keys({key::Right, key::Enter});
    until_end([&] { sh->cmd_load(); });
    keys({key::Enter});
    type("X");
    keys({key::Down, key::Esc});
    sh->cmd_textedit();
    sh->closetext();
    EXPECT_EQ(read("PROG.SRC"), "XL1 NOP\r\n");
}

TEST_F(ShellTest, LinesAddedTakeTheLineEndsOfTheLoadedFile) {
    write("PROG.SRC", "A NOP\nB NOP\n");
    start({"PROG"});
    keys({key::Enter, key::Enter});
    type("C NOP");
    keys({key::Esc});
    sh->cmd_textedit();
    sh->closetext();
    EXPECT_EQ(read("PROG.SRC"), "A NOP\nC NOP\nB NOP\n");
}

TEST_F(ShellTest, BlockImportChooserKeepsTheNameParts) {
    write("A.SRC", "A NOP\r\n");
    start({"A"});
    keys({key::Right, key::Enter, key::Enter}); // KILL FILE of the current file
    until_end([&] { sh->cmd_killfile(); });
    ASSERT_EQ(row(2), "PROJECT NAME : NOT SPECIFIED");
    keys({key::Enter, key::CtrlB, 'I', key::Esc, key::Esc}); // import: chooser left at once
    sh->cmd_textedit();
    EXPECT_EQ(row(2), "PROJECT NAME : NOT SPECIFIED");
    EXPECT_EQ(sh->file[0], 0);
}

} // namespace
} // namespace kvt::shell::test
