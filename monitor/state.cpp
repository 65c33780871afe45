// Encoding, checking and atomic writing of the board's state file.
#include "monitor/state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/inputfile.h"
#include "platform/wholefile.h"

namespace kvt::board {

namespace {

constexpr char magic[8] = {'K', 'V', 'T', '1', '1', 'B', 'R', 'D'};
constexpr uint32_t version = 1;
// Eight bytes of magic, four of version and four of payload length. The checksum is not counted
// here, since it follows the payload.
constexpr size_t header = 16;

// Payload of version 1, in this order:
//   registers  PC SP X Y (u16 each), A B CCR        11 bytes
//   CONFIG, OPTION at reset                          2
//   handling L K W XRQ IRQ CRQ                       6
//   breakpoints 1..3 (u16), hardware bp address (u16), data, mode, trace flag   11
//   memory $0000..$FFFF                              65536
//   loaded-byte bitmap, bit i%8 of byte i/8          8192
//   EPROM cells                                      12288
constexpr size_t fixed_size = 11 + 2 + 6 + 11; // the fields before the memory
// With the sizes listed above this is 30 + 65536 + 8192 + 12288 = 86046 bytes, so a whole file
// takes 86066 with its header and checksum.
constexpr size_t payload_size = fixed_size + 0x10000 + 0x2000 + eprom_size;

// Low byte first whatever the host's byte order: $1234 is stored as $34 $12.
void put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// Each byte is widened before its shift, because a byte of $80 or more moved up 24 places would
// not fit a signed int.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool valid_handling(uint8_t h) { return h == handling::masked || h == handling::unmasked || h == handling::trap; }

} // namespace

// Bitwise reflected CRC-32. The term 0u - (c & 1u) is all ones when the low bit is set and zero
// otherwise, so the polynomial is applied without a branch. Empty input gives 0.
uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Appends the fields strictly in the order of the payload table. decode_state reads them back by
// fixed offset, so a field added, moved or resized here must change there too, along with the
// version.
std::vector<uint8_t> encode_state(Board& b) {
    Mcu& m = b.mcu;
    const MonitorState& s = b.mon;
    std::vector<uint8_t> pl;
    pl.reserve(payload_size);
    put16(pl, m.regs.pc);
    put16(pl, m.regs.sp);
    put16(pl, m.regs.x);
    put16(pl, m.regs.y);
    // These eleven bytes land at payload offsets 8 to 18, A first and the CRQ handling last.
    pl.insert(pl.end(), {m.regs.a, m.regs.b, m.regs.ccr, m.config_reg, m.option_at_reset,
                         s.l, s.k, s.w, s.xrq, s.irq, s.crq});
    for (uint16_t a : s.bp) put16(pl, a);
    put16(pl, s.hbk);
    pl.insert(pl.end(), {s.hbk_data, s.hbk_rw, uint8_t(s.tocr ? 1 : 0)});
    for (unsigned a = 0; a < 0x10000; ++a) pl.push_back(m.peek(uint16_t(a)));
    for (unsigned i = 0; i < 0x2000; ++i) {
        uint8_t v = 0;
        // Address $1005 goes to bit 5 of byte $200.
        for (unsigned k = 0; k < 8; ++k)
            if (s.loaded.test(i * 8 + k)) v |= uint8_t(1u << k);
        pl.push_back(v);
    }
    pl.insert(pl.end(), s.eprom.begin(), s.eprom.end());

    std::vector<uint8_t> f(magic, magic + 8);
    put32(f, version);
    put32(f, uint32_t(pl.size()));
    f.insert(f.end(), pl.begin(), pl.end());
    // The checksum covers the payload alone; decode_state compares the header fields one by one.
    put32(f, crc32(pl.data(), pl.size()));
    return f;
}

// Clears b first and fills it only after every check has passed, so a refused file leaves a
// default Board and a reason in why.
bool decode_state(const std::vector<uint8_t>& f, Board& b, std::string& why) {
    b = Board{};
    // The size test comes first so that the magic, version and length can be read without running
    // past a short file.
    if (f.size() < header || std::memcmp(f.data(), magic, 8) != 0) {
        why = "not a board state file";
        return false;
    }
    if (get32(f.data() + 8) != version) {
        why = "state file version " + std::to_string(get32(f.data() + 8)) + " is not supported";
        return false;
    }
    uint32_t len = get32(f.data() + 12);
    // Once both sizes match exactly, every fixed offset used below lies inside the buffer.
    if (len != payload_size || f.size() != header + len + 4) {
        why = "state file has the wrong length";
        return false;
    }
    const uint8_t* p = f.data() + header;
    if (crc32(p, len) != get32(p + len)) {
        why = "state file checksum does not match";
        return false;
    }
    MonitorState s;
    s.l = p[13]; s.k = p[14]; s.w = p[15]; s.xrq = p[16]; s.irq = p[17]; s.crq = p[18];
    for (uint8_t h : {s.l, s.k, s.w, s.xrq, s.irq, s.crq})
        if (!valid_handling(h)) {
            why = "state file holds an invalid interrupt handling";
            return false;
        }
    for (int i = 0; i < 3; ++i) s.bp[size_t(i)] = get16(p + 19 + 2 * i);
    s.hbk = get16(p + 25);
    s.hbk_data = p[27];
    s.hbk_rw = p[28];
    s.tocr = p[29] != 0;
    // Bit 7 is left out of the test: $83 passes, $04 and $84 are refused.
    if ((s.hbk_rw & 0x7F) > 3) {
        why = "state file holds an invalid hardware breakpoint";
        return false;
    }
    const uint8_t* mem = p + fixed_size;
    const uint8_t* bits = mem + 0x10000;
    for (unsigned i = 0; i < 0x10000; ++i)
        if (bits[i / 8] & (1u << (i % 8))) s.loaded.set(i);
    std::copy(bits + 0x2000, bits + 0x2000 + eprom_size, s.eprom.begin());

    Mcu& m = b.mcu;
    m.config_reg = p[11];
    m.option_at_reset = p[12];
    // The reset runs before memory and CPU registers are restored, so the saved values replace
    // whatever it put there.
    m.reset(Source::reset);
    // Skips the 64-byte register block. The 16-bit subtraction wraps, so one comparison checks
    // both ends: with a base of $1000, $0FFF gives $FFFF and is written, while $103F gives 63 and
    // is not.
    for (unsigned a = 0; a < 0x10000; ++a)
        if (uint16_t(a - m.reg_base()) >= 64) m.poke(uint16_t(a), mem[a]);
    m.regs.pc = get16(p);
    m.regs.sp = get16(p + 2);
    m.regs.x = get16(p + 4);
    m.regs.y = get16(p + 6);
    m.regs.a = p[8];
    m.regs.b = p[9];
    m.regs.ccr = p[10];
    b.mon = s;
    Monitor::apply_handling(b);
    return true;
}

StateLoad load_state(const std::string& path, Board& b, std::string& msg) {
    std::vector<uint8_t> f;
    std::string why;
    switch (read_input_file(path, f, why)) {
    case InputRead::done: break;
    case InputRead::cannot_open:
        // A file that does not exist is no error: the caller gets a reset board and msg stays
        // untouched.
        if (errno == ENOENT) {
            b = Board{};
            Monitor::reset_board(b);
            return StateLoad::missing;
        }
        [[fallthrough]];
    case InputRead::not_regular:
        // Nothing of it may be set aside or replaced: report and start fresh.
        b = Board{};
        Monitor::reset_board(b);
        msg = path + ": " + why + "; starting a fresh board";
        return StateLoad::damaged;
    case InputRead::too_large:
    case InputRead::read_error: break; // set aside as damaged below
    }
    // A reason already given by the reader skips decoding, so it reaches msg unchanged.
    if (why.empty() && decode_state(f, b, why)) return StateLoad::loaded;
    Monitor::reset_board(b);
    // An earlier damaged copy is never overwritten: FILE.bad, FILE.bad.1, ...
    std::string bad = path + ".bad";
    // With FILE.bad and FILE.bad.1 taken, this stops at FILE.bad.2. It can also end on
    // FILE.bad.999 untested, hence the second look before the rename, which would replace an
    // existing file.
    for (int k = 1; k < 1000 && ::access(bad.c_str(), F_OK) == 0; ++k) bad = path + ".bad." + std::to_string(k);
    if (::access(bad.c_str(), F_OK) != 0 && std::rename(path.c_str(), bad.c_str()) == 0)
        msg = path + ": " + why + "; kept as " + bad + ", starting a fresh board";
    else
        msg = path + ": " + why + "; starting a fresh board (" + std::strerror(errno) + ")";
    return StateLoad::damaged;
}

// The complete image is built in memory before the path is touched. msg is set only on failure.
bool save_state(const std::string& path, Board& b, std::string& msg) {
    std::vector<uint8_t> f = encode_state(b);
    // A fresh temporary made exclusively beside the file (never a name an
    // existing file or link holds), synced, then renamed over it.
    if (!write_whole(path, f, Replace::yes)) {
        msg = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace kvt::board
