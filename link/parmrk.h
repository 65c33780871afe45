// The one decoder of what a tty set up with PARMRK (and neither IGNPAR nor
// ISTRIP) delivers: $FF $FF is the byte $FF, $FF $00 $00 a break, $FF $00 c
// a byte c received with a parity or framing error. A $FF followed by any
// other byte (a tty that does not mark) is the byte $FF, and the byte after
// it is read afresh. Sequences cut between two reads are kept whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvt::link {

struct TtyItem {
    enum class Kind : uint8_t {
        data,  // a byte received as sent
        error, // a byte the UART received with a parity or framing error
        brk,   // a break arrived
    } kind = Kind::data;
    uint8_t byte = 0; // the byte (also the damaged one of `error`)
    bool operator==(const TtyItem&) const = default;
};

class ParmrkDecoder {
public:
    void decode(const uint8_t* p, size_t n, std::vector<TtyItem>& out);
    void reset() { st_ = St::plain; } // after the driver's input was flushed

private:
    enum class St : uint8_t { plain, ff, ff00 };
    St st_ = St::plain; // where in a mark the input stands
};

} // namespace kvt::link
