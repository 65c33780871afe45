// Intel HEX: one record a line, ":", the data byte count, a 16-bit address,
// the record type and the data, then a checksum that makes the sum of all
// the record's bytes 0 modulo 256. Types: 00 data, 01 end of file, 02
// extended segment address (base = value x 16), 03 start segment address
// (CS:IP), 04 extended linear address (base = value x 65536), 05 start
// linear address.
#include <cstdio>

#include "objconv/image.h"
#include "objconv/recordio.h"

namespace kvt::objconv {

namespace {

// Data bytes that each type other than 00 must carry.
constexpr int fixed_len[6] = {-1, 0, 2, 4, 2, 4};

std::string record(uint8_t type, uint16_t addr, const uint8_t* data, size_t n) {
    std::string s = ":";
    uint8_t sum = uint8_t(n + (addr >> 8) + (addr & 0xFF) + type);
    put_hex(s, uint8_t(n));
    put_hex(s, uint8_t(addr >> 8));
    put_hex(s, uint8_t(addr));
    put_hex(s, type);
    for (size_t i = 0; i < n; ++i) {
        put_hex(s, data[i]);
        sum = uint8_t(sum + data[i]);
    }
    put_hex(s, uint8_t(-sum));
    s += "\r\n";
    return s;
}

uint32_t be(const std::vector<uint8_t>& d) {
    uint32_t v = 0;
    for (uint8_t b : d) v = v << 8 | b;
    return v;
}

} // namespace

bool parse_hexrecord(std::string_view line, HexRecord& out, std::string& why) {
    line = trim_end(line);
    char buf[80];
    if (line.empty() || line[0] != ':') {
        why = "NOT AN INTEL HEX RECORD";
        return false;
    }
    std::vector<uint8_t> b;
    if (!hex_bytes(line.substr(1), b)) {
        why = (line.size() % 2) ? "NOT A HEXADECIMAL DIGIT" : "ODD NUMBER OF HEXADECIMAL DIGITS";
        return false;
    }
    if (b.size() < 5 || size_t(b[0]) + 5 != b.size()) {
        std::snprintf(buf, sizeof buf, "LENGTH $%02X, THE RECORD HOLDS %zu DATA BYTES", b.empty() ? 0 : b[0],
                      b.size() < 5 ? 0 : b.size() - 5);
        why = buf;
        return false;
    }
    uint8_t sum = 0;
    for (uint8_t x : b) sum = uint8_t(sum + x);
    if (sum != 0) {
        std::snprintf(buf, sizeof buf, "BAD CHECKSUM $%02X (THE BYTES GIVE $%02X)", b.back(),
                      uint8_t(b.back() - sum));
        why = buf;
        return false;
    }
    if (b[3] > 5) {
        std::snprintf(buf, sizeof buf, "UNKNOWN RECORD TYPE $%02X", b[3]);
        why = buf;
        return false;
    }
    if (b[3] != 0 && b[0] != fixed_len[b[3]]) {
        std::snprintf(buf, sizeof buf, "TYPE %02X RECORD WITH %u DATA BYTES", b[3], unsigned(b[0]));
        why = buf;
        return false;
    }
    out.type = b[3];
    out.addr = uint16_t(b[1] << 8 | b[2]);
    out.data.assign(b.begin() + 4, b.end() - 1);
    return true;
}

bool read_ihex(std::string_view text, Image& img, ReadError& err) {
    uint32_t base = 0;   // from the last type 02 or 04 record
    bool ended = false;  // the type 01 record was read
    HexRecord r;
    return for_lines(text, [&](size_t n, std::string_view line) {
        if (blank_line(line)) return true;
        std::string why;
        if (ended) why = "RECORD AFTER THE END RECORD";
        else if (parse_hexrecord(line, r, why)) {
            uint32_t v = be(r.data);
            switch (r.type) {
            case 0:
                if (store(img, base + r.addr, r.data, why)) return true;
                break;
            case 1: ended = true; return true;
            case 2: base = v << 4; return true;
            case 4: base = v << 16; return true;
            default: { // 3, 5
                uint32_t s = r.type == 3 ? (v >> 16) * 16 + (v & 0xFFFF) : v;
                if (s > 0xFFFF) why = "START ADDRESS PAST $FFFF";
                else {
                    img.start = uint16_t(s);
                    return true;
                }
                break;
            }
            }
        }
        err = {n, why};
        return false;
    });
}

std::string write_ihex(const Image& img, uint32_t reclen) {
    std::string out;
    for (const Image::Run& r : img.runs())
        for (uint32_t at = 0; at < r.nbr; at += reclen) {
            uint32_t n = r.nbr - at < reclen ? r.nbr - at : reclen;
            out += record(0, uint16_t(r.adr + at), &img.bytes[r.adr + at], n);
        }
    if (img.start) { // start segment address: CS = 0, IP = the start
        const uint8_t cs_ip[4] = {0, 0, uint8_t(*img.start >> 8), uint8_t(*img.start)};
        out += record(3, 0, cs_ip, 4);
    }
    out += record(1, 0, nullptr, 0);
    return out;
}

} // namespace kvt::objconv
