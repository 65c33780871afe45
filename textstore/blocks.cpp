// Block commands of the shell's editor. The block is the range of file
// offsets [bkstart, bkend) of whole lines; lines of the window carry the
// `block` flag for display and protection. Commands that need the block's
// text write the window back and reload it, then read the block's lines
// straight from the file.
//
// A bound that no longer falls on a line start is taken as the first line
// whose offset is at or past it.
#include "platform/dospath.h"
#include "textstore/editor.h"
#include "platform/savefile.h"
#include "platform/reason.h"
#include "platform/wholefile.h"

namespace kvt {

namespace {
bool inblock(const LineStore& ls, uint32_t pos) {
    return ls.bkstart != unset && pos >= ls.bkstart && pos < ls.bkend;
}
} // namespace

line* Editor::markstart(line* p) {
    if (!ls.as) return p;
    if (ls.bkend != unset && p->pos >= ls.bkend) ls.bkend = unset;
    for (line* q = ls.root; q && q != p; q = q->next) q->block = 0;
    ls.bkstart = p->pos;
    for (line* q = p; q && q->pos < ls.bkend; q = q->next) q->block = 1;
    redraw(p);
    return p;
}

line* Editor::markend(line* p) {
    if (!ls.as) return p;
    if (ls.bkstart == unset || p->pos < ls.bkstart) ls.bkstart = 0;
    for (line* q = p->next; q; q = q->next) q->block = 0;
    for (line* q = p; q && q->pos >= ls.bkstart; q = q->previous) q->block = 1;
    ls.bkend = p->pos + LineStore::size(p);
    redraw(p);
    return p;
}

line* Editor::blockmenu(line* p) {
    if (!ls.as) return p;
    con.cursor_off();
    title(menu3);
    int k = con.com_handle(table3.data(), block_help);
    line* ret = p;
    if (is_table_key(k)) {
        int idx = k & 0xFF;
        bool import = func3[idx] == &Editor::bkimport;
        if (!import && ls.bkstart == unset) {
            title("NO MARKED BLOCK  [ESC]");
            waitesc();
        } else {
            ret = funct(func3[idx], p);
        }
    }
    init(menu1);
    return ret;
}

line* Editor::bkhide(line* p) {
    if (!ls.as) return p;
    for (line* q = ls.root; q; q = q->next) q->block = 0;
    ls.bkstart = ls.bkend = unset;
    redraw(p);
    return p;
}

// Links the lines of `src`, read from its current position, after `after`
// (up to offset `upto` of `src`). A copy within the file keeps each line's
// line end; an imported file's lines take the file's. Returns the bytes
// inserted; offsets after them and the block bounds move by as much.
uint32_t Editor::insertlines(line* after, DosFile& src, uint32_t upto, bool samefile) {
    ls.endline(after); // a last line without line end gets one before lines follow it
    uint32_t at = after->pos + LineStore::size(after);
    uint32_t copied = 0;
    line* prev = after;
    char buf[83];
    uint8_t x[maxdiff];
    for (;;) {
        long long here = src.tell();
        if (samefile && static_cast<uint64_t>(here) >= upto) break;
        // The copy of a block ends at its end, also inside a long line.
        uint64_t room = samefile ? upto - static_cast<uint64_t>(here) + 1 : 81;
        bool cut = room <= 81;
        int le = 0;
        if (!linein(buf, cut ? static_cast<int>(room) : 81, src, &le, x, cut)) break;
        line* q = ls.tree(prev, buf, at + copied, x);
        if (!q) break; // out of memory: what was inserted stays
        if (le != 0 && !samefile) le = ls.eol;
        q->le = static_cast<unsigned>(le);
        q->block = 0;
        q->modl = 1;
        q->eofile = prev->eofile;
        prev->eofile = 0;
        ++ls.nbr;
        copied += LineStore::size(q);
        prev = q;
    }
    // The last line inserted ends in a line end, or it would join the next.
    if (prev != after && prev->le == 0) {
        prev->le = static_cast<unsigned>(ls.eol);
        copied += static_cast<uint32_t>(ls.eol);
    }
    ls.shiftpos(prev->next, copied);
    ls.shiftblock(at, copied, true);
    for (line* q = after->next; q != prev->next; q = q->next) q->block = inblock(ls, q->pos);
    return copied;
}

line* Editor::bkcopy(line* p) {
    if (!ls.as) return p;
    line* t = p;
    if (inblock(ls, t->pos)) {
        while (t->pos < ls.bkend) {
            line* q = fwd(t);
            if (!q) break;
            t = q;
        }
    }
    uint32_t tpos = t->pos;
    t = reload();
    while (t->pos < tpos) {
        line* q = fwd(t);
        if (!q) break;
        t = q;
    }
    // A block that runs to the end of the file ends where the copy begins.
    if (ls.bkend == unset && !t->next && t->eofile) ls.bkend = t->pos + LineStore::size(t);
    uint32_t from = ls.bkstart, upto = ls.bkend;
    ls.stream.seek(from);
    insertlines(t, ls.stream, upto, true);
    t->modl = 1;
    ls.modif = 1;
    ls.stream.seek(ls.pos2);
    centre(t);
    return t;
}

line* Editor::bkdel(line* p) {
    if (!ls.as) return p;
    line* first = reload();
    while (first->pos < ls.bkstart) {
        line* q = fwd(first);
        if (!q) break;
        first = q;
    }
    if (first->pos < ls.bkstart) { // the block lies past the end of the file
        ls.bkstart = ls.bkend = unset;
        centre(first);
        return first;
    }
    const uint32_t from = first->pos;
    line* before = first->previous;
    if (!before && !first->sofile) before = ls.pdlp(first);
    bool startsfile = !before;
    if (before) before->next = nullptr;
    else ls.root = nullptr;
    uint32_t freed = 0;
    for (line* q = first; q;) {
        line* n = q->next;
        ls.freerec(q);
        --ls.nbr;
        ++freed;
        q = n;
    }
    uint32_t end = ls.bkend;
    ls.bkstart = ls.bkend = unset;
    // The errors of the deleted lines show on the line that takes their
    // place, or on the new last line.
    if (end == unset) ls.cutties(from, nolimit, before ? before->pos : 0);
    else if (end > from) ls.cutties(from, end, from);
    if (end != unset) {
        ls.stream.seek(end);
        ls.intext(before, freed, nolimit);
        if (startsfile && ls.root) {
            ls.shiftpos(ls.root, -static_cast<int64_t>(end)); // offsets from 0
            ls.root->sofile = 1;
            ls.rootno = 1;
        }
    } else if (before) {
        before->eofile = 1;
        ls.stream.seek(0, 2);
        ls.pos2 = static_cast<uint32_t>(ls.stream.tell());
    }
    if (!ls.root) { // the whole file was the block
        ls.stream.chsize(0);
        ls.stream.seek(0);
        ls.pos1 = ls.pos2 = 0;
        ls.emptyline();
    }
    line* cur = before ? before : ls.root;
    cur->modl = 1;
    ls.modif = 1;
    centre(cur);
    return cur;
}

line* Editor::bkmove(line* p) {
    line* r = bkcopy(p);
    con.cursor_off();
    return bkdel(r);
}

line* Editor::bksave(line* p) {
    if (!ls.as) return p;
    title("BLOCK SAVE ");
    char name[9] = {};
    con.adc = con.dc;
    int r = con.getline(name, 8, 0);
    con.adc = 0;
    if (r || !name[0]) return p;
    auto host = dos_to_host(fnmerge(drive, dir, name, ext), true);
    if (!host) return p;
    if (file_exists(*host)) {
        title("FILE ALREADY EXISTS  [ESC]");
        waitesc();
        return p;
    }
    // The block is written whole beside its name and put in place only when
    // complete, never over a file that appeared meanwhile.
    PendingFile out;
    int err = out.begin(*host) ? 0 : errno;
    uint32_t keep = p->pos;
    line* q = p;
    while (q->pos > ls.bkstart) {
        line* b = back(q);
        if (!b) break;
        q = b;
    }
    while (q && q->pos < ls.bkstart) q = fwd(q);
    char raw[96];
    while (!err && q && q->pos < ls.bkend) {
        size_t n = LineStore::rawbytes(q, raw); // the block's own bytes, TABs and NULs kept
        line* nx = fwd(q);
        // A piece of an over-long line continues on the next line.
        if (!(q->le == 0 && nx && nx->pos < ls.bkend)) {
            raw[n++] = '\r';
            raw[n++] = '\n';
        }
        if (!out.append(raw, n)) err = errno;
        q = nx;
    }
    if (!err && !(out.finish() && out.commit(Replace::no))) err = errno;
    line* cur = reload();
    while (cur->pos < keep) {
        line* n = fwd(cur);
        if (!n) break;
        cur = n;
    }
    redraw(cur);
    con.adc = 0;
    if (err) {
        // Nothing of it is left: the name is free as it was.
        std::string m = err == EEXIST ? std::string("FILE ALREADY EXISTS")
                                      : "CAN'T WRITE " + std::string(name) + std::string(ext) + " : " + errno_reason(err);
        title((m.substr(0, 52) + "  [ESC]").c_str());
        waitesc();
        init(menu1);
    }
    return cur;
}

line* Editor::bkimport(line* p) {
    if (!ls.as) return p;
    con.locate(1, (con.clmax - con.clmin) / 2);
    // The chooser may use the name parts as its working storage.
    auto saved_drive = drive;
    auto saved_dir = dir;
    auto saved_file = file;
    auto saved_ext = ext;
    std::optional<std::string> chosen;
    if (choosefile) chosen = choosefile("*.SRC");
    drive = saved_drive;
    dir = saved_dir;
    file = saved_file;
    ext = saved_ext;
    if (chosen) {
        auto host = dos_to_host(*chosen, false);
        DosFile in;
        // An interrupted save of it completes first; a journal that cannot
        // be honoured (reported) keeps it from being read.
        if (host && settle_saves(*host, ls.report) && in.open(*host, "rt")) {
            insertlines(p, in, nolimit, false);
            p->modl = 1;
            ls.modif = 1;
            in.close();
        }
    }
    redraw(p);
    return p;
}

} // namespace kvt
