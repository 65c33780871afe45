// The safe save of the line store: exact bytes of untouched lines, saves
// killed at every step and completed when the file is opened again, two
// processes saving in one folder, TEMP2 and journal names taken by links
// and by users' files, a stale journal, a failed save that is retried and
// rescued, and a save interrupted by each ending signal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/signals.h"
#include "store_fixture.h"
#include "platform/savefile.h"

using namespace kvt;
using namespace kvt::test;

namespace {

// A source made by other editors: TABs, a NUL, bytes above 127, a lone CR,
// LF and CR LF ends, a line of 200 characters, no final line end.
std::string odd_source(int lines) {
    std::string s;
    for (int i = 0; i < lines; ++i) {
        switch (i % 7) {
        case 0: s += "LBL" + std::to_string(i) + "\tLDAA\t#$12\t; tab\r\n"; break;
        case 1: s += std::string("B\0B tail after nul", 18) + "\n"; break;
        case 2: s += "caf\xE9 \xFF\x80 high bytes\r\n"; break;
        case 3: s += "lone\rCR inside\r\n"; break;
        case 4: s += std::string(200, 'L') + "\r\n"; break;
        case 5: s += "trailing blanks   \n"; break;
        default: s += "\r\n"; break;
        }
    }
    return s + "NO FINAL LINE END\t";
}

// The edit every save test makes: a new first line, the text of line 3
// changed, so that the new text is longer and starts at offset 0.
std::string edit_and_close(LineStore& st) {
    line* q = st.addline(nullptr, st.root);
    if (!q || !st.storetext(q, "NEW FIRST LINE")) return "edit failed";
    line* l = st.root;
    for (int i = 0; i < 3 && l->next; ++i) l = l->next;
    if (!st.storetext(l, std::string(l->text) + " CHANGED")) return "edit failed";
    return st.closetext() == 0 ? "" : "close failed";
}

// What edit_and_close makes of `orig`, done in a store of lnmax 6 in `dir`.
std::string edited(const std::string& dir, const std::string& orig) {
    put(dir + "/REF.SRC", orig);
    LineStore st(StoreKind::shell);
    open_store(st, dir + "/REF.SRC", 6, 1);
    EXPECT_EQ(edit_and_close(st), "");
    std::string r = read_file(dir + "/REF.SRC");
    std::filesystem::remove(dir + "/REF.SRC");
    return r;
}

// Runs `fn` in a child process; its exit status, or 128 + the signal that ended it.
template <class F> int in_child(F fn) {
    pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WEXITSTATUS(st);
}

// Sets an environment variable for one scope.
struct ScopedEnv {
    std::string name;
    std::string old;
    bool had;
    ScopedEnv(const char* n, const std::string& v) : name(n) {
        const char* o = std::getenv(n);
        had = o != nullptr;
        if (o) old = o;
        setenv(n, v.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

std::string said_of(const std::string& path) {
    std::string msg;
    settle_saves(path, [&](const std::string& m) { msg += m + "\n"; });
    return msg;
}

} // namespace

TEST(SafeSave, UntouchedLinesKeepTheirBytesAndATabShowsAsASpace) {
    TempDir d;
    std::string orig = odd_source(14);
    put(d.host("P.SRC"), orig);
    LineStore st(StoreKind::shell);
    open_store(st, d.host("P.SRC"), 5000, 1);
    EXPECT_STREQ(st.root->text, "LBL0 LDAA #$12 ; tab");
    EXPECT_EQ(std::string(st.root->next->text), std::string("B") + nulshow + "B tail after nul");
    // Lines marked changed without a change of text, as line deletions and
    // block copies do, are written as they were read.
    for (line* l = st.root; l; l = l->next) l->modl = 1;
    ASSERT_TRUE(st.storetext(st.root->next->next, st.root->next->next->text)); // the same text
    EXPECT_EQ(st.closetext(), 0);
    EXPECT_EQ(read_file(d.host("P.SRC")), orig);
}

TEST(SafeSave, AnEditedPieceOfALongLineStaysJoined) {
    TempDir d;
    std::string longl = std::string(80, 'a') + std::string(80, 'b') + std::string(40, 'c');
    put(d.host("P.SRC"), "FIRST\r\n" + longl + "\r\nLAST\r\n");
    LineStore st(StoreKind::shell);
    open_store(st, d.host("P.SRC"), 3, 1);
    line* piece = st.root->next->next; // the "b" piece
    ASSERT_EQ(std::string(piece->text), std::string(80, 'b'));
    ASSERT_TRUE(st.storetext(piece, "BB"));
    // Slide past the end and back: the window reads the joined line again
    // in pieces that agree with the offsets in memory.
    line* l = st.root;
    while (line* n = st.pdls(l)) l = n;
    while (line* p = st.pdlp(l)) l = p;
    EXPECT_EQ(st.closetext(), 0);
    EXPECT_EQ(read_file(d.host("P.SRC")), "FIRST\r\n" + std::string(80, 'a') + "BB" + std::string(40, 'c') + "\r\nLAST\r\n");
}

// A child saves and is killed at step n, for every step of the save; the
// file opened again is exactly the old text or exactly the new one. The
// larger file takes several writes of TEMP2 and of the overwrite.
class KilledSave : public ::testing::TestWithParam<int> {};

TEST_P(KilledSave, AtEveryStepTheFileIsOldOrNewAfterRecovery) {
    TempDir d;
    std::string orig = odd_source(GetParam());
    std::string want = edited(d.path(), orig);
    ASSERT_NE(want, orig);
    save_faults() = SaveFaults{};
    save_faults().sync = false; // a kill loses no written page; the syncs are for power loss
    {
        put(d.host("P.SRC"), orig);
        LineStore st(StoreKind::shell);
        open_store(st, d.host("P.SRC"), 6, 1);
        ASSERT_EQ(edit_and_close(st), "");
    }
    long steps = save_faults().steps;
    ASSERT_GT(steps, 10);
    int olds = 0, news = 0, kept = 0;
    for (long n = 0; n < steps; ++n) {
        SCOPED_TRACE("killed at step " + std::to_string(n));
        for (const auto& e : std::filesystem::directory_iterator(d.path())) std::filesystem::remove(e.path());
        put(d.host("P.SRC"), orig);
        int r = in_child([&] {
            save_faults() = SaveFaults{n, SIGKILL, 0, false, 1};
            LineStore st(StoreKind::shell);
            st.lnmax = 6;
            st.as = 1;
            if (!st.opentext(d.host("P.SRC"), "rt+", 16384)) return 3;
            return edit_and_close(st).empty() ? 0 : 4;
        });
        ASSERT_EQ(r, 128 + SIGKILL);
        std::string msg = said_of(d.host("P.SRC"));
        std::string now = read_file(d.host("P.SRC"));
        ASSERT_TRUE(now == orig || now == want) << msg;
        (now == orig ? olds : news)++;
        // No kill leaves a file of the TEMP2 family behind once the file is
        // opened again; a whole new text that never reached the file is
        // kept as a recovery file.
        EXPECT_EQ(temp2_files(d.path()), std::vector<std::string>{}) << msg;
        for (const auto& e : std::filesystem::directory_iterator(d.path())) {
            std::string nm = e.path().filename().string();
            if (nm.rfind("P.R", 0) != 0) continue;
            EXPECT_EQ(now, orig);
            EXPECT_EQ(read_file(e.path().string()), want) << nm;
            EXPECT_NE(msg.find("IS KEPT IN"), std::string::npos) << msg;
            ++kept;
        }
    }
    EXPECT_GT(kept, 0); // kills while TEMP2 was being written, after its intent
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0); // some kills came after the journal: their saves were completed
}

INSTANTIATE_TEST_SUITE_P(Sizes, KilledSave, ::testing::Values(60, 4000));

TEST(SafeSave, TwoProcessesSaveTwoFilesOfOneFolderAtOnce) {
    TempDir d;
    std::string a = numbered(30000, 20), b = odd_source(3000);
    std::string wa = edited(d.path(), a), wb = edited(d.path(), b);
    put(d.host("A.SRC"), a);
    put(d.host("B.SRC"), b);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    auto saver = [&](const char* name) {
        pid_t pid = fork();
        if (pid == 0) {
            close(go[1]);
            LineStore st(StoreKind::shell);
            st.lnmax = 6;
            st.as = 1;
            if (!st.opentext(d.host(name), "rt+", 16384)) _exit(3);
            char c;
            if (read(go[0], &c, 1) != 0) _exit(5); // both start when the pipe closes
            _exit(edit_and_close(st).empty() ? 0 : 4);
        }
        return pid;
    };
    pid_t pa = saver("A.SRC"), pb = saver("B.SRC");
    close(go[0]);
    close(go[1]);
    int sa = 0, sb = 0;
    waitpid(pa, &sa, 0);
    waitpid(pb, &sb, 0);
    EXPECT_EQ(sa, 0);
    EXPECT_EQ(sb, 0);
    EXPECT_EQ(read_file(d.host("A.SRC")), wa);
    EXPECT_EQ(read_file(d.host("B.SRC")), wb);
    EXPECT_EQ(temp2_files(d.path()), std::vector<std::string>{});
}

// Every name of the TEMP2 family but one is taken, by links to a file of the
// user and by the user's own files: the save takes the free names, follows
// no link and changes none of those files.
TEST(SafeSave, TakenNamesAreNeverFollowedNorReused) {
    TempDir d;
    std::string orig = odd_source(20);
    std::string want = edited(d.path(), orig);
    put(d.host("P.SRC"), orig);
    put(d.host("MINE.TXT"), "the user's file\n");
    put(d.host("TEMP2"), "a user's file named TEMP2\n");
    char nm[16];
    for (int i = 0; i < 1000; ++i) {
        if (i == 417 || i == 418) continue; // one for the text, one for the journal being written
        std::snprintf(nm, sizeof nm, "TEMP2.%03d", i);
        if (i % 2) ASSERT_EQ(symlink(d.host("MINE.TXT").c_str(), d.host(nm).c_str()), 0);
        else put(d.host(nm), "user data\n");
    }
    for (int i = 0; i < 100; ++i) {
        if (i == 42) continue;
        std::snprintf(nm, sizeof nm, "TEMP2.J%02d", i);
        if (i % 2) ASSERT_EQ(symlink(d.host("MINE.TXT").c_str(), d.host(nm).c_str()), 0);
        else put(d.host(nm), "KVT SAVE JOURNAL 1\nFILE P.SRC\nnot a journal after all\n");
    }
    LineStore st(StoreKind::shell);
    open_store(st, d.host("P.SRC"), 6, 1);
    ASSERT_EQ(edit_and_close(st), "");
    EXPECT_EQ(read_file(d.host("P.SRC")), want);
    EXPECT_EQ(read_file(d.host("MINE.TXT")), "the user's file\n");
    EXPECT_EQ(read_file(d.host("TEMP2")), "a user's file named TEMP2\n");
    EXPECT_EQ(read_file(d.host("TEMP2.000")), "user data\n");
    EXPECT_FALSE(std::filesystem::exists(d.host("TEMP2.417")));
    EXPECT_FALSE(std::filesystem::exists(d.host("TEMP2.418")));
    EXPECT_FALSE(std::filesystem::exists(d.host("TEMP2.J42")));
    EXPECT_EQ(said_of(d.host("P.SRC")), ""); // the users' files are no journals
    // With every name taken the save goes through the user's state folder
    // for the file, and leaves nothing there.
    put(d.host("TEMP2.417"), "now taken too\n");
    put(d.host("TEMP2.418"), "now taken too\n");
    ScopedEnv state("XDG_STATE_HOME", d.host("state"));
    LineStore st2(StoreKind::shell);
    std::string msg;
    st2.report = [&](const std::string& m) { msg += m; };
    open_store(st2, d.host("P.SRC"), 6, 1);
    ASSERT_TRUE(st2.storetext(st2.root, "X"));
    EXPECT_EQ(st2.closetext(), 0) << msg;
    EXPECT_EQ(read_file(d.host("P.SRC")).substr(0, 3), "X\r\n");
    EXPECT_EQ(read_file(d.host("TEMP2.417")), "now taken too\n");
    ASSERT_TRUE(std::filesystem::is_directory(d.host("state/kvt")));
    for (const auto& e : std::filesystem::recursive_directory_iterator(d.host("state/kvt")))
        EXPECT_TRUE(e.is_directory()) << e.path();
}

// A save killed after its journal, then the file replaced by a new one of
// the same name, or rewritten in place as an upload does: the journal does
// not match it and is left alone.
TEST(SafeSave, AStaleJournalBesideANewFileIsLeftAloneAndReported) {
    TempDir d;
    std::string orig = odd_source(30);
    save_faults() = SaveFaults{};
    save_faults().sync = false;
    put(d.host("P.SRC"), orig);
    {
        LineStore st(StoreKind::shell);
        open_store(st, d.host("P.SRC"), 6, 1);
        ASSERT_EQ(edit_and_close(st), "");
    }
    long last = save_faults().steps - 2; // the removal of the journal, before the folder's sync
    std::string other = numbered(200, 30);
    for (bool inplace : {false, true}) {
        SCOPED_TRACE(inplace ? "rewritten in place" : "a new file");
        put(d.host("P.SRC"), orig);
        ASSERT_EQ(in_child([&] {
                      save_faults() = SaveFaults{last, SIGKILL, 0, false};
                      LineStore st(StoreKind::shell);
                      st.lnmax = 6;
                      st.as = 1;
                      if (!st.opentext(d.host("P.SRC"), "rt+", 16384)) return 3;
                      return edit_and_close(st).empty() ? 0 : 4;
                  }),
                  128 + SIGKILL);
        if (!inplace) std::filesystem::remove(d.host("P.SRC"));
        put(d.host("P.SRC"), other); // std::ofstream truncates in place
        std::string msg = said_of(d.host("P.SRC"));
        EXPECT_NE(msg.find("DOES NOT MATCH P.SRC"), std::string::npos) << msg;
        EXPECT_EQ(read_file(d.host("P.SRC")), other);
        EXPECT_EQ(temp2_files(d.path()).size(), 2u); // journal and TEMP2 stay
        drop_saves(d.host("P.SRC"));               // as KILL FILE and CREATE do
        EXPECT_EQ(temp2_files(d.path()), std::vector<std::string>{});
    }
}

// A write that fails (a full disk) fails the save before the file is
// touched; the text stays, the next close retries, and a recovery file
// takes the whole text when the file cannot.
TEST(SafeSave, AFailedSaveIsRetriedAndTheTextRescued) {
    TempDir d;
    std::string orig = odd_source(30);
    std::string want = edited(d.path(), orig);
    put(d.host("P.SRC"), orig);
    save_faults() = SaveFaults{};
    LineStore st(StoreKind::shell);
    std::string msg;
    st.report = [&](const std::string& m) { msg += m; };
    open_store(st, d.host("P.SRC"), 6, 1);
    save_faults().at = 3;
    EXPECT_EQ(edit_and_close(st), "close failed");
    EXPECT_NE(msg.find("CAN'T SAVE P.SRC"), std::string::npos) << msg;
    EXPECT_EQ(read_file(d.host("P.SRC")), orig);
    EXPECT_EQ(temp2_files(d.path()), std::vector<std::string>{});
    EXPECT_TRUE(st.unsaved());
    std::string rec = st.rescue();
    ASSERT_NE(rec, "");
    EXPECT_EQ(std::filesystem::path(rec).parent_path(), std::filesystem::path(d.path()));
    EXPECT_EQ(read_file(rec), want);
    EXPECT_EQ(st.closetext(), 0); // not sticky: the next close saves
    EXPECT_EQ(read_file(d.host("P.SRC")), want);
    save_faults() = SaveFaults{};
}

// The overwrite fails half way, and so does the first attempt to complete
// it: the journal keeps the new text, the window's offsets refer to it, the
// rescue writes the whole text from it, and the next close completes the
// save and then writes what changed since.
TEST(SafeSave, ASaveThatFailsAfterTheFirstOverwriteCompletesLater) {
    TempDir d;
    std::string orig = odd_source(30);
    std::string want = edited(d.path(), orig);
    save_faults() = SaveFaults{};
    put(d.host("P.SRC"), orig);
    {
        LineStore st(StoreKind::shell);
        open_store(st, d.host("P.SRC"), 6, 1);
        ASSERT_EQ(edit_and_close(st), "");
    }
    long copyin = save_faults().steps - 5; // the one write of the overwrite
    put(d.host("P.SRC"), orig);
    save_faults() = SaveFaults{};
    LineStore st(StoreKind::shell);
    std::string msg;
    st.report = [&](const std::string& m) { msg += m; };
    open_store(st, d.host("P.SRC"), 6, 1);
    save_faults().at = copyin;
    save_faults().count = 2;
    EXPECT_EQ(edit_and_close(st), "close failed");
    EXPECT_NE(msg.find("WHEN THE FILE IS OPENED AGAIN"), std::string::npos) << msg;
    std::string rec = st.rescue();
    ASSERT_NE(rec, "");
    EXPECT_EQ(read_file(rec), want);
    std::filesystem::remove(rec);
    ASSERT_TRUE(st.storetext(st.root, "NEWER FIRST LINE"));
    EXPECT_EQ(st.closetext(), 0);
    std::string newer = want;
    newer.replace(0, std::strlen("NEW FIRST LINE"), "NEWER FIRST LINE");
    EXPECT_EQ(read_file(d.host("P.SRC")), newer);
    EXPECT_EQ(temp2_files(d.path()), std::vector<std::string>{});
    save_faults() = SaveFaults{};
}

class SignalDuringSave : public ::testing::TestWithParam<int> {};

// The signal comes in the middle of the save: the save completes, then the
// signal ends the program.
TEST_P(SignalDuringSave, TheSaveCompletesFirst) {
    TempDir d;
    std::string orig = odd_source(40);
    std::string want = edited(d.path(), orig);
    put(d.host("P.SRC"), orig);
    int sig = GetParam();
    int r = in_child([&] {
        signals::install(signals::Ending::prompt);
        save_faults() = SaveFaults{4, sig, 0, false};
        LineStore st(StoreKind::shell);
        st.lnmax = 6;
        st.as = 1;
        if (!st.opentext(d.host("P.SRC"), "rt+", 16384)) return 3;
        edit_and_close(st);
        return 9; // the signal should have ended it
    });
    EXPECT_EQ(r, 128 + sig);
    EXPECT_EQ(read_file(d.host("P.SRC")), want);
    EXPECT_EQ(temp2_files(d.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Ending, SignalDuringSave, ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT));
