// Run control through the monitor: trace, runs that end with each kind of
// stop cause, interrupt handling per source, and the EPROM commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "monitor_script.h"

namespace kvt::board::test {
namespace {

void load(Board& b, uint16_t at, std::initializer_list<uint8_t> code) {
    for (uint8_t c : code) b.mcu.poke(at++, c);
}

// A board with a program at $2000 and PC there.
Board with_program(std::initializer_list<uint8_t> code) {
    Board b = fresh_board();
    load(b, 0x2000, code);
    b.mcu.regs.pc = 0x2000;
    return b;
}

Context context_of(Board& b) {
    Bytes r = exchange(b, {0x22});
    EXPECT_EQ(r.size(), 24u);
    return parse_context(r);
}

TEST(MonitorTrace, ExecutesOneInstructionEvenOnABreakpoint) {
    Board b = with_program({0x86, 0x55, 0x01}); // LDAA #$55; NOP
    EXPECT_EQ(exchange(b, {0x11, 0x20, 0x00, 0x2C}),
              (Bytes{0xFF, 0xFF, 0x20, 0x00, 0xFF, 0xFF, 'Y'}));
    Context c = context_of(b);
    EXPECT_EQ(c.pc, 0x2002);
    EXPECT_EQ(c.a, 0x55);
    // A run from PC standing on a breakpoint stops there at once.
    b.mcu.regs.pc = 0x2000;
    EXPECT_EQ(exchange(b, {0x42}), (Bytes{'2'}));
    EXPECT_EQ(b.mcu.regs.pc, 0x2000);
}

TEST(MonitorRun, BreakpointOneIsOneTime) {
    // $2000 INCA; $2001 NOP; $2002 BRA $2000
    Board b = with_program({0x4C, 0x01, 0x20, 0xFC});
    Bytes r = exchange(b, {0x10, 0x20, 0x01, 0x12, 0x20, 0x02, 0x42, 0x13});
    EXPECT_EQ(r, (Bytes{0x20, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0x01, 0xFF, 0xFF, 0x20, 0x02, '1',
                        0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0x02}));
    EXPECT_EQ(b.mcu.regs.pc, 0x2001);
    EXPECT_EQ(b.mcu.regs.a, 1);
    // The host traces off the stop address, then runs from PC.
    EXPECT_EQ(exchange(b, {0x2C, 0x42}), (Bytes{'Y', '3'}));
    EXPECT_EQ(b.mcu.regs.pc, 0x2002);
}

TEST(MonitorRun, BreakStopsARunWithoutReply) {
    Board b = with_program({0x20, 0xFE}); // BRA *
    ScriptPort p;
    p.put({0x42});
    p.brk();
    p.put({0x01});
    EXPECT_EQ(exchange(b, p), (Bytes{'Y'}));
    EXPECT_EQ(b.mcu.regs.pc, 0x2000);
}

TEST(MonitorRun, FromResetVectorAndHardwareReset) {
    Board b = fresh_board();
    load(b, 0xFFFE, {0x21, 0x00});
    load(b, 0x2100, {0x01, 0x01});
    b.mcu.regs.ccr = 0;
    EXPECT_EQ(exchange(b, {0x12, 0x21, 0x00, 0x43}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x21, 0x00, '3'}));
    EXPECT_EQ(b.mcu.regs.pc, 0x2100);
    EXPECT_EQ(b.mcu.regs.ccr, 0xD0);
    b.mcu.regs.pc = 0x3000;
    EXPECT_EQ(exchange(b, {0x44}), (Bytes{'3'}));
    EXPECT_EQ(b.mcu.regs.pc, 0x2100);
}

struct StopCase {
    const char* name;
    std::vector<uint8_t> code;  // program at $2000
    std::vector<int> setup;     // host bytes before the run (replies ignored)
    uint8_t cause;              // expected stop cause
};

const StopCase stops[] = {
    {"write violation", {0x86, 0x01, 0xB7, 0xE0, 0x00, 0x20, 0xFE}, {}, 'W'},
    {"illegal opcode trapped", {0x01, 0x41}, {}, 'C'},
    {"illegal opcode unmasked goes through its vector", {0x01, 0x41}, {0x08, 0x12, 0x21, 0x00}, '3'},
    {"hardware breakpoint on a write", {0x86, 0x07, 0xB7, 0x21, 0x80, 0x20, 0xFE}, {0x21, 0x21, 0x80, 0x00, 0x82}, 'H'},
    {"hardware breakpoint on a write of another value", {0x86, 0x07, 0xB7, 0x21, 0x80, 0x01},
     {0x21, 0x21, 0x80, 0x08, 0x02, 0x11, 0x20, 0x05}, '2'},
    {"hardware breakpoint on a read ignores writes", {0x86, 0x07, 0xB7, 0x21, 0x80, 0x01},
     {0x21, 0x21, 0x80, 0x00, 0x81, 0x11, 0x20, 0x05}, '2'},
    {"hardware breakpoint on a read", {0xB6, 0x21, 0x80, 0x20, 0xFE}, {0x21, 0x21, 0x80, 0x00, 0x81}, 'H'},
    {"hardware breakpoint on an opcode fetch", {0x86, 0x07, 0x01, 0x20, 0xFE}, {0x21, 0x00, 0x00, 0x01, 0x03}, 'H'},
    {"IRQ trapped", {0x0E, 0x20, 0xFE}, {0x1F, 0xFF}, 'I'},
    {"IRQ unmasked goes through its vector", {0x0E, 0x20, 0xFE}, {0x12, 0x21, 0x00}, '3'},
    {"XIRQ trapped once X is clear", {0x20, 0xFE}, {0x25, 0x1E, 0xFF}, 'X'},
    {"timer overflow trapped as CRQ", {0x86, 0x80, 0xB7, 0x10, 0x24, 0x0E, 0x20, 0xFE}, {0x20, 0xFF}, 'G'},
    {"watchdog trapped", {0x20, 0xFE}, {0x19, 0x0A}, 'D'},
    {"external reset", {0x20, 0xFE}, {}, 'R'},
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class Stops : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stops, EndWithTheirCause) {
    const StopCase& c = GetParam();
    Board b = fresh_board();
    load(b, 0xFFF8, {0x21, 0x00}); // illegal opcode vector
    load(b, 0xFFF2, {0x21, 0x00}); // IRQ vector
    load(b, 0x2100, {0x01, 0x20, 0xFE});
    {
        ScriptPort p;
        for (int v : c.setup) p.in.push_back({RxKind::byte, uint8_t(v)});
        exchange(b, p);
    }
    for (size_t i = 0; i < c.code.size(); ++i) b.mcu.poke(uint16_t(0x2000 + i), c.code[i]);
    b.mcu.regs.pc = 0x2000;
    uint64_t t = b.mcu.cycles();
    std::string n = c.name;
    if (n.find("IRQ") != std::string::npos && n.find("XIRQ") == std::string::npos)
        b.mcu.add_stimulus({t + 200, StimKind::irq, 0, 0});
    if (n.find("XIRQ") != std::string::npos) b.mcu.add_stimulus({t + 200, StimKind::xirq, 0, 0});
    if (n == "external reset") b.mcu.add_stimulus({t + 200, StimKind::reset, 0, 0});
    EXPECT_EQ(exchange(b, {0x42}), (Bytes{c.cause})) << c.name;
}

std::string stop_name(const ::testing::TestParamInfo<StopCase>& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(uint8_t(*p)) ? *p : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Monitor, Stops, ::testing::ValuesIn(stops), stop_name);

TEST(MonitorRun, MaskedIrqIsIgnored) {
    Board b = with_program({0x0E, 0x01, 0x01, 0x01, 0x20, 0xFC});
    load(b, 0xFFF2, {0x21, 0x00});
    b.mcu.add_stimulus({b.mcu.cycles() + 3, StimKind::irq, 0, 0});
    // Masked: the program keeps looping until the breakpoint at its end.
    Bytes r = exchange(b, {0x1F, 0x00, 0x11, 0x21, 0x00, 0x12, 0x20, 0x04, 0x42});
    EXPECT_EQ(r.back(), '3');
}

TEST(MonitorRun, WatchdogResetStopsAtTheResetEntry) {
    Board b = with_program({0x20, 0xFE});
    load(b, 0xFFFA, {0x23, 0x45});
    exchange(b, {0x19, 0x0A}); // unmask (reset), then trap
    b.mcu.regs.pc = 0x2000;
    EXPECT_EQ(exchange(b, {0x42}), (Bytes{'D'}));
    EXPECT_EQ(b.mcu.regs.pc, 0x2345);
}

TEST(MonitorTrace, MovesTimeOnWhileATrappedIrqIsPending) {
    // $2000 CLI, 80 NOPs, BRA *; IRQ trapped, breakpoint 2 on the BRA.
    std::vector<uint8_t> code = {0x0E};
    code.insert(code.end(), 80, 0x01);
    code.insert(code.end(), {0x20, 0xFE});
    Board b = fresh_board();
    for (size_t i = 0; i < code.size(); ++i) b.mcu.poke(uint16_t(0x2000 + i), code[i]);
    b.mcu.regs.pc = 0x2000;
    exchange(b, {0x1F, 0xFF, 0x11, 0x20, 0x51});
    uint64_t t = b.mcu.cycles();
    b.mcu.add_stimulus({t + 20, StimKind::irq, 0, 0}); // a 100-cycle pulse on IRQ
    b.mcu.add_stimulus({t + 120, StimKind::irq, 0, 1});
    EXPECT_EQ(exchange(b, {0x42}), (Bytes{'I'}));
    uint16_t pc = b.mcu.regs.pc;
    uint64_t c = b.mcu.cycles();
    EXPECT_EQ(exchange(b, {0x2C}), (Bytes{'Y'}));
    EXPECT_EQ(b.mcu.regs.pc, pc + 1) << "the trace executes the NOP";
    EXPECT_EQ(b.mcu.cycles(), c + 2);
    ScriptPort p;
    for (int i = 0; i < 60; ++i) p.put({0x2C});
    exchange(b, p);
    // The pulse is over: the next run goes on to the breakpoint.
    EXPECT_EQ(exchange(b, {0x42}), (Bytes{'2'}));
}

TEST(MonitorTrace, AStopRaisedByTheTraceAnswersTheNextRunFromPc) {
    struct Case { const char* what; std::vector<uint8_t> code; std::vector<int> setup; uint8_t cause; };
    const Case cases[] = {
        {"write violation", {0xB7, 0xE0, 0x00, 0x20, 0xFE}, {}, 'W'},
        {"hardware breakpoint on the write", {0xB7, 0x21, 0x80, 0x20, 0xFE}, {0x21, 0x21, 0x80, 0x00, 0x82}, 'H'},
    };
    for (const Case& k : cases) {
        for (bool other : {false, true}) {
            Board b = fresh_board();
            for (size_t i = 0; i < k.code.size(); ++i) b.mcu.poke(uint16_t(0x2000 + i), k.code[i]);
            b.mcu.regs.pc = 0x2000;
            ScriptPort s;
            for (int v : k.setup) s.in.push_back({RxKind::byte, uint8_t(v)});
            s.put({0x12, 0x20, 0x03}); // breakpoint 3 on the BRA
            exchange(b, s);
            // "Run from PC": trace, then run; with another command between
            // them the stop is forgotten and the run goes on.
            Bytes r = other ? exchange(b, {0x2C, 0x01, 0x42}) : exchange(b, {0x2C, 0x42});
            Bytes want = other ? Bytes{'Y', 'Y', '3'} : Bytes{'Y', k.cause};
            EXPECT_EQ(r, want) << k.what << (other ? " (a command between)" : "");
        }
    }
}

TEST(MonitorTrace, TraceLinesReachTheLogOneLineEachAtOnce) {
    char path[] = "/tmp/kvt-trace-log-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::FILE* log = fdopen(fd, "w");
    Board b = with_program({0x01, 0x01, 0x01, 0x20, 0xFE}); // NOP NOP NOP BRA *
    b.mcu.sci_out = {'H', 'I'};                              // SCI output without a line end
    ScriptPort p;
    p.put({0x31, 0x2C, 0x12, 0x20, 0x03, 0x42});
    MonitorConfig cfg;
    cfg.realtime = false;
    cfg.log = log;
    {
        Monitor mon(b, p, cfg);
        mon.serve();
    }
    // Read while the log is still open: every line is already written out.
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fclose(log);
    std::remove(path);
    EXPECT_EQ(p.out, (Bytes{0xFF, 'Y', 0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0x03, '3'}));
    EXPECT_EQ(text.substr(0, 3), "HI\n") << text;
    size_t lines = 0;
    for (size_t at = 0; (at = text.find("TRACE ", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 4u) << text; // the trace; the run's NOP, NOP and the BRA it stops at
    EXPECT_NE(text.find(" 2000 01              NOP                    A="), std::string::npos) << text;
    EXPECT_NE(text.find(" 2002 01              NOP "), std::string::npos) << text;
    EXPECT_NE(text.find(" 2003 20 FE           BRA   $2003            A="), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
}

TEST(MonitorEprom, ProgramOnlyClearsBits) {
    Board b = fresh_board();
    Bytes r = exchange(b, {0x04, 0x0C,                                          // clean, blank?
                           0x05, 0x00, 0x01, 0xE0, 0x00, 0x12, 0x34, 0x00, 0xFF, // download
                           0x0F, 0x0E, 0x0C});                                   // program, verify, blank?
    EXPECT_EQ(r, (Bytes{'Y', 'Y', 'Y', 'Y', 'Y', 'Y', 'N'}));
    EXPECT_EQ(b.mon.eprom[0xE000 - eprom_base], 0x12);
    EXPECT_EQ(b.mon.eprom[0xE001 - eprom_base], 0x34);
    // $12 -> $FF needs bits set: programming cannot do it.
    r = exchange(b, {0x05, 0x00, 0x01, 0xE0, 0x00, 0xFF, 0x00, 0xFF, 0x0F, 0x0E});
    EXPECT_EQ(r, (Bytes{'Y', 'Y', 'N', 'N'}));
    // $34 -> $30 only clears a bit.
    r = exchange(b, {0x05, 0x00, 0x01, 0xE0, 0x00, 0x12, 0x30, 0x00, 0xFF, 0x0F});
    EXPECT_EQ(r, (Bytes{'Y', 'Y', 'Y'}));
    EXPECT_EQ(b.mon.eprom[0xE001 - eprom_base], 0x30);
    // Load brings the EPROM into memory and counts as loaded.
    exchange(b, {0x04});
    r = exchange(b, {0x0D, 0x0E, 0x40, 0xE0, 0x00});
    ASSERT_EQ(r.size(), 2u + 130u);
    EXPECT_EQ(r[0], 'Y');
    EXPECT_EQ(r[1], 'Y');
    EXPECT_EQ(r[4], 0x12);
    EXPECT_EQ(r[5], 0x30);
    EXPECT_TRUE(b.mon.loaded.test(0xFFFF));
}

TEST(MonitorEprom, BreakAbortsProgrammingWithoutReply) {
    Board b = fresh_board();
    exchange(b, {0x04});
    for (unsigned a = 0xD000; a < 0xD100; ++a) b.mcu.poke(uint16_t(a), 0x00);
    ScriptPort p;
    p.put({0x0F});
    p.brk();
    p.put({0x01});
    EXPECT_EQ(exchange(b, p, 1.0), (Bytes{'Y'}));
    EXPECT_EQ(b.mon.eprom[0xFF], 0xFF) << "programming went on after the break";
}

} // namespace
} // namespace kvt::board::test
