// Evaluation of the dialect's expressions and their CROSSASM form.
//
// The reading follows the freeware assembler's own, quirks included: the
// operand of "(" after an operator is that operator's right side, a "("
// that follows a term without an operator replaces the term, a term that
// cannot be read counts 0. Parentheses are kept on an array of at most
// max_depth levels, never on the call stack, so no input can exhaust it.
#include "srcimp/expr.h"

#include <array>
#include <cctype>

#include "srcimp/text.h"

namespace kvt::srcimp {
namespace {

int32_t wrap(int64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x))); }

int digit_of(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// A character CROSSASM reads as the operand of a quote without ambiguity.
bool plain_char(unsigned char c) { return c > ' ' && c < 0x7F && c != ',' && c != '\''; }

// The characters that continue an expression after a term.
bool is_op(char c) { return std::string_view("+-*/&%|^()").find(c) != std::string_view::npos && c != '\0'; }

struct Parser {
    std::string_view s;
    const Scope& sc;
    size_t p = 0;
    Value r;

    bool at_end() const { return p >= s.size(); }
    char cur() const { return at_end() ? '\0' : s[p]; }
    char next() const { return p + 1 < s.size() ? s[p + 1] : '\0'; }

    void fail(const char* m) {
        if (r.ok) r.err = m;
        r.ok = false;
    }
    void classic(const char* why) {
        if (r.classic.empty()) r.classic = why;
    }

    // A numeric constant after its base prefix (or at its first digit).
    int32_t number(int base, char prefix) {
        size_t from = p;
        while (!at_end() && alnum(cur())) ++p;
        std::string_view d = s.substr(from, p - from);
        if (d.empty()) {
            fail("CONSTANT WITHOUT DIGITS");
            return 0;
        }
        uint64_t v = 0;
        for (char c : d) {
            int k = digit_of(c);
            if (k >= base) {
                fail("INVALID CONSTANT");
                return 0;
            }
            v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(k);
            if (v > 0xFFFFFFFFull) {
                fail("CONSTANT TOO LARGE");
                return 0;
            }
        }
        // The form CROSSASM reads: $ up to 4 digits, % up to 16, decimal up
        // to 65535; anything else is rewritten, or folded when above $FFFF.
        if (v > 0xFFFF) {
            r.simple = false;
        } else if ((prefix == '$' && d.size() <= 4) || (prefix == '%' && d.size() <= 16) ||
                   (prefix == '\0' && d.size() <= 5)) {
            r.text += prefix == '\0' ? std::string(d) : prefix + std::string(d);
        } else {
            r.base = true;
            r.text += prefix == '!' ? std::to_string(v) : hexs(static_cast<uint32_t>(v), 1);
        }
        return static_cast<int32_t>(v);
    }

    // One term; `first` for the first term of the expression.
    int32_t term(bool first) {
        size_t b = p;
        while (!at_end() && blank(cur())) ++p;
        if (p > b && !first) {
            ++r.blanks;
            classic("IT STOPS AT A BLANK AFTER AN OPERATOR");
        }
        while (cur() == '#') {
            ++p;
            ++r.hashes;
        }
        bool minus = false, compl_ = false;
        if (cur() == '-') {
            ++p;
            minus = true;
            if (first) r.text += '-';
            else r.simple = false;
        } else if (cur() == '~') {
            ++p;
            compl_ = true;
            r.simple = false;
            classic("IT KNOWS NO ~ (READS 0)");
        }
        int32_t v = atom();
        if (compl_) return ~v;
        return minus ? wrap(-static_cast<int64_t>(v)) : v;
    }

    int32_t atom() {
        char c = cur();
        if (c == '*') {
            ++p;
            r.uses_pc = true;
            r.text += '*';
            return sc.pc;
        }
        if (c == '\'') {
            ++p;
            if (at_end()) {
                ++r.missing;
                r.simple = false;
                return 0;
            }
            unsigned char ch = static_cast<unsigned char>(s[p++]);
            if (cur() == '\'') {
                ++p;
                r.quote = true;
            }
            if (plain_char(ch)) {
                r.text += '\'';
                r.text += static_cast<char>(ch);
            } else {
                r.text += std::to_string(ch);
            }
            return ch;
        }
        if (c == '$' || c == '%' || c == '@' || c == '!') {
            ++p;
            if (c == '!') classic("IT KNOWS NO ! CONSTANTS (READS 0)");
            return number(c == '$' ? 16 : c == '%' ? 2 : c == '@' ? 8 : 10, c);
        }
        if (c >= '0' && c <= '9') return number(10, '\0');
        if (label_start(c)) {
            size_t from = p;
            while (!at_end() && label_char(cur())) ++p;
            std::string_view name = s.substr(from, p - from);
            int dl = sc.defline(name);
            if (dl > r.maxref) r.maxref = dl;
            r.text += sc.rename(name);
            std::optional<int32_t> v = sc.value(name);
            if (!v) {
                if (r.known) r.unknown = std::string(name);
                r.unknowns.emplace_back(name);
                r.known = false;
                return 0;
            }
            return *v;
        }
        // Nothing the assembler can read: it takes 0 and goes on.
        ++r.missing;
        r.simple = false;
        return 0;
    }

    void apply(char o, int32_t& l, int32_t rt) {
        int64_t a = l, b = rt;
        switch (o) {
        case '+': l = wrap(a + b); break;
        case '-': l = wrap(a - b); break;
        case '*': l = wrap(a * b); break;
        case '/':
        case '%':
            if (b == 0) {
                if (r.known) fail("DIVISION BY ZERO");
                l = 0;
            } else {
                l = wrap(o == '/' ? a / b : a % b);
            }
            break;
        case '&': l = l & rt; break;
        case '|': l = l | rt; break;
        case '^': l = l ^ rt; break;
        case ' ': l = rt; break; // a parenthesis without an operator before it
        default: break;          // "_": the first term inside a parenthesis
        }
    }

    int32_t expr() {
        std::array<int32_t, max_depth + 1> left{}, right{};
        std::array<char, max_depth + 1> before{};
        before.fill('_');
        int depth = 0;
        char o = ' ';
        if (cur() != '(') {
            left[0] = term(true);
            if (r.missing && !is_op(cur())) {
                fail(at_end() ? "MISSING OPERAND" : "INVALID CHARACTER IN EXPRESSION");
                return 0;
            }
        }
        while (r.ok && is_op(cur())) {
            if (cur() != '(' && next() == '(') o = s[p++];
            if (cur() == '(') {
                r.simple = false;
                classic("IT KNOWS NO PARENTHESES");
                do {
                    if (depth == max_depth) {
                        fail("PARENTHESES NESTED MORE THAN 10 DEEP");
                        return 0;
                    }
                    before[static_cast<size_t>(depth++)] = o;
                    o = ' ';
                    ++p;
                } while (cur() == '(');
                left[static_cast<size_t>(depth)] = term(false);
                o = '_';
            } else if (cur() == ')') {
                if (depth == 0) {
                    fail("UNBALANCED )");
                    return 0;
                }
                --depth;
                o = before[static_cast<size_t>(depth)];
                right[static_cast<size_t>(depth)] = left[static_cast<size_t>(depth) + 1];
                ++p;
            } else {
                o = s[p++];
                if (o == '+' || o == '-') r.text += o;
                else r.simple = false;
                right[static_cast<size_t>(depth)] = term(false);
            }
            apply(o, left[static_cast<size_t>(depth)], right[static_cast<size_t>(depth)]);
        }
        if (r.ok && depth != 0) fail("MISSING )");
        return left[0];
    }
};

} // namespace

bool label_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '.' || c == '_'; }
bool label_char(char c) { return label_start(c) || (c >= '0' && c <= '9') || c == '$'; }

std::string hexs(uint32_t v, int digits) {
    static constexpr char hx[] = "0123456789ABCDEF";
    std::string d;
    do {
        d.insert(d.begin(), hx[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    while (static_cast<int>(d.size()) < digits) d.insert(d.begin(), '0');
    return "$" + d;
}

Value eval(std::string_view s, const Scope& sc) {
    Parser ps{s, sc, 0, {}};
    if (s.empty()) {
        ps.fail("MISSING OPERAND");
        return ps.r;
    }
    ps.r.v = ps.expr();
    ps.r.end = ps.p;
    if (ps.r.missing) ps.r.simple = false;
    if (!ps.r.ok) ps.r.simple = false;
    return ps.r;
}

} // namespace kvt::srcimp
