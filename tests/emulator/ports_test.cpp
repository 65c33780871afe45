// What KVT_COMn selects, and the Telnet COM-PORT-OPTION codec of the
// network and simulated-board lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include "emulator/ports.h"

namespace kvt::emu {
namespace {

TEST(PortSpec, FromTheVariable) {
    struct Case { const char* value; PortSpec::Kind kind; const char* where; };
    const Case cases[] = {
        {nullptr, PortSpec::Kind::sim, ""},
        {"", PortSpec::Kind::sim, ""},
        {"sim", PortSpec::Kind::sim, ""},
        {"rfc2217://127.0.0.1:7000", PortSpec::Kind::rfc2217, "127.0.0.1:7000"},
        {"rfc2217://board.lan:4001/", PortSpec::Kind::rfc2217, "board.lan:4001"},
        {"/dev/ttyUSB0", PortSpec::Kind::device, "/dev/ttyUSB0"},
    };
    for (const Case& c : cases) {
        PortSpec s = port_spec(c.value);
        EXPECT_EQ(s.kind, c.kind) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(s.where, c.where);
    }
}

TEST(Telnet, GreetingSetsTheLine) {
    std::vector<uint8_t> g = TelnetClient::greeting(115200);
    const std::vector<uint8_t> baud = {255, 250, 44, 1, 0x00, 0x01, 0xC2, 0x00, 255, 240};
    EXPECT_NE(std::search(g.begin(), g.end(), baud.begin(), baud.end()), g.end());
    const std::vector<uint8_t> will = {255, 251, 44};
    EXPECT_NE(std::search(g.begin(), g.end(), will.begin(), will.end()), g.end());
    for (auto [cmd, v] : {std::pair{2, 8}, {3, 1}, {4, 1}, {5, 1}}) {
        std::vector<uint8_t> sb = {255, 250, 44, uint8_t(cmd), uint8_t(v), 255, 240};
        EXPECT_NE(std::search(g.begin(), g.end(), sb.begin(), sb.end()), g.end()) << cmd;
    }
    EXPECT_EQ(TelnetClient::break_cmd(true), (std::vector<uint8_t>{255, 250, 44, 5, 5, 255, 240}));
    EXPECT_EQ(TelnetClient::break_cmd(false), (std::vector<uint8_t>{255, 250, 44, 5, 6, 255, 240}));
    std::vector<uint8_t> out;
    TelnetClient::encode(0xFF, out);
    TelnetClient::encode(0x41, out);
    EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 0xFF, 0x41}));
}

TEST(Telnet, KeepsTheAcknowledgedSpeedAndReportsOfLostBytes) {
    TelnetClient t;
    std::vector<RxByte> data;
    std::vector<uint8_t> reply;
    const std::vector<uint8_t> in = {255, 250, 44, 101, 0x00, 0x00, 0x4B, 0x00, 255, 240, // 19200 acknowledged
                                     'A', 255, 250, 44, 106, 0x02, 255, 240,             // line state: overrun
                                     255, 250, 44, 106, 0x60, 255, 240,                  // transmitter empty only
                                     255, 250, 44, 106, 0x04, 255, 240,                  // parity error
                                     255, 250, 44, 106, 0x68, 255, 240,                  // framing error
                                     'B'};
    t.decode(in.data(), in.size(), data, reply);
    EXPECT_EQ(t.baud_ack(), 19200u);
    EXPECT_EQ(t.overruns(), 3u) << "an overrun, a parity and a framing error each lost a byte";
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].c, 'A');
    EXPECT_EQ(data[1].c, 'B');
    const std::vector<uint8_t> mask = {255, 250, 44, 10, 0x0E, 255, 240};
    std::vector<uint8_t> g = TelnetClient::greeting(9600);
    EXPECT_NE(std::search(g.begin(), g.end(), mask.begin(), mask.end()), g.end()) << "overrun, parity and framing errors asked for";
}

// A speed acknowledgement sets the pace of every byte sent: only one a line
// can run at, within 3% of the speed asked for, is taken.
TEST(Telnet, AnAcknowledgedSpeedFarFromTheOneAskedForIsRefused) {
    struct Case { uint32_t asked, acked; bool taken; };
    const Case cases[] = {
        {9600, 9600, true},      {9600, 9615, true},       // a UART's rounding
        {9600, 9888, true},      {9600, 9889, false},      // 3% either way
        {9600, 9312, true},      {9600, 9311, false},
        {9600, 1, false},        {9600, 4800, false},      // 10 s a byte; half the speed
        {4'000'000, 4'000'000, true}, {4'000'000, 4'000'001, false}, // no line runs faster
        {50, 50, true},          {50, 49, false},
    };
    for (const Case& c : cases) {
        TelnetClient t(c.asked);
        std::vector<RxByte> data;
        std::vector<uint8_t> reply;
        const uint32_t b = c.acked;
        const std::vector<uint8_t> in = {255, 250, 44, 101, uint8_t(b >> 24), uint8_t(b >> 16),
                                         uint8_t(b >> 8), uint8_t(b), 255, 240};
        t.decode(in.data(), in.size(), data, reply);
        EXPECT_EQ(t.baud_ack(), c.taken ? b : 0u) << c.asked << " acknowledged as " << b;
        EXPECT_EQ(t.baud_refused(), c.taken ? 0u : b) << c.asked << " acknowledged as " << b;
    }
}

// The refusal is told once, in the words the user sees.
TEST(Lines, ARefusedSpeedIsANotice) {
    int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(lfd, 1), 0);
    socklen_t sl = sizeof sa;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &sl);
    std::string err;
    auto line = open_rfc2217_line("127.0.0.1:" + std::to_string(ntohs(sa.sin_port)), 9600, err);
    ASSERT_NE(line, nullptr) << err;
    int srv = ::accept(lfd, nullptr, nullptr);
    const uint8_t ack[] = {255, 250, 44, 101, 0, 0, 0, 1, 255, 240, 'Y'};
    ASSERT_EQ(::write(srv, ack, sizeof ack), ssize_t(sizeof ack));
    std::vector<RxByte> got;
    for (int i = 0; i < 50 && got.empty(); ++i) line->receive(got, 100, 64);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(line->notice(), "LINE SPEED REFUSED BY THE SERVER: 1 BAUD");
    EXPECT_EQ(line->notice(), "");
    line.reset();
    ::close(srv);
    ::close(lfd);
}

TEST(Telnet, DecodeKeepsDataAndAnswersOnce) {
    TelnetClient t;
    std::vector<RxByte> data;
    std::vector<uint8_t> reply;
    const std::vector<uint8_t> in = {
        'Y', 255, 255,                       // data $FF
        255, 253, 44,                        // DO COM-PORT-OPTION: agreed already
        255, 253, 24,                        // DO TERMINAL-TYPE: refused
        255, 253, 24,                        // asked again: no second answer
        255, 251, 1,                         // WILL ECHO: refused
        255, 250, 44, 101, 0, 0, 255, 255, 0, 255, 240, // an acknowledgement, with a doubled IAC inside
        255, 241,                            // NOP
        0x13, 0x00};
    // Fed in two pieces, split inside a sequence.
    t.decode(in.data(), 10, data, reply);
    t.decode(in.data() + 10, in.size() - 10, data, reply);
    std::vector<uint8_t> got;
    for (RxByte b : data) got.push_back(b.c);
    EXPECT_EQ(got, (std::vector<uint8_t>{'Y', 0xFF, 0x13, 0x00}));
    EXPECT_EQ(reply, (std::vector<uint8_t>{255, 252, 24, 255, 254, 1}));
}

// Both ends decode with one rule: a subnegotiation whose SE was lost ends at
// the next IAC, so the data after it is not swallowed.
TEST(Telnet, ABrokenSubnegotiationLosesNoLaterData) {
    TelnetClient t;
    std::vector<RxByte> data;
    std::vector<uint8_t> reply;
    const std::vector<uint8_t> in = {255, 250, 44, 101, 0, 0, 0x25, 0x80, 255, 241, 'Y', 'N'};
    t.decode(in.data(), in.size(), data, reply);
    std::vector<uint8_t> got;
    for (RxByte b : data) got.push_back(b.c);
    EXPECT_EQ(got, (std::vector<uint8_t>{'Y', 'N'}));
    EXPECT_EQ(t.baud_ack(), 9600u) << "what was read of it is taken";
}

// A serial device as the front-end sees it, on a pseudo-terminal: the
// reader takes no more than it asks for, emptying the ring drops what waits
// in the driver, XON/XOFF go out through the driver.
TEST(Lines, DeviceLineOnAPseudoTerminal) {
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(m, 0);
    ASSERT_EQ(grantpt(m), 0);
    ASSERT_EQ(unlockpt(m), 0);
    std::string err;
    auto line = open_device_line(ptsname(m), 9600, err);
    ASSERT_NE(line, nullptr) << err;
    auto got = [&](size_t max) {
        std::vector<RxByte> v;
        line->receive(v, 200, max);
        std::string s;
        for (RxByte b : v) s += char(b.c);
        return s;
    };
    ASSERT_EQ(::write(m, "abc", 3), 3);
    EXPECT_EQ(got(2), "ab");
    EXPECT_EQ(got(10), "c") << "the rest waited in the driver";
    ASSERT_EQ(::write(m, "xyz", 3), 3);
    usleep(20000);
    line->discard();
    ASSERT_EQ(::write(m, "Q", 1), 1);
    EXPECT_EQ(got(10), "Q");
    line->send_flow(XOFF);
    line->send_flow(XON);
    // The two may leave the driver one at a time.
    uint8_t fc[2] = {};
    for (size_t n = 0; n < 2;) {
        pollfd p{m, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        ssize_t r = ::read(m, fc + n, 2 - n);
        ASSERT_GT(r, 0);
        n += size_t(r);
    }
    EXPECT_EQ(fc[0], XOFF);
    EXPECT_EQ(fc[1], XON);
    EXPECT_TRUE(line->send('Z'));
    EXPECT_TRUE(line->drain(100)) << "the output queue empties";
    EXPECT_EQ(line->lost(), 0u);
    line.reset();
    ::close(m);
}

// The far end of a device going away (a pseudo-terminal's master closing,
// as a USB adapter pulled or a socat relay ended): the line is closed for
// both directions at once, without waiting for a time-out.
TEST(Lines, AHangUpClosesADeviceLine) {
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(m, 0);
    ASSERT_EQ(grantpt(m), 0);
    ASSERT_EQ(unlockpt(m), 0);
    std::string err;
    auto line = open_device_line(ptsname(m), 9600, err);
    ASSERT_NE(line, nullptr) << err;
    ASSERT_TRUE(line->send('A'));
    ::close(m);
    std::vector<RxByte> v;
    bool alive = true;
    for (int i = 0; i < 20 && alive; ++i) alive = line->receive(v, 50, 16);
    EXPECT_FALSE(alive) << "the hang-up is the line's end";
    EXPECT_FALSE(line->send('B'));
}

TEST(Lines, UnreachableTargetsReportWhy) {
    std::string err;
    EXPECT_EQ(open_device_line("/nonexistent/tty", 9600, err), nullptr);
    EXPECT_NE(err.find("/nonexistent/tty"), std::string::npos);
    err.clear();
    EXPECT_EQ(open_device_line("/dev/null", 12345, err), nullptr);
    EXPECT_NE(err.find("12345"), std::string::npos);
    err.clear();
    EXPECT_EQ(open_rfc2217_line("127.0.0.1", 9600, err), nullptr);
    EXPECT_FALSE(err.empty());
    err.clear();
    EXPECT_EQ(open_device_line("/dev/null", 9600, err), nullptr) << "not a serial device";
}

} // namespace
} // namespace kvt::emu
