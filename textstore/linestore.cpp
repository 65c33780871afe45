// The line store's loading, eviction with write-back, window slides and
// release, in the full form and in the assembler's reduced form.
#include "textstore/linestore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/hostpath.h"
#include "platform/limits.h"
#include "platform/signals.h"
#include "platform/savefile.h"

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

bool fileid_of(int fd, FileId& id) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
                st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    return true;
}

bool fileid_of(const std::string& host_path, FileId& id) {
    struct stat st;
    if (host_path.empty() || ::stat(host_path.c_str(), &st) != 0) return false;
    id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
                st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    return true;
}

LineStore::LineStore(StoreKind k) : kind(k), lnmax(lnmax_of(k)) {
    report = [](const std::string& s) { std::fputs(s.c_str(), stderr); };
}

LineStore::~LineStore() { freewindow(); }

uint32_t LineStore::size(const line* l) {
    return static_cast<uint32_t>(std::strlen(l->text)) + l->le;
}

size_t LineStore::rawbytes(const line* l, char* out) {
    size_t n = std::strlen(l->text);
    std::memcpy(out, l->text, n);
    if (l->rawx) {
        const uint8_t* x = reinterpret_cast<const uint8_t*>(l->text + n + 1);
        for (int i = 1; i <= x[0]; ++i) {
            size_t col = x[i] & 0x7F;
            if (col < n) out[col] = (x[i] & 0x80) ? '\0' : '\t';
        }
    }
    return n;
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
    ties.clear();
    ++loads;
    pending_ = false;
    wfail = 0;
    // An interrupted save of this file completes before it is read.
    settle_saves(host_path, report);
    bigbuf_ = std::make_unique<char[]>(bufsize);
    if (!stream.open(host_path, mode, bigbuf_.get(), bufsize)) {
        bigbuf_.reset();
        return false;
    }
    if (text_too_large(stream.handle())) { // offsets are 32-bit
        stream.close();
        bigbuf_.reset();
        errno = EFBIG;
        return false;
    }
    loadtop();
    stale_ = false;
    return true;
}

void LineStore::loadtop() {
    stream.seek(0);
    intext(nullptr, lnmax, nolimit);
    if (root) root->sofile = 1;
    firsteol();
    noteid();
}

void LineStore::firsteol() {
    // Lines the editor adds get the line end of the file's first line.
    eol = 2;
    for (line* l = root; l; l = l->next) {
        if (l->le) {
            eol = l->le;
            break;
        }
    }
}

void LineStore::noteid() {
    if (!fileid_of(stream.handle(), loaded)) loaded = FileId{};
}

bool LineStore::samefile() const {
    FileId a, b;
    return fileid_of(stream.handle(), a) && a == loaded && fileid_of(stream.path(), b) && b == loaded;
}

void LineStore::forget() {
    freewindow();
    bkstart = bkend = unset;
    ties.clear();
    ++loads;
    pending_ = false;
    stale_ = false;
    loaded = FileId{};
}

bool LineStore::reopen() {
    std::string path = stream.path();
    forget();
    if (path.empty() || !settle_saves(path, report) || (claim && !claim(path)) || !stream.reopen(path)) {
        stream.close();
        return false;
    }
    loadtop();
    return true;
}

void LineStore::settemp2buf(size_t bytes) {
    tbuf_ = std::make_unique<char[]>(bytes);
    buff2 = tbuf_.get();
    buff2size_ = bytes;
}

// Reading ------------------------------------------------------------------

char* linein(char* text, int cmax, DosFile& fich, int* le, uint8_t* x, bool cut) {
    long long start = fich.tell();
    int n = 0;
    int nx = 0; // bytes noted in x
    bool any = false;
    // A TAB shows as a space, a NUL as nulshow; both are noted.
    auto shown = [&](char c, int col) {
        if (c != '\t' && c != '\0') return c;
        if (x) x[++nx] = static_cast<uint8_t>(col | (c == '\0' ? 0x80 : 0));
        return c == '\t' ? ' ' : nulshow;
    };
    while (n < cmax - 1) {
        // Plain characters straight from the stream's buffer; the rest
        // (line ends, CR, Ctrl+Z, refills) through getc.
        size_t avail;
        const char* b = fich.buffered(avail);
        size_t room = static_cast<size_t>(cmax - 1 - n), k = 0;
        while (k < avail && k < room) {
            char c = b[k];
            if (c == '\n' || c == '\r' || c == 0x1A) break;
            if (static_cast<unsigned char>(c) <= '\t') c = shown(c, n + static_cast<int>(k));
            text[n + static_cast<int>(k)] = c;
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
        text[n] = shown(static_cast<char>(c), n);
        ++n;
    }
    if (n == cmax - 1 && !cut) {
        // A line end right after a full piece ends this line, not an empty next one.
        int c = fich.getc();
        if (c != DosFile::eof_char && c != '\n') fich.ungetc(c);
    }
    text[n] = '\0';
    if (x) x[0] = static_cast<uint8_t>(nx);
    if (le) {
        long long used = fich.tell() - start - n;
        *le = used > 0 ? static_cast<int>(used) : 0;
    }
    return any ? text : nullptr;
}

line* LineStore::tree(line* l, const char* w, uint32_t n, const uint8_t* x) {
    size_t len = std::strlen(w);
    size_t nx = x && x[0] ? 1u + x[0] : 0; // noted bytes follow the text's NUL
    line* q = static_cast<line*>(lsalloc(sizeof(line)));
    if (!q) return nullptr;
    char* t = static_cast<char*>(lsalloc(len + 1 + nx));
    if (!t) {
        lsfree(q);
        return nullptr;
    }
    std::memcpy(t, w, len + 1);
    if (nx) {
        std::memcpy(t + len + 1, x, nx);
        q->rawx = 1;
    }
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
        if (n == 0) rootno = 1; // the file's first line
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
        uint8_t x[maxdiff];
        // A line read up to the limit ends there: it is the piece of a long
        // line that lies before the line at the limit (an edited piece,
        // shorter than a full one, is followed by the rest of its line).
        bool cut = m != nolimit && base + pn < m && m - (base + pn) <= 80;
        int room = cut ? static_cast<int>(m - (base + pn)) + 1 : 81;
        if (!linein(buff_l, room, stream, &le, x, cut)) {
            ateof = true;
            break;
        }
        if (base + pn >= m) break;
        line* q = tree(p, buff_l, base + pn, x);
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

bool LineStore::settled() {
    if (!pending_) return true;
    if (settle_saves(stream.path(), [](const std::string&) {}) && !file_exists(pendtemp_)) {
        pending_ = false;
        stream.invalidate();
        noteid();
    }
    return !pending_;
}

uint64_t LineStore::oldsize() {
    if (pending_) {
        struct stat st;
        return pendat_ + (::stat(pendtemp_.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0);
    }
    long long n = stream.length();
    return n < 0 ? 0 : static_cast<uint64_t>(n);
}

// Bytes of the text the window's offsets refer to: the file, or, after a
// save that could not complete, the file before its offset and its TEMP2.
bool LineStore::readold(uint64_t off, uint64_t n, const std::function<bool(const char*, size_t)>& sink) {
    char b[8192];
    int tfd = pending_ ? ::open(pendtemp_.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    bool ok = !pending_ || tfd >= 0;
    while (ok && n) {
        bool fromtemp = pending_ && off >= pendat_;
        uint64_t lim = pending_ && !fromtemp ? pendat_ - off : n;
        size_t k = static_cast<size_t>(std::min<uint64_t>({n, lim, sizeof b}));
        ssize_t r = fromtemp ? ::pread(tfd, b, k, static_cast<off_t>(off - pendat_))
                             : ::pread(stream.handle(), b, k, static_cast<off_t>(off));
        if (r <= 0) {
            ok = r == 0; // the end of the text
            break;
        }
        ok = sink(b, static_cast<size_t>(r));
        off += static_cast<uint64_t>(r);
        n -= static_cast<uint64_t>(r);
    }
    if (tfd >= 0) ::close(tfd);
    return ok;
}

bool LineStore::commit(line* any) {
    line* first = any;
    while (first->previous) first = first->previous;
    while (first && !first->modl) first = first->next;
    if (!first) return true;
    std::string name = name_of(stream.path());
    auto failed = [&](int err, const std::string& why) {
        wfail = err ? err : EIO;
        report(" CAN'T SAVE " + name + ": " + why + "\n");
        return false;
    };
    if (!stream.is_open()) return failed(EBADF, "NO FILE");
    if (stale_) return false; // the edits are in a recovery file already
    if (loaded == FileId{}) noteid(); // opened without a record of its identity: as it is now
    if (!samefile()) return changed(first);
    if (!settled())
        return failed(EIO, "AN EARLIER SAVE IS NOT COMPLETE; IT COMPLETES FROM " + name_of(pendtemp_) +
                               " WHEN THE FILE IS OPENED AGAIN");
    // Ending signals wait until the file is whole again.
    signals::Hold hold;
    if (stream.flush() != 0) return failed(stream.last_errno(), std::strerror(stream.last_errno()));
    uint32_t at = first->pos;
    uint64_t bytes = 0;
    for (line* l = first; l; l = l->next) bytes += size(l);
    SafeSave sv(stream.handle(), stream.path(), at, pos2, bytes);
    char b[96];
    bool ok = true;
    for (line* l = first; l && ok; l = l->next) {
        size_t n = rawbytes(l, b);
        b[n] = '\r';
        b[n + 1] = '\n';
        ok = sv.put(b, n + (l->le == 2 ? 2 : 0)) && (l->le != 1 || sv.put("\n", 1));
    }
    ok = ok && sv.finish();
    stream.invalidate();
    if (!ok && sv.touched && settle_saves(stream.path(), [](const std::string&) {})) ok = true;
    if (ok) {
        uint32_t o = at;
        for (line* l = first; l; l = l->next) {
            l->pos = o;
            o += size(l);
            l->modl = 0;
        }
        pos2 = o;
        wfail = 0;
        stream.seek(pos2);
        noteid();
        return true;
    }
    noteid(); // a save that touched the file changed its times
    std::string why = std::strerror(sv.err);
    if (sv.touched) {
        // The journal holds the new text and completes it when the file is
        // opened again; meanwhile the window's offsets refer to that text.
        pending_ = true;
        pendat_ = at;
        pendtemp_ = sv.temp2;
        pos2 = static_cast<uint32_t>(sv.newend);
        why += "; IT COMPLETES FROM " + name_of(sv.temp2) + " WHEN THE FILE IS OPENED AGAIN";
    } else {
        why += "; THE TEXT STAYS IN MEMORY";
    }
    return failed(sv.err, why);
}

bool LineStore::changed(line*) {
    std::string name = name_of(stream.path());
    std::string newpath;
    ChangeAnswer a = onchange ? onchange(name, newpath) : ChangeAnswer::rescue;
    if (a == ChangeAnswer::overwrite) return rewrite(stream.path(), false);
    if (a == ChangeAnswer::newfile) return rewrite(newpath, true);
    std::string rec = rescue();
    if (rec.empty()) {
        wfail = EIO;
        report(" CAN'T SAVE " + name + " NOR A RECOVERY FILE: THE TEXT STAYS IN MEMORY\n");
        return false;
    }
    recovered = rec;
    stale_ = true;
    wfail = 0;
    // Beside the file its name says where it is; elsewhere its whole path.
    std::string shown = dir_of(rec) == dir_of(stream.path()) ? name_of(rec) : rec;
    report(" " + name + " WAS CHANGED BY ANOTHER PROGRAM: THE EDITS ARE IN " + shown + "\n");
    return false;
}

bool LineStore::rewrite(std::string host_path, bool fresh) {
    std::string name = name_of(host_path);
    auto failed = [&](int err, const std::string& why) {
        wfail = err ? err : EIO;
        report(" CAN'T SAVE " + name + ": " + why + "\n");
        return false;
    };
    if (!root) return failed(EINVAL, "NO TEXT");
    int fd = fresh ? ::open(host_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)
                   : ::open(host_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return failed(errno, std::strerror(errno));
    struct Fd {
        int fd;
        ~Fd() { ::close(fd); }
    } guard{fd};
    if (claim && !claim(host_path)) {
        if (fresh) ::unlink(host_path.c_str());
        wfail = EBUSY;
        return false;
    }
    signals::Hold hold;
    struct stat st;
    if (::fstat(fd, &st) != 0) return failed(errno, std::strerror(errno));
    // The whole text as the window's offsets know it: the old file before
    // the window (read through the descriptor loaded), the window, the old
    // rest after it.
    uint64_t end = oldsize();
    uint64_t total = root->pos + (end > pos2 ? end - pos2 : 0);
    for (line* l = root; l; l = l->next) total += size(l);
    SafeSave sv(fd, host_path, 0, static_cast<uint64_t>(st.st_size), total);
    auto put = [&](const char* p, size_t n) { return sv.put(p, n); };
    bool ok = readold(0, root->pos, put);
    char b[96];
    for (line* l = root; l && ok; l = l->next) {
        size_t n = rawbytes(l, b);
        if (l->le == 2) b[n++] = '\r';
        if (l->le) b[n++] = '\n';
        ok = sv.put(b, n);
    }
    ok = ok && (end <= pos2 || readold(pos2, end - pos2, put)) && sv.finish();
    if (!ok) {
        if (fresh && !sv.touched) ::unlink(host_path.c_str());
        int e = sv.err ? sv.err : (errno ? errno : EIO);
        return failed(e, std::string(std::strerror(e)) +
                             (sv.touched ? "; IT COMPLETES FROM " + name_of(sv.temp2) + " WHEN THE FILE IS OPENED AGAIN"
                                         : "; THE TEXT STAYS IN MEMORY"));
    }
    // The stream reads the file just written from now on.
    if (!stream.reopen(host_path)) return failed(errno, std::strerror(errno));
    uint32_t o = root->pos;
    for (line* l = root; l; l = l->next) {
        l->pos = o;
        o += size(l);
        l->modl = 0;
    }
    pos2 = o;
    pending_ = false;
    wfail = 0;
    stream.seek(pos2);
    noteid();
    if (fresh && moved) moved(host_path);
    return true;
}

line* LineStore::freeline(line* adr, uint32_t n, int direc, int save) {
    if (!adr) return nullptr;
    // Every changed line of the window is saved before any line is freed;
    // when the save fails nothing is freed.
    if (save && !commit(adr)) return nullptr;
    line* keep = nullptr;
    line* before = nullptr;
    if (direc > 0) {
        keep = adr->previous;
    } else {
        keep = adr->next;
        for (uint32_t i = 0; i < n && adr->previous; ++i) adr = adr->previous;
        before = adr->previous;
    }
    const bool front = direc > 0 && adr == root; // the window's first lines go
    while (n != 0 && adr->next) {
        adr = adr->next;
        line* fr = adr->previous;
        adr->previous = fr->previous;
        if (front && fr->le != 0) ++rootno;
        freerec(fr);
        --nbr;
        --n;
    }
    if (direc < 0) {
        freerec(adr);
        --nbr;
    }
    if (direc > 0) {
        adr->previous = keep;
        if (keep) keep->next = adr;
        return adr;
    }
    if (before) before->next = keep;
    return before;
}

bool LineStore::unsaved() const {
    for (const line* l = root; l; l = l->next)
        if (l->modl) return true;
    return pending_;
}

std::string LineStore::rescue() {
    if (!root) return "";
    return write_recovery(stream.path(), [this](const std::function<bool(const char*, size_t)>& sink) {
        if (!readold(0, root->pos, sink)) return false;
        char b[96];
        for (const line* l = root; l; l = l->next) {
            size_t n = rawbytes(l, b);
            if (l->le == 2) b[n++] = '\r';
            if (l->le) b[n++] = '\n';
            if (!sink(b, n)) return false;
        }
        uint64_t end = oldsize();
        return end <= pos2 || readold(pos2, end - pos2, sink);
    });
}

void LineStore::discard() {
    forget();
    stream.close();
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
    if (!settled()) return nullptr;
    uint32_t x = root->pos;
    line* f = freeline(root, nbr / 2, 1, as);
    if (!f) return nullptr; // the save failed: the window stays as it is
    root = f;
    seg* s;
    while (!(s = static_cast<seg*>(lsalloc(sizeof(seg))))) {
        if (!f->next) break; // one line left: slide without a record
        line* g = freeline(f, 1, 1, as);
        if (!g) break;
        root = f = g;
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
    if (!settled()) return nullptr;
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
    if (!f) return nullptr; // the save failed: the window stays as it is
    // The window's end in the file: after an eviction the window agrees with
    // the file (changed lines were rewritten); a window left whole ends
    // where it ended before.
    uint32_t wend = nbr0 == 1 ? pos2 : f->pos + size(f);
    uint32_t target = p->pos;
    const uint32_t pno = rootno; // p's number: the lines loaded before it count down from it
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
            rootno = pno;
            stream.seek(wend);
            pos2 = wend;
            return nullptr;
        }
        long long at = stream.tell();
        pos2 = wend;
        line* g = f->previous == p ? freeline(f, 0, -1, as) : freeline(f, 1, -1, as);
        if (!g) break; // cannot happen: the window was saved by the first eviction
        f = g;
        wend = f->pos + size(f);
        stream.seek(n ? at : start);
        n = intext(n, nolimit, target);
    }
    if (!n) { // the file no longer holds lines before p
        root = p;
        rootno = pno;
        stream.seek(wend);
        pos2 = wend;
        return nullptr;
    }
    n->next = p;
    p->previous = n;
    n->eofile = 0; // p follows, even when p takes no bytes at the end of the file
    rootno = pno;
    for (line* q = root; q != p; q = q->next)
        if (q->le != 0) --rootno;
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
    if (!settled()) return root;
    if (root) {
        line* last = freeline(root, nbr, 1, as);
        if (!last) return root; // the save failed: the window stays as it is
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
    if (stale_) { // the edits are in a recovery file: the window goes unsaved
        discard();
        return 0;
    }
    if (root && kind != StoreKind::assembler) {
        if (as && !settled()) return 1;
        line* last = freeline(root, nbr, 1, as);
        if (!last) return 1; // the save failed: text and file stay
        freerec(last);
    } else if (root) {
        freerec(freeline(root));
    }
    root = nullptr;
    freesegs();
    nbr = 0;
    bkstart = bkend = unset;
    loaded = FileId{};
    ties.clear();
    ++loads;
    int r = stream.is_open() ? stream.close() : 0;
    return r != 0 ? 1 : 0;
}

int LineStore::quitedit(const std::function<void()>& screen) {
    if (screen) screen();
    int r = closetext();
    if (r != 0 && root) return r; // the stream still uses its buffers
    bigbuf_.reset();
    tbuf_.reset();
    buff2 = nullptr;
    buff2size_ = 0;
    return r;
}

} // namespace kvt
