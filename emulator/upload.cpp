// Upload: the target's memory image stream written as a new source file,
// one ORG line per address block and FCB lines of up to eight bytes, ended
// by END, so that it assembles back into the same bytes.
#include <cerrno>
#include <cstdio>
#include <vector>

#include "emulator/xemul_11.h"
#include "platform/dospath.h"
#include "platform/reason.h"
#include "platform/signals.h"

namespace kvt::emu {

using namespace proto;

namespace {
// The pending bytes as a short FCB line: each byte followed by one blank.
void shortfcb(DosFile& up, const uint8_t* fcb, int n) {
    up.printf("%-8s%-8s", " ", "FCB");
    for (int i = 0; i < n; ++i) up.printf("$%02X ", fcb[i]);
    up.printf("\n");
}
} // namespace

int Emul::upload() {
    con.bprintf("\rUPLOAD CREATING NEW SOURCE FILE\r\n");
    if (con.getline(path2.data(), 80, 1) != 0) return 0;
    con.cursor_off();
    DosName up_name;
    int parts = up_name.split(path2);
    const char* uname = up_name.file.c_str();
    if (!(parts & FILENAME) || (parts & WILDCARDS) || !DosName::fits(path2.view())) {
        con.bprintf("\r%-80s", " BAD FILE SPECIFICATION\r\n");
        con.bip();
        return 0;
    }
    std::string d(up_name.drive.view()), di(up_name.dir.view());
    if (!(parts & DRIVE)) {
        d = drive;
        if (!(parts & DIRECTORY)) di = dir;
    }
    path2 = fnmerge(d, di, uname, ".SRC");
    if (dos().exists(path2)) {
        con.bprintf("\r%-80s", " FILE ALREADY EXISTS\r\n");
        return 0;
    }
    // Before the first transfer of the run: does the target check transfers?
    if (probe_once() != Status::ok) return -1;
    // An ending signal waits until the file is closed with what arrived.
    signals::Hold hold;
    DosFile up;
    auto host = dos_to_host(path2, true);
    // A new file only, never through a link: a name that appeared since the
    // check, or a dangling link, is not written through.
    if (!host || !up.open(*host, "wtx")) {
        std::string why = file_reason(errno, host, FileUse::create);
        con.bprintf("\r CAN'T CREATE %s,%s : %s\r\n", uname, ".SRC", why.c_str());
        return 0;
    }
    con.bprintf("\r[SPACE] ABORT\r\n");
    con.pexec();
    rs.rswrite(cmd::upload);
    uint8_t fcb[8];
    int n = 0;
    std::vector<Run> runs; // what came, block by block, for the check
    auto data = [&](uint8_t v) {
        if (runs.empty()) runs.push_back({0, {}}); // bytes before any address go from $0000
        runs.back().data.push_back(v);
    };
    int end = 0; // 1 end marker, -1 time-out, -2 abort, -3 bytes lost, -4 chunks differ
    const unsigned long lost0 = rs.lost();
    unsigned long got = 0;
    // During playback nothing went out and every read gives 0 at once, a
    // stream that would never end: the transfer ends before it starts.
    while (end == 0 && !con.l_state) {
        // Bytes the line lost would make the rest of the stream wrong.
        if ((++got & 63) == 0 && rs.lost() != lost0) {
            end = -3;
            break;
        }
        int c = read_com(1, 1);
        if (c < 0) {
            end = c;
            break;
        }
        if (c == stream::esc) {
            c = read_com(1, 1);
            if (c < 0) {
                end = c;
                break;
            }
            if (c == stream::end) {
                end = 1;
                break;
            }
            if (c == stream::address) {
                if (n > 0) {
                    shortfcb(up, fcb, n);
                    n = 0;
                }
                // The ORG line is written once both address bytes are in, so
                // a transfer cut between them leaves no half line.
                int hi = read_com(1, 1);
                int lo = hi < 0 ? hi : read_com(1, 1);
                if (lo < 0) {
                    end = lo;
                    break;
                }
                up.printf("%-8s%-8s%s%02X", " ", "ORG", "$", hi);
                up.printf("%02X\n*\n", lo);
                runs.push_back({uint16_t(hi << 8 | lo), {}});
                continue;
            }
            if (c != stream::esc) continue; // any other value after $00 is skipped
        }
        fcb[n++] = uint8_t(c);
        data(uint8_t(c));
        if (n == 8) {
            up.printf("%-8s%-8s$%02X $%02X $%02X $%02X $%02X $%02X $%02X $%02X\n", " ", "FCB", fcb[0],
                      fcb[1], fcb[2], fcb[3], fcb[4], fcb[5], fcb[6], fcb[7]);
            n = 0;
        }
    }
    if (end == 1 && rs.lost() != lost0) end = -3;
    if (n > 0) shortfcb(up, fcb, n);
    up.printf("*\n%-8sEND", " ");
    bool written = up.close() == 0;
    // With the extension the file is compared with the target's memory; a
    // check without answer is a lost reply.
    if (end == 1 && written && checked()) {
        // After a stream long enough to draw XOFF, the target may still be
        // pairing a late XOFF with its XON: the break ends that first.
        if (got > static_cast<unsigned long>(rs.himark)) rs.rs_break();
        bool whole = true;
        if (check_upload(runs, uname, whole) != Status::ok) end = -1;
        else if (!whole) end = -4; // shown by the check
    }
    // A reply that stopped coming or bytes lost: the target may still be
    // sending. The break stops it, and the main loop re-synchronises before
    // the next command can read what is left of the stream.
    const bool resync = (end == -1 || end == -3) && !con.l_state && !signals::quit_requested();
    if (resync) {
        if (!rs.gone()) rs.rs_break();
        breakflag = 1;
        settle_due = true;
    }
    if (!written) {
        con.bprintf("\r CAN'T WRITE %s,%s\r\n", uname, ".SRC");
        con.bip();
    } else if (end == 1) {
        con.bprintf("\r %s.SRC UPLOADED\r\n", uname);
    } else if (end == -2) {
        con.bprintf("\r UPLOAD ABORTED\r\n");
    } else if (end == -4) {
        // the check said which chunks differ
    } else if (end == -3) {
        con.bprintf("\r %lu BYTES LOST ON THE LINE, %s.SRC INCOMPLETE\r\n", rs.lost() - lost0, uname);
        con.bip();
    } else if (!con.l_state && !signals::quit_requested()) { // an ending signal cut it: the program ends
        con.bprintf("\r NO RESPONSE FROM TARGET, %s.SRC INCOMPLETE\r\n", uname);
        con.bip();
    }
    return resync ? -1 : 1;
}

} // namespace kvt::emu
