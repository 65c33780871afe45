// The editor's command loop (edit, funct), what happens on leaving it, and
// the shared helpers of the commands: loading the line buffer, rebuilding
// the window from the start of the file, the current file's DOS paths.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/dospath.h"
#include "textstore/editor.h"

namespace kvt {

namespace {
EditorKind kind_of(Variant v) {
    switch (v) {
    case Variant::shell: return EditorKind::shell;
    case Variant::emulator: return EditorKind::emulator;
    default: return EditorKind::viewer;
    }
}
} // namespace

Editor::Editor(Console& c, LineStore& s)
    : con(c), ls(s), kind(kind_of(c.variant)),
      func1(kind == EditorKind::shell ? func1_shell.data() : func1_viewer.data()),
      func2(kind == EditorKind::shell ? func2_shell.data() : func2_viewer.data()) {
    cl = con.clmin;
}

Editor::~Editor() { freeerr(); }

void Editor::loadbuf(const line* p) {
    std::memset(buff_l, 0, 81);
    std::strncpy(buff_l, p->text, linemax);
    len = static_cast<int>(std::strlen(buff_l));
}

line* Editor::reload() {
    line* r = ls.stf(ls.root);
    if (!r) r = ls.emptyline(); // the file is empty: one empty line to work on
    return r;
}

line* Editor::changedfile() {
    // The edits went to a recovery file: the editor goes on with the file
    // as the other program left it, from its first line.
    errmode = 0;
    lchange = 0;
    bool ok = ls.reopen();
    readerr(); // the errors, tied to the text as it is now
    if (!ok) return nullptr;
    line* r = ls.root ? ls.root : ls.emptyline();
    if (!r) return nullptr;
    cl = con.clmin;
    cc = 1;
    init(menu1);
    dspscr(r, con.clmin);
    con.locate(cc, cl);
    loadbuf(r);
    con.cursor_on();
    return r;
}

std::string Editor::dospath(std::string_view e) const { return fnmerge(drive, dir, file, e); }

void Editor::waitesc() {
    do con.bip();
    while (con.readkey() != key::Esc);
}

bool Editor::isinline(handler fct) const {
    if (fct == &Editor::left || fct == &Editor::right || fct == &Editor::sol || fct == &Editor::eol)
        return true;
    return !viewer() && (fct == &Editor::backsp || fct == &Editor::delchr || fct == &Editor::tab);
}

line* Editor::funct(handler fct, line* ln) {
    bool inl = isinline(fct);
    // A change that could not be stored stays in the buffer: the command
    // does not run, so moving off the line cannot lose it.
    if (!viewer() && !inl && lchange == -1 && !storeline(ln)) return ln;
    con.cursor_off();
    line* ret = (this->*fct)(ln);
    con.locate(cc, cl);
    if (!(errmode && fct == &Editor::errnav)) con.cursor_on();
    if (!inl) loadbuf(ret);
    return ret;
}

int Editor::edit(int a, int c, uint32_t l) {
    ls.as = a;
    crq = c;
    ls.pos1 = 0;
    // The loop starts from the file's first line with an empty position
    // stack; a window that was left slid is rebuilt from the start, so that
    // every line stays reachable.
    if (ls.root && !ls.root->sofile) ls.stf(ls.root);
    if (!ls.root) ls.emptyline();
    cl = con.clmin;
    cc = 1;
    lchange = 0;
    errmode = 0;
    line* cur = ls.root;

    bool started = false;
    bool stalemsg = false; // the bottom row says the list is old, until the next key
    if (!viewer()) {
        if (!errread || errloads != ls.loads) readerr();
        bool stale = std::exchange(errstale, false);
        if (ls.as == 1 && errhead) {
            init(errhint);
            errmode = 1;
            errnum = 1;
            errcur = errhead;
            cur = showerr(1, cur);
            if (stale) {
                con.locate(1, con.clmax + 2);
                con.bprintf(" ERRORS FROM AN EARLIER VERSION OF %.12s%.4s", file.c_str(), ext.c_str());
                con.clreol();
                stalemsg = true;
            }
            started = true;
        }
    }
    if (!started) {
        init(menu1);
        if (crq && ls.as == 0) {
            while (cur->pos != l) {
                line* q = fwd(cur);
                if (!q) break;
                cur = q;
            }
            centre(cur);
        } else {
            dspscr(cur, con.clmin);
        }
    }

    con.cursor_off();
    con.locate(cc, cl);
    loadbuf(cur);
    if (!errmode) con.cursor_on();

    HelpPlace here(con, [this] { return helpnow(); });
    int picked = 0;
    for (;;) {
        if (!viewer()) showpos(cur);
        int k = con.com_handle(table1.data());
        bool tablekey = is_table_key(k);
        int idx = k & 0xFF;
        if (errmode) {
            // After the note on an old list, any key brings the error back.
            bool moves = tablekey && ((k == k_down && errcur->next) ||
                                      (k == k_up && errcur->previous) || k == k_esc);
            if (std::exchange(stalemsg, false) && !moves) cur = showerr(errnum, cur);
            if (!tablekey) continue;
            if (k == k_down && errcur->next) {
                con.aff_l(cur->text, cl, cur->block);
                errcur = errcur->next;
                ++errnum;
                cur = showerr(errnum, cur);
            } else if (k == k_up && errcur->previous) {
                con.aff_l(cur->text, cl, cur->block);
                errcur = errcur->previous;
                --errnum;
                cur = showerr(errnum, cur);
            } else if (k == k_esc) {
                cur = funct(&Editor::errnav, cur);
            }
            if (ls.stale() && !(cur = changedfile())) break;
            continue;
        }
        if (!tablekey) {
            if (k >= 0x20 && k <= 0xFF && ls.as) inschr(k, 1, cur);
            continue;
        }
        // Esc and the pick with Enter end the loop at once: a change still in
        // the line buffer is stored by the leaving steps below.
        if (k == k_esc) break;
        if (k == k_enter && crq == 1 && ls.as == 0) {
            picked = 1;
            pickline = cur;
            break;
        }
        cur = funct(func1[idx], cur);
        if (ls.stale() && !(cur = changedfile())) break;
    }

    if (!viewer()) {
        if (ls.modif) {
            if (auto h = dos_to_host(dospath(".ASM"), false)) remove_file(*h);
            if (auto h = dos_to_host(dospath(".OBJ"), false)) remove_file(*h);
        }
        if (cur && lchange == -1 && ls.as) storeline(cur);
        if (ls.as && ls.root && (!ls.root->sofile || ls.modif)) reload();
        // Changed under the editor while it was left: the file as it is now.
        if (ls.stale()) ls.reopen();
        errmode = 0; // the list stays tied to its lines for the next session
    }
    con.adc = con.dc;
    return picked;
}

// Line buffer editing ------------------------------------------------------

void Editor::inschr(int c, int n, line* p) {
    if (!ls.as || p->block) return;
    if (std::max(len, cc - 1) + n > linemax) return;
    if (cc > len) {
        std::memset(buff_l + len, ' ', static_cast<size_t>(cc - 1 - len));
        len = cc - 1;
    } else {
        std::memmove(buff_l + cc - 1 + n, buff_l + cc - 1, static_cast<size_t>(len - (cc - 1)));
    }
    std::memset(buff_l + cc - 1, c, static_cast<size_t>(n));
    len += n;
    p->modl = 1;
    cc = std::min(cc + n, linemax);
    buff_l[len] = '\0';
    con.aff_l(buff_l, cl, p->block);
    con.locate(cc, cl);
    lchange = -1;
}

line* Editor::tab(line* p) {
    inschr(' ', 8 - ((cc - 1) % 8), p);
    return p;
}

line* Editor::backsp(line* p) {
    if (!ls.as || p->block || cc <= 1) return p;
    --cc;
    if (cc <= len) {
        std::memmove(buff_l + cc - 1, buff_l + cc, static_cast<size_t>(len - cc + 1));
        --len;
    }
    con.aff_l(buff_l, cl, p->block);
    lchange = -1;
    return p;
}

line* Editor::delchr(line* p) {
    if (!ls.as || p->block || cc > len) return p;
    std::memmove(buff_l + cc - 1, buff_l + cc, static_cast<size_t>(len - cc + 1));
    --len;
    con.aff_l(buff_l, cl, p->block);
    lchange = -1;
    return p;
}

bool Editor::storeline(line* p) {
    while (len > 0 && buff_l[len - 1] == ' ') --len;
    buff_l[len] = '\0';
    if (!ls.storetext(p, std::string_view(buff_l, static_cast<size_t>(len)))) {
        con.locate(1, 1);
        con.bprintf("M\x82moire insuffisante");
        con.readkey();
        con.locate(1, con.clmin - 1);
        con.bprintf("%s", menu1);
        con.cursor_on();
        return false;
    }
    lchange = 0;
    return true;
}

// Line insertion and deletion ---------------------------------------------

line* Editor::insline(line* p) {
    if (!ls.as || p->block) return p;
    line* prev = back(p);
    line* q = ls.addline(prev, p);
    if (!q) return p;
    con.scroll_down(cl);
    cc = 1;
    ls.modif = 1;
    return q;
}

line* Editor::newline(line* p) {
    if (!ls.as || p->block) return p;
    line* q = ls.addline(p, p->next);
    if (!q) return p;
    if (cl < con.clmax) {
        con.scroll_down(cl + 1);
        ++cl;
    } else {
        con.scroll_up(con.clmin);
    }
    con.aff_l(q->text, cl, q->block);
    cc = 1;
    return q;
}

line* Editor::delline(line* p) {
    if (!ls.as || p->block) return p;
    // The following line comes up in its place, also past the window's end.
    if (!p->next && !p->eofile) ls.pdls(p);
    bool last = !p->next && p->previous;
    con.scroll_up(cl);
    line* cur = ls.dropline(p);
    if (cur == p) {
        con.aff_l(cur->text, cl, cur->block);
    } else if (last) {
        if (cl > con.clmin) {
            --cl;
        } else {
            con.scroll_down(con.clmin);
            con.aff_l(cur->text, con.clmin, cur->block);
        }
    }
    line* b = cur;
    for (int i = con.clmax - cl; b && i > 0; --i) b = b->next;
    if (b) con.aff_l(b->text, con.clmax, b->block);
    return cur;
}

} // namespace kvt
