// Reading an image file from the host: a regular file of at most the
// system's image input size, read whole, then parsed as S-records, Intel
// HEX or an object file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objconv/image.h"

namespace kvt::objconv {

// The bytes of the regular file `path` (at most image_input_max). False with
// the reason in capitals in `why` ("NOT A FILE", "LARGER THAN 16 MB").
bool read_input_bytes(const std::string& path, std::vector<uint8_t>& out, std::string& why);

// What reading an image file came to.
enum class ImageRead {
    ok,       // `img` holds it
    unusable, // the file cannot be read (`why`)
    damaged,  // it was read but a record is wrong (`err`)
};

ImageRead read_image_file(const std::string& path, Image& img, std::string& why, ReadError& err,
                          Format* found = nullptr);

} // namespace kvt::objconv
