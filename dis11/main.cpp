// The DIS11 program: a 68HC11 image (.OBJ, S19 or Intel HEX) back to a
// source that CROSSASM assembles to the same bytes.
//
//   dis11 IMAGE [OUT.SRC] [--entry ADDR ...] [--force]   IMAGE as the host names it
//   dis11 SOURCE ENTRY ROWS BEEP                         as the shell starts a modular function
//
// Started from the shell, it asks for the image (a DOS path, taken beside
// the current source when it names no directory) and for the output's name,
// and writes the .SRC in the current source's directory.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/modular.h"
#include "console/window11.h"
#include "dis11/files.h"
#include "platform/cliopt.h"
#include "platform/host.h"

namespace {

constexpr const char* usage =
    "usage: dis11 IMAGE [OUT.SRC] [--entry ADDR ...] [--force]\n"
    "Turns a 68HC11 memory image into a .SRC that CROSSASM assembles to the\n"
    "same bytes at the same addresses (one ORG per run of bytes). Code is\n"
    "followed from the vectors at $FFC0-$FFFF the image holds and from every\n"
    "--entry; what is not reached is data (FCB, FCC for text).\n"
    "  IMAGE        an object file (.OBJ), S-records or Intel HEX, as the host\n"
    "               names it (at most 16 MB)\n"
    "  OUT.SRC      the output (default: IMAGE's 8.3 name in capitals with .SRC,\n"
    "               in the current directory)\n"
    "  --entry ADDR a code entry point in hex ($E000 or E000); may be repeated\n"
    "  --force      replace an existing OUT.SRC, or the NAME.ASM, NAME.OBJ,\n"
    "               NAME.ERR that CROSSASM writes beside it (never the image)\n"
    "Exit status: 0 done, 1 unusable command line or input file, 2 a damaged\n"
    "or empty image, with nothing written.\n";

bool hex_address(std::string s, uint16_t& out) {
    if (!s.empty() && s[0] == '$') s.erase(0, 1);
    if (s.empty() || s.size() > 4) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 16);
    if (*end) return false;
    out = uint16_t(v);
    return true;
}

// Started by the shell with its four arguments.
int modular(const std::vector<std::string>& args) {
    kvt::ModularScreen screen("dis11", args);
    kvt::Console& con = screen.con();

    con.bprintf("\rDIS11: A 68HC11 IMAGE (.OBJ, .S19, .HEX) BACK TO A SOURCE\r\n");
    con.bprintf("\rIMAGE TO READ  [ESC] CANCEL\r\n");
    char name[81] = {};
    if (con.getline(name, 64, 1) == 1) return 0;
    con.bprintf("\r\n");
    con.bprintf("\rSOURCE TO WRITE  [CR] THE IMAGE'S NAME .SRC  [ESC] CANCEL\r\n");
    char outname[81] = {};
    if (con.getline(outname, 12, 1) == 1) return 0;
    con.bprintf("\r\n");

    kvt::BesideSource at = kvt::beside_source(args[0], name);
    kvt::dis11::Outcome oc;
    if (!at.input || !at.out_dir) {
        oc.status = 1;
        oc.msgs.push_back("CAN'T OPEN " + at.dospath);
    } else {
        kvt::dis11::Request rq;
        rq.input = *at.input;
        rq.out_dir = *at.out_dir;
        if (outname[0]) rq.out = *at.out_dir + "/" + outname;
        oc = kvt::dis11::disassemble_file(rq);
    }
    kvt::show_outcome(con, oc.status, oc.msgs);
    return oc.status;
}

int bad(const std::string& what) {
    std::fprintf(stderr, "dis11: %s\n%s", what.c_str(), usage);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> pos;
    kvt::dis11::Request rq;
    bool opts = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (auto st = kvt::info_option(a, usage)) return *st;
        if (a == "--force") {
            rq.force = opts = true;
        } else if (a == "--entry") {
            uint16_t e = 0;
            if (i + 1 >= argc || !hex_address(argv[++i], e)) return bad("--entry needs an address in hex");
            rq.entries.push_back(e);
            opts = true;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            return bad("unknown option " + a);
        } else {
            pos.push_back(a);
        }
    }
    if (!opts && kvt::modular_args(pos)) return modular(pos);
    if (pos.empty() || pos.size() > 2 || pos[0].empty()) {
        std::fputs(usage, stderr);
        return 1;
    }
    rq.input = pos[0];
    if (pos.size() == 2) rq.out = pos[1];
    kvt::dis11::Outcome oc = kvt::dis11::disassemble_file(rq);
    return kvt::print_outcome("dis11", oc.status, oc.msgs);
}
