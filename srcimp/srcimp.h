// SRCIMP: translation of a source written for Motorola's freeware 68HC11
// assembler (as11) into this system's .SRC, so that CROSSASM produces the
// bytes the freeware assembler produced.
//
// The freeware dialect chooses direct addressing by itself for addresses
// below $100 known when the line is first met, writes indexed operands
// without "<", has blank lines, ";" comments, more constant kinds and
// operators, long and case-sensitive label names. The translation runs a
// pass 1 of its own (instruction sizes from CROSSASM's instruction table) to
// learn every label's value and every line's addressing mode, then writes
// each line in CROSSASM's syntax and lists every rewrite it made.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvt::srcimp {

// Kinds of rewrite, each listed with its line number in the report.
enum class Fix : uint8_t {
    blank_line,        // blank line made a comment line
    semicolon_comment, // ";" comment line made a "*" comment line
    direct_mode,       // address below $100 known in pass 1: "<" added
    indexed_mode,      // indexed operand: "<" added
    extended_forced,   // ">" removed (extended is CROSSASM's default)
    closing_quote,     // closing quote of a character constant dropped
    comment_blanks,    // comment set off by two blanks
    db_dw,             // DB/DW/DC.B/DC.W written as FCB/FDB
    list_hash,         // "#" removed in an FCB/FDB list
    zero_fill,         // BSZ/ZMB written as FCB data
    fill_data,         // FILL written as FCB data
    list_split,        // data list split over several lines
    dropped,           // listing directive dropped (kept as a comment line)
    constant_base,     // "&" decimal, "@" octal or long constant rewritten
    folded,            // expression folded to its value
    equ_value,         // EQU operand replaced by its value
    label_only,        // label-only line given "EQU *"
    org_value,         // ORG operand evaluated
    rmb_value,         // RMB operand evaluated
    comment_shortened, // line over 80 characters: comment shortened
    end_added,         // missing END added
    end_operand,       // END operand dropped
    label_colon,       // colon after a label dropped
    end_moved,         // END not last: the lines after it assembled, END written last
    fcc_bytes,         // FCC text written as FCB bytes or split
    label_renamed,     // label renamed at its definition
    ds_rmb,            // DS/DS.B/DS.W/RMW written as RMB (a count of bytes, as in as11)
    alias,             // another name of an instruction written as CROSSASM's
    index_blank,       // blanks before the index register dropped
    blank_dropped,     // blanks after a comma or an operator dropped
    case_reference,    // reference taken as the one label differing only in case
    ignored,           // operand text the freeware assembler does not read, kept as a comment
    missing_term,      // a term the freeware assembler cannot read, taken as 0
    hash_dropped,      // "#" before a term dropped
    classic_differs,   // the classic build of the freeware assembler reads it otherwise
    truncated,         // data list value out of range: its low byte or word written
    count
};

struct Rewrite {
    int line;           // 1-based line of the input
    Fix fix;            // what was done
    std::string detail; // the text concerned, may be empty
};

struct Rename {
    std::string from, to; // the input's name and the name in the .SRC
    int line;             // line of its definition
};

struct Problem {
    int line;           // 1-based line of the input, 0 for the whole file
    std::string text;   // message in capitals
};

// The outcome of one translation.
struct Result {
    std::vector<std::string> out;   // lines of the .SRC, without line ends
    std::vector<Rewrite> rewrites;  // in line order
    std::vector<Rename> renames;    // in order of definition
    std::vector<Problem> errors;    // non-empty: nothing may be written
};

// Translates a whole source (LF or CR LF line ends).
Result translate(std::string_view source);

// The text of a rewrite kind, in capitals.
std::string_view fix_text(Fix f);

// The report file NAME.IMP: the files, every rewrite with its line number,
// the renamed labels. Lines end with CR LF.
std::string report_text(const Result& r, std::string_view input, std::string_view output);

} // namespace kvt::srcimp
