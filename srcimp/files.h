// The files of one import: the input as the host names it, the .SRC and its
// report NAME.IMP, and the listing, object and error list that CROSSASM will
// write beside the .SRC.
//
// The input is never written over: not by SRCIMP, and not later by CROSSASM
// (a source named NAME.ASM beside NAME.SRC would be replaced by the
// listing), whatever --force says. Without --force nothing that exists is
// replaced: the .SRC, the .IMP, and the .ASM, .OBJ and .ERR beside them.
// Both files are written in full under temporary names and then put in
// place, so an interrupted or failed import leaves no partial file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvt::srcimp {

struct Request {
    std::string input;   // host path of the source to import
    std::string out;     // host path of the .SRC; empty: NAME.SRC in out_dir
    std::string out_dir; // directory for the default output ("" = current)
    bool force = false;  // replace what exists (never the input)
};

struct Outcome {
    int status = 0;                  // 0 done, 1 unusable request, 2 errors in the input
    std::vector<std::string> msgs;   // messages in capitals, one a line
    std::string src, imp;            // host paths written (status 0)
};

Outcome import_file(const Request& rq);

} // namespace kvt::srcimp
