// The symbol table: 211 buckets of labels laid out by the name hash (each a
// chain and an index of the chain by the full hash), and the reader of
// label names.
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

// First index slot of a full hash in an index of 2^bits slots.
size_t slot(uint32_t h, size_t mask) { return static_cast<size_t>((h * 0x9E3779B1u) >> 7) & mask; }

void index_put(std::vector<labslot>& index, lablist* l) {
    size_t mask = index.size() - 1;
    size_t i = slot(l->h32, mask);
    while (index[i].l) i = (i + 1) & mask;
    index[i] = labslot{l->h32, l};
}

// Keeps the index at most three quarters full; false without memory.
bool index_grow(labbucket& b) {
    if ((b.count + 1) * 4 <= b.index.size() * 3) return true;
    std::vector<labslot> bigger;
    try {
        bigger.assign(b.index.empty() ? 8 : b.index.size() * 2, labslot{0, nullptr});
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (lablist* l = b.head; l; l = l->next) index_put(bigger, l);
    b.index.swap(bigger);
    return true;
}

} // namespace

lablist* searchlab(const Asm& s, std::string_view name) {
    uint32_t h = hash32(name);
    const labbucket& b = s.labtab[h % nbuckets];
    if (b.index.empty()) return nullptr;
    size_t mask = b.index.size() - 1;
    for (size_t i = slot(h, mask); b.index[i].l; i = (i + 1) & mask)
        if (b.index[i].h32 == h && same_name(b.index[i].l->labname.data(), name)) return b.index[i].l;
    return nullptr;
}

lablist* creat_lab(Asm& s, std::string_view name, uint16_t n) {
    if (searchlab(s, name)) {
        asser(s, e_duplabel);
        return nullptr;
    }
    name = name.substr(0, 8);
    uint32_t h = hash32(name);
    labbucket& b = s.labtab[h % nbuckets];
    auto* l = new (std::nothrow) lablist;
    if (!l || !index_grow(b)) {
        delete l;
        s.fatal = true;
        asser(s, e_symoverflow);
        return nullptr;
    }
    name.copy(l->labname.data(), name.size());
    l->h32 = h;
    l->labval = n;
    l->def = false;
    l->next = b.head;
    b.head = l;
    ++b.count;
    index_put(b.index, l);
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
    for (labbucket& b : s.labtab) {
        while (b.head) {
            lablist* n = b.head->next;
            delete b.head;
            b.head = n;
        }
        b.index.clear();
        b.count = 0;
    }
}

} // namespace kvt::asm11
