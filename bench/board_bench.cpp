// Interpreter speed: emulated E-clock cycles per second of host time, on the
// mixed program of bench/programs/mixed.s (its bytes below, as m68hc11-as
// assembles them) with its real-time interrupt running.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "board/cpu.h"

namespace {

using namespace kvt::board;

constexpr uint8_t code[] = {
    0x8E, 0x01, 0xFF, 0x86, 0x40, 0xB7, 0x10, 0x24, 0x0E, 0x18, 0xCE, 0x00, 0x40, 0xCE, 0x00,
    0x80, 0xA6, 0x00, 0x8B, 0x03, 0xA7, 0x00, 0x18, 0xE6, 0x00, 0x3D, 0xD3, 0x10, 0xDD, 0x10,
    0x8D, 0x16, 0x1F, 0x00, 0x01, 0x03, 0x18, 0x63, 0x01, 0x08, 0x18, 0x09, 0x26, 0xE4, 0xDC,
    0x10, 0xCE, 0x00, 0x07, 0x02, 0xDF, 0x12, 0x20, 0xD3, 0x3C, 0xDE, 0x12, 0x08, 0xDF, 0x12,
    0x38, 0x39, 0x86, 0x40, 0xB7, 0x10, 0x25, 0x7C, 0x00, 0x14, 0x3B,
};
constexpr uint16_t code_at = 0xD000;
constexpr uint16_t rti_isr = 0xD03E;

void load(Mcu& m) {
    for (unsigned i = 0; i < sizeof code; ++i) m.poke(uint16_t(code_at + i), code[i]);
    m.poke(0xFFF0, rti_isr >> 8);
    m.poke(0xFFF1, rti_isr & 0xFF);
    m.poke(0xFFFE, code_at >> 8);
    m.poke(0xFFFF, code_at & 0xFF);
    m.reset();
}

// Plain run: no breakpoints, the fast loop.
void BM_MixedProgram(benchmark::State& st) {
    Mcu m;
    load(m);
    RunLimits lim;
    lim.cycles = uint64_t(st.range(0));
    uint64_t total = 0;
    for (auto _ : st) {
        uint64_t c0 = m.cycles();
        m.run(lim);
        total += m.cycles() - c0;
    }
    st.counters["Ecycles/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    st.counters["interrupts"] = double(m.peek(0x14));
}
BENCHMARK(BM_MixedProgram)->Arg(100000000)->Unit(benchmark::kMillisecond);

// The same with a software breakpoint set that is never reached: the loop
// variant that checks breakpoints before every instruction.
void BM_MixedProgramWithBreakpoint(benchmark::State& st) {
    Mcu m;
    load(m);
    m.breakpoints[0] = 0xC000;
    RunLimits lim;
    lim.cycles = uint64_t(st.range(0));
    uint64_t total = 0;
    for (auto _ : st) {
        uint64_t c0 = m.cycles();
        m.run(lim);
        total += m.cycles() - c0;
    }
    st.counters["Ecycles/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixedProgramWithBreakpoint)->Arg(100000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
