// The lines of a freeware-dialect source as the translation sees them: the
// split into fields, the statement kinds, and the results of pass 1.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <string_view>
#include <vector>

#include "asm/insttab.h"
#include "srcimp/expr.h"
#include "srcimp/srcimp.h"

namespace kvt::srcimp {

enum class Kind : uint8_t { blank, comment, stmt };

// What a statement is.
enum class Op : uint8_t {
    none,     // label only
    inst,     // a 68HC11 instruction
    org, rmb, ds, fcb, db, fdb, dw, fcc, bsz, zmb, fill, equ, end,
    dropped,  // OPT, PAGE, TTL, NAM, SPC, LIST and their kin
    macro, cond, include, unknown
};

// Addressing mode chosen in pass 1.
enum class Mode : uint8_t { inh, imm, dir, idx, ext, rel, bit };

struct SrcLine {
    int no = 0;              // 1-based line number
    std::string text;        // the line without its line end
    Kind kind = Kind::blank;
    std::string label;       // label field without a colon
    bool colon = false;      // the label ended with ":"
    std::string mnem;        // mnemonic as written
    std::string rest;        // from the operand's first character to the end
    Op op = Op::none;
    const asm11::inst_rec* rec = nullptr; // instruction record (Op::inst)
    bool alias = false;      // the mnemonic is another name of rec's

    // Operand split (pass 1).
    std::string operand;     // operand field (for bit instructions: the address)
    std::string mask, dest;  // bit instructions: mask (without "#") and branch target
    std::vector<std::string> items; // FCB/FDB/DB/DW: the list's items as written
    char reg = 0;            // 'X' or 'Y' for indexed operands, else 0
    bool reg_blank = false;  // blanks between the comma and the index register
    std::string ignored;     // operand text the freeware assembler does not read
    bool list_blanks = false;   // blanks after commas of a data list
    std::string comment;     // comment text, tabs made blanks
    bool close_sep = false;  // the comment followed with fewer than two blanks
    Mode mode = Mode::ext;
    bool forced = false;     // "<" or ">" in the source

    // Pass-1 results.
    int32_t pc = 0;          // address of the line
    int size = 0;            // bytes it emits
    int32_t count = 0;       // ORG address, RMB/BSZ/ZMB/FILL byte count
    bool failed = false;     // pass 1 reported an error on this line
};

// One label of the source.
struct Sym {
    int32_t value = 0;       // its value once known
    bool known = false;      // value known (at this point of pass 1, or after)
    int line = 0;            // line of its definition
    std::string name;        // the name in the .SRC
};

// Module state of one translation.
struct Imp {
    std::vector<SrcLine> lines;           // the whole source
    std::map<std::string, Sym> syms;      // by exact (case-sensitive) name
    std::map<std::string, std::vector<std::string>> folded; // upper-case name -> every spelling defined
    std::set<std::string> defined;        // every label the source defines anywhere
    std::set<std::tuple<int, std::string, std::string>> case_refs; // line, reference, label it resolves to
    std::vector<std::string> order;       // label names in order of definition
    Result res;                           // output, rewrites, renames, errors
    int kept_end = 0;                     // line of the END written in place (the last statement), or 0

    void error(int line, std::string text) { res.errors.push_back({line, std::move(text)}); }
    void fix(int line, Fix f, std::string detail = {}) { res.rewrites.push_back({line, f, std::move(detail)}); }
};

// The label a reference names: its exact spelling when defined so, else the
// one definition that differs from it only in case; nullptr otherwise.
// `line` (when not 0) records a reference resolved by case for the report.
const std::string* resolve(Imp& m, std::string_view name, int line = 0);

// What an expression on line `l` sees of the labels: their values as far
// as they are known, their names in the .SRC (the input's own names until
// rename_labels), their lines.
Scope label_scope(Imp& m, const SrcLine& l);

// Splits the source into lines and fields and classifies the statements.
void read_lines(Imp& m, std::string_view source);
// Pass 1: label values, addressing modes, sizes; EQU values settled after.
void pass1(Imp& m);
// Gives every label a name CROSSASM accepts, unique without regard to case.
void rename_labels(Imp& m);
// Writes the .SRC lines.
void emit(Imp& m);

// End of an operand expression starting at `p`: the first blank, ";" or,
// when `comma` is set, top-level comma, stepping over character constants
// and parentheses.
size_t scan_expr(std::string_view s, size_t p, bool comma);

} // namespace kvt::srcimp
