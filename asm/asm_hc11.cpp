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

// Argument 1 must name a source by a DOS name.
bool source_arg_fits(int argc, char** argv) {
    return argc >= 2 && argv[1] != nullptr && argv[1][0] != '\0' && DosName::fits(argv[1]);
}

// Opens the source at `hsrc`, its host path; false after saying why on the
// screen.
bool open_source(Console& con, const Paths& p, const std::optional<std::string>& hsrc, SrcReader& src) {
    // An interrupted save of the source completes before it is read; a
    // journal that cannot be honoured, named on the screen, stops the run.
    if (hsrc && !settle_saves(*hsrc, [&](const std::string& m) { con.bprintf("\r %s\r\n", m.c_str()); }))
        return false;
    // Read only: the assembler never writes the source, and a read-only
    // source must assemble.
    if (hsrc && src.open(*hsrc, buff_size)) return true;
    int e = errno;
    if (e == EFBIG) {
        con.bprintf("\r %s\r\n", too_large_text(std::string(p.file()) + p.ext()).c_str());
        return false;
    }
    std::string why = file_reason(e, hsrc, FileUse::read);
    con.bprintf("\r CAN'T OPEN %s%s : %s\r\n", p.file(), p.ext(), why.c_str());
    return false;
}

// The three outputs are the assembler's own or none: another program's
// file that the DOS name reaches is neither written nor deleted. False
// after saying which on the screen.
bool outputs_ours(Console& con, const Paths& p, const std::string& hsrc) {
    std::string folder = hsrc.substr(0, hsrc.rfind('/'));
    const std::pair<const char*, bool> outs[] = {{".ASM", true}, {".OBJ", false}, {".ERR", false}};
    for (auto [ext, listing] : outs) {
        std::string why = output_refusal(folder, std::string(p.file()) + ext, listing);
        if (why.empty()) continue;
        con.bprintf("\r CAN'T CREATE %s%s : %s\r\n", p.file(), ext, why.c_str());
        con.bip();
        return false;
    }
    return true;
}

// The listing and the object file of one run. The buffers come first so
// that the streams close before their buffers go.
struct Outputs {
    std::unique_ptr<char[]> buff2 = stream_buffer(buff2_size); // the listing's; null when memory is missing
    std::unique_ptr<char[]> buff3 = stream_buffer(buff3_size); // the object's; null when memory is missing
    DosFile a, o;                                               // listing, object
    std::optional<std::string> hasm, hobj;                      // their host paths
};

// Opens one output; `made`: the file is new, not one of an earlier run.
// False after saying why on the screen.
bool create_output(Console& con, const Paths& p, DosFile& f, const std::optional<std::string>& h, char* buf,
                   size_t n, const char* ext, bool& made) {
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
}

// Listing and object file; a file that cannot be created ends the run
// before anything is written to it, and a run that ends so leaves no
// file it created.
bool create_outputs(Console& con, const Paths& p, Outputs& out) {
    bool asm_made = false, obj_made = false;
    if (!create_output(con, p, out.a, out.hasm, out.buff2.get(), buff2_size, ".ASM", asm_made)) return false;
    if (!create_output(con, p, out.o, out.hobj, out.buff3.get(), buff3_size, ".OBJ", obj_made)) {
        // Nothing was written: a listing of an earlier run stays as it was.
        out.a.close();
        if (asm_made) remove_file(*out.hasm);
        return false;
    }
    return true;
}

// Pass 1: every line. Returns where the ORG table goes (the end of the
// object bytes); `lst_len` is the listing's length, which pass 2 only
// overwrites.
long long assemble_pass1(Asm& s, Console& con, const Paths& p, SrcReader& src, long long& lst_len) {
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
    long long table = s.o->tell();
    lst_len = s.a->tell();
    return table;
}

// Pass 2: the recorded lines only, in source order. Returns the error
// count as pass 2 began.
int16_t assemble_pass2(Asm& s, Console& con, const Paths& p, SrcReader& src) {
    start_pass2(s);
    s.fin = false;
    if (s.err == 0) con.locate(s.cx, s.cy);
    con.bprintf("\rASSEMBLE %s%s PASS 2\n\n\n", p.file(), p.ext());
    s.cy = cursor_row(con) - 2;
    int16_t err1 = s.err;
    SrcLine l;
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
    return err1;
}

// Writes the ORG table at `table` and closes both outputs at their
// lengths in this run.
void close_outputs(Asm& s, Outputs& out, long long table, long long lst_len) {
    long long obj_len = write_orgs(s, out.o, table);
    free_labels(s);
    s.revisit.clear();
    s.a = s.o = nullptr;
    close_out(s, out.o, obj_len);
    close_out(s, out.a, lst_len);
}

// A clean run removes the error file of an earlier one; a run with errors
// writes the errors entered and removes its object file.
void write_error_file(const Asm& s, const Paths& p, const std::string& hobj) {
    if (s.err == 0) {
        if (std::optional<std::string> h = dos_to_host(p.erf, false); h && file_exists(*h)) remove_file(*h);
        return;
    }
    DosFile ef;
    std::optional<std::string> h = dos_to_host(p.erf, true);
    if (h && ef.open(*h, "wt+")) {
        for (const errorlist& r : s.errors) ef.printf("%lu %s\n", static_cast<unsigned long>(r.pos), er[r.er]);
        ef.close();
        remove_file(hobj);
    }
}

// The total on the screen; a run with errors waits for CR. Returns the
// exit status: 0 clean, 2 with errors.
int end_of_run(Console& con, const Asm& s, int16_t err1) {
    if (s.err == err1) con.locate(s.cx, s.cy);
    con.bprintf("\r TOTAL ERRORS : %02d", s.err);
    if (s.err == 0) {
        con.cursor_on();
        return 0;
    }
    confirm(con);
    return 2;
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
    if (!source_arg_fits(argc, argv)) {
        con.bprintf("\r INVALID FILE SPECIFICATION\r\n");
        return 1;
    }
    Paths p = split_source(argv[1]);
    if (argc > 4 && argv[4] != nullptr && argv[4][0] != '\0') con.beep = std::atoi(argv[4]);
    con.start();

    SrcReader src;
    std::optional<std::string> hsrc = dos_to_host(p.src, false);
    if (!open_source(con, p, hsrc, src) || !outputs_ours(con, p, *hsrc)) return 1;

    Asm s(con);
    con.cursor_off();
    Outputs out;
    if (!out.buff2 || !out.buff3) {
        prterr(s, ENOMEM);
        con.cursor_on();
        return 1;
    }
    out.hasm = dos_to_host(p.asbm, true);
    out.hobj = dos_to_host(p.obj, true);
    // An ending signal waits until the outputs are complete: the listing is
    // written over the one of an earlier run, whose tail must not survive
    // beside a half-written new text.
    std::optional<signals::Hold> hold(std::in_place);
    if (!create_outputs(con, p, out)) {
        con.cursor_on();
        return 1;
    }
    s.a = &out.a;
    s.o = &out.o;
    put_bytes(s, out.o, obj_header(0));

    long long lst_len = 0;
    long long table = assemble_pass1(s, con, p, src, lst_len);
    int16_t err1 = assemble_pass2(s, con, p, src);
    close_outputs(s, out, table, lst_len);
    src.close();
    write_error_file(s, p, *out.hobj);
    hold.reset();
    return end_of_run(con, s, err1);
}

} // namespace kvt::asm11
