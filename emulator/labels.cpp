// The labels of the current listing, read once per session: the label
// field of every line that carries an address, with that address, and EQU
// labels with the value in their code field. Names compare without case.
// The debugger's prompts take them in place of hexadecimal values, and the
// disassembly shows them at the addresses they name.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "emulator/xemul_11.h"
#include "platform/upper.h"

namespace kvt::emu {

namespace {
bool namechar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.'; }
bool hexfield(const char* s, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}
} // namespace

const ListingLabels& Emul::listing_labels() {
    if (labels.loaded || !listing_open()) return labels;
    labels.loaded = true;
    DosFile f;
    if (!f.open(ls.stream.path(), "rt")) return labels;
    std::vector<std::pair<uint16_t, std::string>> equs; // named after the code labels
    char t[256];
    while (f.gets(t, sizeof t)) {
        size_t n = std::strlen(t);
        while (n && (t[n - 1] == '\n' || t[n - 1] == '\r')) t[--n] = '\0';
        // Source column 1 is listing column 17; a label starts with a letter or '.'.
        if (n <= 16 || !(std::isalpha(static_cast<unsigned char>(t[16])) || t[16] == '.')) continue;
        size_t e = 16;
        while (e < n && namechar(t[e])) ++e;
        if (e - 16 > 8) continue;
        std::string name(t + 16, e - 16);
        bool addr = hexfield(t, 4);
        bool equ = !addr && std::strncmp(t, "    ", 4) == 0 && n >= 9 && hexfield(t + 5, 4);
        if (!addr && !equ) continue;
        uint16_t v = uint16_t(std::strtoul(std::string(addr ? t : t + 5, 4).c_str(), nullptr, 16));
        labels.byname.emplace(to_upper(name), v);
        if (addr) labels.byaddr.emplace(v, name);
        else equs.emplace_back(v, name);
    }
    for (auto& [v, name] : equs) labels.byaddr.emplace(v, name);
    return labels;
}

std::optional<uint16_t> Emul::label_value(std::string_view entry) {
    size_t sign = entry.find_first_of("+-");
    std::string_view name = entry.substr(0, sign);
    const ListingLabels& l = listing_labels();
    auto it = l.byname.find(to_upper(name));
    if (name.empty() || it == l.byname.end()) return std::nullopt;
    unsigned v = it->second;
    if (sign != std::string_view::npos && sign + 1 < entry.size()) {
        unsigned k = unsigned(std::strtoul(std::string(entry.substr(sign + 1)).c_str(), nullptr, 16));
        v = entry[sign] == '+' ? v + k : v - k;
    }
    return uint16_t(v & 0xFFFF);
}

std::string_view Emul::label_at(uint16_t addr) {
    const ListingLabels& l = listing_labels();
    auto it = l.byaddr.find(addr);
    return it == l.byaddr.end() ? std::string_view{} : std::string_view(it->second);
}

} // namespace kvt::emu
