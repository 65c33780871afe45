// Checked transfers: the probe that tells whether the target answers the
// checked-transfer extension (asked once per run), the CRC of memory chunks
// on both ends, and the download that sends only the chunks the target does
// not already hold and then checks those it sent.
#include <algorithm>
#include <string>

#include "emulator/xemul_11.h"
#include "platform/objfile.h"
#include "platform/upper.h"

namespace kvt::emu {

using namespace proto;

namespace {

// The 256-byte chunks of a range, aligned on absolute addresses.
std::vector<Span> pieces_of(Span r) {
    std::vector<Span> p;
    for (unsigned a = r.first; a <= r.last; a = (a | 0xFF) + 1)
        p.push_back({uint16_t(a), uint16_t(std::min<unsigned>(a | 0xFF, r.last))});
    return p;
}

// Whether a chunk holds a byte of the register block, which its CRC leaves out.
bool holds_registers(Span p) { return p.first <= ext::regs_last && p.last >= ext::regs_first; }

// Appends the addresses first..last (through $FFFF to $0000 when last is
// lower) as one or two ranges.
void add_span(std::vector<Span>& v, uint16_t first, uint16_t last) {
    if (first <= last) {
        v.push_back({first, last});
    } else {
        v.push_back({first, 0xFFFF});
        v.push_back({0x0000, last});
    }
}

} // namespace

uint16_t chunk_crc(const uint8_t* mem, Span p) {
    uint16_t crc = ext::crc_init;
    for (unsigned a = p.first; a <= p.last; ++a)
        if (a < ext::regs_first || a > ext::regs_last) crc = ext::crc_update(crc, mem[a]);
    return crc;
}

bool load_image(DosFile& ob, Image& im) {
    ObjTable t;
    if (read_obj(ob.handle(), t) != ObjStatus::ok) return false;
    im.mem.assign(0x10000, 0xFF);
    im.ranges.clear();
    ob.clearerr();
    ob.seek(obj_code_start);
    for (const ObjBlock& b : t.blocks) {
        if (b.nbr == 0) continue;
        for (unsigned i = 0; i < b.nbr; ++i) {
            int c = ob.getc();
            if (c == DosFile::eof_char) return false; // the file changed under us
            im.mem[uint16_t(b.adr + i)] = uint8_t(c); // later blocks win
        }
        add_span(im.ranges, b.adr, uint16_t(b.adr + b.nbr - 1));
    }
    return true;
}

Status Emul::probe_once() {
    if (ext != Ext::unknown || con.l_state) return Status::ok;
    rs.rswrite(cmd::probe);
    int y = read_com(1, 0);
    int v = y == ext::sig_first ? read_com(1, 0) : -1;
    int k = v >= 0 ? read_com(1, 0) : -1;
    if (k == ext::sig_last && (v & ext::version_mask) >= ext::version) {
        ext = Ext::present;
        ext_caps = uint8_t(v & ext::caps_mask);
        return Status::ok;
    }
    // A target that does not know the code may take what follows as its
    // parameters: the break puts it back to waiting for a command.
    ext = Ext::absent;
    rs.rs_break();
    rs.reset_link();
    return link_up() ? Status::ok : Status::target_error;
}

int Emul::crc_request(Span r, uint8_t flags, std::vector<uint16_t>& crcs) {
    crcs.clear();
    for (uint8_t b : {cmd::crc, uint8_t(r.first >> 8), uint8_t(r.first), uint8_t(r.last >> 8), uint8_t(r.last), flags})
        rs.rswrite(b);
    int c = read_com(1, 0);
    if (c == reply::unavailable) return 0;
    if (c != reply::yes) return -1;
    for (size_t i = 0, n = pieces_of(r).size(); i < n; ++i) {
        int h = read_com(1, 0);
        int l = h < 0 ? h : read_com(1, 0);
        if (l < 0) return -1;
        crcs.push_back(uint16_t(h << 8 | l));
    }
    return 1;
}

int Emul::differing(const std::vector<Span>& ranges, const uint8_t* mem, std::vector<Span>* diff) {
    std::vector<uint16_t> crcs;
    int n = 0;
    for (Span r : ranges) {
        const std::vector<Span> pieces = pieces_of(r);
        int got = crc_request(r, diff ? ext::count_loaded : 0, crcs);
        if (got < 0) return -1;
        for (size_t i = 0; i < pieces.size(); ++i) {
            // A chunk the target cannot answer for counts as differing; one
            // with registers in it is always sent, as a full download would.
            bool differs = got == 0 || crcs[i] != chunk_crc(mem, pieces[i]);
            if (differs) ++n;
            if (diff && (differs || holds_registers(pieces[i]))) {
                if (!diff->empty() && diff->back().last != 0xFFFF && diff->back().last + 1 == pieces[i].first)
                    diff->back().last = pieces[i].last;
                else
                    diff->push_back(pieces[i]);
            }
        }
    }
    return n;
}

Status Emul::checked_download(bool& loaded) {
    loaded = false;
    Image im;
    if (!load_image(o, im)) {
        std::string why = to_upper(obj_status_text(ObjStatus::unreadable));
        con.bprintf("\r %s.OBJ: %s\r\n", file2.c_str(), why.c_str());
        con.bip();
        return Status::ok;
    }
    con.pexec();
    // The target's CRCs of every chunk of the image; with the flag the
    // image's bytes count as loaded at once, the chunks sent below too.
    std::vector<Span> send;
    if (differing(im.ranges, im.mem.data(), &send) < 0) {
        lost_reply();
        return Status::target_error;
    }
    size_t total = 0, sent = 0, chunks = 0;
    for (Span r : im.ranges) {
        total += size_t(r.last - r.first) + 1;
        chunks += pieces_of(r).size();
    }
    for (Span s : send) sent += size_t(s.last - s.first) + 1;
    int bad = 0;
    if (!send.empty()) {
        rs.rswrite(cmd::download);
        if (stream_reply() != reply::yes) return Status::target_error;
        // A line that closed or stopped taking bytes ends the stream at once.
        const unsigned long unsent0 = rs.unsent;
        for (Span s : send) {
            if (rs.broken(unsent0)) break;
            for (uint8_t b : {stream::esc, stream::address, uint8_t(s.first >> 8), uint8_t(s.first)}) rs.rswrite(b);
            for (unsigned a = s.first; a <= s.last && !rs.broken(unsent0); ++a) {
                rs.rswrite(im.mem[a]);
                if (im.mem[a] == stream::esc) rs.rswrite(stream::esc);
            }
        }
        if (!rs.broken(unsent0)) {
            rs.rswrite(stream::esc);
            rs.rswrite(stream::end);
        }
        if (stream_reply() != reply::yes) return Status::target_error;
        // Only the chunks sent can have changed since their CRCs were compared.
        bad = differing(send, im.mem.data(), nullptr);
        if (bad < 0) {
            lost_reply();
            return Status::target_error;
        }
    }
    if (bad > 0) {
        con.bprintf("\r %s.OBJ DOWNLOAD FAILED: %d OF %zu CHUNKS DIFFER\r\n", file2.c_str(), bad, chunks);
        con.bip();
        return Status::ok;
    }
    loaded = true;
    con.bprintf("\r %s.OBJ DOWNLOADED\n", file2.c_str());
    if (sent < total) con.bprintf("\r %zu OF %zu BYTES SENT\r\n", sent, total);
    return Status::ok;
}

Status Emul::check_upload(const std::vector<Run>& runs, const char* name, bool& whole) {
    whole = true;
    std::vector<Span> ranges;
    std::vector<uint8_t> mem(0x10000, 0);
    for (const Run& r : runs) {
        if (r.data.empty()) continue;
        for (size_t i = 0; i < r.data.size(); ++i) mem[uint16_t(r.adr + i)] = r.data[i];
        add_span(ranges, r.adr, uint16_t(r.adr + r.data.size() - 1));
    }
    if (ranges.empty()) return Status::ok;
    size_t chunks = 0;
    for (Span r : ranges) chunks += pieces_of(r).size();
    int bad = differing(ranges, mem.data(), nullptr);
    if (bad < 0) return Status::target_error;
    if (bad > 0) {
        whole = false;
        con.bprintf("\r %s.SRC INCOMPLETE: %d OF %zu CHUNKS DIFFER\r\n", name, bad, chunks);
        con.bip();
    }
    return Status::ok;
}

} // namespace kvt::emu
