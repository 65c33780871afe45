// The editor's screen: the frame of each variant, the drawing of the text
// window, centring on a line, and the cursor movement commands. Stepping
// forward and back goes through the line store's pdls/pdlp, so any move may
// slide the window.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "textstore/editor.h"

namespace kvt {

namespace {
constexpr const char* pickhelp = "[ESC]CLOSE  [CR]FIX  [MOVE WITH ARROWS] ";
constexpr char hline = static_cast<char>(0xC4);

const char* plainrule() {
    static char rule[81] = {};
    if (!rule[0]) {
        std::memset(rule, hline, 80);
        rule[80] = '\0';
    }
    return rule;
}
} // namespace

line* Editor::fwd(line* p) { return p->eofile ? nullptr : ls.pdls(p); }

line* Editor::back(line* p) { return p->sofile ? nullptr : ls.pdlp(p); }

void Editor::title(const char* text) {
    con.locate(19, con.clmin - 1);
    con.bprintf("%s", text);
    con.clreol();
}

void Editor::init(const char* menu) {
    con.adc = 0;
    con.cursor_off();
    con.locate(1, con.clmin - 1);
    if (viewer()) con.hprintf("\"%s.ASM\"", file.c_str());
    else con.hprintf("\"%s%s\"", file.c_str(), ext.c_str());
    con.clreol();
    con.locate(19, con.clmin - 1);
    if (viewer()) con.hprintf("%.16s", menu);
    else con.hprintf("%s", menu);
    bool pick = kind == EditorKind::emulator || crq != 0;
    con.out_l(0, pick ? plainrule() : con.dline, con.clmax);
    con.out_l(0, pick ? pickhelp : " ", con.clmax + 1);
}

// Over the line characters of the separator's right end only, so that its
// label stays; the cursor does not move.
void Editor::showpos(const line* cur) {
    char text[40];
    int n = std::snprintf(text, sizeof text, " LINE %lu  COL %d ",
                          static_cast<unsigned long>(ls.lineno(cur)), cc);
    const int row = con.clmax; // the separator row, from 0
    const int crow = con.video.cursor_row(), ccol = con.video.cursor_col();
    const int end = Video::cols - 1;    // the last column keeps its line character
    const int from = posfrom;           // columns the longest text so far took
    posfrom = std::min(from, end - n);
    for (int c = posfrom; c < end; ++c) {
        if (con.dline[c] != hline) continue;
        int i = c - (end - n);
        con.video.set_cursor(row, c);
        con.video.write_char_attr(i >= 0 ? static_cast<uint8_t>(text[i]) : static_cast<uint8_t>(hline),
                                  attr_normal, 1);
    }
    con.video.set_cursor(crow, ccol);
}

std::string_view Editor::shown(const line* p) {
    if (!mark) return p->text;
    std::snprintf(markbuf, sizeof markbuf, "%-16.80s", p->text);
    mark(p, markbuf);
    return markbuf;
}

line* Editor::dspscr(line* adr, int row) {
    con.cursor_off();
    line* p = adr;
    while (p && row <= con.clmax) {
        con.out_l(p->block, shown(p), row - 1);
        ++row;
        p = fwd(p);
    }
    con.clrfde(row, con.clmax);
    con.cursor_on();
    return p;
}

line* Editor::centre(line* t) {
    cl = con.clmin + (con.clmax - con.clmin) / 2;
    redraw(t);
    return t;
}

void Editor::redraw(line* cur) {
    line* s = cur;
    int k = 0;
    while (k < cl - con.clmin) {
        line* q = back(s);
        if (!q) break;
        s = q;
        ++k;
    }
    dspscr(s, con.clmin);
    cl = con.clmin + k;
}

line* Editor::left(line* p) {
    if (cc > 1) --cc;
    return p;
}

line* Editor::right(line* p) {
    if (cc < linemax) ++cc;
    return p;
}

line* Editor::sol(line* p) {
    cc = 1;
    return p;
}

line* Editor::eol(line* p) {
    cc = len + 1 > linemax ? linemax : len + 1;
    return p;
}

line* Editor::up(line* p) {
    line* q = back(p);
    if (!q) return p;
    if (cl > con.clmin) {
        --cl;
    } else {
        con.scroll_down(con.clmin);
        con.aff_l(shown(q), con.clmin, q->block);
    }
    return q;
}

line* Editor::down(line* p) {
    line* q = fwd(p);
    if (!q) return p;
    if (cl < con.clmax) {
        ++cl;
    } else {
        con.scroll_up(con.clmin);
        con.aff_l(shown(q), con.clmax, q->block);
    }
    return q;
}

line* Editor::pageup(line* p) {
    if (p->sofile) return p;
    int n = (cl - con.clmin) + (con.clmax - con.clmin);
    int left = n;
    while (left > 0) {
        line* q = back(p);
        if (!q) {
            cl = con.clmin;
            break;
        }
        p = q;
        --left;
    }
    if (left < con.clmax - con.clmin) dspscr(p, con.clmin);
    for (int i = cl - con.clmin; i > 0; --i) {
        line* q = fwd(p);
        if (!q) break;
        p = q;
    }
    return p;
}

line* Editor::pagedown(line* p) {
    if (p->eofile) return p;
    int n = con.clmax - cl;
    for (int i = 0; i < n; ++i) {
        line* q = fwd(p);
        if (!q) {
            cl = con.clmax - (n - i);
            return p;
        }
        p = q;
    }
    dspscr(p, con.clmin);
    int m = cl - con.clmin;
    for (int i = 0; i < m; ++i) {
        line* q = fwd(p);
        if (!q) {
            cl -= m - i;
            break;
        }
        p = q;
    }
    return p;
}

line* Editor::sos(line* p) {
    for (int i = cl - con.clmin; i > 0; --i) {
        line* q = back(p);
        if (!q) break;
        p = q;
    }
    cl = con.clmin;
    return p;
}

line* Editor::eos(line* p) {
    int n = con.clmax - cl;
    int i = 0;
    for (; i < n; ++i) {
        line* q = fwd(p);
        if (!q) break;
        p = q;
    }
    cl = con.clmax - (n - i);
    return p;
}

line* Editor::sof(line*) {
    cl = con.clmin;
    line* r = ls.root;
    if (!r->sofile) r = reload();
    dspscr(r, con.clmin);
    return r;
}

bool Editor::walk_stopped(uint32_t step) {
    // Every few thousand lines: cheap beside the disk reads of a slide.
    return (step & 4095) == 4095 && con.kbd.take_key(key::Esc);
}

line* Editor::endof(line* p) {
    int n = 0;
    for (line* q; (q = fwd(p)); p = q)
        if (walk_stopped(static_cast<uint32_t>(++n))) break; // Esc: the walk stops where it is
    if (con.clmax - cl > n) cl += n;
    else centre(p);
    return p;
}

} // namespace kvt
