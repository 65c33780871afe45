// The translation as a whole, and the text of its report.
#include "srcimp/srcimp.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "srcimp/statements.h"

namespace kvt::srcimp {
namespace {

// Texts of the rewrite kinds, in the order of Fix.
constexpr std::array<std::string_view, static_cast<size_t>(Fix::count)> fix_texts = {
    "BLANK LINE MADE A COMMENT LINE",                  // blank_line
    "\";\" COMMENT LINE MADE A \"*\" COMMENT LINE",     // semicolon_comment
    "DIRECT ADDRESS MARKED WITH <",                    // direct_mode
    "INDEXED OPERAND MARKED WITH <",                   // indexed_mode
    "> DROPPED (EXTENDED IS THE DEFAULT)",             // extended_forced
    "CLOSING QUOTE OF A CHARACTER CONSTANT DROPPED",   // closing_quote
    "COMMENT SET OFF BY TWO BLANKS",                   // comment_blanks
    "DB/DW/DC.B/DC.W WRITTEN AS FCB/FDB",              // db_dw
    "# DROPPED IN A DATA LIST",                        // list_hash
    "BSZ/ZMB WRITTEN AS FCB DATA",                     // zero_fill
    "FILL WRITTEN AS FCB DATA",                        // fill_data
    "LIST SPLIT OVER SEVERAL LINES",                   // list_split
    "LISTING DIRECTIVE DROPPED",                       // dropped
    "CONSTANT REWRITTEN",                              // constant_base
    "EXPRESSION FOLDED TO ITS VALUE",                  // folded
    "EQU OF A LABEL DEFINED LATER: VALUE PUT IN",      // equ_value
    "LABEL-ONLY LINE GIVEN EQU *",                     // label_only
    "ORG OPERAND EVALUATED",                           // org_value
    "RMB OPERAND EVALUATED",                           // rmb_value
    "LINE OVER 80 CHARACTERS: COMMENT SHORTENED",      // comment_shortened
    "MISSING END ADDED",                               // end_added
    "END OPERAND DROPPED",                             // end_operand
    "COLON AFTER LABEL DROPPED",                       // label_colon
    "END MOVED TO THE LAST LINE (AS11 IGNORES END)",   // end_moved
    "FCC TEXT WRITTEN AS BYTES",                       // fcc_bytes
    "LABEL RENAMED",                                   // label_renamed
    "RESERVATION WRITTEN AS RMB",                      // ds_rmb
    "MNEMONIC WRITTEN AS CROSSASM'S",                  // alias
    "BLANK BEFORE THE INDEX REGISTER DROPPED",         // index_blank
    "BLANK DROPPED",                                   // blank_dropped
    "LABEL TAKEN FROM A DEFINITION IN OTHER CASE",     // case_reference
    "AS11 DOES NOT READ THIS: KEPT AS A COMMENT",      // ignored
    "TERM AS11 CANNOT READ TAKEN AS 0, AS AS11 DOES",  // missing_term
    "# BEFORE A TERM DROPPED",                         // hash_dropped
    "AS11 CLASSIC READS IT OTHERWISE",                 // classic_differs
    "VALUE CUT TO ITS LOW BITS, AS AS11 DOES",         // truncated
};
static_assert(fix_texts.size() == static_cast<size_t>(Fix::count));

} // namespace

std::string_view fix_text(Fix f) { return fix_texts[static_cast<size_t>(f)]; }

Result translate(std::string_view source) {
    Imp m;
    read_lines(m, source);
    pass1(m);
    rename_labels(m);
    for (const Rename& r : m.res.renames) m.fix(r.line, Fix::label_renamed, r.from + " -> " + r.to);
    emit(m);
    for (const auto& [line, from, to] : m.case_refs) m.fix(line, Fix::case_reference, from + " -> " + to);
    std::stable_sort(m.res.rewrites.begin(), m.res.rewrites.end(),
                     [](const Rewrite& a, const Rewrite& b) { return a.line < b.line; });
    std::stable_sort(m.res.errors.begin(), m.res.errors.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
    if (!m.res.errors.empty()) m.res.out.clear();
    return m.res;
}

std::string report_text(const Result& r, std::string_view input, std::string_view output) {
    std::string t;
    auto line = [&t](const std::string& s) { t += s.substr(0, 80) + "\r\n"; };
    line("SRCIMP REPORT");
    line("SOURCE   " + std::string(input));
    line("OUTPUT   " + std::string(output));
    line("*");
    line("LINE   REWRITE");
    char b[16];
    for (const Rewrite& w : r.rewrites) {
        std::snprintf(b, sizeof b, "%5d  ", w.line);
        std::string s = b + std::string(fix_text(w.fix));
        if (!w.detail.empty()) s += ": " + w.detail;
        line(s);
    }
    line("*");
    line("RENAMED LABELS");
    for (const Rename& n : r.renames) {
        std::snprintf(b, sizeof b, "%5d  ", n.line);
        line(b + n.from + " -> " + n.to);
    }
    line("*");
    line(std::to_string(r.rewrites.size()) + " REWRITES, " + std::to_string(r.renames.size()) + " LABELS RENAMED");
    return t;
}

} // namespace kvt::srcimp
