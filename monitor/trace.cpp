// The trace line: bytes read with the debug access (no side effects on the
// peripherals), decoded by the disassembler.
#include "monitor/trace.h"

#include <cinttypes>
#include <cstdio>

#include "disasm/disasm.h"

namespace kvt::board {

std::string trace_line(Mcu& m) {
    const Regs& r = m.regs;
    uint8_t code[5];
    for (int i = 0; i < 5; ++i) code[i] = m.peek(uint16_t(r.pc + i));
    disasm::Insn in = disasm::decode(code, r.pc);
    char bytes[16] = "";
    for (int i = 0, at = 0; i < in.len; ++i) at += std::snprintf(bytes + at, sizeof bytes - at, i ? " %02X" : "%02X", code[i]);
    char line[160];
    std::snprintf(line, sizeof line,
                  "TRACE %10" PRIu64 " %04X %-14s  %-22s A=%02X B=%02X X=%04X Y=%04X SP=%04X CCR=%02X", m.cycles(),
                  r.pc, bytes, in.text().c_str(), r.a, r.b, r.x, r.y, r.sp, r.ccr);
    return line;
}

} // namespace kvt::board
