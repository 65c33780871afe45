// srcprint: prints the assembled listing of a source file.
// Usage: srcprint SOURCE [ENTRY-NAME ROWS BEEP], as the shell starts it.
#include <string>
#include <vector>

#include "platform/cliopt.h"
#include "platform/host.h"
#include "printer/srcprint.h"

namespace {
struct InputEnded {}; // the key source is exhausted for good

constexpr const char usage[] =
    "usage: srcprint SOURCE [ENTRY-NAME ROWS BEEP]\n"
    "Prints the assembled listing NAME.ASM of a source, whole or between two\n"
    "labels, on LPT1 (LPTn when KVTSHELL.CFG's first field is n).\n"
    "  SOURCE     a DOS file specification (8.3; its listing is NAME.ASM)\n"
    "  ENTRY-NAME ROWS BEEP  as the shell passes them\n"
    "  --help     this text\n"
    "  --version  the system's version\n"
    "Where LPTn goes is the variable KVT_LPTn: a file (appended), |command (a\n"
    "spooler such as |lp) or a device; without it the parallel port /dev/lp(n-1).\n";
} // namespace

int main(int argc, char** argv) {
    if (auto st = kvt::exit_status(kvt::first_option(argc, argv, usage))) return *st;
    kvt::HostOptions opt;
    opt.name = "srcprint";
    kvt::Host host(opt);
    kvt::Console con(host.video(), host.keyboard(), kvt::Variant::printer);
    kvt::Printer prn;
    // Without more keys the program leaves as Esc would: the listing and the
    // printer are closed on the way out.
    host.keyboard().on_input_end([] { throw InputEnded{}; });
    std::vector<std::string> args(argv, argv + argc);
    try {
        return kvt::srcprint(con, args, prn);
    } catch (const InputEnded&) {
        return 0;
    }
}
