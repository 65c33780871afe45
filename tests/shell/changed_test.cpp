// The file under the shell's text changed by another program (a new inode
// as sed -i and git checkout make, or the same inode rewritten), answered
// with each choice of the question, and nobody there to answer; a second
// session on the same file by any name; the end message after a failed
// QUIT and a second one that saved.
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "fixture.h"
#include "platform/savefile.h"

namespace kvt::shell::test {
namespace {

const std::string orig = "L1 NOP\r\nL2\tNOP\r\n";      // the text loaded
const std::string edited = "XL1 NOP\r\nL2\tNOP\r\n";   // the edit: X typed at the start
const std::string theirs = "K1 RTS\r\nL2\tNOP\r\n";   // what the other program left

struct Change {
    const char* name;
    const char* setup;   // before the shell loads the file
    const char* change;  // while the text is in the editor's memory
    bool sameinode;      // the file keeps its inode
};

// Every command runs in the drive's folder.
const Change changes[] = {
    {"sed -i", "", "sed -i 's/^L1 NOP/K1 RTS/' PROG.SRC", false},
    {"git checkout",
     "git init -q . && printf 'K1 RTS\\r\\nL2\\tNOP\\r\\n' > PROG.SRC && git add PROG.SRC && "
     "git -c user.email=t@t -c user.name=t commit -qm t && printf 'L1 NOP\\r\\nL2\\tNOP\\r\\n' > PROG.SRC",
     "git checkout -q -- PROG.SRC", false},
    {"cat new > PROG.SRC", "", "printf 'K1 RTS\\r\\nL2\\tNOP\\r\\n' > NEW.TXT && cat NEW.TXT > PROG.SRC", true},
};

struct ChangedTest : ShellTest, ::testing::WithParamInterface<Change> {
    void run_in_drive(const char* cmd) {
        if (!*cmd) return;
        std::string c = "cd '" + root.string() + "' && " + cmd;
        ASSERT_EQ(std::system(c.c_str()), 0) << cmd;
    }
    // Loads PROG, types X at its start, changes the file behind the shell's
    // back and leaves the editor with `answer` keys for the question.
    void edit_under_change(std::initializer_list<uint16_t> answer, const char* typed = nullptr,
                           std::initializer_list<uint16_t> after = {}) {
        write("PROG.SRC", orig);
        run_in_drive(GetParam().setup);
        start({"PROG"});
        ASSERT_NE(sh->store.root, nullptr);
        ino_t before = std::filesystem::status(root / "PROG.SRC").type() == std::filesystem::file_type::regular
                           ? inode("PROG.SRC")
                           : 0;
        run_in_drive(GetParam().change);
        ASSERT_EQ(inode("PROG.SRC") == before, GetParam().sameinode);
        keys({key::Enter});
        type("X");
        keys({key::Esc});
        keys(answer);
        if (typed) type(typed);
        keys(after);
        sh->cmd_textedit();
    }
    ino_t inode(const char* rel) {
        struct stat st;
        return ::stat((root / rel).c_str(), &st) == 0 ? st.st_ino : 0;
    }
    std::vector<std::string> recoveries() {
        std::vector<std::string> v;
        for (const auto& e : std::filesystem::directory_iterator(root))
            if (e.path().filename().string().rfind("PROG.R", 0) == 0) v.push_back(e.path().filename().string());
        return v;
    }
};

TEST_P(ChangedTest, TheQuestionIsAskedAndOverwriteWritesTheWholeText) {
    edit_under_change({'o'});
    EXPECT_TRUE(said(" PROG.SRC WAS CHANGED BY ANOTHER PROGRAM  [R]RELOAD  [N]NEW FILE  [O]OVERWRITE >:"));
    EXPECT_EQ(read("PROG.SRC"), edited);
    EXPECT_EQ(recoveries(), std::vector<std::string>{});
    // The next save goes to the file written, without a question.
    keys({key::Enter, key::CtrlRight});
    type("Z");
    keys({key::Esc});
    sh->cmd_textedit();
    EXPECT_EQ(read("PROG.SRC"), "XL1 NOPZ\r\nL2\tNOP\r\n");
    EXPECT_EQ(sh->status(), 0);
}

TEST_P(ChangedTest, ReloadKeepsTheEditsInARecoveryFileAndLoadsTheirText) {
    for (uint16_t k : {uint16_t('r'), key::Esc}) {
        SCOPED_TRACE(k == key::Esc ? "Esc" : "R");
        edit_under_change({k});
        EXPECT_EQ(read("PROG.SRC"), theirs);
        std::vector<std::string> rec = recoveries();
        ASSERT_EQ(rec.size(), 1u);
        EXPECT_EQ(read(rec[0]), edited);
        EXPECT_TRUE(said(rec[0])) << "the recovery file is named";
        ASSERT_NE(sh->store.root, nullptr);
        EXPECT_STREQ(sh->store.root->text, "K1 RTS");
        // The text loaded again is theirs, and saving it changes it as edited.
        keys({key::Enter});
        type("Y");
        keys({key::Esc});
        sh->cmd_textedit();
        EXPECT_EQ(read("PROG.SRC"), "YK1 RTS\r\nL2\tNOP\r\n");
        EXPECT_EQ(sh->status(), 0);
        TearDown();
        SetUp();
    }
}

TEST_P(ChangedTest, NewFileTakesTheWholeTextAndBecomesTheCurrentFile) {
    edit_under_change({'n'}, "OTHER\r");
    EXPECT_EQ(read("OTHER.SRC"), edited);
    EXPECT_EQ(read("PROG.SRC"), theirs);
    EXPECT_EQ(std::string(sh->curpath.view()).substr(std::string(sh->curpath.view()).rfind('\\') + 1), "OTHER.SRC");
    keys({key::Enter, key::CtrlRight});
    type("Z");
    keys({key::Esc});
    sh->cmd_textedit();
    EXPECT_EQ(read("OTHER.SRC"), "XL1 NOPZ\r\nL2\tNOP\r\n");
    EXPECT_EQ(read("PROG.SRC"), theirs);
}

// A name that exists is refused and the question comes back.
TEST_P(ChangedTest, NewFileRefusesAnExistingName) {
    write("TAKEN.SRC", "mine\r\n");
    edit_under_change({'n'}, "TAKEN\r", {key::Esc, 'o'}); // acknowledge the refusal, then overwrite
    EXPECT_TRUE(said("FILE ALREADY EXISTS"));
    EXPECT_EQ(read("TAKEN.SRC"), "mine\r\n");
    EXPECT_EQ(read("PROG.SRC"), edited);
}

// Nobody can answer (the keys ended, an ending signal): the edits go to a
// recovery file, which is named, and the exit status is 1.
TEST_P(ChangedTest, WithNobodyToAnswerTheEditsGoToARecoveryFile) {
    write("PROG.SRC", orig);
    run_in_drive(GetParam().setup);
    start({"PROG"});
    run_in_drive(GetParam().change);
    sh->answerable = [] { return false; };
    keys({key::Enter});
    type("X");
    keys({key::Esc});
    sh->cmd_textedit();
    EXPECT_EQ(read("PROG.SRC"), theirs);
    std::vector<std::string> rec = recoveries();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(read(rec[0]), edited);
    sh->leave();
    ASSERT_FALSE(sh->endnotes.empty());
    EXPECT_NE(sh->endnotes.back().find(rec[0]), std::string::npos) << sh->endnotes.back();
    EXPECT_EQ(sh->status(), 1);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedTest, ::testing::ValuesIn(changes),
                         [](const auto& i) {
                             std::string n;
                             for (const char* c = i.param.name; *c; ++c)
                                 n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return n;
                         });

// A second shell on the same file, by its name, through a symbolic link or
// a hard link, is refused while the first holds it, also while the first
// runs a modular function; it may load the file once the first let it go.
TEST_F(ShellTest, ASecondSessionOnTheSameFileIsRefused) {
    write("PROG.SRC", orig);
    std::filesystem::create_directory(root / "SUB");
    std::filesystem::create_symlink(root / "PROG.SRC", root / "SUB" / "LINK.SRC");
    std::filesystem::create_hard_link(root / "PROG.SRC", root / "HARD.SRC");
    write("OTHER.SRC", "O\r\n");
    start({"PROG"});
    ASSERT_NE(sh->store.root, nullptr);
    sh->start_program = [](std::string_view, bool, std::vector<std::string>) { return 0; };
    sh->runfunc(sh->menu.nmenu - 1); // any entry: the text is released and loaded again
    ASSERT_NE(sh->store.root, nullptr);
    for (const char* name : {"PROG", "SUB\\LINK", "HARD"}) {
        SCOPED_TRACE(name);
        Video v2;
        Transcript t2;
        v2.attach(&t2);
        ScriptedKeyboard k2;
        Console c2{v2, k2, Variant::shell};
        Shell b(c2);
        std::vector<const char*> args = {"kvtshell", name};
        b.startup(2, args.data());
        EXPECT_EQ(b.store.root, nullptr);
        EXPECT_NE(t2.text.find("IS OPEN IN ANOTHER SESSION"), std::string::npos) << t2.text;
        EXPECT_NE(t2.text.find(".SRC IS OPEN IN ANOTHER SESSION"), std::string::npos);
    }
    // The first session loads another file: the second may have this one.
    sh->workpath.set("C:\\OTHER.SRC");
    sh->cmd_recent(-1); // nothing
    sh->savepath = sh->workpath;
    sh->curpath.set("C:\\OTHER.SRC");
    sh->loadtext();
    Video v2;
    ScriptedKeyboard k2;
    Console c2{v2, k2, Variant::shell};
    Shell b(c2);
    std::vector<const char*> args = {"kvtshell", "PROG"};
    b.startup(2, args.data());
    EXPECT_NE(b.store.root, nullptr);
}

// The first QUIT cannot save nor rescue (a full disk everywhere); the second
// saves: the end says nothing of the first, and the status is 0.
TEST_F(ShellTest, TheEndTellsWhatFinallyHappened) {
    write("PROG.SRC", orig);
    start({"PROG"});
    sh->store.as = 1;
    ASSERT_TRUE(sh->store.storetext(sh->store.root, "XL1 NOP"));
    save_faults() = SaveFaults{};
    save_faults().at = 0;
    save_faults().count = 1000000;
    keys({key::Enter});
    EXPECT_FALSE(sh->quit());
    ASSERT_FALSE(sh->endnotes.empty());
    EXPECT_NE(sh->endnotes.back().find("NOR A RECOVERY FILE"), std::string::npos);
    EXPECT_EQ(sh->status(), 1);
    save_faults() = SaveFaults{};
    keys({key::Enter});
    EXPECT_TRUE(sh->quit());
    EXPECT_EQ(read("PROG.SRC"), edited);
    EXPECT_EQ(sh->endnotes, std::vector<std::string>{});
    EXPECT_EQ(sh->status(), 0);
}

} // namespace
} // namespace kvt::shell::test
