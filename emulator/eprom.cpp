// The EPROM menu: blank test, program and verify, verify, load; each a
// confirmed one-byte command answered when the operation is over.
#include <iterator>

#include "console/keytable.h"
#include "emulator/xemul_11.h"

namespace kvt::emu {

using namespace proto;

namespace {
const char* const tm1_5[] = {"EPROM", "[B] BLANK TEST", "[P] PROGRAM & VERIFY", "[V] VERIFY", "[L] LOAD", ""};
constexpr char tb1_5[] = {'B', 'P', 'V', 'L', 0x1B, 0};

// One row per command of the menu, in the key string's order; ESC, the last
// key, leaves the menu.
struct EpromCmd {
    char key;              // the key in tb1_5
    int code;              // command byte
    const char* mess;      // confirmation text
    const char* mess_ok;   // 'Y'
    const char* mess_fail; // 'N' (when it is an answer)
    int no;                // 'N' is an answer, not a target error
};
constexpr EpromCmd cmds[] = {
    {'B', cmd::eprom_blank, "BLANK TEST\r\n", "EPROM BLANK", "EPROM NOT BLANK", 1},
    {'P', cmd::eprom_program, "PROGRAM EPROM\r\n", "EPROM PROGRAMMED", "PROGRAMMATION FAILED", 1},
    {'V', cmd::eprom_verify, "VERIFY EPROM\r\n", "EPROM VERIFIED", "VERIFICATION FAILED", 1},
    {'L', cmd::eprom_load, "LOAD EPROM\r\n", "EPROM LOADED", "", 0},
};
static_assert(rows_then_esc(cmds, tb1_5), "one command per key but ESC, in the key string's order");
constexpr int eprom_esc = int(std::size(cmds)); // position of ESC
} // namespace

Status Emul::eprom() {
    for (;;) {
        con.cursor_off();
        con.bprintf("\n\n\n\n\n");
        con.locate(1, con.video.cursor_row() + 1 - 5);
        affmenu(tm1_5, 1);
        int n;
        for (;;) {
            n = con.parse(tb1_5, eprom_help);
            if (n == eprom_esc) return Status::ok;
            if (n >= 0 && n < eprom_esc) break;
            con.bip();
        }
        const EpromCmd& c = cmds[n];
        Conf r = chipconf(c.code, c.mess, c.mess_ok, c.mess_fail, c.no, 0);
        if (r == Conf::target_error) return Status::target_error;
        if (c.code != cmd::eprom_program) continue;
        if (r == Conf::aborted) {
            con.bprintf("\r PROGRAMMATION ABORTED\r\n");
            return Status::target_error;
        }
        // A target without a programmer has nothing to verify either.
        if (r != Conf::done) continue;
        // Programming is followed by a verify, whatever its verdict.
        rs.rswrite(cmd::eprom_verify);
        con.pexec();
        int v = eprom_reply(cmd::eprom_verify);
        if (v == 'Y') con.bprintf("\r EPROM VERIFIED\r\n");
        else if (v == 'N') con.bprintf("\r VERIFICATION FAILED\r\n");
        else if (!con.l_state) {
            if (v == -1) lost_reply();
            return Status::target_error;
        }
    }
}

} // namespace kvt::emu
