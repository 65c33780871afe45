// Bounded writes on a descriptor: a far end that stops reading (a stalled
// relay, a full device queue) costs at most the time given, never a hang.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvt::link {

enum class WriteResult : uint8_t {
    done,    // every byte was taken
    stalled, // the descriptor took nothing more within the time given
    failed,  // the far end is gone (EPIPE, EIO, a hang-up)
};

// Writes all `n` bytes, waiting while the descriptor is full; gives up when
// it takes nothing for `stall_ms`.
WriteResult write_within(int fd, const uint8_t* p, size_t n, int stall_ms);

} // namespace kvt::link
