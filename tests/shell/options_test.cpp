// Every program answers --help and --version before it touches a file or the
// screen, and takes a first argument starting with "--" as an option, never
// as a file name: run in an empty folder, each leaves it empty.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/version.h"
#include "tests/common/scratch.h"

namespace {

using kvt::test::read_file;

struct Outcome {
    int status = -1;   // exit status, -1 when the program did not exit normally
    std::string out;   // standard output
    std::string err;   // standard error
};

// Runs a built program in `cwd` with keys from /dev/null and its output in
// files outside `cwd`.
Outcome run(const kvt::test::TempDir& cwd, const kvt::test::TempDir& spool, const std::vector<std::string>& argv) {
    std::string out = spool / "out", err = spool / "err";
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.path().c_str()) != 0) ::_exit(127);
        std::freopen("/dev/null", "r", stdin);
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        ::setenv("KVT_DRIVE_C", cwd.path().c_str(), 1);
        std::vector<char*> a;
        std::string prog = std::string(KVT_BIN_DIR) + "/" + argv[0];
        a.push_back(prog.data());
        for (size_t i = 1; i < argv.size(); ++i) a.push_back(const_cast<char*>(argv[i].c_str()));
        a.push_back(nullptr);
        ::execv(prog.c_str(), a.data());
        ::_exit(127);
    }
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    Outcome o;
    if (WIFEXITED(ws)) o.status = WEXITSTATUS(ws);
    o.out = read_file(out);
    o.err = read_file(err);
    return o;
}

bool empty_dir(const kvt::test::TempDir& d) { return std::filesystem::is_empty(d.root()); }

// Every program and mode, as a user types it.
const std::vector<std::vector<std::string>> commands = {
    {"kvtshell"}, {"crossasm"}, {"targlink"}, {"srcprint"}, {"srcview"}, {"srcimp"},
    {"objconv"},  {"dis11"},    {"hc11sim"},  {"hc11sim", "run"}, {"hc11sim", "serve"},
};

std::string name_of(const std::vector<std::string>& c) {
    std::string s;
    for (const std::string& w : c) s += (s.empty() ? "" : " ") + w;
    return s;
}

bool built(const std::vector<std::string>& c) {
    return std::filesystem::exists(std::string(KVT_BIN_DIR) + "/" + c[0]);
}

TEST(ProgramOptions, HelpPrintsUsageOnStandardOutputAndTouchesNothing) {
    for (const auto& c : commands) {
        if (!built(c)) continue;
        kvt::test::TempDir cwd("kvt_opt"), spool("kvt_optout");
        auto argv = c;
        argv.push_back("--help");
        Outcome o = run(cwd, spool, argv);
        SCOPED_TRACE(name_of(argv));
        EXPECT_EQ(o.status, 0);
        std::string first = o.out.substr(0, o.out.find('\n'));
        EXPECT_NE(first.find("usage"), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("\x1b"), std::string::npos) << "the screen was taken";
        EXPECT_TRUE(empty_dir(cwd));
    }
}

TEST(ProgramOptions, VersionIsOneLineWithTheBannerAndVersion) {
    const std::string line = std::string(kvt::system_banner) + " " + std::string(kvt::system_version) + "\n";
    for (const auto& c : commands) {
        if (!built(c)) continue;
        kvt::test::TempDir cwd("kvt_opt"), spool("kvt_optout");
        auto argv = c;
        argv.push_back("--version");
        Outcome o = run(cwd, spool, argv);
        SCOPED_TRACE(name_of(argv));
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, line);
        EXPECT_TRUE(empty_dir(cwd));
    }
}

// An unknown "--" word first is an option, not a file: the usage on
// standard error, status 1, and no project, listing or log left behind.
TEST(ProgramOptions, AnUnknownOptionFirstGivesTheUsageAndStatusOne) {
    for (const auto& c : commands) {
        if (!built(c)) continue;
        kvt::test::TempDir cwd("kvt_opt"), spool("kvt_optout");
        auto argv = c;
        argv.push_back("--no-such-option");
        Outcome o = run(cwd, spool, argv);
        SCOPED_TRACE(name_of(argv));
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("usage"), std::string::npos) << o.err;
        EXPECT_TRUE(empty_dir(cwd));
    }
}

} // namespace
