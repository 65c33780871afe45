// Whole programs assembled by the peer assembler, run on the simulated
// board until their SWI, with their expected final state; and the same
// through the hc11sim command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "asm_helper.h"
#include "board/cpu.h"

namespace {

using namespace kvt::board;
using test::assemble;

struct Program {
    const char* name;                     // tests/board/programs/NAME.s
    bool cop;                             // COP enabled (CONFIG NOCOP clear)
    uint64_t budget;                      // E-cycles allowed
    std::function<void(Mcu&)> check;      // expected final state
};

const Program programs[] = {
    {"mac", false, 10000, [](Mcu& m) {
         EXPECT_EQ(m.peek(0), 0x02);
         EXPECT_EQ(m.peek16(1), 0x9573); // 169331
     }},
    {"div16", false, 20000, [](Mcu& m) {
         EXPECT_EQ(m.peek16(0), 0x1C71); // 65534 / 9
         EXPECT_EQ(m.peek16(2), 0x0005);
         EXPECT_EQ(m.peek16(4), 0x1C71);
         EXPECT_EQ(m.peek16(6), 0x0005);
     }},
    {"bcd", false, 100000, [](Mcu& m) { EXPECT_EQ(m.peek16(0), 0x1234); }},
    {"bubble", false, 100000, [](Mcu& m) {
         const uint8_t sorted[16] = {0x00, 0x01, 0x02, 0x05, 0x10, 0x3a, 0x42, 0x42,
                                     0x64, 0x7f, 0x80, 0x93, 0x99, 0xc3, 0xee, 0xff};
         for (int i = 0; i < 16; ++i) EXPECT_EQ(m.peek(uint16_t(0x20 + i)), sorted[i]) << i;
     }},
    {"crc", false, 100000, [](Mcu& m) {
         EXPECT_EQ(m.regs.d(), 0x29B1);
         EXPECT_EQ(m.peek16(0), 0x29B1);
     }},
    {"timer", false, 100000, [](Mcu& m) {
         EXPECT_EQ(m.peek(0), 10);
         // Ten periods of 1000 ticks at E/1, plus the start-up.
         EXPECT_GE(m.cycles(), 10000u);
         EXPECT_LT(m.cycles(), 10300u);
     }},
    {"sci", false, 100000, [](Mcu& m) { EXPECT_EQ(m.sci_out, "HELLO, WORLD\r\n"); }},
    {"cop", true, 1000000, [](Mcu& m) {
         EXPECT_EQ(m.peek(0), 5);    // rounds served before the program hung
         EXPECT_EQ(m.peek(1), 0xC0); // the COP failure vector was taken
         // Five rounds of about 21000 cycles, then one COP period of 2^15.
         EXPECT_GT(m.cycles(), 5u * 21000 + 32768 - 200);
         EXPECT_LT(m.cycles(), 5u * 21100 + 32768 + 200);
     }},
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

class ProgramTest : public ::testing::TestWithParam<Program> {};

TEST_P(ProgramTest, RunsToItsSwiWithTheExpectedState) {
    const Program& p = GetParam();
    if (!test::peer_tools_present()) GTEST_SKIP() << "m68hc11-as/ld/objcopy not installed (binutils-m68hc1x)";
    std::string err;
    auto obj = assemble(p.name, err);
    ASSERT_FALSE(obj.empty()) << err;
    BoardConfig cfg;
    if (p.cop) cfg.config_reg &= uint8_t(~0x04);
    Mcu m(cfg);
    ASSERT_TRUE(load_object(m, obj, err)) << err;
    m.reset();
    m.trapped = bit(Source::swi) | bit(Source::illegal);
    RunLimits lim;
    lim.cycles = p.budget;
    StopInfo si = m.run(lim);
    ASSERT_EQ(int(si.cause), int(StopCause::trap)) << "stopped at PC " << std::hex << m.regs.pc;
    ASSERT_EQ(int(si.source), int(Source::swi));
    p.check(m);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTest, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

std::string run_sim(const std::string& args, int& status) {
    std::string cmd = std::string("'") + KVT_HC11SIM + "' " + args + " 2>&1";
    FILE* f = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (f && fgets(buf, sizeof buf, f)) out += buf;
    status = f ? pclose(f) : -1;
    return out;
}

TEST(Hc11simRun, PrintsStopCauseRegistersCyclesSciOutputAndDumps) {
    if (!test::peer_tools_present()) GTEST_SKIP() << "m68hc11-as/ld/objcopy not installed (binutils-m68hc1x)";
    std::string err;
    auto obj = assemble("sci", err);
    ASSERT_FALSE(obj.empty()) << err;
    std::string path = test::write_temp(obj, ".OBJ");
    int st = 0;
    std::string out = run_sim("run '" + path + "' --dump 1000-1001 --dump D000-D002", st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_NE(out.find("START $D000"), std::string::npos) << out;
    EXPECT_NE(out.find("STOPPED: SWI AT $D025"), std::string::npos) << out;
    EXPECT_NE(out.find("SCI=\"HELLO, WORLD\\r\\n\""), std::string::npos) << out;
    EXPECT_NE(out.find("SXHINZVC=110"), std::string::npos) << out;
    EXPECT_NE(out.find("D000: 8E 01 FF"), std::string::npos) << out;
    EXPECT_NE(out.find("CYCLES="), std::string::npos) << out;
}

TEST(Hc11simRun, CycleBudgetAndUntilAddressStopTheRun) {
    if (!test::peer_tools_present()) GTEST_SKIP() << "m68hc11-as/ld/objcopy not installed (binutils-m68hc1x)";
    std::string err;
    auto obj = assemble("cop", err);
    ASSERT_FALSE(obj.empty()) << err;
    std::string path = test::write_temp(obj, ".OBJ");
    int st = 0;
    std::string out = run_sim("run '" + path + "' --cycles 5000", st);
    EXPECT_NE(out.find("STOPPED: CYCLE BUDGET USED"), std::string::npos) << out;
    out = run_sim("run '" + path + "' --until D00B", st);
    EXPECT_NE(out.find("STOPPED: ADDRESS $D00B REACHED"), std::string::npos) << out;
    EXPECT_NE(out.find("PC=D00B"), std::string::npos) << out;
}

TEST(Hc11simRun, RejectsBadInputWithAMessage) {
    int st = 0;
    std::string out = run_sim("run /nonexistent/PROG.OBJ", st);
    EXPECT_NE(st, 0);
    EXPECT_NE(out.find("cannot read"), std::string::npos) << out;
    std::string bad = test::write_temp({0x40, 0, 0, 0, 1, 2}, ".OBJ");
    out = run_sim("run '" + bad + "'", st);
    EXPECT_NE(st, 0);
    EXPECT_NE(out.find("damaged"), std::string::npos) << out;
    out = run_sim("run '" + bad + "' --cycles x", st);
    EXPECT_NE(st, 0);
    EXPECT_NE(out.find("bad argument"), std::string::npos) << out;
}

} // namespace
