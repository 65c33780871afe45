// One run of OBJCONV: read an image file of any of the three kinds, write it
// in the kind asked for. Used by the program and its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "objconv/image.h"

namespace kvt::objconv {

enum class OutFormat { s19, hex, bin, obj };

struct Request {
    std::string input;                // host path of the file to convert
    std::string out;                  // host path of the output; empty: beside the input
    std::optional<OutFormat> format;  // empty: S19 for an object file, else an object file
    uint8_t fill = 0xFF;              // binary output: value of the gaps
    std::optional<uint16_t> start;    // S19/HEX output: start address (else the input's; S19: else 0)
    int srec_type = 1;                // S-record output: data records S1, S2 or S3
    std::optional<uint32_t> reclen;   // data bytes per S-record or HEX record (else 32, 16)
    bool force = false;               // an existing object file may be replaced
    std::string header;               // S0 header text; empty: the output's file name
};

struct Outcome {
    int status = 0;                   // 0 done, 1 unusable input or output, 2 errors in the input
    std::vector<std::string> msgs;    // what happened, in capitals, one line each
    std::string written;              // host path of the file written, or empty
};

Outcome convert_file(const Request& rq);

// The output path beside `input` for `f` (S-records of `srec_type`): its
// extension replaced (in capitals unless the input's file name has
// lower-case letters). convert_file then takes a host file that the name
// matches by the DOS rule: the name in capitals, else the one case-blind match.
std::string beside(const std::string& input, OutFormat f, int srec_type = 1);

} // namespace kvt::objconv
