// Shared helpers of the line-store tests: whole-file writes (reads are
// read_file), and a store opened on a file the way the programs do it.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/common/scratch.h"
#include "textstore/linestore.h"

namespace kvt::test {

inline void put(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// `n` CR LF lines "L0000".."L<n-1>" padded to `w` characters.
inline std::string numbered(int n, int w = 5, const char* end = "\r\n") {
    std::string s;
    for (int i = 0; i < n; ++i) {
        std::string t = "L" + std::to_string(i);
        t.resize(static_cast<size_t>(w), '.');
        s += t + end;
    }
    return s;
}

// Opens `path` in a store of `kind` with write-back `as`.
inline void open_store(LineStore& st, const std::string& path, uint32_t lnmax, int as) {
    st.lnmax = lnmax;
    st.as = as;
    st.settemp2buf();
    ASSERT_TRUE(st.opentext(path, as ? "rt+" : "rt", 16384));
}

// Names of the TEMP2 family (temporary files and journals) in `dir`, sorted.
inline std::vector<std::string> temp2_files(const std::string& dir) {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (n.rfind("TEMP2.", 0) == 0) v.push_back(n);
    }
    std::sort(v.begin(), v.end());
    return v;
}

inline std::vector<line*> window(const LineStore& st) {
    std::vector<line*> v;
    for (line* l = st.root; l; l = l->next) v.push_back(l);
    return v;
}

inline line* last_of(const LineStore& st) {
    line* l = st.root;
    while (l && l->next) l = l->next;
    return l;
}

} // namespace kvt::test
