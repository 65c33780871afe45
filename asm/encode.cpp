// The mnemonic field and the encoding of an instruction: prebytes, the
// addressing mode chosen from the operand's syntax alone, opcode and operand
// bytes. Direct and indexed modes are asked for with "<"; there is no
// automatic choice of direct addressing for small addresses.
#include "asm/asm_hc11.h"

namespace kvt::asm11 {
namespace {

// From the "<" or the start of the operand: does a comma come before the
// end of the text or a space?
bool comma_ahead(const Text& t, size_t p) {
    while (t[p] != '\0' && t[p] != ' ' && t[p] != ',') ++p;
    return t[p] == ',';
}

// A part of a bit-manipulation operand is missing when the text has ended,
// or when a separator is followed by a separator or the end.
bool part_missing(const Text& t, size_t p) {
    if (t[p] == '\0') return true;
    if (t[p] == ' ' || t[p] == ',') {
        char n = t[p + 1];
        return n == ' ' || n == ',' || n == '\0';
    }
    return false;
}

} // namespace

bool get_instr(Asm& s, size_t& p) {
    const Text& t = s.ltext;
    s.inst.fill('\0');
    while (t[p] == ' ') ++p;
    if (t[p] == '\0') {
        asser(s, e_noinstr);
        return false;
    }
    size_t k = 0;
    while (t[p] != '\0' && t[p] != ' ') {
        if (k == 5) {
            asser(s, e_mnemtoolarge);
            return false;
        }
        s.inst[k++] = t[p++];
    }
    return true;
}

const inst_rec* get_inbr(Asm& s, std::string_view name, int* bucket, int* place) {
    int b = hash(name);
    for (int i = bucket_start[b]; i < bucket_start[b + 1]; ++i) {
        std::string_view n = insttab[i].nm();
        bool same = n.size() == name.size();
        for (size_t k = 0; same && k < n.size(); ++k) same = n[k] == upper(name[k]);
        if (same) {
            if (bucket) *bucket = b;
            if (place) *place = i - bucket_start[b];
            return &insttab[i];
        }
    }
    asser(s, e_unkmnem);
    return nullptr;
}

int xysu(char c) {
    if (c == 'X' || c == 'x') return 1;
    if (c == 'Y' || c == 'y') return 2;
    return 255;
}

void indexe(Asm& s, const inst_rec& r, size_t& p, Code& c, int& e) {
    const Text& t = s.ltext;
    if (r.idx == no_op) {
        asser(s, e_noidx);
        e = 0;
        return;
    }
    int32_t cte = 0;
    e = val(s, p, cte);
    if (t[p] == ',') ++p;
    int reg = xysu(t[p]);
    if (reg == 255) {
        asser(s, e_invidx);
        e = 0;
        return;
    }
    if (reg == 1) {
        if ((r.flags & f_p18) && (r.flags & f_x1a) && c.n > 0) c.b[c.n - 1] = 0x1A;
    } else {
        if (r.flags & f_y18) c.put(0x18);
        if ((r.flags & 3) == 1) c.put(0xCD);
        if ((r.flags & 3) == 3 && c.n > 0) c.b[c.n - 1] = 0xCD;
    }
    c.put(r.idx);
    load_8(s, cte, c, e);
}

void special(Asm& s, const inst_rec& r, size_t& p, Code& c, int& e) {
    const Text& t = s.ltext;
    int32_t cte = 0;
    bool yreg = false;
    if (part_missing(t, p)) asser(s, e_nobitop);
    e = val(s, p, cte);
    if (t[p] == ',' && xysu(t[p + 1]) != 255 && (t[p + 2] == ',' || t[p + 2] == ' ')) {
        yreg = xysu(t[p + 1]) == 2;
        if (yreg) c.put(0x18);
        c.put(r.idx);
        p += 2;
    } else {
        c.put(r.dir);
    }
    load_8(s, cte, c, e);

    if (part_missing(t, p))
        asser(s, e_nomask);
    else
        ++p;
    if (t[p] == '#') ++p;
    if (part_missing(t, p)) asser(s, e_nomask);
    e = val(s, p, cte);
    load_8(s, cte, c, e);

    if (r.nm() == "BRSET" || r.nm() == "BRCLR") {
        if (part_missing(t, p))
            asser(s, e_nodest);
        else
            ++p;
        e = val(s, p, cte);
        int32_t from = static_cast<int32_t>(s.pc) + (yreg ? 5 : 4);
        load_8s(s, cte - from, c, e);
    }
}

void encode(Asm& s, const inst_rec& r, size_t& p, Code& c, int& e) {
    const Text& t = s.ltext;
    if (r.flags & f_p18) c.put(0x18);
    if (r.flags & f_p1a) c.put(0x1A);
    if (r.flags & f_bit) {
        special(s, r, p, c, e);
        return;
    }
    if (r.inh != no_op) {
        c.put(r.inh);
        return;
    }
    if (t[p] == '\0') {
        asser(s, e_nooperand);
        return;
    }
    int32_t cte = 0;
    if (t[p] == '#') {
        c.put(r.imm);
        if (r.imm == no_op) asser(s, e_noimm);
        ++p;
        e = val(s, p, cte);
        if (r.flags & f_w16)
            load_16(s, cte, c, e);
        else
            load_8(s, cte, c, e);
        return;
    }
    if (t[p] == '<') {
        if (comma_ahead(t, p)) {
            ++p;
            indexe(s, r, p, c, e);
            return;
        }
        c.put(r.dir);
        if (r.dir == no_op) asser(s, e_nodir);
        ++p;
        e = val(s, p, cte);
        load_8(s, cte, c, e);
        return;
    }
    if (comma_ahead(t, p)) {
        asser(s, e_force8);
        e = 0;
        return;
    }
    if (r.rel != no_op) {
        c.put(r.rel);
        e = val(s, p, cte);
        load_8s(s, cte - static_cast<int32_t>(s.pc + 2), c, e);
        return;
    }
    c.put(r.ext);
    if (r.ext == no_op) asser(s, e_noext);
    e = val(s, p, cte);
    load_16(s, cte, c, e);
}

} // namespace kvt::asm11
