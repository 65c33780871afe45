// DOS-style file streams: buffering, text-mode translation and positions in
// file bytes on top of a POSIX descriptor.
#include "platform/dosfile.h"
#include "platform/dospath.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kvt {

DosFile::~DosFile() { close(); }

DosFile::DosFile(DosFile&& o) noexcept { *this = std::move(o); }

DosFile& DosFile::operator=(DosFile&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        path_ = std::move(o.path_);
        mode_str_ = std::move(o.mode_str_);
        text_ = o.text_;
        can_read_ = o.can_read_;
        can_write_ = o.can_write_;
        append_ = o.append_;
        buf_ = o.buf_;
        size_ = o.size_;
        own_ = std::move(o.own_);
        mode_ = o.mode_;
        base_ = o.base_;
        rpos_ = o.rpos_;
        rend_ = o.rend_;
        wlen_ = o.wlen_;
        pushed_ = o.pushed_;
        lastraw_ = o.lastraw_;
        eof_ = o.eof_;
        err_ = o.err_;
        errno_ = o.errno_;
        budget_ = o.budget_;
        o.fd_ = -1;
        o.reset();
    }
    return *this;
}

void DosFile::reset() {
    fd_ = -1;
    path_.clear();
    text_ = true;
    can_read_ = can_write_ = append_ = false;
    buf_ = nullptr;
    size_ = 0;
    own_.reset();
    mode_ = Mode::idle;
    base_ = 0;
    rpos_ = rend_ = wlen_ = 0;
    pushed_ = -1;
    lastraw_ = 0;
    eof_ = err_ = false;
    errno_ = 0;
    budget_ = -1;
}

bool DosFile::open(const std::string& host_path, std::string_view mode, char* buf, size_t size) {
    close();
    if (mode.empty()) {
        errno = EINVAL;
        return false;
    }
    bool plus = mode.find('+') != std::string_view::npos;
    // "x": only a new file, never through a link (O_EXCL, O_NOFOLLOW).
    bool excl = mode[0] == 'w' && mode.find('x') != std::string_view::npos;
    bool bin = mode.find('b') != std::string_view::npos;
    int flags = 0;
    switch (mode[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return false;
    }
    // A file without write permission bits is read-only, whoever runs the
    // program (root too): it is opened for writing only when this open
    // creates it, and it is cut only after that check.
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    int fd = -1;
    bool created = false;
    if (excl) {
        fd = ::open(host_path.c_str(), flags | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        created = fd >= 0;
    } else {
        fd = ::open(host_path.c_str(), (flags & ~(O_CREAT | O_TRUNC)) | O_CLOEXEC);
    }
    if (fd < 0 && !excl && errno == ENOENT && (flags & O_CREAT)) {
        fd = ::open(host_path.c_str(), flags | O_EXCL | O_CLOEXEC, 0666);
        created = fd >= 0;
    }
    if (fd < 0) return false;
    struct stat sb;
    if (fstat(fd, &sb) == 0 && S_ISDIR(sb.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    if (writing && !created && S_ISREG(sb.st_mode) && (sb.st_mode & 0222) == 0) {
        ::close(fd);
        errno = EACCES;
        return false;
    }
    if ((flags & O_TRUNC) && !created && ::ftruncate(fd, 0) != 0 && S_ISREG(sb.st_mode)) {
        int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    fd_ = fd;
    path_ = host_path;
    // Reopened, a stream that created or emptied its file must not do so again.
    mode_str_ = mode[0] == 'w' ? (plus ? "r+" : "r") : std::string(mode.substr(0, 1)) + (plus ? "+" : "");
    if (bin) mode_str_ += "b";
    text_ = !bin;
    can_read_ = mode[0] == 'r' || plus;
    can_write_ = mode[0] != 'r' || plus;
    append_ = mode[0] == 'a';
    if (buf) {
        buf_ = buf;
        size_ = size ? size : 1;
    } else {
        size_ = size ? size : default_buffer;
        own_ = std::make_unique<char[]>(size_);
        buf_ = own_.get();
    }
    if (size_ < 2) { // text reading needs room for a CR and the byte after it
        own_ = std::make_unique<char[]>(2);
        buf_ = own_.get();
        size_ = 2;
    }
    mode_ = Mode::idle;
    base_ = 0;
    return true;
}

bool DosFile::reopen(const std::string& host_path) {
    std::string path = host_path; // may be path_ itself, which the close clears
    std::string mode = mode_str_;
    char* buf = own_ ? nullptr : buf_;
    size_t size = size_;
    bool bin = !text_;
    if (!open(path, mode, buf, size)) return false;
    if (bin) text_ = false;
    return true;
}

int DosFile::close() {
    if (fd_ < 0) {
        reset(); // a stream used while closed may hold error and end flags
        return 0;
    }
    int r = flush();
    if (::close(fd_) != 0 && r == 0) {
        errno_ = errno;
        r = eof_char;
    }
    fd_ = -1;
    reset();
    return r;
}

// Reading ------------------------------------------------------------------

bool DosFile::to_reading() {
    if (fd_ < 0 || !can_read_) {
        err_ = true;
        errno_ = EBADF;
        return false;
    }
    if (mode_ == Mode::writing) {
        if (flush() != 0) return false;
    }
    if (mode_ != Mode::reading) {
        // idle: base_ is the current offset of the stream; reads are
        // positioned, so the descriptor's own offset does not matter.
        rpos_ = rend_ = 0;
        mode_ = Mode::reading;
    }
    return true;
}

int DosFile::fill(size_t keep) {
    // Keep the last `keep` unread bytes at the front of the buffer.
    size_t start = rend_ - keep;
    if (keep && start) std::memmove(buf_, buf_ + start, keep);
    base_ += static_cast<long long>(start);
    rpos_ = 0;
    rend_ = keep;
    for (;;) {
        ssize_t n = ::pread(fd_, buf_ + keep, size_ - keep, static_cast<off_t>(base_ + static_cast<long long>(keep)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err_ = true;
            errno_ = errno;
            return -1;
        }
        rend_ = keep + static_cast<size_t>(n);
        return static_cast<int>(n);
    }
}

int DosFile::slow_getc() {
    if (pushed_ >= 0) {
        int c = pushed_;
        pushed_ = -1;
        lastraw_ = 0;
        return c;
    }
    if (!to_reading()) return eof_char;
    if (rpos_ == rend_) {
        if (fill(0) <= 0) {
            if (!err_) eof_ = true;
            return eof_char;
        }
    }
    unsigned char c = static_cast<unsigned char>(buf_[rpos_]);
    if (text_) {
        if (c == 0x1A) { // Ctrl+Z ends the text; the stream stays on it
            eof_ = true;
            return eof_char;
        }
        if (c == '\r') {
            if (rpos_ + 1 == rend_) {
                if (fill(1) < 0) return eof_char;
            }
            if (rpos_ + 1 < rend_ && buf_[rpos_ + 1] == '\n') {
                rpos_ += 2;
                lastraw_ = 2;
                return '\n';
            }
        }
    }
    ++rpos_;
    lastraw_ = 1;
    return c;
}

int DosFile::ungetc(int c) {
    if (c == eof_char || fd_ < 0) return eof_char;
    eof_ = false;
    if (mode_ == Mode::reading && pushed_ < 0 && lastraw_ > 0 &&
        rpos_ >= static_cast<size_t>(lastraw_)) {
        size_t at = rpos_ - static_cast<size_t>(lastraw_);
        int was = lastraw_ == 2 ? '\n' : static_cast<unsigned char>(buf_[at]);
        if (was == (c & 0xFF)) {
            rpos_ = at;
            lastraw_ = 0;
            return c;
        }
    }
    if (pushed_ >= 0) return eof_char;
    pushed_ = c & 0xFF;
    return c;
}

char* DosFile::gets(char* s, int n) {
    if (n <= 0) return nullptr;
    int i = 0;
    while (i < n - 1) {
        int c = getc();
        if (c == eof_char) break;
        s[i++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    s[i] = '\0';
    return i ? s : nullptr;
}

size_t DosFile::read(void* p, size_t n) {
    char* d = static_cast<char*>(p);
    size_t i = 0;
    if (!text_ && pushed_ < 0) {
        if (!to_reading()) return 0;
        while (i < n) {
            if (rpos_ == rend_ && fill(0) <= 0) {
                if (!err_) eof_ = true;
                break;
            }
            size_t k = std::min(n - i, rend_ - rpos_);
            std::memcpy(d + i, buf_ + rpos_, k);
            rpos_ += k;
            i += k;
        }
        lastraw_ = 0;
        return i;
    }
    while (i < n) {
        int c = getc();
        if (c == eof_char) break;
        d[i++] = static_cast<char>(c);
    }
    return i;
}

bool DosFile::read_rest(std::string& out, size_t max) {
    char buf[4096];
    for (size_t room = max;;) {
        // One character past `max` tells a longer file.
        size_t want = room < sizeof buf ? room + 1 : sizeof buf;
        size_t n = read(buf, want);
        size_t keep = n < room ? n : room;
        out.append(buf, keep);
        room -= keep;
        if (n > keep) return false;
        if (n < want) return true;
    }
}

// Writing ------------------------------------------------------------------

bool DosFile::to_writing() {
    if (fd_ < 0 || !can_write_) {
        err_ = true;
        errno_ = EBADF;
        return false;
    }
    if (mode_ == Mode::reading) {
        base_ = tell();
        pushed_ = -1;
        rpos_ = rend_ = 0;
        mode_ = Mode::idle;
    }
    if (mode_ == Mode::idle) {
        if (append_) {
            off_t e = lseek(fd_, 0, SEEK_END);
            if (e >= 0) base_ = e;
        }
        wlen_ = 0;
        mode_ = Mode::writing;
    }
    return true;
}

size_t DosFile::put_raw(const char* p, size_t n) {
    size_t done = 0;
    while (done < n) {
        if (wlen_ == size_) {
            if (flush() != 0) return done;
            mode_ = Mode::writing;
        }
        size_t k = std::min(n - done, size_ - wlen_);
        std::memcpy(buf_ + wlen_, p + done, k);
        wlen_ += k;
        done += k;
    }
    return done;
}

size_t DosFile::write(const void* p, size_t n) {
    if (!to_writing()) return 0;
    const char* s = static_cast<const char*>(p);
    if (!text_) return put_raw(s, n);
    size_t done = 0;
    while (done < n) {
        const void* lf = std::memchr(s + done, '\n', n - done);
        size_t k = lf ? static_cast<size_t>(static_cast<const char*>(lf) - (s + done)) : n - done;
        if (put_raw(s + done, k) != k) return done;
        done += k;
        if (lf) {
            if (put_raw("\r\n", 2) != 2) return done;
            ++done;
        }
    }
    return done;
}

int DosFile::putc(int c) {
    char ch = static_cast<char>(c);
    return write(&ch, 1) == 1 ? (c & 0xFF) : eof_char;
}

int DosFile::puts(std::string_view s) {
    return write(s.data(), s.size()) == s.size() ? 0 : eof_char;
}

int DosFile::printf(const char* fmt, ...) {
    char small[256];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) return -1;
    if (static_cast<size_t>(n) < sizeof small)
        return write(small, static_cast<size_t>(n)) == static_cast<size_t>(n) ? n : -1;
    std::vector<char> big(static_cast<size_t>(n) + 1);
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    return write(big.data(), static_cast<size_t>(n)) == static_cast<size_t>(n) ? n : -1;
}

int DosFile::flush() {
    if (fd_ < 0) return eof_char;
    if (mode_ != Mode::writing) return 0;
    size_t off = 0;
    int r = 0;
    // Appends go to the end; other writes go where the buffer belongs, with
    // one positioned write each (no seek of the descriptor).
    if (append_) {
        off_t at = lseek(fd_, 0, SEEK_END);
        if (at < 0) {
            errno_ = errno;
            r = eof_char;
        } else {
            base_ = at;
        }
    }
    while (r == 0 && off < wlen_) {
        size_t want = wlen_ - off;
        if (budget_ >= 0 && static_cast<long long>(want) > budget_) want = static_cast<size_t>(budget_);
        ssize_t n = want ? ::pwrite(fd_, buf_ + off, want, static_cast<off_t>(base_) + static_cast<off_t>(off)) : -1;
        if (n < 0 && want && errno == EINTR) continue;
        if (n <= 0) {
            errno_ = want ? (n < 0 ? errno : ENOSPC) : ENOSPC;
            r = eof_char;
            break;
        }
        if (budget_ >= 0) budget_ -= n;
        off += static_cast<size_t>(n);
    }
    // What was written moves the position; a failed rest is dropped, like the
    // C library does, and the error flag stays set.
    base_ += static_cast<long long>(off);
    wlen_ = 0;
    mode_ = Mode::idle;
    if (r != 0) err_ = true;
    return r;
}

// Positions ----------------------------------------------------------------

long long DosFile::tell() const {
    if (fd_ < 0) return -1;
    switch (mode_) {
    case Mode::reading: {
        long long t = base_ + static_cast<long long>(rpos_);
        return pushed_ >= 0 && t > 0 ? t - 1 : t;
    }
    case Mode::writing: return base_ + static_cast<long long>(wlen_);
    case Mode::idle: break;
    }
    return base_;
}

int DosFile::seek(long long off, int whence) {
    if (fd_ < 0) return -1;
    long long target = off;
    if (whence == 1) target = tell() + off;
    else if (whence == 2) target = length() + off;
    if (target < 0) {
        errno_ = EINVAL;
        return -1;
    }
    if (mode_ == Mode::writing && flush() != 0) return -1;
    eof_ = false;
    pushed_ = -1;
    lastraw_ = 0;
    if (mode_ == Mode::reading && target >= base_ && target <= base_ + static_cast<long long>(rend_)) {
        rpos_ = static_cast<size_t>(target - base_);
        return 0;
    }
    mode_ = Mode::idle;
    rpos_ = rend_ = 0;
    base_ = target;
    return 0;
}

void DosFile::invalidate() {
    if (fd_ < 0) return;
    long long here = tell();
    if (mode_ == Mode::writing) flush();
    mode_ = Mode::idle;
    rpos_ = rend_ = 0;
    pushed_ = -1;
    lastraw_ = 0;
    base_ = here;
}

void DosFile::set_binary(bool b) {
    if (mode_ == Mode::writing) flush();
    pushed_ = -1;
    lastraw_ = 0;
    text_ = !b;
}

long long DosFile::length() {
    if (fd_ < 0) return -1;
    if (mode_ == Mode::writing && flush() != 0) return -1;
    struct stat sb;
    if (fstat(fd_, &sb) != 0) {
        errno_ = errno;
        return -1;
    }
    return sb.st_size;
}

int DosFile::chsize(long long size) {
    if (fd_ < 0) return -1;
    if (mode_ == Mode::writing && flush() != 0) return -1;
    if (mode_ == Mode::reading) { // the buffer may hold bytes that are cut away
        base_ = tell();
        mode_ = Mode::idle;
        rpos_ = rend_ = 0;
        pushed_ = -1;
    }
    if (ftruncate(fd_, size) != 0) {
        errno_ = errno;
        return -1;
    }
    return 0;
}

bool remove_file(const std::string& host_path) { return ::unlink(host_path.c_str()) == 0; }

bool file_exists(const std::string& host_path) {
    struct stat sb;
    return ::stat(host_path.c_str(), &sb) == 0;
}

bool dos_open(DosFile& f, const DosFs& fs, std::string_view dospath, std::string_view mode,
              char* buf, size_t size) {
    bool create = !mode.empty() && mode[0] != 'r';
    std::optional<std::string> host = fs.to_host(dospath, create);
    if (!host) return false;
    return f.open(*host, mode, buf, size);
}

} // namespace kvt
