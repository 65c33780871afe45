// Pass 1 of the translation: the freeware assembler's own first pass.
//
// Every statement gets its address and size, every label its value. An
// instruction's addressing mode is settled here as the freeware assembler
// settles it: "#" immediate, "<" direct, ">" extended, a comma indexed, a
// branch relative; any other operand is direct when its value is already
// known on this line and lies below $100 (and the instruction has a direct
// mode), else extended. Sizes come from CROSSASM's instruction table, so the
// addresses are those CROSSASM will give the translated lines.
#include <cctype>

#include "srcimp/expr.h"
#include "srcimp/statements.h"
#include "srcimp/text.h"

namespace kvt::srcimp {
namespace {

using asm11::inst_rec;
using asm11::no_op;

// The comment after the operand, which ends at `e` of `rest`.
void take_comment(SrcLine& l, size_t e) {
    const std::string& r = l.rest;
    size_t p = e, tabs = 0;
    while (p < r.size() && blank(r[p])) tabs += r[p++] == '\t';
    if (p >= r.size()) return;
    l.comment = rtrim(untab(r.substr(p)));
    l.close_sep = tabs > 0 || p - e < 2;
}

int prebytes(const inst_rec& r) { return ((r.flags & asm11::f_p18) ? 1 : 0) + ((r.flags & asm11::f_p1a) ? 1 : 0); }

int inst_size(const SrcLine& l) {
    const inst_rec& r = *l.rec;
    int pre = prebytes(r);
    switch (l.mode) {
    case Mode::inh: return pre + 1;
    case Mode::imm: return pre + 1 + ((r.flags & asm11::f_w16) ? 2 : 1);
    case Mode::dir: return pre + 2;
    case Mode::ext: return pre + 3;
    case Mode::rel: return 2;
    case Mode::idx:
        if (l.reg == 'Y') pre += ((r.flags & asm11::f_y18) ? 1 : 0) + (((r.flags & 3) == 1) ? 1 : 0);
        return pre + 2;
    case Mode::bit: {
        bool branch = r.nm() == "BRSET" || r.nm() == "BRCLR";
        return 3 + (l.reg == 'Y' ? 1 : 0) + (branch ? 1 : 0);
    }
    }
    return 0;
}

char index_reg(std::string_view s) {
    if (s.size() != 1) return 0;
    char c = upper(s[0]);
    return (c == 'X' || c == 'Y') ? c : 0;
}

// Bit instructions: address (direct, or offset with ,X or ,Y), mask with an
// optional "#", and for BRSET/BRCLR the target; parts are separated by a
// comma or by blanks.
void bit_operands(Imp& m, SrcLine& l) {
    const std::string& r = l.rest;
    bool branch = l.rec->nm() == "BRSET" || l.rec->nm() == "BRCLR";
    size_t p = 0;
    if (p < r.size() && r[p] == '<') ++p;
    size_t e = scan_expr(r, p, true);
    l.operand = r.substr(p, e - p);
    p = e;
    if (p + 1 < r.size() && r[p] == ',' && index_reg(r.substr(p + 1, 1)) &&
        (p + 2 == r.size() || r[p + 2] == ',' || blank(r[p + 2]))) {
        l.reg = index_reg(r.substr(p + 1, 1));
        p += 2;
    }
    auto part = [&](std::string& out, bool hash) {
        if (p < r.size() && r[p] == ',') ++p;
        else while (p < r.size() && blank(r[p])) ++p;
        if (hash && p < r.size() && r[p] == '#') ++p;
        size_t q = scan_expr(r, p, true);
        out = r.substr(p, q - p);
        p = q;
        return !out.empty();
    };
    l.mode = Mode::bit;
    if (l.operand.empty() || !part(l.mask, true) || (branch && !part(l.dest, false))) {
        m.error(l.no, "MISSING PART IN BIT INSTRUCTION");
        return;
    }
    take_comment(l, p);
    // What the assembler leaves unread of a part is kept before the comment.
    std::string unread;
    for (std::string* s : {&l.operand, &l.mask, &l.dest}) {
        Value v = eval(*s, label_scope(m, l));
        if (!v.ok || v.end >= s->size()) continue;
        unread += (unread.empty() ? "" : " ") + s->substr(v.end);
        s->resize(v.end);
    }
    if (unread.empty()) return;
    l.ignored = unread;
    l.comment = l.comment.empty() ? unread : unread + " " + l.comment;
    l.close_sep = true;
}

// What follows an operand the freeware assembler read up to `q` of `rest`:
// a comment after blanks or ";", or text it does not read at all (kept as
// a comment and named in the report).
void operand_tail(SrcLine& l, size_t q) {
    const std::string& r = l.rest;
    if (q >= r.size() || blank(r[q]) || r[q] == ';') {
        take_comment(l, q);
        return;
    }
    size_t e = q;
    while (e < r.size() && !blank(r[e])) ++e;
    l.ignored = r.substr(q, e - q);
    l.comment = rtrim(untab(r.substr(q)));
    l.close_sep = true;
}

// Reads one expression of `l.rest` at `p` as the freeware assembler does;
// returns where it stopped, or npos after an error.
size_t read_expr(Imp& m, SrcLine& l, size_t p, std::string& out) {
    Value v = eval(std::string_view(l.rest).substr(p), label_scope(m, l));
    if (!v.ok) {
        m.error(l.no, v.err);
        return std::string::npos;
    }
    out = l.rest.substr(p, v.end);
    return p + v.end;
}

void inst_operand(Imp& m, SrcLine& l) {
    const inst_rec& r = *l.rec;
    if (r.flags & asm11::f_bit) {
        bit_operands(m, l);
        return;
    }
    if (r.inh != no_op) {
        l.mode = Mode::inh;
        l.comment = rtrim(untab(l.rest));
        return;
    }
    const std::string& t = l.rest;
    if (t.empty() || t[0] == ';') {
        m.error(l.no, "MISSING OPERAND");
        return;
    }
    auto lacks = [&](uint8_t opcode, const char* mode) {
        if (opcode != no_op) return false;
        m.error(l.no, std::string(r.nm()) + " HAS NO " + mode + " MODE");
        return true;
    };
    if (t[0] == '#') {
        l.mode = Mode::imm;
        size_t q = read_expr(m, l, 1, l.operand);
        if (q == std::string::npos) return;
        operand_tail(l, q);
        lacks(r.imm, "IMMEDIATE");
        return;
    }
    char force = (t[0] == '<' || t[0] == '>') ? t[0] : 0;
    size_t p = force ? 1 : 0;
    l.forced = force != 0;
    size_t q = p;
    if (q >= t.size() || t[q] != ',') {
        q = read_expr(m, l, p, l.operand);
        if (q == std::string::npos) return;
    }
    if (q < t.size() && t[q] == ',') {
        // Indexed; the assembler also takes blanks before the register.
        l.mode = Mode::idx;
        l.operand = t.substr(p, q - p);
        size_t b = ++q;
        while (q < t.size() && blank(t[q])) ++q;
        l.reg_blank = q > b;
        l.reg = q < t.size() ? index_reg(t.substr(q, 1)) : 0;
        if (!l.reg) {
            m.error(l.no, "INVALID INDEX REGISTER");
            return;
        }
        operand_tail(l, q + 1);
        if (force == '>') m.error(l.no, "EXTENDED MODE FORCED ON AN INDEXED OPERAND");
        lacks(r.idx, "INDEXED");
        return;
    }
    operand_tail(l, q);
    if (r.rel != no_op) {
        l.mode = Mode::rel;
        if (force) m.error(l.no, "ADDRESSING MODE FORCED ON A BRANCH");
        return;
    }
    if (force == '<') {
        l.mode = Mode::dir;
        lacks(r.dir, "DIRECT");
        return;
    }
    if (force != '>' && r.dir != no_op) {
        Value v = eval(l.operand, label_scope(m, l));
        if (v.ok && v.known && v.v >= 0 && v.v <= 0xFF) {
            l.mode = Mode::dir;
            return;
        }
    }
    l.mode = Mode::ext;
    lacks(r.ext, "EXTENDED");
}

// The message for a value without one: a label defined further on, or
// defined nowhere.
std::string no_value(Imp& m, const Value& v) {
    const std::string* d = resolve(m, v.unknown);
    if (!d) return "UNDEFINED LABEL " + v.unknown;
    return "VALUE NOT KNOWN WHERE IT STANDS (LABEL " + v.unknown + " DEFINED LATER)";
}

// The items of a data list: each read as the assembler reads it, blanks
// after each comma skipped.
void list_operand(Imp& m, SrcLine& l) {
    const std::string& t = l.rest;
    if (t.empty() || t[0] == ';') {
        m.error(l.no, "MISSING OPERAND");
        return;
    }
    size_t q = 0;
    for (;;) {
        size_t b = q;
        while (q < t.size() && blank(t[q])) ++q;
        if (q > b) l.list_blanks = true;
        std::string item;
        if (q < t.size() && t[q] != ',' && t[q] != ';') {
            q = read_expr(m, l, q, item);
            if (q == std::string::npos) return;
        }
        l.items.push_back(item);
        if (q >= t.size() || t[q] != ',') break;
        ++q;
    }
    operand_tail(l, q);
}

// A value that pass 1 must know where it stands (ORG, RMB, counts).
bool known_here(Imp& m, SrcLine& l, std::string_view expr, int32_t lo, int32_t hi, int32_t& out) {
    Value v = eval(expr, label_scope(m, l));
    if (!v.ok) {
        m.error(l.no, v.err);
        return false;
    }
    if (!v.known) {
        m.error(l.no, no_value(m, v));
        return false;
    }
    if (v.v < lo || v.v > hi) {
        m.error(l.no, "VALUE OUT OF RANGE");
        return false;
    }
    out = v.v;
    return true;
}

void define(Imp& m, const SrcLine& l, int32_t value, bool known) {
    if (l.label.empty()) return;
    if (m.syms.count(l.label)) {
        m.error(l.no, "DUPLICATE LABEL " + l.label);
        return;
    }
    m.syms[l.label] = Sym{value, known, l.no, l.label};
    m.order.push_back(l.label);
}

bool valid_label(const std::string& n) {
    return !n.empty() && label_start(n[0]) &&
           n.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._$") == std::string::npos;
}

void statement(Imp& m, SrcLine& l) {
    if (!l.label.empty() && l.label[0] == '#') {
        m.error(l.no, to_upper(l.label) == "#INCLUDE" ? "INCLUDED FILES ARE NOT TRANSLATED" : "INVALID LABEL " + l.label);
        return;
    }
    if (!l.label.empty() && !valid_label(l.label)) {
        m.error(l.no, "INVALID LABEL " + l.label);
        return;
    }
    if (l.op == Op::org && !l.label.empty()) {
        // Whether the label takes the address before or after the ORG is
        // not settled in the dialect's syntax (ORG takes no label there).
        m.error(l.no, "LABEL ON AN ORG LINE: PUT IT ON A LINE OF ITS OWN");
        return;
    }
    if (l.op != Op::equ) define(m, l, l.pc, true);
    size_t errs = m.res.errors.size();
    size_t e = 0;
    switch (l.op) {
    case Op::none:
    case Op::dropped:
    case Op::end:
        e = scan_expr(l.rest, 0, false);
        l.operand = l.rest.substr(0, e);
        take_comment(l, e);
        break;
    case Op::macro: m.error(l.no, "MACROS ARE NOT TRANSLATED"); break;
    case Op::cond: m.error(l.no, "CONDITIONAL ASSEMBLY IS NOT TRANSLATED"); break;
    case Op::include: m.error(l.no, "INCLUDED FILES ARE NOT TRANSLATED"); break;
    case Op::unknown: m.error(l.no, "UNKNOWN MNEMONIC " + l.mnem); break;
    case Op::inst:
        inst_operand(m, l);
        l.size = inst_size(l);
        break;
    case Op::fcc: {
        const std::string& r = l.rest;
        if (r.empty()) {
            m.error(l.no, "MISSING STRING");
            break;
        }
        size_t close = r.find(r[0], 1);
        if (close == std::string::npos) {
            m.error(l.no, "MISSING CLOSING DELIMITER");
            break;
        }
        l.operand = r.substr(1, close - 1);
        l.size = static_cast<int>(l.operand.size());
        operand_tail(l, close + 1);
        break;
    }
    case Op::fcb:
    case Op::db:
    case Op::fdb:
    case Op::dw:
        list_operand(m, l);
        l.size = ((l.op == Op::fdb || l.op == Op::dw) ? 2 : 1) * static_cast<int>(l.items.size());
        break;
    case Op::fill: {
        std::string value, count;
        size_t q = read_expr(m, l, 0, value);
        if (q == std::string::npos) break;
        if (q >= l.rest.size() || l.rest[q] != ',') {
            m.error(l.no, "FILL TAKES A VALUE AND A COUNT");
            break;
        }
        ++q;
        while (q < l.rest.size() && blank(l.rest[q])) ++q;
        q = read_expr(m, l, q, count);
        if (q == std::string::npos) break;
        l.items = {value, count};
        l.operand = l.rest.substr(0, q);
        operand_tail(l, q);
        if (known_here(m, l, count, 0, 0xFFFF, l.count)) l.size = l.count;
        break;
    }
    default: {
        size_t q = read_expr(m, l, 0, l.operand);
        if (q != std::string::npos) operand_tail(l, q);
        else l.operand.clear();
        break;
    }
    }
    if (m.res.errors.size() > errs) return; // the operand could not be read
    switch (l.op) {
    case Op::org:
        if (known_here(m, l, l.operand, 0, 0xFFFF, l.count)) l.size = 0;
        break;
    case Op::rmb:
    case Op::ds:
        known_here(m, l, l.operand, 0, 0xFFFF, l.count);
        break;
    case Op::bsz:
    case Op::zmb:
        if (known_here(m, l, l.operand, 0, 0xFFFF, l.count)) l.size = l.count;
        break;
    case Op::equ: {
        if (l.label.empty()) {
            m.error(l.no, "EQU WITHOUT LABEL");
            break;
        }
        Value v = eval(l.operand, label_scope(m, l));
        if (!v.ok) m.error(l.no, v.err);
        define(m, l, v.v, v.ok && v.known);
        break;
    }
    default: break;
    }
}

// EQU lines whose operand used labels defined further on get their values
// now that pass 1 has given every other label its value: each is settled
// as soon as the last EQU label it waits for is, so that a chain of any
// length takes one evaluation a line.
void settle_equs(Imp& m) {
    struct Wait {
        SrcLine* l;
        int deps = 0;                 // EQU labels still without value
        std::vector<size_t> users;    // EQUs waiting for this one
        std::string undefined;        // a label it uses that is defined nowhere
    };
    std::vector<Wait> w;
    std::map<std::string, size_t> at; // label -> its entry in w
    for (SrcLine& l : m.lines) {
        if (l.kind != Kind::stmt || l.op != Op::equ || l.failed || l.label.empty()) continue;
        auto it = m.syms.find(l.label);
        if (it == m.syms.end() || it->second.known || it->second.line != l.no) continue;
        at[l.label] = w.size();
        w.push_back(Wait{&l, 0, {}, {}});
    }
    std::vector<size_t> ready;
    auto settle = [&](size_t i) {
        Value v = eval(w[i].l->operand, label_scope(m, *w[i].l));
        if (!v.ok || !v.known) return false;
        Sym& s = m.syms[w[i].l->label];
        s.value = v.v;
        s.known = true;
        ready.push_back(i);
        return true;
    };
    for (size_t i = 0; i < w.size(); ++i) {
        if (settle(i)) continue;
        Value v = eval(w[i].l->operand, label_scope(m, *w[i].l));
        std::set<size_t> deps;
        for (const std::string& u : v.unknowns) {
            const std::string* d = resolve(m, u);
            auto j = d ? at.find(*d) : at.end();
            if (j == at.end()) {
                if (w[i].undefined.empty()) w[i].undefined = u;
            } else if (deps.insert(j->second).second) {
                w[j->second].users.push_back(i);
            }
        }
        w[i].deps = static_cast<int>(deps.size());
    }
    while (!ready.empty()) {
        size_t j = ready.back();
        ready.pop_back();
        for (size_t u : w[j].users)
            if (--w[u].deps == 0 && w[u].undefined.empty()) settle(u);
    }
    // What is left waits for a label defined nowhere, or for itself.
    std::vector<size_t> stuck;
    for (size_t i = 0; i < w.size(); ++i)
        if (!w[i].undefined.empty() && !m.syms[w[i].l->label].known) stuck.push_back(i);
    std::vector<std::string> root(w.size());
    for (size_t i : stuck) root[i] = w[i].undefined;
    while (!stuck.empty()) {
        size_t j = stuck.back();
        stuck.pop_back();
        for (size_t u : w[j].users)
            if (root[u].empty()) {
                root[u] = root[j];
                stuck.push_back(u);
            }
    }
    for (size_t i = 0; i < w.size(); ++i) {
        const SrcLine& l = *w[i].l;
        if (m.syms[l.label].known) continue;
        if (!w[i].undefined.empty()) m.error(l.no, "UNDEFINED LABEL " + w[i].undefined);
        else if (!root[i].empty()) m.error(l.no, "VALUE OF " + l.label + " NEEDS UNDEFINED LABEL " + root[i]);
        else m.error(l.no, "CIRCULAR DEFINITION OF " + l.label);
    }
}

} // namespace

const std::string* resolve(Imp& m, std::string_view name, int line) {
    auto d = m.defined.find(std::string(name));
    if (d != m.defined.end()) return &*d;
    auto f = m.folded.find(to_upper(name));
    if (f == m.folded.end() || f->second.size() != 1) return nullptr;
    d = m.defined.find(f->second[0]);
    if (line) m.case_refs.insert({line, std::string(name), *d});
    return &*d;
}

Scope label_scope(Imp& m, const SrcLine& l) {
    Scope sc;
    int line = l.no;
    sc.value = [&m, line](std::string_view n) -> std::optional<int32_t> {
        const std::string* d = resolve(m, n, line);
        if (!d) return std::nullopt;
        auto it = m.syms.find(*d);
        if (it == m.syms.end() || !it->second.known) return std::nullopt;
        return it->second.value;
    };
    sc.rename = [&m](std::string_view n) {
        const std::string* d = resolve(m, n);
        auto it = d ? m.syms.find(*d) : m.syms.end();
        return it == m.syms.end() ? std::string(n) : it->second.name;
    };
    sc.defline = [&m](std::string_view n) {
        const std::string* d = resolve(m, n);
        auto it = d ? m.syms.find(*d) : m.syms.end();
        return it == m.syms.end() ? 0 : it->second.line;
    };
    sc.pc = l.pc;
    return sc;
}

void pass1(Imp& m) {
    // Every label the source defines, to tell a label defined further on
    // from one defined nowhere, and to resolve references by case.
    for (const SrcLine& l : m.lines) {
        if (l.kind != Kind::stmt || !valid_label(l.label)) continue;
        if (!m.defined.insert(l.label).second) continue;
        m.folded[to_upper(l.label)].push_back(l.label);
    }
    int32_t pc = 0;
    for (SrcLine& l : m.lines) {
        l.pc = pc;
        if (l.kind != Kind::stmt) continue;
        size_t errs = m.res.errors.size();
        statement(m, l);
        if (l.op == Op::org) pc = l.count;
        else if (l.op == Op::rmb || l.op == Op::ds) pc += l.count;
        else pc += l.size;
        if (pc > 0x10000) {
            m.error(l.no, "PROGRAM COUNTER OVERFLOW ( > $FFFF )");
            pc &= 0xFFFF;
        }
        l.failed = m.res.errors.size() > errs;
    }
    settle_equs(m);
}

} // namespace kvt::srcimp
