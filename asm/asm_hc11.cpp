// The driver of CROSSASM: command line, files, the two passes with the
// pass-2 revisit of recorded lines, error reporting and the end of the run.
//
// Pass 1 assembles every line, writing listing and object as it goes, with
// a placeholder for every operand it cannot settle; such lines are recorded
// with their pc and their source, listing and object positions. Pass 2 reads
// each recorded line again, assembles it now that every label is known and
// overwrites its bytes in place, through the window rewriters of output.cpp.
#include "asm/asm_hc11.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>

#include "asm/outnames.h"
#include "asm/source.h"
#include "platform/dosname.h"
#include "platform/dospath.h"
#include "platform/reason.h"
#include "platform/limits.h"
#include "platform/objfile.h"
#include "platform/signals.h"
#include "platform/savefile.h"

namespace kvt::asm11 {
namespace {

// Clears the rest of the cursor's row without moving the cursor.
void clear_eol(Console& con) {
    int col = con.video.cursor_col();
    if (col < Video::cols) con.video.write_char_attr(' ', 0x07, Video::cols - col);
}

int cursor_row(const Console& con) { return con.video.cursor_row() + 1; }

// The source named by argument 1 and the three files beside it.
struct Paths {
    DosName name;                    // the source, by the first-argument rule
    std::string src, asbm, obj, erf; // DOS paths
    const char* file() const { return name.file.c_str(); } // base name
    const char* ext() const { return name.ext.c_str(); }   // ".SRC"
};

Paths split_source(const char* arg) {
    Paths p;
    p.name = DosName::from_arg(arg);
    p.src = p.name.path();
    p.asbm = p.name.with_ext(".ASM");
    p.obj = p.name.with_ext(".OBJ");
    p.erf = p.name.with_ext(".ERR");
    return p;
}

// A stream buffer allocated once; null when memory is missing.
std::unique_ptr<char[]> stream_buffer(size_t n) { return std::unique_ptr<char[]>(new (std::nothrow) char[n]); }

// Writes one field of the object file's layout; false after a disk error.
bool put_bytes(Asm& s, DosFile& f, std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) {
        if (f.putc(b) == DosFile::eof_char) {
            prterr(s, f.last_errno());
            return false;
        }
    }
    return true;
}

// The ORG table at the end of the object bytes, then its offset in the header.
// A block of more than $FFFF bytes (one of 65,536 bytes from $0000) takes
// several entries by the object format's split rule, so that every count
// matches its bytes; a block of 0 bytes keeps its one entry. Returns the
// length of the object file: the end of the table.
long long write_orgs(Asm& s, DosFile& o, long long table) {
    if (o.seek(table) != 0) {
        prterr(s, o.last_errno());
        return table;
    }
    for (const orglist& b : s.orgs) {
        bool ok = true;
        obj_split_run(b.adr, b.nbr, [&](uint16_t adr, uint16_t n) { ok = ok && put_bytes(s, o, obj_record(adr, n)); });
        if (!ok) return o.tell();
    }
    long long end = o.tell();
    if (s.orgs.empty()) return end;
    if (o.seek(0) != 0) {
        prterr(s, o.last_errno());
        return end;
    }
    put_bytes(s, o, obj_header(static_cast<uint32_t>(table)));
    return end;
}

void set_line(Asm& s, const SrcLine& l) {
    s.ltext.s = l.text;
    s.lpos = l.pos;
}

// A line of more than 80 characters is not assembled: its error is entered
// at its offset and the pass goes on with the next line.
bool assemble_source_line(Asm& s, const SrcLine& l) {
    set_line(s, l);
    if (l.toolong) {
        asser(s, e_linelong);
        return true;
    }
    return assemble_line(s);
}

// Cuts an output stream to `end`, its length in this run, flushes and closes
// it; a failure of any is a disk error with the error of the call that failed.
void close_out(Asm& s, DosFile& f, long long end) {
    if (!f.is_open()) return;
    long long len = f.length();
    if (len > end && f.chsize(end) != 0) {
        prterr(s, f.last_errno());
        f.close();
        return;
    }
    if (len < 0 || f.flush() != 0) {
        prterr(s, f.last_errno());
        f.close();
        return;
    }
    errno = 0;
    if (f.close() != 0) prterr(s, errno);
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
    // Errors shown while `fatal` is set are entered too: the assembly stops
    // after the line, but the error list still says why.
    try {
        s.errors.push_back(errorlist{s.lpos, static_cast<int16_t>(n)});
    } catch (const std::bad_alloc&) {
        // Shown and counted, not recorded.
    }
}

void set_er(Asm& s) {
    // The listing text gathered so far is still in lline.
    uint32_t posa = s.a ? static_cast<uint32_t>(s.a->tell() + static_cast<long long>(s.lnl)) : 0;
    erlist r{s.pc, s.lpos, posa, s.o ? static_cast<uint32_t>(s.o->tell()) : 0};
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
    s.con.bprintf("\rDisk error:%s \r\n", std::strerror(errnum != 0 ? errnum : EIO));
    s.fatal = true;
    ++s.err;
}

int crossasm_main(int argc, char** argv, Console& con) {
    if (argc < 2 || argv[1] == nullptr || argv[1][0] == '\0' || !DosName::fits(argv[1])) {
        con.bprintf("\r INVALID FILE SPECIFICATION\r\n");
        return 1;
    }
    Paths p = split_source(argv[1]);
    if (argc > 4 && argv[4] != nullptr && argv[4][0] != '\0') con.beep = std::atoi(argv[4]);
    con.start();

    SrcReader src;
    std::optional<std::string> hsrc = dos_to_host(p.src, false);
    // An interrupted save of the source completes before it is read; a
    // journal that cannot be honoured, named on the screen, stops the run.
    if (hsrc && !settle_saves(*hsrc, [&](const std::string& m) { con.bprintf("\r %s\r\n", m.c_str()); }))
        return 1;
    // Read only: the assembler never writes the source, and a read-only
    // source must assemble.
    if (!hsrc || !src.open(*hsrc, buff_size)) {
        int e = errno;
        if (e == EFBIG) {
            con.bprintf("\r %s\r\n", too_large_text(std::string(p.file()) + p.ext()).c_str());
            return 1;
        }
        std::string why = file_reason(e, hsrc, FileUse::read);
        con.bprintf("\r CAN'T OPEN %s%s : %s\r\n", p.file(), p.ext(), why.c_str());
        return 1;
    }

    // The three outputs are the assembler's own or none: another program's
    // file that the DOS name reaches is neither written nor deleted.
    {
        std::string folder = hsrc->substr(0, hsrc->rfind('/'));
        const std::pair<const char*, bool> outs[] = {{".ASM", true}, {".OBJ", false}, {".ERR", false}};
        for (auto [ext, listing] : outs) {
            std::string why = output_refusal(folder, std::string(p.file()) + ext, listing);
            if (why.empty()) continue;
            con.bprintf("\r CAN'T CREATE %s%s : %s\r\n", p.file(), ext, why.c_str());
            con.bip();
            return 1;
        }
    }

    Asm s(con);
    con.cursor_off();

    // Listing and object file; a file that cannot be created ends the run
    // before anything is written to it, and a run that ends so leaves no
    // file it created.
    auto buff2 = stream_buffer(buff2_size);
    auto buff3 = stream_buffer(buff3_size);
    DosFile a, o;
    if (!buff2 || !buff3) {
        prterr(s, ENOMEM);
        con.cursor_on();
        return 1;
    }
    std::optional<std::string> hasm = dos_to_host(p.asbm, true), hobj = dos_to_host(p.obj, true);
    // An ending signal waits until the outputs are complete: the listing is
    // written over the one of an earlier run, whose tail must not survive
    // beside a half-written new text.
    std::optional<signals::Hold> hold(std::in_place);
    // `made`: the file is new, not one of an earlier run.
    auto create = [&](DosFile& f, const std::optional<std::string>& h, char* buf, size_t n, const char* ext, bool& made) {
        // Binary: the listing writes its CR LF line ends itself. A file of
        // an earlier run is overwritten in place and cut to its new length
        // at the end: truncating it first would free its pages only to
        // allocate them again, and on ext4 a file truncated to 0 is also
        // written out to the disk when it is closed.
        made = false;
        if (h && f.open(*h, "rb+", buf, n)) return true;
        made = true;
        if (h && f.open(*h, "wb+", buf, n)) return true;
        std::string why = file_reason(errno, h, FileUse::create);
        con.bprintf("\r CAN'T CREATE %s%s : %s\r\n", p.file(), ext, why.c_str());
        con.bip();
        return false;
    };
    bool asm_made = false, obj_made = false;
    if (!create(a, hasm, buff2.get(), buff2_size, ".ASM", asm_made)) {
        con.cursor_on();
        return 1;
    }
    if (!create(o, hobj, buff3.get(), buff3_size, ".OBJ", obj_made)) {
        // Nothing was written: a listing of an earlier run stays as it was.
        a.close();
        if (asm_made) remove_file(*hasm);
        con.cursor_on();
        return 1;
    }
    s.a = &a;
    s.o = &o;
    put_bytes(s, o, obj_header(0));

    // Pass 1: every line.
    con.bprintf("\rASSEMBLE %s%s PASS 1\n\n\n", p.file(), p.ext());
    s.cy = cursor_row(con) - 2;
    s.cx = 1;
    set_org(s);
    SrcLine l;
    while (!s.fin && s.err < 10 && !s.fatal && src.next(l)) {
        prefetch_labels(s, src.buffered(src.tell(), line_max + 2));
        if (!assemble_source_line(s, l)) break;
    }
    if (int e = src.take_error()) prterr(s, e);
    // Without END the end of the source ends the last block all the same.
    if (!s.fin && !s.orgs.empty()) s.orgs.back().nbr = s.nbc;
    lst_flush(s);
    long long table = o.tell();
    long long lst_len = a.tell(); // pass 2 only overwrites

    // Pass 2: the recorded lines only, in source order.
    start_pass2(s);
    s.fin = false;
    if (s.err == 0) con.locate(s.cx, s.cy);
    con.bprintf("\rASSEMBLE %s%s PASS 2\n\n\n", p.file(), p.ext());
    s.cy = cursor_row(con) - 2;
    int16_t err1 = s.err;
    for (auto r = s.revisit.begin(); r != s.revisit.end(); ++r) {
        if (s.fin || s.err >= 10 || s.fatal) break;
        src.seek(r->poss);
        if (!src.next(l) || l.pos != r->poss) break;
        if (auto n = std::next(r); n != s.revisit.end()) prefetch_labels(s, src.buffered(n->poss, line_max + 2));
        revisit_at(s, *r);
        if (!assemble_source_line(s, l)) break;
    }
    end_pass2(s);
    if (int e = src.take_error()) prterr(s, e);

    long long obj_len = write_orgs(s, o, table);
    free_labels(s);
    s.revisit.clear();
    s.a = s.o = nullptr;
    close_out(s, o, obj_len);
    close_out(s, a, lst_len);
    src.close();

    if (s.err == 0) {
        if (std::optional<std::string> h = dos_to_host(p.erf, false); h && file_exists(*h)) remove_file(*h);
    } else {
        DosFile ef;
        std::optional<std::string> h = dos_to_host(p.erf, true);
        if (h && ef.open(*h, "wt+")) {
            for (const errorlist& r : s.errors) ef.printf("%lu %s\n", static_cast<unsigned long>(r.pos), er[r.er]);
            ef.close();
            remove_file(*hobj);
        }
    }

    hold.reset();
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
