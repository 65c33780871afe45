// srcview: shows the assembled listing of a source file.
// Usage: srcview SOURCE [ENTRY-NAME ROWS BEEP], as the shell starts it.
#include <string>
#include <vector>

#include "platform/cliopt.h"
#include "platform/host.h"
#include "viewer/srcview.h"

namespace {
struct InputEnded {}; // the key source is exhausted for good

constexpr const char usage[] =
    "usage: srcview SOURCE [ENTRY-NAME ROWS BEEP]\n"
    "Shows the assembled listing NAME.ASM of a source in a read-only viewer.\n"
    "  SOURCE     a DOS file specification (8.3; its listing is NAME.ASM)\n"
    "  ENTRY-NAME ROWS BEEP  as the shell passes them\n"
    "  --help     this text\n"
    "  --version  the system's version\n"
    "Keys: arrows, PgUp, PgDn, Home, End, Ctrl+Home, Ctrl+End, Ctrl+L F (find a\n"
    "label), F1 (the keys), Esc (leave).\n";
} // namespace

int main(int argc, char** argv) {
    if (auto st = kvt::exit_status(kvt::first_option(argc, argv, usage))) return *st;
    kvt::HostOptions opt;
    opt.name = "srcview";
    kvt::Host host(opt);
    kvt::Console con(host.video(), host.keyboard(), kvt::Variant::viewer);
    kvt::SrcView sv(con);
    // Without more keys the program leaves as Esc would, cleaning up.
    host.keyboard().on_input_end([] { throw InputEnded{}; });
    std::vector<std::string> args(argv, argv + argc);
    try {
        return sv.run(args);
    } catch (const InputEnded&) {
        sv.quit();
        return sv.status;
    }
}
