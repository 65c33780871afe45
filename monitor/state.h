// The board's state file: everything a powered board keeps (memory and
// which bytes were loaded, registers, monitor settings, breakpoints, the
// watchdog and IRQ configuration, the EPROM cells), so that a board started
// again finds itself as it was left.
//
// Layout, all numbers little-endian: "KVT11BRD", version (u32), payload
// length (u32), payload, CRC-32 of the payload (u32). The payload is
// described in state.cpp. The chip's peripherals are not kept: they start
// from their reset state, as after switching a board off and on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "monitor/monitor.h"

namespace kvt::board {

enum class StateLoad : uint8_t {
    loaded,  // the board is as it was saved
    missing, // no file: a fresh board
    damaged, // unreadable, foreign or corrupt: a fresh board (see message)
};

std::vector<uint8_t> encode_state(Board& b);
// Decodes into `b` (a fresh board on failure); false with a reason.
bool decode_state(const std::vector<uint8_t>& file, Board& b, std::string& why);

// Reads the state file at `path`. A damaged or foreign file is renamed to
// PATH.bad, so nothing of it is lost, and `msg` says so.
StateLoad load_state(const std::string& path, Board& b, std::string& msg);
// Writes the file (through a temporary file and a rename, so a crash never
// leaves half a state). False with a message.
bool save_state(const std::string& path, Board& b, std::string& msg);

uint32_t crc32(const uint8_t* p, size_t n);

} // namespace kvt::board
