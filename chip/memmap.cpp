// The default memory map and the reader of the map text format.
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "chip/memmap.h"

namespace kvt::board {

MemoryMap MemoryMap::e9_default() {
    MemoryMap m;
    m.regions = {
        {0x0000, 0xFFFF, MemKind::ram}, // emulation RAM
        {0xB600, 0xB7FF, MemKind::ram}, // EEPROM
        {0xD000, 0xFFFF, MemKind::rom}, // EPROM
    };
    return m;
}

namespace {

bool hex16(const std::string& w, uint16_t& v) {
    std::string_view s = w;
    if (!s.empty() && s[0] == '$') s.remove_prefix(1);
    if (s.empty() || s.size() > 4) return false;
    unsigned n = 0;
    for (char c : s) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        n = n * 16 + unsigned(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10));
    }
    v = uint16_t(n);
    return true;
}

} // namespace

bool MemoryMap::parse(std::string_view text, MemoryMap& out, std::string& err) {
    out.regions.clear();
    std::istringstream in{std::string(text)};
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
        ++no;
        if (auto p = line.find('#'); p != std::string::npos) line.erase(p);
        std::istringstream ls(line);
        std::string a, b, k, extra;
        if (!(ls >> a)) continue;
        Region r;
        if (!(ls >> b >> k) || (ls >> extra) || !hex16(a, r.first) || !hex16(b, r.last) || r.last < r.first) {
            err = "line " + std::to_string(no) + ": expected FIRST LAST KIND";
            return false;
        }
        for (auto& c : k) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (k == "RAM") r.kind = MemKind::ram;
        else if (k == "ROM") r.kind = MemKind::rom;
        else if (k == "ABSENT") r.kind = MemKind::absent;
        else {
            err = "line " + std::to_string(no) + ": unknown kind " + k;
            return false;
        }
        out.regions.push_back(r);
    }
    return true;
}

} // namespace kvt::board
