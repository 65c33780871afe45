// The CROSSASM program: one host (screen and keys), the assembler's console
// subset, one run of the assembler.
//
// Exit status: 1 for an unusable command line, a source that cannot be
// opened or an output file that cannot be created; 2 after a run that
// counted errors; 0 after a clean run.
#include <cstdlib>

#include "asm/asm_hc11.h"
#include "platform/cliopt.h"
#include "platform/host.h"

namespace {
constexpr const char usage[] =
    "usage: crossasm SOURCE [ENTRY-NAME ROWS BEEP]\n"
    "Assembles a 68HC11 source in two passes: the listing NAME.ASM, the object\n"
    "NAME.OBJ and, after errors, the error list NAME.ERR beside the source.\n"
    "  SOURCE     a DOS file specification (8.3; default extension .SRC; without\n"
    "             drive and directory, the current directory)\n"
    "  ENTRY-NAME ROWS BEEP  as the shell passes them (BEEP 0: no beeps)\n"
    "  --help     this text\n"
    "  --version  the system's version\n"
    "Exit status: 0 clean run, 1 unusable command line, source or output file,\n"
    "2 the run counted errors.\n";
} // namespace

int main(int argc, char** argv) {
    if (auto st = kvt::exit_status(kvt::first_option(argc, argv, usage))) return *st;
    kvt::HostOptions opt;
    opt.name = "crossasm";
    kvt::Host host(opt);
    kvt::Console con(host.video(), host.keyboard(), kvt::Variant::assembler);
    // Key input can only end in the confirmation after errors.
    host.keyboard().on_input_end([] { std::exit(2); });
    int rc = kvt::asm11::crossasm_main(argc, argv, con);
    host.video().flush();
    return rc;
}
