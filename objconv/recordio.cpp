// Hexadecimal fields, lines and storing of record data.
#include "objconv/recordio.h"

#include <cstdio>

namespace kvt::objconv {

bool hex_bytes(std::string_view digits, std::vector<uint8_t>& out) {
    out.clear();
    if (digits.size() % 2) return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        int h = hex_digit(digits[i]), l = hex_digit(digits[i + 1]);
        if (h < 0 || l < 0) return false;
        out.push_back(uint8_t(h << 4 | l));
    }
    return true;
}

void put_hex(std::string& s, uint8_t b) {
    static constexpr char d[] = "0123456789ABCDEF";
    s += d[b >> 4];
    s += d[b & 15];
}

std::string_view trim_end(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

bool blank_line(std::string_view line) {
    line = trim_end(line);
    return line.empty() || line == "\x1A";
}

bool store(Image& img, uint32_t adr, const std::vector<uint8_t>& data, std::string& why) {
    char buf[64];
    if (adr + data.size() > image_size) {
        std::snprintf(buf, sizeof buf, "DATA PAST $FFFF (ADDRESS $%X, %zu BYTES)", adr, data.size());
        why = buf;
        return false;
    }
    for (size_t i = 0; i < data.size(); ++i)
        if (img.have[adr + i]) {
            std::snprintf(buf, sizeof buf, "OVERLAPS AN EARLIER RECORD AT $%04X", unsigned(adr + i));
            why = buf;
            return false;
        }
    for (size_t i = 0; i < data.size(); ++i) {
        img.bytes[adr + i] = data[i];
        img.have[adr + i] = true;
    }
    return true;
}

} // namespace kvt::objconv
