// The host's side of the board protocol played byte by byte against the
// monitor, checking the exact reply bytes of each command.
#include <gtest/gtest.h>

#include <functional>

#include "monitor_script.h"

namespace kvt::board::test {
namespace {

// Context reply of a board fresh from power-on: PC from the (empty) reset
// vector, SP at the top of the internal RAM, CCR S X I, illegal opcodes
// trapped, clock monitor masked, watchdog masked (disabled), rate 0, IRQ
// level, XRQ/IRQ/CRQ unmasked, no hardware breakpoint.
const Bytes fresh_context = {'Y', 0x00, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD0,
                             0xFF, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0xFF, 0xFF, 0x00, 0x80};

Bytes with(Bytes b, std::initializer_list<std::pair<int, uint8_t>> changes) {
    for (auto [i, v] : changes) b[size_t(1 + i)] = v; // offsets of the 23-byte record
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes r;
    for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

struct Case {
    const char* name;
    std::vector<int> host;  // bytes the host sends, in order
    Bytes reply;            // every byte the board must answer
};

// Exchanges that need nothing but a fresh board.
const Case cases[] = {
    {"sync", {0x01}, {'Y'}},
    {"unknown and never-sent codes get no reply", {0x00, 0x1D, 0x23, 0x49, 0x80, 0xFE, 0x01}, {'Y'}},
    {"breakpoint list of the debugger example",
     {0x10, 0x12, 0x34, 0x12, 0xC0, 0x00},
     {0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34, 0xFF, 0xFF, 0xC0, 0x00}},
    {"breakpoint cleared with $FFFF", {0x11, 0x20, 0x00, 0x11, 0xFF, 0xFF, 0x13},
     {0xFF, 0xFF, 0x20, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"context and its second half", {0x22, 0x32}, cat({fresh_context, {0x00}})},
    {"trace on conditional run toggles", {0x31, 0x32, 0x31, 0x32}, {0xFF, 0xFF, 0x00, 0x00}},
    {"queries: CRQ masked by I, X set, watchdog masked", {0x02, 0x03, 0x46}, {'Y', 'Y', 'Y'}},
    {"CCR bit I cleared, then CRQ is not masked", {0x27, 0x02}, cat({with(fresh_context, {{10, 0xC0}}), {'N'}})},
    {"X can be cleared but not set by $25", {0x25, 0x25, 0x03},
     cat({with(fresh_context, {{10, 0x90}}), with(fresh_context, {{10, 0x90}}), {'N'}})},
    {"$45 sets X again through a reset", {0x25, 0x45}, cat({with(fresh_context, {{10, 0x90}}), fresh_context})},
    {"condition-code switches", {0x24, 0x26, 0x28, 0x29, 0x2A, 0x2B},
     cat({with(fresh_context, {{10, 0x50}}), with(fresh_context, {{10, 0x70}}), with(fresh_context, {{10, 0x78}}),
          with(fresh_context, {{10, 0x7C}}), with(fresh_context, {{10, 0x7E}}), with(fresh_context, {{10, 0x7F}})})},
    {"registers", {0x14, 0xE0, 0x00, 0x17, 0x12, 0x34, 0x18, 0x56, 0x78, 0x1A, 0x9A, 0xBC, 0x1B, 0x11, 0x1C, 0x22},
     cat({with(fresh_context, {{0, 0xE0}}),
          with(fresh_context, {{0, 0xE0}, {4, 0x12}, {5, 0x34}}),
          with(fresh_context, {{0, 0xE0}, {4, 0x12}, {5, 0x34}, {6, 0x56}, {7, 0x78}}),
          with(fresh_context, {{0, 0xE0}, {4, 0x12}, {5, 0x34}, {6, 0x56}, {7, 0x78}, {8, 0x9A}, {9, 0xBC}}),
          with(fresh_context, {{0, 0xE0}, {4, 0x12}, {5, 0x34}, {6, 0x56}, {7, 0x78}, {8, 0x11}, {9, 0xBC}}),
          with(fresh_context, {{0, 0xE0}, {4, 0x12}, {5, 0x34}, {6, 0x56}, {7, 0x78}, {8, 0x11}, {9, 0x22}})})},
    {"stack keys", {0x2D, 0x2E, 0x30, 0x2F},
     cat({with(fresh_context, {{2, 0x02}, {3, 0x00}}), fresh_context,
          with(fresh_context, {{3, 0xF6}}), fresh_context})},
    {"stack pointer outside RAM answers N alone", {0x15, 0xE0, 0x00, 0x22, 0x15, 0x10, 0x08, 0x15, 0x01, 0xFF},
     cat({{'N', 'N', 'N'}, fresh_context})},
    {"stack frame reaching into the registers is not RAM", {0x15, 0x10, 0x47, 0x15, 0x10, 0x48},
     cat({{'N'}, with(fresh_context, {{2, 0x10}, {3, 0x48}})})},
    {"hardware breakpoint on an opcode", {0x21, 0x00, 0x00, 0x86, 0x03},
     with(fresh_context, {{19, 0x00}, {20, 0x00}, {21, 0x86}, {22, 0x03}})},
    {"hardware breakpoint at an address, any data", {0x21, 0x12, 0x34, 0x00, 0x80},
     with(fresh_context, {{19, 0x12}, {20, 0x34}, {21, 0x00}, {22, 0x80}})},
    {"hardware breakpoint on a write, any data (rw $82)", {0x21, 0x12, 0x34, 0x00, 0x82},
     with(fresh_context, {{19, 0x12}, {20, 0x34}, {21, 0x00}, {22, 0x82}})},
    {"hardware breakpoint on a read of one value", {0x21, 0x12, 0x34, 0x56, 0x01},
     with(fresh_context, {{19, 0x12}, {20, 0x34}, {21, 0x56}, {22, 0x01}})},
    {"hardware breakpoint with an unknown mode is refused", {0x21, 0x12, 0x34, 0x56, 0x01, 0x21, 0x00, 0x10, 0x00, 0x05},
     cat({with(fresh_context, {{19, 0x12}, {20, 0x34}, {21, 0x56}, {22, 0x01}}),
          with(fresh_context, {{19, 0x12}, {20, 0x34}, {21, 0x56}, {22, 0x01}})})},
    {"XRQ and IRQ handling", {0x1E, 0xFF, 0x1F, 0x00},
     cat({with(fresh_context, {{16, 0xFF}}), with(fresh_context, {{16, 0xFF}, {17, 0x00}})})},
    {"CRQ cannot be masked", {0x20, 0x00, 0x20, 0xFF, 0x1E, 0x07},
     cat({fresh_context, with(fresh_context, {{18, 0xFF}}), with(fresh_context, {{18, 0xFF}})})},
    {"illegal-opcode handling switches between trap and unmasked", {0x08, 0x08},
     cat({with(fresh_context, {{11, 0x01}}), fresh_context})},
    {"clock handling cycles masked, unmasked, trap", {0x09, 0x09, 0x09},
     cat({with(fresh_context, {{12, 0x01}}), with(fresh_context, {{12, 0xFF}}), fresh_context})},
    {"watchdog handling stays masked until unmasked by configuration", {0x0A, 0x19, 0x46, 0x0A, 0x0A, 0x16},
     cat({fresh_context, with(fresh_context, {{13, 0x01}}), {'N'}, with(fresh_context, {{13, 0xFF}}),
          with(fresh_context, {{13, 0x01}}), fresh_context})},
    {"watchdog rate and IRQ sensitivity", {0x3E, '3', 0x3F, '1', 0x3E, '7', 0x3F, '0'},
     cat({with(fresh_context, {{14, 3}}), with(fresh_context, {{14, 3}, {15, 1}}),
          with(fresh_context, {{14, 3}, {15, 1}}), with(fresh_context, {{14, 3}})})},
    {"configuration change resets the registers", {0x14, 0x12, 0x34, 0x1B, 0x55, 0x3E, '2'},
     cat({with(fresh_context, {{0, 0x12}, {1, 0x34}}), with(fresh_context, {{0, 0x12}, {1, 0x34}, {8, 0x55}}),
          with(fresh_context, {{14, 2}})})},
    {"reset emulator", {0x14, 0x12, 0x34, 0x0B, 0x22},
     cat({with(fresh_context, {{0, 0x12}, {1, 0x34}}), {'Y'}, fresh_context})},
    {"download of the download example, verify equal, different, upload",
     {0x05, 0x00, 0x01, 0xE0, 0x00, 0x86, 0x00, 0x00, 0x39, 0x00, 0xFF,
      0x06, 0x00, 0x01, 0xE0, 0x00, 0x86, 0x00, 0x00, 0x39, 0x00, 0xFF,
      0x06, 0x00, 0x01, 0xE0, 0x01, 0x01, 0x00, 0xFF,
      0x07},
     {'Y', 'Y', 'Y', 'Y', 'Y', 'N', 0x00, 0x01, 0xE0, 0x00, 0x86, 0x00, 0x00, 0x39, 0x00, 0xFF}},
    {"stream: $00 with another value is skipped; blocks merge in the upload",
     {0x05, 0x00, 0x01, 0x20, 0x00, 0x11, 0x00, 0x05, 0x22, 0x00, 0x01, 0x20, 0x02, 0x33, 0x00, 0xFF, 0x07},
     {'Y', 'Y', 0x00, 0x01, 0x20, 0x00, 0x11, 0x22, 0x33, 0x00, 0xFF}},
    {"upload of separate blocks and address bytes that are $00",
     {0x05, 0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x30, 0x00, 0xAA, 0x00, 0xFF, 0x07},
     {'Y', 'Y', 0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x30, 0x00, 0xAA, 0x00, 0xFF}},
    {"clean memory forgets what was loaded", {0x05, 0x00, 0x01, 0x20, 0x00, 0x42, 0x00, 0xFF, 0x04, 0x07, 0x40, 0x20, 0x00},
     [] {
         Bytes r = {'Y', 'Y', 'Y', 0x00, 0xFF, 0x20, 0x00};
         r.insert(r.end(), 128, 0xFF);
         return r;
     }()},
    {"write one byte: RAM yes, EPROM area no", {0x41, 0x20, 0x00, 0x12, 0x41, 0xE0, 0x05, 0x12, 0x07},
     {'Y', 'N', 0x00, 0x01, 0x20, 0x00, 0x12, 0x00, 0xFF}},
    {"fill over RAM, then into read-only stops there", {0x33, 0x20, 0x00, 0x20, 0x02, 0x5A, 0x33, 0xCF, 0xFE, 0xD0, 0x01, 0x00, 0x07},
     {'Y', 'N', 0x00, 0x01, 0x20, 0x00, 0x5A, 0x5A, 0x5A, 0x00, 0x01, 0xCF, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}},
    {"a break ends a download without a reply", {0x05, 0x00, 0x01, 0x20, 0x00, 0x42, -1, 0x01, 0x40, 0x20, 0x00},
     [] {
         Bytes r = {'Y', 'Y', 0x20, 0x00, 0x42};
         r.insert(r.end(), 127, 0x00);
         return r;
     }()},
    {"a break while parameters are awaited abandons the command", {0x14, 0x12, -1, 0x01}, {'Y'}},
    {"after a short upload $13 $11 are commands", {0x07, 0x13, 0x11, 0x20, 0x00},
     {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0x00, 0xFF, 0xFF}},
    {"EPROM blank, verify against memory, load", {0x0C, 0x0E, 0x0D, 0x0E},
     {'Y', 'N', 'Y', 'Y'}},
    // The checked-transfer extension.
    {"probe: the signature, the version and the stop with I set", {0x47, 0x01}, {'Y', 0x11, 'K', 'Y'}},
    {"CRC of \"123456789\" as downloaded",
     {0x05, 0x00, 0x01, 0x20, 0x00, '1', '2', '3', '4', '5', '6', '7', '8', '9', 0x00, 0xFF,
      0x48, 0x20, 0x00, 0x20, 0x08, 0x00},
     {'Y', 'Y', 'Y', 0x29, 0xB1}},
    {"CRC chunks aligned on 256 and clipped to the range", {0x04, 0x48, 0x20, 0xF0, 0x21, 0x10, 0x00},
     {'Y', 'Y', 0x6A, 0x4B, 0x98, 0x1C}},
    {"CRC leaves the register block out", {0x04, 0x48, 0x10, 0x00, 0x10, 0xFF, 0x00}, {'Y', 'Y', 0x12, 0xC3}},
    {"CRC of a range whose first is above its last: $15", {0x48, 0x20, 0x01, 0x20, 0x00, 0x00, 0x01},
     {0x15, 'Y'}},
    {"CRC with the flag counts the range as loaded, not without it",
     {0x04, 0x48, 0x20, 0x00, 0x20, 0x02, 0x01, 0x48, 0x30, 0x00, 0x30, 0x02, 0x00, 0x07},
     {'Y', 'Y', 0x1E, 0xF0, 'Y', 0x1E, 0xF0, 0x00, 0x01, 0x20, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Exchange : public ::testing::TestWithParam<Case> {};

TEST_P(Exchange, RepliesExactly) {
    const Case& c = GetParam();
    Board b = fresh_board();
    ScriptPort port;
    for (int v : c.host) {
        if (v < 0) port.brk();
        else port.in.push_back({RxKind::byte, uint8_t(v)});
    }
    EXPECT_EQ(exchange(b, port), c.reply);
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(uint8_t(*p)) ? *p : '_';
    return n + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Monitor, Exchange, ::testing::ValuesIn(cases), case_name);

// Memory pattern that tells every address apart.
uint8_t pattern(unsigned a) { return uint8_t(a ^ (a >> 8) ^ 0x5A); }

TEST(MonitorDump, FromFFC0WrapsToZero) {
    Board b = fresh_board();
    for (unsigned a = 0; a < 0x10000; ++a)
        if (uint16_t(a - 0x1000) >= 64) b.mcu.poke(uint16_t(a), pattern(a));
    Bytes r = exchange(b, {0x40, 0xFF, 0xC0});
    ASSERT_EQ(r.size(), 130u);
    EXPECT_EQ(r[0], 0xFF);
    EXPECT_EQ(r[1], 0xC0);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(r[size_t(2 + i)], pattern((0xFFC0 + unsigned(i)) & 0xFFFF)) << i;
}

TEST(MonitorDump, AtAndBeforeRegisters) {
    struct Reg { int code; std::function<void(Regs&)> set; uint16_t start; };
    const Reg regs[] = {
        {0x34, [](Regs& r) { r.pc = 0xE000; }, 0xE000},
        {0x35, [](Regs& r) { r.sp = 0x01F0; }, 0x01F0},
        {0x36, [](Regs& r) { r.y = 0x2345; }, 0x2345},
        {0x37, [](Regs& r) { r.x = 0xFFF0; }, 0xFFF0},
        {0x38, [](Regs& r) { r.set_d(0x0102); }, 0x0102},
        {0x39, [](Regs& r) { r.pc = 0xE000; }, 0xDF80},
        {0x3A, [](Regs& r) { r.sp = 0x0040; }, 0xFFC0},
        {0x3B, [](Regs& r) { r.y = 0x2345; }, 0x22C5},
        {0x3C, [](Regs& r) { r.x = 0x0080; }, 0x0000},
        {0x3D, [](Regs& r) { r.set_d(0x0102); }, 0x0082},
    };
    for (const Reg& g : regs) {
        Board b = fresh_board();
        for (unsigned a = 0; a < 0x10000; ++a)
            if (uint16_t(a - 0x1000) >= 64) b.mcu.poke(uint16_t(a), pattern(a));
        g.set(b.mcu.regs);
        Bytes r = exchange(b, {g.code});
        ASSERT_EQ(r.size(), 130u) << std::hex << g.code;
        EXPECT_EQ(uint16_t(r[0] << 8 | r[1]), g.start) << std::hex << g.code;
        EXPECT_EQ(r[2], pattern(g.start)) << std::hex << g.code;
        EXPECT_EQ(r[129], pattern(uint16_t(g.start + 127))) << std::hex << g.code;
    }
}

TEST(MonitorStream, DownloadOf256ZerosAndVerify) {
    Board b = fresh_board();
    ScriptPort p;
    Bytes s = {0x05, 0x00, 0x01, 0x30, 0x00};
    for (int i = 0; i < 256; ++i) s.insert(s.end(), {0x00, 0x00});
    s.insert(s.end(), {0x00, 0xFF});
    p.put(s);
    s[0] = 0x06;
    p.put(s);
    EXPECT_EQ(exchange(b, p), (Bytes{'Y', 'Y', 'Y', 'Y'}));
    for (unsigned a = 0x3000; a < 0x3100; ++a) ASSERT_EQ(b.mcu.peek(uint16_t(a)), 0) << a;
    EXPECT_EQ(b.mcu.peek(0x3100), 0x00); // untouched RAM stays as it was
    EXPECT_TRUE(b.mon.loaded.test(0x30FF));
    EXPECT_FALSE(b.mon.loaded.test(0x3100));
}

// An upload longer than the host's ring mark may draw an XOFF that arrives
// after its last byte; its XON follows at once and neither is a command.
TEST(MonitorStream, LateXoffAfterALongUploadIsFlowControl) {
    Board b = fresh_board();
    ScriptPort p;
    p.put({0x05, 0x00, 0x01, 0x20, 0x00});
    p.put(Bytes(4000, 0x42));
    p.put({0x00, 0xFF, 0x07, 0x13, 0x11, 0x01});
    Bytes r = exchange(b, p);
    ASSERT_EQ(r.size(), 2u + 4 + 4000 + 2 + 1);
    EXPECT_EQ(r.back(), 'Y');
    // A $13 alone there is still the breakpoint read.
    p.put({0x07, 0x13});
    r = exchange(b, p);
    ASSERT_EQ(r.size(), 4u + 4000 + 2 + 6);
    EXPECT_EQ(Bytes(r.end() - 6, r.end()), Bytes(6, 0xFF));
}

TEST(MonitorStream, UploadSplitsAtTheEndOfMemory) {
    Board b = fresh_board();
    Bytes r = exchange(b, {0x05, 0x00, 0x01, 0xFF, 0xFF, 0x77, 0x88, 0x00, 0xFF, 0x07});
    EXPECT_EQ(r, (Bytes{'Y', 'Y', 0x00, 0x01, 0x00, 0x00, 0x88, 0x00, 0x01, 0xFF, 0xFF, 0x77, 0x00, 0xFF}));
}

} // namespace
} // namespace kvt::board::test
