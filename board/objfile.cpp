// Loader of the assembler's object file into the board's memory.
#include "board/cpu.h"

namespace kvt::board {

bool load_object(Mcu& m, const std::vector<uint8_t>& f, std::string& err, int32_t* first) {
    auto le16 = [&](size_t at) { return unsigned(f[at] | f[at + 1] << 8); };
    if (f.size() < 4) {
        err = "object file too short";
        return false;
    }
    uint64_t t = uint64_t(f[0]) | uint64_t(f[1]) << 8 | uint64_t(f[2]) << 16 | uint64_t(f[3]) << 24;
    if (t < 4 || t > f.size() || (f.size() - t) % 4 != 0) {
        err = "object file damaged: bad block table offset";
        return false;
    }
    // Check the whole table before loading anything.
    uint64_t total = 0;
    for (size_t e = size_t(t); e < f.size(); e += 4) total += le16(e + 2);
    if (total > t - 4) {
        err = "object file damaged: blocks hold more bytes than the file";
        return false;
    }
    if (first) *first = -1;
    size_t src = 4;
    for (size_t e = size_t(t); e < f.size(); e += 4) {
        unsigned adr = le16(e), n = le16(e + 2);
        if (n && first && *first < 0) *first = int32_t(adr);
        for (unsigned i = 0; i < n; ++i) m.poke(uint16_t(adr + i), f[src++]);
    }
    return true;
}

} // namespace kvt::board
