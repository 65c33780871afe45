// hc11sim serve --firmware as a host sees it over RFC 2217: the line's rate
// is the one the firmware gave the SCI whatever the client asks, replies
// take their time on a 9600-baud line, a break in a stream leaves the
// monitor in step, and images that are not images are refused.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <unistd.h>

#include "tests/board/monitor_client.h"
#include "tests/common/scratch.h"

namespace kvt::test {
namespace {

using board::test::Ack;
using board::test::Rfc2217Client;
using board::test::SimProcess;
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
