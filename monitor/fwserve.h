// `hc11sim serve --firmware`: the chip runs a monitor of its own, booted
// from an image in its memory, and the chip's SCI is the serial line. The
// simulation keeps the board's 2 MHz E clock in real time, so the line
// carries bytes at the rate the firmware programmed into the SCI (9615 baud
// for "9600" from an 8 MHz crystal) in both directions: bytes from the host
// reach the receiver one character time apart, and a firmware that reads
// too slowly gets the overruns a real SCI has.
#pragma once


#include <cstdint>
#include <string>
#include <vector>

#include "chip/cpu.h"
#include "monitor/link.h"

namespace kvt::board {

// The board of a monitor on a real chip: external RAM $0000-$7FFF (under the
// internal RAM and the register block), the monitor's ROM $E000-$FFFF with
// the vectors, nothing else.
MemoryMap firmware_map();

// Loads an image (object file, S-records or Intel HEX) into the chip's memory.
// False with a message when it is not a readable image.
bool load_image(Mcu& m, const std::vector<uint8_t>& file, std::string& err);

// The line rate the SCI's BAUD and SCCR1 registers give, in bits/s.
uint32_t sci_baud(Mcu& m);

// Runs the chip with its SCI on `link` until the link closes or `quit` is
// set. The chip keeps its state between links.
void serve_firmware(Mcu& m, FdLink& link, bool (*quit)());

} // namespace kvt::board
