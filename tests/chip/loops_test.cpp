// The two run loops agree: every fixture runs once on the fast loop (chained
// handlers, plain memory straight, everything else on the slow core) and
// once on the checking loop (an instruction budget too large to matter), and
// must end in the same state: registers, cycle and instruction counts, stop
// cause, SCI output and all of memory. Some fixtures also say what the state
// must be. The fixtures are the places where the fast loop leaves its fast
// path: operands in the register block or in absent memory, instructions
// wrapping around the top of memory, pushes into read-only memory and the
// register block, code that rewrites itself, interrupts opened by CLI,
// chains longer than the chain's window.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>

#include "asm_helper.h"
#include "bench/programs/mixed.h"
#include "chip/cpu.h"

namespace {

using namespace kvt::board;

void put(Mcu& m, uint16_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) m.poke(at++, b);
}
void vec(Mcu& m, Source s, uint16_t to) {
    m.poke(vector_of(s), uint8_t(to >> 8));
    m.poke(uint16_t(vector_of(s) + 1), uint8_t(to));
}
MemoryMap map_of(const char* text) {
    MemoryMap map;
    std::string err;
    EXPECT_TRUE(MemoryMap::parse(text, map, err)) << err;
    return map;
}

struct Fixture {
    const char* name;
    const char* map;                  // memory map text, or null for the default
    uint64_t cycles;                  // budget of the run
    std::function<void(Mcu&)> setup;  // code, registers, stimuli (after reset)
    std::function<void(Mcu&)> check;  // expected final state, or null
    int breakpoint = -1;              // address the run stops at, or -1
};

const Fixture fixtures[] = {
    // The long-running mixed program of the interpreter benchmark, with its
    // real-time interrupt.
    {"MixedProgramWithItsInterrupt", nullptr, 2000000,
     [](Mcu& m) {
         for (unsigned i = 0; i < sizeof mixed::code; ++i) m.poke(uint16_t(mixed::code_at + i), mixed::code[i]);
         vec(m, Source::rti, mixed::rti_isr);
         m.regs.pc = mixed::code_at;
     },
     nullptr},
    // JSR $3000 at $2000 with SP at its own last operand byte: the low byte
    // of the return address overwrites that operand in RAM, the high byte
    // falls on ROM. The jump still goes where the fetched operand said.
    {"JsrWhosePushOverwritesItsOperandAndHitsRom", "0 FFFF RAM\n2000 2001 ROM\n", 100,
     [](Mcu& m) {
         put(m, 0x2000, {0xBD, 0x30, 0x00});
         put(m, 0x3000, {0x20, 0xFE}); // BRA *
         m.regs.pc = 0x2000;
         m.regs.sp = 0x2002;
     },
     [](Mcu& m) {
         EXPECT_EQ(m.regs.pc, 0x3000);
         EXPECT_EQ(m.regs.sp, 0x2000);
         EXPECT_EQ(m.peek(0x2002), 0x03);
         EXPECT_EQ(m.peek(0x2001), 0x30);
     }},
    // LDAA $1000 whose last operand byte is just below the register block:
    // the next instruction would be fetched from the registers.
    {"InstructionEndingBelowTheRegisterBlock", nullptr, 1000,
     [](Mcu& m) {
         put(m, 0x0FFD, {0xB6, 0x10, 0x00});
         m.regs.pc = 0x0FFD;
         m.regs.a = 0x5A;
     },
     [](Mcu& m) {
         EXPECT_EQ(m.regs.pc, 0x1000);
         EXPECT_EQ(m.regs.a, m.peek(0x1000));
     },
     0x1000},
    // LDX #$12xx whose second operand byte is in absent memory ($FF).
    {"OperandInAbsentMemory", "0 7FFF RAM\n", 1000,
     [](Mcu& m) {
         put(m, 0x7FFE, {0xCE, 0x12});
         m.regs.pc = 0x7FFE;
     },
     [](Mcu& m) {
         EXPECT_EQ(m.regs.x, 0x12FF);
         EXPECT_EQ(m.regs.pc, 0x8001);
     },
     0x8001},
    // LDX #$1234 at $FFFE: its last operand byte is at $0000; BRA * after.
    {"InstructionWrappingAroundTheTop", "0 FFFF RAM\n", 1000,
     [](Mcu& m) {
         put(m, 0xFFFE, {0xCE, 0x12});
         put(m, 0x0000, {0x34, 0x20, 0xFE});
         m.regs.pc = 0xFFFE;
     },
     [](Mcu& m) {
         EXPECT_EQ(m.regs.x, 0x1234);
         EXPECT_EQ(m.regs.pc, 0x0001);
     }},
    // PSHX with SP at $1001: both bytes go to the register block; then PSHY
    // with SP in RAM again; BRA *.
    {"PushesIntoTheRegisterBlock", nullptr, 1000,
     [](Mcu& m) {
         put(m, 0x2000, {0x3C, 0x8E, 0x01, 0xFF, 0x18, 0x3C, 0x20, 0xFE});
         m.regs.pc = 0x2000;
         m.regs.sp = 0x1001;
         m.regs.x = 0x0A55;
         m.regs.y = 0x1234;
     },
     [](Mcu& m) {
         EXPECT_EQ(m.regs.sp, 0x01FD);
         EXPECT_EQ(m.peek16(0x01FE), 0x1234);
     }},
    // STAA puts INCA ($4C) where a NOP was, two instructions ahead.
    {"CodeThatRewritesItself", nullptr, 1000,
     [](Mcu& m) {
         put(m, 0x2000, {0x86, 0x4C, 0xB7, 0x20, 0x07, 0x86, 0x05, 0x01, 0x20, 0xFE});
         m.regs.pc = 0x2000;
     },
     [](Mcu& m) {
         EXPECT_EQ(m.regs.a, 6);
         EXPECT_EQ(m.regs.pc, 0x2008);
     }},
    // IRQ held low while I is set; CLI lets it in. The handler counts at $40
    // and returns with I set in the stacked CCR, so it runs once.
    {"CliOpensAPendingInterrupt", nullptr, 2000,
     [](Mcu& m) {
         put(m, 0x2000, {0x01, 0x01, 0x0E, 0x01, 0x20, 0xFE});
         // INC $40; TSX; LDAA 0,X; ORAA #$10; STAA 0,X; RTI
         put(m, 0x3000, {0x7C, 0x00, 0x40, 0x30, 0xA6, 0x00, 0x8A, 0x10, 0xA7, 0x00, 0x3B});
         vec(m, Source::irq, 0x3000);
         m.regs.pc = 0x2000;
         m.regs.sp = 0x01FF;
         m.regs.ccr = 0x10;
         Stimulus s;
         s.at = m.cycles();
         s.kind = StimKind::irq;
         s.value = 0;
         m.add_stimulus(s);
     },
     [](Mcu& m) {
         EXPECT_EQ(m.peek(0x40), 1);
         EXPECT_EQ(m.regs.pc, 0x2004);
     }},
    // Prebyte pages and an illegal opcode: LDY #1, INY, CPD #0 ($1A page),
    // LDX 0,Y ($CD page), then the illegal $18 $00, whose trap handler
    // counts at $41 and loops.
    {"PrebytePagesAndAnIllegalOpcode", nullptr, 1000,
     [](Mcu& m) {
         put(m, 0x2000, {0x18, 0xCE, 0x00, 0x01, 0x18, 0x08, 0x1A, 0x83, 0x00, 0x00,
                         0xCD, 0xEE, 0x00, 0x18, 0x00});
         put(m, 0x3000, {0x7C, 0x00, 0x41, 0x20, 0xFE});
         vec(m, Source::illegal, 0x3000);
         m.regs.pc = 0x2000;
         m.regs.sp = 0x01FF;
     },
     [](Mcu& m) {
         EXPECT_EQ(m.regs.y, 2);
         EXPECT_EQ(m.peek(0x41), 1);
         EXPECT_EQ(m.regs.pc, 0x3003);
     }},
    // BRA * for far longer than one chain runs: every instruction and cycle
    // is counted.
    {"ChainsLongerThanTheirWindow", nullptr, 12600000,
     [](Mcu& m) {
         put(m, 0x2000, {0x20, 0xFE});
         m.regs.pc = 0x2000;
     },
     nullptr},
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

struct Outcome {
    StopInfo stop;
    Regs regs;
    uint64_t cycles = 0, instructions = 0;
    CpuState state = CpuState::running;
    std::string sci;
};

Outcome run(Mcu& m, const Fixture& f, bool checking) {
    if (f.breakpoint >= 0) m.breakpoints[0] = f.breakpoint;
    RunLimits lim;
    lim.cycles = f.cycles;
    lim.stop_on_violation = false;
    if (checking) lim.instructions = uint64_t(1) << 40;
    Outcome o;
    uint64_t c0 = m.cycles(), i0 = m.instructions();
    o.stop = m.run(lim);
    o.regs = m.regs;
    o.cycles = m.cycles() - c0;
    o.instructions = m.instructions() - i0;
    o.state = m.state();
    o.sci = m.sci_out;
    return o;
}

void expect_same(Mcu& fast, const Outcome& a, Mcu& slow, const Outcome& b) {
    EXPECT_EQ(int(a.stop.cause), int(b.stop.cause));
    EXPECT_EQ(a.stop.address, b.stop.address);
    EXPECT_EQ(a.regs.a, b.regs.a);
    EXPECT_EQ(a.regs.b, b.regs.b);
    EXPECT_EQ(a.regs.x, b.regs.x);
    EXPECT_EQ(a.regs.y, b.regs.y);
    EXPECT_EQ(a.regs.sp, b.regs.sp);
    EXPECT_EQ(a.regs.pc, b.regs.pc);
    EXPECT_EQ(a.regs.ccr, b.regs.ccr);
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_EQ(a.instructions, b.instructions);
    EXPECT_EQ(int(a.state), int(b.state));
    EXPECT_EQ(a.sci, b.sci);
    int differ = 0;
    for (unsigned i = 0; i < 0x10000 && differ < 5; ++i) {
        uint16_t at = uint16_t(i);
        if (fast.peek(at) != slow.peek(at)) {
            ++differ;
            ADD_FAILURE() << "memory differs at $" << std::hex << i;
        }
    }
}

class LoopsAgree : public ::testing::TestWithParam<Fixture> {};

TEST_P(LoopsAgree, FastAndCheckingLoopEndAlike) {
    const Fixture& f = GetParam();
    BoardConfig cfg;
    if (f.map) cfg.map = map_of(f.map);
    Mcu fast(cfg), slow(cfg);
    for (Mcu* m : {&fast, &slow}) {
        m->reset();
        f.setup(*m);
    }
    Outcome a = run(fast, f, false);
    Outcome b = run(slow, f, true);
    expect_same(fast, a, slow, b);
    if (f.check) f.check(fast);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LoopsAgree, ::testing::ValuesIn(fixtures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoopsAgree, ALongChainCountsEveryInstruction) {
    Mcu m;
    m.reset();
    put(m, 0x2000, {0x20, 0xFE}); // BRA *: 3 cycles
    m.regs.pc = 0x2000;
    uint64_t c0 = m.cycles(), i0 = m.instructions();
    RunLimits lim;
    lim.cycles = 12600000;
    m.run(lim);
    EXPECT_EQ(m.cycles() - c0, 12600000u);
    EXPECT_EQ(m.instructions() - i0, 4200000u);
}

// The test programs, assembled by the peer assembler.
class ProgramLoopsAgree : public ::testing::TestWithParam<const char*> {};

TEST_P(ProgramLoopsAgree, FastAndCheckingLoopEndAlike) {
    if (!test::peer_tools_present()) GTEST_SKIP() << "m68hc11-as/ld/objcopy not installed (binutils-m68hc1x)";
    std::string err;
    auto obj = test::assemble(GetParam(), err);
    ASSERT_FALSE(obj.empty()) << err;
    BoardConfig cfg;
    if (std::string(GetParam()) == "cop") cfg.config_reg &= uint8_t(~0x04); // COP on
    Mcu fast(cfg), slow(cfg);
    for (Mcu* m : {&fast, &slow}) {
        ASSERT_TRUE(load_object(*m, obj, err)) << err;
        m->reset();
        m->trapped = bit(Source::swi);
    }
    Fixture f{GetParam(), nullptr, 300000, nullptr, nullptr};
    Outcome a = run(fast, f, false);
    Outcome b = run(slow, f, true);
    expect_same(fast, a, slow, b);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramLoopsAgree,
                         ::testing::Values("mac", "div16", "bcd", "bubble", "crc", "timer", "sci", "cop"));

} // namespace
