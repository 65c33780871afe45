// A generated listing for the viewer tests: `n` lines in the listing layout
// (16 characters of address and code, then the source line), with the
// label LOOP on line `loopat`.
#pragma once

#include <cstdio>
#include <string>

namespace kvt::test {

inline std::string listing(int n, int loopat) {
    std::string s;
    char b[96];
    for (int i = 0; i < n; ++i) {
        if (i == loopat)
            std::snprintf(b, sizeof b, "%04X 20 FE      LOOP   BRA LOOP\r\n", 0xE000 + 2 * i);
        else
            std::snprintf(b, sizeof b, "%04X 01         LINE%03d NOP\r\n", 0xE000 + 2 * i, i);
        s += b;
    }
    return s;
}

} // namespace kvt::test
