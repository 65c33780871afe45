// Small text helpers shared by the steps of the translation.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include "platform/upper.h"

namespace kvt::srcimp {

// A blank between fields: space or tab.
inline bool blank(char c) { return c == ' ' || c == '\t'; }

inline bool alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Without its trailing blanks.
inline std::string rtrim(std::string s) {
    while (!s.empty() && blank(s.back())) s.pop_back();
    return s;
}

// Tabs made single blanks, as a line store reads them.
inline std::string untab(std::string s) {
    for (char& c : s)
        if (c == '\t') c = ' ';
    return s;
}

} // namespace kvt::srcimp
