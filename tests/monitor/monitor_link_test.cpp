// The board's line: RFC 2217 negotiation and framing, and
// the fd transport's XON/XOFF and break handling over a socket pair.
#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "monitor/link.h"
#include "monitor_script.h"

namespace kvt::board::test {
namespace {

using namespace telnet;

struct Decoded {
    Bytes data;
    std::vector<LineEvent> events;
    Bytes reply;
};

Decoded decode(Rfc2217Server& s, const Bytes& in) {
    std::vector<LineItem> items;
    Decoded d;
    s.decode(in.data(), in.size(), items, d.reply);
    for (const LineItem& it : items)
        if (it.ev == LineEvent::data) d.data.push_back(it.byte);
        else d.events.push_back(it.ev);
    return d;
}

TEST(Rfc2217, NegotiationAnswersOnlyChanges) {
    Rfc2217Server s;
    Bytes g = s.greeting();
    EXPECT_EQ(g, (Bytes{iac, will, 0, iac, do_, 0, iac, will, 3, iac, do_, 3, iac, do_, 44}));
    // The client agrees to what was offered: nothing more to say.
    Decoded d = decode(s, {iac, will, 44, iac, do_, 0, iac, will, 0, iac, do_, 3});
    EXPECT_TRUE(d.reply.empty());
    EXPECT_TRUE(s.comport());
    // Unknown options are refused; ECHO asked of the board is refused.
    d = decode(s, {iac, will, 24, iac, do_, 1});
    EXPECT_EQ(d.reply, (Bytes{iac, dont, 24, iac, wont, 1}));
    // Withdrawing an agreed option is acknowledged once.
    d = decode(s, {iac, dont, 0, iac, dont, 0});
    EXPECT_EQ(d.reply, (Bytes{iac, wont, 0}));
}

TEST(Rfc2217, SerialSettingsAcknowledgedWithValuesInUse) {
    Rfc2217Server s;
    struct { Bytes in; Bytes ack; } rows[] = {
        {{iac, sb, 44, 1, 0x00, 0x01, 0xC2, 0x00, iac, se}, {iac, sb, 44, 101, 0x00, 0x01, 0xC2, 0x00, iac, se}},
        {{iac, sb, 44, 1, 0, 0, 0, 0, iac, se}, {iac, sb, 44, 101, 0x00, 0x01, 0xC2, 0x00, iac, se}},
        {{iac, sb, 44, 2, 7, iac, se}, {iac, sb, 44, 102, 8, iac, se}},
        {{iac, sb, 44, 3, 3, iac, se}, {iac, sb, 44, 103, 1, iac, se}},
        {{iac, sb, 44, 4, 2, iac, se}, {iac, sb, 44, 104, 1, iac, se}},
        {{iac, sb, 44, 5, 4, iac, se}, {iac, sb, 44, 105, 6, iac, se}},
    };
    for (auto& r : rows) EXPECT_EQ(decode(s, r.in).reply, r.ack);
    EXPECT_EQ(s.baud(), 115200u);
}

TEST(Rfc2217, BreakAndIacDoubling) {
    Rfc2217Server s;
    Decoded d = decode(s, {0x01, iac, iac, 0x02, iac, sb, 44, 5, 5, iac, se, iac, sb, 44, 5, 6, iac, se, 0x03});
    EXPECT_EQ(d.data, (Bytes{0x01, 0xFF, 0x02, 0x03}));
    EXPECT_EQ(d.events, (std::vector<LineEvent>{LineEvent::break_on, LineEvent::break_off}));
    EXPECT_EQ(d.reply, (Bytes{iac, sb, 44, 105, 5, iac, se, iac, sb, 44, 105, 6, iac, se}));
    // An IAC split across two reads still decodes.
    d = decode(s, {0x10, iac});
    EXPECT_EQ(d.data, (Bytes{0x10}));
    d = decode(s, {iac, 0x11});
    EXPECT_EQ(d.data, (Bytes{0xFF, 0x11}));
    Bytes out;
    const uint8_t reply[] = {0x12, 0x34, 0xFF, 0xFF, 0xC0, 0x00};
    Rfc2217Server::encode(reply, sizeof reply, out);
    EXPECT_EQ(out, (Bytes{0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0x00}));
}

// A board link on one end of a socket pair, raw framing, the test on the other.
struct Pair {
    int host, board;
    Pair() {
        int sv[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
        host = sv[0];
        board = sv[1];
    }
    ~Pair() { ::close(host); }
    Bytes read_host(size_t n, int ms = 2000) {
        Bytes r;
        int64_t end = now_us() + int64_t(ms) * 1000;
        while (r.size() < n && now_us() < end) {
            uint8_t buf[4096];
            ssize_t k = ::read(host, buf, sizeof buf);
            if (k > 0) r.insert(r.end(), buf, buf + k);
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return r;
    }
};

TEST(FdLink, XoffPausesAReplyAndXonResumesIt) {
    Pair p;
    FdLink link(p.board, p.board, Framing::tty, 9600, true);
    link.set_pace(true); // 9600 baud: about 1 ms a byte
    Bytes big(200);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i);
    bool ok = false;
    std::thread board([&] { ok = link.send(big.data(), big.size(), true); });
    Bytes got = p.read_host(10);
    uint8_t off = 0x13;
    ASSERT_EQ(::write(p.host, &off, 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    size_t at_pause = got.size() + p.read_host(1000, 100).size();
    Bytes during = p.read_host(1000, 150);
    EXPECT_TRUE(during.empty()) << "bytes sent while paused: " << during.size();
    uint8_t on = 0x11;
    ASSERT_EQ(::write(p.host, &on, 1), 1);
    Bytes rest = p.read_host(big.size() - at_pause, 3000);
    board.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(at_pause + rest.size(), big.size());
    // Flow-control bytes never reach the command reader.
    EXPECT_EQ(link.get(0).kind, RxKind::idle);
}

TEST(FdLink, APacedBoardTakesTheHostsBytesAtTheLineRate) {
    Pair p;
    FdLink link(p.board, p.board, Framing::tty, 9600, true);
    link.set_pace(true); // 9600 baud: 1.04 ms a byte
    Bytes sent(300);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = uint8_t(i % 200); // no $FF: no PARMRK marks
    ASSERT_EQ(::write(p.host, sent.data(), sent.size()), ssize_t(sent.size()));
    int64_t t0 = now_us();
    Rx first = link.get(1000);
    ASSERT_EQ(first.kind, RxKind::byte);
    int waiting = 0;
    ASSERT_EQ(::ioctl(p.board, FIONREAD, &waiting), 0);
    EXPECT_GE(waiting, 200) << "what the host sent ahead waits in the transport";
    Bytes got = {first.byte};
    while (got.size() < sent.size()) {
        Rx r = link.get(1000);
        ASSERT_EQ(r.kind, RxKind::byte);
        got.push_back(r.byte);
    }
    int64_t took = now_us() - t0;
    EXPECT_EQ(got, sent);
    EXPECT_GE(took, 290'000) << "299 character times of 1.04 ms, less one millisecond of grain";
}

TEST(FdLink, BreakCutsAReplyAndOutsideARepliesXonIsACommand) {
    Pair p;
    FdLink link(p.board, p.board, Framing::tty, 9600, true);
    link.set_pace(true);
    Bytes big(2000, 0x55);
    bool ok = true;
    std::thread board([&] { ok = link.send(big.data(), big.size(), true); });
    p.read_host(5);
    const uint8_t brk_then_cmd[] = {0xFF, 0x00, 0x00, 0x11};
    ASSERT_EQ(::write(p.host, brk_then_cmd, sizeof brk_then_cmd), 4);
    board.join();
    EXPECT_FALSE(ok);
    Rx r = link.get(500);
    EXPECT_EQ(r.kind, RxKind::byte);
    EXPECT_EQ(r.byte, 0x11);
}

TEST(FdLink, MonitorOverRfc2217DoublesIacBothWays) {
    Pair p;
    Board b = fresh_board();
    std::thread board([&] {
        FdLink link(p.board, p.board, Framing::rfc2217, 9600, true);
        MonitorConfig cfg;
        cfg.realtime = false;
        Monitor mon(b, link, cfg);
        mon.serve();
    });
    // Set breakpoint 3 to $FFC0 (the address's $FF doubled), then read.
    const uint8_t cmd[] = {0x12, 0xFF, 0xFF, 0xC0, 0x13};
    ASSERT_EQ(::write(p.host, cmd, sizeof cmd), 5);
    Bytes r = p.read_host(15 + 22);
    ::shutdown(p.host, SHUT_WR);
    board.join();
    ASSERT_GE(r.size(), 15u);
    Bytes greeting(r.begin(), r.begin() + 15);
    Bytes data(r.begin() + 15, r.end());
    // Each list is $FFFF $FFFF $FFC0, every $FF doubled on the wire.
    const Bytes list = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0};
    Bytes both = list;
    both.insert(both.end(), list.begin(), list.end());
    EXPECT_EQ(data, both);
    EXPECT_EQ(b.mon.bp[2], 0xFFC0);
}

} // namespace
} // namespace kvt::board::test
