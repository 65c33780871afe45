// Image files from the host: size and kind checked before anything is parsed.
#include "objconv/imagefile.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/limits.h"

namespace kvt::objconv {

namespace {
std::string capitals(const char* s) {
    std::string t = s;
    for (char& c : t) c = char(std::toupper(static_cast<unsigned char>(c)));
    return t;
}
} // namespace

bool read_input_file(const std::string& path, std::vector<uint8_t>& out, std::string& why) {
    // Non-blocking, so that a FIFO given by mistake cannot hold the program.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = capitals(std::strerror(errno));
        return false;
    }
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) why = capitals(std::strerror(errno));
    else if (!S_ISREG(st.st_mode)) {
        why = "NOT A FILE";
        ok = false;
    } else if (st.st_size > image_input_max) {
        why = std::string("LARGER THAN ") + image_input_max_text;
        ok = false;
    }
    if (ok) {
        out.resize(size_t(st.st_size));
        size_t got = 0;
        while (ok && got < out.size()) {
            ssize_t r = ::read(fd, out.data() + got, out.size() - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                why = r < 0 ? capitals(std::strerror(errno)) : "FILE CHANGED WHILE READ";
                ok = false;
            } else got += size_t(r);
        }
    }
    ::close(fd);
    return ok;
}

ImageRead read_image_file(const std::string& path, Image& img, std::string& why, ReadError& err, Format* found) {
    std::vector<uint8_t> file;
    if (!read_input_file(path, file, why)) return ImageRead::unusable;
    return read_any(file, img, err, found) ? ImageRead::ok : ImageRead::damaged;
}

} // namespace kvt::objconv
