// targlink against the simulated board on a pseudo-terminal with a terminal
// emulator, over both transports: the board as a child on pipes (sim) and
// an RFC 2217 server on loopback. One session: download and verify, set a
// breakpoint and run to it, trace, edit and fill memory, upload into a new
// source, program and verify the EPROM, abort a run with SPACE, leave.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "listening_board.h"
#include "platform/closing.h"
#include "tests/common/scratch.h"
#include "tests/emulator/session_driver.h"
#include "tests/platform/vtharness.h"

namespace kvt::test {
namespace {

namespace fs = std::filesystem;

// The test program, and the listing and object file crossasm makes of it
// (used as they are when crossasm is not built).
constexpr const char* source =
    "* TEST PROGRAM\r\n"
    "         ORG  $D000\r\n"
    "START    LDS  #$01FF\r\n"
    "         LDAA #$05\r\n"
    "LOOP     INCA\r\n"
    "         STAA $0010\r\n"
    "         BRA  LOOP\r\n"
    "         END\r\n";
constexpr const char* listing =
    "                * TEST PROGRAM\r\n"
    "0000                     ORG  $D000\r\n"
    "D000 8E01FF     START    LDS  #$01FF\r\n"
    "D003 8605                LDAA #$05\r\n"
    "D005 4C         LOOP     INCA\r\n"
    "D006 B70010              STAA $0010\r\n"
    "D009 20FA                BRA  LOOP\r\n"
    "D00B                     END\r\n";
const unsigned char object[] = {0x0f, 0x00, 0x00, 0x00, 0x8e, 0x01, 0xff, 0x86, 0x05, 0x4c, 0xb7, 0x00,
                                0x10, 0x20, 0xfa, 0x00, 0x00, 0x00, 0x00, 0x00, 0xd0, 0x0b, 0x00};

struct Work : TempDir {
    fs::path dir = root();
    Work() : TempDir("kvt-tl-e2e") {
        mkdir("KV_CMD");
#ifdef KVT_CROSSASM
        std::ofstream(dir / "T.SRC", std::ios::binary) << source;
        EXPECT_EQ(assemble("C:\\T.SRC"), 0);
        EXPECT_EQ(read("T.ASM"), listing);
#else
        (void)source;
        std::ofstream(dir / "T.ASM", std::ios::binary) << listing;
        std::ofstream(dir / "T.OBJ", std::ios::binary).write(reinterpret_cast<const char*>(object), sizeof object);
#endif
    }
#ifdef KVT_CROSSASM
    int assemble(const std::string& dospath) const { return assemble_in(dir.string(), dospath, KVT_CROSSASM); }
#endif
};

// TARGLINK on T in the work folder, with `env` naming its line.
VtOptions targlink(const Work& w, const std::vector<std::pair<std::string, std::string>>& env) {
    VtOptions o;
    o.argv = {KVT_TARGLINK, "C:\\T", "XTARG.1", "25", "1"};
    o.env = env;
    o.env.push_back({"KVT_DRIVE_C", w.dir.string()});
    o.env.push_back({"KVT_ADAPTER", ""});
    o.cwd = w.dir.string();
    return o;
}

const std::vector<std::pair<std::string, std::string>> child_board = {
    {"KVT_COM1", "sim"}, {"KVT_HC11SIM", KVT_HC11SIM}, {"KVT_HC11SIM_ARGS", "--fast --eprom-scale 0"}};

// A debugging session by names alone against the board.
TEST(BoardE2E, DebugByNames) {
#ifdef KVT_CROSSASM
    Work w;
    std::ofstream(w.dir / "T.SRC", std::ios::binary) << bynames_source;
    ASSERT_EQ(w.assemble("C:\\T.SRC"), 0);
    VtSession s(targlink(w, child_board));
    Driver d{s};
    ASSERT_TRUE(s.wait_for_text("[D] DEBUG", 20000)) << s.screen().text();
    ASSERT_TRUE(d.step("V", " T.OBJ VERIFIED"));
    ASSERT_TRUE(by_names(s, d)) << s.screen().text();
    // Vectors the program left as the cleaned memory has them.
    EXPECT_NE(s.screen().text().find("\nFFC0 00                  TEST\nFFC1 00 "), std::string::npos)
        << s.screen().text();
    ASSERT_TRUE(leave_view(d));
    d.esc();
    auto rc = s.wait_exit(15000);
    ASSERT_TRUE(rc.has_value()) << s.screen().text();
    EXPECT_EQ(*rc, 0);
#else
    GTEST_SKIP() << "crossasm not built";
#endif
}

void session(const std::vector<std::pair<std::string, std::string>>& env) {
    Work w;
    VtSession s(targlink(w, env));
    Driver d{s};
    ASSERT_TRUE(s.wait_for_text("[D] DEBUG", 20000)) << s.screen().text();

    ASSERT_TRUE(d.step("V", " T.OBJ VERIFIED"));
    ASSERT_TRUE(d.step("D", "[O]OTHERS"));
    ASSERT_TRUE(d.step("P", "PROGRAM COUNTER NEW VALUE >:$"));
    ASSERT_TRUE(d.step("d000\r", "D000 8E01FF     START"));
    ASSERT_TRUE(d.step("1", "ONE-TIME BREAKPOINT 1 NEW VALUE"));
    ASSERT_TRUE(d.step("d006\r", "[1]D006 [2]NONE [3]NONE [T]TRACE"));
    ASSERT_TRUE(d.run_from("P", "ONE-TIME BREAKPOINT 1 HIT"));
    ASSERT_TRUE(s.wait_for_text("D006 B70010              STAA $0010")) << s.screen().text();

    ASSERT_TRUE(d.step("T", "D009 20FA"));
    EXPECT_TRUE(has_row(s.screen(), "TRACE"));

    // Memory: write $77 at $0010, close with CR; fill $0020..$002F with $AA.
    ASSERT_TRUE(d.write_and_fill()) << s.screen().text();
    ASSERT_TRUE(d.to_menu());

    // Upload what was loaded into a new source in KV_CMD.
    ASSERT_TRUE(d.step("U", "UPLOAD CREATING NEW SOURCE FILE"));
    ASSERT_TRUE(d.step("new\r", " NEW.SRC UPLOADED"));
    std::string up = w.read("KV_CMD/NEW.SRC");
    EXPECT_NE(up.find("        ORG     $D000\r\n*\r\n        FCB     $8E $01 $FF $86 $05 $4C $B7 $00\r\n"
                      "        FCB     $10 $20 $FA \r\n"),
              std::string::npos)
        << up;
    EXPECT_NE(up.find("$77"), std::string::npos) << up;
    EXPECT_NE(up.find("$AA $AA $AA $AA $AA $AA $AA $AA"), std::string::npos) << up;
#ifdef KVT_CROSSASM
    {
        EXPECT_EQ(w.assemble("C:\\KV_CMD\\NEW.SRC"), 0);
        std::string obj = w.read("KV_CMD/NEW.OBJ");
        std::string code(reinterpret_cast<const char*>(object) + 4, 11);
        EXPECT_NE(obj.find(code), std::string::npos) << "the upload assembles back to the program's bytes";
        EXPECT_FALSE(fs::exists(w.dir / "KV_CMD/NEW.ERR"));
    }
#endif

    // EPROM: program (then verify at once).
    ASSERT_TRUE(d.step("E", "[L] LOAD"));
    ASSERT_TRUE(d.step("P", "PROGRAM EPROM"));
    ASSERT_TRUE(d.step("\r", " EPROM VERIFIED", 30000));
    EXPECT_TRUE(s.screen().text().find("EPROM PROGRAMMED") != std::string::npos) << s.screen().text();
    ASSERT_TRUE(d.to_menu());

    // A run that never stops, aborted with SPACE; the debugger goes on.
    ASSERT_TRUE(d.step("D", "[O]OTHERS"));
    ASSERT_TRUE(d.run_from("P", "REAL TIME RUNNING ...[SPACE]ABORT"));
    s.pump(300);
    ASSERT_TRUE(d.step(" ", "EXECUTION ABORTED"));
    ASSERT_TRUE(s.wait_for_text("[O]OTHERS")) << s.screen().text();
    s.pump(200);
    d.esc();
    s.pump(300);
    d.esc();
    auto rc = s.wait_exit(15000);
    ASSERT_TRUE(rc.has_value()) << s.screen().text();
    EXPECT_EQ(*rc, 0);
    EXPECT_EQ(s.screen().text().find("BAD OR MISSING"), std::string::npos) << s.screen().text();
}

// A resize while the target program runs in real time: the run goes on,
// TARGLINK asks for a larger window, then shows its rows as they were; SPACE
// still aborts the run. At the end the cursor stands on a fresh line.
TEST(BoardE2E, ResizeDuringARealTimeRun) {
    Work w;
    VtOptions o = targlink(w, child_board);
    o.before = "$ targlink\r\n";
    // The channel of the closing line, as the shell passes it.
    int cl[2];
    ASSERT_EQ(::pipe(cl), 0);
    ::fcntl(cl[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(cl[0], F_SETFL, O_NONBLOCK);
    o.env.push_back({closing_env, std::to_string(cl[1])});
    VtSession s(o);
    Driver d{s};
    auto& sc = s.screen();
    ASSERT_TRUE(s.wait_for_text("[D] DEBUG", 20000)) << sc.text();
    ASSERT_TRUE(d.step("L", " T.OBJ DOWNLOADED"));
    ASSERT_TRUE(d.step("D", "[O]OTHERS"));
    ASSERT_TRUE(d.step("P", "PROGRAM COUNTER NEW VALUE >:$"));
    ASSERT_TRUE(d.step("d000\r", "D000 8E01FF     START"));
    ASSERT_TRUE(d.run_from("P", "REAL TIME RUNNING ...[SPACE]ABORT"));
    s.pump(200);
    std::string why;
    EXPECT_TRUE(s.resize_and_back(20, 60, "WINDOW TOO SMALL", &why)) << why;
    EXPECT_EQ(sc.row(0), "$ targlink");
    ASSERT_TRUE(d.step(" ", "EXECUTION ABORTED"));
    ASSERT_TRUE(s.wait_for_text("[O]OTHERS")) << sc.text();
    s.pump(200);
    d.esc();
    s.pump(300);
    d.esc();
    auto rc = s.wait_exit(15000);
    ASSERT_TRUE(rc.has_value()) << sc.text();
    EXPECT_EQ(*rc, 0);
    EXPECT_EQ(sc.cursor().second, 0) << sc.text();
    ::close(cl[1]);
    EXPECT_EQ(closing_read(cl[0]).value_or("none"), " T.OBJ DOWNLOADED");
    ::close(cl[0]);
}

TEST(BoardE2E, SessionOnTheChildBoard) { session(child_board); }

TEST(BoardE2E, SessionOverRfc2217OnLoopback) {
    ListeningBoard board(KVT_HC11SIM, "--fast --eprom-scale 0 --log /dev/null");
    ASSERT_FALSE(board.hostport().empty());
    session({{"KVT_COM1", "rfc2217://" + board.hostport()}});
    EXPECT_EQ(board.close(), 0);
}

} // namespace
} // namespace kvt::test

namespace kvt::test {
namespace {

// With "--sci pty" among the board's arguments the simulated board's SCI is
// a pseudo-terminal, reached through KV_CMD/BOARD1.TTY; TARGLINK says where
// at start. A program that echoes its SCI input, run from the debugger,
// answers what is typed on that terminal.
TEST(BoardE2E, TheBoardsSciOnAPseudoTerminal) {
    Work w;
    const unsigned char echo[] = {
        0x20, 0x00, 0x00, 0x00,                                     // table at 32
        0x8E, 0x01, 0xFF, 0xCE, 0x10, 0x00, 0x86, 0x30, 0xA7, 0x2B,  // LDS LDX LDAA #$30 STAA BAUD,X
        0x86, 0x0C, 0xA7, 0x2D, 0x1F, 0x2E, 0x20, 0xFC,              // TE RE; wait for RDRF
        0xE6, 0x2F, 0x1F, 0x2E, 0x80, 0xFC, 0xE7, 0x2F, 0x20, 0xF2,  // read, wait for TDRE, send, again
        0x00, 0xD0, 0x1C, 0x00};                                    // 28 bytes at $D000
    std::ofstream(w.dir / "T.OBJ", std::ios::binary).write(reinterpret_cast<const char*>(echo), sizeof echo);
    auto env = child_board;
    env.back().second += " --sci pty";
    VtSession s(targlink(w, env));
    Driver d{s};
    ASSERT_TRUE(s.wait_for_text("[D] DEBUG", 20000)) << s.screen().text();
    ASSERT_TRUE(s.wait_for_text("THE BOARD'S SCI IS ON /dev/pts/")) << s.screen().text();
    fs::path link = w.dir / "KV_CMD/BOARD1.TTY";
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_NE(s.screen().text().find(fs::read_symlink(link).string()), std::string::npos) << s.screen().text();

    ASSERT_TRUE(d.step("L", " T.OBJ DOWNLOADED"));
    ASSERT_TRUE(d.step("D", "[O]OTHERS"));
    ASSERT_TRUE(d.step("P", "PROGRAM COUNTER NEW VALUE >:$"));
    ASSERT_TRUE(d.step("d000\r", "[O]OTHERS"));
    ASSERT_TRUE(d.run_from("P", "REAL TIME RUNNING ...[SPACE]ABORT"));
    int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const std::string typed = "TYPED ON THE BOARD'S TERMINAL\r";
    ASSERT_EQ(::write(fd, typed.data(), typed.size()), ssize_t(typed.size()));
    std::string back;
    ASSERT_TRUE(s.wait_until([&] {
        char buf[128];
        ssize_t n = ::read(fd, buf, sizeof buf); // raw, as the board set its terminal up
        if (n > 0) back.append(buf, size_t(n));
        return back.size() >= typed.size();
    }, 10000));
    EXPECT_EQ(back, typed);
    ::close(fd);
    ASSERT_TRUE(d.step(" ", "EXECUTION ABORTED"));
    ASSERT_TRUE(s.wait_for_text("[O]OTHERS")) << s.screen().text();
    s.pump(200);
    d.esc();
    s.pump(300);
    d.esc();
    ASSERT_TRUE(s.wait_exit(15000).has_value()) << s.screen().text();
}

} // namespace
} // namespace kvt::test
