// The trace line of one instruction, as `hc11sim run --trace` prints it and
// the monitor's trace on conditional run writes it to the board's log: the
// chip's state as the instruction starts, and the instruction.
//
//   TRACE       1234 D004 18 CE 10 00     LDY   #$1000           A=00 B=00 X=0000 Y=0000 SP=01FF CCR=D0
//
// E-cycles since power-on, PC, the instruction's bytes, its disassembly,
// then the registers before it runs.
#pragma once

#include <string>

#include "chip/cpu.h"

namespace kvt::board {

std::string trace_line(Mcu& m);

} // namespace kvt::board
