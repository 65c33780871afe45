// The importer's translation on generated sources that used to cost it
// quadratic time: a chain of EQUs each on the label defined after it (so
// that every one waits for the next), labels that all rename to the same
// 8 characters, deeply nested parentheses and long runs of unary minuses.
// Prints the wall time of each, best of three, and the peak memory.
//
//   bin/srcimp_bench [lines=16000]
//
// The goal for the EQU chain of 16,000 lines is 0.5 s at most.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/measure.h"
#include "srcimp/srcimp.h"

using namespace kvt;

namespace {

using bench::maxrss_kb;
using bench::now;

// EQU n on the label of line n+1; the last one a constant.
std::string equ_chain(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "E" + std::to_string(i) + " EQU E" + std::to_string(i + 1) + "+1\n";
    s += "E" + std::to_string(n) + " EQU 1\n LDX #E0\n";
    return s;
}

// Labels that differ only after their eighth character.
std::string collisions(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "same_prefix_" + std::to_string(i) + " NOP\n";
    return s;
}

std::string nested(int n) { return " LDAA #" + std::string(static_cast<size_t>(n), '(') + "1\n"; }
std::string minuses(int n) { return " LDAA #" + std::string(static_cast<size_t>(n), '-') + "1\n"; }

void run(const char* what, const std::string& src, bool want_ok) {
    double best = 1e9;
    size_t out = 0, errs = 0;
    for (int k = 0; k < 3; ++k) {
        double t0 = now();
        srcimp::Result r = srcimp::translate(src);
        double t = now() - t0;
        if (t < best) best = t;
        out = r.out.size();
        errs = r.errors.size();
    }
    std::printf("%-34s %8.3f s  %zu lines out, %zu errors%s\n", what, best, out, errs,
                (errs == 0) == want_ok ? "" : "  (UNEXPECTED)");
}

} // namespace

int main(int argc, char** argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 16000;
    if (n < 1) n = 16000;
    std::printf("srcimp translation, %d lines, best of 3\n", n);
    run("EQU chain on later labels", equ_chain(n), true);
    run("labels renamed to one prefix", collisions(n), true);
    run("100,000 nested parentheses", nested(100000), false);
    run("1,000,000 unary minuses", minuses(1000000), true);
    std::printf("peak memory %ld KB\n", maxrss_kb());
    return 0;
}
