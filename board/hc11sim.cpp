// hc11sim: the simulated 68HC11 target board. The first argument names the
// mode; `run` executes an object file headless.
#include <cstdio>
#include <cstring>

#include "board/runmode.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "run") == 0)
        return kvt::board::run_mode(argc - 1, argv + 1, stdout, stderr);
    std::fprintf(stderr, "usage: hc11sim run PROG.OBJ [options]   (hc11sim run --help)\n");
    return 1;
}
