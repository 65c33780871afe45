// Helpers shared by the record readers and writers: hexadecimal fields, the
// lines of a text file, and storing a record's bytes into an image.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "objconv/image.h"

namespace kvt::objconv {

// The value of one hexadecimal digit, or -1.
constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes of a field of hexadecimal digit pairs; false when a character is
// not a digit or the count is odd.
bool hex_bytes(std::string_view digits, std::vector<uint8_t>& out);

// Appends two upper-case digits of `b` to `s`.
void put_hex(std::string& s, uint8_t b);

// The line without its trailing blanks, tabs and CR.
std::string_view trim_end(std::string_view line);

// Calls `f(line_number, line)` for every line of `text` (split at LF, the
// last line without LF included when it is not empty), stopping when it
// returns false. Returns false when `f` did.
template <class F> bool for_lines(std::string_view text, F&& f) {
    size_t n = 0, at = 0;
    while (at < text.size()) {
        size_t e = text.find('\n', at);
        if (e == std::string_view::npos) e = text.size();
        if (!f(++n, text.substr(at, e - at))) return false;
        at = e + 1;
    }
    return true;
}

// Blank lines and a DOS end-of-file mark (Ctrl+Z) carry no record.
bool blank_line(std::string_view line);

// Stores `data` at `adr` on: false with the fault when a byte would lie past
// $FFFF or on a byte an earlier record stored.
bool store(Image& img, uint32_t adr, const std::vector<uint8_t>& data, std::string& why);

} // namespace kvt::objconv
