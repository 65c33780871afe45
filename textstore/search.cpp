// Label and string search and replace: the Ctrl+L sub-menu and its three
// commands. Each searches the whole file from its first line, shows every
// match centred in the window and lets the user go on or stop there; going
// past the last line ends with a not-found message on the first line.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "textstore/editor.h"

namespace kvt {

namespace {
constexpr const char* nextexit = "[CR] NEXT   [ESC] EXIT";
constexpr const char* replnext = "[CR] REPLACE   [SPACE] NEXT   [ESC] EXIT";

// Whether `text` holds the label `lab` at offset `o`, followed by a space or
// the end of the text.
bool labmatch(const char* text, const char* lab, size_t o) {
    size_t tl = std::strlen(text), l = std::strlen(lab);
    if (tl < o || tl - o < l) return false;
    if (strncasecmp(text + o, lab, l) != 0) return false;
    char after = text[o + l];
    return after == ' ' || after == '\0';
}
} // namespace

line* Editor::label(line* p) {
    f = 0;
    con.cursor_off();
    con.locate(19, con.clmin - 1);
    if (viewer()) con.bprintf("%.29s", menu2);
    else con.bprintf("%s", menu2);
    con.clreol();
    int k = con.com_handle(table2.data(), viewer() ? labelview_help : label_help);
    line* ret = p;
    if (is_table_key(k)) ret = funct(func2[k & 0xFF], p);
    init(menu1);
    return ret;
}

namespace {

// The texts a command reads: at most 7 letters and digits each.
struct Texts {
    char what[8] = {};  // text to find
    char repl[8] = {};  // replacement (replace only)
};

// Prompt(s), the texts, and the window rebuilt from the file's start when
// needed. Returns the first line of the file, or null when a text is empty
// (the command then ends on the first line, drawn at the top).
line* start(Editor& ed, const char* prompt, const char* prompt2, Texts& t) {
    Console& con = ed.con;
    ed.title(prompt);
    con.adc = con.dc;
    con.getline(t.what, 7, 0);
    if (prompt2 && t.what[0]) {
        ed.title(prompt2);
        con.getline(t.repl, 7, 0);
    }
    con.adc = 0;
    ed.cl = con.clmin;
    line* cur = ed.ls.root;
    if (!cur->sofile || (!ed.viewer() && ed.ls.modif)) cur = ed.reload();
    if (!t.what[0] || (prompt2 && !t.repl[0])) {
        ed.dspscr(cur, con.clmin);
        ed.cc = 1;
        return nullptr;
    }
    return cur;
}

} // namespace

void Editor::notfound(const char* msg) {
    title(msg);
    con.cursor_off();
    while (con.readkey() != key::Esc) {
    }
}

line* Editor::labfield(line*) {
    Texts t;
    line* cur = start(*this, "FIND LABEL IN LABEL FIELD ", nullptr, t);
    if (!cur) return ls.root;
    size_t o = static_cast<size_t>(labeloffset());
    uint32_t steps = 0;
    for (line* q = cur; q; q = fwd(q)) {
        if (walk_stopped(++steps)) return endsearch(); // Esc: no search through the rest
        if (!labmatch(q->text, t.what, o)) continue;
        f = 1;
        centre(q);
        title(nextexit);
        cc = 1;
        con.locate(cc, cl);
        con.cursor_on();
        int k;
        while ((k = con.readkey()) != key::Enter && k != key::Esc) {
        }
        if (k == key::Esc) return q;
    }
    notfound("LABEL NOT FOUND  [ESC]");
    return endsearch();
}

line* Editor::findall(line* p) {
    if (!ls.as) return p;
    Texts t;
    line* cur = start(*this, "FIND STRING ", nullptr, t);
    if (!cur) return ls.root;
    return search(cur, t.what, nullptr) ? cur : endsearch();
}

line* Editor::replace(line* p) {
    if (!ls.as) return p;
    Texts t;
    line* cur = start(*this, "FIND AND REPLACE STRING ", "REPLACE WITH ", t);
    if (!cur) return ls.root;
    return search(cur, t.what, t.repl) ? cur : endsearch();
}

// The string search of findall (repl null) and replace. Returns true when
// the user stopped on a match (cur is its line), false at the end of the file.
bool Editor::search(line*& cur, const char* what, const char* repl) {
    size_t wl = std::strlen(what);
    size_t rl = repl ? std::strlen(repl) : 0;
    uint32_t steps = 0;
    for (line* q = cur; q; q = fwd(q)) {
        if (walk_stopped(++steps)) return false; // Esc: no search through the rest
        size_t from = 0;
        for (;;) {
            const char* m = std::strstr(q->text + from, what);
            if (!m) break;
            size_t col = static_cast<size_t>(m - q->text);
            f = 1;
            centre(q);
            title(repl ? replnext : nextexit);
            cc = static_cast<int>(col) + 1;
            con.locate(cc, cl);
            con.cursor_on();
            int k;
            for (;;) {
                k = con.readkey();
                if (k == key::Enter || k == key::Esc || (repl && k == ' ')) break;
            }
            if (k == key::Esc) {
                cur = q;
                return true;
            }
            from = col + wl;
            if (!repl || k == ' ') continue;
            // Replace: refused like typing past column 80 when it would not fit.
            size_t tl = std::strlen(q->text);
            if (tl - wl + rl > static_cast<size_t>(linemax)) continue;
            std::memset(buff_l, 0, 81);
            std::memcpy(buff_l, q->text, col);
            std::memcpy(buff_l + col, repl, rl);
            std::memcpy(buff_l + col + rl, q->text + col + wl, tl - col - wl);
            len = static_cast<int>(tl - wl + rl);
            lchange = -1;
            if (storeline(q)) {
                con.aff_l(q->text, cl, q->block);
                from = std::min(col + rl, std::strlen(q->text));
            } else {
                lchange = 0; // the occurrence stays as it was
            }
        }
    }
    notfound("STRING NOT FOUND  [ESC]");
    return false;
}

// After the not-found message: the window from the file's start, the cursor
// on its first line.
line* Editor::endsearch() {
    line* r = reload();
    dspscr(r, con.clmin);
    cl = con.clmin;
    cc = 1;
    con.locate(1, con.clmin);
    return r;
}

} // namespace kvt
