// Reader of the stimulus text format: timed events at the chip's pins.
#include <cctype>
#include <sstream>

#include "chip/cpu.h"

namespace kvt::board {

namespace {

bool level(const std::string& w, uint8_t& v) {
    if (w == "low" || w == "0") { v = 0; return true; }
    if (w == "high" || w == "1") { v = 1; return true; }
    return false;
}

bool number(std::string_view s, unsigned long long& v, unsigned long long max) {
    int base = 10;
    if (!s.empty() && s[0] == '$') { base = 16; s.remove_prefix(1); }
    else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) { base = 16; s.remove_prefix(2); }
    if (s.empty() || s.size() > 20) return false;
    unsigned long long n = 0;
    for (char c : s) {
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) ? std::tolower(c) - 'a' + 10 : -1;
        if (d < 0) return false;
        if (n > (max - unsigned(d)) / unsigned(base)) return false;
        n = n * unsigned(base) + unsigned(d);
    }
    v = n;
    return true;
}

} // namespace

bool parse_stimuli(std::string_view text, std::vector<Stimulus>& out, std::string& err) {
    std::istringstream in{std::string(text)};
    std::string line;
    int no = 0;
    uint64_t prev = 0;
    auto fail = [&](const std::string& what) {
        err = "line " + std::to_string(no) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++no;
        // A '#' outside a quoted text starts a comment.
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"') quoted = !quoted;
            else if (line[i] == '#' && !quoted) { line.erase(i); break; }
        }
        std::istringstream ls(line);
        std::string when, what;
        if (!(ls >> when)) continue;
        if (!(ls >> what)) return fail("missing event");
        for (auto& c : what) c = char(std::tolower(static_cast<unsigned char>(c)));
        unsigned long long t = 0;
        bool rel = when[0] == '+';
        if (!number(rel ? std::string_view(when).substr(1) : std::string_view(when), t, UINT64_MAX / 2))
            return fail("bad cycle " + when);
        Stimulus s;
        s.at = rel ? prev + t : t;
        if (s.at < prev) return fail("cycles must not go back in time");
        prev = s.at;
        std::string arg;
        if (what == "irq" || what == "xirq") {
            s.kind = what == "irq" ? StimKind::irq : StimKind::xirq;
            if (!(ls >> arg) || !level(arg, s.value)) return fail("expected low or high");
            out.push_back(s);
        } else if (what.size() == 3 && what[0] == 'p' && what[1] == 'a' && what[2] >= '0' && what[2] <= '7') {
            s.kind = StimKind::pin;
            s.pin = uint8_t(what[2] - '0');
            if (!(ls >> arg) || !level(arg, s.value)) return fail("expected low or high");
            out.push_back(s);
        } else if (what == "reset" || what == "clockfail" || what == "rxbreak") {
            s.kind = what == "reset" ? StimKind::reset : what == "rxbreak" ? StimKind::sci_break : StimKind::clock_fail;
            out.push_back(s);
        } else if (what == "rx") {
            s.kind = StimKind::sci_rx;
            std::string rest;
            std::getline(ls, rest);
            size_t i = 0, n = 0;
            while (i < rest.size()) {
                if (std::isspace(static_cast<unsigned char>(rest[i]))) { ++i; continue; }
                if (rest[i] == '"') {
                    size_t e = rest.find('"', i + 1);
                    if (e == std::string::npos) return fail("unterminated text");
                    for (size_t k = i + 1; k < e; ++k) {
                        s.value = uint8_t(rest[k]);
                        out.push_back(s);
                        ++n;
                    }
                    i = e + 1;
                    continue;
                }
                size_t e = i;
                while (e < rest.size() && !std::isspace(static_cast<unsigned char>(rest[e]))) ++e;
                unsigned long long b;
                if (!number(std::string_view(rest).substr(i, e - i), b, 255)) return fail("bad byte " + rest.substr(i, e - i));
                s.value = uint8_t(b);
                out.push_back(s);
                ++n;
                i = e;
            }
            if (n == 0) return fail("rx without bytes");
        } else {
            return fail("unknown event " + what);
        }
        if (std::string junk; what != "rx" && (ls >> junk)) return fail("unexpected " + junk);
    }
    return true;
}

} // namespace kvt::board
