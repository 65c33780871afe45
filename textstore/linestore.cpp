// The line store's loading, eviction with write-back, window slides and
// release, in the full form and in the assembler's reduced form.
#include "textstore/linestore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kvt {

char emptytext[1] = {'\0'};

namespace {

uint32_t lnmax_of(StoreKind k) {
    switch (k) {
    case StoreKind::shell: return 5000;
    case StoreKind::viewer:
    case StoreKind::printer: return 2000;
    case StoreKind::emulator:
    case StoreKind::assembler: return 1000;
    }
    return 1000;
}

constexpr size_t copy_chunk = 8192; // bytes per read of the tail copies

} // namespace

// State of one write-back while freeline runs.
struct LineStore::Rewrite {
    bool started = false; // the region from the first changed line is being rewritten
    bool failed = false;  // a write failed: nothing more is written
    bool havetemp = false;// TEMP2 holds the rest of the file after the window
    DosFile temp;         // TEMP2
};

LineStore::LineStore(StoreKind k) : kind(k), lnmax(lnmax_of(k)) {
    report = [](const std::string& s) { std::fputs(s.c_str(), stderr); };
}

LineStore::~LineStore() { freewindow(); }

uint32_t LineStore::size(const line* l) {
    return static_cast<uint32_t>(std::strlen(l->text)) + l->le;
}

void* LineStore::lsalloc(size_t n) {
    if (allocleft == 0) {
        if (allocfails != 0) {
            if (allocfails > 0) --allocfails;
            return nullptr;
        }
        allocleft = -1; // the failures are over
    }
    if (allocleft > 0) --allocleft;
    return std::calloc(1, n);
}

void LineStore::lsfree(void* p) { std::free(p); }

void LineStore::freerec(line* l) {
    if (l->text != emptytext) lsfree(l->text);
    lsfree(l);
}

void LineStore::freesegs() {
    while (org) {
        seg* s = org;
        org = s->prev;
        lsfree(s);
    }
}

void LineStore::freewindow() {
    while (root) {
        line* n = root->next;
        freerec(root);
        root = n;
    }
    nbr = 0;
    freesegs();
}

bool LineStore::opentext(const std::string& host_path, std::string_view mode, size_t bufsize) {
    if (bufsize == 0) bufsize = DosFile::default_buffer;
    stream.close(); // before its buffer goes
    bigbuf_ = std::make_unique<char[]>(bufsize);
    if (!stream.open(host_path, mode, bigbuf_.get(), bufsize)) {
        bigbuf_.reset();
        return false;
    }
    stream.seek(0);
    intext(nullptr, lnmax, nolimit);
    if (root) root->sofile = 1;
    // Lines the editor adds get the line end of the file's first line.
    eol = 2;
    for (line* l = root; l; l = l->next) {
        if (l->le) {
            eol = l->le;
            break;
        }
    }
    return true;
}

void LineStore::settemp2buf(size_t bytes) {
    tbuf_ = std::make_unique<char[]>(bytes);
    buff2 = tbuf_.get();
    buff2size_ = bytes;
}

// Reading ------------------------------------------------------------------

char* linein(char* text, int cmax, DosFile& fich, int* le) {
    long long start = fich.tell();
    int n = 0;
    bool any = false;
    while (n < cmax - 1) {
        // Plain characters straight from the stream's buffer; the rest
        // (line ends, CR, Ctrl+Z, refills) through getc.
        size_t avail;
        const char* b = fich.buffered(avail);
        size_t room = static_cast<size_t>(cmax - 1 - n), k = 0;
        while (k < avail && k < room) {
            char c = b[k];
            if (c == '\n' || c == '\r' || c == 0x1A) break;
            text[n + static_cast<int>(k)] = c == '\t' ? ' ' : c;
            ++k;
        }
        if (k) {
            fich.skip(k);
            n += static_cast<int>(k);
            any = true;
            continue;
        }
        int c = fich.getc();
        if (c == DosFile::eof_char) break;
        any = true;
        if (c == '\n') break;
        text[n++] = static_cast<char>(c == '\t' ? ' ' : c);
    }
    if (n == cmax - 1) {
        // A line end right after a full piece ends this line, not an empty next one.
        int c = fich.getc();
        if (c != DosFile::eof_char && c != '\n') fich.ungetc(c);
    }
    text[n] = '\0';
    if (le) {
        long long used = fich.tell() - start - n;
        *le = used > 0 ? static_cast<int>(used) : 0;
    }
    return any ? text : nullptr;
}

line* LineStore::tree(line* l, const char* w, uint32_t n) {
    size_t len = std::strlen(w);
    line* q = static_cast<line*>(lsalloc(sizeof(line)));
    if (!q) return nullptr;
    char* t = static_cast<char*>(lsalloc(len + 1));
    if (!t) {
        lsfree(q);
        return nullptr;
    }
    std::memcpy(t, w, len + 1);
    q->text = t;
    q->pos = n;
    q->le = static_cast<unsigned>(eol);
    if (l) {
        q->previous = l;
        q->next = l->next;
        if (l->next) l->next->previous = q;
        l->next = q;
    } else {
        root = q;
    }
    if (kind == StoreKind::shell && n >= bkstart && n < bkend) q->block = 1;
    return q;
}

line* LineStore::intext(line* p, uint32_t s, uint32_t m) {
    pos1 = static_cast<uint32_t>(stream.tell());
    uint32_t pn = 0;                                  // bytes of the file loaded so far
    uint32_t base = p ? p->pos + size(p) : pos1;     // offset of the first new line in memory
    bool ateof = false;
    bool fresh = p == nullptr;                       // the lines start a new list
    for (uint32_t loaded = 0;; ++loaded) {
        if (loaded == s) break;
        long long before = stream.tell();
        int le = 0;
        if (!linein(buff_l, 81, stream, &le)) {
            ateof = true;
            break;
        }
        if (base + pn >= m) break;
        line* q = tree(p, buff_l, base + pn);
        if (!q) {
            stream.seek(before); // pushed back: the next load reads it again
            break;
        }
        q->le = static_cast<unsigned>(le);
        p = q;
        pn += static_cast<uint32_t>(stream.tell() - before);
        if (kind != StoreKind::assembler) ++nbr;
    }
    pos2 = pos1 + pn;
    if (p) p->eofile = ateof ? 1 : 0;
    if (pos1 == 0 && fresh && p) root->sofile = 1; // a new list from the file's start
    if (kind == StoreKind::shell) modif = 0;
    return p;
}

// Write-back ---------------------------------------------------------------

void LineStore::rwfail(Rewrite& rw, int err) {
    if (rw.failed) return;
    rw.failed = true;
    wfail = err ? err : EIO;
}

// After a failed write the copy of the rest of the file is all that holds it:
// it is kept under a name the next write-back does not reuse (TEMP2.001, ...).
std::string LineStore::keeptemp2() {
    std::string from = temp2path();
    for (int i = 1; i <= 999; ++i) {
        char ext[8];
        std::snprintf(ext, sizeof ext, ".%03d", i);
        std::string to = from + ext;
        if (!file_exists(to) && std::rename(from.c_str(), to.c_str()) == 0) return to;
    }
    return from;
}

void LineStore::startrw(Rewrite& rw, uint32_t at) {
    rw.started = true;
    stream.set_binary(true);
    long long flen = stream.length();
    if (flen < 0) {
        rwfail(rw, stream.last_errno());
        return;
    }
    if (flen > 0) {
        std::string tp = temp2path();
        if (!rw.temp.open(tp, "wb+", buff2, buff2 ? (buff2size_ ? buff2size_ : 8192) : 0)) {
            rwfail(rw, errno);
            return;
        }
        char chunk[copy_chunk];
        stream.seek(pos2);
        for (;;) {
            size_t k = stream.read(chunk, sizeof chunk);
            if (k == 0) break;
            if (rw.temp.write(chunk, k) != k) break;
        }
        if (stream.error() || rw.temp.flush() != 0 || rw.temp.error()) {
            int err = rw.temp.error() ? rw.temp.last_errno() : stream.last_errno();
            rw.temp.close();
            remove_file(tp); // incomplete: the file itself is still untouched
            rwfail(rw, err);
            return;
        }
        rw.havetemp = true;
        rw.temp.rewind();
    }
    stream.clearerr();
    stream.seek(at);
}

void LineStore::writeline(Rewrite& rw, line* l) {
    if (rw.failed) return;
    size_t len = std::strlen(l->text);
    const char* end = l->le == 2 ? "\r\n" : "\n";
    if (stream.write(l->text, len) != len || stream.write(end, l->le) != l->le)
        rwfail(rw, stream.last_errno());
}

// Shell: the block bounds follow the offsets at which lines are written.
void LineStore::refresh(const line* written, const line* after) {
    if (kind != StoreKind::shell) return;
    uint32_t at = static_cast<uint32_t>(stream.tell());
    if (after->block && !written->block) bkstart = at;
    if (!after->block && written->block) bkend = at;
}

void LineStore::finishrw(Rewrite& rw) {
    if (!rw.failed && stream.flush() != 0) rwfail(rw, stream.last_errno());
    if (!rw.failed) {
        pos2 = static_cast<uint32_t>(stream.tell());
        if (rw.havetemp) {
            char chunk[copy_chunk];
            for (;;) {
                size_t k = rw.temp.read(chunk, sizeof chunk);
                if (k == 0) break;
                if (stream.write(chunk, k) != k) break;
            }
            if (rw.temp.error()) rwfail(rw, rw.temp.last_errno());
            else if (stream.flush() != 0 || stream.error()) rwfail(rw, stream.last_errno());
            if (!rw.failed) {
                if (stream.chsize(stream.tell()) != 0) rwfail(rw, stream.last_errno());
            }
            if (!rw.failed) {
                stream.seek(pos2);
                rw.temp.close();
                remove_file(temp2path());
            }
        }
    }
    stream.clearerr();
    if (rw.failed) {
        std::string msg = " WRITE ERROR ON " + stream.path() + ": " + std::strerror(wfail);
        if (rw.havetemp) {
            rw.temp.close();
            msg += ". THE REST OF THE FILE IS KEPT IN " + keeptemp2();
        } else {
            msg += ". CHANGES NOT WRITTEN";
        }
        report(msg + "\n");
        stream.seek(pos2);
    }
    stream.set_binary(false);
}

line* LineStore::freeline(line* adr, uint32_t n, int direc, int save) {
    if (!adr) return nullptr;
    if (wfail) save = 0; // offsets on disk are no longer known after a failed write
    Rewrite rw;
    line* keep = nullptr;
    line* before = nullptr;
    if (direc > 0) {
        keep = adr->previous;
    } else {
        keep = adr->next;
        for (uint32_t i = 0; i < n && adr->previous; ++i) adr = adr->previous;
        before = adr->previous;
        // Changed lines kept before the freed ones have moved the offsets of
        // everything after them: rewrite from the first of them, or the freed
        // lines would land at wrong offsets.
        if (save && before) {
            line* first = nullptr;
            for (line* l = before; l; l = l->previous)
                if (l->modl) first = l;
            if (first) {
                startrw(rw, first->pos);
                for (line* l = first; l != adr; l = l->next) {
                    l->pos = static_cast<uint32_t>(stream.tell());
                    writeline(rw, l);
                    refresh(l, l->next);
                    l->modl = 0;
                }
            }
        }
    }
    while (n != 0 && adr->next) {
        adr = adr->next;
        line* fr = adr->previous;
        if (!rw.started && save && (fr->modl || adr->modl)) startrw(rw, fr->pos);
        if (rw.started && save) {
            writeline(rw, fr);
            refresh(fr, adr);
        }
        adr->previous = fr->previous;
        freerec(fr);
        --nbr;
        --n;
    }
    if (!rw.started && save && adr->modl &&
        ((!adr->previous && !adr->next) || direc < 0))
        startrw(rw, adr->pos);
    if (direc < 0) {
        if (save && rw.started) writeline(rw, adr);
        freerec(adr);
        --nbr;
    }
    if (!rw.started || rw.failed) stream.flush();
    if (rw.started && direc > 0) {
        for (line* l = adr; l; l = l->next) {
            if (!rw.failed) l->pos = static_cast<uint32_t>(stream.tell());
            writeline(rw, l);
            if (l->next) refresh(l, l->next);
            if (!rw.failed) l->modl = 0;
        }
    }
    if (rw.started) finishrw(rw);
    if (direc > 0) {
        adr->previous = keep;
        if (keep) keep->next = adr;
        return adr;
    }
    if (before) before->next = keep;
    return before;
}

// Window slides ------------------------------------------------------------

line* LineStore::pdls(line* p) {
    if (!p) return nullptr;
    if (p->next) return p->next;
    if (p->eofile) return nullptr;
    if (kind == StoreKind::assembler) {
        line* last = freeline(root);
        if (last) freerec(last);
        root = nullptr;
        return intext(nullptr, lnmax, nolimit) ? root : nullptr;
    }
    uint32_t x = root->pos;
    line* f = freeline(root, nbr / 2, 1, as);
    root = f;
    seg* s;
    while (!(s = static_cast<seg*>(lsalloc(sizeof(seg))))) {
        if (!f->next) break; // one line left: slide without a record
        f = freeline(f, 1, 1, as);
        root = f;
    }
    // Without its record a later pdlp loads from the start below, which
    // holds these lines too.
    if (s) {
        s->posn_1 = x;
        s->prev = org;
        org = s;
    }
    root = f;
    stream.seek(pos2);
    intext(p, nbr, nolimit);
    return p->next;
}

line* LineStore::pdlp(line* p) {
    if (!p) return nullptr;
    if (p->previous) return p->previous;
    if (p->sofile || kind == StoreKind::assembler) return nullptr;
    // Records of slides that freed nothing begin where the window begins.
    while (org && org->posn_1 >= p->pos) {
        seg* s = org;
        org = s->prev;
        lsfree(s);
    }
    // An empty stack under a window that does not begin the file (a slide
    // that found no memory for its record) stands for the file's start.
    if (p->pos == 0) return nullptr;
    uint32_t start = org ? org->posn_1 : 0;
    line* last = p;
    while (last->next) last = last->next;
    // Evict the back half, but never p itself.
    line* f = p;
    uint32_t nbr0 = nbr;
    if (nbr >= 3) f = freeline(last, nbr / 2, -1, as);
    else if (nbr == 2) f = freeline(last, 0, -1, as);
    // The window's end in the file: after an eviction the window agrees with
    // the file (changed lines were rewritten); a window left whole ends
    // where it ended before.
    uint32_t wend = nbr0 == 1 ? pos2 : f->pos + size(f);
    uint32_t target = p->pos;
    stream.seek(start);
    line* n = intext(nullptr, nolimit, target);
    // The load stopped early for lack of memory: evict two more lines from
    // the end and go on loading.
    while (!stream.eof() && stream.tell() < target) {
        if (f == p) {
            // Nothing left to evict: give the partial load back.
            while (n) {
                line* q = n->previous;
                freerec(n);
                --nbr;
                n = q;
            }
            root = p;
            stream.seek(wend);
            pos2 = wend;
            return nullptr;
        }
        long long at = stream.tell();
        pos2 = wend;
        f = f->previous == p ? freeline(f, 0, -1, as) : freeline(f, 1, -1, as);
        wend = f->pos + size(f);
        stream.seek(n ? at : start);
        n = intext(n, nolimit, target);
    }
    if (!n) { // the file no longer holds lines before p
        root = p;
        stream.seek(wend);
        pos2 = wend;
        return nullptr;
    }
    n->next = p;
    p->previous = n;
    n->eofile = 0; // p follows, even when p takes no bytes at the end of the file
    if (org) {
        seg* s = org;
        org = s->prev;
        lsfree(s);
    }
    stream.seek(wend);
    pos2 = wend;
    return n;
}

// Whole-window operations -------------------------------------------------

line* LineStore::freeline(line* adr) {
    if (!adr) return nullptr;
    while (adr->next) {
        line* n = adr->next;
        freerec(adr);
        adr = n;
    }
    adr->previous = nullptr;
    return adr;
}

line* LineStore::stf(line*) {
    if (kind == StoreKind::assembler) {
        line* last = freeline(root);
        if (last) freerec(last);
        root = nullptr;
        stream.seek(0);
        intext(nullptr, lnmax, nolimit);
        return root;
    }
    if (root) {
        line* last = freeline(root, nbr, 1, as);
        freerec(last);
        --nbr;
    }
    root = nullptr;
    freesegs();
    stream.seek(0);
    intext(nullptr, lnmax, nolimit);
    return root;
}

int LineStore::closetext() {
    int before = wfail;
    if (root && kind != StoreKind::assembler) {
        line* last = freeline(root, nbr, 1, as);
        freerec(last);
    } else if (root) {
        freerec(freeline(root));
    }
    root = nullptr;
    freesegs();
    nbr = 0;
    bkstart = bkend = unset;
    int r = stream.is_open() ? stream.close() : 0;
    return (r != 0 || wfail != before) ? 1 : 0;
}

int LineStore::quitedit(const std::function<void()>& screen) {
    if (screen) screen();
    int r = closetext();
    bigbuf_.reset();
    tbuf_.reset();
    buff2 = nullptr;
    buff2size_ = 0;
    return r;
}

} // namespace kvt
