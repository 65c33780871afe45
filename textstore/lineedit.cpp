// The editor's changes to the window: a line's new text, a new empty line,
// a deleted line. Each keeps every following offset and the block bounds
// exact, using the real size of each line end, and marks the lines the
// write-back must rewrite (the first changed line's offset is where the
// rewrite starts, so it must always be the line's offset on disk).
#include <cstring>

#include "textstore/linestore.h"

namespace kvt {

void LineStore::shiftpos(line* from, int64_t d) {
    for (line* l = from; l; l = l->next) l->pos = static_cast<uint32_t>(l->pos + d);
}

// A change of `d` bytes at offset `at`: bounds after it move with the text.
// An insertion at `at` (a new line there) also moves a block start at `at`;
// a block end at `at` stays, the new line comes after the block.
void LineStore::shiftblock(uint32_t at, int64_t d) {
    if (bkstart != unset && bkstart > at) bkstart = static_cast<uint32_t>(bkstart + d);
    if (bkend != unset && bkend > at) bkend = static_cast<uint32_t>(bkend + d);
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
    // A changed piece of a longer line becomes a line of its own; the last
    // line of the file keeps having no line end.
    bool piece = l->le == 0 && !l->eofile &&
                 !(l->next == nullptr && static_cast<long long>(pos2) >= stream.length());
    char* t = static_cast<char*>(lsalloc(text.size() + 1));
    if (!t) return false;
    // An emptied rest of a longer line would vanish into the piece before it
    // (a line end right after a full piece belongs to that piece): that
    // piece gets a line end, so the empty line stays a line.
    if (text.empty() && !l->previous && !l->sofile && org && !pdlp(l)) {
        lsfree(t);
        return false;
    }
    if (text.empty() && l->previous && l->previous->le == 0) endline(l->previous);
    std::memcpy(t, text.data(), text.size());
    t[text.size()] = '\0';
    int64_t d = static_cast<int64_t>(text.size()) - static_cast<int64_t>(std::strlen(l->text));
    if (l->text != emptytext) lsfree(l->text);
    l->text = t;
    l->modl = 1;
    modif = 1;
    shiftpos(l->next, d);
    shiftblock(l->pos, d);
    if (piece) endline(l);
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
    bool startmoves = bkstart != unset && bkstart == at;
    shiftblock(at, eol);
    if (startmoves) bkstart += static_cast<uint32_t>(eol);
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
        l->sofile = 1;
        l->eofile = 1;
        l->modl = 1;
        modif = 1;
        shiftblock(l->pos, -d);
        return l;
    }
    uint32_t at = l->pos;
    int64_t d = size(l);
    bool wasend = l->eofile;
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
    // A piece of a long line now followed by another line gets a line end.
    if (prev && prev->le == 0 && !wasend) endline(prev);
    cur->modl = 1;
    modif = 1;
    return cur;
}

} // namespace kvt
