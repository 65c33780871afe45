// The line store: a doubly linked list of text lines that is a sliding
// window onto a text file of any length.
//
// Every program that reads a source or a listing holds it through one
// LineStore. The window holds up to `lnmax` lines; moving past either end
// (pdls, pdlp) evicts half of it, writes changed lines back to the file when
// write-back is on (`as`), and loads the next or previous part. Each line
// knows the file offset at which it begins and how many bytes its line end
// takes on disk, so offsets are exact for CR LF, bare LF, over-long lines
// and a last line without line end alike.
//
// A line keeps the bytes it was read from: its text shows a TAB as a space
// and a NUL as `nulshow`, and the bytes that differ from the text (a TAB, a
// NUL) are noted after the text's NUL, so that a line whose text nobody
// changed is written back exactly as it was read, line end included.
//
// Write-back replaces the file region from the first changed line to the end
// of the window by the lines in memory, the rest of the file following, as
// one safe save (textstore/savefile.h): the new text goes to TEMP2 with a
// journal first, so that neither a failure nor a kill can damage the file.
// A failed save frees nothing: the lines stay in memory, the failure is
// reported, and the next write-back tries again.
//
// Before every write-back the store checks that the file is still the one
// it loaded (device, inode, size, modification and change times, both of
// the name and of the open descriptor). When another program changed it,
// nothing is written in place: the program is asked (`onchange`) whether
// to put the edits into a recovery file and load the file again, to write
// the whole text to a new file, or to write it over the changed file.
//
// All memory of the store comes from lsalloc, which a test can make fail
// after a given number of allocations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfile.h"

namespace kvt {

constexpr uint32_t nolimit = 0xFFFFFFFFu; // count or offset argument: no limit
constexpr uint32_t unset = 0xFFFFFFFFu;   // bkstart/bkend: no marked block

// One text line of the window.
struct line {
    char* text;          // characters without line end, NUL-terminated, own block of length+1 bytes
    line* next;          // following line in the window; null on the last
    line* previous;      // preceding line; null on the first
    unsigned block : 1;  // belongs to the marked block (shown in inverse video)
    unsigned sofile : 1; // first line of the window and the window begins at offset 0
    unsigned eofile : 1; // last line of the window and loading reached the end of the file
    unsigned modl : 1;   // text or line end changed in memory, must be written back
    unsigned le : 2;     // bytes of its line end in the file: 2 CR LF, 1 LF, 0 none
    unsigned rawx : 1;   // the text block notes, after its NUL, the bytes that differ on disk
    uint32_t pos;        // file offset of its first character
};

// Position-stack record, one per forward slide of the window.
struct seg {
    uint32_t posn_1;     // file offset of the first line of the window before the slide
    seg* prev;           // record below it; null at the bottom
};

// The shared empty text of lines that were emptied; never freed.
extern char emptytext[1];

// The identity of a file: what tells one version of it from another.
struct FileId {
    uint64_t dev = 0, ino = 0;   // device and inode
    uint64_t size = 0;           // bytes
    int64_t msec = 0, mnsec = 0; // modification time, seconds and nanoseconds
    int64_t csec = 0, cnsec = 0; // change time
    bool operator==(const FileId&) const = default;
};
// The identity of the file at `host_path` (links followed) or of descriptor
// `fd`; false when it cannot be read.
bool fileid_of(const std::string& host_path, FileId& id);
bool fileid_of(int fd, FileId& id);

// What to do with the text when its file was changed by another program.
enum class ChangeAnswer {
    reload,    // the edits to a recovery file, the file loaded again
    newfile,   // the whole text to a new file, which becomes the file
    overwrite, // the whole text over the changed file
    rescue,    // nobody can answer: the edits to a recovery file
};

// Which program the store serves; decides lnmax and the program-only steps.
enum class StoreKind {
    shell,     // editor with write-back, block flags, clears `modif` on loads
    viewer,    // listing viewer: no write-back
    printer,   // listing printer: no write-back
    emulator,  // debugger's listing window: no write-back
    assembler, // reduced store: front to back in chunks, no position stack
};

// How a NUL byte of the file shows in a line's text (CP437 "house").
constexpr char nulshow = '\x7F';

// Bytes of a line on disk that differ from its text: x[0] their count, then
// one byte each: the column (0..79) | 0x80 for a NUL, the column alone for a TAB.
constexpr int maxdiff = 82;

// Lines read from a file through linein: at most cmax-1 characters; TAB is
// stored as a space and NUL as nulshow (noted in `x` when given); the line end (CR LF or LF, not stored) ends the line. A
// longer line comes in pieces of cmax-1 characters; a line end right after a
// full piece belongs to that piece. Returns null when the end of the file
// came before any character. `le`, when given, receives the line-end bytes
// consumed (2, 1, or 0 for a piece or a last line without line end).
// With `cut` a full piece ends there, even when a line end follows it.
char* linein(char* text, int cmax, DosFile& fich, int* le = nullptr, uint8_t* x = nullptr,
             bool cut = false);

struct LineStore {
    explicit LineStore(StoreKind k);
    ~LineStore();                 // frees memory without write-back, closes the stream
    LineStore(const LineStore&) = delete;
    LineStore& operator=(const LineStore&) = delete;

    StoreKind kind;               // program variant
    line* root = nullptr;         // first line of the window; null when nothing is loaded
    seg* org = nullptr;           // top of the position stack; null when empty
    uint32_t rootno = 1;          // line number in the file (from 1) of the line root belongs to
    uint32_t nbr = 0;             // lines in memory
    uint32_t lnmax;               // lines loaded when the window is built from the file start
    uint32_t pos1 = 0;            // file offset where the most recent load began
    uint32_t pos2 = 0;            // file offset just after the window's end in the file
    DosFile stream;               // the file (text mode); handle() is its descriptor
    int as = 0;                   // write-back switch: non-zero when the window edits the file
    char buff_l[83] = {};         // line buffer every file read goes through
    char* buff2 = nullptr;        // 8192-byte buffer for TEMP2, or null
    uint32_t bkstart = unset;     // shell: offset of the first line of the marked block
    uint32_t bkend = unset;       // shell: offset just after the block's last line
    std::vector<uint32_t> ties;   // shell: offsets tied to lines (the error list's), moved with the text like the block bounds
    uint32_t loads = 0;           // texts let go so far (closetext, discard, opentext): ties hold for one text
    int modif = 0;                // shell editor: file changed in memory since the last load
    int eol = 2;                  // line-end bytes of lines the editor adds: the file's first one (2 or 1), set by opentext
    int wfail = 0;                // errno of the last failed save, 0 after a save succeeded
    long allocleft = -1;          // test hook: allocations that succeed before failures start; -1 never
    long allocfails = -1;         // test hook: failures once allocleft ran out; -1 for ever
    std::function<void(const std::string&)> report; // error output (standard error by default)
    // Asked when the file changed under the store, with the file's name; a
    // new file's host path goes to `newpath`. None: rescue.
    std::function<ChangeAnswer(const std::string& name, std::string& newpath)> onchange;
    // Takes the program's hold on a file the store is about to write or
    // load anew (the shell's one-editor lock); false refuses it. None: granted.
    std::function<bool(const std::string& host_path)> claim;
    // The text now lives in another file (a new file was chosen).
    std::function<void(const std::string& host_path)> moved;
    FileId loaded;                // identity of the file as loaded or last written
    std::string recovered;        // recovery file the last rescue after a change wrote

    int handle() const { return stream.handle(); }
    static uint32_t size(const line* l); // bytes the line takes in the file: length + line end
    static size_t rawbytes(const line* l, char* out); // its bytes on disk without line end (out: 81 bytes)
    // Line number in the file of `l`, a line of the window: the pieces of a
    // line longer than 80 characters share its number.
    uint32_t lineno(const line* l) const;

    // Opens `host_path` as `stream` with an owned buffer of `bufsize` bytes
    // (16384, 8192 or 2048 as the program gives) and loads the first window.
    bool opentext(const std::string& host_path, std::string_view mode, size_t bufsize);
    void settemp2buf(size_t bytes = 8192); // owns the TEMP2 buffer and points buff2 at it

    // The store's operations.
    line* tree(line* l, const char* w, uint32_t n, const uint8_t* x = nullptr);
    line* intext(line* p, uint32_t s, uint32_t m);
    line* freeline(line* adr, uint32_t n, int direc, int save);
    line* freeline(line* adr);    // reduced store: frees all but the last line, returns it
    line* pdls(line* p);
    line* pdlp(line* p);
    line* stf(line* ptr);
    int closetext();              // 0, or 1 when the save failed (the window stays, the file open)
    int quitedit(const std::function<void()>& screen); // screen: the program's screen restore
    void discard();               // frees the window unsaved and closes the file
    bool unsaved() const;         // changed lines in memory that are not in the file
    void noteid();                // records the open file's identity as `loaded`
    bool samefile() const;        // the file (name and descriptor) is still `loaded`
    void firsteol();              // eol (of lines added) from the first line that has a line end, else CR LF
    // The edits went to a recovery file after the file changed: the window
    // must be loaded again (reopen) before anything else is done with it.
    bool stale() const { return stale_; }
    bool reopen();                // frees the window unsaved, opens the file's name again and loads it
    // Writes the whole text as it stands in memory to a recovery file
    // (savefile.h); its host path, or "" when no place took it.
    std::string rescue();

    // Line operations of the editor, with exact offsets. Each keeps the pos
    // of every following line in memory and the block bounds in step.
    bool storetext(line* l, std::string_view text); // new text; false (nothing done) without memory
    line* addline(line* prev, line* cur);  // empty line between prev and cur (either may be null); null without memory
    line* dropline(line* l);               // unlinks and frees l; the new current line (l itself: emptied only line, or nothing done without memory)
    void endline(line* l);                 // gives a line without line end the file's one
    line* emptyline();                     // empty file: the one empty line to edit (no bytes yet)
    void shiftpos(line* from, int64_t d);  // adds d to pos of `from` and every line after it
    // Block bounds and ties after a size change of d bytes at offset `at`;
    // `ins`: a line inserted at `at`, which moves a block start and the
    // ties of the line that was at `at` along with it.
    void shiftblock(uint32_t at, int64_t d, bool ins = false);
    // The text [from, to) was deleted: its ties go to `home`, those after it
    // back by its size.
    void cutties(uint32_t from, uint32_t to, uint32_t home);

    // Allocation of every record and text of the store.
    void* lsalloc(size_t n);      // zero-filled block, or null (also when allocleft ran out)
    void lsfree(void* p);
    void freerec(line* l);        // frees a line's text and record
    void freesegs();              // empties the position stack (org = null)

private:
    bool commit(line* any);       // saves the list holding `any` when a line of it changed
    bool changed(line* first);    // the file changed: asks what to do and does it
    bool rewrite(std::string host_path, bool fresh); // the whole text to that file
    bool settled();               // no save of ours waits for completion (retried here)
    bool readold(uint64_t off, uint64_t n, const std::function<bool(const char*, size_t)>& sink);
    uint64_t oldsize();           // size of the file as the window's offsets know it
    void freewindow();
    void forget();                // frees the window unsaved; no block, ties, pending save or identity left
    void loadtop();               // the window from the start of the open file, its line end and identity

    bool stale_ = false;          // the edits went to a recovery file; reopen before use
    bool pending_ = false;        // a save overwrote part of the file and could not complete
    uint64_t pendat_ = 0;         // its offset: the text from there on is in pendtemp_
    std::string pendtemp_;        // its TEMP2

    std::unique_ptr<char[]> bigbuf_;  // owned stream buffer
    std::unique_ptr<char[]> tbuf_;    // owned TEMP2 buffer
    size_t buff2size_ = 0;            // size of buff2 when owned
};

} // namespace kvt
