// The editor's changes to the window: a line's new text, a new empty line,
// a deleted line. Each keeps every following offset and the block bounds
// exact, using the real size of each line end, and marks the lines the
// write-back must rewrite (the first changed line's offset is where the
// rewrite starts, so it must always be the line's offset on disk).
#include <algorithm>
#include <cstring>

#include "textstore/linestore.h"

namespace kvt {

void LineStore::shiftpos(line* from, int64_t d) {
    for (line* l = from; l; l = l->next) l->pos = static_cast<uint32_t>(l->pos + d);
}

// A change of `d` bytes at offset `at`: bounds after it move with the text.
// An insertion at `at` (a new line there) also moves a block start at `at`;
// a block end at `at` stays, the new line comes after the block. Ties move
// like a block start; those inside a deleted range stay at its start, on
// the line that takes the deleted one's place.
void LineStore::shiftblock(uint32_t at, int64_t d, bool ins) {
    if (bkstart != unset && (bkstart > at || (ins && bkstart == at)))
        bkstart = static_cast<uint32_t>(bkstart + d);
    if (bkend != unset && bkend > at) bkend = static_cast<uint32_t>(bkend + d);
    for (uint32_t& t : ties) {
        if (t < at || (t == at && !ins)) continue;
        if (d < 0 && t - at < static_cast<uint64_t>(-d)) t = at;
        else t = static_cast<uint32_t>(t + d);
    }
}

void LineStore::cutties(uint32_t from, uint32_t to, uint32_t home) {
    for (uint32_t& t : ties) {
        if (t < from) continue;
        t = t < to ? home : t - (to - from);
    }
}

uint32_t LineStore::lineno(const line* l) const {
    uint32_t n = rootno;
    for (const line* q = root; q && q != l; q = q->next)
        if (q->le != 0) ++n;
    return n;
}

void LineStore::endline(line* l) {
    if (!l || l->le != 0) return;
    l->le = static_cast<unsigned>(eol);
    l->modl = 1;
    shiftpos(l->next, eol);
    shiftblock(l->pos, eol);
}

// It has no line end, so it takes no bytes until text is typed into it;
// a line added after it gives it the file's line end.
line* LineStore::emptyline() {
    line* l = tree(nullptr, "", 0);
    if (!l) return nullptr;
    l->le = 0;
    l->sofile = 1;
    l->eofile = 1;
    nbr = 1;
    return l;
}

bool LineStore::storetext(line* l, std::string_view text) {
    size_t oldlen = std::strlen(l->text);
    if (text == std::string_view(l->text, oldlen)) return true; // nothing changed
    // The bytes that differ on disk from the text (TAB, NUL) stay where the
    // text around them did not change: in the common start and end. The end
    // is matched before the trailing blanks of each text (a TAB shows as a
    // blank), so that blanks stripped from the end take only their own
    // bytes; trailing blanks of equal length in both keep theirs too.
    auto blanks = [](std::string_view t) {
        size_t n = t.size();
        while (n > 0 && t[n - 1] == ' ') --n;
        return n;
    };
    std::string_view old(l->text, oldlen);
    size_t oe = blanks(old), ne = blanks(text);
    bool sametail = oldlen - oe == text.size() - ne;
    size_t lim = std::min(oldlen, text.size()), pre = 0, suf = 0;
    while (pre < lim && text[pre] == old[pre]) ++pre;
    size_t slim = std::min(oe, ne);
    while (pre + suf < slim && text[ne - 1 - suf] == old[oe - 1 - suf]) ++suf;
    uint8_t x[maxdiff] = {0};
    bool taken[maxdiff] = {};
    if (l->rawx) {
        const uint8_t* ox = reinterpret_cast<const uint8_t*>(l->text + oldlen + 1);
        for (int i = 1; i <= ox[0]; ++i) {
            size_t col = ox[i] & 0x7F;
            size_t to;
            if (col < pre) to = col;
            else if (col < oe && col >= oe - suf) to = col - oe + ne;
            else if (col >= oe && sametail) to = col - oe + ne;
            else continue;
            if (to >= text.size() || taken[to]) continue;
            taken[to] = true;
            x[++x[0]] = static_cast<uint8_t>(to | (ox[i] & 0x80));
        }
    }
    size_t nx = x[0] ? 1u + x[0] : 0;
    char* t = static_cast<char*>(lsalloc(text.size() + 1 + nx));
    if (!t) return false;
    std::memcpy(t, text.data(), text.size());
    t[text.size()] = '\0';
    if (nx) std::memcpy(t + text.size() + 1, x, nx);
    int64_t d = static_cast<int64_t>(text.size()) - static_cast<int64_t>(oldlen);
    if (l->text != emptytext) lsfree(l->text);
    l->text = t;
    l->rawx = nx ? 1 : 0;
    // A piece of a long line keeps having no line end: it stays joined to
    // the next piece.
    l->modl = 1;
    modif = 1;
    shiftpos(l->next, d);
    shiftblock(l->pos, d);
    return true;
}

line* LineStore::addline(line* prev, line* cur) {
    // The line before a new one must end in a line end, or the two would join.
    bool endprev = prev && prev->le == 0;
    uint32_t at = prev ? prev->pos + size(prev) + (endprev ? eol : 0) : (cur ? cur->pos : 0);
    line* q;
    if (prev) {
        q = tree(prev, "", at);
    } else {
        line* oldroot = root;
        q = tree(nullptr, "", at);
        if (q) {
            q->next = cur;
            if (cur) cur->previous = q;
            if (!cur) root = q;
            else if (cur != oldroot) root = oldroot;
        }
    }
    if (!q) return nullptr;
    if (endprev) {
        prev->le = static_cast<unsigned>(eol);
        prev->modl = 1;
        shiftpos(q->next, eol);
        shiftblock(prev->pos, eol);
    }
    q->block = 0; // a line can only be added outside the block
    q->le = static_cast<unsigned>(eol);
    q->modl = 1;
    if (!prev && cur) {
        q->sofile = cur->sofile;
        cur->sofile = 0;
    }
    if (prev && !cur) {
        q->eofile = prev->eofile;
        prev->eofile = 0;
    }
    ++nbr;
    shiftpos(q->next, eol);
    shiftblock(at, eol, true);
    return q;
}

line* LineStore::dropline(line* l) {
    // The line before must be in memory (it may need a line end), and the
    // only line in memory is emptied only when it is the only one of the file.
    // Without memory for them nothing is deleted: l comes back unchanged.
    if (!l->previous && !l->sofile && org && !pdlp(l)) return l;
    if (!l->previous && !l->next && !l->eofile && !pdls(l) && !l->eofile) return l;
    line* prev = l->previous;
    line* next = l->next;
    if (!prev && !next) {
        // The only line in memory stays, emptied.
        int64_t d = static_cast<int64_t>(std::strlen(l->text));
        if (l->text != emptytext) lsfree(l->text);
        l->text = emptytext;
        l->rawx = 0;
        l->sofile = 1;
        l->eofile = 1;
        l->modl = 1;
        modif = 1;
        shiftblock(l->pos, -d);
        return l;
    }
    uint32_t at = l->pos;
    int64_t d = size(l);
    unsigned lend = l->le;
    line* cur;
    if (prev && next) {
        prev->next = next;
        next->previous = prev;
        cur = next;
    } else if (!next) { // last line in memory
        prev->next = nullptr;
        prev->eofile = l->eofile;
        cur = prev;
    } else {            // first line in memory
        next->previous = nullptr;
        next->sofile = l->sofile;
        next->eofile = l->eofile;
        root = next;
        cur = next;
    }
    freerec(l);
    --nbr;
    shiftpos(next, -d);
    shiftblock(at, -d);
    // A deleted piece of a long line leaves the rest joined; the last piece
    // gives its line end to the piece before it.
    if (prev && prev->le == 0 && lend != 0) {
        prev->le = lend;
        shiftpos(prev->next, lend);
        shiftblock(prev->pos, lend);
    }
    cur->modl = 1;
    if (prev) prev->modl = 1;
    modif = 1;
    return cur;
}

} // namespace kvt
