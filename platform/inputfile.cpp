// Bounded reading of command-line input files.
#include "platform/inputfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvt {

namespace {

struct Fd {
    int fd;
    ~Fd() { if (fd >= 0) ::close(fd); }
};

// The one reader behind both kinds of buffer.
template <class Buf> InputRead read_whole(const std::string& path, Buf& out, std::string& why, InputLimit limit) {
    out.clear();
    // Non-blocking open: a FIFO without a writer must not hold the program.
    Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (f.fd < 0) {
        why = std::strerror(errno);
        return InputRead::cannot_open;
    }
    struct stat st{};
    if (::fstat(f.fd, &st) != 0) {
        why = std::strerror(errno);
        return InputRead::read_error;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "is not a regular file";
        return InputRead::not_regular;
    }
    if (st.st_size < 0 || (limit == InputLimit::image && uint64_t(st.st_size) > max_input_bytes)) {
        why = std::string("is larger than ") + image_input_max_text;
        return InputRead::too_large;
    }
    out.resize(size_t(st.st_size));
    size_t got = 0;
    for (;;) {
        // One byte past the size tells a file that grew while read.
        char extra;
        void* dst = got < out.size() ? static_cast<void*>(out.data() + got) : &extra;
        size_t want = got < out.size() ? out.size() - got : 1;
        ssize_t r = ::read(f.fd, dst, want);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            why = std::strerror(errno);
            out.clear();
            return InputRead::read_error;
        }
        if (r == 0) break;
        if (got >= out.size()) {
            why = "changed while it was read";
            out.clear();
            return InputRead::read_error;
        }
        got += size_t(r);
    }
    if (got != out.size()) {
        why = "changed while it was read";
        out.clear();
        return InputRead::read_error;
    }
    return InputRead::done;
}

} // namespace

InputRead read_input_file(const std::string& path, std::vector<uint8_t>& out, std::string& why, InputLimit limit) {
    return read_whole(path, out, why, limit);
}

InputRead read_input_file(const std::string& path, std::string& out, std::string& why, InputLimit limit) {
    return read_whole(path, out, why, limit);
}

} // namespace kvt
