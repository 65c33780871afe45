// Whole sessions with the hc11sim program: RFC 2217 on loopback TCP (a
// program assembled with Debian's m68hc11-as, downloaded, verified, traced,
// run to a breakpoint, memory written, dumped, filled, uploaded, the EPROM
// programmed, the board restarted from its state file, a run aborted with a
// break), and the same framing over standard input and output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include "hc11sim/simhost.h"
#include "tests/common/scratch.h"

namespace kvt::board::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Program {
    Bytes code;                         // bytes of .text, to go at `base`
    std::map<std::string, uint16_t> sym; // label offsets within .text
};

// Assembles the session fixture with the binutils of the 68HC11; false
// when they are not installed.
bool assemble(const fs::path& dir, Program& p) {
    std::string src = std::string(MONITOR_FIXTURES) + "/session.s";
    fs::path o = dir / "s.o", bin = dir / "s.bin", nm = dir / "s.nm";
    std::string cmd = "m68hc11-as -o " + o.string() + " " + src + " && m68hc11-objcopy -O binary -j .text " +
                      o.string() + " " + bin.string() + " && m68hc11-nm " + o.string() + " > " + nm.string();
    if (std::system(cmd.c_str()) != 0) return false;
    std::ifstream b(bin, std::ios::binary);
    p.code.assign(std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>());
    std::ifstream n(nm);
    std::string line;
    while (std::getline(n, line)) {
        std::istringstream ls(line);
        std::string addr, type, name;
        if (ls >> addr >> type >> name) p.sym[name] = uint16_t(std::stoul(addr, nullptr, 16));
    }
    return !p.code.empty();
}

Bytes stream_of(uint16_t at, const Bytes& code) {
    Bytes s = {0x00, 0x01, uint8_t(at >> 8), uint8_t(at)};
    for (uint8_t c : code) {
        s.push_back(c);
        if (c == 0) s.push_back(0);
    }
    return s;
}

Bytes end_stream(Bytes s) {
    s.insert(s.end(), {0x00, 0xFF});
    return s;
}

uint16_t word(const Bytes& r, size_t at) { return uint16_t(r[at] << 8 | r[at + 1]); }

// Context reply and its second half: 'Y', 23 bytes, then $32 answered.
Bytes context(Rfc2217Client& c, uint8_t cmd_byte) {
    Bytes r = c.ask({cmd_byte}, 24);
    if (r.size() == 24 && r[0] == 'Y') {
        Bytes t = c.ask({0x32}, 1);
        r.insert(r.end(), t.begin(), t.end());
    }
    return r;
}

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        if (!assemble(dir_, prog_)) GTEST_SKIP() << "m68hc11-as / m68hc11-objcopy not installed";
        state_ = (dir_ / "board.state").string();
    }
    kvt::test::TempDir scratch_{"kvt_monitor"};
    fs::path dir_ = scratch_.root();
    Program prog_;
    std::string state_;
};

TEST_F(Session, OverRfc2217OnLoopback) {
    const uint16_t base = 0x2000;
    const uint16_t done = uint16_t(base + prog_.sym.at("done")), spin = uint16_t(base + prog_.sym.at("spin"));
    const Bytes dl = end_stream(stream_of(base, prog_.code));
    {
        SimProcess sim({"serve", "--listen", "127.0.0.1:0", "--state", state_, "--fast", "--eprom-scale", "0"},
                       "listening on");
        ASSERT_TRUE(sim.ok()) << sim.err_text();
        Rfc2217Client c(Rfc2217Client::connect_tcp(sim.port()));
        c.start();
        c.subneg(1, {0x00, 0x00, 0x25, 0x80}); // 9600 baud
        Ack ack;
        ASSERT_TRUE(c.wait_ack(101, ack));
        EXPECT_EQ(ack.value, (Bytes{0x00, 0x00, 0x25, 0x80}));
        c.subneg(2, {8});
        ASSERT_TRUE(c.wait_ack(102, ack));
        EXPECT_EQ(ack.value, (Bytes{8}));
        EXPECT_TRUE(c.server_do_comport);

        EXPECT_EQ(c.ask({0x01}, 1), (Bytes{'Y'}));
        EXPECT_EQ(c.ask({0x04}, 1), (Bytes{'Y'}));
        // Download, verify equal, verify different.
        EXPECT_EQ(c.ask({0x05}, 1), (Bytes{'Y'}));
        EXPECT_EQ(c.ask(dl, 1), (Bytes{'Y'}));
        EXPECT_EQ(c.ask({0x06}, 1), (Bytes{'Y'}));
        EXPECT_EQ(c.ask(dl, 1), (Bytes{'Y'}));
        Bytes other = prog_.code;
        other[4] ^= 0x01;
        EXPECT_EQ(c.ask({0x06}, 1), (Bytes{'Y'}));
        EXPECT_EQ(c.ask(end_stream(stream_of(base, other)), 1), (Bytes{'N'}));

        // PC at the start, breakpoint 2 at `done`.
        Bytes r = c.ask({0x14, uint8_t(base >> 8), uint8_t(base)}, 24);
        ASSERT_EQ(r.size(), 24u);
        EXPECT_EQ(c.ask({0x32}, 1), (Bytes{0x00}));
        EXPECT_EQ(c.ask({0x11, uint8_t(done >> 8), uint8_t(done)}, 6),
                  (Bytes{0xFF, 0xFF, uint8_t(done >> 8), uint8_t(done), 0xFF, 0xFF}));
        // Trace the LDS, then run from PC to the breakpoint.
        EXPECT_EQ(c.ask({0x2C}, 1), (Bytes{'Y'}));
        r = context(c, 0x22);
        ASSERT_EQ(r.size(), 25u);
        EXPECT_EQ(word(r, 1), base + 3);
        EXPECT_EQ(word(r, 3), 0x01FF);
        EXPECT_EQ(c.ask({0x2C}, 1), (Bytes{'Y'}));
        EXPECT_EQ(c.ask({0x42}, 1, 5000), (Bytes{'2'}));
        r = context(c, 0x22);
        ASSERT_EQ(r.size(), 25u);
        EXPECT_EQ(word(r, 1), done);
        EXPECT_EQ(r[9], 5); // A counted to 5

        // Write a byte and dump it; $2100 holds what the program stored.
        EXPECT_EQ(c.ask({0x41, 0x21, 0x01, 0xAB}, 1), (Bytes{'Y'}));
        r = c.ask({0x40, 0x21, 0x00}, 130);
        ASSERT_EQ(r.size(), 130u);
        EXPECT_EQ(word(r, 0), 0x2100);
        EXPECT_EQ(r[2], 5);
        EXPECT_EQ(r[3], 0xAB);
        // A dump from $FFC0 carries $FF bytes through the IAC doubling.
        r = c.ask({0x40, 0xFF, 0xC0}, 130);
        ASSERT_EQ(r.size(), 130u);
        EXPECT_EQ(word(r, 0), 0xFFC0);
        EXPECT_EQ(r[2], 0xFF); // cleaned memory

        // Fill reaching into the EPROM area stops with 'N'.
        EXPECT_EQ(c.ask({0x33, 0xCF, 0xFC, 0xD0, 0x03, 0x00}, 1), (Bytes{'N'}));

        // Upload: what was loaded, in address order.
        Bytes want = stream_of(base, prog_.code);
        Bytes b2 = stream_of(0x2101, {0xAB}), b3 = stream_of(0xCFFC, {0, 0, 0, 0});
        want.insert(want.end(), b2.begin(), b2.end());
        want.insert(want.end(), b3.begin(), b3.end());
        want = end_stream(want);
        EXPECT_EQ(c.ask({0x07}, want.size()), want);

        // The program into the EPROM: download at $E000, program, verify.
        EXPECT_EQ(c.ask({0x05}, 1), (Bytes{'Y'}));
        EXPECT_EQ(c.ask(end_stream(stream_of(0xE000, prog_.code)), 1), (Bytes{'Y'}));
        EXPECT_EQ(c.ask({0x0F}, 1, 5000), (Bytes{'Y'}));
        EXPECT_EQ(c.ask({0x0E}, 1, 5000), (Bytes{'Y'}));
    }
    // The board starts again from its state file.
    SimProcess sim({"serve", "--listen", "127.0.0.1:0", "--state", state_}, "listening on");
    ASSERT_TRUE(sim.ok()) << sim.err_text();
    Rfc2217Client c(Rfc2217Client::connect_tcp(sim.port()));
    c.start();
    EXPECT_EQ(c.ask({0x01}, 1), (Bytes{'Y'}));
    EXPECT_EQ(c.ask({0x0C}, 1, 5000), (Bytes{'N'}));
    EXPECT_EQ(c.ask({0x0E}, 1, 5000), (Bytes{'Y'}));
    EXPECT_EQ(c.ask({0x06}, 1), (Bytes{'Y'}));
    EXPECT_EQ(c.ask(dl, 1), (Bytes{'Y'}));
    EXPECT_EQ(c.ask({0x13}, 6), (Bytes{0xFF, 0xFF, uint8_t(done >> 8), uint8_t(done), 0xFF, 0xFF}));
    Bytes r = context(c, 0x22);
    ASSERT_EQ(r.size(), 25u);
    EXPECT_EQ(word(r, 1), done);

    // A long run (the spin loop, at the board's real speed) ends with a
    // break and no stop cause; the board then answers as usual.
    r = c.ask({0x14, uint8_t(spin >> 8), uint8_t(spin)}, 24);
    c.send({0x42});
    EXPECT_TRUE(c.recv(1, 300).empty()) << "a spinning program stopped by itself";
    c.brk(100);
    EXPECT_EQ(c.ask({0x01}, 1), (Bytes{'Y'}));
    r = context(c, 0x22);
    ASSERT_EQ(r.size(), 25u);
    EXPECT_EQ(word(r, 1), spin);
}

TEST(SessionState, DamagedFileIsReportedKeptAndReplaced) {
    kvt::test::TempDir scratch("kvt_monitor");
    fs::path dir = scratch.root();
    fs::path st = dir / "board.state";
    {
        std::ofstream o(st);
        o << "KVT11BRD but not really a state file";
    }
    SimProcess sim({"serve", "--listen", "127.0.0.1:0", "--state", st.string(), "--fast"}, "listening on");
    ASSERT_TRUE(sim.ok()) << sim.err_text();
    EXPECT_NE(sim.err_text().find("starting a fresh board"), std::string::npos) << sim.err_text();
    EXPECT_TRUE(fs::exists(st.string() + ".bad"));
    Rfc2217Client c(Rfc2217Client::connect_tcp(sim.port()));
    c.start();
    EXPECT_EQ(c.ask({0x01}, 1), (Bytes{'Y'}));
    EXPECT_EQ(c.ask({0x13}, 6), Bytes(6, 0xFF));
}

// While the host stays connected, a change is saved once the line is quiet;
// the running program's SCI output reaches the log.
TEST(SessionState, SavedAtSafePointsAndSciOutputLogged) {
    kvt::test::TempDir scratch("kvt_monitor");
    fs::path dir = scratch.root();
    fs::path st = dir / "board.state", log = dir / "sci.log";
    SimProcess sim({"serve", "--listen", "127.0.0.1:0", "--state", st.string(), "--log", log.string()},
                   "listening on");
    ASSERT_TRUE(sim.ok()) << sim.err_text();
    Rfc2217Client c(Rfc2217Client::connect_tcp(sim.port()));
    c.start();
    // SCCR2 TE on, "HI" into SCDR with a wait for TDRE between, then spin.
    const Bytes code = {0x86, 0x08, 0xB7, 0x10, 0x2D, 0x86, 'H', 0xB7, 0x10, 0x2F,
                        0xB6, 0x10, 0x2E, 0x2A, 0xFB, 0x86, 'I', 0xB7, 0x10, 0x2F, 0x20, 0xFE};
    EXPECT_EQ(c.ask({0x05}, 1), (Bytes{'Y'}));
    EXPECT_EQ(c.ask(end_stream(stream_of(0x2000, code)), 1), (Bytes{'Y'}));
    bool saved = false;
    for (int i = 0; i < 300 && !saved; ++i) {
        saved = fs::exists(st);
        usleep(10000);
    }
    EXPECT_TRUE(saved) << "no state file while the line was quiet";
    EXPECT_EQ(c.ask({0x14, 0x20, 0x00}, 24).size(), 24u);
    c.send({0x42});
    std::string text;
    for (int i = 0; i < 300 && text.find("HI") == std::string::npos; ++i) {
        usleep(10000);
        std::ifstream in(log);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(text.find("HI"), std::string::npos) << text;
    c.brk();
    EXPECT_EQ(c.ask({0x01}, 1), (Bytes{'Y'}));
}

TEST(SessionStdio, Rfc2217FramingOnStandardInputAndOutput) {
    SimProcess sim({"serve", "--stdio", "--fast"}, "", true);
    ASSERT_TRUE(sim.ok());
    Rfc2217Client c(sim.stdout_fd(), sim.stdin_fd());
    c.start();
    EXPECT_EQ(c.ask({0x01}, 1), (Bytes{'Y'}));
    EXPECT_EQ(c.ask({0x10, 0xFF, 0xFF}, 6), Bytes(6, 0xFF));
    EXPECT_TRUE(c.server_will_binary);
}

TEST(SessionCli, BadCommandLinesAreRefused) {
    const std::vector<std::vector<std::string>> bad = {
        {"serve"},
        {"serve", "--listen", "127.0.0.1:0", "--stdio"},
        {"serve", "--listen", "nowhere"},
        {"serve", "--stdio", "--baud", "fast"},
        {"serve", "--stdio", "--frobnicate"},
        {"serve", "--device", "/nonexistent/ttyX", "--once"},
        {"serve", "--stdio", "--wire", "pa3:irq"},
        {"serve", "--stdio", "--wire"},
        {"serve", "--stdio", "--tcnt-skew", "2"},
        {"serve", "--stdio", "--reset-line", "dtr"}, // the built-in monitor has no reset wire
    };
    for (const auto& args : bad) {
        SimProcess sim(args, "");
        std::string all;
        for (const auto& a : args) all += a + " ";
        // The program must end by itself with status 1.
        int st = -1;
        for (int i = 0; i < 200 && st < 0; ++i) {
            std::string e = sim.err_text();
            if (!e.empty()) break;
            usleep(10000);
        }
        usleep(100000);
        st = sim.stop();
        EXPECT_EQ(st, 1) << all << sim.err_text();
    }
}

} // namespace
} // namespace kvt::board::test
