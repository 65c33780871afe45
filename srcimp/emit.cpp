// Writing the translated lines in CROSSASM's syntax.
//
// Every statement is laid out in columns: label from column 1, mnemonic from
// column 10, operand from column 16, and a comment two blanks after the
// operand (one blank would make a comment word one more item of an FCB/FDB
// list or of a bit instruction). Operands CROSSASM reads as they are (terms
// joined by + and -) keep their labels under their new names; others are
// folded to their values. No line is longer than 80 characters.
#include <algorithm>

#include "srcimp/expr.h"
#include "srcimp/statements.h"
#include "srcimp/text.h"

namespace kvt::srcimp {
namespace {

using asm11::no_op;

constexpr size_t maxline = 80;  // characters of a .SRC line

std::string layout(std::string_view label, std::string_view mnem, std::string_view operand) {
    std::string s(label);
    s.resize(std::max<size_t>(9, s.size() + 1), ' ');
    s += mnem;
    if (!operand.empty()) {
        s.resize(std::max<size_t>(15, s.size() + 1), ' ');
        s += operand;
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// One operand translated for a field of the .SRC.
struct Field {
    bool ok = false;      // value known and in range
    int32_t v = 0;        // its value
    std::string text;     // what the .SRC gets
    bool folded = false;  // replaced by its value
    bool base = false;    // constant rewritten
    bool uses_pc = false; // the expression used "*"
    bool truncated = false; // out of range: its low bits written
    Value read;           // the evaluation, for what the report says of it
};

// Translates `expr` for a field of `digits` hexadecimal digits whose value
// must lie in lo..hi. `fold_pc` folds an expression that uses "*" (its
// value changes when the expression moves to another line), `fold_all`
// folds any, `truncate` writes the low bits of a value out of range (as
// the freeware assembler does in data lists) instead of refusing it.
Field field(Imp& m, const SrcLine& l, std::string_view expr, int digits, int32_t lo, int32_t hi, bool fold_pc = false,
            bool fold_all = false, bool truncate = false) {
    Field f;
    Value v = eval(expr, label_scope(m, l));
    f.read = v;
    if (!v.ok) {
        m.error(l.no, v.err + ": " + std::string(expr));
        return f;
    }
    if (!v.known) {
        m.error(l.no, resolve(m, v.unknown) ? "LABEL " + v.unknown + " HAS NO VALUE" : "UNDEFINED LABEL " + v.unknown);
        return f;
    }
    if (v.v < lo || v.v > hi) {
        if (!truncate) {
            m.error(l.no, "VALUE OUT OF RANGE: " + std::string(expr));
            return f;
        }
        f.truncated = true;
    }
    f.ok = true;
    f.v = v.v;
    f.uses_pc = v.uses_pc;
    if (v.simple && !(fold_pc && v.uses_pc) && !fold_all && !f.truncated) {
        f.text = v.text;
        f.base = v.base;
    } else {
        uint32_t mask = digits == 2 ? 0xFFu : 0xFFFFu;
        f.text = hexs(static_cast<uint32_t>(v.v) & mask, digits);
        f.folded = true;
    }
    return f;
}

// What the freeware assembler's reading of `expr` does that CROSSASM's
// does not: terms it takes as 0, "#" and blanks it skips, what its classic
// build reads otherwise.
void quirks(Imp& m, const SrcLine& l, const Value& v, std::string_view expr) {
    if (v.missing) m.fix(l.no, Fix::missing_term, std::string(expr));
    if (v.hashes) m.fix(l.no, Fix::hash_dropped, std::string(expr));
    if (v.blanks) m.fix(l.no, Fix::blank_dropped, std::string(expr));
    if (!v.classic.empty()) m.fix(l.no, Fix::classic_differs, v.classic);
}

void note(Imp& m, const SrcLine& l, const Field& f, std::string_view expr) {
    if (f.folded) m.fix(l.no, Fix::folded, std::string(expr) + " = " + f.text);
    if (f.base) m.fix(l.no, Fix::constant_base, std::string(expr) + " -> " + f.text);
    if (f.read.quote && !f.folded) m.fix(l.no, Fix::closing_quote, std::string(expr));
    quirks(m, l, f.read, expr);
}

// The operand's end as the freeware assembler reads it.
void tail_notes(Imp& m, const SrcLine& l) {
    if (!l.ignored.empty()) m.fix(l.no, Fix::ignored, l.ignored);
}

void push(Imp& m, std::string s) { m.res.out.push_back(std::move(s)); }

// "*" comment lines holding `text`, cut to the line length.
void comment_lines(Imp& m, std::string_view text) {
    do {
        size_t n = std::min(text.size(), maxline - 1);
        if (n < text.size()) {
            size_t b = text.rfind(' ', n);
            if (b != std::string_view::npos && b > n / 2) n = b;
        }
        std::string line(1, '*');
        line.append(text.substr(0, n));
        push(m, std::move(line));
        text.remove_prefix(n);
    } while (!text.empty());
}

// A statement line with its comment; a comment that does not fit is cut at
// a blank and goes on in comment lines below.
void put(Imp& m, const SrcLine& l, const std::string& head, std::string_view comment, bool list) {
    if (comment.empty()) {
        push(m, head);
        return;
    }
    if (list && l.close_sep) m.fix(l.no, Fix::comment_blanks);
    size_t room = head.size() + 2 < maxline ? maxline - head.size() - 2 : 0;
    if (comment.size() <= room) {
        push(m, head + "  " + std::string(comment));
        return;
    }
    m.fix(l.no, Fix::comment_shortened);
    size_t n = 0;
    if (room >= 10) {
        n = comment.rfind(' ', room);
        if (n == std::string_view::npos || n < room / 2) n = room;
    }
    push(m, n ? head + "  " + std::string(comment.substr(0, n)) : head);
    std::string_view rest = comment.substr(n);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (!rest.empty()) comment_lines(m, " " + std::string(rest));
}

std::string label_of(Imp& m, const SrcLine& l) {
    if (l.label.empty()) return {};
    auto it = m.syms.find(l.label);
    return it == m.syms.end() ? l.label : it->second.name;
}

// A label on a line that emits nothing of its own.
void label_here(Imp& m, const SrcLine& l, std::string_view comment) {
    if (l.label.empty()) return;
    m.fix(l.no, Fix::label_only, l.label);
    put(m, l, layout(label_of(m, l), "EQU", "*"), comment, false);
}

// Data lines: the items joined by commas, as many lines as they need.
void data_lines(Imp& m, const SrcLine& l, std::string_view mnem, const std::vector<std::string>& items,
                std::string_view comment) {
    std::string label = label_of(m, l);
    std::vector<std::string> heads;
    std::string ops;
    for (const std::string& it : items) {
        std::string next = ops.empty() ? it : ops + "," + it;
        if (!ops.empty() && layout(heads.empty() ? label : "", mnem, next).size() > maxline) {
            heads.push_back(layout(heads.empty() ? label : "", mnem, ops));
            ops = it;
        } else {
            ops = next;
        }
    }
    heads.push_back(layout(heads.empty() ? label : "", mnem, ops));
    if (heads.size() > 1) m.fix(l.no, Fix::list_split, std::to_string(heads.size()) + " LINES");
    put(m, l, heads[0], comment, true);
    for (size_t i = 1; i < heads.size(); ++i) push(m, heads[i]);
}

// Items of a data list, translated; `digits` 2 for bytes, 4 for words.
// A list that needs more than one line has its "*" terms folded. An empty
// item is 0, as the freeware assembler takes it.
std::vector<std::string> list_items(Imp& m, const SrcLine& l, const std::vector<std::string>& raw, int digits,
                                    std::string_view mnem) {
    int32_t lo = digits == 2 ? -256 : -32768, hi = digits == 2 ? 255 : 0xFFFF;
    auto run = [&](bool fold_pc, bool report) {
        std::vector<std::string> out;
        for (std::string_view it : raw) {
            if (it.empty()) {
                if (report) m.fix(l.no, Fix::missing_term, "EMPTY ITEM");
                out.push_back("0");
                continue;
            }
            Field f = field(m, l, it, digits, lo, hi, fold_pc, false, true);
            if (report) {
                if (f.truncated) m.fix(l.no, Fix::truncated, std::string(it) + " -> " + f.text);
                if (f.read.hashes) m.fix(l.no, Fix::list_hash, std::string(it));
                f.read.hashes = 0;
                note(m, l, f, it);
            }
            out.push_back(f.text);
        }
        return out;
    };
    size_t errs = m.res.errors.size();
    std::vector<std::string> out = run(false, false);
    std::string joined;
    for (const std::string& s : out) joined += (joined.empty() ? "" : ",") + s;
    bool split = layout(label_of(m, l), mnem, joined).size() > maxline;
    m.res.errors.resize(errs); // the run below reports them
    return run(split, true);
}

// The operand field of an instruction; `fold` folds every expression (for
// an operand too long for the line), `report` records the rewrites.
std::string inst_operand(Imp& m, const SrcLine& l, bool fold, bool report) {
    const asm11::inst_rec& r = *l.rec;
    std::string op;
    bool w16 = (r.flags & asm11::f_w16) != 0;
    auto fld = [&](std::string_view e, int digits, int32_t lo, int32_t hi) {
        Field f = field(m, l, e, digits, lo, hi, false, fold);
        if (report) note(m, l, f, e);
        return f;
    };
    auto fix = [&](Fix f, std::string detail) {
        if (report) m.fix(l.no, f, std::move(detail));
    };
    auto branch = [&](const Field& f) {
        int32_t off = (f.v & 0xFFFF) - (l.pc + l.size);
        if (f.ok && (off < -128 || off > 127)) m.error(l.no, "BRANCH OUT OF RANGE");
    };
    switch (l.mode) {
    case Mode::inh: break;
    case Mode::imm:
        op = "#" + fld(l.operand, w16 ? 4 : 2, w16 ? -32768 : -256, w16 ? 0xFFFF : 255).text;
        break;
    case Mode::dir:
        op = "<" + fld(l.operand, 2, 0, 255).text;
        if (!l.forced) fix(Fix::direct_mode, to_upper(l.mnem) + " " + l.operand);
        break;
    case Mode::idx:
        op = "<" + (l.operand.empty() ? std::string() : fld(l.operand, 2, 0, 255).text) + "," + l.reg;
        fix(Fix::indexed_mode, to_upper(l.mnem) + " " + l.operand + "," + l.reg);
        break;
    case Mode::ext:
        op = fld(l.operand, 4, -32768, 0xFFFF).text;
        if (l.forced) fix(Fix::extended_forced, to_upper(l.mnem) + " >" + l.operand);
        break;
    case Mode::rel: {
        Field f = fld(l.operand, 4, -32768, 0xFFFF);
        branch(f);
        op = f.text;
        break;
    }
    case Mode::bit: {
        op = fld(l.operand, 2, 0, 255).text;
        if (l.reg) op += std::string(",") + l.reg;
        op += ",#" + fld(l.mask, 2, -256, 255).text;
        if (!l.dest.empty()) {
            Field f = fld(l.dest, 4, -32768, 0xFFFF);
            branch(f);
            op += "," + f.text;
        }
        break;
    }
    }
    return op;
}

void inst_line(Imp& m, const SrcLine& l) {
    std::string label = label_of(m, l), mnem(l.rec->nm());
    if (l.alias) m.fix(l.no, Fix::alias, to_upper(l.mnem) + " -> " + mnem);
    if (l.reg_blank) m.fix(l.no, Fix::index_blank, to_upper(l.mnem) + " " + l.operand + ", " + l.reg);
    size_t errs = m.res.errors.size();
    bool fold = layout(label, mnem, inst_operand(m, l, false, false)).size() > maxline;
    m.res.errors.resize(errs); // the run below reports them
    put(m, l, layout(label, mnem, inst_operand(m, l, fold, true)), l.comment, l.mode == Mode::bit);
}

// A CROSSASM constant as ORG and RMB take it.
bool plain_constant(std::string_view s) {
    auto all = [&](size_t from, std::string_view set, size_t most) {
        return s.size() > from && s.size() - from <= most && s.substr(from).find_first_not_of(set) == std::string_view::npos;
    };
    if (!s.empty() && s[0] == '$') return all(1, "0123456789ABCDEFabcdef", 4);
    if (!s.empty() && s[0] == '%') return all(1, "01", 16);
    return all(0, "0123456789", 5) && std::stol(std::string(s)) <= 0xFFFF;
}

void fcc_line(Imp& m, const SrcLine& l) {
    const std::string& t = l.operand;
    if (t.empty()) {
        label_here(m, l, l.comment);
        return;
    }
    bool printable = true;
    for (unsigned char c : t) printable = printable && c >= 0x20 && c < 0x7F;
    if (!printable) {
        m.fix(l.no, Fix::fcc_bytes, "FCB");
        std::vector<std::string> items;
        for (unsigned char c : t) items.push_back(std::to_string(c));
        data_lines(m, l, "FCB", items, l.comment);
        return;
    }
    char delim = '/';
    for (char c : std::string_view("/\"'|!#:=")) {
        if (t.find(c) == std::string::npos) {
            delim = c;
            break;
        }
    }
    constexpr size_t piece = 56; // characters of text per FCC line
    std::string label = label_of(m, l);
    if (t.find(delim) != std::string::npos) {
        m.fix(l.no, Fix::fcc_bytes, "FCB");
        std::vector<std::string> items;
        for (unsigned char c : t) items.push_back(std::to_string(c));
        data_lines(m, l, "FCB", items, l.comment);
        return;
    }
    if (t.size() > piece) m.fix(l.no, Fix::list_split, std::to_string((t.size() + piece - 1) / piece) + " LINES");
    for (size_t i = 0; i < t.size(); i += piece) {
        std::string head = layout(i == 0 ? label : "", "FCC", delim + t.substr(i, piece) + delim);
        if (i == 0) put(m, l, head, l.comment, false);
        else push(m, head);
    }
}

void equ_line(Imp& m, const SrcLine& l) {
    const Sym& s = m.syms[l.label];
    Value v = eval(l.operand, label_scope(m, l));
    std::string text;
    quirks(m, l, v, l.operand);
    if (v.ok && v.known && v.simple && v.maxref < l.no) {
        text = v.text;
        if (v.quote) m.fix(l.no, Fix::closing_quote, l.operand);
        if (v.base) m.fix(l.no, Fix::constant_base, l.operand + " -> " + text);
    } else {
        int32_t x = s.value;
        text = (x < 0 && x >= -0xFFFF) ? "-" + hexs(static_cast<uint32_t>(-x), 4) : hexs(static_cast<uint32_t>(x) & 0xFFFF, 4);
        m.fix(l.no, v.maxref >= l.no ? Fix::equ_value : Fix::folded, l.operand + " = " + text);
    }
    put(m, l, layout(label_of(m, l), "EQU", text), l.comment, false);
}

void statement(Imp& m, const SrcLine& l) {
    if (l.colon) m.fix(l.no, Fix::label_colon, l.label);
    tail_notes(m, l);
    std::string label = label_of(m, l);
    switch (l.op) {
    case Op::none: label_here(m, l, l.comment); break;
    case Op::dropped: {
        label_here(m, l, {});
        m.fix(l.no, Fix::dropped, to_upper(l.mnem));
        std::string t = rtrim(untab(l.text));
        comment_lines(m, " " + t.substr(t.find_first_not_of(' ')));
        break;
    }
    case Op::inst: inst_line(m, l); break;
    case Op::fcb:
    case Op::db:
    case Op::fdb:
    case Op::dw: {
        bool word = l.op == Op::fdb || l.op == Op::dw;
        const char* mn = word ? "FDB" : "FCB";
        if (l.op == Op::db || l.op == Op::dw) m.fix(l.no, Fix::db_dw, to_upper(l.mnem) + " -> " + mn);
        if (l.list_blanks) m.fix(l.no, Fix::blank_dropped, "AFTER A COMMA");
        data_lines(m, l, mn, list_items(m, l, l.items, word ? 4 : 2, mn), l.comment);
        break;
    }
    case Op::bsz:
    case Op::zmb:
    case Op::fill: {
        std::string item = "0";
        if (l.op == Op::fill) {
            Field f = field(m, l, l.items[0], 2, -256, 255, true);
            note(m, l, f, l.items[0]);
            item = f.text;
        }
        if (l.count == 0) {
            label_here(m, l, l.comment);
            break;
        }
        m.fix(l.no, l.op == Op::fill ? Fix::fill_data : Fix::zero_fill, to_upper(l.mnem) + " " + l.operand);
        data_lines(m, l, "FCB", std::vector<std::string>(static_cast<size_t>(l.count), item), l.comment);
        break;
    }
    case Op::fcc: fcc_line(m, l); break;
    case Op::org:
    case Op::rmb:
    case Op::ds: {
        bool org = l.op == Op::org;
        std::string text = l.operand;
        if (!plain_constant(text)) {
            text = org ? hexs(static_cast<uint32_t>(l.count), 4) : std::to_string(l.count);
            m.fix(l.no, org ? Fix::org_value : Fix::rmb_value, l.operand + " = " + text);
        }
        if (l.op == Op::ds) m.fix(l.no, Fix::ds_rmb, to_upper(l.mnem) + " -> RMB");
        put(m, l, layout(label, org ? "ORG" : "RMB", text), l.comment, false);
        break;
    }
    case Op::equ: equ_line(m, l); break;
    case Op::end:
        if (!l.operand.empty()) m.fix(l.no, Fix::end_operand, l.operand);
        if (l.no == m.kept_end) {
            put(m, l, layout(label, "END", ""), l.comment, false);
            break;
        }
        // The freeware assembler ignores END: the lines after it are
        // assembled, and the one END CROSSASM needs goes last.
        m.fix(l.no, Fix::end_moved);
        if (!l.label.empty()) label_here(m, l, l.comment);
        else comment_lines(m, " " + rtrim(untab(l.text.substr(l.text.find_first_not_of(" \t")))));
        break;
    default: break;
    }
}

} // namespace

void emit(Imp& m) {
    bool had_end = false;
    m.kept_end = 0;
    for (const SrcLine& l : m.lines) {
        if (l.kind != Kind::stmt) continue;
        had_end = had_end || l.op == Op::end;
        m.kept_end = l.op == Op::end ? l.no : 0;
    }
    for (const SrcLine& l : m.lines) {
        switch (l.kind) {
        case Kind::blank:
            m.fix(l.no, Fix::blank_line);
            push(m, "*");
            break;
        case Kind::comment: {
            std::string t = rtrim(untab(l.text.substr(l.text.find_first_not_of(" \t"))));
            if (t[0] == ';') m.fix(l.no, Fix::semicolon_comment);
            if (t.size() > maxline) m.fix(l.no, Fix::comment_shortened);
            comment_lines(m, std::string_view(t).substr(1));
            break;
        }
        case Kind::stmt: {
            // A line pass 1 refused has its error already; nothing of it is
            // written, and the other lines are still checked.
            if (l.failed) break;
            size_t from = m.res.out.size();
            statement(m, l);
            // CROSSASM does not assemble a longer line; nothing is cut silently.
            for (size_t i = from; i < m.res.out.size(); ++i)
                if (m.res.out[i].size() > maxline) {
                    m.error(l.no, "LINE TOO LONG AFTER TRANSLATION");
                    break;
                }
            break;
        }
        }
    }
    if (!m.kept_end) {
        if (!had_end) m.fix(static_cast<int>(m.lines.size()) + 1, Fix::end_added);
        push(m, layout("", "END", ""));
    }
}

} // namespace kvt::srcimp
