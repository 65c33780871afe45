// The memory map of the simulated board: which address ranges hold RAM,
// memory the running program may only read, or nothing at all.
//
// A map is a list of regions applied in order over an all-absent address
// space, so a later region overrides an earlier one. The chip's internal RAM
// and its 64-byte register block are not part of the map: they overlay it at
// the places the INIT register gives (see cpu.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvt::board {

enum class MemKind : uint8_t {
    ram,    // read and write
    rom,    // read only for the program; a program write is a write violation
    absent, // reads give $FF, writes are ignored
};

struct Region {
    uint16_t first = 0;          // first address of the region
    uint16_t last = 0;           // last address (inclusive)
    MemKind kind = MemKind::ram; // what the addresses hold
};

struct MemoryMap {
    std::vector<Region> regions; // applied in order; later regions win

    // A 68HC711E9-like part on an emulator board: emulation RAM everywhere,
    // EEPROM $B600-$B7FF (RAM-like), 12 KB EPROM $D000-$FFFF (read-only
    // for the program). Internal RAM $0000-$01FF and registers $1000-$103F
    // overlay this map after reset.
    static MemoryMap e9_default();

    // Reads a map from text: one region a line, "FIRST LAST KIND" with
    // hexadecimal addresses (optional $) and KIND one of RAM, ROM, ABSENT;
    // '#' starts a comment. Starts from an all-absent space. Returns false
    // with a message naming the line on bad input.
    static bool parse(std::string_view text, MemoryMap& out, std::string& err);
};

} // namespace kvt::board
