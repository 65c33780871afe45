// Interpreter speed: emulated E-clock cycles per second of host time, on the
// mixed program of bench/programs/mixed.s (its bytes in mixed.h) with its
// real-time interrupt running.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/programs/mixed.h"
#include "chip/cpu.h"

namespace {

using namespace kvt::board;
using namespace kvt::board::mixed;

void load(Mcu& m) {
    for (unsigned i = 0; i < sizeof code; ++i) m.poke(uint16_t(code_at + i), code[i]);
    m.poke(0xFFF0, rti_isr >> 8);
    m.poke(0xFFF1, rti_isr & 0xFF);
    m.poke(0xFFFE, code_at >> 8);
    m.poke(0xFFFF, code_at & 0xFF);
    m.reset();
}

// Runs the program `st.range(0)` E-cycles per iteration, with a software
// breakpoint at `breakpoint` unless it is -1.
void run_mixed(benchmark::State& st, int32_t breakpoint) {
    Mcu m;
    load(m);
    m.breakpoints[0] = breakpoint;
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

// Plain run: no breakpoints.
void BM_MixedProgram(benchmark::State& st) { run_mixed(st, -1); }
BENCHMARK(BM_MixedProgram)->Arg(100000000)->Unit(benchmark::kMillisecond);

// The same with a software breakpoint set that is never reached: the fast
// loop still runs, the breakpoint being an attribute bit of its address.
void BM_MixedProgramWithBreakpoint(benchmark::State& st) { run_mixed(st, 0xC000); }
BENCHMARK(BM_MixedProgramWithBreakpoint)->Arg(100000000)->Unit(benchmark::kMillisecond);

// Single steps, as a trace on conditional run or a debugger's trace makes
// them: one run call per instruction, with and without a breakpoint set
// (the attribute bits are rebuilt only when the breakpoints change).
void step_mixed(benchmark::State& st, int32_t breakpoint) {
    Mcu m;
    load(m);
    m.breakpoints[0] = breakpoint;
    uint64_t steps = 0;
    for (auto _ : st) {
        m.step();
        ++steps;
    }
    st.counters["steps/s"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
}
void BM_Steps(benchmark::State& st) { step_mixed(st, -1); }
BENCHMARK(BM_Steps);
void BM_StepsWithBreakpoint(benchmark::State& st) { step_mixed(st, 0xC000); }
BENCHMARK(BM_StepsWithBreakpoint);

} // namespace

BENCHMARK_MAIN();
