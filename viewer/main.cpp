// srcview: shows the assembled listing of a source file.
// Usage: srcview SOURCE [ENTRY-NAME ROWS BEEP], as the shell starts it.
#include <string>
#include <vector>

#include "platform/host.h"
#include "viewer/srcview.h"

namespace {
struct InputEnded {}; // the key source is exhausted for good
} // namespace

int main(int argc, char** argv) {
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
