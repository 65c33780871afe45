// The CROSSASM program: one host (screen and keys), the assembler's console
// subset, one run of the assembler.
//
// Exit status: 1 for an unusable command line, a source that cannot be
// opened or an output file that cannot be created; 2 after a run that
// counted errors; 0 after a clean run.
#include <cstdlib>

#include "asm/asm_hc11.h"
#include "platform/host.h"

int main(int argc, char** argv) {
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
