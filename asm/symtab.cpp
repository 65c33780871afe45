// The symbol table: 211 buckets of labels laid out by the name hash (each a
// chain and an index of the chain by the packed name), and the reader of
// label names.
#include <new>

#include "asm/asm_hc11.h"

namespace kvt::asm11 {
namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_namechar(char c) { return is_letter(c) || is_digit(c) || c == '.'; }

// The name as a lookup key: upper case, NUL-padded to 8 bytes. Names of
// more than 8 characters have no key (no label can have such a name).
bool name_key(std::string_view name, uint64_t& key) {
    if (name.size() > 8) return false;
    key = 0;
    for (size_t i = 0; i < name.size(); ++i) key |= uint64_t(static_cast<uint8_t>(upper(name[i]))) << (8 * i);
    return true;
}

size_t first_slot(uint64_t key, size_t mask) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & mask; }

void index_put(std::vector<labslot>& index, labslot e) {
    size_t mask = index.size() - 1;
    size_t i = first_slot(e.key, mask);
    while (index[i].l) i = (i + 1) & mask;
    index[i] = e;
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
    for (const labslot& e : b.index)
        if (e.l) index_put(bigger, e);
    b.index.swap(bigger);
    return true;
}

} // namespace

lablist* searchlab(const Asm& s, std::string_view name) {
    uint64_t key;
    if (!name_key(name, key)) return nullptr;
    const labbucket& b = s.labtab[hash(name)];
    if (b.index.empty()) return nullptr;
    size_t mask = b.index.size() - 1;
    for (size_t i = first_slot(key, mask); b.index[i].l; i = (i + 1) & mask)
        if (b.index[i].key == key) return b.index[i].l;
    return nullptr;
}

lablist* creat_lab(Asm& s, std::string_view name, uint16_t n) {
    if (searchlab(s, name)) {
        asser(s, e_duplabel);
        return nullptr;
    }
    name = name.substr(0, 8);
    uint64_t key;
    name_key(name, key);
    labbucket& b = s.labtab[hash(name)];
    lablist* l = nullptr;
    try {
        l = &s.labels.emplace_back();
    } catch (const std::bad_alloc&) {
    }
    if (!l || !index_grow(b)) {
        if (l) s.labels.pop_back();
        s.fatal = true;
        asser(s, e_symoverflow);
        return nullptr;
    }
    name.copy(l->labname.data(), name.size());
    l->labval = n;
    l->def = false;
    l->next = b.head;
    b.head = l;
    ++b.count;
    index_put(b.index, labslot{key, l});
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
    for (labbucket& b : s.labtab) b = labbucket{};
    s.labels.clear();
}

} // namespace kvt::asm11
