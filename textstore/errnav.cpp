// Assembly error navigation of the shell's editor: the error list read from
// the source's .ERR file, error mode (the line of an error centred in high
// video, its number and message on the bottom row, Up and Down between
// errors), and the Ctrl+R handler that enters and leaves it.
//
// The list is read once per loaded text and each error tied to its line:
// the store moves the tied offsets with every edit, as it moves the block
// bounds, so later editor sessions find the lines where they now are. A
// .ERR older than the source is said so when it is first shown.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>

#include "platform/dospath.h"
#include "textstore/editor.h"

namespace kvt {

void Editor::readerr() {
    freeerr();
    errread = true;
    errloads = ls.loads;
    auto host = dos_to_host(dospath(".ERR"), false);
    if (!host) return;
    DosFile ef;
    if (!ef.open(*host, "rt")) return;
    errrec* last = nullptr;
    char buf[512];
    while (ef.gets(buf, sizeof buf)) {
        size_t n = std::strlen(buf);
        bool whole = n > 0 && buf[n - 1] == '\n';
        if (!whole) { // an over-long line: the rest is dropped
            int c;
            while ((c = ef.getc()) != DosFile::eof_char && c != '\n') {
            }
        }
        long off = 0;
        char msg[512] = {};
        if (std::sscanf(buf, "%ld %511[^\n]", &off, msg) < 1 || off < 0) continue;
        errrec* e = new (std::nothrow) errrec{static_cast<uint32_t>(off), ls.ties.size(), {}, nullptr, last};
        if (!e) continue;
        ls.ties.push_back(e->offset);
        e->text.assign(msg, std::min<size_t>(std::strlen(msg), 79));
        if (last) last->next = e;
        else errhead = e;
        last = e;
    }
    ef.close();
    errcur = nullptr;
    errnum = 1;
    // Older than the text it describes: written for an earlier version.
    struct stat es{}, ss{};
    auto src = dos_to_host(dospath(ext.view()), false);
    if (errhead && src && ::stat(host->c_str(), &es) == 0 && ::stat(src->c_str(), &ss) == 0) {
        errstale = es.st_mtim.tv_sec < ss.st_mtim.tv_sec ||
                   (es.st_mtim.tv_sec == ss.st_mtim.tv_sec && es.st_mtim.tv_nsec < ss.st_mtim.tv_nsec);
    }
}

void Editor::freeerr() {
    while (errhead) {
        errrec* n = errhead->next;
        delete errhead;
        errhead = n;
    }
    errcur = nullptr;
    errread = false;
    errstale = false;
    ls.ties.clear();
}

line* Editor::showerr(int n, line* p) {
    uint32_t t = errcur->tie < ls.ties.size() ? ls.ties[errcur->tie] : errcur->offset;
    if (p->pos < t) {
        while (p->pos != t) {
            line* q = fwd(p);
            if (!q) break;
            p = q;
        }
    } else if (p->pos > t) {
        while (p->pos != t) {
            line* q = back(p);
            if (!q) break;
            p = q;
        }
    }
    centre(p);
    con.cursor_off();
    con.locate(1, cl);
    con.hprintf("%.80s", p->text);
    // The bottom row: 79 characters at most, so that it never scrolls.
    char msg[128];
    std::snprintf(msg, sizeof msg, "#%d Error: %s", n, errcur->text.c_str());
    con.locate(1, con.clmax + 2);
    con.bprintf("%.79s", msg);
    con.clreol();
    return p;
}

line* Editor::errnav(line* p) {
    if (!ls.as) return p;
    if (!errmode) {
        if (!errhead) return p;
        if (lchange == -1 && !storeline(p)) return p;
        init(errhint);
        errmode = 1;
        if (!errcur) {
            errcur = errhead;
            errnum = 1;
        }
        return showerr(errnum, p);
    }
    errmode = 0;
    con.aff_l(p->text, cl, p->block);
    init(menu1);
    loadbuf(p);
    cc = 1;
    con.locate(1, cl);
    con.cursor_on();
    return p;
}

} // namespace kvt
