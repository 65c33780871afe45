// The waiting read every reply goes through, the confirmation prompts, the
// confirmed one-byte commands, the target-error report, the handshake, and
// the display helpers all menus use.
#include <cstdarg>
#include <cstdio>

#include "emulator/xemul_11.h"
#include "platform/signals.h"

#include "monitor/protocol.h"

namespace kvt::emu {

using namespace proto;

namespace {
constexpr int timeout_ticks = 20; // about 1.1 s per byte
constexpr unsigned long timeout_ms = 1100;
// EPROM programming has no limit: after this long the user is told that the
// target is silent and that SPACE still ends the wait.
constexpr unsigned long silent_ms = 60'000;
constexpr const char* silent_note = "TARGET SILENT FOR 60 S  [SPACE] ABORT";
// Blank test, verify and load: the longest a target may take to answer.
constexpr unsigned long eprom_limit_ms = 30'000;
// Whole 18.2 Hz ticks that cover `ms`.
uint32_t ms_ticks(unsigned long ms) { return uint32_t((uint64_t(ms) * 182 + 9999) / 10000); }
constexpr int SPACE = 0x20, CR = 0x0D, ESC = 0x1B;
constexpr unsigned resync_pause_ms = 500;
constexpr unsigned reset_pulse_ms = 100; // a reset line held on, as a supervisor chip's pulse
constexpr unsigned reset_boot_ms = 200;  // the monitor's start after the reset (SCI set up)
} // namespace

int Emul::read_com(int to, int brk) { return read_within(to ? timeout_ms : 0, brk, 0); }

int Emul::read_within(unsigned long limit_ms, int brk, unsigned long note_ms) {
    if (con.l_state) return 0;
    con.video.flush();
    // The wait for a reply starts when the request has left the host: a
    // device's output queue may still hold it. A queue that does not empty
    // within its wire time and the time-out is a target error.
    if (!rs.sent_out(int(timeout_ms))) return -1;
    // The reply time-out of 1.1 s is "more than 20 ticks"; the other limits
    // are counted in ticks too, so that one clock runs every wait.
    const uint32_t limit = limit_ms == timeout_ms ? uint32_t(timeout_ticks) : ms_ticks(limit_ms);
    const uint32_t note = ms_ticks(note_ms);
    bool noted = false;
    uint32_t t = clk.ticks();
    for (;;) {
        if (brk && con.kbd.key_waiting()) {
            int k = con.readkey();
            if (k == SPACE) {
                rs.rs_break();
                breakflag = 1;
                return -2;
            }
        }
        uint32_t waited = clk.ticks() - t;
        if (limit_ms && waited > limit) return -1;
        if (note_ms && !noted && waited > note) {
            con.bprintf("\r %s\r\n", silent_note);
            con.bip();
            noted = true;
        }
        uint8_t c;
        if (rs.rsread(&c)) return c;
        // A closed line can never answer: even a wait without time-out ends.
        // Nor is an ending signal held by a save in progress made to wait:
        // what the ring holds is taken, then the save completes at once.
        if (rs.gone() || signals::quit_requested()) return -1;
        clk.idle();
    }
}

int Emul::stream_reply() {
    int r = read_com(1, 0);
    if (r == -1 && !con.l_state) lost_reply();
    return r;
}

void Emul::lost_reply() {
    // The target may still be in the stream, or sending the rest of a
    // reply: the break stops it and empties the ring, and the main loop
    // re-synchronises before anything else is read.
    if (!rs.gone()) rs.rs_break();
    breakflag = 1;
    settle_due = true;
    resync_note = "NO RESPONSE FROM TARGET, LINK RE-SYNCHRONISED";
}

int Emul::cr_conf() {
    con.cursor_off();
    con.bprintf("[CR] CONFIRM  [ESC] CANCEL >:");
    con.cursor_on();
    for (;;) {
        int k = con.readkey();
        if (k == CR) return 1;
        if (k == ESC) return 0;
        con.bip();
    }
}

int Emul::cr_wait() {
    con.cursor_off();
    con.bprintf("[CR] CONFIRM >:");
    con.cursor_on();
    for (;;) {
        if (con.readkey() == CR) return 1;
        con.bip();
    }
}

Conf Emul::chipconf(int code, const char* mess, const char* mess_ok, const char* mess_fail, int no,
                    int to) {
    con.cursor_off();
    con.bprintf("\r%s ", mess);
    if (cr_conf() == 0) {
        con.cursor_off();
        con.bprintf("\r%-79s\r%s", " ", ">:");
        con.cursor_on();
        return Conf::cancelled;
    }
    rs.rswrite(uint8_t(code));
    int brk = 0;
    if (code == cmd::eprom_program) {
        con.bprintf("\r%-79s\r\n", "[SPACE] ABORT");
        brk = 1;
    }
    con.pexec();
    con.cursor_off();
    int r = to ? read_com(to, brk) : eprom_reply(code);
    if (r == 'Y') {
        con.bprintf("\r %-79s", mess_ok);
        return Conf::done;
    }
    if (r == 'N' && no) {
        con.bprintf("\r %-79s", mess_fail);
        return Conf::done;
    }
    if (r == proto::reply::unavailable && !con.l_state) {
        unavailable();
        return Conf::unavailable;
    }
    if (r == -2) return Conf::aborted;
    if (con.l_state) return Conf::done;
    if (r == -1 && !to) lost_reply(); // a bounded wait ran out: re-synchronise
    return Conf::target_error;
}

int Emul::eprom_reply(int code) {
    if (code == cmd::eprom_program) return read_within(0, 1, silent_ms);
    return read_within(eprom_limit_ms, 0, 0);
}

// A monitor on a bare chip has no EPROM programmer and cannot follow
// every instruction: it says so with its own reply byte.
bool Emul::wait_board_reset() {
    con.cursor_off();
    con.bprintf("\r %-79s\r\n", "THE TARGET CANNOT STOP A PROGRAM WITH I SET: RESET THE BOARD");
    breakflag = 1;
    if (reset_line != ResetLine::none && pulse_reset()) {
        con.bprintf("\r %-79s\r\n", "BOARD RESET THROUGH ITS RESET LINE");
        return false;
    }
    con.bip();
    for (;;) {
        rs.rswrite(cmd::sync);
        int r = read_com(1, 1); // about a second; SPACE gives up
        if (r == 'Y' || r == -2) return false;
    }
}

bool Emul::pulse_reset() {
    if (con.l_state || !rs.line || reset_line == ResetLine::none) return false;
    if (!rs.line->set_modem(reset_line, true)) return false;
    clk.delay(reset_pulse_ms);
    rs.line->set_modem(reset_line, false);
    clk.delay(reset_boot_ms);
    return true;
}

bool Emul::resync_after_reset() {
    rs.rs_break();
    clk.delay(resync_pause_ms);
    firstasm = 0;
    breakflag = 0;
    rs.reset_link();
    return link_up();
}

void Emul::unavailable() {
    con.bprintf("\r %-79s\r\n", "NOT AVAILABLE ON THIS TARGET");
    con.bip();
}

void Emul::tgerr() {
    if (rs.gone() && !con.l_state) con.bprintf("\r\n THE LINE TO THE TARGET IS CLOSED");
    con.bprintf("\r\n BAD OR MISSING TARGET RESPONSE\r\n");
    con.bip();
}

int Emul::link_up() {
    rs.rswrite(cmd::sync);
    if (read_com(1, 0) == 'Y' || con.l_state) return 1;
    // A line that has closed cannot carry a break or a second try.
    if (rs.gone()) return 0;
    rs.rs_break();
    clk.delay(resync_pause_ms);
    rs.rswrite(cmd::sync);
    return read_com(1, 0) == 'Y' || con.l_state;
}

int Emul::handshake() {
    if (link_up()) return 1;
    tgerr();
    return 0;
}

int Emul::synchronise() {
    firstasm = 0;
    breakflag = 0;
    rs.reset_link();
    return handshake();
}

void Emul::affmenu(const char* const* m, int p) {
    con.cursor_off();
    for (int i = 0; m[i][0] != '\0'; ++i) {
        if (p) con.bprintf("\r%s%s", m[i], std::char_traits<char>::length(m[i]) >= 80 ? "\r" : "\r\n");
        else con.bprintf("\r%s", m[i]);
    }
    con.bprintf(">:");
    // A one-line menu takes its row whole: nothing of a longer line it
    // replaces stays after its prompt.
    if (!p) clrfl();
    con.cursor_on();
}

int Emul::choose(const char* const* m, const char* keys) {
    affmenu(m, 0);
    const int nkeys = int(std::char_traits<char>::length(keys));
    for (;;) {
        int k = con.parse(keys);
        if (k < nkeys) return k;
        con.bip();
    }
}

void Emul::clrfl() {
    if (con.l_state) return;
    con.clreol();
}

void Emul::announce(std::initializer_list<uint8_t> cmd, const char* fmt, ...) {
    char text[160];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    con.cursor_off();
    con.bprintf("\r%s", text);
    clrfl();
    con.bprintf("\r\n");
    for (uint8_t c : cmd) rs.rswrite(c);
}

void Emul::end_playback() {
    if (!con.l_state) return;
    con.acom.clear();
    con.acom.shrink_to_fit();
    con.pcom = 0;
    con.maxcom = 0;
    con.l_state = 0;
    con.locate(con.csc, con.csl);
}

} // namespace kvt::emu
