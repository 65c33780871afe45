// hc11sim serve against clients that misbehave: one that sends without
// reading (the board's memory must stay bounded), a second client while
// one is served, a client that stays silent, dead peers (TCP keep-alive),
// a trace that would fill the log, files on the command line that are no
// regular files or are too large, and a state file whose temporary name is
// a planted symbolic link.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "monitor/link.h"
#include "hc11sim/servelog.h"
#include "monitor/state.h"
#include "platform/inputfile.h"
#include "hc11sim/simhost.h"
#include "tests/common/scratch.h"

namespace kvt::board::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// The peak resident memory of a process, in KB (VmHWM).
long peak_kb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Sends `pattern` over and over for `ms` without ever reading; returns the
// bytes the connection took. A board that stops reading when its client
// stops reading lets only the sockets' buffers fill.
size_t flood(int fd, const Bytes& pattern, int ms) {
    Bytes chunk;
    while (chunk.size() < 65536) chunk.insert(chunk.end(), pattern.begin(), pattern.end());
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        ssize_t w = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (w > 0) {
            sent += size_t(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN) break;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
    return sent;
}

struct FloodCase {
    const char* name;
    Bytes pattern;
};

TEST(ServeHostile, AClientThatSendsWithoutReadingCostsBoundedMemory) {
    // A client the board turns away may be written to after it was closed.
    std::signal(SIGPIPE, SIG_IGN);
    // Each pattern makes the board owe replies: handshakes, dumps, Telnet
    // negotiation answers.
    const FloodCase cases[] = {
        {"handshakes", {0x01}},
        {"dumps", {0x40, 0x01, 0x00}},
        {"IAC DO floods", {0xFF, 0xFD, 0x2C, 0xFF, 0xFE, 0x2C}},
    };
    // The sanitizers' quarantine of freed memory would count as growth.
    std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "quarantine_size_mb=1").c_str(), 1);
    for (const FloodCase& fc : cases) {
        SimProcess sim({"serve", "--listen", "127.0.0.1:0", "--fast"}, "listening on");
        ASSERT_TRUE(sim.ok()) << sim.err_text();
        int fd = Rfc2217Client::connect_tcp(sim.port());
        ASSERT_GE(fd, 0);
        int small = 16384;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        long before = peak_kb(sim.pid());
        size_t sent = flood(fd, fc.pattern, 3000);
        long after = peak_kb(sim.pid());
        // Unbounded, this grew by hundreds of megabytes a second; bounded,
        // the board holds its 256 K queue and the sockets hold the rest.
        EXPECT_LT(sent, size_t(32) << 20) << fc.name;
        EXPECT_LT(after - before, 64 * 1024) << fc.name << ": " << before << " KB -> " << after << " KB";
        ::close(fd);
        // The board notices the flooder's close while it answers the bytes
        // it holds (until then a new client is turned away) and is then
        // there for the next client.
        bool served = false;
        for (int i = 0; i < 50 && !served; ++i) {
            Rfc2217Client c(Rfc2217Client::connect_tcp(sim.port()));
            c.start();
            served = c.ask({0x01}, 1, 1000) == Bytes{'Y'};
            if (!served) usleep(100000);
        }
        EXPECT_TRUE(served) << fc.name << sim.err_text();
    }
    if (asan.empty()) unsetenv("ASAN_OPTIONS");
    else setenv("ASAN_OPTIONS", asan.c_str(), 1);
}

// Reads until the peer closes or `ms` pass; true at the close.
bool closed_within(int fd, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) continue;
        char buf[256];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
}

TEST(ServeHostile, ASecondClientIsClosedAtOnceWithALine) {
    std::signal(SIGPIPE, SIG_IGN);
    SimProcess sim({"serve", "--listen", "127.0.0.1:0", "--fast"}, "listening on");
    ASSERT_TRUE(sim.ok()) << sim.err_text();
    Rfc2217Client first(Rfc2217Client::connect_tcp(sim.port()));
    first.start();
    ASSERT_EQ(first.ask({0x01}, 1), Bytes{'Y'});
    int second = Rfc2217Client::connect_tcp(sim.port());
    ASSERT_GE(second, 0);
    EXPECT_TRUE(closed_within(second, 1000));
    ::close(second);
    for (int i = 0; i < 100 && sim.err_text().find("closed at once") == std::string::npos; ++i) usleep(10000);
    EXPECT_NE(sim.err_text().find("closed at once: the board serves one client at a time"), std::string::npos)
        << sim.err_text();
    // The first client was not disturbed.
    EXPECT_EQ(first.ask({0x01}, 1), Bytes{'Y'});
}

TEST(ServeHostile, ASilentClientIsClosedAfterTheIdleLimitAndTheNextIsServed) {
    SimProcess sim({"serve", "--listen", "127.0.0.1:0", "--fast", "--idle-limit", "1"}, "listening on");
    ASSERT_TRUE(sim.ok()) << sim.err_text();
    int fd = Rfc2217Client::connect_tcp(sim.port());
    {
        Rfc2217Client quiet(fd);
        quiet.start();
        ASSERT_EQ(quiet.ask({0x01}, 1), Bytes{'Y'});
        auto t0 = Clock::now();
        EXPECT_TRUE(closed_within(fd, 3000));
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        EXPECT_GE(ms, 900);
    }
    EXPECT_NE(sim.err_text().find("nothing received for 1 s"), std::string::npos) << sim.err_text();
    Rfc2217Client next(Rfc2217Client::connect_tcp(sim.port()));
    next.start();
    EXPECT_EQ(next.ask({0x01}, 1), Bytes{'Y'});
    // A client that keeps talking is never closed.
    for (int i = 0; i < 6; ++i) {
        usleep(300000);
        ASSERT_EQ(next.ask({0x01}, 1), Bytes{'Y'}) << i;
    }
}

TEST(ServeHostile, IdleLimitAndLogLimitValuesAreChecked) {
    for (const char* bad : {"0", "-1", "x", "1.5", ""}) {
        for (const char* opt : {"--idle-limit", "--log-max"}) {
            SimProcess sim({"serve", "--stdio", opt, bad}, "", true);
            EXPECT_EQ(sim.wait(3000), 1) << opt << " " << bad;
            EXPECT_NE(sim.err_text().find(std::string("bad ") + opt), std::string::npos) << sim.err_text();
        }
    }
}

TEST(ServeHostile, AcceptedConnectionsHaveTcpKeepAlive) {
    std::string msg;
    int port = 0;
    int lfd = listen_tcp("127.0.0.1:0", port, msg);
    ASSERT_GE(lfd, 0) << msg;
    int c = Rfc2217Client::connect_tcp(port);
    ASSERT_GE(c, 0);
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0; ++i) {
        fd = accept_tcp(lfd);
        if (fd < 0) usleep(10000);
    }
    ASSERT_GE(fd, 0);
    auto opt = [&](int level, int name) {
        int v = -1;
        socklen_t l = sizeof v;
        ::getsockopt(fd, level, name, &v, &l);
        return v;
    };
    EXPECT_EQ(opt(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(opt(IPPROTO_TCP, TCP_KEEPIDLE), keepalive_idle_s);
    EXPECT_EQ(opt(IPPROTO_TCP, TCP_KEEPINTVL), keepalive_interval_s);
    EXPECT_EQ(opt(IPPROTO_TCP, TCP_KEEPCNT), keepalive_count);
    EXPECT_EQ(opt(IPPROTO_TCP, TCP_NODELAY), 1);
    ::close(fd);
    ::close(c);
    ::close(lfd);
}

std::string file_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(ServeHostile, TheLogStopsAtItsLimitAndSaysSo) {
    kvt::test::TempDir dir("kvt_log");
    std::string path = dir / "LOG";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    {
        LimitedLog log(f, 100);
        ASSERT_TRUE(log.stream());
        for (int i = 0; i < 20; ++i) std::fprintf(log.stream(), "TRACE LINE %02d\n", i); // 14 bytes each
        std::fflush(log.stream());
        EXPECT_TRUE(log.full());
    }
    std::fclose(f);
    std::string text = file_text(path);
    std::string kept;
    for (int i = 0; kept.size() + 14 <= 100; ++i) kept += "TRACE LINE 0" + std::to_string(i) + "\n";
    kept += "TR"; // 98 + 2: the limit falls inside a line
    EXPECT_EQ(text, kept + "\nhc11sim serve: the log has reached its limit of 100 bytes (--log-max): nothing more is logged\n");
    // The default stated in the help is the one in use.
    SimProcess help({"serve", "--help"}, "", true);
    EXPECT_EQ(help.wait(3000), 0);
    std::string usage;
    char buf[4096];
    for (ssize_t n; (n = ::read(help.stdout_fd(), buf, sizeof buf)) > 0;) usage.append(buf, size_t(n));
    EXPECT_NE(usage.find("--log-max BYTES     write at most BYTES to the log (default 64 MB)"), std::string::npos)
        << usage;
    EXPECT_EQ(default_log_max, uint64_t(64) << 20);
}

TEST(ServeHostile, TheStateFileIsWrittenThroughAFreshTemporaryNeverAPlantedLink) {
    kvt::test::TempDir dir("kvt_stlink");
    std::string state = dir / "BOARD.ST", victim = dir / "VICTIM";
    std::ofstream(victim) << "precious";
    ASSERT_EQ(::symlink(victim.c_str(), (state + ".tmp").c_str()), 0);
    Board b;
    Monitor::reset_board(b);
    b.mcu.regs.pc = 0x1234;
    std::string msg;
    ASSERT_TRUE(save_state(state, b, msg)) << msg;
    EXPECT_EQ(file_text(victim), "precious");
    Board back;
    ASSERT_EQ(load_state(state, back, msg), StateLoad::loaded) << msg;
    EXPECT_EQ(back.mcu.regs.pc, 0x1234);
    // Nothing but the state file and what was planted is left.
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.root())) {
        (void)e;
        ++n;
    }
    EXPECT_EQ(n, 3u);
}

// Command-line files that are not regular files, or are too large, are
// refused at once with a message, never read until memory runs out nor
// waited on.
TEST(ServeHostile, CommandLineFilesMustBeRegularAndAtMost16Mb) {
    kvt::test::TempDir dir("kvt_inputs");
    std::string fifo = dir / "FIFO", big = dir / "BIG.OBJ", edge = dir / "EDGE.OBJ", prog = dir / "NOP.OBJ";
    {
        // One NOP at $0100: the ORG table at offset 5 holds (address, count).
        const char obj[] = {5, 0, 0, 0, 0x01, 0x00, 0x01, 0x01, 0x00};
        std::ofstream(prog, std::ios::binary).write(obj, sizeof obj);
    }
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (auto [path, size] : {std::pair{big, max_input_bytes + 1}, std::pair{edge, max_input_bytes}}) {
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
        ::close(fd);
    }
    struct Case {
        std::vector<std::string> args; // before the file
        std::vector<std::string> after; // after it
    };
    const Case cases[] = {
        {{"run"}, {}},
        {{"run", prog, "--map"}, {}},
        {{"run", prog, "--stimulus"}, {}},
        {{"run", prog, "--stimuli"}, {}}, // the other spelling of --stimulus
        {{"serve", "--stdio", "--firmware"}, {}},
        {{"serve", "--stdio", "--load"}, {}},
        {{"serve", "--stdio", "--stimuli"}, {}},
        {{"serve", "--stdio", "--stimulus"}, {}},
    };
    const std::pair<std::string, const char*> files[] = {
        {"/dev/zero", "is not a regular file"},
        {fifo, "is not a regular file"},
        {dir.path(), "is not a regular file"},
        {big, "is larger than 16 MB"},
    };
    for (const Case& c : cases) {
        for (const auto& [file, why] : files) {
            std::vector<std::string> args = c.args;
            args.push_back(file);
            args.insert(args.end(), c.after.begin(), c.after.end());
            SimProcess sim(args, "", args[0] == "serve");
            std::string all;
            for (const auto& a : args) all += a + " ";
            EXPECT_EQ(sim.wait(5000), 1) << all;
            std::string e = sim.err_text();
            EXPECT_NE(e.find("cannot read " + file + ": " + why), std::string::npos) << all << "\n" << e;
        }
    }
    // A file of exactly the limit is read (and then judged for what it holds).
    SimProcess sim({"run", edge}, "");
    EXPECT_EQ(sim.wait(20000), 1);
    EXPECT_EQ(sim.err_text().find("cannot read"), std::string::npos) << sim.err_text();
}

} // namespace
} // namespace kvt::board::test
