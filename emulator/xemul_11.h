// TARGLINK, the emulator and EPROM front-end: the module state of the
// program and its routines.
//
// One Emul holds every global of the program: the console it draws on, the
// serial driver, the target protocol's flags, the file names and streams of
// the current source, the ORG list of a transfer, the debugger's listing
// state and its screen rows. A test builds one on a headless console with
// a scripted line and a clock of its own, and calls the routines directly
// or runs the whole program with `targlink`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "monitor/protocol.h"
#include "console/window11.h"
#include "emulator/helptext.h"
#include "emulator/serial.h"
#include "platform/dosfile.h"
#include "platform/dosname.h"
#include "platform/objfile.h"
#include "textstore/editor.h"
#include "textstore/linestore.h"

namespace kvt::emu {

// One ORG block of an object file, as the shared object reader gives it.
using orglist = ObjBlock;

// The target's register and monitor state, one byte per field as on the wire.
struct context {
    uint8_t pch, pcl;  // program counter
    uint8_t sh, sl;    // stack pointer
    uint8_t yh, yl;    // index register Y
    uint8_t xh, xl;    // index register X
    uint8_t dh, dl;    // accumulators A and B
    uint8_t c : 1, v : 1, z : 1, n : 1, i : 1, h : 1, x : 1, s : 1; // condition codes, bit 0 first
    uint8_t l, k, w;   // illegal opcode, clock, watchdog interrupt: ' ', 'V', 'B'
    uint8_t t;         // watchdog rate '0'..'3'
    uint8_t f;         // IRQ sensitivity '0' level, '1' edge
    uint8_t xrq, irq, crq; // XRQ, IRQ, CRQ handling: ' ', 'V', 'B'
    uint8_t hbkh, hbkl;    // hardware breakpoint address ($FFFF none)
    uint8_t dat;           // hardware breakpoint data byte
    uint8_t rw;            // 'X', 'R', 'W' or 'I', bit 7: data not compared
};
static_assert(sizeof(context) == proto::ctx::size, "the context record as on the wire");
static_assert(offsetof(context, pch) == proto::ctx::pch && offsetof(context, sh) == proto::ctx::sh &&
              offsetof(context, yh) == proto::ctx::yh && offsetof(context, xh) == proto::ctx::xh &&
              offsetof(context, dh) == proto::ctx::a && offsetof(context, dl) == proto::ctx::b &&
              offsetof(context, l) == proto::ctx::l && offsetof(context, w) == proto::ctx::w &&
              offsetof(context, t) == proto::ctx::rate && offsetof(context, f) == proto::ctx::edge &&
              offsetof(context, xrq) == proto::ctx::xrq && offsetof(context, crq) == proto::ctx::crq &&
              offsetof(context, hbkh) == proto::ctx::hbkh && offsetof(context, dat) == proto::ctx::dat &&
              offsetof(context, rw) == proto::ctx::rw,
              "each field at its place in the record; the condition codes fill byte 10");

// What a debugger command leaves on its way from the target, and so what the
// debugger screen does next. Every menu below the debugger speaks it.
enum class Next : int {
    error = -1,       // target error
    none = 0,         // nothing is coming: the prompt again
    context = 1,      // a context reply is on its way
    stack = 2,        // a stack command has gone: a context reply is on its way
    breakpoints = 3,  // $13 has gone: a breakpoint list is on its way
    refresh = 4,      // the whole display again, from a fresh $13
    back = 5,         // ESC in a sub-menu: the menu above it again
};

// How a hexadecimal field entry ended.
enum class Entry : int {
    cancelled = 0, // ESC on an empty field
    entered = 1,   // CR: the text (perhaps empty) is in the buffer
    stacked = 2,   // a stack key of the stack-pointer field: its command has gone
};

// How a confirmed one-byte command (chipconf) ended.
enum class Conf : int {
    done = 0,         // 'Y', or 'N' where it is an answer (its message shown)
    target_error = 1, // no answer the command allows
    cancelled = 2,    // ESC at the confirmation: nothing sent
    unavailable = 3,  // the target has no such function (its message shown)
    aborted = -2,     // SPACE during the wait: a break went out
};

// How a command of the main menu ended.
enum class Status : int {
    ok = 0,           // done, or nothing to do
    target_error = 1, // the target did not answer as it must
};

// The exit status after a target error (" BAD OR MISSING TARGET RESPONSE"),
// so that a script can tell it from a normal end (0).
constexpr int exit_target = 3;

// An address range first..last, both included (first <= last).
struct Span {
    uint16_t first, last;
};

// An object file's memory as a full download leaves it: the bytes of its
// blocks (later blocks win) and each block's addresses in table order.
struct Image {
    std::vector<uint8_t> mem;  // 64 KB, $FF outside the blocks
    std::vector<Span> ranges;  // one per block (two for a block through $FFFF)
};
// False when the file cannot be read as its table says.
bool load_image(DosFile& ob, Image& im);
// CRC of memory first..last as the checked-transfer extension computes it.
uint16_t chunk_crc(const uint8_t* mem, Span p);

// An address block of an upload: its address and the bytes that came.
struct Run {
    uint16_t adr;
    std::vector<uint8_t> data;
};

// Whether the target answers the checked-transfer extension.
enum class Ext : int {
    unknown = 0, // not asked yet in this run
    absent = 1,  // no signature: transfers as the base protocol has them
    present = 2, // answered: downloads and uploads are checked
};

// The labels of the current listing (read once per session).
struct ListingLabels {
    bool loaded = false;                              // the listing was read
    std::unordered_map<std::string, uint16_t> byname; // name in capitals -> value
    std::unordered_map<uint16_t, std::string> byaddr; // address -> first code label there, else an EQU's
};

// Opens the port COMn (com 0..3) at `baud`; null and a message when it cannot.
using PortOpener = std::function<std::unique_ptr<Line>(int com, int baud, std::string& err)>;

struct Emul {
    Emul(Console& c, LinkClock& clk);
    ~Emul();
    Emul(const Emul&) = delete;
    Emul& operator=(const Emul&) = delete;

    Console& con;                 // screen, keys, playback state
    LinkClock& clk;               // ticks and delays of the link
    Rs rs;                        // serial driver
    bool threaded = true;         // receive side on its own thread (off: the clock pumps it)

    // Serial configuration.
    int com = 0;                  // port, 0-based (COM1..COM4)
    int baud = 9600;              // bits per second
    char prn[5] = "LPT1";         // printer device (only read from the configuration)
    int dlm = 0;                  // configuration field 4 (read, unused)
    ResetLine reset_line = ResetLine::none; // modem line wired to the board's reset (KVT_COMn_RESET)
    bool reset_bad = false;       // KVT_COMn_RESET is set to no known line

    // Protocol.
    int breakflag = 0;            // the user aborted a wait with SPACE; cleared by re-synchronising
    std::string resync_note;      // shown once the link is re-synchronised after a lost reply
    bool settle_due = false;      // a lost reply: let the line go quiet before re-synchronising
    char tocr = ' ';              // trace on conditional run: ' ' off, 'T' on
    Ext ext = Ext::unknown;       // the checked-transfer extension, probed once per run
    uint8_t ext_caps = 0;         // what the probe said the target can do (proto::ext bits)
    bool ctx_i = false;           // the I bit of the last context read (the program's)

    // File names (DOS form).
    DosPart<MAXDRIVE> drive;      // current drive at start-up, "C:"
    DosPart<MAXDIR> dir;          // "\<current directory>\KV_CMD"
    DosPart<MAXDRIVE> drive2;     // parts of argument 1
    DosPart<MAXDIR> dir2;
    DosPart<MAXFILE> file2;
    DosPart<MAXEXT> ext2;
    DosPart<80> a;                // listing path
    DosPart<80> obj;              // object file path
    DosPart<84> path;             // CONFIG.NET path
    DosPart<80> scr_save;         // playback file path ("" when argument 2 gives none)
    DosPart<84> path2;            // upload file path

    // Open files: the listing is the line store's stream.
    LineStore ls{StoreKind::emulator};
    Editor ed{con, ls};           // the viewer of the listing window
    DosFile o;                    // object file, binary

    // ORG list of one transfer: the object file's table, rebuilt at each
    // download and emptied once its blocks went out.
    ObjTable org;                 // the table, its blocks in table order
    const orglist* orgroot = nullptr; // first block not yet sent; null when none is left

    // Debugger.
    int firstasm = 0;             // 1 once the listing is in the line store
    int noasm = 0;                // 1 when there is no listing
    line* aptr = nullptr;         // listing line found for the program counter last time
    std::array<std::array<char, 81>, 3> tm1_6{}; // debugger rows 1..3 (row 0 is the title)
    std::array<unsigned, 3> bps{0xFFFF, 0xFFFF, 0xFFFF}; // breakpoints 1..3 as last listed ($FFFF none)
    int picked = -1;              // address of the line last picked in the listing window; -2 no code, -1 none
    int pcshown = -1;             // program counter of the last context shown; -1 none
    ListingLabels labels;         // of the listing, once read

    // Routines of the link and its protocol.
    int read_com(int to, int brk);
    // One byte within `limit_ms` (0: no limit), SPACE aborting when `brk`;
    // after `note_ms` of silence (0: never) a line says the target is
    // silent. Results as read_com's.
    int read_within(unsigned long limit_ms, int brk, unsigned long note_ms);
    // The reply that ends a memory image stream (or opens one): a time-out
    // is a lost reply (see lost_reply).
    int stream_reply();
    // A reply that never came while the target may be mid-exchange: the
    // break, `breakflag`, and the note the main loop shows once it has
    // re-synchronised.
    void lost_reply();
    // The wait for an EPROM command's verdict: programming without limit
    // (SPACE aborts, a note after 60 s), the others at most 30 s.
    int eprom_reply(int code);
    int cr_conf();
    int cr_wait();
    Conf chipconf(int code, const char* mess, const char* mess_ok, const char* mess_fail, int no, int to);
    void tgerr();
    void unavailable(); // the target cannot do what was asked: a message, no error
    // After SPACE during a run the target cannot stop (I set): says so and
    // sends $01 each second until the board, reset by the user, answers, or
    // SPACE again gives up. Always false: the main loop re-synchronises.
    bool wait_board_reset();
    // Pulses the board's reset line (off during playback); false when the
    // line cannot be set. The board has had time to start when it returns.
    bool pulse_reset();
    // After a pulse: a break and the handshake, as after a target error;
    // false when the board does not answer.
    bool resync_after_reset();
    int handshake();              // 1 when the link is up; else the target-error report
    int link_up();                // the handshake without the report
    void affmenu(const char* const* m, int p);
    // A one-line menu, its key read again (after a beep) until it is one of
    // `keys`: the key's position.
    int choose(const char* const* m, const char* keys);
    void clrfl();
    void end_playback();

    // Download, verify, upload, EPROM.
    int download(DosFile* ob);
    // 1 (after a message) when the object file is damaged; warns of bytes
    // that lie in no block. A missing file passes: download reports it.
    int objcheck(DosFile* ob);
    // The ORG list from the table of the open object file; empty when the
    // file is damaged.
    void s_org(DosFile& ob);
    // 1 when the file was created, 0 when not; -1 when the link must be
    // re-synchronised (the transfer lost the target's reply: the break is
    // sent, `breakflag` set) or did not come back from the probe.
    int upload();
    Status eprom();

    // The checked-transfer extension.
    // The probe, sent before the first transfer or run of this run (never
    // during playback); a target that does not answer it is re-synchronised.
    Status probe_once();
    bool checked() const { return ext == Ext::present; }
    // CRC request for `r`: 1 with a CRC per chunk, 0 when the target cannot
    // compute it ($15), -1 target error.
    int crc_request(Span r, uint8_t flags, std::vector<uint16_t>& crcs);
    // The chunks of `ranges` whose CRC on the target differs from `mem`, or
    // -1 after a target error. With `diff`, the request counts the ranges as
    // loaded and the chunks to send (those differing and those holding
    // registers) are appended to it, neighbours merged.
    int differing(const std::vector<Span>& ranges, const uint8_t* mem, std::vector<Span>* diff);
    // The object file sent as only the chunks the target lacks, then checked;
    // `loaded` when the target holds all of it (its messages shown).
    Status checked_download(bool& loaded);
    // The uploaded blocks compared with the target's CRCs; `whole` false
    // (after its message) when chunks differ.
    Status check_upload(const std::vector<Run>& runs, const char* name, bool& whole);

    // Debugger.
    int getcontext(context* ct);
    Entry gethex(char* buf, int max, int f, const char* r);
    Next modreg(int reg, int code);
    Next modccr(const char* bit, int code);
    Next modlkw(const char* bit, int code);
    line* fpc(line* l, uint8_t pch, uint8_t pcl);
    const ListingLabels& listing_labels();            // read on first use
    std::optional<uint16_t> label_value(std::string_view entry); // "LOOP+3": its value, or none
    std::string_view label_at(uint16_t addr);         // the label naming an address, or empty
    int readmem(uint16_t adr, uint8_t* mem);          // 128 bytes by the dump command: 1, 0 in playback, -1 error
    std::string disline(uint16_t adr, const uint8_t* code, size_t n, int* len = nullptr); // listing columns
    Next disview(uint16_t adr);                       // the disassembly view of the memory menu
    Next step_over(const context& ctx);               // N: a trace, or a call run to its return
    Next run_to(unsigned adr);                        // a run from PC through breakpoint 1
    Next memmenu();               // as others, or back when left with ESC
    Next memory(unsigned long sadr, int code);
    Next fillmem();
    Status debug(DosFile* a);
    Next window();                // listing window: none when closed, else refresh
    Next others(context* ct);
    Next intmenu(context* ct);
    Next config(int x, context* ctc);
    Next watchdog(int m, context* ctw, const char* mess, const char* mess_ok, const char* mess_okr);
    Next irq(int m, context* cti, const char* mess, const char* mess_ok);
    // A status on a row of its own (the rest of the row cleared), then the
    // command bytes that go with it.
    void announce(std::initializer_list<uint8_t> cmd, const char* fmt, ...)
        __attribute__((format(printf, 3, 4)));

    // Program.
    int startup(const std::vector<std::string>& args, const PortOpener& open); // -1 go on, else exit code
    int restscreen(DosFile& screen);  // 1 when the playback file was usable
    int mainloop();
    int shownotice();             // the line's notice, once live (after any playback); 1 when printed
    int exit_path(int code);

    bool listing_open() const { return ls.stream.is_open(); }
    int loadlisting();            // the listing into the line store, no viewer

private:
    int synchronise();            // empties the ring, resets flow control, handshakes
    void freeorg();
};

// The whole program on a console: start-up, main loop, exit path. Returns
// the exit status.
int targlink(Emul& e, const std::vector<std::string>& args, const PortOpener& open);

// Menu tables of the program.
extern const char* const tm1[10];
extern const char tb1[10];

} // namespace kvt::emu
