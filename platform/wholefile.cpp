// Whole-file output through a temporary file and a rename.
#include "platform/wholefile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/signals.h"

namespace kvt {

namespace {

bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

mode_t new_file_mode() {
    mode_t m = ::umask(0);
    ::umask(m);
    return 0666 & ~m;
}

// Puts `tmp` in place of `path` without replacing a file that exists.
bool place_new(const std::string& tmp, const std::string& path) {
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a hard link fails the
    // same way when the name exists.
    if (::link(tmp.c_str(), path.c_str()) != 0) return false;
    ::unlink(tmp.c_str());
    return true;
}

} // namespace

constexpr size_t piece = 1 << 16; // bytes gathered before a write

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
}

bool PendingFile::begin(const std::string& path) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
    tmp_.clear();
    buf_.clear();
    err_ = 0;
    path_ = path;
    struct stat st{};
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : new_file_mode();
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    tmp_ = tmp;
    fd_ = fd;
    if (::fchmod(fd, mode) != 0) {
        err_ = errno;
        return false;
    }
    return true;
}

bool PendingFile::drain() {
    if (err_ == 0 && !buf_.empty() && !write_all(fd_, buf_.data(), buf_.size())) err_ = errno;
    buf_.clear();
    errno = err_;
    return err_ == 0;
}

bool PendingFile::append(const void* p, size_t n) {
    if (fd_ < 0 || err_) {
        errno = fd_ < 0 ? EBADF : err_;
        return false;
    }
    const uint8_t* b = static_cast<const uint8_t*>(p);
    if (buf_.size() + n > piece && !drain()) return false;
    if (n >= piece) {
        if (!write_all(fd_, b, n)) {
            err_ = errno;
            return false;
        }
        return true;
    }
    buf_.insert(buf_.end(), b, b + n);
    return true;
}

bool PendingFile::finish() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    bool ok = drain() && ::fsync(fd_) == 0;
    int saved = errno;
    if (::close(fd_) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    fd_ = -1;
    errno = saved;
    return ok;
}

bool PendingFile::write(const std::string& path, std::span<const uint8_t> bytes) {
    if (!begin(path)) return false;
    bool ok = write_all(fd_, bytes.data(), bytes.size());
    if (!ok) err_ = errno;
    return finish() && ok;
}

bool PendingFile::commit(Replace how) {
    if (tmp_.empty() || fd_ >= 0 || err_) {
        errno = err_ ? err_ : EINVAL;
        return false;
    }
    bool ok = how == Replace::yes ? ::rename(tmp_.c_str(), path_.c_str()) == 0 : place_new(tmp_, path_);
    if (ok) tmp_.clear();
    return ok;
}

bool write_whole(const std::string& path, std::span<const uint8_t> bytes, Replace how) {
    struct stat st{};
    if (how == Replace::no && ::lstat(path.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    signals::Hold hold; // an ending signal waits until the file is in place
    PendingFile f;
    return f.write(path, bytes) && f.commit(how);
}

} // namespace kvt
