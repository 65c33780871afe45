// The monitor's memory commands: clean, the memory image stream in and
// out, dumps, one-byte writes, fill, and the EPROM of the 68HC711.
#include "monitor/monitor.h"

#include <algorithm>
#include <vector>

namespace kvt::board {

namespace {

namespace stream = proto::stream;
constexpr uint8_t yes = proto::reply::yes, no = proto::reply::no;
constexpr int64_t eprom_program_us = 2000; // one programming pulse per byte
constexpr int64_t eprom_read_us = 2;       // reading one EPROM byte
constexpr size_t host_xoff_mark = 3072;    // unread bytes at which the host sends XOFF

// Paces an EPROM operation in scaled real time and watches for a break.
class EpromClock {
public:
    EpromClock(Port& p, const MonitorConfig& cfg) : port_(p), scale_(cfg.eprom_scale), quit_(cfg.quit), due_(now_us()) {}
    // Accounts `us` of work; false when a break (or the end of the link or
    // of serving) came meanwhile.
    bool spend(int64_t us) {
        due_ += int64_t(double(us) * scale_);
        int64_t wait = due_ - now_us();
        if (quit_ && quit_()) return false;
        if (wait >= 1000) return port_.watch(int(wait / 1000)) == RxKind::idle;
        if (++count_ % 256 == 0) return port_.watch(0) == RxKind::idle;
        return true;
    }

private:
    Port& port_;
    double scale_;  // 1 real time, 0 instant
    bool (*quit_)(); // true when the board is to end
    int64_t due_;   // when the work accounted so far is done, microseconds
    unsigned count_ = 0; // steps since the last look at the line
};

} // namespace

bool Monitor::write_user(uint16_t a, uint8_t v) {
    if (uint16_t(a - m_.reg_base()) < 64) { // a register: as the program would write it
        m_.write8(a, v);
        return true;
    }
    if (m_.kind_at(a) != MemKind::ram) return false;
    m_.poke(a, v);
    mark(a);
    return true;
}

// Clean memory: every byte the user can load becomes $FF (what an erased
// EPROM holds), and nothing counts as loaded any more.
void Monitor::c_clean() {
    for (unsigned a = 0; a < 0x10000; ++a)
        if (uint16_t(a - m_.reg_base()) >= 64) m_.poke(uint16_t(a), 0xFF);
    b_.mon.loaded.reset();
    reply1(yes);
}

// Reads a memory image stream up to its end marker. Download stores the
// bytes (read-only memory too: it is the emulation memory of the EPROM);
// verify compares them. False when a break or the end of the link cut it.
bool Monitor::in_stream(bool verify, bool& equal) {
    uint16_t a = 0; // bytes before any address escape go from $0000
    equal = true;
    for (;;) {
        uint8_t c;
        if (!arg(c)) return false;
        if (c == stream::esc) {
            if (!arg(c)) return false;
            if (c == stream::end) return true;
            if (c == stream::address) {
                if (!arg16(a)) return false;
                continue;
            }
            if (c != stream::esc) continue; // $00 with anything else: skipped
        }
        if (verify) {
            if (m_.peek(a) != c) equal = false;
        } else {
            m_.poke(a, c);
            if (uint16_t(a - m_.reg_base()) >= 64 && m_.kind_at(a) != MemKind::absent) mark(a);
        }
        ++a;
    }
}

void Monitor::c_download() {
    reply1(yes);
    bool eq;
    if (!in_stream(false, eq)) return;
    reply1(yes);
}

void Monitor::c_verify() {
    reply1(yes);
    bool eq;
    if (!in_stream(true, eq)) return;
    reply1(eq ? yes : no);
}

// Upload: each run of loaded bytes as an address block, $00 doubled.
void Monitor::c_upload() {
    std::vector<uint8_t> s;
    const auto& ld = b_.mon.loaded;
    for (unsigned a = 0; a < 0x10000;) {
        if (!ld.test(a)) { ++a; continue; }
        s.insert(s.end(), {stream::esc, stream::address, uint8_t(a >> 8), uint8_t(a)});
        for (; a < 0x10000 && ld.test(a); ++a) {
            uint8_t v = m_.peek(uint16_t(a));
            s.push_back(v);
            if (v == stream::esc) s.push_back(stream::esc);
        }
    }
    s.insert(s.end(), {stream::esc, stream::end});
    reply(s.data(), s.size());
    // Only a stream longer than the host's XOFF mark can draw an XOFF.
    if (s.size() > host_xoff_mark) after_stream();
}

// ---- the checked-transfer extension

// The signature: this board can always stop a run, whatever the I bit.
void Monitor::c_probe() {
    namespace ext = proto::ext;
    const uint8_t sig[] = {ext::sig_first, uint8_t(ext::version | ext::can_stop_i), ext::sig_last};
    reply(sig, sizeof sig);
}

// The CRC of each 256-byte chunk of first..last as memory holds it now;
// with the flag the range counts as loaded first, as a download of it would.
void Monitor::c_crc() {
    namespace ext = proto::ext;
    uint16_t first, last;
    uint8_t flags;
    if (!arg16(first) || !arg16(last) || !arg(flags)) return;
    if (first > last) {
        reply1(proto::reply::unavailable);
        return;
    }
    if (flags & ext::count_loaded)
        for (unsigned a = first; a <= last; ++a)
            if (uint16_t(a - m_.reg_base()) >= 64 && m_.kind_at(uint16_t(a)) != MemKind::absent) mark(uint16_t(a));
    std::vector<uint8_t> r{yes};
    for (unsigned a = first; a <= last;) {
        const unsigned end = std::min<unsigned>(last, a | (ext::chunk_size - 1));
        uint16_t crc = ext::crc_init;
        for (; a <= end; ++a)
            if (a < ext::regs_first || a > ext::regs_last) crc = ext::crc_update(crc, m_.peek(uint16_t(a)));
        r.push_back(uint8_t(crc >> 8));
        r.push_back(uint8_t(crc));
    }
    reply(r.data(), r.size());
}

void Monitor::dump_from(uint16_t a) {
    uint8_t r[130];
    r[0] = uint8_t(a >> 8);
    r[1] = uint8_t(a);
    for (int i = 0; i < 128; ++i) r[2 + i] = m_.peek(uint16_t(a + i));
    reply(r, sizeof r);
}

uint16_t Monitor::reg_value(int which) const {
    const Regs& r = m_.regs;
    switch (which) {
    case 0: return r.pc;
    case 1: return r.sp;
    case 2: return r.y;
    case 3: return r.x;
    default: return r.d();
    }
}

// "Before" is the 128 bytes that end just below the register's address, so
// that before and after together show 256 bytes around it.
void Monitor::dump_reg(int which, bool before) {
    uint16_t v = reg_value(which);
    dump_from(before ? uint16_t(v - 128) : v);
}

void Monitor::c_dump_p() { dump_reg(0, false); }
void Monitor::c_dump_s() { dump_reg(1, false); }
void Monitor::c_dump_y() { dump_reg(2, false); }
void Monitor::c_dump_x() { dump_reg(3, false); }
void Monitor::c_dump_d() { dump_reg(4, false); }
void Monitor::c_dump_before_p() { dump_reg(0, true); }
void Monitor::c_dump_before_s() { dump_reg(1, true); }
void Monitor::c_dump_before_y() { dump_reg(2, true); }
void Monitor::c_dump_before_x() { dump_reg(3, true); }
void Monitor::c_dump_before_d() { dump_reg(4, true); }

void Monitor::c_dump_at() {
    uint16_t a;
    if (!arg16(a)) return;
    dump_from(a);
}

void Monitor::c_write() {
    uint16_t a;
    uint8_t v;
    if (!arg16(a) || !arg(v)) return;
    reply1(write_user(a, v) ? yes : no);
}

// Fill from first to last (through $FFFF to $0000 when last < first); it
// stops at the first byte the program could not write.
void Monitor::c_fill() {
    uint16_t first, last;
    uint8_t v;
    if (!arg16(first) || !arg16(last) || !arg(v)) return;
    for (uint16_t a = first;; ++a) {
        if (!write_user(a, v)) {
            reply1(no);
            return;
        }
        if (a == last) break;
    }
    reply1(yes);
}

// ---- EPROM: cells separate from the emulation memory at $D000..$FFFF

void Monitor::c_eprom_blank() {
    EpromClock clk(port_, cfg_);
    bool blank = true;
    for (size_t i = 0; i < eprom_size; ++i) {
        if (!clk.spend(eprom_read_us)) return;
        if (b_.mon.eprom[i] != 0xFF) blank = false;
    }
    reply1(blank ? yes : no);
}

void Monitor::c_eprom_verify() {
    EpromClock clk(port_, cfg_);
    bool same = true;
    for (size_t i = 0; i < eprom_size; ++i) {
        if (!clk.spend(eprom_read_us)) return;
        if (b_.mon.eprom[i] != m_.peek(uint16_t(eprom_base + i))) same = false;
    }
    reply1(same ? yes : no);
}

void Monitor::c_eprom_load() {
    EpromClock clk(port_, cfg_);
    for (size_t i = 0; i < eprom_size; ++i) {
        if (!clk.spend(eprom_read_us)) return;
        uint16_t a = uint16_t(eprom_base + i);
        m_.poke(a, b_.mon.eprom[i]);
        mark(a);
    }
    reply1(yes);
}

// Programming can only turn 1 bits into 0 bits. Each byte that changes
// takes one programming pulse; a break stops it with the bytes so far
// programmed. The answer says whether the EPROM now equals the memory.
void Monitor::c_eprom_program() {
    EpromClock clk(port_, cfg_);
    bool same = true;
    for (size_t i = 0; i < eprom_size; ++i) {
        uint8_t want = m_.peek(uint16_t(eprom_base + i));
        uint8_t& cell = b_.mon.eprom[i];
        uint8_t got = uint8_t(cell & want);
        if (!clk.spend(got != cell ? eprom_program_us : eprom_read_us)) {
            dirty_ = true;
            return;
        }
        cell = got;
        if (cell != want) same = false;
    }
    reply1(same ? yes : no);
}

} // namespace kvt::board
