// Capitals as the DOS programs make them: only the letters a to z change,
// whatever the locale, so every other byte (digits, signs, the upper half of
// a code page) passes through as it is.
#pragma once

#include <string>
#include <string_view>

namespace kvt {

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
// A key code (a character, or a scan code times 256): a letter key in capitals.
constexpr int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

inline std::string to_upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = upper(c);
    return u;
}

} // namespace kvt
