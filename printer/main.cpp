// srcprint: prints the assembled listing of a source file.
// Usage: srcprint SOURCE [ENTRY-NAME ROWS BEEP], as the shell starts it.
#include <string>
#include <vector>

#include "platform/host.h"
#include "printer/srcprint.h"

namespace {
struct InputEnded {}; // the key source is exhausted for good
} // namespace

int main(int argc, char** argv) {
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
