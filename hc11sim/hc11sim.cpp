// hc11sim: the simulated 68HC11 target board. The first argument names the
// mode; `run` executes an object file headless, `serve` puts the board
// with its monitor on a serial link.
#include <cstdio>
#include <cstring>

#include "hc11sim/runmode.h"
#include "hc11sim/servemode.h"
#include "platform/cliopt.h"

namespace {
constexpr const char usage[] =
    "usage: hc11sim run PROG.OBJ|PROG.S19|PROG.HEX [options]   (hc11sim run --help)\n"
    "       hc11sim serve --listen HOST:PORT | --stdio | --device PATH [options]\n"
    "                                                         (hc11sim serve --help)\n"
    "The simulated 68HC11 target board: `run` executes a program headless and\n"
    "prints the final state; `serve` is the board with its monitor on a serial\n"
    "link, answering targlink.\n"
    "  --help     this text\n"
    "  --version  the system's version\n";
} // namespace

int main(int argc, char** argv) {
    if (auto st = kvt::exit_status(kvt::first_option(argc, argv, usage))) return *st;
    if (argc >= 2 && std::strcmp(argv[1], "run") == 0)
        return kvt::board::run_mode(argc - 1, argv + 1, stdout, stderr);
    if (argc >= 2 && std::strcmp(argv[1], "serve") == 0)
        return kvt::board::serve_mode(argc - 1, argv + 1, stderr);
    std::fputs(usage, stderr);
    return 1;
}
