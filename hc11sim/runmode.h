// The `run` mode of hc11sim: load an object file, run it headless, print
// the final state.
#pragma once

#include <cstdio>

namespace kvt::board {

// argv[0] is "run"; prints to `out`, messages to `err`. Returns the exit
// status: 0 after a run, 1 on a bad command line or unreadable input.
int run_mode(int argc, char** argv, std::FILE* out, std::FILE* err);

} // namespace kvt::board
