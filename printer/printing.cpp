// The listing printer's label look-up and printing loop.
#include "printer/srcprint.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/closing.h"
#include "platform/reason.h"

namespace kvt {

namespace {
constexpr int Esc = 0x1B;
constexpr size_t srccol = 16; // index of the 17th character: where the listing shows the source
} // namespace

line* SrcPrint::first() {
    if (store.root && !store.root->sofile) store.stf(store.root);
    return store.root;
}

// A typed label matches a line whose source text begins with it, ignoring
// case: a prefix of a longer label matches too. An empty label matches the
// first line.
bool SrcPrint::findlab(const char* lab, uint32_t& pos) {
    size_t n = std::strlen(lab);
    for (line* l = first(); l; l = store.pdls(l)) {
        if (n == 0 || (std::strlen(l->text) > srccol && strncasecmp(lab, l->text + srccol, n) == 0)) {
            pos = l->pos;
            return true;
        }
    }
    return false;
}

void SrcPrint::lpt_error(const std::string& why, bool newline) {
    // Where the printer goes and the variable that says so, since the
    // default device is seldom what a user has.
    std::string var = std::string("KVT_") + prname;
    std::string where = prn.where(prname);
    std::string to = prn.getenv(var.c_str()) ? var + "=" + where : var + " UNSET, SO " + where;
    std::string text = std::string("ERROR ON ") + prname + " : " + (why.empty() ? "I/O ERROR" : why) + "; " + to;
    con.bprintf(newline ? "\r%.70s [ESC] >:\r\n" : "\r%.70s [ESC] >:", text.c_str());
    closing_line(text);
    con.clreol();
    con.cursor_on();
    waitesc();
}

void SrcPrint::printlst() {
    if (!prn.open(prname)) {
        lpt_error(errno_reason(errno), true);
        return;
    }
    line* l = first();
    if (mode == lab_to_lab || mode == lab_to_end)
        while (l && l->pos != startpos) l = store.pdls(l);
    con.cursor_off();
    con.pexec("PRINT");
    con.bprintf(" [ESC] ABORT");
    con.video.flush();
    bool toend = mode == lab_to_end || mode == completely;
    bool reported = false;   // a printer error was shown
    for (; l && (toend || l->pos <= endpos); l = store.pdls(l)) {
        if (con.kbd.key_waiting()) {
            if (con.readkey() == Esc) {
                con.bprintf("\rPRINT ABORTED                 \r\n");
                closing_line("PRINT ABORTED");
                break;
            }
            con.bip();
        }
        // The status before every line, in this order of checks.
        int st = prn.status(port);
        const char* msg = nullptr;
        if (st & (lpst::timeout | lpst::ioerror)) {
            lpt_error(st & lpst::timeout ? "TIME-OUT" : "I/O ERROR", false);
            reported = true;
            break;
        }
        if (st & lpst::paper) msg = "\rPRINTER %s OUT OF PAPER";
        else if (!(st & lpst::selected)) msg = "\rPRINTER %s NOT ON LINE";
        if (msg) {
            con.bprintf(msg, prname);
            char said[80];
            std::snprintf(said, sizeof said, msg + 1, prname);
            closing_line(said);
            con.bprintf(" [ESC] >:");
            con.clreol();
            con.cursor_on();
            waitesc();
            reported = true;
            break;
        }
        // Text mode sends the LF as CR LF: the printer gets text, CR, CR, LF.
        int len = std::snprintf(obuf, sizeof obuf, "%.80s\r\n", l->text);
        prn.write(obuf, static_cast<size_t>(len));
    }
    // A spooler that failed, or a last write that did not go through, is
    // only known now: say so rather than end as if all was printed.
    if (prn.close() != 0 && !reported) lpt_error(prn.lpt.failure(), true);
}

} // namespace kvt
