// The dis11 program's files: the default output name, what it refuses to
// replace, damaged and unusable inputs, all through the program itself.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "objconv/image.h"
#include "tests/common/scratch.h"

namespace kvt::dis11 {
namespace {

struct Ran {
    int status = -1;  // exit status
    std::string err;  // standard error
};

Ran dis11(const kvt::test::TempDir& cwd, std::vector<std::string> args) {
    kvt::test::TempDir spool("kvt_dis11err");
    std::string errf = spool / "err";
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.path().c_str()) != 0) ::_exit(127);
        if (!std::freopen("/dev/null", "r", stdin) || !std::freopen("/dev/null", "w", stdout) ||
            !std::freopen(errf.c_str(), "w", stderr))
            ::_exit(127);
        std::string prog = std::string(KVT_BIN_DIR) + "/dis11";
        std::vector<char*> a{prog.data()};
        for (std::string& s : args) a.push_back(s.data());
        a.push_back(nullptr);
        ::execv(prog.c_str(), a.data());
        ::_exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, spool.read("err")};
}

// A small program (LDAA #$01, RTS at $E000 and its reset vector) as S-records.
std::string srec() {
    objconv::Image img;
    const uint8_t code[] = {0x86, 0x01, 0x39};
    for (int i = 0; i < 3; ++i) {
        img.bytes[0xE000 + i] = code[i];
        img.have[0xE000 + i] = true;
    }
    img.bytes[0xFFFE] = 0xE0;
    img.bytes[0xFFFF] = 0x00;
    img.have[0xFFFE] = img.have[0xFFFF] = true;
    return objconv::write_srec(img, "T");
}

TEST(Dis11Files, TheDefaultNameAndWhatIsNeverReplaced) {
    kvt::test::TempDir d("kvt_dis11f");
    d.write("in/Mon-Rom.s19", srec());
    Ran r = dis11(d, {"in/Mon-Rom.s19"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(d.read("MON-ROM.SRC").find("RESET    LDAA  #$01"), std::string::npos) << d.read("MON-ROM.SRC");

    // An existing output is kept without --force and replaced with it.
    d.write("MON-ROM.SRC", "MINE\r\n");
    r = dis11(d, {"in/Mon-Rom.s19"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("EXISTS (--force REPLACES IT)"), std::string::npos) << r.err;
    EXPECT_EQ(d.read("MON-ROM.SRC"), "MINE\r\n");
    EXPECT_EQ(dis11(d, {"in/Mon-Rom.s19", "--force"}).status, 0);
    EXPECT_NE(d.read("MON-ROM.SRC"), "MINE\r\n");

    // A listing of another program where CROSSASM will write its own.
    d.write("OTHER.S19", srec());
    d.write("other.asm", "an as11 source\n");
    r = dis11(d, {"OTHER.S19"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(d.exists("OTHER.SRC"));
    EXPECT_EQ(d.read("other.asm"), "an as11 source\n");
}

TEST(Dis11Files, TheImageIsNeverWrittenOverEvenWithForce) {
    kvt::test::TempDir d("kvt_dis11f");
    d.write("PROG.S19", srec());
    // PROG.SRC would make CROSSASM write PROG.OBJ: here that is the image.
    std::filesystem::rename(d / "PROG.S19", d / "PROG.OBJ");
    d.write("PROG.OBJ", srec());
    Ran r = dis11(d, {"PROG.OBJ", "--force"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("OVER THE INPUT"), std::string::npos) << r.err;
    EXPECT_FALSE(d.exists("PROG.SRC"));
    EXPECT_EQ(d.read("PROG.OBJ"), srec());
}

TEST(Dis11Files, BadInputsAndCommandLines) {
    kvt::test::TempDir d("kvt_dis11f");
    std::string bad = srec();
    bad[bad.find("S1") + 10] ^= 1; // a data digit: the checksum no longer fits
    d.write("BAD.S19", bad);
    d.write("GOOD.S19", srec());
    ::mkfifo((d / "PIPE.S19").c_str(), 0600);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"BAD.S19"}, 2, "NOTHING WRITTEN"},
        {{"NONE.S19"}, 1, "CAN'T OPEN"},
        {{"PIPE.S19"}, 1, "NOT A FILE"},
        {{"BAD.S19", "--entry", "12345"}, 1, "--entry needs an address"},
        {{"BAD.S19", "--bogus"}, 1, "unknown option"},
        {{"GOOD.S19", "TOO.LONGNAME"}, 1, "NOT AN 8.3 DOS NAME"},
        {{}, 1, "usage"},
    };
    for (const Case& c : cases) {
        Ran r = dis11(d, c.args);
        SCOPED_TRACE(c.says);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(d.exists("BAD.SRC"));
    EXPECT_FALSE(d.exists("PIPE.SRC"));
    EXPECT_FALSE(d.exists("GOOD.SRC"));
}

} // namespace
} // namespace kvt::dis11
