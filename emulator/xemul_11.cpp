// TARGLINK's start-up (configuration files, command line, playback file,
// port, listing and object files, handshake), its main menu with the
// target-error policy, and the exit path.
#include "emulator/xemul_11.h"
#include "emulator/ports.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "console/keytable.h"
#include "platform/cfgfile.h"
#include "platform/dospath.h"
#include "platform/limits.h"
#include "platform/upper.h"
#include "platform/words.h"

namespace kvt::emu {

using namespace proto;

const char* const tm1[10] = {"EMULATOR",          "[C] CLEAN MEMORY", "[R] RESET EMULATOR",
                             "[L] DOWNLOAD PROGRAM", "[V] DOWNLOAD & VERIFY", "[U] UPLOAD",
                             "[E] EPROM",         "[D] DEBUG",        "[H] HARDWARE RESET", ""};
// H comes after ESC: the positions before it are what playback files store.
constexpr char tb1[10] = {'C', 'R', 'L', 'V', 'U', 'E', 'D', 0x1B, 'H', 0};

namespace {
constexpr size_t listing_buffer = 8192; // stream buffer of the listing
constexpr size_t object_buffer = 2048;  // stream buffer of the object file
constexpr int max_choices = 4096;       // more recorded choices than any menu path needs
constexpr size_t max_playback = 1 << 20; // bytes of a playback file worth reading

// A whole small text file, or nothing.
bool slurp(std::string_view dospath, std::string& out, size_t limit) {
    auto host = dos_to_host(dospath, false);
    DosFile f;
    return host && f.open(*host, "rt") && f.read_rest(out, limit);
}

// The port and baud of the entry `name` in CONFIG.NET's text: name and port
// tokens in pairs; after the matching name, everything up to the first digit
// 1 to 4 is skipped, that digit is the port, one character is skipped, and a
// decimal number is the baud rate.
void confignet(const std::string& text, const std::string& name, int& com, int& baud) {
    size_t i = 0, n = text.size();
    for (;;) {
        std::string t(next_word(text, i));
        if (t.empty()) return;
        if (strcasecmp(t.c_str(), name.c_str()) != 0) {
            next_word(text, i); // its port
            continue;
        }
        size_t s = i;
        while (i < n && !(text[i] >= '1' && text[i] <= '4')) ++i;
        if (i == s || i >= n) return; // the pattern needs at least one character before the digit
        com = text[i++] - '1';
        if (i >= n) return;
        ++i;
        while (i < n && is_white(text[i])) ++i;
        size_t d = i;
        if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
        long v = 0;
        bool digits = false;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i])) && v < 100000000) {
            v = v * 10 + (text[i++] - '0');
            digits = true;
        }
        if (digits) baud = int(text[d] == '-' ? -v : v);
        return;
    }
}
} // namespace

Emul::Emul(Console& c, LinkClock& k) : con(c), clk(k), rs(k, c.l_state) {}

Emul::~Emul() { rs.close(); }

int Emul::restscreen(DosFile& screen) {
    std::string data;
    if (!screen.read_rest(data, max_playback)) return 0;
    size_t i = 0;
    auto number = [&](long& v) {
        while (i < data.size() && std::isspace(static_cast<unsigned char>(data[i]))) ++i;
        bool neg = i < data.size() && data[i] == '-';
        if (neg || (i < data.size() && data[i] == '+')) ++i;
        size_t s = i;
        v = 0;
        while (i < data.size() && std::isdigit(static_cast<unsigned char>(data[i])) && v < 1000000)
            v = v * 10 + (data[i++] - '0');
        if (i == s || (i < data.size() && std::isdigit(static_cast<unsigned char>(data[i])))) return false;
        if (neg) v = -v;
        return true;
    };
    long maxcom, csc, csl;
    if (!number(maxcom) || !number(csc) || !number(csl)) return 0;
    if (maxcom < 0 || maxcom > max_choices) return 0;
    if (csc < 1 || csc > 80 || csl < 1 || csl > con.video.rows()) return 0;
    std::vector<uint16_t> acom;
    acom.reserve(size_t(maxcom));
    for (long k = 0; k < maxcom; ++k) {
        long v;
        if (!number(v) || v < 0 || v > 0xFFFF) return 0;
        acom.push_back(uint16_t(v));
    }
    if (i >= data.size()) return 0;
    ++i; // the separator
    int rows = con.clmax + 2 - con.clmin + 1;
    if (rows < 0 || data.size() - i < size_t(rows) * 80 * 2) return 0;

    con.acom = std::move(acom);
    con.pcom = 0;
    con.maxcom = int(maxcom);
    con.csc = int(csc);
    con.csl = int(csl);
    con.cursor_off();
    for (int y = con.clmin; y <= con.clmax + 2; ++y)
        for (int x = 1; x <= 80; ++x) {
            con.locate(x, y);
            uint8_t ch = uint8_t(data[i++]);
            uint8_t at = uint8_t(data[i++]);
            con.video.write_char_attr(ch, at, 1);
        }
    con.locate(con.csc, con.csl);
    con.cursor_on();
    return 1;
}

int Emul::startup(const std::vector<std::string>& args, const PortOpener& open) {
    auto arg = [&](size_t k) -> std::string { return k < args.size() ? args[k] : std::string(); };
    DosFs& fs = dos();
    char cur = fs.getdisk();
    auto kvcmd = [&] {
        drive = std::string{cur, ':'};
        std::string cd = fs.getcurdir(cur);
        dir = (cd == "\\" ? std::string() : cd) + "\\KV_CMD";
    };
    kvcmd();
    {
        std::string cfg;
        if (slurp(fnmerge(drive, dir, "TARGLINK", ".CFG"), cfg, 4096)) {
            CfgFields f = scan_cfg(cfg);
            if (f.got >= 1) prn[3] = f.digit;
            if (f.got >= 2) com = f.port - 1;
            if (f.got >= 3) baud = f.baud;
            if (f.got >= 4) dlm = f.rows;
        }
    }
    con.start();
    std::string rows = arg(3);
    con.set_rows_from_args(rows.empty() ? 0 : std::atoi(rows.c_str()));
    std::string bp = arg(4);
    if (!bp.empty()) con.beep = std::atoi(bp.c_str());
    con.msgtop = con.clmin;

    std::string a1 = arg(1);
    if (a1.empty() || !DosName::fits(a1)) {
        con.bprintf("\r INVALID FILE SPECIFICATION\r\n");
        return 1;
    }
    DosName src = DosName::from_arg(a1, ".SRC", fs);
    drive2 = src.drive;
    dir2 = src.dir;
    file2 = src.file;
    ext2 = src.ext;

    std::string a2 = arg(2);
    if (!a2.empty()) {
        kvcmd();
        path = fnmerge(drive, dir, "CONFIG", ".NET");
        std::string net;
        if (slurp(path, net, 1 << 16)) confignet(net, a2, com, baud);
        // The playback file is S + the entry name without its first letter,
        // in KV_CMD; only a plain DOS name can name it.
        std::string sname = "S" + a2.substr(1);
        con.l_state = 0;
        if (is_plain_dos_name(a2) && is_plain_dos_name(sname)) {
            sname = to_upper(sname);
            scr_save = std::string(drive) + std::string(dir) + "\\" + sname;
            auto host = dos_to_host(scr_save, false);
            DosFile screen;
            if (host && screen.open(*host, "rb+")) {
                con.l_state = 1;
                if (!restscreen(screen)) {
                    con.l_state = 0;
                    con.acom.clear();
                    con.maxcom = 0;
                }
                screen.close();
            }
        }
    }

    std::string err;
    if (baud <= 0) baud = 9600;
    const ResetSpec rsp = reset_spec(std::getenv(reset_var(com).c_str()));
    reset_line = rsp.line;
    reset_bad = rsp.bad;
    auto line = open(com, baud, err);
    if (!line) {
        con.bprintf("\r %s\r\n", err.c_str());
        con.bip();
        return exit_path(0);
    }
    rs.open(std::move(line), threaded);

    a = src.with_ext(".ASM");
    obj = src.with_ext(".OBJ");
    if (auto h = dos_to_host(a, false); h && ls.stream.open(*h, "rt", nullptr, listing_buffer) &&
                                        text_too_large(ls.stream.handle())) {
        ls.stream.close(); // the debugger goes on without a listing
        con.bprintf("\r %s\r\n", too_large_text(std::string(file2.view()) + ".ASM").c_str());
    }
    if (auto h = dos_to_host(obj, false)) o.open(*h, "rb", nullptr, object_buffer);
    ed.file = file2;

    if (!synchronise()) return exit_path(exit_target);
    // The simulated board's SCI on a pseudo-terminal: where to open it.
    if (auto kv = dos_to_host(std::string(drive) + std::string(dir), false)) {
        std::string sci = board_sci(com, *kv);
        if (!sci.empty()) con.bprintf("\rTHE BOARD'S SCI IS ON %.56s\r\n", sci.c_str());
    }
    return -1;
}

int Emul::shownotice() {
    if (con.l_state || !rs.line) return 0;
    std::string n = rs.line->notice();
    if (n.empty()) return 0;
    con.bprintf("\r %s\r\n", n.c_str());
    con.bip();
    return 1;
}

namespace {
// The main menu's commands, one row per key of tb1 in its order.
struct MainKey {
    char key;                // the key in tb1
    Status (*run)(Emul& e); // the command; null for ESC, which the loop handles
};

bool yes(Emul& e, int r) { return r == 'Y' || e.con.l_state; }

Status clean_key(Emul& e) {
    return e.chipconf(cmd::clean, "CLEAN MEMORY\r\n", "MEMORY CLEANED", "", 0, 1) == Conf::target_error ? Status::target_error
                                                                                 : Status::ok;
}

Status reset_key(Emul& e) {
    e.con.cursor_off();
    e.con.bprintf("\r%s ", "RESET EMULATOR\r\n");
    if (!e.cr_conf()) {
        e.con.cursor_off();
        e.con.bprintf("\r");
        e.clrfl();
        e.con.cursor_on();
        return Status::ok;
    }
    e.rs.rswrite(cmd::reset);
    e.con.pexec();
    e.con.cursor_off();
    if (!yes(e, e.read_com(1, 0))) return Status::target_error;
    e.con.bprintf("\r%s", " EMULATOR RESET PERFORMED\n");
    return Status::ok;
}

// The object file as a memory image stream; `sent` says whether it was.
Status send_object(Emul& e, int& sent) {
    e.rs.rswrite(cmd::download);
    if (!yes(e, e.stream_reply())) return Status::target_error;
    sent = e.download(&e.o);
    if (!yes(e, e.stream_reply())) return Status::target_error;
    return Status::ok;
}

// Before the first transfer of the run: does the target check transfers?
// Only a file that will be sent is worth the probe.
Status probe_for_object(Emul& e) { return e.o.is_open() ? e.probe_once() : Status::ok; }

Status download_key(Emul& e) {
    // A damaged file is refused before any command goes out.
    if (e.objcheck(&e.o)) return Status::ok;
    if (probe_for_object(e) != Status::ok) return Status::target_error;
    if (e.checked() && e.o.is_open()) {
        bool loaded;
        return e.checked_download(loaded);
    }
    int sent = 0;
    if (send_object(e, sent) != Status::ok) return Status::target_error;
    if (sent) e.con.bprintf("\r %s.OBJ DOWNLOADED\n", e.file2.c_str());
    return Status::ok;
}

// Download, then the same stream again for the target to compare.
Status verify_key(Emul& e) {
    if (e.objcheck(&e.o)) return Status::ok;
    if (probe_for_object(e) != Status::ok) return Status::target_error;
    const bool checked = e.checked() && e.o.is_open();
    if (checked) {
        bool loaded;
        if (e.checked_download(loaded) != Status::ok) return Status::target_error;
        if (!loaded) return Status::ok; // the failure is shown: nothing to compare
    } else {
        int sent = 0;
        if (send_object(e, sent) != Status::ok) return Status::target_error;
        if (!sent) return Status::ok;
    }
    e.rs.rswrite(cmd::verify);
    if (!yes(e, e.stream_reply())) return Status::target_error;
    if (!checked) e.con.bprintf("\r %s.OBJ DOWNLOADED\n", e.file2.c_str());
    e.download(&e.o);
    int v = e.stream_reply();
    if (v == 'Y' || e.con.l_state) {
        e.con.bprintf("\r %s.OBJ VERIFIED\n", e.file2.c_str());
    } else if (v == 'N') {
        e.con.bprintf("\r VERIFICATION FAILED\r\n");
        e.con.bip();
    } else {
        return Status::target_error;
    }
    return Status::ok;
}

Status upload_key(Emul& e) {
    // It reports its own outcome; a target error only when the link needs
    // re-synchronising (a lost reply) or did not come back from the probe.
    return e.upload() < 0 ? Status::target_error : Status::ok;
}

Status eprom_key(Emul& e) { return e.eprom(); }

Status debug_key(Emul& e) { return e.debug(e.listing_open() ? &e.ls.stream : nullptr); }

// The board's reset through a modem line of the port, then the link again.
Status hardware_reset_key(Emul& e) {
    e.con.cursor_off();
    e.con.bprintf("\r%s", "HARDWARE RESET\r\n");
    const std::string var = reset_var(e.com);
    if (e.reset_line == ResetLine::none) {
        if (e.reset_bad) e.con.bprintf("\r %s MUST BE DTR OR RTS\r\n", var.c_str());
        else e.con.bprintf("\r NO RESET LINE: SET %s\r\n", var.c_str());
        e.con.bip();
        return Status::ok;
    }
    if (e.con.l_state) return Status::ok; // a recorded session never resets the board
    if (!e.pulse_reset()) {
        e.con.bprintf("\r %s\r\n", "THE PORT HAS NO RESET LINE TO SET");
        e.con.bip();
        return Status::ok;
    }
    if (!e.resync_after_reset()) return Status::target_error;
    e.con.bprintf("\r%s", " RESET LINE PULSED, LINK RE-SYNCHRONISED\n");
    return Status::ok;
}

constexpr MainKey main_keys[] = {
    {'C', clean_key},          // clean memory
    {'R', reset_key},          // reset the emulator
    {'L', download_key},       // download
    {'V', verify_key},         // download and verify
    {'U', upload_key},         // upload into a new source
    {'E', eprom_key},          // the EPROM menu
    {'D', debug_key},          // the debugger
    {0x1B, nullptr},           // ESC leaves
    {'H', hardware_reset_key}, // pulse the board's reset line
};
constexpr int main_esc = 7; // position of ESC: the keys before it keep their recorded numbers
constexpr int main_count = sizeof tb1 - 1; // keys of the menu
static_assert(rows_match(main_keys, tb1), "one row per key, in the key string's order");
static_assert(tb1[main_esc] == 0x1B);
static_assert(std::size(tm1) == main_count + 1, "a title, one line per command, the end");
} // namespace

int Emul::mainloop() {
    shownotice();
    affmenu(tm1, 1);
    for (;;) {
        if (shownotice()) affmenu(tm1, 1);
        int n = con.parse(tb1, main_help);
        if (n == main_esc) return exit_path(0);
        if (n >= main_count) {
            con.bip(); // the menu is not repeated
            continue;
        }
        if (main_keys[n].run(*this) == Status::target_error) {
            if (!breakflag) {
                tgerr();
                return exit_path(exit_target);
            }
            // After a lost reply the target may still be finishing what it
            // was sending: the line goes quiet before the handshake.
            if (settle_due) rs.settle();
            settle_due = false;
            if (!synchronise()) return exit_path(exit_target);
            if (!resync_note.empty()) {
                con.bprintf("\r %s\r\n", resync_note.c_str());
                con.bip();
                resync_note.clear();
            }
        }
        affmenu(tm1, 1);
    }
}

int Emul::exit_path(int code) {
    rs.close();
    if (ls.stream.is_open()) ls.stream.close();
    if (o.is_open()) o.close();
    if (scr_save[0]) dos().remove(scr_save);
    // Whatever comes next on the terminal starts on a line of its own.
    if (con.video.cursor_col() != 0) {
        con.video.teletype('\r');
        con.video.teletype('\n');
    }
    con.cursor_on();
    con.video.flush();
    return code;
}

int targlink(Emul& e, const std::vector<std::string>& args, const PortOpener& open) {
    int r = e.startup(args, open);
    if (r >= 0) return r;
    return e.mainloop();
}

} // namespace kvt::emu
