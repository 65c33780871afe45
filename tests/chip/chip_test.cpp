// Interrupts, resets, run control and peripherals of the simulated chip,
// on small hand-assembled fixtures.
#include <gtest/gtest.h>

#include <initializer_list>

#include "chip/cpu.h"
#include "chip/hc11regs.h"

namespace {

using namespace kvt::board;
namespace R = kvt::board::reg;

constexpr uint16_t REG = 0x1000;

void put(Mcu& m, uint16_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) m.poke(at++, b);
}
void vec(Mcu& m, Source s, uint16_t to) {
    m.poke(vector_of(s), uint8_t(to >> 8));
    m.poke(uint16_t(vector_of(s) + 1), uint8_t(to));
}
// A chip after reset with PC at $2000, SP $01FF and the given CCR.
Mcu& fresh(Mcu& m, uint8_t ccr = 0) {
    m.reset();
    m.regs.pc = 0x2000;
    m.regs.sp = 0x01FF;
    m.regs.ccr = ccr;
    return m;
}
StopInfo run_for(Mcu& m, uint64_t cycles) {
    RunLimits lim;
    lim.cycles = cycles;
    return m.run(lim);
}

// Which source the CPU takes when several are pending.
struct PriorityCase {
    const char* what;
    uint8_t ccr;      // condition codes
    uint8_t hprio;    // PSEL in HPRIO
    bool irq_low;     // IRQ pin asserted
    bool xirq_low;    // XIRQ pin asserted
    bool expect_any;  // an interrupt is taken
    Source expect;    // which one
};

TEST(Interrupts, PriorityAndMasking) {
    const PriorityCase cases[] = {
        {"IRQ first by default", 0x00, 0x05, true, false, true, Source::irq},
        {"then RTI before the timer", 0x00, 0x05, false, false, true, Source::rti},
        {"HPRIO raises OC1 above IRQ", 0x00, 0x0B, true, false, true, Source::oc1},
        {"HPRIO raises SCI", 0x00, 0x04, true, false, true, Source::sci},
        {"I masks every maskable source", 0x10, 0x05, true, false, false, Source::irq},
        {"XIRQ above all maskable ones", 0x00, 0x05, true, true, true, Source::xirq},
        {"XIRQ ignores I", 0x10, 0x05, false, true, true, Source::xirq},
        {"X masks XIRQ", 0x50, 0x05, false, true, false, Source::xirq},
    };
    for (const auto& c : cases) {
        Mcu m;
        fresh(m, 0x10); // HPRIO is written with I set
        m.write8(REG + R::HPRIO, c.hprio);
        m.regs.ccr = c.ccr;
        m.poke(REG + R::TMSK1, R::OC1F);
        m.poke(REG + R::TFLG1, R::OC1F);
        m.poke(REG + R::TMSK2, R::RTIF);
        m.poke(REG + R::TFLG2, R::RTIF);
        m.poke(REG + R::SCCR2, R::TIE); // TDRE is set after reset
        if (c.irq_low) m.add_stimulus({0, StimKind::irq, 0, 0});
        if (c.xirq_low) m.add_stimulus({0, StimKind::xirq, 0, 0});
        m.trapped = ~0u; // apply the stimuli, take nothing
        run_for(m, 0);
        Source s;
        bool any = m.next_interrupt(s);
        EXPECT_EQ(any, c.expect_any) << c.what;
        if (any && c.expect_any) {
            EXPECT_EQ(int(s), int(c.expect)) << c.what;
        }
    }
}

TEST(Interrupts, EntryStacksNineBytesAndSetsTheMasks) {
    Mcu m;
    fresh(m, 0x00);
    put(m, 0x2000, {0x01, 0x20, 0xFD}); // NOP; BRA *-1
    put(m, 0x3000, {0x20, 0xFE});       // handler: BRA *
    vec(m, Source::xirq, 0x3000);
    m.regs.a = 0x11, m.regs.b = 0x22, m.regs.x = 0x3344, m.regs.y = 0x5566;
    m.add_stimulus({100, StimKind::xirq, 0, 0});
    run_for(m, 200);
    EXPECT_EQ(m.regs.pc, 0x3000);
    EXPECT_EQ(m.regs.sp, 0x01F6);
    EXPECT_EQ(m.regs.ccr & (ccr::X | ccr::I), ccr::X | ccr::I);
    const uint8_t stacked[9] = {0x00, 0x22, 0x11, 0x33, 0x44, 0x55, 0x66};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(m.peek(uint16_t(0x01F7 + i)), stacked[i]) << i;
    uint16_t ret = m.peek16(0x01FE);
    EXPECT_TRUE(ret == 0x2000 || ret == 0x2001) << std::hex << ret;
}

TEST(Interrupts, TrappedSourceStopsBeforeStackingAndCanBeTakenLater) {
    Mcu m;
    fresh(m, 0x00);
    put(m, 0x2000, {0x20, 0xFE}); // BRA *
    vec(m, Source::irq, 0x3000);
    m.trapped = bit(Source::irq);
    m.add_stimulus({500, StimKind::irq, 0, 0});
    StopInfo si = run_for(m, 10000);
    EXPECT_EQ(int(si.cause), int(StopCause::trap));
    EXPECT_EQ(int(si.source), int(Source::irq));
    EXPECT_EQ(m.regs.sp, 0x01FF);
    EXPECT_GE(m.cycles(), 500u);
    EXPECT_LT(m.cycles(), 504u);
    m.take_interrupt(Source::irq);
    EXPECT_EQ(m.regs.pc, 0x3000);
    EXPECT_EQ(m.regs.sp, 0x01F6);
}

TEST(Interrupts, MaskedSourceIsNeverTaken) {
    Mcu m;
    fresh(m, 0x00);
    put(m, 0x2000, {0x20, 0xFE});
    vec(m, Source::irq, 0x3000);
    m.masked = bit(Source::irq);
    m.add_stimulus({10, StimKind::irq, 0, 0});
    run_for(m, 1000);
    EXPECT_EQ(m.regs.pc, 0x2000);
}

TEST(Interrupts, IrqEdgeModeLatchesOneFallingEdge) {
    Mcu m;
    m.option_at_reset = 0x10 | R::IRQE;
    fresh(m, 0x10);
    put(m, 0x2000, {0x0E, 0x20, 0xFE}); // CLI; BRA *
    put(m, 0x3000, {0x7C, 0x00, 0x00, 0x3B}); // INC $0000; RTI
    vec(m, Source::irq, 0x3000);
    m.add_stimuli({{100, StimKind::irq, 0, 0}, {5000, StimKind::irq, 0, 1}});
    run_for(m, 10000);
    EXPECT_EQ(m.peek(0), 1); // the line stays low, but only its edge counts
}

TEST(Interrupts, WaiStacksOnceAndWakesOnTheInterrupt) {
    Mcu m;
    fresh(m, 0x00);
    put(m, 0x2000, {0x3E, 0x3F});             // WAI; SWI
    put(m, 0x3000, {0x7C, 0x00, 0x00, 0x3B}); // INC $0000; RTI
    vec(m, Source::irq, 0x3000);
    m.trapped = bit(Source::swi);
    m.add_stimulus({10000, StimKind::irq, 0, 0});
    m.add_stimulus({10020, StimKind::irq, 0, 1});
    StopInfo si = run_for(m, 100000);
    EXPECT_EQ(int(si.cause), int(StopCause::trap));
    EXPECT_EQ(int(si.source), int(Source::swi));
    EXPECT_EQ(m.peek(0), 1);
    EXPECT_EQ(m.regs.sp, 0x01FF);
    EXPECT_EQ(m.regs.pc, 0x2001);
    // Woken at the IRQ, not before: WAI's 14 cycles, then waiting.
    EXPECT_GT(m.cycles(), 10000u);
    EXPECT_LT(m.cycles(), 10040u);
}

TEST(Interrupts, StopHaltsWhenSClearAndIrqWakesIt) {
    Mcu m;
    fresh(m, 0x00);
    put(m, 0x2000, {0xCF, 0x3F});             // STOP; SWI
    put(m, 0x3000, {0x7C, 0x00, 0x00, 0x3B}); // INC $0000; RTI
    vec(m, Source::irq, 0x3000);
    m.trapped = bit(Source::swi);
    StopInfo si = run_for(m, 100);
    EXPECT_EQ(int(si.cause), int(StopCause::stop));
    EXPECT_EQ(int(m.state()), int(CpuState::stopped));
    m.add_stimulus({m.cycles() + 50, StimKind::irq, 0, 0});
    m.add_stimulus({m.cycles() + 60, StimKind::irq, 0, 1});
    si = run_for(m, 100000);
    EXPECT_EQ(int(si.source), int(Source::swi));
    EXPECT_EQ(m.peek(0), 1);
}

// Illegal opcodes of every page trap through $FFF8; a trap stop leaves PC on
// the instruction, and the interrupt stacks the address of the opcode's
// first byte (prebyte included), as the chip does.
TEST(Interrupts, IllegalOpcodeTrapOnEveryPage) {
    const std::initializer_list<uint8_t> codes[] = {{0x41}, {0x00}, {0x18, 0x86}, {0x1A, 0x00}, {0xCD, 0x86}};
    for (auto code : codes) {
        Mcu m;
        fresh(m, 0x00);
        put(m, 0x2000, code);
        vec(m, Source::illegal, 0x3000);
        put(m, 0x3000, {0x20, 0xFE});
        m.trapped = bit(Source::illegal);
        StopInfo si = run_for(m, 1000);
        EXPECT_EQ(int(si.cause), int(StopCause::trap)) << int(*code.begin());
        EXPECT_EQ(int(si.source), int(Source::illegal));
        EXPECT_EQ(m.regs.pc, 0x2000);
        m.trapped = 0;
        run_for(m, 1000);
        EXPECT_EQ(m.regs.pc, 0x3000) << int(*code.begin());
        EXPECT_EQ(m.regs.sp, 0x01F6);
        EXPECT_EQ(m.peek16(0x01FE), 0x2000);
    }
}

TEST(Resets, CopTimesOutAfterItsPeriodUnlessServed) {
    struct { uint8_t option; uint64_t period; } rates[] = {{0x10, 32768}, {0x11, 4 * 32768}};
    for (auto r : rates) {
        BoardConfig cfg;
        cfg.config_reg = 0x0B; // NOCOP clear
        Mcu m(cfg);
        m.option_at_reset = r.option;
        fresh(m);
        put(m, 0x2000, {0x20, 0xFE});
        m.trapped = bit(Source::cop);
        StopInfo si = run_for(m, 10 * r.period);
        EXPECT_EQ(int(si.source), int(Source::cop));
        EXPECT_GE(m.cycles(), r.period);
        EXPECT_LT(m.cycles(), r.period + 4);
    }
    // Served with $55/$AA every 20000 cycles it never fires.
    BoardConfig cfg;
    cfg.config_reg = 0x0B;
    Mcu m(cfg);
    fresh(m);
    // LDAA #$55; STAA $103A; LDAA #$AA; STAA $103A; LDX #2850; DEX; BNE *-1; BRA start
    put(m, 0x2000, {0x86, 0x55, 0xB7, 0x10, 0x3A, 0x86, 0xAA, 0xB7, 0x10, 0x3A,
                    0xCE, 0x0B, 0x22, 0x09, 0x26, 0xFD, 0x20, 0xEE});
    m.trapped = bit(Source::cop);
    StopInfo si = run_for(m, 500000);
    EXPECT_EQ(int(si.cause), int(StopCause::cycles));
    // A COP reset restarts the chip at the COP vector.
    m.trapped = 0;
    vec(m, Source::cop, 0x2800);
    put(m, 0x2800, {0x20, 0xFE});
    m.poke(0x2000, 0x20);
    m.poke(0x2001, 0xFE); // stop serving
    m.regs.pc = 0x2000;
    run_for(m, 100000);
    EXPECT_EQ(m.regs.pc, 0x2800);
    EXPECT_EQ(m.regs.ccr & 0xD0, 0xD0);
}

TEST(Resets, ExternalResetAndClockMonitor) {
    Mcu m;
    fresh(m);
    vec(m, Source::reset, 0x2400);
    vec(m, Source::clock_monitor, 0x2600);
    put(m, 0x2000, {0x20, 0xFE});
    put(m, 0x2400, {0x20, 0xFE});
    put(m, 0x2600, {0x20, 0xFE});
    m.add_stimulus({100, StimKind::reset, 0, 0});
    run_for(m, 1000);
    EXPECT_EQ(m.regs.pc, 0x2400);
    // Clock failure without the clock monitor: the chip has no clock.
    m.add_stimulus({m.cycles() + 10, StimKind::clock_fail, 0, 0});
    StopInfo si = run_for(m, 1000);
    EXPECT_EQ(int(si.cause), int(StopCause::halted));
    // With CME set, a clock monitor reset.
    m.reset();
    m.write8(REG + R::OPTION, 0x10 | R::CME);
    m.regs.pc = 0x2000;
    m.add_stimulus({m.cycles() + 10, StimKind::clock_fail, 0, 0});
    run_for(m, 1000);
    EXPECT_EQ(m.regs.pc, 0x2600);
}

TEST(RunControl, BreakpointsHardwareBreakpointAndViolations) {
    Mcu m;
    fresh(m);
    // LDAA #1; STAA $50; STAA $D800; NOP; BRA *
    put(m, 0x2000, {0x86, 0x01, 0x97, 0x50, 0xB7, 0xD8, 0x00, 0x01, 0x20, 0xFE});
    m.breakpoints[2] = 0x2007;
    StopInfo si = run_for(m, 1000);
    EXPECT_EQ(int(si.cause), int(StopCause::write_violation));
    EXPECT_EQ(si.address, 0xD800);
    EXPECT_EQ(m.peek(0xD800), 0x00); // not written
    EXPECT_EQ(m.regs.pc, 0x2007);
    // The run from a breakpoint address does not stop there at once; the
    // breakpoint is met again only when reached.
    si = run_for(m, 1000);
    EXPECT_EQ(int(si.cause), int(StopCause::cycles));
    m.regs.pc = 0x2000;
    RunLimits lim;
    lim.cycles = 1000;
    lim.stop_on_violation = false;
    si = m.run(lim);
    EXPECT_EQ(int(si.cause), int(StopCause::breakpoint));
    EXPECT_EQ(si.index, 2);
    // Hardware breakpoint: a write of any data at $0050.
    m.breakpoints.fill(-1);
    m.hw_break = HwBreak{true, false, 0x0050, true, 0, access::write};
    m.regs.pc = 0x2000;
    si = run_for(m, 1000);
    EXPECT_EQ(int(si.cause), int(StopCause::hw_break));
    EXPECT_EQ(si.address, 0x0050);
    EXPECT_EQ(si.data, 0x01);
    EXPECT_EQ(m.regs.pc, 0x2004); // after the instruction that wrote
    // Fetch of opcode $01 (NOP) at any address.
    m.hw_break = HwBreak{true, true, 0, false, 0x01, access::fetch};
    m.regs.pc = 0x2000;
    lim.break_at_start = true;
    si = m.run(lim);
    EXPECT_EQ(int(si.cause), int(StopCause::hw_break));
    EXPECT_EQ(m.regs.pc, 0x2007);
    // Instruction budget.
    m.hw_break.enabled = false;
    m.regs.pc = 0x2000;
    lim.instructions = 2;
    si = m.run(lim);
    EXPECT_EQ(int(si.cause), int(StopCause::instructions));
    EXPECT_EQ(m.regs.pc, 0x2004);
}

TEST(Peripherals, TimerCounterPrescalerOverflowAndRti) {
    Mcu m;
    fresh(m);
    put(m, 0x2000, {0x20, 0xFE});
    m.write8(REG + R::TMSK2, 0x01); // prescaler 4, within the first 64 cycles
    uint64_t c0 = m.cycles();
    run_for(m, 4000);
    uint16_t tcnt = m.peek16(REG + R::TCNT);
    EXPECT_NEAR(double(tcnt), double(m.cycles() - c0) / 4, 2);
    EXPECT_EQ(m.peek(REG + R::TFLG2) & (R::RTIF | R::TOF), 0); // RTI period 8192 not yet over
    run_for(m, 8192 - 4000 + 10);
    EXPECT_EQ(m.peek(REG + R::TFLG2) & R::RTIF, R::RTIF);
    m.write8(REG + R::TFLG2, R::RTIF); // write 1 to clear
    EXPECT_EQ(m.peek(REG + R::TFLG2) & R::RTIF, 0);
    // The counter wraps after 65536 ticks of 4 cycles: TOF.
    run_for(m, 65536 * 4 - m.cycles() + c0 + 8);
    EXPECT_EQ(m.peek(REG + R::TFLG2) & R::TOF, R::TOF);
    EXPECT_LT(m.peek16(REG + R::TCNT), 8);
    // The prescaler is time-protected: a late write leaves it as it is.
    m.write8(REG + R::TMSK2, 0x03);
    EXPECT_EQ(m.peek(REG + R::TMSK2) & 3, 1);
}

TEST(Peripherals, InputCapturePulseAccumulatorSciAndSpi) {
    Mcu m;
    fresh(m);
    put(m, 0x2000, {0x20, 0xFE});
    m.poke(REG + R::TCTL2, 0x10);            // IC1 on rising edges
    m.poke(REG + R::PACTL, R::PAEN);         // PA event counting, falling edges
    m.poke(REG + R::SCCR2, R::RE);
    m.add_stimuli({{1000, StimKind::pin, 2, 1},
                   {2000, StimKind::pin, 7, 1}, {2100, StimKind::pin, 7, 0},
                   {2200, StimKind::pin, 7, 1}, {2300, StimKind::pin, 7, 0},
                   {3000, StimKind::sci_rx, 0, 'A'}, {3000, StimKind::sci_rx, 0, 'B'}});
    run_for(m, 10000);
    EXPECT_EQ(m.peek(REG + R::TFLG1) & R::IC1F, R::IC1F);
    EXPECT_NEAR(double(m.peek16(REG + R::TIC1)), 1000.0, 4);
    EXPECT_EQ(m.peek(REG + R::PACNT), 2);
    EXPECT_EQ(m.peek(REG + R::TFLG2) & R::PAIF, R::PAIF);
    // Two bytes arrived, the second while the first was unread: overrun.
    EXPECT_EQ(m.peek(REG + R::SCSR) & (R::RDRF | R::OR), R::RDRF | R::OR);
    EXPECT_EQ(m.read8(REG + R::SCSR) & R::RDRF, R::RDRF);
    EXPECT_EQ(m.read8(REG + R::SCDR), 'A');
    EXPECT_EQ(m.peek(REG + R::SCSR) & R::RDRF, 0);
    // SPI master transfer at E/2: complete after 16 cycles.
    m.write8(REG + R::SPCR, R::SPE | R::MSTR);
    m.spi_in = 0x5A;
    m.write8(REG + R::SPDR, 0x33);
    uint64_t c0 = m.cycles();
    EXPECT_EQ(m.peek(REG + R::SPSR) & R::SPIF, 0);
    run_for(m, 16);
    EXPECT_GE(m.cycles() - c0, 16u);
    EXPECT_EQ(m.read8(REG + R::SPSR) & R::SPIF, R::SPIF);
    EXPECT_EQ(m.read8(REG + R::SPDR), 0x5A);
    EXPECT_EQ(m.peek(REG + R::SPSR) & R::SPIF, 0);
}

TEST(Memory, InitMovesRegistersAndRamOnlyEarly) {
    Mcu m;
    fresh(m);
    m.poke(0x0010, 0x77);
    m.write8(REG + R::INIT, 0x23); // RAM at $2000, registers at $3000
    EXPECT_EQ(m.reg_base(), 0x3000);
    EXPECT_EQ(m.ram_base(), 0x2000);
    EXPECT_EQ(m.peek(0x2010), 0x77);
    EXPECT_EQ(m.peek(0x3000 + R::INIT), 0x23);
    EXPECT_EQ(int(m.kind_at(0xD000)), int(MemKind::rom));
    run_for(m, 100);
    m.write8(0x3000 + R::INIT, 0x01); // too late: ignored
    EXPECT_EQ(m.reg_base(), 0x3000);
}

TEST(Stimuli, TextFormatAndItsErrors) {
    std::vector<Stimulus> v;
    std::string err;
    ASSERT_TRUE(parse_stimuli("# test\n100 irq low\n+50 irq high\n200 pa7 1\n300 rx $41 \"B#\" 13\n"
                              "400 reset\n500 clockfail\n",
                              v, err)) << err;
    ASSERT_EQ(v.size(), 9u);
    EXPECT_EQ(v[1].at, 150u);
    EXPECT_EQ(int(v[2].kind), int(StimKind::pin));
    EXPECT_EQ(v[2].pin, 7);
    EXPECT_EQ(v[3].value, 0x41);
    EXPECT_EQ(v[4].value, 'B');
    EXPECT_EQ(v[5].value, '#');
    EXPECT_EQ(v[6].value, 13);
    for (const char* bad : {"100 irq maybe\n", "x irq low\n", "100 fly\n", "100 rx 300\n", "200 reset\n100 reset\n",
                            "100 rx \"abc\n", "100 pa8 1\n"}) {
        std::vector<Stimulus> w;
        EXPECT_FALSE(parse_stimuli(bad, w, err)) << bad;
        EXPECT_NE(err.find("line"), std::string::npos) << err;
    }
}

TEST(ObjectFile, LoadsBlocksAndRejectsDamagedFiles) {
    // Header T=7; bytes 01 02 03; blocks (0,0) and ($F800,3).
    std::vector<uint8_t> ok = {7, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0x00, 0xF8, 3, 0};
    Mcu m;
    std::string err;
    int32_t first = 0;
    ASSERT_TRUE(load_object(m, ok, err, &first)) << err;
    EXPECT_EQ(first, 0xF800);
    EXPECT_EQ(m.peek(0xF800), 1);
    EXPECT_EQ(m.peek(0xF802), 3);
    const std::vector<uint8_t> bad[] = {
        {7, 0, 0},                                    // too short
        {99, 0, 0, 0, 1, 2, 3},                       // table beyond the end
        {7, 0, 0, 0, 1, 2, 3, 0x00, 0xF8, 4, 0},      // more bytes than stored
    };
    for (const auto& f : bad) {
        Mcu n;
        EXPECT_FALSE(load_object(n, f, err));
        EXPECT_EQ(n.peek(0xF800), 0) << "nothing loaded from a damaged file";
    }
}

} // namespace
