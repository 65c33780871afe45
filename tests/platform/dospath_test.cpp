// DOS drives and paths over a scratch host directory: drive mapping, case
// blind resolution, ".." at the root, find first/next, split and merge.
#include "platform/dospath.h"
#include "platform/dosfile.h"
#include "platform/dosname.h"
#include "tests/common/scratch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;
using kvt::DosFs;

namespace {

class DosPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = fs::current_path();
        fs::create_directories(root_ / "c" / "work" / "sub");
        fs::create_directories(root_ / "d");
        fs::current_path(root_ / "c");
        dos_.map('C', (root_ / "c").string());
        dos_.map('D', (root_ / "d").string());
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
    }
    void touch(const fs::path& p, const std::string& text = "x") { std::ofstream(p) << text; }
    std::string host(const char* rel) { return (root_ / rel).string(); }

    std::vector<std::string> list(const char* pattern, int attrib) {
        std::vector<std::string> names;
        kvt::ffblk f;
        for (int r = dos_.findfirst(pattern, f, attrib); r == 0; r = DosFs::findnext(f))
            names.push_back(std::string(f.ff_name.data()) + ((f.ff_attrib & kvt::FA_DIREC) ? "/" : ""));
        return names;
    }

    kvt::test::TempDir dir_{"kvt_dospath"};
    fs::path root_ = dir_.root(), old_cwd_;
    DosFs dos_;
};

TEST_F(DosPathTest, LowerCaseHostNameIsFoundByItsCapitals) {
    touch(root_ / "c" / "work" / "prog.src");
    auto h = dos_.to_host("C:\\WORK\\PROG.SRC", false);
    ASSERT_TRUE(h);
    EXPECT_EQ(*h, host("c/work/prog.src"));
    EXPECT_TRUE(dos_.exists("c:\\Work\\prog.SRC"));
    EXPECT_TRUE(dos_.exists("C:/WORK/PROG.SRC"));  // forward slashes are separators too
}

TEST_F(DosPathTest, ExactCapitalsWinOverOtherCase) {
    touch(root_ / "c" / "prog.src", "lower");
    touch(root_ / "c" / "PROG.SRC", "upper");
    EXPECT_EQ(*dos_.to_host("C:\\prog.src", false), host("c/PROG.SRC"));
    // The two host names are one DOS name: listed once.
    EXPECT_EQ(list("C:\\*.SRC", 0), std::vector<std::string>{"PROG.SRC"});
}

// The one rule of every lookup: the name in capitals wins; else one name
// equal without regard to case; two such names and none in capitals are
// ambiguous, for reading and for creating alike, and the refusal names both.
TEST_F(DosPathTest, OneNameRuleExactCapitalsElseOneMatchElseAmbiguous) {
    struct Case {
        std::vector<const char*> files; // host names in c/work
        const char* found;              // host name resolved, or nullptr when refused
    } cases[] = {
        {{"prog.src"}, "prog.src"},
        {{"Prog.src", "prog.SRC", "PROG.SRC"}, "PROG.SRC"},
        {{"Prog.src", "prog.SRC"}, nullptr},
        {{"prog.src", "PROG.SRC.bak"}, "prog.src"},
    };
    for (const Case& c : cases) {
        fs::remove_all(root_ / "c" / "work");
        fs::create_directories(root_ / "c" / "work");
        for (const char* f : c.files) touch(root_ / "c" / "work" / f);
        for (bool create : {false, true}) {
            auto h = dos_.to_host("C:\\WORK\\PROG.SRC", create);
            if (c.found) {
                ASSERT_TRUE(h) << c.found;
                EXPECT_EQ(*h, host("c/work/") + c.found);
            } else {
                EXPECT_FALSE(h) << c.files[0];
                EXPECT_EQ(errno, ENOTUNIQ);
                EXPECT_EQ(kvt::last_ambiguity().text(), "AMBIGUOUS NAME (Prog.src, prog.SRC)");
                kvt::DosFile f;
                EXPECT_FALSE(kvt::dos_open(f, dos_, "C:\\WORK\\PROG.SRC", create ? "wt+" : "rt"));
            }
        }
    }
    // A folder on the way follows the same rule.
    fs::create_directories(root_ / "c" / "Lib");
    fs::create_directories(root_ / "c" / "lib");
    EXPECT_FALSE(dos_.to_host("C:\\LIB\\X.SRC", true));
    EXPECT_EQ(errno, ENOTUNIQ);
}

// A file without write permission bits is read-only for every program,
// also when it runs as root: it is neither opened for writing, nor cut,
// nor deleted, and a search reports it read-only.
TEST_F(DosPathTest, AFileWithoutWriteBitsIsReadOnlyEvenForRoot) {
    fs::path p = root_ / "c" / "RO.SRC";
    touch(p, "keep");
    fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    for (const char* mode : {"rt+", "wt+", "wb", "a"}) {
        kvt::DosFile f;
        EXPECT_FALSE(f.open(p.string(), mode)) << mode;
        EXPECT_EQ(errno, EACCES) << mode;
    }
    kvt::DosFile r;
    EXPECT_TRUE(r.open(p.string(), "rt"));
    EXPECT_NE(dos_.remove("C:\\RO.SRC"), 0);
    kvt::ffblk f;
    ASSERT_EQ(dos_.findfirst("C:\\RO.SRC", f, 0), 0);
    EXPECT_TRUE(f.ff_attrib & kvt::FA_RDONLY);
    std::ifstream in(p);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
    // A new file is created and written whatever the umask makes its bits.
    mode_t old = ::umask(0277);
    kvt::DosFile n;
    EXPECT_TRUE(n.open(host("c/NEW.SRC"), "wt+"));
    ::umask(old);
}

TEST_F(DosPathTest, NewNamesAreCreatedInCapitals) {
    auto h = dos_.to_host("C:\\work\\new.src", true);
    ASSERT_TRUE(h);
    EXPECT_EQ(*h, host("c/work/NEW.SRC"));
    // Without for_create a missing file does not resolve.
    errno = 0;
    EXPECT_FALSE(dos_.to_host("C:\\WORK\\NEW.SRC", false));
    EXPECT_EQ(errno, ENOENT);
    // A missing directory on the way never resolves, even for creation.
    EXPECT_FALSE(dos_.to_host("C:\\NODIR\\NEW.SRC", true));
    // A name DOS cannot spell is not created.
    EXPECT_FALSE(dos_.to_host("C:\\LONGFILENAME.SRC", true));
}

TEST_F(DosPathTest, DotDotIsClampedAtTheDriveRoot) {
    touch(root_ / "c" / "TOP.SRC");
    touch(root_ / "outside.src");  // next to the drive's host directory
    struct { const char* in; const char* full; } cases[] = {
        {"C:\\..\\..\\TOP.SRC", "C:\\TOP.SRC"},
        {"C:\\WORK\\SUB\\..\\..\\..\\TOP.SRC", "C:\\TOP.SRC"},
        {"C:\\WORK\\.\\SUB\\..", "C:\\WORK"},
        {"C:..", "C:\\"},
    };
    for (auto& c : cases) {
        auto f = dos_.full_path(c.in);
        ASSERT_TRUE(f) << c.in;
        EXPECT_EQ(*f, c.full) << c.in;
    }
    EXPECT_EQ(*dos_.to_host("C:\\..\\TOP.SRC", false), host("c/TOP.SRC"));
    EXPECT_FALSE(dos_.exists("C:\\..\\OUTSIDE.SRC"));
}

TEST_F(DosPathTest, UnmappedDriveIsNotReady) {
    touch(root_ / "c" / "A.SRC");
    errno = 0;
    EXPECT_FALSE(dos_.to_host("E:\\A.SRC", true));
    EXPECT_EQ(errno, ENXIO);
    EXPECT_FALSE(dos_.exists("E:\\A.SRC"));
    EXPECT_EQ(dos_.remove("E:\\A.SRC"), -1);
    EXPECT_EQ(dos_.rename("C:\\A.SRC", "E:\\B.SRC"), -1);
    EXPECT_TRUE(fs::exists(root_ / "c" / "A.SRC"));
    EXPECT_FALSE(dos_.setdisk('E'));
    kvt::ffblk f;
    EXPECT_EQ(dos_.findfirst("E:\\*.*", f, kvt::FA_DIREC), -1);
}

TEST_F(DosPathTest, FindListsOnlyDosNamesWithDotEntriesBelowTheRoot) {
    for (const char* n : {"b.src", "A.SRC", "notes.txt", "long_name.src", "x.srcs", "Mixed.Src", ".hidden"})
        touch(root_ / "c" / "work" / n);
    fs::create_directories(root_ / "c" / "work" / "Inc");
    fs::create_directories(root_ / "c" / "work" / "a directory");

    EXPECT_EQ(list("C:\\WORK\\*.SRC", 0), (std::vector<std::string>{"A.SRC", "B.SRC", "MIXED.SRC"}));
    EXPECT_EQ(list("C:\\WORK\\*.*", kvt::FA_DIREC),
              (std::vector<std::string>{"./", "../", "A.SRC", "B.SRC", "INC/", "MIXED.SRC", "NOTES.TXT", "SUB/"}));
    EXPECT_EQ(list("C:\\WORK\\?.SRC", 0), (std::vector<std::string>{"A.SRC", "B.SRC"}));
    // The root of a drive has no "." and "..".
    EXPECT_EQ(list("C:\\*.*", kvt::FA_DIREC), std::vector<std::string>{"WORK/"});
    // Relative to the current directory of the drive.
    ASSERT_EQ(dos_.chdir("C:\\WORK"), 0);
    EXPECT_EQ(list("*.SRC", 0), (std::vector<std::string>{"A.SRC", "B.SRC", "MIXED.SRC"}));
    EXPECT_EQ(list("C:NOTHING.*", 0), std::vector<std::string>{});
}

TEST_F(DosPathTest, CurrentDriveAndDirectoryFollowTheWorkingDirectory) {
    EXPECT_EQ(dos_.getdisk(), 'C');
    EXPECT_EQ(dos_.getcwd(), "C:\\");
    fs::current_path(root_ / "c" / "work" / "sub");
    EXPECT_EQ(dos_.getcwd(), "C:\\WORK\\SUB");
    // Host names DOS cannot spell count as the drive's root.
    fs::create_directories(root_ / "c" / "Long Name");
    fs::current_path(root_ / "c" / "Long Name");
    EXPECT_EQ(dos_.getcwd(), "C:\\");
    // chdir on the current drive moves the process; relative paths follow it.
    ASSERT_EQ(dos_.chdir("C:\\work\\sub"), 0);
    EXPECT_EQ(fs::current_path(), root_ / "c" / "work" / "sub");
    touch(root_ / "c" / "work" / "here.src");
    EXPECT_TRUE(dos_.exists("..\\HERE.SRC"));
    EXPECT_EQ(dos_.chdir("C:\\NONE"), -1);
    touch(root_ / "c" / "FILE.SRC");
    EXPECT_EQ(dos_.chdir("C:\\FILE.SRC"), -1);
}

TEST_F(DosPathTest, EachDriveKeepsItsOwnCurrentDirectory) {
    fs::create_directories(root_ / "d" / "lib");
    touch(root_ / "d" / "lib" / "X.INC");
    ASSERT_EQ(dos_.chdir("D:\\LIB"), 0);   // another drive: the process stays
    EXPECT_EQ(dos_.getdisk(), 'C');
    EXPECT_TRUE(dos_.exists("D:X.INC"));   // drive-relative path uses D's directory
    ASSERT_EQ(dos_.chdir("C:\\WORK"), 0);
    ASSERT_TRUE(dos_.setdisk('D'));
    EXPECT_EQ(dos_.getcwd(), "D:\\LIB");
    EXPECT_TRUE(dos_.exists("X.INC"));
    EXPECT_EQ(dos_.getcurdir('C'), "\\WORK"); // remembered while D is current
    ASSERT_TRUE(dos_.setdisk('C'));
    EXPECT_EQ(dos_.getcwd(), "C:\\WORK");
}

TEST_F(DosPathTest, FileHelpersByDosPath) {
    touch(root_ / "c" / "old.src", "12345");
    EXPECT_EQ(dos_.file_size("C:\\OLD.SRC"), 5);
    EXPECT_EQ(dos_.rename("C:\\OLD.SRC", "C:\\NEW.SRC"), 0);
    EXPECT_TRUE(fs::exists(root_ / "c" / "NEW.SRC"));
    touch(root_ / "c" / "OTHER.SRC");
    EXPECT_EQ(dos_.rename("C:\\NEW.SRC", "C:\\OTHER.SRC"), -1);  // never over an existing file
    EXPECT_EQ(dos_.remove("C:\\new.src"), 0);
    EXPECT_FALSE(dos_.exists("C:\\NEW.SRC"));
    EXPECT_EQ(dos_.remove("C:\\NEW.SRC"), -1);
    EXPECT_EQ(dos_.remove("C:\\WORK"), -1);  // a directory is not a file
    EXPECT_EQ(dos_.mkdir("C:\\work\\kv_cmd"), 0);
    EXPECT_TRUE(fs::is_directory(root_ / "c" / "work" / "KV_CMD"));
}

TEST_F(DosPathTest, DefaultDriveCIsTheStartDirectoryAndIsExported) {
    const char* saved = std::getenv("KVT_DRIVE_C");
    std::string keep = saved ? saved : "";
    ::unsetenv("KVT_DRIVE_C");
    ::setenv("KVT_DRIVE_Q", (root_ / "d").c_str(), 1);
    fs::current_path(root_ / "c" / "work");
    DosFs env = DosFs::from_env();
    EXPECT_EQ(env.root('C'), (root_ / "c" / "work").string());
    EXPECT_EQ(env.root('Q'), (root_ / "d").string());
    ASSERT_NE(std::getenv("KVT_DRIVE_C"), nullptr);
    EXPECT_EQ(std::string(std::getenv("KVT_DRIVE_C")), (root_ / "c" / "work").string());
    EXPECT_EQ(env.getcwd(), "C:\\");
    // A second program of the session sees the same C: from anywhere.
    fs::current_path(root_ / "c" / "work" / "sub");
    EXPECT_EQ(DosFs::from_env().getcwd(), "C:\\SUB");
    ::unsetenv("KVT_DRIVE_Q");
    if (saved) ::setenv("KVT_DRIVE_C", keep.c_str(), 1); else ::unsetenv("KVT_DRIVE_C");
}

TEST_F(DosPathTest, StreamsOpenByDosPath) {
    touch(root_ / "c" / "work" / "prog.src", "LINE\r\n");
    kvt::set_dos(dos_);
    kvt::DosFile f;
    ASSERT_TRUE(kvt::dos_open(f, "C:\\WORK\\PROG.SRC", "rt"));
    EXPECT_EQ(f.getc(), 'L');
    f.close();
    // Reading never creates; writing creates the name in capitals.
    EXPECT_FALSE(kvt::dos_open(f, "C:\\WORK\\NEW.ASM", "rt"));
    ASSERT_TRUE(kvt::dos_open(f, "c:\\work\\new.asm", "wt+"));
    f.close();
    EXPECT_TRUE(fs::exists(root_ / "c" / "work" / "NEW.ASM"));
    errno = 0;
    EXPECT_FALSE(kvt::dos_open(f, "E:\\NEW.ASM", "wt"));
    EXPECT_EQ(errno, ENXIO);
    kvt::set_dos(DosFs{});
}

TEST(DosNames, PlainNameCheckRefusesDrivesAndDirectories) {
    struct { const char* name; bool ok; } cases[] = {
        {"ASM.EXE", true},    {"XNAME.2", true},     {"prog.src", true},  {"TEMP2", true},
        {"A", true},          {"KV_CMD", true},      {"12345678.123", true},
        {"", false},          {".", false},          {"..", false},       {"C:ASM.EXE", false},
        {"..\\ASM.EXE", false}, {"SUB\\ASM.EXE", false}, {"/bin/sh", false}, {"ASM.EXE.BAK", false},
        {"NINECHARS.SRC", false}, {"NAME.LONG", false}, {"A B.SRC", false}, {"*.SRC", false},
        {"NAME.", false},     {".PROFILE", false},
    };
    for (auto& c : cases) EXPECT_EQ(kvt::is_plain_dos_name(c.name), c.ok) << c.name;
}

TEST(DosNames, WildcardMatchFollowsDosRules) {
    struct { const char* pat; const char* name; bool match; } cases[] = {
        {"*.SRC", "PROG.SRC", true},   {"*.SRC", "PROG.ASM", false}, {"*.*", "PROG", true},
        {"*.*", "PROG.SRC", true},     {"P*.SRC", "PROG.SRC", true}, {"P*.SRC", "XROG.SRC", false},
        {"?.SRC", "A.SRC", true},      {"?.SRC", "AB.SRC", false},   {"PROG.S?C", "PROG.SRC", true},
        {"*", "PROG", true},           {"*", "PROG.SRC", false},     {"*.S*", "A.SR", true},
        {"prog.src", "PROG.SRC", true}, {"PROG.SRC", "PROG.SRC", true}, {"PROG.SRC", "PROG.SR", false},
        {"PR*X.SRC", "PROG.SRC", true}, // '*' ends the name part: what follows it is ignored
    };
    for (auto& c : cases) EXPECT_EQ(kvt::dos_match(c.pat, c.name), c.match) << c.pat << " " << c.name;
}

TEST(DosNames, SplitAndMergeWithTheFixedWidths) {
    struct { const char* path; const char* drive; const char* dir; const char* name; const char* ext; int flags; } cases[] = {
        {"C:\\WORK\\PROG.SRC", "C:", "\\WORK\\", "PROG", ".SRC", kvt::DRIVE | kvt::DIRECTORY | kvt::FILENAME | kvt::EXTENSION},
        {"C:\\*.SRC", "C:", "\\", "*", ".SRC", kvt::DRIVE | kvt::DIRECTORY | kvt::FILENAME | kvt::EXTENSION | kvt::WILDCARDS},
        {"B:PROG", "B:", "", "PROG", "", kvt::DRIVE | kvt::FILENAME},
        {"PROG", "", "", "PROG", "", kvt::FILENAME},
        {"\\A.B\\C", "", "\\A.B\\", "C", "", kvt::DIRECTORY | kvt::FILENAME},
        {"TEMP2.", "", "", "TEMP2", ".", kvt::FILENAME | kvt::EXTENSION},
        {"C:\\WORK\\..", "C:", "\\WORK\\..", "", "", kvt::DRIVE | kvt::DIRECTORY},
        {"", "", "", "", "", 0},
    };
    for (auto& c : cases) {
        std::array<char, kvt::MAXDRIVE> d;
        std::array<char, kvt::MAXDIR> di;
        std::array<char, kvt::MAXFILE> n;
        std::array<char, kvt::MAXEXT> e;
        EXPECT_EQ(kvt::fnsplit(c.path, d, di, n, e), c.flags) << c.path;
        EXPECT_STREQ(d.data(), c.drive) << c.path;
        EXPECT_STREQ(di.data(), c.dir) << c.path;
        EXPECT_STREQ(n.data(), c.name) << c.path;
        EXPECT_STREQ(e.data(), c.ext) << c.path;
    }
    // Over-long parts are cut to their buffers, never beyond.
    std::array<char, kvt::MAXFILE> n;
    std::array<char, kvt::MAXEXT> e;
    kvt::fnsplit("VERYLONGNAME.EXTENSION", {}, {}, n, e);
    EXPECT_STREQ(n.data(), "VERYLONG");
    EXPECT_STREQ(e.data(), ".EXT");

    EXPECT_EQ(kvt::fnmerge("C:", "\\WORK\\", "PROG", ".SRC"), "C:\\WORK\\PROG.SRC");
    EXPECT_EQ(kvt::fnmerge("C", "\\WORK", "PROG", "SRC"), "C:\\WORK\\PROG.SRC");
    EXPECT_EQ(kvt::fnmerge("", "", "PROG", ".PJT"), "PROG.PJT");
    std::array<char, 10> small;
    kvt::fnmerge(small, "C:", "\\WORK\\", "PROG", ".SRC");
    EXPECT_STREQ(small.data(), "C:\\WORK\\P");
}

} // namespace

namespace {

// The one rule by which every program reads the file its first argument names.
TEST_F(DosPathTest, FirstArgumentRule) {
    ASSERT_EQ(dos_.chdir("C:\\WORK"), 0);
    struct Row {
        const char* arg;
        const char* path;
    };
    const Row rows[] = {
        {"prog", "C:\\WORK\\PROG.SRC"},          // capitals, .SRC, current directory
        {"prog.asm", "C:\\WORK\\PROG.ASM"},      // an extension given stays
        {"B:PROG", "B:PROG.SRC"},                // a drive given: no directory filled in
        {"\\LIB\\X", "\\LIB\\X.SRC"},            // a directory given: no drive filled in
        {"d:\\lib\\tool.s", "D:\\LIB\\TOOL.S"},
        {"*.SRC", "C:\\WORK\\*.SRC"},            // the default specification of the shell
    };
    for (const Row& r : rows) {
        kvt::DosName n = kvt::DosName::from_arg(r.arg, ".SRC", dos_);
        EXPECT_EQ(n.path(), r.path) << r.arg;
    }
    kvt::DosName n = kvt::DosName::from_arg("prog", ".SRC", dos_);
    EXPECT_EQ(n.with_ext(".OBJ"), "C:\\WORK\\PROG.OBJ");
    EXPECT_EQ(n.dir.view(), "\\WORK\\");
    EXPECT_EQ(n.file.view(), "PROG");
    // Parts keep DOS's widths: a longer name is cut, never overruns.
    kvt::DosName l = kvt::DosName::from_arg("averyveryverylongname.sourcefile", ".SRC", dos_);
    EXPECT_EQ(l.file.view(), "AVERYVER");
    EXPECT_EQ(l.ext.view(), ".SOU");
    ASSERT_EQ(dos_.chdir("C:\\"), 0);
    EXPECT_EQ(kvt::DosName::from_arg("prog", ".SRC", dos_).path(), "C:\\PROG.SRC") << "at the root";
}

// A specification longer than 8.3 would be cut to another file's name
// (verylongname.src to VERYLONG.SRC): the programs refuse what does not fit.
TEST(DosNames, SpecificationThatDoesNotFitIsRefused) {
    const std::string dir64 = "\\" + std::string(63, 'D') + "\\X";
    struct { std::string arg; bool fits; } cases[] = {
        {"PROG", true},         {"prog.src", true},          {"C:\\WORK\\PROG.SRC", true},
        {"C:\\*.SRC", true},    {"..\\A.B", true},          {"ABCDEFGH.ABC", true},
        {"verylongname.src", false}, {"PROG.SRCX", false},   {"A.B.C", false},
        {"C:\\VERYLONGDIR\\P.SRC", false}, {dir64, false}, {std::string(81, 'A'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(kvt::DosName::fits(c.arg), c.fits) << c.arg;
}

} // namespace
