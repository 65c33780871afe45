// Whole programs assembled by the peer assembler, run on the simulated
// board until their SWI, with their expected final state; and the same
// through the hc11sim command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

#include "asm_helper.h"
#include "chip/cpu.h"
#include "chip/optable.h"

namespace {

using namespace kvt::board;
using test::assemble;

struct Program {
    const char* name;                     // tests/chip/programs/NAME.s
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

// A program of tests/chip/programs assembled by the peer tools into an
// object file; its path, or "" after a failure reported to the test.
std::string object_file(const char* name) {
    std::string err;
    auto obj = assemble(name, err);
    EXPECT_FALSE(obj.empty()) << err;
    return obj.empty() ? std::string() : test::write_temp(obj, ".OBJ");
}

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
    std::string path = object_file("sci");
    ASSERT_FALSE(path.empty());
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
    std::string path = object_file("cop");
    ASSERT_FALSE(path.empty());
    int st = 0;
    std::string out = run_sim("run '" + path + "' --cycles 5000", st);
    EXPECT_NE(out.find("STOPPED: CYCLE BUDGET USED"), std::string::npos) << out;
    out = run_sim("run '" + path + "' --until D00B", st);
    EXPECT_NE(out.find("STOPPED: ADDRESS $D00B REACHED"), std::string::npos) << out;
    EXPECT_NE(out.find("PC=D00B"), std::string::npos) << out;
}

// A trace line per instruction with the state as it starts: the E-cycles
// of each line are those of the line before plus the opcode table's count
// for the instruction there, the registers are those the instruction before
// left, and the last line is the instruction the run stops at.
TEST(Hc11simRun, TraceShowsEveryInstructionWithItsCyclesBytesAndRegisters) {
    if (!test::peer_tools_present()) GTEST_SKIP() << "m68hc11-as/ld/objcopy not installed (binutils-m68hc1x)";
    std::string path = object_file("sci");
    ASSERT_FALSE(path.empty());
    int st = 0;
    std::string out = run_sim("run '" + path + "' --trace", st);
    EXPECT_EQ(st, 0);
    EXPECT_NE(out.find("START $D000\nTRACE          0 D000 8E 01 FF        LDS   #$01FF           A=00 B=00 "
                       "X=0000 Y=0000 SP=0000 CCR=D0\nTRACE          3 D003 CE 10 00        LDX   #$1000           "
                       "A=00 B=00 X=0000 Y=0000 SP=01FF CCR=D0\n"),
              std::string::npos)
        << out.substr(0, 400);
    EXPECT_NE(out.find(" D017 1F 2E 80 FC     BRCLR $2E,X,#$80,$D017 "), std::string::npos);
    EXPECT_NE(out.find(" D00E 18 CE D0 26     LDY   #$D026 "), std::string::npos);
    std::istringstream in(out);
    std::string line, last;
    long prev_cycles = -1, lines = 0;
    int prev_cost = 0;
    while (std::getline(in, line)) {
        if (line.rfind("TRACE ", 0) != 0) continue;
        ++lines;
        long cycles = std::stol(line.substr(6, 10));
        unsigned b0 = std::stoul(line.substr(22, 2), nullptr, 16);
        bool pre = b0 == p18 || b0 == p1a || b0 == pcd;
        unsigned op = pre ? std::stoul(line.substr(25, 2), nullptr, 16) : b0;
        int row = decode_table.row[page_index(pre ? uint8_t(b0) : 0)][op];
        ASSERT_GE(row, 0) << line;
        if (prev_cycles >= 0) {
            ASSERT_EQ(cycles - prev_cycles, prev_cost) << line;
        }
        prev_cycles = cycles;
        prev_cost = op_rows[row].cycles;
        last = line;
    }
    EXPECT_GT(lines, 1000);  // the polling loops, every pass of them
    EXPECT_EQ(last.substr(17, 24), "D025 3F              SWI") << last;
    EXPECT_NE(out.find("STOPPED: SWI AT $D025\n"), std::string::npos);
    EXPECT_NE(out.find("CYCLES=" + std::to_string(prev_cycles) + " "), std::string::npos) << last;
}

// An illegal opcode ends the run, unless --illegal lets it take its vector.
TEST(Hc11simRun, AnIllegalOpcodeStopsOrTakesItsVector) {
    if (!test::peer_tools_present()) GTEST_SKIP() << "m68hc11-as/ld/objcopy not installed (binutils-m68hc1x)";
    std::string path = object_file("illegal");
    ASSERT_FALSE(path.empty());
    int st = 0;
    std::string out = run_sim("run '" + path + "'", st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_NE(out.find("STOPPED: ILLEGAL OPCODE AT $D005"), std::string::npos) << out;
    out = run_sim("run '" + path + "' --illegal", st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_NE(out.find("STOPPED: SWI AT $D00B"), std::string::npos) << out;
    EXPECT_NE(out.find("A=01 B=55"), std::string::npos) << out;
    EXPECT_NE(out.find("SP=01F6"), std::string::npos) << out; // the trap stacked 9 bytes
}

// The evaluation boards' wire from PA3 (OC5) to XIRQ, driven by a trace
// monitor written for the test: each trace ends after exactly one
// instruction of the program. Without the wire no trace ever ends.
TEST(Hc11simRun, ATraceThroughOc5WiredToXirq) {
    if (!test::peer_tools_present()) GTEST_SKIP() << "m68hc11-as/ld/objcopy not installed (binutils-m68hc1x)";
    std::string path = object_file("octrace");
    ASSERT_FALSE(path.empty());
    int st = 0;
    std::string out = run_sim("run '" + path + "' --wire PA3:XIRQ --cycles 200000 --dump 004E-0057", st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_NE(out.find("STOPPED: SWI"), std::string::npos) << out;
    size_t at = out.find("004E:");
    ASSERT_NE(at, std::string::npos) << out;
    unsigned b[10];
    ASSERT_EQ(std::sscanf(out.c_str() + at, "004E: %x %x %x %x %x %x %x %x %x %x", &b[0], &b[1], &b[2], &b[3], &b[4],
                          &b[5], &b[6], &b[7], &b[8], &b[9]),
              10)
        << out;
    unsigned user = b[0] << 8 | b[1];
    // LDAA # (2 bytes), LDX # (3), MUL (1, ten cycles), STD extended (3).
    const unsigned want[] = {user + 2, user + 5, user + 6, user + 9};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b[2 + 2 * i] << 8 | b[3 + 2 * i], want[i]) << "trace " << i << "\n" << out;
    out = run_sim("run '" + path + "' --cycles 200000", st);
    EXPECT_NE(out.find("STOPPED: CYCLE BUDGET USED"), std::string::npos) << out;
    // A wire the board does not have is refused.
    out = run_sim("run '" + path + "' --wire pa4:xirq", st);
    EXPECT_NE(st, 0);
    EXPECT_NE(out.find("bad argument --wire pa4:xirq"), std::string::npos) << out;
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
