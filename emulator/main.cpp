// targlink: the emulator and EPROM front-end on the host's terminal.
#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/window11.h"
#include "emulator/ports.h"
#include "emulator/xemul_11.h"
#include "platform/dospath.h"
#include "platform/cliopt.h"
#include "platform/host.h"

namespace {
constexpr const char usage[] =
    "usage: targlink SOURCE [ENTRY-NAME ROWS BEEP]\n"
    "The front-end to the target board: download and verify NAME.OBJ, upload\n"
    "target memory into a new source, the EPROM commands and the debugger (on\n"
    "the listing NAME.ASM).\n"
    "  SOURCE      a DOS file specification (8.3)\n"
    "  ENTRY-NAME  the menu name, e.g. XTARG.2: its line of KV_CMD\\CONFIG.NET\n"
    "              gives the port and baud rate (else KV_CMD\\TARGLINK.CFG)\n"
    "  ROWS BEEP   as the shell passes them\n"
    "  --help      this text\n"
    "  --version   the system's version\n"
    "COMn is the variable KVT_COMn: unset or sim (the simulated board hc11sim),\n"
    "a serial device such as /dev/ttyUSB0, or rfc2217://HOST:PORT.\n";

std::string self_path(const char* argv0) {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, size_t(n));
    return argv0;
}
} // namespace

int main(int argc, char** argv) {
    if (auto st = kvt::exit_status(kvt::first_option(argc, argv, usage))) return *st;
    using namespace kvt;
    HostOptions ho;
    ho.name = "targlink";
    Host host(ho);
    Console con(host.video(), host.keyboard(), Variant::emulator);
    emu::HostClock clk;
    emu::Emul e(con, clk);
    clk.attach(&e.rs);
    // Keys ran out for good (standard input closed): leave through the exit path.
    host.keyboard().on_input_end([&e] { std::exit(e.exit_path(0)); });

    std::vector<std::string> args(argv, argv + argc);
    std::string self = self_path(argv[0]);
    emu::PortOpener open = [&](int com, int baud, std::string& err) {
        auto kv = dos_to_host(std::string(e.drive) + std::string(e.dir), false);
        return emu::open_port(com, baud, kv ? *kv : std::string(), self, err);
    };
    return emu::targlink(e, args, open);
}
