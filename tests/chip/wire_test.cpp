// The board's wires between the chip's pins: RxD to XIRQ through an RC
// delay (a break pulls XIRQ low, and PD0 reads the line), PA3 to XIRQ
// driven by OC5, and a pin with several drivers low when any is low.
#include <gtest/gtest.h>

#include "chip/cpu.h"
#include "chip/hc11regs.h"

namespace {

using namespace kvt::board;
namespace R = kvt::board::reg;

constexpr uint16_t REG = 0x1000;

// A chip spinning on BRA * at $2000 with X clear (XIRQ reaches the CPU),
// the SCI at 9600 from 8 MHz with its receiver on, XIRQ trapped.
Mcu& spinning(Mcu& m, uint8_t wires) {
    m.reset();
    m.wires = wires;
    m.poke(0x2000, 0x20);
    m.poke(0x2001, 0xFE);
    m.regs.pc = 0x2000;
    m.regs.sp = 0x01FF;
    m.regs.ccr = 0x90;
    m.poke(REG + R::BAUD, 0x30);
    m.poke(REG + R::SCCR2, R::TE | R::RE);
    m.trapped = bit(Source::xirq);
    return m;
}

StopInfo run_for(Mcu& m, uint64_t cycles) {
    RunLimits lim;
    lim.cycles = cycles;
    return m.run(lim);
}

TEST(Wires, ABreakPullsXirqLowThroughTheRcDelayAndPd0ReadsTheLine) {
    for (bool wired : {false, true}) {
        Mcu m;
        spinning(m, wired ? wire::rxd_xirq : 0);
        const uint64_t ct = m.sci_char_cycles();
        EXPECT_EQ(m.read8(REG + R::PORTD) & 1, 1);
        Stimulus s;
        s.at = m.cycles() + 100;
        s.kind = StimKind::sci_break;
        m.add_stimulus(s);
        // Before the RC delay has passed, only the line is low.
        StopInfo si = run_for(m, 100 + ct);
        EXPECT_EQ(int(si.cause), int(StopCause::cycles));
        EXPECT_EQ(m.read8(REG + R::PORTD) & 1, 0) << "wired " << wired;
        si = run_for(m, ct);
        if (wired) {
            EXPECT_EQ(int(si.cause), int(StopCause::trap));
            EXPECT_EQ(int(si.source), int(Source::xirq));
            EXPECT_GE(m.cycles(), s.at + ct * rc_delay_halves / 2);
            EXPECT_LE(m.cycles(), s.at + ct * rc_delay_halves / 2 + 8);
        } else {
            EXPECT_EQ(int(si.cause), int(StopCause::cycles));
        }
        // When the break ends the line and XIRQ are high again.
        m.regs.ccr |= 0x40; // XIRQ masked meanwhile
        si = run_for(m, ct * break_chars);
        EXPECT_EQ(int(si.cause), int(StopCause::cycles)) << "wired " << wired;
        EXPECT_EQ(m.read8(REG + R::PORTD) & 1, 1);
        m.regs.ccr = 0x90;
        EXPECT_EQ(int(run_for(m, 1000).cause), int(StopCause::cycles)) << "wired " << wired;
    }
}

TEST(Wires, Pa3DrivesXirqOnlyAsAnOutputAndAnyLowDriverWins) {
    Mcu m;
    spinning(m, wire::pa3_xirq);
    // PA3 an input (no OC5 action, DDRA3 clear): the wire's pull-up.
    EXPECT_EQ(int(run_for(m, 1000).cause), int(StopCause::cycles));
    // OC5 set to clear PA3 at its compare: XIRQ low from that cycle.
    m.poke(REG + R::TCTL1, 0x03);
    m.write8(REG + R::CFORC, 0x08); // PA3 high now
    m.poke(REG + R::TCTL1, 0x02);
    uint16_t at = uint16_t(m.peek16(REG + R::TCNT) + 500);
    m.poke(REG + R::TI4O5, uint8_t(at >> 8));
    m.poke(REG + R::TI4O5 + 1, uint8_t(at));
    uint64_t c0 = m.cycles();
    StopInfo si = run_for(m, 2000);
    EXPECT_EQ(int(si.cause), int(StopCause::trap));
    EXPECT_EQ(int(si.source), int(Source::xirq));
    EXPECT_NEAR(double(m.cycles() - c0), 500.0, 6.0);
    // PA3 high again, but a stimulus holds XIRQ low: still low.
    m.write8(REG + R::CFORC, 0x08);
    m.poke(REG + R::TCTL1, 0x03);
    m.write8(REG + R::CFORC, 0x08);
    EXPECT_EQ(int(run_for(m, 100).cause), int(StopCause::cycles));
    Stimulus s;
    s.at = m.cycles() + 10;
    s.kind = StimKind::xirq;
    s.value = 0;
    m.add_stimulus(s);
    EXPECT_EQ(int(run_for(m, 100).source), int(Source::xirq));
}

TEST(Wires, NamesAreTheTablesInEitherCase) {
    uint8_t b = 0;
    EXPECT_TRUE(find_wire("pa3:xirq", b));
    EXPECT_EQ(b, wire::pa3_xirq);
    EXPECT_TRUE(find_wire("RxD:XIRQ", b));
    EXPECT_EQ(b, wire::rxd_xirq);
    for (const char* bad : {"", "pa3", "xirq:pa3", "pa3:xirq ", "pa3:irq"}) EXPECT_FALSE(find_wire(bad, b)) << bad;
}

} // namespace
