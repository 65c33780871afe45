// Assembles a test program with the peer toolchain (m68hc11-as, -ld,
// -objcopy) and turns its S-records into this system's object file format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvt::board::test {

// True when the three tools were found at configure time.
bool peer_tools_present();

// Assembles tests/chip/programs/NAME.s with .text at $D000 and .vectors at
// $FFC0; returns the object file bytes, or an empty vector with `err` set.
std::vector<uint8_t> assemble(const std::string& name, std::string& err);

// The S-record file (m68hc11-objcopy -O srec) that `assemble` made of NAME.
std::string srec_path(const std::string& name);

// Writes bytes to a fresh temporary file and returns its path.
std::string write_temp(const std::vector<uint8_t>& bytes, const std::string& suffix);

} // namespace kvt::board::test
