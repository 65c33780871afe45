// The symbol table: 211 chains of labels laid out by the name hash, and the
// reader of label names.
#include <new>

#include "asm/asm_hc11.h"

namespace kvt::asm11 {
namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_namechar(char c) { return is_letter(c) || is_digit(c) || c == '.'; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

} // namespace

lablist* searchlab(const Asm& s, std::string_view name) {
    uint32_t h = hash32(name);
    for (lablist* l = s.labtab[h % nbuckets]; l; l = l->next)
        if (l->h32 == h && same_name(l->labname.data(), name)) return l;
    return nullptr;
}

lablist* creat_lab(Asm& s, std::string_view name, uint16_t n) {
    if (searchlab(s, name)) {
        asser(s, e_duplabel);
        return nullptr;
    }
    auto* l = new (std::nothrow) lablist;
    if (!l) {
        s.fatal = true;
        asser(s, e_symoverflow);
        return nullptr;
    }
    name = name.substr(0, 8);
    name.copy(l->labname.data(), name.size());
    l->h32 = hash32(name);
    l->labval = n;
    l->def = false;
    int b = static_cast<int>(l->h32 % nbuckets);
    l->next = s.labtab[b];
    s.labtab[b] = l;
    return l;
}

bool get_lab(Asm& s, size_t& ps) {
    const Text& t = s.ltext;
    s.lab.fill('\0');
    if (!(t[ps] == '.' || is_letter(t[ps]))) {
        asser(s, e_firstchar);
        return false;
    }
    size_t k = 0;
    while (k < 8 && is_namechar(t[ps])) s.lab[k++] = t[ps++];
    char c = t[ps];
    if (c == ' ' || c == '\0' || c == '+' || c == '-' || c == ',' || c == ']') return true;
    asser(s, is_namechar(c) ? e_labtoolarge : e_invlabel);
    return false;
}

void free_labels(Asm& s) {
    for (lablist*& head : s.labtab) {
        while (head) {
            lablist* n = head->next;
            delete head;
            head = n;
        }
    }
}

} // namespace kvt::asm11
