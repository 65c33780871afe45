// Interoperation with a real RFC 2217 peer: Debian's ser2net accepts the
// test client on loopback and relays to a pseudo-terminal (its pty
// connector, which makes the pty when a client connects), on which
// `hc11sim serve --device` listens. Checks the negotiation with ser2net,
// IAC doubling end to end ($FF bytes through Telnet, the pty and PARMRK),
// command bytes equal to XON/XOFF, and a download/verify round trip.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "hc11sim/simhost.h"
#include "tests/common/scratch.h"

namespace kvt::board::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr const char ser2net_path[] = "/usr/sbin/ser2net";

int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t l = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &l);
    ::close(fd);
    return ntohs(sa.sin_port);
}

// ser2net in the foreground as a child, ended with the test.
class Ser2net {
public:
    Ser2net(const fs::path& config) {
        pid_ = ::fork();
        if (pid_ == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(ser2net_path, ser2net_path, "-n", "-d", "-c", config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Ser2net() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

bool wait_for(const std::function<bool()>& cond, int ms) {
    for (int i = 0; i < ms / 10; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

TEST(Ser2net, RelaysTheBoardOverRfc2217) {
    if (::access(ser2net_path, X_OK) != 0) GTEST_SKIP() << "ser2net is not installed (" << ser2net_path << ")";
    kvt::test::TempDir scratch("kvt_monitor");
    fs::path dir = scratch.root();
    fs::path tty = dir / "ttyBOARD", cfg = dir / "ser2net.yaml";
    int port = free_port();
    {
        std::ofstream y(cfg);
        y << "connection: &board\n"
             "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
             "  connector: pty(link=" << tty.string() << ")\n";
    }
    Ser2net s2n(cfg);
    SimProcess sim({"serve", "--device", tty.string(), "--fast"}, "waiting for");
    ASSERT_TRUE(sim.ok()) << sim.err_text();

    int fd = -1;
    ASSERT_TRUE(wait_for([&] { return (fd = Rfc2217Client::connect_tcp(port)) >= 0; }, 3000))
        << "ser2net did not accept on port " << port;
    Rfc2217Client c(fd);
    c.start();
    ASSERT_TRUE(wait_for([&] { return sim.err_text().find("on device") != std::string::npos; }, 3000))
        << sim.err_text();

    // Negotiation with ser2net, the access server: it asks for the
    // option and, once the client agrees, reports the modem lines. (Its pty
    // connector has no line settings, so it leaves SET-BAUDRATE and the
    // like unanswered; the board's own server answers them, see Session.)
    Ack ack;
    ASSERT_TRUE(c.wait_ack(107, ack)) << "no NOTIFY-MODEMSTATE from ser2net";
    EXPECT_TRUE(c.server_do_comport);
    EXPECT_TRUE(c.server_will_binary);

    EXPECT_EQ(c.ask({0x01}, 1), (Bytes{'Y'}));
    // $FF in parameters and replies; $11 and $13 as commands.
    EXPECT_EQ(c.ask({0x12, 0xFF, 0xC0}, 6), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0}));
    EXPECT_EQ(c.ask({0x11, 0x13, 0x11}, 6), (Bytes{0xFF, 0xFF, 0x13, 0x11, 0xFF, 0xC0}));
    EXPECT_EQ(c.ask({0x13}, 6), (Bytes{0xFF, 0xFF, 0x13, 0x11, 0xFF, 0xC0}));

    // Download and verify a block full of $00 and $FF.
    Bytes block = {0x86, 0x00, 0xFF, 0xFF, 0x00, 0x39, 0x11, 0x13, 0xFF};
    Bytes s = {0x00, 0x01, 0x20, 0x00};
    for (uint8_t b : block) {
        s.push_back(b);
        if (b == 0) s.push_back(0);
    }
    s.insert(s.end(), {0x00, 0xFF});
    EXPECT_EQ(c.ask({0x05}, 1), (Bytes{'Y'}));
    EXPECT_EQ(c.ask(s, 1), (Bytes{'Y'}));
    EXPECT_EQ(c.ask({0x06}, 1), (Bytes{'Y'}));
    EXPECT_EQ(c.ask(s, 1), (Bytes{'Y'}));
    Bytes d = c.ask({0x40, 0x20, 0x00}, 130);
    ASSERT_EQ(d.size(), 130u);
    EXPECT_EQ(Bytes(d.begin() + 2, d.begin() + 2 + long(block.size())), block);
    s[4] = 0x87; // first byte differs
    EXPECT_EQ(c.ask({0x06}, 1), (Bytes{'Y'}));
    EXPECT_EQ(c.ask(s, 1), (Bytes{'N'}));
}

} // namespace
} // namespace kvt::board::test
