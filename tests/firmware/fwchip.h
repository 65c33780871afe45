// The monitor firmware on the simulated chip, driven byte by byte at the
// SCI in chip time: what the host sends becomes bytes on the receive line
// (one character time apart at the rate the firmware set), and the replies
// are what the SCI finished sending. No wall clock: every test is exact
// and as fast as the interpreter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chip/cpu.h"

namespace kvt::test {

using Bytes = std::vector<uint8_t>;

class FwChip {
public:
    static constexpr uint64_t char_cycles = 2080;  // one byte at 9615 baud, in E cycles
    static constexpr uint64_t second = 2'000'000;  // E cycles

    // `tcnt_skew`: a chip model whose TCNT read falls that many cycles later;
    // `image`: the firmware's object file.
    explicit FwChip(board::BoardConfig cfg = config(), int tcnt_skew = 0, const char* image = KVT_FIRMWARE_OBJ);
    static board::BoardConfig config(); // the firmware's board, COP off

    void run(uint64_t cycles);
    void send(const Bytes& b);  // onto the receive line now
    void brk();                 // a break on the receive line
    // The next `n` bytes the firmware sends, waiting up to `limit` cycles;
    // fewer when it stops sending.
    Bytes take(size_t n, uint64_t limit = second);
    // True when nothing comes within `cycles`.
    bool quiet(uint64_t cycles);
    // Sends a command and takes its reply of `n` bytes.
    Bytes ask(const Bytes& cmd, size_t n, uint64_t limit = second);
    // The 23-byte context after a context reply (its $32 exchange done);
    // empty when the reply is not 'Y' + 23 bytes.
    Bytes context(const Bytes& cmd);
    // Sends a download stream of blocks (address, bytes) and checks both 'Y'.
    bool download(const std::vector<std::pair<uint16_t, Bytes>>& blocks);

    board::Mcu m;
    Bytes out; // sent by the firmware, not taken yet
};

// The memory image stream of blocks, as the host writes it.
Bytes image_stream(const std::vector<std::pair<uint16_t, Bytes>>& blocks);

} // namespace kvt::test
