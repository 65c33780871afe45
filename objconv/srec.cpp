// Motorola S-records: one record a line, "S", the type digit, the count of
// the bytes that follow, the address (2, 3 or 4 bytes by type), the data and
// a checksum (the ones' complement of the low byte of the sum of the count,
// address and data bytes).
#include <cstdio>

#include "objconv/image.h"
#include "objconv/recordio.h"

namespace kvt::objconv {

namespace {

// Address bytes of each record type; 0 for the type that does not exist (S4).
constexpr int addr_bytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

std::string record(char type, uint32_t addr, const uint8_t* data, size_t n) {
    int ab = addr_bytes[type - '0'];
    std::string s = "S";
    s += type;
    uint8_t count = uint8_t(ab + n + 1), sum = count;
    put_hex(s, count);
    for (int i = ab - 1; i >= 0; --i) {
        uint8_t b = uint8_t(addr >> (8 * i));
        put_hex(s, b);
        sum = uint8_t(sum + b);
    }
    for (size_t i = 0; i < n; ++i) {
        put_hex(s, data[i]);
        sum = uint8_t(sum + data[i]);
    }
    put_hex(s, uint8_t(~sum));
    s += "\r\n";
    return s;
}

} // namespace

bool parse_srecord(std::string_view line, SRecord& out, std::string& why) {
    line = trim_end(line);
    char buf[80];
    if (line.size() < 2 || line[0] != 'S' || line[1] < '0' || line[1] > '9' || line[1] == '4') {
        why = "NOT AN S-RECORD";
        return false;
    }
    std::vector<uint8_t> b;
    if (!hex_bytes(line.substr(2), b)) {
        why = (line.size() % 2) ? "ODD NUMBER OF HEXADECIMAL DIGITS" : "NOT A HEXADECIMAL DIGIT";
        return false;
    }
    int ab = addr_bytes[line[1] - '0'];
    if (b.empty() || size_t(b[0]) != b.size() - 1) {
        std::snprintf(buf, sizeof buf, "COUNT $%02X, THE RECORD HOLDS %zu BYTES", b.empty() ? 0 : b[0],
                      b.empty() ? 0 : b.size() - 1);
        why = buf;
        return false;
    }
    if (b.size() < size_t(ab) + 2) {
        why = "RECORD TOO SHORT FOR ITS ADDRESS";
        return false;
    }
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < b.size(); ++i) sum = uint8_t(sum + b[i]);
    if (uint8_t(~sum) != b.back()) {
        std::snprintf(buf, sizeof buf, "BAD CHECKSUM $%02X (THE BYTES GIVE $%02X)", b.back(), uint8_t(~sum));
        why = buf;
        return false;
    }
    out.type = line[1];
    out.addr = 0;
    for (int i = 0; i < ab; ++i) out.addr = out.addr << 8 | b[size_t(1 + i)];
    out.data.assign(b.begin() + 1 + ab, b.end() - 1);
    return true;
}

bool read_srec(std::string_view text, Image& img, ReadError& err) {
    uint32_t ndata = 0;   // S1/S2/S3 records read so far
    bool ended = false;   // an S7/S8/S9 was read
    SRecord r;
    return for_lines(text, [&](size_t n, std::string_view line) {
        if (blank_line(line)) return true;
        std::string why;
        char buf[80];
        if (ended) why = "RECORD AFTER THE END RECORD";
        else if (parse_srecord(line, r, why)) {
            switch (r.type) {
            case '0': return true;
            case '1': case '2': case '3':
                ++ndata;
                if (store(img, r.addr, r.data, why)) return true;
                break;
            case '5': case '6':
                if (!r.data.empty()) why = "COUNT RECORD WITH DATA";
                else if (r.addr != ndata) {
                    std::snprintf(buf, sizeof buf, "COUNT RECORD SAYS %u DATA RECORDS, %u READ", unsigned(r.addr),
                                  unsigned(ndata));
                    why = buf;
                } else return true;
                break;
            default: // '7', '8', '9'
                if (!r.data.empty()) why = "END RECORD WITH DATA";
                else if (r.addr > 0xFFFF) why = "START ADDRESS PAST $FFFF";
                else {
                    img.start = uint16_t(r.addr);
                    ended = true;
                    return true;
                }
                break;
            }
        }
        err = {n, why};
        return false;
    });
}

uint32_t srec_max_data(int type) { return 255u - 1u - uint32_t(addr_bytes[type]); }

std::string write_srec(const Image& img, std::string_view name, int type, uint32_t reclen) {
    std::string out;
    std::string_view head = name.substr(0, 64);
    char data = char('0' + type), end = char('0' + 10 - type); // S1/S9, S2/S8, S3/S7
    out += record('0', 0, reinterpret_cast<const uint8_t*>(head.data()), head.size());
    for (const Image::Run& r : img.runs())
        for (uint32_t at = 0; at < r.nbr; at += reclen) {
            uint32_t n = r.nbr - at < reclen ? r.nbr - at : reclen;
            out += record(data, r.adr + at, &img.bytes[r.adr + at], n);
        }
    out += record(end, img.start.value_or(0), nullptr, 0);
    return out;
}

} // namespace kvt::objconv
