// DIS11: a 68HC11 memory image back to a source that CROSSASM assembles to
// the same bytes at the same addresses. Code is followed from the entry
// points and from the vectors the image holds; what is not reached is data
// (FCB, FCC for text); every target inside the image gets a label, every
// one outside an EQU.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objconv/image.h"

namespace kvt::dis11 {

struct Options {
    std::vector<uint16_t> entries; // code starts given by the user, besides the vectors
    std::string name;              // the image's name, for the header comment
};

struct Source {
    std::vector<std::string> lines; // the source, without line ends
    uint32_t code_bytes = 0;        // bytes shown as instructions
    uint32_t data_bytes = 0;        // bytes shown as FCB, FCC or FDB
    uint32_t insns = 0;             // instructions
    uint32_t labels = 0;            // labels placed on lines
    uint32_t equs = 0;              // EQU lines for targets off a line start
};

Source disassemble(const objconv::Image& img, const Options& opt);

} // namespace kvt::dis11
