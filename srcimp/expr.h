// Expressions of the freeware dialect, read as its assembler (as11 1.2h)
// reads them: constants ($ hex, % binary, @ octal, ! or plain decimal, 'c
// characters, with an optional closing quote), labels, "*" for the line's address, the operators
// + - * / % & | ^ applied strictly from left to right, parentheses nested at
// most 10 deep, a unary - or ~ on a term, and "#" and blanks skipped before
// each term. Reading stops at the first character that continues no
// expression ("<<", ">>", a blank before an operator...):
// the assembler ignores what follows, and so the caller learns where that is.
//
// Evaluating an expression also yields its CROSSASM form when it has one:
// terms joined by + and - only, each constant in a form CROSSASM reads and
// each label under its new name. Otherwise the caller folds it to its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvt::srcimp {

// What an expression may look up.
struct Scope {
    // Value of a label when it has one at this point; nullopt otherwise.
    std::function<std::optional<int32_t>(std::string_view)> value;
    // Name of a label in the .SRC (its new name after a rename).
    std::function<std::string(std::string_view)> rename;
    // Line of a label's definition, 0 when undefined.
    std::function<int(std::string_view)> defline;
    int32_t pc = 0;     // address of the line
};

// Most parentheses open at once, as in the freeware assembler.
constexpr int max_depth = 10;

struct Value {
    bool ok = true;          // syntax accepted
    bool known = true;       // every label had a value
    int32_t v = 0;           // the value (32-bit, wrapping)
    size_t end = 0;          // where reading stopped
    bool simple = true;      // CROSSASM can read `text` as it is
    bool uses_pc = false;    // a "*" term appears
    bool base = false;       // a constant was rewritten in another base
    bool quote = false;      // a closing quote was dropped
    int missing = 0;         // terms missing after an operator: 0 taken
    int hashes = 0;          // "#" skipped before a term
    int blanks = 0;          // blanks skipped before a term after an operator
    int maxref = 0;          // latest definition line of a label used
    std::string text;        // CROSSASM form (valid when simple)
    std::string err;         // message when !ok
    std::string unknown;     // first label without value
    std::vector<std::string> unknowns; // every label without value
    std::string classic;     // what the classic build reads otherwise, if anything
};

// Evaluates the expression at the start of `s`, stopping where the
// freeware assembler stops.
Value eval(std::string_view s, const Scope& sc);

// True for a character that can start a label of the dialect.
bool label_start(char c);
// True for a character that can continue one.
bool label_char(char c);

// "$" and upper-case hexadecimal digits, at least `digits` of them.
std::string hexs(uint32_t v, int digits);

} // namespace kvt::srcimp
