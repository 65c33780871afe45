// Splitting a freeware-dialect source into lines and fields.
//
// A line is blank, a comment ("*" or ";" first, or after leading blanks), or
// a statement: a label from column 1 (a colon after it is allowed), the
// mnemonic, and what follows. How far the operand reaches depends on the
// statement and is settled in pass 1; here the text after the mnemonic is
// kept whole.
#include <cctype>

#include "srcimp/statements.h"
#include "srcimp/text.h"

namespace kvt::srcimp {
namespace {

struct Name {
    std::string_view name;
    Op op;
};

// Directives and the constructs that cannot be translated.
constexpr Name directives[] = {
    {"ORG", Op::org},   {"RMB", Op::rmb},      {"DS", Op::ds},         {"FCB", Op::fcb},
    {"DB", Op::db},     {"FDB", Op::fdb},      {"DW", Op::dw},         {"FCC", Op::fcc},
    {"BSZ", Op::bsz},   {"ZMB", Op::zmb},      {"FILL", Op::fill},     {"EQU", Op::equ},
    {"DC.B", Op::db},   {"DC.W", Op::dw},      {"DS.B", Op::ds},       {"DS.W", Op::ds},
    {"RMW", Op::ds},    // as11 reserves bytes, not words, for DS.W and RMW
    {"END", Op::end},   {"OPT", Op::dropped},  {"PAGE", Op::dropped},  {"PAG", Op::dropped},
    {"TTL", Op::dropped},
    {"NAM", Op::dropped}, {"NAME", Op::dropped}, {"SPC", Op::dropped}, {"LIST", Op::dropped},
    {"NOLIST", Op::dropped}, {"NOL", Op::dropped}, {"TITLE", Op::dropped},
    {"MACRO", Op::macro}, {"MACR", Op::macro}, {"ENDM", Op::macro},   {"MEND", Op::macro},
    {"MEXIT", Op::macro}, {"IF", Op::cond},     {"IFEQ", Op::cond},    {"IFNE", Op::cond},
    {"IFGT", Op::cond},  {"IFGE", Op::cond},    {"IFLT", Op::cond},    {"IFLE", Op::cond},
    {"IFDEF", Op::cond}, {"IFNDEF", Op::cond},  {"IFD", Op::cond},     {"IFND", Op::cond},
    {"IFC", Op::cond},   {"IFNC", Op::cond},    {"ELSE", Op::cond},    {"ELSEIF", Op::cond},
    {"ENDIF", Op::cond}, {"ENDC", Op::cond},    {"INCLUDE", Op::include}, {"INCL", Op::include},
    {"USE", Op::include}, {"LIB", Op::include},
};

// The freeware assembler's other names for instructions CROSSASM knows by
// one name only.
struct Alias {
    std::string_view name, crossasm;
};
constexpr Alias aliases[] = {
    {"LDA", "LDAA"},  {"LDB", "LDAB"}, {"STA", "STAA"}, {"STB", "STAB"}, {"ORA", "ORAA"}, {"ORB", "ORAB"},
    {"LDAD", "LDD"},  {"STAD", "STD"}, {"CMPD", "CPD"}, {"CMPX", "CPX"}, {"CMPY", "CPY"},
};

// CROSSASM's instructions the freeware assembler does not have.
constexpr std::string_view not_as11[] = {"TEST"};

const asm11::inst_rec* find_inst(std::string_view up) {
    int b = asm11::hash(up);
    for (int i = asm11::bucket_start[b]; i < asm11::bucket_start[b + 1]; ++i) {
        const asm11::inst_rec& r = asm11::insttab[static_cast<size_t>(i)];
        if (r.nm() == up && !(r.flags & asm11::f_dir)) return &r;
    }
    return nullptr;
}

void classify(SrcLine& l) {
    std::string up = to_upper(l.mnem);
    for (const Name& n : directives) {
        if (n.name == up) {
            l.op = n.op;
            return;
        }
    }
    for (const Alias& a : aliases) {
        if (a.name == up) {
            l.alias = true;
            up = a.crossasm;
        }
    }
    for (std::string_view n : not_as11)
        if (n == up) {
            l.op = Op::unknown;
            return;
        }
    l.rec = find_inst(up);
    l.op = l.rec ? Op::inst : Op::unknown;
}

void split_line(SrcLine& l) {
    const std::string& t = l.text;
    size_t p = 0;
    while (p < t.size() && blank(t[p])) ++p;
    if (p == t.size()) {
        l.kind = Kind::blank;
        return;
    }
    if (t[p] == '*' || t[p] == ';') {
        l.kind = Kind::comment;
        return;
    }
    l.kind = Kind::stmt;
    if (!blank(t[0])) {
        size_t e = 0;
        while (e < t.size() && !blank(t[e]) && t[e] != ':' && t[e] != ';') ++e;
        l.label = t.substr(0, e);
        if (e < t.size() && t[e] == ':') {
            l.colon = true;
            ++e;
        }
        p = e;
    }
    while (p < t.size() && blank(t[p])) ++p;
    if (p == t.size() || t[p] == ';') {
        l.op = Op::none;
        if (p < t.size()) l.comment = rtrim(untab(t.substr(p)));
        return;
    }
    size_t e = p;
    while (e < t.size() && !blank(t[e]) && t[e] != ';') ++e;
    l.mnem = t.substr(p, e - p);
    while (e < t.size() && blank(t[e])) ++e;
    l.rest = t.substr(e);
    classify(l);
}

} // namespace

size_t scan_expr(std::string_view s, size_t p, bool comma) {
    int depth = 0;
    while (p < s.size()) {
        char c = s[p];
        if (blank(c) || c == ';') break;
        if (c == ',' && comma && depth == 0) break;
        if (c == '(') ++depth;
        if (c == ')' && depth > 0) --depth;
        if (c == '\'') {
            p += 2;                                   // the quote and its character
            if (p < s.size() && s[p] == '\'') ++p;    // an optional closing quote
            continue;
        }
        ++p;
    }
    return p < s.size() ? p : s.size();
}

void read_lines(Imp& m, std::string_view source) {
    int no = 0;
    size_t p = 0;
    while (p < source.size()) {
        size_t e = source.find('\n', p);
        std::string_view raw = source.substr(p, e == std::string_view::npos ? std::string_view::npos : e - p);
        p = e == std::string_view::npos ? source.size() : e + 1;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        // A DOS end-of-file mark ends the text.
        size_t z = raw.find('\x1A');
        bool eof = z != std::string_view::npos;
        if (eof) raw = raw.substr(0, z);
        if (eof && raw.empty()) break;
        SrcLine l;
        l.no = ++no;
        // Trailing blanks stay: "' " at the end of a line is a constant.
        l.text = std::string(raw);
        split_line(l);
        m.lines.push_back(std::move(l));
        if (eof) break;
    }
}

} // namespace kvt::srcimp
