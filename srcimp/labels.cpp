// New names for the labels CROSSASM cannot take as they are.
//
// CROSSASM reads a letter or "." and up to 7 more letters, digits or ".",
// and ignores case; the freeware dialect allows "_" and "$", longer names,
// and tells case apart. Names CROSSASM accepts keep their spelling, the first
// of a group that differs only in case included; the others lose the
// characters CROSSASM lacks and are cut to 8 characters, with a number at
// the end where that name is already taken.
#include <cctype>
#include <map>
#include <set>

#include "srcimp/statements.h"
#include "srcimp/text.h"

namespace kvt::srcimp {
namespace {

bool crossasm_name(std::string_view n) {
    if (n.empty() || n.size() > 8) return false;
    if (!std::isalpha(static_cast<unsigned char>(n[0])) && n[0] != '.') return false;
    for (char c : n)
        if (!alnum(c) && c != '.') return false;
    return true;
}

} // namespace

void rename_labels(Imp& m) {
    std::set<std::string> taken;          // upper-case names in use
    std::map<std::string, int> next_suffix; // upper-case base -> first number not yet tried
    std::vector<std::string> later;
    for (const std::string& n : m.order) {
        if (crossasm_name(n) && taken.insert(to_upper(n)).second) continue;
        later.push_back(n);
    }
    for (const std::string& n : later) {
        std::string base;
        for (char c : n)
            if (alnum(c) || c == '.') base += c;
        if (base.empty() || std::isdigit(static_cast<unsigned char>(base[0]))) base.insert(base.begin(), 'L');
        std::string cand = base.substr(0, 8);
        int& k = next_suffix[to_upper(cand)];
        while (taken.count(to_upper(cand))) {
            std::string suf = std::to_string(++k);
            cand = base.substr(0, 8 - suf.size()) + suf;
        }
        taken.insert(to_upper(cand));
        Sym& s = m.syms[n];
        s.name = cand;
        m.res.renames.push_back({n, cand, s.line});
    }
}

} // namespace kvt::srcimp
