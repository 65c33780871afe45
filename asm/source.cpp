// Reading the source: whole buffers by positioned reads, line ends found by
// memchr, each line's text copied once into a fixed buffer.
#include "asm/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/limits.h"

namespace kvt::asm11 {

SrcReader::~SrcReader() { close(); }

bool SrcReader::open(const std::string& host_path, size_t bufsize) {
    close();
    // Room for a whole line of line_max characters and its line end, so
    // that only a line too long runs past the buffer.
    bufsize = std::max(bufsize, min_buffer);
    buf_.reset(new (std::nothrow) char[bufsize]);
    if (!buf_) {
        errno = ENOMEM;
        return false;
    }
    fd_ = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ >= 0 && fstat(fd_, &st) == 0 && (S_ISDIR(st.st_mode) || st.st_size >= text_file_limit)) {
        ::close(fd_);
        fd_ = -1;
        errno = S_ISDIR(st.st_mode) ? EISDIR : EFBIG; // offsets are 32-bit
    }
    if (fd_ < 0) {
        buf_.reset();
        return false;
    }
    size_ = bufsize;
    base_ = 0;
    rpos_ = rend_ = 0;
    end_ = false;
    errno_ = 0;
    return true;
}

void SrcReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buf_.reset();
}

bool SrcReader::fill() {
    if (end_ || fd_ < 0) return false;
    // Keep the unread bytes at the front.
    if (rpos_ > 0) {
        std::memmove(buf_.get(), buf_.get() + rpos_, rend_ - rpos_);
        base_ += rpos_;
        rend_ -= rpos_;
        rpos_ = 0;
    }
    if (rend_ == size_) return false;
    ssize_t n;
    do {
        n = ::pread(fd_, buf_.get() + rend_, size_ - rend_, static_cast<off_t>(base_ + rend_));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        if (n < 0) errno_ = errno;
        end_ = true;
        return false;
    }
    // A Ctrl+Z ends the text: nothing after it is read.
    if (const void* z = std::memchr(buf_.get() + rend_, 0x1A, static_cast<size_t>(n))) {
        rend_ = static_cast<size_t>(static_cast<const char*>(z) - buf_.get());
        end_ = true;
    } else {
        rend_ += static_cast<size_t>(n);
    }
    return true;
}

std::string_view SrcReader::buffered(uint32_t pos, size_t max) const {
    if (!buf_ || pos < base_ || pos >= base_ + rend_) return {};
    size_t at = static_cast<size_t>(pos - base_);
    return std::string_view(buf_.get() + at, std::min(max, rend_ - at));
}

void SrcReader::seek(uint32_t pos) {
    if (pos >= base_ && pos <= base_ + rend_) {
        rpos_ = static_cast<size_t>(pos - base_);
        return;
    }
    base_ = pos;
    rpos_ = rend_ = 0;
    end_ = false;
}

bool SrcReader::next(SrcLine& l) {
    if (rpos_ == rend_ && !fill()) return false;
    const char* nl;
    for (;;) {
        nl = static_cast<const char*>(std::memchr(buf_.get() + rpos_, '\n', rend_ - rpos_));
        if (nl || end_) break;
        if (!fill() && !end_) break; // the buffer holds one unfinished line
    }
    const char* s = buf_.get() + rpos_;
    l.pos = static_cast<uint32_t>(base_ + rpos_);
    size_t len;
    if (nl) {
        len = static_cast<size_t>(nl - s);
        if (len > 0 && s[len - 1] == '\r') --len;
    } else {
        len = rend_ - rpos_;
    }
    // The text: up to the first NUL, at most line_max characters, copied
    // whole; then its TABs, rare in a source, become spaces.
    size_t k = len < line_max ? len : line_max;
    if (const void* z = std::memchr(s, '\0', k)) k = static_cast<size_t>(static_cast<const char*>(z) - s);
    std::memcpy(text_, s, k);
    for (char* t = text_; (t = static_cast<char*>(std::memchr(t, '\t', static_cast<size_t>(text_ + k - t)))); ) *t++ = ' ';
    text_[k] = '\0';
    l.text = std::string_view(text_, k);
    l.length = len;
    l.toolong = len > line_max;
    if (nl) {
        rpos_ = static_cast<size_t>(nl - buf_.get()) + 1;
    } else if (end_) {
        rpos_ = rend_;
    } else {
        skip_long_line(l);
    }
    return true;
}

// A line longer than the whole buffer: read on to its line end, counting.
void SrcReader::skip_long_line(SrcLine& l) {
    uint64_t start = l.pos;
    for (;;) {
        bool cr = rend_ > 0 && buf_[rend_ - 1] == '\r'; // the byte before the next read
        rpos_ = rend_;
        if (!fill()) {
            l.length = static_cast<size_t>(base_ + rend_ - start);
            l.toolong = l.length > line_max;
            return;
        }
        if (const void* e = std::memchr(buf_.get(), '\n', rend_)) {
            size_t at = static_cast<size_t>(static_cast<const char*>(e) - buf_.get());
            l.length = static_cast<size_t>(base_ + at - start);
            if (at > 0 ? buf_[at - 1] == '\r' : cr) --l.length;
            l.toolong = l.length > line_max;
            rpos_ = at + 1;
            return;
        }
    }
}

} // namespace kvt::asm11
