// The driver of CROSSASM: command line, files, the two passes with the
// pass-2 revisit of recorded lines, error reporting and the end of the run.
//
// Pass 1 assembles every line, writing listing and object as it goes, with
// a placeholder for every operand it cannot settle; such lines are recorded
// with their pc and their source, listing and object positions. Pass 2 seeks
// the listing and object streams to each recorded position, assembles the
// line again and overwrites its bytes in place.
#include "asm/asm_hc11.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/dospath.h"
#include "textstore/linestore.h"

namespace kvt::asm11 {
namespace {

constexpr uint32_t lnmax = 1000;   // source lines the line store holds at a time
constexpr size_t buff_size = 16384, buff2_size = 8192, buff3_size = 2048; // stream buffers

// Clears the rest of the cursor's row without moving the cursor.
void clear_eol(Console& con) {
    int col = con.video.cursor_col();
    if (col < Video::cols) con.video.write_char_attr(' ', 0x07, Video::cols - col);
}

int cursor_row(const Console& con) { return con.video.cursor_row() + 1; }

// The parts of the source path and the four file names.
struct Paths {
    char drive[MAXDRIVE] = {};  // "C:"
    char dir[MAXDIR] = {};      // "\WORK\"
    char file[MAXFILE] = {};    // base name
    char ext[MAXEXT] = {};      // ".SRC"
    std::string src, asbm, obj, erf; // DOS paths
};

Paths split_source(const char* arg) {
    Paths p;
    std::string up(arg);
    for (char& c : up) c = upper(c);
    int fl = fnsplit(up, p.drive, p.dir, p.file, p.ext);
    if (!(fl & EXTENSION)) std::strcpy(p.ext, ".SRC");
    if (!(fl & (DRIVE | DIRECTORY))) {
        char d = dos().getdisk();
        p.drive[0] = d;
        p.drive[1] = ':';
        p.drive[2] = '\0';
        std::string cur = dos().getcurdir(d);
        if (cur.empty() || cur[0] != '\\') cur.insert(cur.begin(), '\\');
        std::snprintf(p.dir, sizeof p.dir, "%s", cur.c_str());
    }
    p.src = fnmerge(p.drive, p.dir, p.file, p.ext);
    p.asbm = fnmerge(p.drive, p.dir, p.file, ".ASM");
    p.obj = fnmerge(p.drive, p.dir, p.file, ".OBJ");
    p.erf = fnmerge(p.drive, p.dir, p.file, ".ERR");
    return p;
}

// A stream buffer allocated once; null when memory is missing.
std::unique_ptr<char[]> stream_buffer(size_t n) { return std::unique_ptr<char[]>(new (std::nothrow) char[n]); }

bool put_le(Asm& s, DosFile& f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        if (f.putc(static_cast<int>((v >> (8 * i)) & 0xFF)) == DosFile::eof_char) {
            prterr(s, f.last_errno());
            return false;
        }
    }
    return true;
}

// The ORG table at the end of the object bytes, then its offset in the header.
void write_orgs(Asm& s, DosFile& o, long long table) {
    if (o.seek(table) != 0) {
        prterr(s, o.last_errno());
        return;
    }
    for (const orglist& b : s.orgs)
        if (!put_le(s, o, b.adr, 2) || !put_le(s, o, b.nbr, 2)) return;
    if (s.orgs.empty()) return;
    if (o.seek(0) != 0) {
        prterr(s, o.last_errno());
        return;
    }
    put_le(s, o, static_cast<uint32_t>(table), 4);
}

void set_line(Asm& s, const line* l) {
    s.ltext.s = std::string_view(l->text);
    s.lpos = l->pos;
}

// Puts the listing and object streams and pc at a recorded line; a seek
// that fails (its flush failed) is a disk error.
void seek_revisit(Asm& s, const erlist& r) {
    if (s.a->seek(r.posa) != 0) prterr(s, s.a->last_errno());
    if (s.o->seek(r.poso) != 0) prterr(s, s.o->last_errno());
    s.pc = r.pct;
}

line* step_to(LineStore& ls, line* l, uint32_t pos) {
    while (l && l->pos != pos) l = ls.pdls(l);
    return l;
}

void confirm(Console& con) {
    con.bprintf("  [CR] CONFIRM >:");
    con.cursor_on();
    uint16_t k;
    do {
        con.bip();
        k = con.kbd.wait_key();
    } while ((k & 0xFF) != 13);
}

} // namespace

Asm::~Asm() { free_labels(*this); }

void asser(Asm& s, int n) {
    for (const errorlist& r : s.errors)
        if (r.er == n && r.pos == s.lpos) return;
    Console& con = s.con;
    con.locate(s.cx, s.cy);
    con.bprintf("\r assembler error : %s", er[n]);
    clear_eol(con);
    con.bprintf("\r\n%.*s", static_cast<int>(s.ltext.s.size()), s.ltext.s.data());
    clear_eol(con);
    con.bprintf("\r\n");
    ++s.err;
    if (s.fatal) return;
    try {
        s.errors.push_back(errorlist{s.lpos, static_cast<int16_t>(n)});
    } catch (const std::bad_alloc&) {
        // Shown and counted, not recorded.
    }
}

void set_er(Asm& s) {
    erlist r{s.pc, s.lpos, s.a ? static_cast<uint32_t>(s.a->tell()) : 0, s.o ? static_cast<uint32_t>(s.o->tell()) : 0};
    // A line recorded twice would be assembled twice with the same result.
    if (!s.revisit.empty()) {
        const erlist& b = s.revisit.back();
        if (b.poss == r.poss && b.pct == r.pct && b.posa == r.posa && b.poso == r.poso) return;
    }
    try {
        s.revisit.push_back(r);
    } catch (const std::bad_alloc&) {
        // Without memory the line is not revisited.
    }
}

void prterr(Asm& s, int errnum) {
    // On a line of its own, so that the next message does not write over it.
    s.con.bprintf("\rDisk error:%s \r\n", std::strerror(errnum));
    s.fatal = true;
    ++s.err;
}

int crossasm_main(int argc, char** argv, Console& con) {
    if (argc < 2 || argv[1] == nullptr || argv[1][0] == '\0') {
        con.bprintf("\r INVALID FILE SPECIFICATION\r\n");
        return 1;
    }
    Paths p = split_source(argv[1]);
    if (argc > 4 && argv[4] != nullptr && argv[4][0] != '\0') con.beep = std::atoi(argv[4]);
    con.start();

    LineStore ls(StoreKind::assembler);
    ls.lnmax = lnmax;
    std::optional<std::string> hsrc = dos_to_host(p.src, false);
    // Read only: the assembler never writes the source, and a read-only
    // source must assemble.
    if (!hsrc || !ls.opentext(*hsrc, "rt", buff_size)) {
        con.bprintf("\r CAN'T OPEN %s%s\r\n", p.file, p.ext);
        return 1;
    }
    if (ls.root) ls.root->sofile = 1;

    Asm s(con);
    con.cursor_off();

    // Listing and object file; a file that cannot be created ends the run
    // before anything is written to it.
    auto buff2 = stream_buffer(buff2_size);
    auto buff3 = stream_buffer(buff3_size);
    DosFile a, o;
    if (!buff2 || !buff3) {
        prterr(s, ENOMEM);
        con.cursor_on();
        return 1;
    }
    auto create = [&](DosFile& f, const std::string& dospath, const char* mode, char* buf, size_t n,
                      const char* ext) {
        std::optional<std::string> h = dos_to_host(dospath, true);
        if (h && f.open(*h, mode, buf, n)) return true;
        con.bprintf("\r CAN'T CREATE %s%s\r\n", p.file, ext);
        con.bip();
        return false;
    };
    if (!create(a, p.asbm, "wt+", buff2.get(), buff2_size, ".ASM")) {
        con.cursor_on();
        return 1;
    }
    if (!create(o, p.obj, "wb+", buff3.get(), buff3_size, ".OBJ")) {
        a.close();
        con.cursor_on();
        return 1;
    }
    s.a = &a;
    s.o = &o;
    put_le(s, o, 0, 4);

    // Pass 1: every line.
    con.bprintf("\rASSEMBLE %s%s PASS 1\n\n\n", p.file, p.ext);
    s.cy = cursor_row(con) - 2;
    s.cx = 1;
    set_org(s);
    line* l = ls.root;
    while (l && !s.fin && s.err < 10 && !s.fatal) {
        set_line(s, l);
        l = assemble_line(s) ? ls.pdls(l) : nullptr;
    }
    long long table = o.tell();

    // Pass 2: the recorded lines only, in source order.
    s.pass = 1;
    s.fin = false;
    if (s.err == 0) con.locate(s.cx, s.cy);
    con.bprintf("\rASSEMBLE %s%s PASS 2\n\n\n", p.file, p.ext);
    s.cy = cursor_row(con) - 2;
    int16_t err1 = s.err;
    l = nullptr;
    if (!s.revisit.empty() && !s.fatal) {
        seek_revisit(s, s.revisit.front());
        l = (ls.root && ls.root->sofile) ? ls.root : ls.stf(ls.root);
        l = step_to(ls, l, s.revisit.front().poss);
    }
    while (l && !s.fin && s.err < 10 && !s.fatal) {
        set_line(s, l);
        if (!assemble_line(s)) break;
        s.revisit.pop_front();
        if (s.revisit.empty()) break;
        seek_revisit(s, s.revisit.front());
        l = step_to(ls, l, s.revisit.front().poss);
    }

    write_orgs(s, o, table);
    free_labels(s);
    s.revisit.clear();
    s.a = s.o = nullptr;
    if (o.close() != 0) prterr(s, o.last_errno());
    if (a.close() != 0) prterr(s, a.last_errno());

    if (s.err == 0) {
        if (std::optional<std::string> h = dos_to_host(p.erf, false); h && file_exists(*h)) remove_file(*h);
    } else {
        DosFile ef;
        std::optional<std::string> h = dos_to_host(p.erf, true);
        if (h && ef.open(*h, "wt+")) {
            for (const errorlist& r : s.errors) ef.printf("%lu %s\n", static_cast<unsigned long>(r.pos), er[r.er]);
            ef.close();
            if (std::optional<std::string> ho = dos_to_host(p.obj, false)) remove_file(*ho);
        }
    }

    if (s.err == err1) con.locate(s.cx, s.cy);
    con.bprintf("\r TOTAL ERRORS : %02d", s.err);
    if (s.err == 0) {
        con.cursor_on();
        return 0;
    }
    confirm(con);
    return 2;
}

} // namespace kvt::asm11
