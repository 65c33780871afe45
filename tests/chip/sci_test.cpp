// The board's SCI on a host terminal (hc11sim run --sci): an echo program
// driven through the pseudo-terminal, over a TCP port and over a connection
// the board makes; a receiver left unread overruns; the link to the
// pseudo-terminal is made safely. Images are loaded as S-records and Intel
// HEX as well as object files.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "asm_helper.h"
#include "monitor/port.h"
#include "hc11sim/simhost.h"
#include "tests/common/scratch.h"

namespace kvt::board {
namespace {

namespace fs = std::filesystem;

// hc11sim as a child, its standard output (and error) on a pipe.
struct Sim {
    pid_t pid = -1;
    int out = -1;
    std::string got; // everything read so far

    explicit Sim(const std::vector<std::string>& args) {
        int p[2];
        if (::pipe(p) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(p[1], 1);
            ::dup2(p[1], 2);
            ::close(p[0]);
            ::close(p[1]);
            std::vector<char*> av = {const_cast<char*>(KVT_HC11SIM)};
            for (const std::string& a : args) av.push_back(const_cast<char*>(a.c_str()));
            av.push_back(nullptr);
            ::execv(av[0], av.data());
            ::_exit(127);
        }
        ::close(p[1]);
        out = p[0];
    }
    ~Sim() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0) ::close(out);
    }
    // Reads until `text` was seen or the output ends; false on time-out.
    bool wait_for(const std::string& text, int ms = 10000) {
        int64_t end = now_us() + int64_t(ms) * 1000;
        while (got.find(text) == std::string::npos) {
            int64_t left = end - now_us();
            pollfd pf{out, POLLIN, 0};
            if (left <= 0 || ::poll(&pf, 1, int(left / 1000) + 1) <= 0) return false;
            char buf[512];
            ssize_t n = ::read(out, buf, sizeof buf);
            if (n <= 0) return got.find(text) != std::string::npos;
            got.append(buf, size_t(n));
        }
        return true;
    }
    // The rest of the line after `prefix` (which must have been seen).
    std::string after(const std::string& prefix) {
        size_t a = got.find(prefix);
        if (a == std::string::npos) return "";
        a += prefix.size();
        return got.substr(a, got.find('\n', a) - a);
    }
    int wait_exit() {
        wait_for("\x01never", 10000); // reads to the end of the output
        int st = 0;
        if (::waitpid(pid, &st, 0) != pid) return -1;
        pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
};

// Reads from `fd` until `n` bytes came or `ms` passed.
std::string read_n(int fd, size_t n, int ms = 5000) {
    std::string s;
    int64_t end = now_us() + int64_t(ms) * 1000;
    while (s.size() < n) {
        int64_t left = end - now_us();
        pollfd pf{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&pf, 1, int(left / 1000) + 1) <= 0) break;
        char buf[256];
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r <= 0) break;
        s.append(buf, size_t(r));
    }
    return s;
}

std::string program(const std::string& name) {
    std::string err;
    EXPECT_FALSE(test::assemble(name, err).empty()) << err;
    return test::srec_path(name);
}

int open_raw(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    if (fd >= 0 && ::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

int connect_to(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

const std::string text = "HELLO THROUGH THE SCI\r\n\xff\x01 BINARY TOO";

struct SciRun : ::testing::Test {
    void SetUp() override {
        if (!test::peer_tools_present()) GTEST_SKIP() << "m68hc11-as/ld/objcopy not installed (binutils-m68hc1x)";
    }
    kvt::test::TempDir d{"kvt_sci"};
};

TEST_F(SciRun, EchoProgramThroughThePseudoTerminalAndItsLink) {
    std::string link = d / "ttyBOARD";
    Sim sim({"run", program("echo"), "--sci", "pty:" + link, "--cycles", "40000000"});
    ASSERT_TRUE(sim.wait_for("START $D000")) << sim.got;
    std::string where = sim.after("SCI ON ");
    ASSERT_EQ(where.rfind("/dev/pts/", 0), 0u) << sim.got;
    EXPECT_EQ(where.substr(where.find(' ') + 1), "(" + link + ")");
    EXPECT_EQ(fs::read_symlink(link).string(), where.substr(0, where.find(' ')));
    int fd = open_raw(link);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    EXPECT_EQ(read_n(fd, text.size()), text);
    ASSERT_EQ(::write(fd, "\x04", 1), 1);
    EXPECT_EQ(sim.wait_exit(), 0);
    ::close(fd);
    EXPECT_NE(sim.got.find("STOPPED: SWI"), std::string::npos) << sim.got;
    EXPECT_NE(sim.got.find("SCI=\"HELLO THROUGH THE SCI\\r\\n\\xFF\\x01 BINARY TOO\""), std::string::npos) << sim.got;
    EXPECT_FALSE(fs::is_symlink(link)) << "the link goes with the board";
}

// Without --cycles a run on a terminal goes on until it is ended; an ending
// signal prints the state and takes the link away.
TEST_F(SciRun, AnEndingSignalEndsTheRunWithItsState) {
    std::string link = d / "ttyEND";
    Sim sim({"run", program("echo"), "--sci", "pty:" + link});
    ASSERT_TRUE(sim.wait_for("START $D000")) << sim.got;
    int fd = open_raw(link);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "OK", 2), 2);
    EXPECT_EQ(read_n(fd, 2), "OK");
    ::kill(sim.pid, SIGTERM);
    EXPECT_EQ(sim.wait_exit(), 0);
    ::close(fd);
    EXPECT_NE(sim.got.find("STOPPED: ENDED BY A SIGNAL"), std::string::npos) << sim.got;
    EXPECT_NE(sim.got.find("SCI=\"OK\""), std::string::npos) << sim.got;
    EXPECT_FALSE(fs::is_symlink(link));
}

// A greeting sent at once is lost when no terminal has the pseudo-terminal
// open yet; with --sci-wait the chip starts only once one has, in both modes.
TEST_F(SciRun, SciWaitKeepsTheGreetingForTheTerminal) {
    std::string link = d / "ttyWAIT";
    Sim sim({"run", program("sci"), "--sci", "pty:" + link, "--sci-wait", "--cycles", "4000000"});
    ASSERT_TRUE(sim.wait_for("SCI ON ")) << sim.got;
    EXPECT_FALSE(sim.wait_for("STOPPED", 300)) << "the chip ran before a terminal was there";
    int fd = open_raw(link);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_n(fd, 14), "HELLO, WORLD\r\n");
    EXPECT_EQ(sim.wait_exit(), 0);
    ::close(fd);
    EXPECT_NE(sim.got.find("STOPPED: SWI"), std::string::npos) << sim.got;

    for (std::vector<std::string> bad : {std::vector<std::string>{"run", program("sci"), "--sci-wait"},
                                        {"run", program("sci"), "--sci", "tcp:127.0.0.1:0", "--sci-wait"},
                                        {"serve", "--stdio", "--sci", "tcp:127.0.0.1:0", "--sci-wait"}}) {
        Sim refused(bad);
        EXPECT_EQ(refused.wait_exit(), 1);
        EXPECT_NE(refused.got.find("--sci-wait needs --sci pty"), std::string::npos) << refused.got;
    }
}

TEST_F(SciRun, EchoProgramOverTcpBothWays) {
    {
        Sim sim({"run", program("echo"), "--sci", "tcp:127.0.0.1:0", "--cycles", "40000000"});
        ASSERT_TRUE(sim.wait_for("START $D000")) << sim.got;
        std::string where = sim.after("SCI ON tcp 127.0.0.1:");
        int fd = connect_to(std::atoi(where.c_str()));
        ASSERT_GE(fd, 0) << sim.got;
        ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
        EXPECT_EQ(read_n(fd, text.size()), text);
        ASSERT_EQ(::write(fd, "\x04", 1), 1);
        EXPECT_EQ(sim.wait_exit(), 0);
        ::close(fd);
    }
    // The board connects to a port of ours.
    int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t sl = sizeof sa;
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(lfd, 1), 0);
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &sl);
    std::string port = std::to_string(ntohs(sa.sin_port));
    Sim sim({"run", program("echo"), "--sci", "connect:127.0.0.1:" + port, "--cycles", "40000000"});
    int fd = ::accept(lfd, nullptr, nullptr);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    EXPECT_EQ(read_n(fd, text.size()), text);
    ASSERT_EQ(::write(fd, "\x04", 1), 1);
    EXPECT_EQ(sim.wait_exit(), 0);
    EXPECT_NE(sim.got.find("SCI ON connected to 127.0.0.1:" + port), std::string::npos) << sim.got;
    ::close(fd);
    ::close(lfd);
}

TEST_F(SciRun, AReceiverLeftUnreadOverruns) {
    Sim sim({"run", program("overrun"), "--sci", "pty", "--cycles", "40000000"});
    ASSERT_TRUE(sim.wait_for("START $D000")) << sim.got;
    int fd = open_raw(sim.after("SCI ON "));
    ASSERT_GE(fd, 0) << sim.got;
    ASSERT_EQ(::write(fd, "ABC", 3), 3); // B and C arrive while the program waits
    EXPECT_EQ(sim.wait_exit(), 0);
    ::close(fd);
    // SCSR: TDRE TC RDRF OR; the data register kept the first byte.
    EXPECT_NE(sim.got.find("A=E8 B=41"), std::string::npos) << sim.got;
}

TEST_F(SciRun, TheLinkReplacesOnlyAnEarlierBoardsLink) {
    std::string prog = program("echo");
    d.write("file", "user data");
    fs::create_symlink("/etc/passwd", d / "other");
    fs::create_symlink("/dev/pts/999999", d / "stale");
    for (const char* name : {"file", "other"}) {
        Sim sim({"run", prog, "--sci", "pty:" + (d / name), "--cycles", "1000"});
        EXPECT_EQ(sim.wait_exit(), 1) << name;
        EXPECT_NE(sim.got.find("not replaced"), std::string::npos) << sim.got;
    }
    EXPECT_EQ(d.read("file"), "user data");
    EXPECT_EQ(fs::read_symlink(d / "other"), "/etc/passwd");
    Sim sim({"run", prog, "--sci", "pty:" + (d / "stale"), "--cycles", "40000000"});
    ASSERT_TRUE(sim.wait_for("START $D000")) << sim.got;
    int fd = open_raw(d / "stale");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "\x04", 1), 1);
    EXPECT_EQ(sim.wait_exit(), 0);
    ::close(fd);
    Sim bad({"run", prog, "--sci", "serial:/dev/ttyS0"});
    EXPECT_EQ(bad.wait_exit(), 1);
    // A firmware's SCI is its host line: the two options exclude each other.
    Sim both({"serve", "--stdio", "--firmware", prog, "--sci", "pty"});
    EXPECT_EQ(both.wait_exit(), 1);
    EXPECT_NE(both.got.find("exclude each other"), std::string::npos) << both.got;
}

// The board serving TARGLINK's protocol with a program loaded from an S19
// and its SCI on a pseudo-terminal: a run from the reset vector echoes what
// is typed until the host breaks the run.
TEST_F(SciRun, ServedBoardWithTheSciOnAPseudoTerminal) {
    SimProcess sim({"serve", "--stdio", "--once", "--fast", "--log", "/dev/null", "--load", program("echo"),
                          "--sci", "pty"},
                         "SCI on", true);
    ASSERT_TRUE(sim.ok()) << sim.err_text();
    std::string e = sim.err_text();
    size_t at = e.find("SCI on ") + 7;
    int fd = open_raw(e.substr(at, e.find('\n', at) - at));
    ASSERT_GE(fd, 0) << e;
    Rfc2217Client host(sim.stdout_fd(), sim.stdin_fd());
    host.start();
    host.send({0x43}); // run from the reset vector
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    EXPECT_EQ(read_n(fd, text.size()), text);
    host.brk();
    ::close(fd);
    EXPECT_EQ(sim.stop(), 0);
}

TEST(Hc11simImages, S19AndIntelHexRunAsTheObjectFileDoes) {
    if (!test::peer_tools_present()) GTEST_SKIP() << "m68hc11-as/ld/objcopy not installed (binutils-m68hc1x)";
    std::string err;
    auto obj = test::assemble("sci", err);
    ASSERT_FALSE(obj.empty()) << err;
    std::string objpath = test::write_temp(obj, ".OBJ");
    std::string hex = test::srec_path("sci") + ".hex";
    ASSERT_EQ(std::system((std::string(KVT_OBJCOPY) + " -I srec -O ihex " + test::srec_path("sci") + " " + hex).c_str()), 0);
    Sim a({"run", objpath}), b({"run", test::srec_path("sci")}), c({"run", hex});
    EXPECT_EQ(a.wait_exit(), 0);
    EXPECT_EQ(b.wait_exit(), 0);
    EXPECT_EQ(c.wait_exit(), 0);
    EXPECT_NE(a.got.find("SCI=\"HELLO, WORLD\\r\\n\""), std::string::npos) << a.got;
    EXPECT_EQ(a.got, b.got);
    EXPECT_EQ(a.got, c.got);
    std::string bad = test::write_temp({'S', '1', '0', '5', '0', '1', '0', '0', 'A', 'A', 'B', 'B', '9', '4', '\n',
                                        'S', '1', '0', '5', '0', '1', '0', '0', 'A', 'A', 'B', 'B', '9', '4', '\n'},
                                       ".S19");
    Sim d({"run", bad});
    EXPECT_EQ(d.wait_exit(), 1);
    EXPECT_NE(d.got.find("LINE 2: OVERLAPS AN EARLIER RECORD AT $0100"), std::string::npos) << d.got;
}

} // namespace
} // namespace kvt::board
