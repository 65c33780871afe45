// The files of one disassembly: the image read from the host, the .SRC
// written beside the others of the system, and the listing, object and
// error list that CROSSASM will write next to it.
//
// The input is never written over, not even later by CROSSASM (an image
// named NAME.OBJ beside NAME.SRC would be replaced by the object file),
// whatever --force says; without --force nothing that exists is replaced.
// The .SRC is written whole under a temporary name and then put in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvt::dis11 {

struct Request {
    std::string input;             // host path of the image
    std::string out;               // host path of the .SRC; empty: NAME.SRC in out_dir
    std::string out_dir;           // directory of the default output ("" = current)
    std::vector<uint16_t> entries; // code entry points besides the vectors
    bool force = false;            // replace what exists (never the input)
};

struct Outcome {
    int status = 0;                // 0 done, 1 unusable request or input file, 2 a damaged image
    std::vector<std::string> msgs; // messages in capitals, one a line
    std::string src;               // host path written (status 0)
};

Outcome disassemble_file(const Request& rq);

} // namespace kvt::dis11
