// The receive ring: flow-control marks, overrun, line errors, the break,
// and silence during playback.
#include "fixture.h"

namespace kvt::test {
namespace {

struct Ring : ::testing::Test {
    Rig rig;
    emu::Rs& rs = rig.e.rs;
    void SetUp() override { rig.connect(); }
    void feed(int n, uint8_t c = 0x55) {
        for (int i = 0; i < n; ++i) rs.rs_buff({c, false});
    }
    int count(int c) const {
        int k = 0;
        for (int s : rig.peer.sent) k += s == c;
        return k;
    }
};

TEST_F(Ring, XoffOnceAtThe3073rdUnreadByteXonByTheReadThatLeaves1024) {
    feed(3072);
    EXPECT_EQ(count(emu::XOFF), 0) << "3072 waiting bytes are not above the high mark";
    feed(1);
    EXPECT_EQ(count(emu::XOFF), 1);
    feed(500);
    EXPECT_EQ(count(emu::XOFF), 1) << "XOFF goes out once per excursion";
    EXPECT_EQ(rs.xoff, 1);
    uint8_t c;
    while (rs.fill() > 1025) ASSERT_EQ(rs.rsread(&c), 1);
    EXPECT_EQ(count(emu::XON), 0);
    ASSERT_EQ(rs.rsread(&c), 1); // leaves 1024
    EXPECT_EQ(rs.fill(), 1024);
    EXPECT_EQ(count(emu::XON), 1);
    while (rs.rsread(&c)) {}
    EXPECT_EQ(count(emu::XON), 1);
    EXPECT_EQ(rs.xon, 1);
    feed(3073);
    EXPECT_EQ(count(emu::XOFF), 2) << "a second excursion sends XOFF again";
}

TEST_F(Ring, BytesInOrderAcrossTheWrapAndOverrunDropsTheNewest) {
    uint8_t c;
    feed(4000, 0);
    while (rs.rsread(&c)) {}
    for (int i = 0; i < 200; ++i) rs.rs_buff({uint8_t(i), false});
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(rs.rsread(&c), 1);
        ASSERT_EQ(c, uint8_t(i));
    }
    feed(emu::ringsize - 1, 0xAA);
    EXPECT_EQ(rs.overruns, 0u);
    rs.rs_buff({0xBB, false});
    EXPECT_EQ(rs.overruns, 1u);
    int n = 0;
    while (rs.rsread(&c)) {
        ASSERT_EQ(c, 0xAA) << "the unread bytes are kept";
        ++n;
    }
    EXPECT_EQ(n, emu::ringsize - 1);
}

TEST_F(Ring, AFullRingLeavesTheRestInTheTransportUntilReadBelowTheHighMark) {
    for (int i = 0; i < 6000; ++i) rig.peer.due.push_back({0, uint8_t(i % 251)});
    rs.pump(0);
    rs.pump(0);
    EXPECT_EQ(rs.fill(), emu::ringsize - 1);
    EXPECT_EQ(rig.peer.due.size(), size_t(6000 - (emu::ringsize - 1))) << "the rest still waits";
    EXPECT_EQ(count(emu::XOFF), 1);
    uint8_t c;
    for (int i = 0; i < 6000; ++i) {
        if (rs.fill() == 0) rs.pump(0);
        ASSERT_EQ(rs.rsread(&c), 1) << i;
        ASSERT_EQ(c, uint8_t(i % 251)) << "in order, none lost";
    }
    EXPECT_EQ(rs.lost(), 0u);
    EXPECT_EQ(count(emu::XON), 1);
}

TEST_F(Ring, EmptyingTheRingAlsoDropsWhatWaitsInTheTransport) {
    for (int i = 0; i < 5000; ++i) rig.peer.due.push_back({0, 0x33});
    rs.pump(0);
    rs.clr_buf();
    EXPECT_EQ(rs.fill(), 0);
    EXPECT_TRUE(rig.peer.due.empty());
    rig.peer.due.push_back({0, 0x44});
    rs.pump(0);
    uint8_t c;
    ASSERT_EQ(rs.rsread(&c), 1);
    EXPECT_EQ(c, 0x44) << "what comes after is kept";
}

TEST_F(Ring, LineErrorsNeverReachTheRing) {
    rs.rs_buff({0x41, true});
    rs.rs_buff({0x42, false});
    uint8_t c;
    ASSERT_EQ(rs.rsread(&c), 1);
    EXPECT_EQ(c, 0x42);
    EXPECT_EQ(rs.rsread(&c), 0);
    EXPECT_EQ(rs.lineerrs, 1u);
    EXPECT_EQ(rs.lost(), 1u) << "a byte dropped for a line error is a byte lost to a transfer";
}

TEST_F(Ring, BreakLasts500msAndDiscardsWhatCameBeforeAndDuring) {
    feed(10);
    rig.peer.due.push_back({rig.clock.now + 200, 0x77}); // arrives during the break
    uint64_t t0 = rig.clock.now;
    rs.rs_break();
    EXPECT_EQ(rig.clock.now - t0, 500u);
    EXPECT_EQ(rig.peer.sent, bytes({BRK}));
    uint8_t c;
    EXPECT_EQ(rs.rsread(&c), 0);
}

TEST_F(Ring, NothingIsSentDuringPlaybackNotEvenFlowControl) {
    rig.con.l_state = 1;
    rs.rswrite(0x01);
    feed(3100);
    uint8_t c;
    while (rs.rsread(&c)) {}
    EXPECT_TRUE(rig.peer.sent.empty());
}

} // namespace
} // namespace kvt::test
