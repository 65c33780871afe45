// The SRCIMP program: imports a source of Motorola's freeware 68HC11
// assembler (as11) as a .SRC for CROSSASM.
//
//   srcimp FILE [OUT.SRC] [--force]     FILE as the host names it
//   srcimp SOURCE ENTRY ROWS BEEP       as the shell starts a modular function
//
// Started from the shell, it asks for the file to import (a DOS path, taken
// beside the current source when it names no directory) and writes the .SRC
// and its report in the current source's directory.
//
// Exit status: 0 done (or cancelled), 1 unusable command line or input file
// (or an output that would replace a file), 2 errors in the input, with
// nothing written.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/modular.h"
#include "console/window11.h"
#include "platform/cliopt.h"
#include "platform/closing.h"
#include "platform/dospath.h"
#include "platform/host.h"
#include "srcimp/files.h"

namespace {

constexpr const char* usage =
    "usage: srcimp FILE [OUT.SRC] [--force]\n"
    "Translates a source of Motorola's freeware 68HC11 assembler (as11) into a\n"
    ".SRC for CROSSASM that assembles to the same bytes, and writes a report of\n"
    "every rewrite as NAME.IMP beside it.\n"
    "  FILE      the source, as the host names it (e.g. monitor.asm)\n"
    "  OUT.SRC   the output (default: FILE's 8.3 name in capitals with .SRC,\n"
    "            in the current directory)\n"
    "  --force   replace an existing OUT.SRC, NAME.IMP, or the NAME.ASM,\n"
    "            NAME.OBJ, NAME.ERR that CROSSASM writes beside it (the input\n"
    "            itself is never replaced)\n"
    "Macros, conditional assembly and included files are not translated: they\n"
    "are reported as errors and nothing is written.\n"
    "Exit status: 0 done, 1 unusable command line or input file, 2 errors in\n"
    "the input.\n";

// Started by the shell with its four arguments.
int modular(const std::vector<std::string>& args) {
    kvt::ModularScreen screen("srcimp", args);
    kvt::Console& con = screen.con();

    con.bprintf("\rSRCIMP: IMPORT A SOURCE OF THE FREEWARE ASSEMBLER (AS11)\r\n");
    con.bprintf("\rFILE TO IMPORT  [ESC] CANCEL\r\n");
    char name[81] = {};
    if (con.getline(name, 64, 1) == 1) return 0;
    con.bprintf("\r\n");

    kvt::BesideSource at = kvt::beside_source(args[0], name);
    kvt::srcimp::Outcome oc;
    if (!at.input || !at.out_dir) {
        oc.status = 1;
        oc.msgs.push_back("CAN'T OPEN " + at.dospath);
    } else {
        kvt::srcimp::Request rq;
        rq.input = *at.input;
        rq.out_dir = *at.out_dir;
        oc = kvt::srcimp::import_file(rq);
    }
    kvt::show_outcome(con, oc.status, oc.msgs);
    return oc.status;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> pos;
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (auto st = kvt::info_option(a, usage)) return *st;
        if (a == "--force") force = true;
        else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            std::fprintf(stderr, "srcimp: UNKNOWN OPTION %s\n%s", a.c_str(), usage);
            return 1;
        } else pos.push_back(a);
    }
    if (!force && kvt::modular_args(pos)) return modular(pos);
    if (pos.empty() || pos.size() > 2 || pos[0].empty()) {
        std::fputs(usage, stderr);
        return 1;
    }
    kvt::srcimp::Request rq;
    rq.input = pos[0];
    if (pos.size() == 2) rq.out = pos[1];
    rq.force = force;
    kvt::srcimp::Outcome oc = kvt::srcimp::import_file(rq);
    return kvt::print_outcome("srcimp", oc.status, oc.msgs);
}
