// The state file: a board saved and read back is the same board; damaged
// and foreign files are set aside and give a fresh board.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <chrono>
#include <csignal>
#include <thread>

#include "monitor/state.h"
#include "hc11sim/simhost.h"
#include "tests/common/scratch.h"
#include "monitor_script.h"

namespace kvt::board::test {
namespace {

namespace fs = std::filesystem;

// Compares boards before and after their state is encoded and decoded, in memory and through real
// files. busy_board fills a board by sending it monitor commands through exchange, so the state
// under test is what the monitor itself produces. The round-trip and damage tests stay in memory,
// the load test works on files in a scratch directory, and the ServeMode tests start the program
// as a separate process. The steps of the load test depend on their order, since each one starts
// from the files the step before it left.
Board busy_board() {
    Board b = fresh_board();
    // Download, a breakpoint, registers, handling and an EPROM program.
    exchange(b, {0x04, 0x05, 0x00, 0x01, 0xE0, 0x00, 0x86, 0x00, 0x00, 0x39, 0x00, 0x01, 0x20, 0x10, 0x77, 0x00, 0xFF,
                 0x0F, 0x10, 0xE0, 0x02, 0x14, 0xE0, 0x00, 0x18, 0xBE, 0xEF, 0x1E, 0xFF, 0x21, 0x12, 0x34, 0x00, 0x82,
                 0x3E, '2', 0x14, 0xE0, 0x00, 0x31, 0x09});
    return b;
}

TEST(StateFile, RoundTripKeepsEverything) {
    Board a = busy_board();
    Board b;
    std::string why;
    ASSERT_TRUE(decode_state(encode_state(a), b, why)) << why;
    for (unsigned addr = 0; addr < 0x10000; ++addr) {
        // Leaves out the 64 addresses $1000 to $103F, where the HC11 has its I/O registers. The
        // cast wraps lower addresses to large values, so $0FFF becomes 0xFFFF and is compared, as
        // is $1040, which gives exactly 64.
        if (uint16_t(addr - 0x1000) < 64) continue;
        ASSERT_EQ(a.mcu.peek(uint16_t(addr)), b.mcu.peek(uint16_t(addr))) << addr;
    }
    EXPECT_EQ(a.mon.loaded, b.mon.loaded);
    EXPECT_EQ(a.mon.eprom, b.mon.eprom);
    // Checked against a literal, because two boards that had both lost the EPROM image would still
    // compare equal above.
    EXPECT_EQ(b.mon.eprom[0xE000 - eprom_base], 0x86);
    // Whatever the monitor reports must be the same on both boards.
    for (int code : {0x22, 0x32, 0x13, 0x07, 0x0E}) {
        // Both boards get the same codes in the same order, so a command that changes the board
        // changes both before the next one is compared.
        EXPECT_EQ(exchange(a, {code}), exchange(b, {code})) << std::hex << code;
    }
}

TEST(StateFile, DamageIsDetected) {
    Board a = busy_board();
    Bytes good = encode_state(a);
    struct Bad { const char* what; std::function<void(Bytes&)> spoil; };
    // Each entry spoils one property. The flipped memory byte, at offset 16 + 30 + 0x2000 = 8238,
    // leaves the length and the first bytes as they were, so only a check over the contents can
    // find it.
    const Bad bad[] = {
        {"empty", [](Bytes& f) { f.clear(); }},
        {"foreign", [](Bytes& f) { f[0] = 'X'; }},
        {"newer version", [](Bytes& f) { f[8] = 2; }},
        {"truncated", [](Bytes& f) { f.resize(f.size() - 100); }},
        {"one memory byte flipped", [](Bytes& f) { f[16 + 30 + 0x2000] ^= 1; }},
        {"checksum flipped", [](Bytes& f) { f.back() ^= 0x80; }},
    };
    for (const Bad& x : bad) {
        // Every case starts from its own copy, so the damage does not add up from case to case.
        Bytes f = good;
        x.spoil(f);
        Board b;
        std::string why;
        EXPECT_FALSE(decode_state(f, b, why)) << x.what;
        EXPECT_FALSE(why.empty()) << x.what;
    }
}

TEST(StateFile, LoadSetsADamagedFileAsideAndStartsFresh) {
    kvt::test::TempDir scratch("kvt_monitor");
    fs::path dir = scratch.root();
    fs::path p = dir / "board.state";
    {
        // The inner block closes the stream, so the text is on disk before load_state opens the
        // file.
        std::ofstream o(p);
        o << "this is somebody's text file\n";
    }
    Board b;
    std::string msg;
    EXPECT_EQ(load_state(p.string(), b, msg), StateLoad::damaged);
    EXPECT_NE(msg.find("kept as"), std::string::npos) << msg;
    EXPECT_TRUE(fs::exists(p.string() + ".bad"));
    // The file was moved, not copied: its name is free again for the save below.
    EXPECT_FALSE(fs::exists(p));
    EXPECT_EQ(exchange(b, {0x13}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

    Board a = busy_board();
    ASSERT_TRUE(save_state(p.string(), a, msg)) << msg;
    EXPECT_FALSE(fs::exists(p.string() + ".tmp"));
    Board c;
    EXPECT_EQ(load_state(p.string(), c, msg), StateLoad::loaded);
    EXPECT_EQ(c.mon.bp[0], 0xE002);
    EXPECT_EQ(load_state((dir / "none").string(), c, msg), StateLoad::missing);

    // A second and a third damaged file never overwrite the copies before them.
    for (const char* text : {"second\n", "third\n"}) {
        // The unnamed stream is destroyed at the end of this statement, which writes and closes
        // the file before the load. The first round overwrites the good state saved above, the
        // second creates the file anew.
        std::ofstream(p) << text;
        Board d;
        EXPECT_EQ(load_state(p.string(), d, msg), StateLoad::damaged);
    }
    auto text_of = [](const fs::path& f) {
        std::ifstream in(f);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(text_of(p.string() + ".bad"), "this is somebody's text file\n");
    EXPECT_EQ(text_of(p.string() + ".bad.1"), "second\n");
    EXPECT_EQ(text_of(p.string() + ".bad.2"), "third\n");
    // msg still holds the text of the last load, so it must name the third copy.
    EXPECT_NE(msg.find(".bad.2"), std::string::npos) << msg;
}

TEST(ServeMode, StateNamingADirectoryIsRefusedWithAMessage) {
    kvt::test::TempDir scratch("kvt_monitor");
    std::string dir = scratch.path();
    SimProcess sim({"serve", "--stdio", "--state", dir}, "", true);
    EXPECT_EQ(sim.stop(0), 1) << "it ends by itself with status 1";
    std::string err = sim.err_text();
    EXPECT_NE(err.find("is a directory"), std::string::npos) << err;
}

TEST(ServeMode, AListeningBoardEndsPromptlyOnTermAndIntSavingItsState) {
    for (int sig : {SIGTERM, SIGINT}) {
        kvt::test::TempDir scratch("kvt_monitor");
        fs::path dir = scratch.root();
        fs::path st = dir / "board.sta";
        // Port 0 lets the system pick a free port, so parallel runs do not collide.
        SimProcess sim({"serve", "--listen", "127.0.0.1:0", "--state", st.string(), "--log", "/dev/null"},
                       "listening");
        ASSERT_TRUE(sim.ok());
        auto t0 = std::chrono::steady_clock::now();
        // Status 0 shows that the program handled the signal and ended in order, since a process
        // killed by the signal has no exit status of its own.
        EXPECT_EQ(sim.stop(sig), 0) << sig;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500)) << sig;
        EXPECT_TRUE(fs::exists(st)) << "the state is saved as at a disconnect (" << sig << ")";
    }
}

} // namespace
} // namespace kvt::board::test
