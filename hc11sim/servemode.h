// The `serve` mode of hc11sim: the simulated board with its monitor on a
// serial link, for TARGLINK or any host that speaks the board's protocol.
#pragma once

#include <cstdio>

namespace kvt::board {

// argv[0] is "serve". Messages go to `err`. Returns the exit status: 0
// when the link ended normally, 1 on a bad command line or a link that
// cannot be opened.
int serve_mode(int argc, char** argv, std::FILE* err);

} // namespace kvt::board
