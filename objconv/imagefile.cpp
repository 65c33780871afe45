// Image files from the host: size and kind checked before anything is parsed.
#include "objconv/imagefile.h"

#include "objconv/recordio.h"
#include "platform/inputfile.h"
#include "platform/upper.h"

namespace kvt::objconv {

bool read_input_bytes(const std::string& path, std::vector<uint8_t>& out, std::string& why) {
    switch (kvt::read_input_file(path, out, why)) {
    case InputRead::done: return true;
    case InputRead::not_regular: why = "NOT A FILE"; return false;
    case InputRead::too_large: why = std::string("LARGER THAN ") + image_input_max_text; return false;
    case InputRead::cannot_open:
    case InputRead::read_error: why = to_upper(why); return false;
    }
    return false;
}

ImageRead read_image_file(const std::string& path, Image& img, std::string& why, ReadError& err, Format* found) {
    std::vector<uint8_t> file;
    if (!read_input_bytes(path, file, why)) return ImageRead::unusable;
    return read_any(file, img, err, found) ? ImageRead::ok : ImageRead::damaged;
}

} // namespace kvt::objconv
