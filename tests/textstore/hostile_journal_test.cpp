// Journals and TEMP2 files that other hands made or changed: another user's
// (a forger running as nobody), files anyone may write, a FIFO or a link as
// TEMP2, an offset past the end, a missing list of old hashes, a TEMP2 name
// that leads into another folder, a link in an attacker's folder to the
// file; a save through a link found by the real name; saves in a read-only
// folder and with every recovery name taken.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/hostpath.h"
#include "store_fixture.h"
#include "platform/savefile.h"

using namespace kvt;
using namespace kvt::test;

namespace {

template <class F> int in_child(F fn) {
    pid_t pid = fork();
    if (pid == 0) {
        alarm(30); // a hang is a failure, not a stuck test
        _exit(fn());
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WEXITSTATUS(st);
}

struct ScopedEnv {
    std::string name, old;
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

// The user `nobody`, when this process may become it.
const passwd* nobody() {
    if (geteuid() != 0) return nullptr;
    return getpwnam("nobody");
}

bool become(const passwd* pw) { return setgroups(0, nullptr) == 0 && setgid(pw->pw_gid) == 0 && setuid(pw->pw_uid) == 0; }

const std::string orig = numbered(40, 12);

// Edits the first line of `path` in a store and closes it, killed at `kill`
// (-1: not killed); the child's status.
int edit_killed(const std::string& path, long kill) {
    return in_child([&] {
        save_faults() = SaveFaults{kill, SIGKILL, 0, false, 1};
        LineStore st(StoreKind::shell);
        st.lnmax = 6;
        st.as = 1;
        if (!st.opentext(path, "rt+", 16384)) return 3;
        if (!st.storetext(st.root, "CHANGED FIRST LINE")) return 4;
        return st.closetext() == 0 ? 0 : 5;
    });
}

// The step at which the overwrite of a save like edit_killed's begins.
long overwrite_step(const std::string& dir) {
    put(dir + "/REF.SRC", orig);
    save_faults() = SaveFaults{};
    save_faults().sync = false;
    {
        LineStore st(StoreKind::shell);
        st.lnmax = 6;
        st.as = 1;
        EXPECT_TRUE(st.opentext(dir + "/REF.SRC", "rt+", 16384));
        EXPECT_TRUE(st.storetext(st.root, "CHANGED FIRST LINE"));
        EXPECT_EQ(st.closetext(), 0);
    }
    long n = save_faults().steps - 5; // the overwrite's write, then truncate, sync, unlink, folder sync
    save_faults() = SaveFaults{};
    std::filesystem::remove(dir + "/REF.SRC");
    return n;
}

// A journal and its TEMP2 of a save of P.SRC killed just before the
// overwrite: whole, and honoured as they are.
struct Scene {
    TempDir d;
    std::string journal, temp;  // host paths
    std::string jtext, ttext;   // their bytes
    explicit Scene(const std::string& source = orig) {
        long at = overwrite_step(d.path());
        put(d.host("P.SRC"), source);
        EXPECT_EQ(edit_killed(d.host("P.SRC"), at), 128 + SIGKILL);
        for (const std::string& n : temp2_files(d.path()))
            (n.rfind("TEMP2.J", 0) == 0 ? journal : temp) = d.host(n);
        jtext = read_file(journal);
        ttext = read_file(temp);
    }
    // Settles P.SRC; what it said.
    std::string settle(bool& clean) const {
        std::string said;
        clean = settle_saves(d.host("P.SRC"), [&](const std::string& m) { said += m + "\n"; });
        return said;
    }
};

// Re-seals a journal whose text was changed, as a forger who knows the
// format would.
std::string reseal(std::string j) {
    size_t e = j.find("\nEND ") + 1;
    std::string intent = j.substr(0, e);
    size_t ee = j.find('\n', e) + 1;
    std::string rest = j.substr(ee);
    char b[64];
    std::snprintf(b, sizeof b, "END %016llx\n", (unsigned long long)journal_seal(intent));
    intent += b;
    size_t d = rest.find("\nDONE ");
    if (d == std::string::npos) return intent;
    std::string second = rest.substr(0, d + 1);
    std::snprintf(b, sizeof b, "DONE %016llx\n", (unsigned long long)journal_seal(intent + second));
    return intent + second + b;
}

std::string replace_line(const std::string& j, const std::string& key, const std::string& line) {
    size_t p = j.find("\n" + key + " ") + 1;
    size_t q = j.find('\n', p);
    return j.substr(0, p) + line + j.substr(q);
}

TEST(HostileJournal, AnUntouchedSceneCompletes) {
    Scene s;
    ASSERT_NE(s.journal, "");
    ASSERT_NE(s.temp, "");
    bool clean = false;
    std::string said = s.settle(clean);
    EXPECT_TRUE(clean) << said;
    EXPECT_NE(read_file(s.d.host("P.SRC")), orig);
    EXPECT_EQ(read_file(s.d.host("P.SRC")).rfind("CHANGED FIRST LINE\r\n", 0), 0u);
}

struct Tamper {
    const char* name;
    std::function<bool(Scene&)> apply; // false: cannot be done here (skipped)
    const char* said;                  // what the refusal says ("" none: the journal is not even read)
};

const Tamper tampers[] = {
    {"journal and TEMP2 of another user",
     [](Scene& s) {
         return chown(s.journal.c_str(), 65534, 65534) == 0 && chown(s.temp.c_str(), 65534, 65534) == 0 &&
                geteuid() == 0;
     },
     "NOT TRUSTED"},
    {"a journal anyone may write", [](Scene& s) { return chmod(s.journal.c_str(), 0666) == 0; }, "NOT TRUSTED"},
    {"a TEMP2 anyone may write", [](Scene& s) { return chmod(s.temp.c_str(), 0666) == 0; }, "NOT TRUSTED"},
    {"a FIFO as TEMP2",
     [](Scene& s) { return std::remove(s.temp.c_str()) == 0 && mkfifo(s.temp.c_str(), 0600) == 0; },
     "NOT A PLAIN FILE"},
    {"a link as TEMP2",
     [](Scene& s) {
         put(s.d.host("COPY"), s.ttext);
         return std::remove(s.temp.c_str()) == 0 && symlink(s.d.host("COPY").c_str(), s.temp.c_str()) == 0;
     },
     "NOT A PLAIN FILE"},
    {"a TEMP2 with a second name",
     [](Scene& s) { return link(s.temp.c_str(), s.d.host("SECOND").c_str()) == 0; }, "NOT TRUSTED"},
    {"an offset past the end",
     [](Scene& s) {
         put(s.journal, reseal(replace_line(s.jtext, "OFFSET", "OFFSET 8589934592")));
         return true;
     },
     "DOES NOT MATCH"},
    {"no hashes of the old range",
     [](Scene& s) {
         put(s.journal, reseal(replace_line(s.jtext, "OLD", "OLD")));
         return true;
     },
     "DOES NOT MATCH"},
    {"a TEMP2 of other text",
     [](Scene& s) {
         std::string t = s.ttext;
         t[0] = t[0] == 'X' ? 'Y' : 'X';
         put(s.temp, t);
         return true;
     },
     "DAMAGED"},
    {"a journal that is a link", [](Scene& s) {
         put(s.d.host("JCOPY"), s.jtext);
         return std::remove(s.journal.c_str()) == 0 && symlink(s.d.host("JCOPY").c_str(), s.journal.c_str()) == 0;
     },
     ""},
};

class Tampered : public ::testing::TestWithParam<Tamper> {};

// Nothing of the file changes, nothing hangs, and the journal is named
// (the open stops) unless it is not one of ours at all.
TEST_P(Tampered, IsNotHonoured) {
    Scene s;
    if (!GetParam().apply(s)) GTEST_SKIP() << "cannot be set up by this user";
    bool clean = true;
    std::string said;
    ASSERT_EQ(in_child([&] {
                  bool c = true;
                  std::string m = s.settle(c);
                  std::fputs(m.c_str(), stderr);
                  return c ? 0 : 1;
              }),
              *GetParam().said ? 1 : 0);
    said = s.settle(clean);
    EXPECT_EQ(read_file(s.d.host("P.SRC")), orig);
    if (*GetParam().said) {
        EXPECT_FALSE(clean);
        EXPECT_NE(said.find(GetParam().said), std::string::npos) << said;
        EXPECT_NE(said.find(name_of(s.journal)), std::string::npos) << said;
    } else {
        EXPECT_TRUE(clean) << said;
    }
    // KILL FILE and CREATE remove only what passes the same checks.
    drop_saves(s.d.host("P.SRC"));
    if (std::string(GetParam().name) == "a link as TEMP2") {
        EXPECT_EQ(read_file(s.d.host("COPY")), s.ttext);
    }
    if (std::string(GetParam().name) == "a journal that is a link") {
        EXPECT_EQ(read_file(s.d.host("JCOPY")), s.jtext);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Tampered, ::testing::ValuesIn(tampers), [](const auto& i) {
    std::string n;
    for (const char* c = i.param.name; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
});

// The forger runs as nobody in a folder anyone may write: it puts a whole
// journal and TEMP2 beside root's 0600 source. Neither the source nor the
// forged files are touched, and the open stops naming the journal.
TEST(HostileJournal, AForgeryOfAnotherUserIsRefused) {
    const passwd* pw = nobody();
    if (!pw) GTEST_SKIP() << "needs root to run the forger as nobody";
    Scene s;
    std::string jname = s.journal, tname = s.temp;
    std::remove(jname.c_str());
    std::remove(tname.c_str());
    ASSERT_EQ(chmod(s.d.path().c_str(), 01777), 0);
    ASSERT_EQ(chmod(s.d.host("P.SRC").c_str(), 0600), 0);
    ASSERT_EQ(in_child([&] {
                  if (!become(pw)) return 2;
                  umask(022);
                  put(jname, s.jtext);
                  put(tname, s.ttext);
                  return read_file(jname) == s.jtext ? 0 : 3;
              }),
              0);
    bool clean = true;
    std::string said = s.settle(clean);
    EXPECT_FALSE(clean);
    EXPECT_NE(said.find("NOT TRUSTED"), std::string::npos) << said;
    EXPECT_EQ(read_file(s.d.host("P.SRC")), orig);
    EXPECT_EQ(read_file(jname), s.jtext);
    EXPECT_EQ(read_file(tname), s.ttext);
}

// The attacker's folder holds a link to the file and a journal naming it:
// the journals of the file are looked for in its real folder only.
TEST(HostileJournal, AJournalBesideALinkToTheFileIsNotLookedAt) {
    Scene s;
    TempDir attacker;
    ASSERT_EQ(symlink(s.d.host("P.SRC").c_str(), attacker.host("P.SRC").c_str()), 0);
    put(attacker.host(name_of(s.journal)), s.jtext);
    put(attacker.host(name_of(s.temp)), s.ttext);
    std::remove(s.journal.c_str());
    std::remove(s.temp.c_str());
    bool clean = false;
    std::string said;
    clean = settle_saves(attacker.host("P.SRC"), [&](const std::string& m) { said += m; });
    EXPECT_TRUE(clean) << said;
    EXPECT_EQ(said, "");
    EXPECT_EQ(read_file(s.d.host("P.SRC")), orig);
}

// A TEMP2 name that leads through a link into another folder is no name of
// ours: nothing there is read or removed.
TEST(HostileJournal, ATemp2NameIntoAnotherFolderIsRefused) {
    Scene s;
    TempDir other;
    put(other.host("ab"), "someone's file\n");
    ASSERT_EQ(symlink(other.path().c_str(), s.d.host("TEMP2.").c_str()), 0);
    put(s.journal, reseal(replace_line(s.jtext, "TEMP2", "TEMP2 TEMP2./ab")));
    bool clean = false;
    s.settle(clean);
    drop_saves(s.d.host("P.SRC"));
    EXPECT_EQ(read_file(other.host("ab")), "someone's file\n");
    EXPECT_EQ(read_file(s.d.host("P.SRC")), orig);
}

// A save through a link keeps its journal in the file's real folder: the
// real name finds it and completes it.
TEST(HostileJournal, ASaveThroughALinkIsFoundByTheRealName) {
    TempDir d;
    TempDir links;
    long at = overwrite_step(d.path());
    put(d.host("P.SRC"), orig);
    ASSERT_EQ(symlink(d.host("P.SRC").c_str(), links.host("L.SRC").c_str()), 0);
    ASSERT_EQ(edit_killed(links.host("L.SRC"), at), 128 + SIGKILL);
    EXPECT_EQ(temp2_files(links.path()), std::vector<std::string>{});
    EXPECT_EQ(temp2_files(d.path()).size(), 2u);
    bool clean = settle_saves(d.host("P.SRC"), [](const std::string&) {});
    EXPECT_TRUE(clean);
    EXPECT_EQ(read_file(d.host("P.SRC")).rfind("CHANGED FIRST LINE\r\n", 0), 0u);
    EXPECT_EQ(temp2_files(d.path()), std::vector<std::string>{});
}

// A writable file in a folder that takes no new file: the save goes through
// the user's state folder and leaves nothing there.
TEST(StateFolder, AWritableFileInAReadOnlyFolderIsSaved) {
    const passwd* pw = nobody();
    if (!pw) GTEST_SKIP() << "needs root to run the save as a user the folder's mode binds";
    TempDir d;
    std::string folder = d.mkdir("RO"), state = d.mkdir("STATE");
    put(folder + "/P.SRC", orig);
    ASSERT_EQ(chown(folder.c_str(), pw->pw_uid, pw->pw_gid), 0);
    ASSERT_EQ(chown((folder + "/P.SRC").c_str(), pw->pw_uid, pw->pw_gid), 0);
    ASSERT_EQ(chown(state.c_str(), pw->pw_uid, pw->pw_gid), 0);
    ASSERT_EQ(chmod(d.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    EXPECT_EQ(in_child([&] {
                  if (!become(pw)) return 2;
                  setenv("XDG_STATE_HOME", state.c_str(), 1);
                  return edit_killed(folder + "/P.SRC", -1);
              }),
              0);
    EXPECT_EQ(read_file(folder + "/P.SRC").rfind("CHANGED FIRST LINE\r\n", 0), 0u);
    EXPECT_EQ(temp2_files(folder), std::vector<std::string>{});
    for (const auto& e : std::filesystem::recursive_directory_iterator(state))
        EXPECT_TRUE(e.is_directory()) << e.path();
}

// Every recovery name beside the file, in $HOME and in $TMPDIR is taken: the
// text goes to a host-named file in the state folder, and every taken file
// keeps its bytes.
TEST(StateFolder, RecoveryWithEveryNameTaken) {
    TempDir d;
    std::string home = d.mkdir("HOME"), tmp = d.mkdir("TMP"), state = d.mkdir("STATE");
    put(d.host("P.SRC"), orig);
    for (const std::string& dir : {d.path(), home, tmp})
        for (int i = 0; i < 100; ++i) {
            char nm[16];
            std::snprintf(nm, sizeof nm, "/P.R%02d", i);
            put(dir + nm, "taken\n");
        }
    ScopedEnv h("HOME", home), t("TMPDIR", tmp), s("XDG_STATE_HOME", state);
    LineStore st(StoreKind::shell);
    open_store(st, d.host("P.SRC"), 6, 1);
    ASSERT_TRUE(st.storetext(st.root, "CHANGED FIRST LINE"));
    std::string rec = st.rescue();
    ASSERT_NE(rec, "");
    EXPECT_EQ(rec.rfind(state + "/kvt/P.", 0), 0u) << rec;
    EXPECT_EQ(read_file(rec).rfind("CHANGED FIRST LINE\r\n", 0), 0u);
    EXPECT_EQ(read_file(d.host("P.R00")), "taken\n");
    EXPECT_EQ(read_file(home + "/P.R99"), "taken\n");
    st.discard();
}

} // namespace
