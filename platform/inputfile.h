// Input files named on a command line (programs, memory maps, stimuli,
// images to convert, sources to translate): read whole, and only when they
// are regular files (images of at most `max_input_bytes`), so a device, a
// FIFO or a huge image is refused with a reason instead of blocking the
// program or filling its memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/limits.h"

namespace kvt {

// The largest input file read: the limit of every image input.
constexpr size_t max_input_bytes = size_t(image_input_max);

enum class InputRead : uint8_t {
    done,        // `out` holds the whole file
    cannot_open, // see errno's text in `why`
    not_regular, // a directory, device, FIFO or socket
    too_large,   // more than max_input_bytes
    read_error,  // a read failed or the file changed size while read
};

// How large an input may be.
enum class InputLimit : uint8_t {
    image, // at most max_input_bytes (every image input)
    none,  // any size (a source to translate)
};

// Reads `path` into `out`; on failure `why` says why in lower case
// ("is not a regular file", "is larger than 16 MB", an errno text).
InputRead read_input_file(const std::string& path, std::vector<uint8_t>& out, std::string& why,
                          InputLimit limit = InputLimit::image);
InputRead read_input_file(const std::string& path, std::string& out, std::string& why,
                          InputLimit limit = InputLimit::image);

} // namespace kvt
