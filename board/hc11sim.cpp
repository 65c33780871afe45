// hc11sim: the simulated 68HC11 target board. The first argument names the
// mode; `run` executes an object file headless, `serve` puts the board
// with its monitor on a serial link.
#include <cstdio>
#include <cstring>

#include "board/runmode.h"
#include "board/servemode.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "run") == 0)
        return kvt::board::run_mode(argc - 1, argv + 1, stdout, stderr);
    if (argc >= 2 && std::strcmp(argv[1], "serve") == 0)
        return kvt::board::serve_mode(argc - 1, argv + 1, stderr);
    std::fprintf(stderr, "usage: hc11sim run PROG.OBJ [options]   (hc11sim run --help)\n"
                         "       hc11sim serve --listen HOST:PORT | --stdio | --device PATH [options]\n");
    return 1;
}
