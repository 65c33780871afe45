// The monitor firmware (firmware/MONITOR.SRC, assembled by CROSSASM) on
// the simulated chip, at its SCI: the protocol's commands with the replies
// the built-in board gives, flow control while it sends, the late XOFF
// after a long upload, breaks and lost bytes, breakpoints, stop causes,
// trace with the I bit set and clear, and the resets it makes the chip do.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "chip/hc11regs.h"
#include "monitor/protocol.h"
#include "tests/firmware/fwchip.h"

namespace kvt::test {
namespace {

namespace cmd = proto::cmd;

// Context record offsets.
constexpr int PCH = 0, SPH = 2, YH = 4, XH = 6, A = 8, B = 9, CC = 10, L = 11, K = 12, W = 13, T = 14,
              F = 15, XRQ = 16, IRQ = 17, CRQ = 18;

uint16_t word(const Bytes& c, int at) { return uint16_t(c[size_t(at)] << 8 | c[size_t(at) + 1]); }

Bytes set_pc(uint16_t a) { return {cmd::set_pc, uint8_t(a >> 8), uint8_t(a)}; }

// A small program at $0200 (external RAM):
//   0200 LDAA #5     0202 INCA      0203 NOP      0204 LDX #$1234
//   0207 IDIV        0208 STAA $0010             020B BRA $0202
const Bytes loop_prog = {0x86, 0x05, 0x4C, 0x01, 0xCE, 0x12, 0x34, 0x02, 0xB7, 0x00, 0x10, 0x20, 0xF5};

TEST(Firmware, CommandCodesAreTheProtocolsNames) {
    // Every EQU of a command code in the firmware has the value of the C++
    // name it stands for, and every command of the protocol has one.
    const std::map<std::string, uint8_t> names = {
        {"C.SYNC", cmd::sync}, {"C.CRQM", cmd::crq_masked}, {"C.XSET", cmd::x_set},
        {"C.CLEAN", cmd::clean}, {"C.DOWN", cmd::download}, {"C.VERIFY", cmd::verify},
        {"C.UPLOAD", cmd::upload}, {"C.SWL", cmd::switch_l}, {"C.SWK", cmd::switch_k},
        {"C.SWW", cmd::switch_w}, {"C.RESET", cmd::reset}, {"C.EBLANK", cmd::eprom_blank},
        {"C.ELOAD", cmd::eprom_load}, {"C.EVERIF", cmd::eprom_verify}, {"C.EPROG", cmd::eprom_program},
        {"C.BP1", cmd::set_bp1}, {"C.BP2", cmd::set_bp2}, {"C.BP3", cmd::set_bp3}, {"C.BPS", cmd::read_bps},
        {"C.PC", cmd::set_pc}, {"C.SP", cmd::set_sp}, {"C.WDMASK", cmd::wd_mask}, {"C.IY", cmd::set_y},
        {"C.IX", cmd::set_x}, {"C.WDUNM", cmd::wd_unmask}, {"C.D", cmd::set_d}, {"C.A", cmd::set_a},
        {"C.B", cmd::set_b}, {"C.XRQ", cmd::xrq}, {"C.IRQ", cmd::irq}, {"C.CRQ", cmd::crq},
        {"C.HBK", cmd::hbk}, {"C.CTX", cmd::context}, {"C.CCRS", cmd::ccr_s}, {"C.CCRX", cmd::ccr_x},
        {"C.CCRH", cmd::ccr_h}, {"C.CCRI", cmd::ccr_i}, {"C.CCRN", cmd::ccr_n}, {"C.CCRZ", cmd::ccr_z},
        {"C.CCRV", cmd::ccr_v}, {"C.CCRC", cmd::ccr_c}, {"C.TRACE", cmd::trace}, {"C.SPINC", cmd::sp_inc},
        {"C.SPDEC", cmd::sp_dec}, {"C.UNSTK", cmd::unstack}, {"C.STACK", cmd::stack}, {"C.TOCR", cmd::tocr},
        {"C.TOCRQ", cmd::tocr_query}, {"C.FILL", cmd::fill}, {"C.DUMPP", cmd::dump_p},
        {"C.DUMPS", cmd::dump_s}, {"C.DUMPY", cmd::dump_y}, {"C.DUMPX", cmd::dump_x},
        {"C.DUMPD", cmd::dump_d}, {"C.DBP", cmd::dump_before_p}, {"C.DBS", cmd::dump_before_s},
        {"C.DBY", cmd::dump_before_y}, {"C.DBX", cmd::dump_before_x}, {"C.DBD", cmd::dump_before_d},
        {"C.WDRATE", cmd::wd_rate}, {"C.IRQEDG", cmd::irq_edge}, {"C.DUMPAT", cmd::dump_at},
        {"C.WRITE", cmd::write}, {"C.RUNPC", cmd::run_pc}, {"C.RUNRST", cmd::run_rst},
        {"C.RUNHRS", cmd::run_hrst}, {"C.SETX", cmd::set_xbit}, {"C.WDQ", cmd::wd_query},
        {"C.PROBE", cmd::probe}, {"C.CRC", cmd::crc},
        {"C.LAST", cmd::last}, {"R.NA", proto::reply::unavailable}, {"X.OFF", proto::xoff},
        {"X.ON", proto::xon},
    };
    std::ifstream in(KVT_FIRMWARE_SRC);
    ASSERT_TRUE(in) << KVT_FIRMWARE_SRC;
    std::regex equ(R"(^([CRX]\.[A-Z0-9.]+) +EQU +\$([0-9A-F]{2})\b)");
    std::map<std::string, int> seen;
    std::string line;
    while (std::getline(in, line)) {
        std::smatch mm;
        if (!std::regex_search(line, mm, equ)) continue;
        auto it = names.find(mm[1]);
        ASSERT_NE(it, names.end()) << "no protocol name for " << mm[1];
        EXPECT_EQ(std::stoi(mm[2], nullptr, 16), it->second) << mm[1];
        seen[mm[1]]++;
    }
    for (const auto& [n, v] : names) {
        if (n[0] != 'C') continue;
        EXPECT_EQ(seen[n], 1) << n << " ($" << std::hex << int(v) << ") missing or twice";
    }
}

TEST(Firmware, PowerOnHandshakeAndContext) {
    FwChip c;
    EXPECT_EQ(c.ask({cmd::sync}, 1), Bytes{'Y'});
    Bytes ctx = c.context({cmd::context});
    ASSERT_EQ(ctx.size(), 23u);
    // As the built-in board starts: PC from the (blank) reset vector, SP at
    // the top of the internal RAM, S X I set, L trap, K masked, W unmasked
    // (shown masked: the chip's NOCOP is set), XRQ IRQ CRQ unmasked, no
    // hardware breakpoint.
    const Bytes want = {0xFF, 0xFF, 0x01, 0xFF, 0, 0, 0, 0, 0, 0, 0xD0, 0xFF, 0x00, 0x00, 0, 0,
                        0x01, 0x01, 0x01, 0xFF, 0xFF, 0x00, 0x80};
    EXPECT_EQ(ctx, want);
    EXPECT_EQ(c.ask({cmd::read_bps}, 6), Bytes(6, 0xFF));
    EXPECT_EQ(c.ask({cmd::wd_query}, 1), Bytes{'Y'});
    EXPECT_EQ(c.ask({cmd::x_set}, 1), Bytes{'Y'});
    EXPECT_EQ(c.ask({cmd::crq_masked}, 1), Bytes{'Y'});
}

TEST(Firmware, RegisterAndFlagChanges) {
    FwChip c;
    struct Case { Bytes cmd; int at; int width; unsigned want; };
    const std::vector<Case> cases = {
        {{cmd::set_pc, 0x12, 0x34}, PCH, 2, 0x1234}, {{cmd::set_y, 0xAB, 0xCD}, YH, 2, 0xABCD},
        {{cmd::set_x, 0x00, 0x01}, XH, 2, 0x0001}, {{cmd::set_d, 0x55, 0xAA}, A, 2, 0x55AA},
        {{cmd::set_a, 0x7E}, A, 1, 0x7E}, {{cmd::set_b, 0x00}, B, 1, 0x00},
        {{cmd::set_sp, 0x01, 0x80}, SPH, 2, 0x0180}, {{cmd::sp_inc}, SPH, 2, 0x0181},
        {{cmd::sp_dec}, SPH, 2, 0x0180}, {{cmd::unstack}, SPH, 2, 0x0189}, {{cmd::stack}, SPH, 2, 0x0180},
        {{cmd::ccr_c}, CC, 1, 0xD1}, {{cmd::ccr_z}, CC, 1, 0xD5}, {{cmd::ccr_i}, CC, 1, 0xC5},
        {{cmd::ccr_x}, CC, 1, 0x85}, {{cmd::ccr_x}, CC, 1, 0x85}, {{cmd::ccr_s}, CC, 1, 0x05},
        {{cmd::switch_l}, L, 1, 0x01}, {{cmd::switch_l}, L, 1, 0xFF},
        {{cmd::switch_k}, K, 1, 0x01}, {{cmd::switch_k}, K, 1, 0xFF}, {{cmd::switch_k}, K, 1, 0x00},
        {{cmd::xrq, 0xFF}, XRQ, 1, 0xFF}, {{cmd::irq, 0x00}, IRQ, 1, 0x00}, {{cmd::irq, 0x42}, IRQ, 1, 0x00},
        {{cmd::crq, 0x00}, CRQ, 1, 0x01}, {{cmd::crq, 0xFF}, CRQ, 1, 0xFF},
    };
    for (const Case& k : cases) {
        Bytes ctx = c.context(k.cmd);
        ASSERT_EQ(ctx.size(), 23u) << "command $" << std::hex << int(k.cmd[0]);
        unsigned got = k.width == 2 ? word(ctx, k.at) : ctx[size_t(k.at)];
        EXPECT_EQ(got, k.want) << "command $" << std::hex << int(k.cmd[0]);
    }
    EXPECT_EQ(c.ask({cmd::x_set}, 1), Bytes{'N'});
    // No hardware breakpoint on a bare chip: its four parameters are taken
    // and $15 comes in place of the context; the context shows none.
    EXPECT_EQ(c.ask({cmd::hbk, 0x12, 0x34, 0x56, 0x01}, 2), Bytes{proto::reply::unavailable});
    EXPECT_EQ(word(c.context({cmd::context}), 19), 0xFFFFu);
    // A stack pointer whose 9 bytes are not RAM: 'N' alone.
    EXPECT_EQ(c.ask({cmd::set_sp, 0x10, 0x20}, 2), Bytes{'N'});
    EXPECT_EQ(c.ask({cmd::set_sp, 0x7F, 0x02}, 2), Bytes{'N'});
    EXPECT_EQ(c.ask({cmd::set_sp, 0x00, 0x04}, 2), Bytes{'N'});
    EXPECT_EQ(c.context({cmd::set_sp, 0x10, 0x48}).size(), 23u);
}

TEST(Firmware, DownloadVerifyUploadByteForByte) {
    FwChip c;
    const std::vector<std::pair<uint16_t, Bytes>> blocks = {
        {0x0100, {0x00, 0x01, 0xFF, 0x00, 0x00, 0x13, 0x11}}, // $00, XON and XOFF as data
        {0x2000, Bytes(300, 0x5A)},
        {0xFFFE, {0x02, 0x00}}, // the reset vector: kept in the monitor's RAM
    };
    ASSERT_TRUE(c.download(blocks));
    ASSERT_EQ(c.ask({cmd::verify}, 1), Bytes{'Y'});
    c.send(image_stream(blocks));
    EXPECT_EQ(c.take(1, FwChip::second), Bytes{'Y'});

    Bytes want = image_stream(blocks);
    Bytes up = c.ask({cmd::upload}, want.size() + 8, FwChip::second);
    EXPECT_EQ(up, want);
    // The reset vector reads back where the program put it.
    Bytes d = c.ask({cmd::dump_at, 0xFF, 0x80}, 130);
    ASSERT_EQ(d.size(), 130u);
    EXPECT_EQ(d[2 + 0x7E], 0x02);
    EXPECT_EQ(d[2 + 0x7F], 0x00);

    // One byte changed: verify says so.
    EXPECT_EQ(c.ask({cmd::write, 0x20, 0x10, 0x5B}, 1), Bytes{'Y'});
    ASSERT_EQ(c.ask({cmd::verify}, 1), Bytes{'Y'});
    c.send(image_stream(blocks));
    EXPECT_EQ(c.take(1, FwChip::second), Bytes{'N'});

    // Clean memory: $FF everywhere, nothing loaded.
    EXPECT_EQ(c.ask({cmd::clean}, 1, FwChip::second), Bytes{'Y'});
    EXPECT_EQ(c.ask({cmd::upload}, 3), (Bytes{0x00, 0xFF}));
    d = c.ask({cmd::dump_at, 0x01, 0x00}, 130);
    EXPECT_EQ(Bytes(d.begin() + 2, d.begin() + 10), Bytes(8, 0xFF));
}

// The CRC-16 of memory as the debugger's dump shows it, the register block
// left out: what the firmware must answer for first..last.
uint16_t dumped_crc(FwChip& c, uint16_t first, uint16_t last) {
    uint16_t crc = proto::ext::crc_init;
    for (unsigned a = first; a <= last; a += 128) {
        Bytes d = c.ask({cmd::dump_at, uint8_t(a >> 8), uint8_t(a)}, 130);
        for (unsigned i = 0; i < 128 && a + i <= last; ++i)
            if (a + i < proto::ext::regs_first || a + i > proto::ext::regs_last)
                crc = proto::ext::crc_update(crc, d[2 + i]);
    }
    return crc;
}

TEST(Firmware, ProbeAndChunkCrcs) {
    FwChip c;
    EXPECT_EQ(c.ask({cmd::probe}, 3), (Bytes{'Y', proto::ext::version, 'K'}));
    const std::vector<std::pair<uint16_t, Bytes>> blocks = {
        {0x0300, {'1', '2', '3', '4', '5', '6', '7', '8', '9'}},
        {0x0400, [] { Bytes b(700); for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7 + 3); return b; }()},
        {0xFFFE, {0x04, 0x00}},
    };
    ASSERT_TRUE(c.download(blocks));
    EXPECT_EQ(c.ask({cmd::crc, 0x03, 0x00, 0x03, 0x08, 0x00}, 3), (Bytes{'Y', 0x29, 0xB1}));
    // Ranges of one byte, a pair, several chunks with an odd end, the
    // register block's page (read one by one) and the vectors in the
    // monitor's RAM: each chunk as the dump shows it.
    struct Range {
        uint16_t first, last;
    };
    for (Range r : {Range{0x0400, 0x0400}, Range{0x0401, 0x0402}, Range{0x0403, 0x06BC}, Range{0x0FC0, 0x1080},
                    Range{0xFF00, 0xFFFF}}) {
        Bytes want{'Y'};
        for (unsigned a = r.first; a <= r.last; a = (a | 0xFF) + 1) {
            uint16_t crc = dumped_crc(c, uint16_t(a), uint16_t(std::min<unsigned>(a | 0xFF, r.last)));
            want.push_back(uint8_t(crc >> 8));
            want.push_back(uint8_t(crc));
        }
        EXPECT_EQ(c.ask({cmd::crc, uint8_t(r.first >> 8), uint8_t(r.first), uint8_t(r.last >> 8), uint8_t(r.last), 0},
                        want.size()),
                  want)
            << std::hex << r.first << "-" << r.last;
    }
    EXPECT_EQ(c.ask({cmd::crc, 0x20, 0x01, 0x20, 0x00, 0x00, cmd::sync}, 2), (Bytes{proto::reply::unavailable, 'Y'}));
    // The flag counts the range as loaded: after clean memory the upload
    // holds it, as it holds a downloaded block.
    EXPECT_EQ(c.ask({cmd::clean}, 1, FwChip::second), Bytes{'Y'});
    EXPECT_EQ(c.ask({cmd::crc, 0x20, 0x00, 0x20, 0x02, 0x00}, 3), (Bytes{'Y', 0x1E, 0xF0}));
    EXPECT_EQ(c.ask({cmd::upload}, 3), (Bytes{0x00, 0xFF}));
    EXPECT_EQ(c.ask({cmd::crc, 0x20, 0x00, 0x20, 0x02, proto::ext::count_loaded}, 3), (Bytes{'Y', 0x1E, 0xF0}));
    EXPECT_EQ(c.ask({cmd::upload}, 10), (Bytes{0x00, 0x01, 0x20, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF}));
}

TEST(Firmware, LongUploadHonoursXoffAndTheLateXoffPair) {
    FwChip c;
    Bytes big(3300);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + 1);
    const std::vector<std::pair<uint16_t, Bytes>> blocks = {{0x2000, big}};
    ASSERT_TRUE(c.download(blocks));
    Bytes want = image_stream(blocks);
    ASSERT_GT(want.size(), 3072u);

    c.send({cmd::upload});
    Bytes got = c.take(1000, 4 * FwChip::second);
    ASSERT_EQ(got.size(), 1000u);
    c.send({proto::xoff});
    c.run(4 * FwChip::char_cycles); // the XOFF on its way, a byte in the SCI's shifter
    size_t stopped = c.out.size();
    EXPECT_LE(stopped, 3u);
    c.run(200 * FwChip::char_cycles);
    EXPECT_EQ(c.out.size(), stopped) << "sent while paused";
    c.send({proto::xon});
    Bytes rest = c.take(want.size() - got.size(), 6 * FwChip::second);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, want);
    EXPECT_TRUE(c.quiet(FwChip::second / 100));

    // Just after it, the host's XOFF that came too late and its XON are
    // not commands.
    c.send({proto::xoff, proto::xon});
    EXPECT_TRUE(c.quiet(FwChip::second / 4));
    // Each such pair keeps the window open for another second.
    c.run(FwChip::second / 2);
    c.send({proto::xoff, proto::xon});
    EXPECT_TRUE(c.quiet(FwChip::second * 3 / 4));
    c.send({proto::xoff, proto::xon});
    EXPECT_TRUE(c.quiet(FwChip::second / 4));
    EXPECT_EQ(c.ask({cmd::sync}, 1), Bytes{'Y'});
}

TEST(Firmware, XoffAloneAfterALongUploadIsTheBreakpointRead) {
    FwChip c;
    ASSERT_TRUE(c.download({{0x2000, Bytes(3200, 0x33)}}));
    Bytes up = c.ask({cmd::upload}, 3208, 4 * FwChip::second);
    ASSERT_EQ(up.size(), 3206u);
    c.send({cmd::read_bps});
    EXPECT_EQ(c.take(6, FwChip::second), Bytes(6, 0xFF));
    // After a short upload $13 $11 are two commands.
    ASSERT_EQ(c.ask({cmd::clean}, 1, FwChip::second), Bytes{'Y'});
    ASSERT_TRUE(c.download({{0x0300, {0x01}}}));
    EXPECT_EQ(c.ask({cmd::upload}, 8), (Bytes{0x00, 0x01, 0x03, 0x00, 0x01, 0x00, 0xFF}));
    EXPECT_EQ(c.ask({proto::xoff}, 6), Bytes(6, 0xFF));
    EXPECT_EQ(c.ask({proto::xon, 0x03, 0x00}, 6), Bytes({0xFF, 0xFF, 0x03, 0x00, 0xFF, 0xFF}));
}

TEST(Firmware, BreakOrLostByteEndsTheCommandWithoutReply) {
    FwChip c;
    // A break in the middle of a download: no final 'Y', the next command
    // is answered; the bytes before the break were stored.
    ASSERT_EQ(c.ask({cmd::download}, 1), Bytes{'Y'});
    c.send({0x00, 0x01, 0x03, 0x00, 0xAA, 0xBB});
    c.run(10 * FwChip::char_cycles);
    c.brk();
    EXPECT_TRUE(c.quiet(20 * FwChip::char_cycles));
    EXPECT_EQ(c.ask({cmd::sync}, 1), Bytes{'Y'});
    Bytes d = c.ask({cmd::dump_at, 0x03, 0x00}, 130);
    ASSERT_EQ(d.size(), 130u);
    EXPECT_EQ(d[2], 0xAA);
    EXPECT_EQ(d[3], 0xBB);

    // A stream that stalls longer than a parameter's time-out is still one
    // stream: the bytes after the pause are data ($05 among them), and the
    // end marker gets its 'Y'.
    ASSERT_EQ(c.ask({cmd::download}, 1), Bytes{'Y'});
    c.send({0x00, 0x01, 0x03, 0x10, 0x11});
    EXPECT_TRUE(c.quiet(FwChip::second * 2));
    EXPECT_EQ(c.ask({cmd::download, 0x22, 0x00, 0xFF}, 1, FwChip::second), Bytes{'Y'});
    d = c.ask({cmd::dump_at, 0x03, 0x10}, 130);
    ASSERT_EQ(d.size(), 130u);
    EXPECT_EQ(d[2], 0x11);
    EXPECT_EQ(d[3], cmd::download);
    EXPECT_EQ(d[4], 0x22);

    // A parameter byte that never comes: no reply, and after the time-out
    // the monitor waits for a command again.
    for (const Bytes& cut : {Bytes{cmd::write, 0x03}, Bytes{cmd::set_pc, 0x12}, Bytes{cmd::fill, 0, 0, 0},
                             Bytes{cmd::dump_at}, Bytes{cmd::set_bp2}}) {
        c.send(cut);
        EXPECT_TRUE(c.quiet(FwChip::second * 3 / 2)) << "command $" << std::hex << int(cut[0]);
        EXPECT_EQ(c.ask({cmd::sync}, 1), Bytes{'Y'}) << "command $" << std::hex << int(cut[0]);
    }
    // A break while nothing runs changes nothing.
    c.brk();
    EXPECT_TRUE(c.quiet(10 * FwChip::char_cycles));
    EXPECT_EQ(c.ask({cmd::sync}, 1), Bytes{'Y'});
}

TEST(Firmware, BytesSentWhileTheMonitorIsBusyOverrunTheSci) {
    // Clean memory keeps the monitor away from the SCI for a quarter of a
    // second: of three handshakes sent behind it the receiver keeps the
    // first, the others are overrun, as on the chip.
    FwChip c;
    c.send({cmd::clean, cmd::sync, cmd::sync, cmd::sync});
    EXPECT_EQ(c.take(4, FwChip::second), (Bytes{'Y', 'Y'}));
    EXPECT_EQ(c.ask({cmd::sync}, 1), Bytes{'Y'});
}

TEST(Firmware, MemoryWritesFillsAndWhatTheMonitorKeeps) {
    FwChip c;
    EXPECT_EQ(c.ask({cmd::write, 0x00, 0x30, 0x77}, 1), Bytes{'Y'});
    EXPECT_EQ(c.ask({cmd::fill, 0x00, 0x40, 0x00, 0x4F, 0xAA}, 1), Bytes{'Y'});
    Bytes d = c.ask({cmd::dump_at, 0x00, 0x30}, 130);
    ASSERT_EQ(d.size(), 130u);
    EXPECT_EQ(d[0], 0x00);
    EXPECT_EQ(d[1], 0x30);
    EXPECT_EQ(d[2], 0x77);
    EXPECT_EQ(Bytes(d.begin() + 0x12, d.begin() + 0x22), Bytes(16, 0xAA));
    // The monitor's own RAM, its SCI and the ROM cannot be written.
    EXPECT_EQ(c.ask({cmd::write, 0x7F, 0x10, 0x00}, 1), Bytes{'N'});
    EXPECT_EQ(c.ask({cmd::write, 0x10, 0x2D, 0x00}, 1), Bytes{'N'});
    EXPECT_EQ(c.ask({cmd::write, 0xE0, 0x00, 0x00}, 1), Bytes{'N'});
    EXPECT_EQ(c.ask({cmd::sync}, 1), Bytes{'Y'});
    // A fill that runs into the monitor's RAM stops there with 'N'.
    EXPECT_EQ(c.ask({cmd::fill, 0x7E, 0xF0, 0x7F, 0x10, 0x55}, 1), Bytes{'N'});
    d = c.ask({cmd::dump_at, 0x7E, 0xF0}, 130);
    EXPECT_EQ(Bytes(d.begin() + 2, d.begin() + 18), Bytes(16, 0x55));
    // Reading its own SCI registers takes nothing from the line: they read
    // as $00, and the command that came while the dump went out is
    // answered after it.
    c.send({cmd::dump_at, 0x10, 0x00, cmd::sync});
    d = c.take(131);
    ASSERT_EQ(d.size(), 131u);
    EXPECT_EQ(d[2 + 0x2E], 0x00);
    EXPECT_EQ(d[2 + 0x2F], 0x00);
    EXPECT_EQ(d[130], 'Y');
    // Dumps around a register: before and after.
    c.context({cmd::set_x, 0x00, 0xB0});
    d = c.ask({cmd::dump_before_x}, 130);
    EXPECT_EQ(word(d, 0), 0x0030);
    EXPECT_EQ(d[2], 0x77);
    d = c.ask({cmd::dump_x}, 130);
    EXPECT_EQ(word(d, 0), 0x00B0);
    // Upload sends what was written and filled.
    Bytes up = c.ask({cmd::upload}, 64);
    EXPECT_EQ(Bytes(up.begin(), up.begin() + 5), (Bytes{0x00, 0x01, 0x00, 0x30, 0x77}));
}

TEST(Firmware, BreakpointsAndStopCauses) {
    FwChip c;
    ASSERT_TRUE(c.download({{0x0200, loop_prog}}));
    c.context(set_pc(0x0200));
    EXPECT_EQ(c.ask({cmd::set_bp1, 0x02, 0x08}, 6), (Bytes{0x02, 0x08, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(c.ask({cmd::set_bp3, 0x02, 0x0B}, 6), (Bytes{0x02, 0x08, 0xFF, 0xFF, 0x02, 0x0B}));
    EXPECT_EQ(c.ask({cmd::run_pc}, 1), Bytes{'1'});
    Bytes ctx = c.context({cmd::context});
    EXPECT_EQ(word(ctx, PCH), 0x0208);
    EXPECT_EQ(ctx[A], 0x06);         // IDIV: $0600 / $1234 leaves D,
    EXPECT_EQ(word(ctx, XH), 0x0000); // the quotient 0 in X
    // Breakpoint 1 holds once; the SWIs are out of memory again.
    EXPECT_EQ(c.ask({cmd::read_bps}, 6), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x0B}));
    Bytes d = c.ask({cmd::dump_at, 0x02, 0x00}, 130);
    EXPECT_EQ(Bytes(d.begin() + 2, d.begin() + 2 + long(loop_prog.size())), loop_prog);
    // A run stops at a breakpoint at its start address.
    EXPECT_EQ(c.ask({cmd::run_pc}, 1), Bytes{'3'});
    EXPECT_EQ(word(c.context({cmd::context}), PCH), 0x020B);
    EXPECT_EQ(c.ask({cmd::run_pc}, 1), Bytes{'3'});

    // An illegal opcode with the trap on: 'C' at its address.
    EXPECT_EQ(c.ask({cmd::set_bp3, 0xFF, 0xFF}, 6).size(), 6u);
    EXPECT_EQ(c.ask({cmd::write, 0x02, 0x03, 0x41}, 1), Bytes{'Y'}); // $41: no instruction
    c.context(set_pc(0x0200));
    EXPECT_EQ(c.ask({cmd::run_pc}, 1), Bytes{'C'});
    EXPECT_EQ(word(c.context({cmd::context}), PCH), 0x0203);

    // An IRQ trapped as the debugger set it: 'I'.
    EXPECT_EQ(c.ask({cmd::write, 0x02, 0x03, 0x0E}, 1), Bytes{'Y'}); // CLI
    c.context({cmd::irq, 0xFF});
    c.context(set_pc(0x0200));
    c.send({cmd::run_pc});
    c.run(20 * FwChip::char_cycles);
    EXPECT_TRUE(c.out.empty());
    board::Stimulus s;
    s.at = c.m.cycles() + 1000;
    s.kind = board::StimKind::irq;
    s.value = 0;
    c.m.add_stimulus(s);
    EXPECT_EQ(c.take(1), Bytes{'I'});
}

TEST(Firmware, ABreakEndsARunWithoutReply) {
    FwChip c;
    Bytes prog = loop_prog;
    prog[3] = 0x0E; // CLI: the SCI's interrupt sees the break
    ASSERT_TRUE(c.download({{0x0200, prog}}));
    c.context(set_pc(0x0200));
    c.send({cmd::run_pc});
    EXPECT_TRUE(c.quiet(FwChip::second / 10));
    c.brk();
    EXPECT_TRUE(c.quiet(20 * FwChip::char_cycles));
    c.send({cmd::read_bps});
    EXPECT_EQ(c.take(6), Bytes(6, 0xFF));
    Bytes ctx = c.context({cmd::context});
    ASSERT_EQ(ctx.size(), 23u);
    uint16_t pc = word(ctx, PCH);
    EXPECT_TRUE(pc >= 0x0202 && pc <= 0x020B) << std::hex << pc;
    EXPECT_EQ(word(ctx, SPH), 0x01FF);
}

// The monitor built for a board whose RxD pulls XIRQ low through an RC
// delay while a break holds the line: a break stops a run whatever the I
// bit, and XIRQ is the monitor's own.
struct WiredChip : FwChip {
    WiredChip() : FwChip(config(), 0, KVT_FIRMWARE_X_OBJ) { m.wires = board::wire::rxd_xirq; }
};

TEST(Firmware, TheXirqWireStopsARunWhateverTheIBit) {
    struct Case {
        const char* what;
        uint8_t at_0203; // NOP keeps I set as the reset left it, CLI clears it
        uint8_t i_bit;   // the I bit the context shows after the stop
    };
    for (const Case& k : {Case{"I set", 0x01, 0x10}, Case{"I clear", 0x0E, 0x00}}) {
        SCOPED_TRACE(k.what);
        WiredChip c;
        EXPECT_EQ(c.ask({cmd::probe}, 3), (Bytes{'Y', proto::ext::version | proto::ext::can_stop_i, 'K'}));
        Bytes prog = loop_prog;
        prog[3] = k.at_0203;
        ASSERT_TRUE(c.download({{0x0200, prog}}));
        c.context(set_pc(0x0200));
        // Twice: the monitor clears X again for every run.
        for (int run = 0; run < 2; ++run) {
            c.send({cmd::run_pc});
            EXPECT_TRUE(c.quiet(FwChip::second / 10));
            c.brk();
            EXPECT_TRUE(c.quiet(30 * FwChip::char_cycles)) << "a stop by the wire sends nothing";
            Bytes ctx = c.context({cmd::context});
            ASSERT_EQ(ctx.size(), 23u);
            uint16_t pc = word(ctx, PCH);
            EXPECT_TRUE(pc >= 0x0202 && pc <= 0x020B) << std::hex << pc;
            EXPECT_EQ(word(ctx, SPH), 0x01FF);
            EXPECT_EQ(ctx[CC] & 0x10, k.i_bit);
            EXPECT_EQ(ctx[CC] & 0x40, 0x40) << "X as the context had it, not as the monitor ran the program";
        }
    }
}

TEST(Firmware, OnAWiredBoardXirqIsTheMonitors) {
    WiredChip c;
    Bytes before = c.context({cmd::context});
    ASSERT_EQ(before.size(), 23u);
    // The interrupt-handling command for XIRQ takes its parameter and says $15.
    EXPECT_EQ(c.ask({cmd::xrq, 0xFF}, 1), Bytes{proto::reply::unavailable});
    EXPECT_TRUE(c.quiet(5 * FwChip::char_cycles));
    EXPECT_EQ(c.context({cmd::context}), before);
    // The context's X bit cleared by the host stays clear after a stop.
    EXPECT_EQ(c.context({cmd::ccr_x})[CC] & 0x40, 0);
    // A pulse on XIRQ while RxD is high is no stop request: the run goes on
    // until the break.
    ASSERT_TRUE(c.download({{0x0200, loop_prog}}));
    c.context(set_pc(0x0200));
    c.send({cmd::run_pc});
    c.run(FwChip::second / 20);
    for (uint8_t level : {uint8_t(0), uint8_t(1)}) {
        board::Stimulus s;
        s.at = c.m.cycles() + 100 + level * 40;
        s.kind = board::StimKind::xirq;
        s.value = level;
        c.m.add_stimulus(s);
    }
    EXPECT_TRUE(c.quiet(FwChip::second / 10)) << "no stop cause for the pulse";
    c.brk();
    EXPECT_TRUE(c.quiet(30 * FwChip::char_cycles));
    Bytes ctx = c.context({cmd::context});
    ASSERT_EQ(ctx.size(), 23u);
    EXPECT_EQ(ctx[CC] & 0x40, 0);
    EXPECT_EQ(c.ask({cmd::sync}, 1), Bytes{'Y'});
}

// Without the wire the monitor cannot stop a run with I set, as its probe
// says; the wired image on a board without the wire cannot either.
TEST(Firmware, WithoutTheWireABreakCannotStopARunWithISet) {
    for (bool wired_image : {false, true}) {
        SCOPED_TRACE(wired_image ? "wired image" : "plain image");
        FwChip c(FwChip::config(), 0, wired_image ? KVT_FIRMWARE_X_OBJ : KVT_FIRMWARE_OBJ);
        if (!wired_image) {
            EXPECT_EQ(c.ask({cmd::probe}, 3), (Bytes{'Y', proto::ext::version, 'K'}));
        }
        ASSERT_TRUE(c.download({{0x0200, loop_prog}}));
        c.context(set_pc(0x0200));
        c.send({cmd::run_pc});
        EXPECT_TRUE(c.quiet(FwChip::second / 10));
        c.brk();
        c.run(30 * FwChip::char_cycles);
        c.send({cmd::sync});
        EXPECT_TRUE(c.quiet(FwChip::second / 10)) << "the program still runs";
    }
}

TEST(Firmware, TraceWithTheIBitSetAndClear) {
    FwChip c;
    // The program's reset vector points at it; after an emulator reset the
    // I bit is set: the trace follows with a temporary SWI (branches too).
    ASSERT_TRUE(c.download({{0x0200, loop_prog}, {0xFFFE, {0x02, 0x00}}}));
    EXPECT_EQ(c.ask({cmd::reset}, 1, FwChip::second), Bytes{'Y'});
    Bytes ctx = c.context({cmd::context});
    ASSERT_EQ(ctx.size(), 23u);
    EXPECT_EQ(word(ctx, PCH), 0x0200);
    EXPECT_EQ(ctx[CC], 0xD0);
    const uint16_t path[] = {0x0202, 0x0203, 0x0204, 0x0207, 0x0208, 0x020B, 0x0202};
    for (uint16_t want : path) {
        EXPECT_EQ(c.ask({cmd::trace}, 1), Bytes{'Y'});
        EXPECT_EQ(word(c.context({cmd::context}), PCH), want);
    }
    // With I clear the output compare ends the trace after one
    // instruction, whatever its length (2 to 41 cycles).
    c.context({cmd::ccr_i});
    const uint16_t next[] = {0x0203, 0x0204, 0x0207, 0x0208, 0x020B, 0x0202, 0x0203};
    for (uint16_t want : next) {
        EXPECT_EQ(c.ask({cmd::trace}, 1), Bytes{'Y'});
        Bytes k = c.context({cmd::context});
        EXPECT_EQ(word(k, PCH), want);
        EXPECT_EQ(k[CC] & 0x10, 0);
    }
    // A traced SWI ends at the entry of the program's SWI vector, its
    // registers stacked, I set (with I set or clear).
    for (uint8_t cc : {uint8_t(0x00), uint8_t(0x10)}) {
        ASSERT_TRUE(c.download({{0x0300, {0x3F}}, {0xFFF6, {0x04, 0x00}}}));
        c.context(set_pc(0x0300));
        c.context({cmd::set_sp, 0x01, 0xF0});
        Bytes k = c.context({cmd::context});
        if ((k[CC] & 0x10) != cc) k = c.context({cmd::ccr_i});
        uint8_t before = k[CC];
        EXPECT_EQ(c.ask({cmd::trace}, 1), Bytes{'Y'});
        k = c.context({cmd::context});
        EXPECT_EQ(word(k, PCH), 0x0400);
        EXPECT_EQ(word(k, SPH), 0x01F0 - 9);
        EXPECT_EQ(k[CC], before | 0x10);
        Bytes st = c.ask({cmd::dump_at, 0x01, 0x71}, 130);
        EXPECT_EQ(word(st, 2 + 0x7E), 0x0301); // the stacked PC at $01EF: after the SWI
    }
    // Code in ROM with I set cannot be followed: the firmware says so.
    ASSERT_EQ(c.context(set_pc(0xE000))[CC] & 0x10, 0x10);
    EXPECT_EQ(c.ask({cmd::trace}, 1), Bytes{proto::reply::unavailable});
    EXPECT_EQ(word(c.context({cmd::context}), PCH), 0xE000);
}

// The trace with I clear does not depend on the cycle in which the chip
// reads TCNT: the monitor measures its compare delay at power-on, so on a
// chip model whose read falls one cycle earlier or later every trace still
// ends after exactly one instruction.
TEST(Firmware, TraceWithIClearHoldsWhereverTheTcntReadFalls) {
    for (int skew : {-1, 0, 1}) {
        board::BoardConfig cfg = FwChip::config();
        FwChip c(cfg, skew);
        ASSERT_TRUE(c.download({{0x0200, loop_prog}}));
        c.context(set_pc(0x0200));
        c.context({cmd::ccr_i});
        const uint16_t next[] = {0x0202, 0x0203, 0x0204, 0x0207, 0x0208, 0x020B, 0x0202, 0x0203};
        for (uint16_t want : next) {
            EXPECT_EQ(c.ask({cmd::trace}, 1), Bytes{'Y'}) << "skew " << skew;
            EXPECT_EQ(word(c.context({cmd::context}), PCH), want) << "skew " << skew;
        }
    }
}

TEST(Firmware, ConfigurationResetsTheChip) {
    FwChip c;
    const uint16_t option = 0x1000 + board::reg::OPTION;
    // IRQ edge-sensitive and the watchdog rate are time-protected OPTION
    // bits: they change only because the chip really reset.
    Bytes ctx = c.context({cmd::irq_edge, '1'});
    ASSERT_EQ(ctx.size(), 23u);
    EXPECT_EQ(ctx[F], 1);
    EXPECT_EQ(c.m.peek(option) & board::reg::IRQE, board::reg::IRQE);
    ctx = c.context({cmd::wd_rate, '2'});
    EXPECT_EQ(ctx[T], 2);
    EXPECT_EQ(c.m.peek(option) & board::reg::CR_MASK, 2);
    EXPECT_EQ(c.m.peek(option) & board::reg::IRQE, board::reg::IRQE);
    ctx = c.context({cmd::wd_rate, '7'}); // not a rate: nothing changes, still a context
    EXPECT_EQ(ctx[T], 2);
    // Setting X takes a reset too; the registers are those of a reset.
    c.context({cmd::ccr_x});
    c.context({cmd::set_a, 0x42});
    ctx = c.context({cmd::set_xbit});
    EXPECT_EQ(ctx[CC], 0xD0);
    EXPECT_EQ(ctx[A], 0x00);
    EXPECT_EQ(word(ctx, SPH), 0x01FF);
    // EPROM and trace on conditional run are not on a bare chip.
    for (uint8_t k : {cmd::eprom_blank, cmd::eprom_load, cmd::eprom_verify, cmd::eprom_program, cmd::tocr})
        EXPECT_EQ(c.ask({k}, 1), Bytes{proto::reply::unavailable}) << std::hex << int(k);
    EXPECT_EQ(c.ask({cmd::sync}, 1), Bytes{'Y'});
}

TEST(Firmware, ResetsDuringARunAreStopCauses) {
    // The reset pin and a clock failure (the clock monitor on while K is not
    // masked) reset the chip; the monitor reports them and the program's
    // reset vector is the new PC.
    struct Case { board::StimKind kind; Bytes handling; uint8_t cause; uint16_t pc; };
    const Case cases[] = {
        {board::StimKind::reset, {}, 'R', 0x0200},
        {board::StimKind::clock_fail, {cmd::switch_k, cmd::switch_k}, 'K', 0x0300}, // K: trap
    };
    for (const Case& k : cases) {
        FwChip c;
        ASSERT_TRUE(c.download({{0x0200, {0x20, 0xFE}}, {0xFFFC, {0x03, 0x00, 0x02, 0x00}}}));
        for (uint8_t h : k.handling) c.context({h});
        c.context(set_pc(0x0200));
        c.send({cmd::run_pc});
        EXPECT_TRUE(c.quiet(FwChip::second / 20));
        board::Stimulus s;
        s.at = c.m.cycles() + 100;
        s.kind = k.kind;
        c.m.add_stimulus(s);
        EXPECT_EQ(c.take(1), Bytes{k.cause});
        Bytes ctx = c.context({cmd::context});
        ASSERT_EQ(ctx.size(), 23u);
        EXPECT_EQ(word(ctx, PCH), k.pc);
        EXPECT_EQ(ctx[CC], 0xD0);
        EXPECT_EQ(c.ask({cmd::sync}, 1), Bytes{'Y'});
    }
}

TEST(Firmware, WatchdogMaskProgramsConfig) {
    // NOCOP is CONFIG's EEPROM bit: unmasking programs it to 0, masking
    // erases the cell and programs it back, each followed by a reset.
    FwChip c;
    EXPECT_EQ(c.ask({cmd::wd_query}, 1), Bytes{'Y'});
    Bytes ctx = c.context({cmd::wd_unmask});
    ASSERT_EQ(ctx.size(), 23u);
    EXPECT_EQ(ctx[W], 0x01);
    EXPECT_EQ(c.m.config_reg & board::reg::NOCOP, 0);
    EXPECT_EQ(c.ask({cmd::wd_query}, 1), Bytes{'N'});
    // The COP runs now; the monitor serves it while it waits.
    EXPECT_TRUE(c.quiet(FwChip::second / 2));
    EXPECT_EQ(c.ask({cmd::sync}, 1), Bytes{'Y'});
    ctx = c.context({cmd::wd_mask});
    ASSERT_EQ(ctx.size(), 23u);
    EXPECT_EQ(ctx[W], 0x00);
    EXPECT_EQ(c.m.config_reg, 0x0F);
    EXPECT_EQ(c.ask({cmd::wd_query}, 1), Bytes{'Y'});
    // CONFIG protected again for the program.
    EXPECT_EQ(c.m.peek(0x1000 + board::reg::BPROT), 0x1F);
}

TEST(Firmware, WatchdogFailureDuringARun) {
    // A board whose CONFIG enables the COP; a program that never serves it.
    board::BoardConfig cfg = FwChip::config();
    cfg.config_reg &= uint8_t(~board::reg::NOCOP);
    FwChip c(cfg);
    EXPECT_EQ(c.ask({cmd::wd_query}, 1), Bytes{'N'});
    ASSERT_TRUE(c.download({{0x0200, {0x20, 0xFE}}, {0xFFFA, {0x02, 0x00}}})); // BRA *
    Bytes ctx = c.context({cmd::switch_w});
    EXPECT_EQ(ctx[W], 0xFF);
    c.context(set_pc(0x0200));
    EXPECT_EQ(c.ask({cmd::run_pc}, 1, FwChip::second), Bytes{'D'});
    ctx = c.context({cmd::context});
    EXPECT_EQ(word(ctx, PCH), 0x0200); // the program's COP vector
    EXPECT_EQ(c.ask({cmd::sync}, 1), Bytes{'Y'});
}

} // namespace
} // namespace kvt::test
