// The listing printer's start-up, menu loop and clean-up.
#include "printer/srcprint.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "platform/cfgfile.h"
#include "platform/dosfile.h"
#include "platform/reason.h"
#include "platform/limits.h"
#include "platform/savefile.h"

namespace kvt {

namespace {

constexpr int Esc = 0x1B;
constexpr size_t bigbufsize = 16384;  // stream buffer of the listing
constexpr size_t buff2size = 8192;    // TEMP2 buffer of the line store

// Menu: title, the four modes, and the keys in the same order plus Esc.
constexpr const char* menutab[] = {
    "PRINT",             // title
    "[L] LAB. TO LAB.",  // 0: label to label
    "[S] START TO LAB.", // 1: start to label
    "[E] LAB. TO END",   // 2: label to end
    "[C] COMPLETELY",    // 3: the whole listing
    "",
};
constexpr char menukeys[] = "LSEC\x1B";
// One key per mode item (the title and the end mark have none), then Esc.
static_assert(std::size(menutab) - 2 == std::size(menukeys) - 2);

enum : int { key_l, key_s, key_e, key_c, key_esc }; // positions in menukeys
static_assert(menukeys[key_l] == 'L' && menukeys[key_s] == 'S' && menukeys[key_e] == 'E' &&
              menukeys[key_c] == 'C' && menukeys[key_esc] == 0x1B && sizeof menukeys == key_esc + 2);

// A number argument; `dflt` when it is absent.
int argnum(std::span<const std::string> args, size_t i, int dflt) {
    return i < args.size() && !args[i].empty() ? std::atoi(args[i].c_str()) : dflt;
}

} // namespace

int srcprint(Console& con, std::span<const std::string> args, Printer& prn) {
    SrcPrint sp(con, prn);
    return sp.run(args);
}

// On this host a failing file operation always returns an error to the
// program; there is no system prompt to suppress.
int SrcPrint::run(std::span<const std::string> args) {
    con.start();
    bigbuf = std::make_unique<char[]>(bigbufsize);
    buff2 = std::make_unique<char[]>(buff2size);
    store.buff2 = buff2.get();
    readcfg();

    if (args.size() < 2 || args[1].empty() || !DosName::fits(args[1])) {
        con.bprintf("\r INVALID FILE SPECIFICATION\r\n");
        quit();
        return 1;
    }
    src = DosName::from_arg(args[1]);

    con.set_rows_from_args(argnum(args, 3, 25));
    con.beep = argnum(args, 4, con.beep);

    // The listing is opened for reading only: the printer never writes to it,
    // and a read-only listing must print too.
    std::string asmpath = src.with_ext(".ASM");
    std::optional<std::string> host = dos_to_host(asmpath, false);
    // A save journal of the file that cannot be honoured, named, stops the run.
    if (host && !settle_saves(*host, [&](const std::string& m) { con.bprintf("\r %s\r\n", m.c_str()); })) {
        quit();
        return 1;
    }
    bool opened = host && store.stream.open(*host, "rt", bigbuf.get(), bigbufsize);
    if (opened && text_too_large(store.stream.handle())) {
        store.stream.close();
        con.bprintf("\r %s\r\n", too_large_text(std::string(src.file.view()) + ".ASM").c_str());
        quit();
        return 1;
    }
    if (!opened) {
        // The listing is what is missing, not the source the name gives.
        int e = errno;
        std::string lst = std::string(src.file.view()) + ".ASM";
        std::string why = e == ENOENT ? lst + " NOT FOUND" : lst + " : " + file_reason(e, host, FileUse::read);
        con.bprintf("\r CAN'T OPEN %s%s : %s\r\n", src.file.c_str(), src.ext.c_str(), why.c_str());
        quit();
        return 1;
    }

    con.cursor_off();
    con.setlines(25);
    con.pexec("LOAD");
    con.video.flush();
    store.stream.seek(0);
    store.intext(nullptr, store.lnmax, nolimit);
    if (store.root) store.root->sofile = 1;

    if (menu() == 0) printlst();
    quit();
    con.cursor_on();
    return 0;
}

void SrcPrint::readcfg() {
    char d = dos().getdisk();
    std::string cfg = fnmerge(std::string(1, d) + ":", dos().getcurdir(d), "KVTSHELL", ".CFG");
    std::optional<std::string> host = dos_to_host(cfg, false);
    DosFile f;
    if (!host || !f.open(*host, "rt")) return;
    // Read as the shell reads it; only the printer digit counts here.
    std::string text;
    f.read_rest(text, 4096);
    f.close();
    if (CfgFields c = scan_cfg(text); c.got >= 1) prname[3] = c.digit;
    port = prname[3] - '1';
}

int SrcPrint::menu() {
    for (;;) {
        con.bprintf("\r%-20s\r\n", menutab[0]);
        con.bprintf("\r%-20s%-20s%-20s%-18s\r\n", menutab[1], menutab[2], menutab[3], menutab[4]);
        con.bprintf(">:");
        con.cursor_on();
        lab1[0] = lab2[0] = '\0';
        const char* notfound = nullptr;
        while (!notfound) {
            int k = con.parse(menukeys);
            con.cursor_off();
            switch (k) {
            case key_l:
                con.bprintf("\rPRINT FROM START LABEL TO END LABEL\r\nSTART LABEL");
                if (con.getline(lab1, 7, 0) || !lab1[0]) return 1;
                if (!findlab(lab1, startpos)) {
                    notfound = "\r LABEL NOT FOUND  [ESC]\r\n";
                    break;
                }
                con.bprintf("\rSTART LABEL :%s\r\nEND LABEL", lab1);
                if (con.getline(lab2, 7, 0) || !lab2[0] || !findlab(lab2, endpos)) {
                    notfound = "\r LABEL NOT FOUND  [ESC]\r\n";
                    break;
                }
                con.bprintf("\rEND LABEL :%s\r\n", lab2);
                mode = lab_to_lab;
                return 0;
            case key_s:
                con.bprintf("\rPRINT FROM START TO LABEL\r\nEND LABEL");
                if (con.getline(lab2, 7, 0)) return 1;
                if (!findlab(lab2, endpos)) {
                    notfound = "\r LABEL NOT FOUND [ESC]\r\n";
                    break;
                }
                con.bprintf("\rEND LABEL :");
                mode = start_to_lab;
                return 0;
            case key_e:
                con.bprintf("\rPRINT FROM LABEL TO END\r\nSTART LABEL");
                if (con.getline(lab1, 7, 0)) return 1;
                if (!findlab(lab1, startpos)) {
                    notfound = "\r LABEL NOT FOUND [ESC]\r\n";
                    break;
                }
                con.bprintf("\rSTART LABEL :");
                mode = lab_to_end;
                return 0;
            case key_c:
                mode = completely;
                return 0;
            case key_esc:
                return 1;
            default:
                con.bip();  // not a menu key: the next key, without redrawing
                break;
            }
        }
        con.bprintf("%s", notfound);
        waitesc();
    }
}

void SrcPrint::waitesc() {
    do con.bip();
    while (con.readkey() != Esc);
}

void SrcPrint::quit() {
    store.quitedit([this] {
        con.setlines(25);
        con.video.set_shape(6, 7);
    });
    bigbuf.reset();
    buff2.reset();
}

} // namespace kvt
