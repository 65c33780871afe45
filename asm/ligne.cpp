// One source line: its fields, the label entered in pass 1, the mnemonic,
// and `trti`, the common frame of every encoded line that writes its bytes
// to the object file and its code field to the listing.
#include <algorithm>

#include "asm/asm_hc11.h"

namespace kvt::asm11 {
namespace {

constexpr size_t shown = 63;  // characters of a source line on its first listing line

// Code field text: two characters per byte, at most 5 bytes; "??" for an
// operand byte whose value was not known.
void code_text(const Code& c, int e, bool word, char (&out)[11]) {
    static constexpr char hexd[] = "0123456789ABCDEF";
    size_t k = 0;
    for (size_t i = 0; i < std::min<size_t>(c.n, 5); ++i) {
        if (i == 0 || (word && i == 1) || e == 1) {
            out[k++] = hexd[c.b[i] >> 4];
            out[k++] = hexd[c.b[i] & 0xF];
        } else {
            out[k++] = '?';
            out[k++] = '?';
        }
    }
    out[k] = '\0';
}

// The source text on the listing: 63 characters, then a continuation line
// indented by `indent` spaces for the rest.
void list_text(Asm& s, int indent) {
    std::string_view t = s.ltext.s;
    int n = static_cast<int>(std::min(t.size(), shown));
    int r = s.a->printf("%.*s\n", n, t.data());
    if (r >= 0 && t.size() > shown)
        r = s.a->printf("%*s%.*s\n", indent, "", static_cast<int>(t.size() - shown), t.data() + shown);
    if (r < 0) prterr(s, s.a->last_errno());
}

} // namespace

size_t trti(Asm& s, const inst_rec& r, size_t p) {
    Code c;
    int e = 1;
    bool word = false;
    if (r.flags & f_dir)
        directive(s, r, p, c, e, word);
    else
        encode(s, r, p, c, e);

    if (r.nm() != "EQU" && c.n > 0) {
        size_t w = 0;
        if (s.o) {
            for (; w < c.n; ++w) {
                if (s.o->putc(c.b[w]) == DosFile::eof_char) {
                    prterr(s, s.o->last_errno());
                    break;
                }
            }
        } else {
            w = c.n;
        }
        s.pc += static_cast<uint32_t>(w);
        s.nbc = static_cast<uint16_t>(s.nbc + w);
    }
    if (s.listing()) {
        char text[11];
        code_text(c, e, word, text);
        if (s.a->printf(s.form, text) < 0) prterr(s, s.a->last_errno());
    }
    return p;
}

bool assemble_line(Asm& s) {
    const Text& t = s.ltext;
    if (t[0] == '*') {
        if (s.listing()) {
            if (s.a->printf("%16s", "") < 0) prterr(s, s.a->last_errno());
            else list_text(s, 16);
        }
        return true;
    }
    s.lab.fill('\0');
    size_t p = 0;
    bool labok = true;
    if (t[0] != ' ' && t[0] != '\0') {
        if (s.pass == 0) {
            labok = get_lab(s, p);
            if (labok && !creat_lab(s, s.lab.data(), static_cast<uint16_t>(s.pc & 0xFFFF)))
                return false;
        } else {
            while (t[p] != '\0' && t[p] != ' ') ++p;
        }
    }
    if (labok && get_instr(s, p)) {
        if (const inst_rec* r = get_inbr(s, s.inst.data())) {
            if (s.pass == 0 && s.listing()) {
                int w = r->nm() == "EQU" ? s.a->printf("     ")
                                         : s.a->printf("%04X ", static_cast<unsigned>(s.pc & 0xFFFF));
                if (w < 0) prterr(s, s.a->last_errno());
            }
            while (t[p] == ' ') ++p;
            trti(s, *r, p);
            if (s.pc > 0x10000 && r->nm() != "END") {
                asser(s, e_pcoverflow);
                return false;
            }
        }
    }
    if (s.pass == 0 && s.listing()) list_text(s, 31);
    return true;
}

} // namespace kvt::asm11
