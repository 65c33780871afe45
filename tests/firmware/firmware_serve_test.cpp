// hc11sim serve --firmware as a host sees it over RFC 2217: the line's rate
// is the one the firmware gave the SCI whatever the client asks, replies
// take their time on a 9600-baud line, a break in a stream leaves the
// monitor in step, and images that are not images are refused.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/socket.h>
#include <fstream>
#include <unistd.h>

#include "hc11sim/simhost.h"
#include "tests/common/scratch.h"

namespace kvt::test {
namespace {

using board::Ack;
using board::Rfc2217Client;
using board::SimProcess;
using Bytes = std::vector<uint8_t>;

TEST(FirmwareServe, TheLineRunsAtTheRateTheFirmwareSet) {
    SimProcess sim({"serve", "--listen", "127.0.0.1:0", "--once", "--firmware", KVT_FIRMWARE_S19}, "listening on");
    ASSERT_TRUE(sim.ok()) << sim.err_text();
    Rfc2217Client c(Rfc2217Client::connect_tcp(sim.port()));
    c.start();
    ASSERT_EQ(c.ask({0x01}, 1), Bytes{'Y'});
    // 115200 asked, 9615 told: 2 MHz / (16 x 13).
    c.subneg(1, {0x00, 0x01, 0xC2, 0x00});
    Ack ack;
    ASSERT_TRUE(c.wait_ack(101, ack));
    EXPECT_EQ(ack.value, (Bytes{0x00, 0x00, 0x25, 0x8F}));
    // A dump reply of 130 bytes cannot come faster than the line carries it.
    auto t0 = std::chrono::steady_clock::now();
    Bytes d = c.ask({0x40, 0x01, 0x00}, 130, 3000);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(d.size(), 130u);
    EXPECT_GE(ms, 130 * 10 * 1000 / 9615 - 5);
    // A break in the middle of a download: no final reply, and the monitor
    // answers the next handshake.
    ASSERT_EQ(c.ask({0x05}, 1), Bytes{'Y'});
    c.send({0x00, 0x01, 0x03, 0x00, 0x11, 0x22, 0x33});
    usleep(30000);
    c.brk();
    EXPECT_TRUE(c.recv(1, 300).empty());
    EXPECT_EQ(c.ask({0x01}, 1), Bytes{'Y'});
    d = c.ask({0x40, 0x03, 0x00}, 130, 3000);
    ASSERT_EQ(d.size(), 130u);
    EXPECT_EQ(Bytes(d.begin() + 2, d.begin() + 5), (Bytes{0x11, 0x22, 0x33}));
}

// The peak resident memory of a process, in KB (VmHWM).
long peak_kb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// A host that sends without reading: the chip takes its bytes at the
// line's rate, so all but a few wait in the link and then in the sockets,
// and the board's memory stays as it was.
TEST(FirmwareServe, AFloodingClientCostsBoundedMemory) {
    std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "quarantine_size_mb=1").c_str(), 1);
    SimProcess sim({"serve", "--listen", "127.0.0.1:0", "--firmware", KVT_FIRMWARE_S19}, "listening on");
    if (asan.empty()) unsetenv("ASAN_OPTIONS");
    else setenv("ASAN_OPTIONS", asan.c_str(), 1);
    ASSERT_TRUE(sim.ok()) << sim.err_text();
    int fd = Rfc2217Client::connect_tcp(sim.port());
    ASSERT_GE(fd, 0);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    long before = peak_kb(sim.pid());
    Bytes chunk(65536, 0x01);
    size_t sent = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
        ssize_t w = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (w > 0) sent += size_t(w);
        else usleep(20000);
    }
    long after = peak_kb(sim.pid());
    EXPECT_LT(sent, size_t(32) << 20);
    EXPECT_LT(after - before, 64 * 1024) << before << " KB -> " << after << " KB";
    ::close(fd);
}

TEST(FirmwareServe, AnImageThatIsNoImageIsRefused) {
    TempDir scratch("kvt_fw");
    std::string dir = scratch.path();
    std::string bad = dir + "/BAD.S19";
    std::ofstream(bad) << "S1130000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n"; // bad checksum
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"serve", "--stdio", "--firmware", bad},
          std::vector<std::string>{"serve", "--stdio", "--firmware", dir + "/NONE.S19"},
          std::vector<std::string>{"serve", "--stdio", "--map", bad}}) {
        SimProcess sim(args, "");
        // It ends by itself: a busy machine may take its time.
        EXPECT_EQ(sim.wait(30000), 1) << args.back() << ": " << sim.err_text();
    }
}

} // namespace
} // namespace kvt::test
