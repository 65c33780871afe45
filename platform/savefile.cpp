// The safe save: TEMP2 and the journal beside the file, the overwrite in
// place, the completion of interrupted saves when a file is opened, and
// the recovery files of saves that cannot complete.
#include "platform/savefile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <string_view>
#include <unistd.h>

#include "platform/hostpath.h"

namespace kvt {

namespace {

constexpr const char* magic = "KVT SAVE JOURNAL 2";
constexpr size_t chunk = 65536;        // bytes per read and write of the copies
constexpr uint64_t min_block = 512;    // smallest block of the old range's hashes
constexpr uint64_t max_blocks = 4096;  // the journal holds at most this many hashes

// A 64-bit hash of a byte stream, the same however the stream is cut.
struct Hash {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    uint64_t w = 0;   // bytes of the word being filled
    int k = 0;        // how many
    uint64_t n = 0;   // bytes in all
    void mix(uint64_t x) {
        h ^= x;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    void add(const char* p, size_t len) {
        n += len;
        size_t i = 0;
        for (; i < len && k; ++i) byte(static_cast<unsigned char>(p[i]));
        for (; i + 8 <= len; i += 8) {
            uint64_t x;
            std::memcpy(&x, p + i, 8);
            mix(x);
        }
        for (; i < len; ++i) byte(static_cast<unsigned char>(p[i]));
    }
    void byte(unsigned char c) {
        w |= static_cast<uint64_t>(c) << (8 * k);
        if (++k == 8) {
            mix(w);
            w = 0;
            k = 0;
        }
    }
    uint64_t value() const {
        Hash c = *this;
        c.mix(c.w);
        c.mix(c.n);
        return c.h;
    }
};

uint64_t hash_of(const std::string& s) {
    Hash h;
    h.add(s.data(), s.size());
    return h.value();
}

// One I/O step of a save: the test hook may strike here.
bool step() {
    SaveFaults& f = save_faults();
    long n = f.steps++;
    if (f.at < 0 || n < f.at || n >= f.at + (f.signal ? 1 : f.count)) return true;
    if (f.signal) {
        ::raise(f.signal);
        return true;
    }
    errno = ENOSPC;
    return false;
}

bool pwrite_all(int fd, const char* p, size_t n, uint64_t off) {
    while (n) {
        if (!step()) return false;
        ssize_t k = ::pwrite(fd, p, n, static_cast<off_t>(off));
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (k == 0) {
            errno = EIO;
            return false;
        }
        p += k;
        n -= static_cast<size_t>(k);
        off += static_cast<uint64_t>(k);
    }
    return true;
}

ssize_t pread_full(int fd, char* p, size_t n, uint64_t off) {
    size_t got = 0;
    while (got < n) {
        ssize_t k = ::pread(fd, p + got, n - got, static_cast<off_t>(off + got));
        if (k < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (k == 0) break;
        got += static_cast<size_t>(k);
    }
    return static_cast<ssize_t>(got);
}

bool sync_fd(int fd) { return step() && (!save_faults().sync || ::fsync(fd) == 0); }

bool sync_dir(const std::string& dir) {
    int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return false;
    bool ok = sync_fd(d);
    ::close(d);
    return ok;
}

// Creates `dir`/NAME exclusively, never through a link, for the first free
// number of `count` (the format takes it), starting at `start` (-1: a
// number of this process); the file gets `mode` exactly. Returns the descriptor.
int create_new(const std::string& dir, const char* fmt, int count, std::string& path, mode_t mode = 0600,
               int start = -1) {
    if (start < 0) start = static_cast<int>((::getpid() * 37 + ::time(nullptr)) % count);
    for (int i = 0; i < count; ++i) {
        char nm[32];
        std::snprintf(nm, sizeof nm, fmt, (start + i) % count);
        std::string p = dir + "/" + nm;
        if (!step()) return -1;
        int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (mode != 0600) ::fchmod(fd, mode);
            path = p;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

bool is_temp_name(std::string_view n) {
    return n.size() == 9 && n.substr(0, 6) == "TEMP2." && std::isdigit(static_cast<unsigned char>(n[6])) &&
           std::isdigit(static_cast<unsigned char>(n[7])) && std::isdigit(static_cast<unsigned char>(n[8]));
}

bool is_journal_name(std::string_view n) {
    return n.size() == 9 && n.substr(0, 7) == "TEMP2.J" && std::isdigit(static_cast<unsigned char>(n[7])) &&
           std::isdigit(static_cast<unsigned char>(n[8]));
}

// Root of the per-user state folder, "" when there is no home.
std::string state_root() {
    const char* x = std::getenv("XDG_STATE_HOME");
    if (x && x[0] == '/') return std::string(x) + "/kvt";
    const char* h = std::getenv("HOME");
    if (h && h[0] == '/') return std::string(h) + "/.local/state/kvt";
    return "";
}

// A folder of this user that nobody else may write, made (with the folders
// on the way) when `create` is set.
bool own_dir(const std::string& path, bool create) {
    if (create) {
        for (size_t s = path.find('/', 1);; s = path.find('/', s + 1)) {
            std::string part = s == std::string::npos ? path : path.substr(0, s);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
            if (s == std::string::npos) break;
        }
    }
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// The state folder of the file with this identity, "" when there is none.
std::string state_folder(uint64_t dev, uint64_t ino, bool create) {
    std::string r = state_root();
    if (r.empty() || !own_dir(r, create)) return "";
    char k[48];
    std::snprintf(k, sizeof k, "/%llx-%llx", (unsigned long long)dev, (unsigned long long)ino);
    std::string p = r + k;
    return own_dir(p, create) ? p : "";
}

uint64_t block_of(uint64_t range) {
    uint64_t b = (range + max_blocks - 1) / max_blocks;
    b = (b + min_block - 1) / min_block * min_block;
    return b < min_block ? min_block : b;
}

} // namespace

// A journal. Its first record, the intent, is written and synced before
// TEMP2 gets its text: the file, its identity, the offset, TEMP2's name and
// the size TEMP2 will have. The second, appended once TEMP2 is whole and
// synced, holds TEMP2's hash and the hashes of the range to be overwritten;
// only a journal with both may complete a save.
struct SaveJournal {
    std::string file, temp;     // names beside it (the file's real name)
    uint64_t dev = 0, ino = 0, size = 0;
    int64_t msec = 0, mnsec = 0, csec = 0, cnsec = 0;
    uint64_t at = 0;            // offset the new text starts at
    uint64_t tsize = 0;         // bytes of TEMP2 when whole
    uint64_t tino = 0;          // inode of TEMP2 (0: not recorded)
    bool full = false;          // the second record is there
    uint64_t newhash = 0, block = 0;
    std::vector<uint64_t> old;  // hashes of the old range, block by block
    uint64_t newsize() const { return at + tsize; }
};

namespace {

std::string intent_text(const SaveJournal& j) {
    char b[256];
    std::string s = std::string(magic) + "\nFILE " + j.file + "\n";
    std::snprintf(b, sizeof b, "ID %llu %llu %llu %lld %lld %lld %lld\nOFFSET %llu\n", (unsigned long long)j.dev,
                  (unsigned long long)j.ino, (unsigned long long)j.size, (long long)j.msec, (long long)j.mnsec,
                  (long long)j.csec, (long long)j.cnsec, (unsigned long long)j.at);
    s += b;
    std::snprintf(b, sizeof b, "SIZE %llu %llu\n", (unsigned long long)j.tsize, (unsigned long long)j.tino);
    s += "TEMP2 " + j.temp + "\n" + b;
    std::snprintf(b, sizeof b, "END %016llx\n", (unsigned long long)hash_of(s));
    return s + b;
}

std::string full_text(const std::string& intent, const SaveJournal& j) {
    char b[64];
    std::snprintf(b, sizeof b, "NEW %016llx\nBLOCK %llu\nOLD", (unsigned long long)j.newhash,
                  (unsigned long long)j.block);
    std::string s = b;
    for (uint64_t h : j.old) {
        std::snprintf(b, sizeof b, " %016llx", (unsigned long long)h);
        s += b;
    }
    s += "\n";
    std::snprintf(b, sizeof b, "DONE %016llx\n", (unsigned long long)hash_of(intent + s));
    return s + b;
}

// Reads journal text `s`; false when it is not a whole intent of ours. A
// second record that is torn or missing leaves `full` clear.
bool parse_journal(const std::string& s, SaveJournal& j) {
    size_t ml = std::strlen(magic);
    if (s.compare(0, ml, magic) != 0 || s.size() <= ml || s[ml] != '\n') return false;
    size_t e = s.find("\nEND ");
    if (e == std::string::npos) return false;
    ++e;
    size_t ee = s.find('\n', e);
    unsigned long long h = 0;
    if (ee == std::string::npos || std::sscanf(s.c_str() + e, "END %llx", &h) != 1 || h != hash_of(s.substr(0, e)))
        return false;
    size_t p = ml + 1;
    auto next_line = [&](size_t lim, std::string& out) {
        size_t q = s.find('\n', p);
        if (q == std::string::npos || q >= lim) return false;
        out = s.substr(p, q - p);
        p = q + 1;
        return true;
    };
    std::string ln;
    unsigned long long a, b, c;
    long long m1, m2, c1, c2;
    if (!next_line(e, ln) || ln.compare(0, 5, "FILE ") != 0) return false;
    j.file = ln.substr(5);
    if (!next_line(e, ln) ||
        std::sscanf(ln.c_str(), "ID %llu %llu %llu %lld %lld %lld %lld", &a, &b, &c, &m1, &m2, &c1, &c2) != 7)
        return false;
    j.dev = a, j.ino = b, j.size = c, j.msec = m1, j.mnsec = m2, j.csec = c1, j.cnsec = c2;
    if (!next_line(e, ln) || std::sscanf(ln.c_str(), "OFFSET %llu", &a) != 1) return false;
    j.at = a;
    if (!next_line(e, ln) || ln.compare(0, 6, "TEMP2 ") != 0) return false;
    j.temp = ln.substr(6);
    if (!next_line(e, ln) || std::sscanf(ln.c_str(), "SIZE %llu %llu", &a, &b) != 2) return false;
    j.tsize = a;
    j.tino = b;
    // Only a plain name of the family, beside the journal.
    if (!is_temp_name(j.temp) || j.file.empty() || j.file.find('/') != std::string::npos) return false;

    // The second record.
    p = ee + 1;
    size_t d = s.find("\nDONE ", p == 0 ? 0 : p - 1);
    if (d == std::string::npos) return true;
    ++d;
    if (std::sscanf(s.c_str() + d, "DONE %llx", &h) != 1 || h != hash_of(s.substr(0, d))) return true;
    if (!next_line(d, ln) || std::sscanf(ln.c_str(), "NEW %llx", &a) != 1) return true;
    j.newhash = a;
    if (!next_line(d, ln) || std::sscanf(ln.c_str(), "BLOCK %llu", &a) != 1 || a == 0) return true;
    j.block = a;
    if (!next_line(d, ln) || ln.compare(0, 3, "OLD") != 0) return true;
    for (size_t i = 3; i < ln.size();) {
        char* endp = nullptr;
        unsigned long long x = std::strtoull(ln.c_str() + i, &endp, 16);
        if (endp == ln.c_str() + i) break;
        j.old.push_back(x);
        i = static_cast<size_t>(endp - ln.c_str());
    }
    j.full = true;
    return true;
}

// Hash of `n` bytes of `fd` from `off`; false when they are not all there.
bool hash_range(int fd, uint64_t off, uint64_t n, uint64_t& out) {
    Hash h;
    std::vector<char> b(chunk);
    while (n) {
        size_t k = n < chunk ? static_cast<size_t>(n) : chunk;
        ssize_t r = pread_full(fd, b.data(), k, off);
        if (r != static_cast<ssize_t>(k)) return false;
        h.add(b.data(), k);
        off += k;
        n -= k;
    }
    out = h.value();
    return true;
}

// How many leading bytes of `fd` from `off` equal those of `t` from 0 (at most n).
uint64_t common_prefix(int fd, uint64_t off, int t, uint64_t n) {
    std::vector<char> a(chunk), b(chunk);
    uint64_t same = 0;
    while (same < n) {
        size_t k = n - same < chunk ? static_cast<size_t>(n - same) : chunk;
        ssize_t ra = pread_full(fd, a.data(), k, off + same);
        ssize_t rb = pread_full(t, b.data(), k, same);
        size_t m = static_cast<size_t>(ra < rb ? ra : rb);
        if (ra < 0 || rb < 0) return same;
        size_t i = 0;
        while (i < m && a[i] == b[i]) ++i;
        same += i;
        if (i < k) break;
    }
    return same;
}

// Copies `n` bytes of `from` at `off` to `sink`.
bool copy_out(int from, uint64_t off, uint64_t n, const std::function<bool(const char*, size_t)>& sink) {
    std::vector<char> b(chunk);
    while (n) {
        size_t k = n < chunk ? static_cast<size_t>(n) : chunk;
        if (pread_full(from, b.data(), k, off) != static_cast<ssize_t>(k)) return false;
        if (!sink(b.data(), k)) return false;
        off += k;
        n -= k;
    }
    return true;
}

// Copies TEMP2 into the file at the offset, truncates and syncs it.
bool copy_in(int fd, int t, uint64_t at, uint64_t len, bool& touched) {
    std::vector<char> b(chunk);
    for (uint64_t done = 0; done < len;) {
        size_t k = len - done < chunk ? static_cast<size_t>(len - done) : chunk;
        if (pread_full(t, b.data(), k, done) != static_cast<ssize_t>(k)) {
            if (errno == 0) errno = EIO;
            return false;
        }
        touched = true;
        if (!pwrite_all(fd, b.data(), k, at + done)) return false;
        done += k;
    }
    if (!step() || ::ftruncate(fd, static_cast<off_t>(at + len)) != 0) return false;
    return sync_fd(fd);
}

// Opens a member of the family (journal or TEMP2) to read it: a regular
// file, never through a link, never waiting on a device or a FIFO.
int open_member(const std::string& path, struct stat& st) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// A member may be trusted when it belongs to the file's owner or to the user
// running the program, has no other name, and nobody else may write it.
bool trusted(const struct stat& m, uid_t owner) {
    return (m.st_uid == owner || m.st_uid == ::geteuid()) && (m.st_mode & 022) == 0 && m.st_nlink == 1;
}

bool same_id(const struct stat& st, const SaveJournal& j) {
    return static_cast<uint64_t>(st.st_dev) == j.dev && static_cast<uint64_t>(st.st_ino) == j.ino &&
           static_cast<uint64_t>(st.st_size) == j.size && st.st_mtim.tv_sec == j.msec &&
           st.st_mtim.tv_nsec == j.mnsec && st.st_ctim.tv_sec == j.csec && st.st_ctim.tv_nsec == j.cnsec;
}

} // namespace

SaveFaults& save_faults() {
    static SaveFaults f;
    return f;
}

uint64_t journal_seal(std::string_view text) {
    Hash h;
    h.add(text.data(), text.size());
    return h.value();
}

std::string real_path(const std::string& path) {
    if (char* r = ::realpath(path.c_str(), nullptr)) {
        std::string s(r);
        std::free(r);
        return s;
    }
    // A name that does not exist (yet): its folder resolved.
    if (char* r = ::realpath(dir_of(path).c_str(), nullptr)) {
        std::string s(r);
        std::free(r);
        return (s == "/" ? "" : s) + "/" + name_of(path);
    }
    return path;
}

// Saving -------------------------------------------------------------------

SafeSave::SafeSave(int fd, std::string path, uint64_t at, uint64_t oldend, uint64_t newbytes)
    : fd_(fd), path_(std::move(path)), at_(at), oldend_(oldend), newbytes_(newbytes) {
    Hash h;
    thash_ = h.h;
    buf_.reserve(chunk);
}

SafeSave::~SafeSave() {
    if (tfd_ >= 0) ::close(tfd_);
    if (!done_ && !touched) {
        if (!journal.empty()) ::unlink(journal.c_str());
        if (!temp2.empty()) ::unlink(temp2.c_str());
    }
    if (jfd_ >= 0) ::close(jfd_);
}

bool SafeSave::fail(int e) {
    err = e ? e : EIO;
    return false;
}

bool SafeSave::open_temp() {
    if (::fstat(fd_, &st_) != 0) return false;
    uint64_t oldsize = static_cast<uint64_t>(st_.st_size);
    uint64_t end = std::min(oldend_, oldsize);
    if (at_ > oldsize || end < at_) {
        errno = EINVAL;
        return false;
    }
    planned_ = newbytes_ + (oldsize - end);
    // TEMP2 may be read by whoever may read the file, and written by no one else.
    mode_t mode = 0600 | (st_.st_mode & 0044);
    std::string real = real_path(path_);
    SaveJournal j;
    j.file = name_of(real);
    j.dev = st_.st_dev;
    j.ino = st_.st_ino;
    j.size = oldsize;
    j.msec = st_.st_mtim.tv_sec;
    j.mnsec = st_.st_mtim.tv_nsec;
    j.csec = st_.st_ctim.tv_sec;
    j.cnsec = st_.st_ctim.tv_nsec;
    j.at = at_;
    j.tsize = planned_;
    // Beside the file; when its TEMP2 or journal names are all taken, or the
    // folder takes no new file, in the state folder of the file.
    for (int where = 0; where < 2 && jfd_ < 0; ++where) {
        std::string dir = where == 0 ? dir_of(real) : state_folder(st_.st_dev, st_.st_ino, true);
        if (dir.empty()) break;
        if (publish(dir, j, mode)) {
            dir_ = dir;
            break;
        }
        if (errno != EEXIST && errno != EACCES && errno != EPERM && errno != EROFS) return false;
    }
    return jfd_ >= 0 && sync_dir(dir_);
}

// TEMP2 and the journal come into `dir` so that no kill leaves either
// without the other naming it: both are made unnamed, the journal gets its
// intent (naming the TEMP2 name that is free, and TEMP2's inode) and its
// name, and only then TEMP2 gets its name. A kill before that leaves a
// journal whose TEMP2 is missing, which the next open removes.
bool SafeSave::publish(const std::string& dir, SaveJournal& j, mode_t mode) {
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return false;
    struct Dir {
        int fd;
        ~Dir() { ::close(fd); }
    } dguard{dfd};
    auto unnamed = [&]() {
        if (!step()) return -1;
        int fd = ::openat(dfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0 && mode != 0600) ::fchmod(fd, mode);
        return fd;
    };
    // Gives the unnamed file `fd` the name `nm` in the folder, never replacing one.
    auto name = [&](int fd, const char* nm) {
        if (!step()) return false;
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        if (::linkat(AT_FDCWD, proc, dfd, nm, AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno == EEXIST) return false;
        return ::linkat(fd, "", dfd, nm, AT_EMPTY_PATH) == 0;
    };
    int t = unnamed();
    if (t < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No unnamed files here: named ones, the journal right after TEMP2.
        tfd_ = create_new(dir, "TEMP2.%03d", 1000, temp2, mode);
        if (tfd_ < 0) return false;
        ::flock(tfd_, LOCK_EX);
        j.temp = name_of(temp2);
        j.tino = 0;
        intent_ = intent_text(j);
        jfd_ = create_new(dir, "TEMP2.J%02d", 100, journal, mode);
        if (jfd_ >= 0) ::flock(jfd_, LOCK_EX);
        if (jfd_ < 0 || !pwrite_all(jfd_, intent_.data(), intent_.size(), 0) || !sync_fd(jfd_)) {
            int e = errno;
            drop_files();
            errno = e;
            return false;
        }
        return true;
    }
    if (t < 0) return false;
    struct stat ts;
    ::fstat(t, &ts);
    ::flock(t, LOCK_EX);
    int start = static_cast<int>((::getpid() * 37 + ::time(nullptr)) % 1000);
    for (int tries = 0; tries < 1000; ++tries) {
        char tn[16];
        // The first TEMP2 name nobody has.
        int k = 0;
        struct stat x;
        for (; k < 1000; ++k) {
            std::snprintf(tn, sizeof tn, "TEMP2.%03d", (start + tries + k) % 1000);
            if (::fstatat(dfd, tn, &x, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) break;
        }
        if (k == 1000) break;
        tries += k;
        j.temp = tn;
        j.tino = static_cast<uint64_t>(ts.st_ino);
        intent_ = intent_text(j);
        int jf = unnamed();
        if (jf < 0) break;
        ::flock(jf, LOCK_EX);
        if (!pwrite_all(jf, intent_.data(), intent_.size(), 0) || !sync_fd(jf)) {
            int e = errno;
            ::close(jf);
            ::close(t);
            errno = e;
            return false;
        }
        int jstart = static_cast<int>((::getpid() * 37 + ::time(nullptr)) % 100);
        bool named = false;
        char jn[16];
        for (int i = 0; i < 100 && !named; ++i) {
            std::snprintf(jn, sizeof jn, "TEMP2.J%02d", (jstart + i) % 100);
            named = name(jf, jn);
            if (!named && errno != EEXIST) break;
        }
        if (!named) {
            int e = errno;
            ::close(jf);
            ::close(t);
            errno = e;
            return false;
        }
        journal = dir + "/" + jn;
        jfd_ = jf;
        if (name(t, tn)) {
            temp2 = dir + "/" + tn;
            tfd_ = t;
            return true;
        }
        // The name was taken meanwhile: this journal goes, another name is tried.
        int e = errno;
        ::unlink(journal.c_str());
        journal.clear();
        ::close(jfd_);
        jfd_ = -1;
        if (e != EEXIST) {
            ::close(t);
            errno = e;
            return false;
        }
    }
    ::close(t);
    errno = EEXIST;
    return false;
}

void SafeSave::drop_files() {
    if (tfd_ >= 0) ::close(tfd_);
    if (jfd_ >= 0) ::close(jfd_);
    tfd_ = jfd_ = -1;
    if (!temp2.empty()) ::unlink(temp2.c_str());
    if (!journal.empty()) ::unlink(journal.c_str());
    temp2.clear();
    journal.clear();
}

bool SafeSave::flushbuf() {
    if (buf_.empty()) return true;
    if (tfd_ < 0 && !open_temp()) return false;
    if (!pwrite_all(tfd_, buf_.data(), buf_.size(), tlen_)) return false;
    tlen_ += buf_.size();
    buf_.clear();
    return true;
}

bool SafeSave::put(const char* p, size_t n) {
    if (err) return false;
    newend += n;
    while (n) {
        size_t room = chunk - buf_.size();
        size_t k = n < room ? n : room;
        buf_.insert(buf_.end(), p, p + k);
        p += k;
        n -= k;
        if (buf_.size() == chunk && !flushbuf()) return fail(errno);
    }
    return true;
}

bool SafeSave::finish() {
    if (err) return false;
    newend += at_;
    if (newend - at_ != newbytes_) return fail(EINVAL);
    if (!flushbuf()) return fail(errno);
    if (tfd_ < 0 && !open_temp()) return fail(errno);
    uint64_t oldsize = static_cast<uint64_t>(st_.st_size);
    if (oldend_ > oldsize) oldend_ = oldsize;

    // The old range: hashes by block for the journal; its tail from oldend
    // on goes to TEMP2 after the new lines.
    SaveJournal j;
    j.block = block_of(oldsize - at_);
    std::vector<char> b(chunk);
    Hash bh;
    uint64_t inblock = 0;
    for (uint64_t off = at_; off < oldsize;) {
        uint64_t lim = off < oldend_ ? oldend_ : oldsize;
        size_t k = lim - off < chunk ? static_cast<size_t>(lim - off) : chunk;
        ssize_t r = pread_full(fd_, b.data(), k, off);
        if (r != static_cast<ssize_t>(k)) return fail(r < 0 ? errno : EIO);
        for (size_t i = 0; i < k;) {
            size_t m = std::min<size_t>(k - i, static_cast<size_t>(j.block - inblock));
            bh.add(b.data() + i, m);
            i += m;
            inblock += m;
            if (inblock == j.block) {
                j.old.push_back(bh.value());
                bh = Hash();
                inblock = 0;
            }
        }
        if (off >= oldend_) {
            if (!pwrite_all(tfd_, b.data(), k, tlen_)) return fail(errno);
            tlen_ += k;
        }
        off += k;
    }
    if (inblock) j.old.push_back(bh.value());
    // The file changed size since the intent was written: its TEMP2 size is wrong.
    if (tlen_ != planned_) return fail(EAGAIN);
    if (!sync_fd(tfd_)) return fail(errno);
    if (!hash_range(tfd_, 0, tlen_, j.newhash)) return fail(errno ? errno : EIO);

    // Room for a longer file is taken before the first byte is overwritten.
    uint64_t newsize = at_ + tlen_;
    if (newsize > oldsize) {
        if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(oldsize),
                        static_cast<off_t>(newsize - oldsize)) != 0 &&
            (errno == ENOSPC || errno == EFBIG || errno == EDQUOT))
            return fail(errno);
    }

    // The second record: from here on the journal completes the save if
    // this process dies.
    std::string rest = full_text(intent_, j);
    if (!pwrite_all(jfd_, rest.data(), rest.size(), intent_.size()) || !sync_fd(jfd_)) return fail(errno);
    bool ok = copy_in(fd_, tfd_, at_, tlen_, touched);
    int e = errno;
    if (ok) {
        ok = step() && ::unlink(journal.c_str()) == 0;
        e = errno;
    }
    // The journal's lock goes with the save: a failed one is left to the
    // next open of the file.
    ::close(jfd_);
    jfd_ = -1;
    if (!ok) return fail(e);
    ::close(tfd_);
    tfd_ = -1;
    ::unlink(temp2.c_str());
    sync_dir(dir_);
    done_ = true;
    return true;
}

// Opening ------------------------------------------------------------------

namespace {

enum class Verdict { complete, done, nomatch, broken };

// Whether the file `fd` is the one journal `j` was written for, untouched or
// overwritten in part from the offset on.
Verdict judge(int fd, int t, const SaveJournal& j) {
    struct stat st, ts;
    if (::fstat(fd, &st) != 0 || ::fstat(t, &ts) != 0) return Verdict::broken;
    if (static_cast<uint64_t>(st.st_dev) != j.dev || static_cast<uint64_t>(st.st_ino) != j.ino)
        return Verdict::nomatch;
    uint64_t tlen = j.tsize;
    uint64_t th = 0;
    if (static_cast<uint64_t>(ts.st_size) != tlen || !hash_range(t, 0, tlen, th) || th != j.newhash)
        return Verdict::broken;
    // The offset lies inside the old file, and every block of the range to
    // be overwritten has its hash.
    uint64_t oldlen = j.at <= j.size ? j.size - j.at : 0;
    if (j.at > j.size || j.old.size() != (oldlen + j.block - 1) / j.block) return Verdict::nomatch;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    uint64_t same = size > j.at ? common_prefix(fd, j.at, t, tlen) : 0;
    if (same == tlen && size == j.newsize()) return Verdict::done;
    // Every whole block of the old range past the new bytes written so far
    // must still hold its old bytes.
    uint64_t from = (same / j.block + 1) * j.block;
    if (size == j.size && st.st_mtim.tv_sec == j.msec && st.st_mtim.tv_nsec == j.mnsec) from = 0;
    // Until the save truncates it, the file is never shorter than before.
    if (size < j.size || size > (j.size > j.newsize() ? j.size : j.newsize())) return Verdict::nomatch;
    for (uint64_t i = from / j.block; i < j.old.size(); ++i) {
        uint64_t off = i * j.block;
        uint64_t n = oldlen - off < j.block ? oldlen - off : j.block;
        uint64_t h = 0;
        if (!hash_range(fd, j.at + off, n, h) || h != j.old[i]) return Verdict::nomatch;
    }
    return Verdict::complete;
}

// A journal found: its path, descriptor (open for reading), status and text.
struct Found {
    std::string path;
    int fd;
    struct stat st;
    SaveJournal j;
};

// Every journal of ours in `dir`, read through a descriptor that is a
// regular file reached without a link.
template <class F> void each_journal(const std::string& dir, F f) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
        if (is_journal_name(e->d_name)) names.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        Found fo;
        fo.path = dir + "/" + n;
        fo.fd = open_member(fo.path, fo.st);
        if (fo.fd < 0) continue;
        std::string text;
        if (fo.st.st_size <= (1 << 20)) {
            text.resize(static_cast<size_t>(fo.st.st_size));
            ssize_t k = pread_full(fo.fd, text.data(), text.size(), 0);
            text.resize(k < 0 ? 0 : static_cast<size_t>(k));
        }
        if (parse_journal(text, fo.j)) f(fo); // else not one of ours
        ::close(fo.fd);
    }
}

// The folders that may hold journals of the file `real` (its real path)
// with status `st`: its own, then its state folder. `instate` tells which.
std::vector<std::string> journal_dirs(const std::string& real, const struct stat* st) {
    std::vector<std::string> v = {dir_of(real)};
    if (st) {
        std::string s = state_folder(st->st_dev, st->st_ino, false);
        if (!s.empty()) v.push_back(s);
    }
    return v;
}

bool names_file(const Found& fo, bool instate, const std::string& name, const struct stat* st) {
    if (!instate) return fo.j.file == name;
    return st && fo.j.dev == static_cast<uint64_t>(st->st_dev) && fo.j.ino == static_cast<uint64_t>(st->st_ino);
}

} // namespace

bool settle_saves(const std::string& host_path, const std::function<void(const std::string&)>& report) {
    std::string real = real_path(host_path);
    std::string name = name_of(real);
    struct stat src;
    if (::stat(real.c_str(), &src) != 0) return true; // no file: nothing to complete
    bool clean = true;
    std::vector<std::string> dirs = journal_dirs(real, &src);
    for (size_t di = 0; di < dirs.size(); ++di) {
        const std::string& dir = dirs[di];
        bool instate = di > 0;
        each_journal(dir, [&](const Found& fo) {
            if (!names_file(fo, instate, name, &src)) return;
            const SaveJournal& j = fo.j;
            std::string jn = instate ? fo.path : name_of(fo.path);
            auto refuse = [&](const std::string& why) {
                report("SAVE JOURNAL " + jn + " OF " + name + " " + why + ": LEFT ALONE");
                clean = false;
            };
            if (!trusted(fo.st, src.st_uid)) return refuse("IS NOT TRUSTED (OWNER OR PERMISSIONS)");
            if (::flock(fo.fd, LOCK_EX | LOCK_NB) != 0) return refuse("BELONGS TO A SAVE IN PROGRESS");
            std::string tpath = dir + "/" + j.temp;
            struct stat ts;
            int t = open_member(tpath, ts);
            if (t < 0 && errno != ENOENT) return refuse("NAMES " + j.temp + ", WHICH IS NOT A PLAIN FILE");
            struct Closer {
                int& fd;
                ~Closer() {
                    if (fd >= 0) ::close(fd);
                }
            } ct{t};
            if (t >= 0 && j.tino && static_cast<uint64_t>(ts.st_ino) != j.tino) {
                // The name was never given to this save's TEMP2 (it was
                // killed before): the file there is somebody else's.
                ::close(t);
                t = -1;
            }
            if (t >= 0 && !trusted(ts, src.st_uid)) return refuse("NAMES " + j.temp + ", WHICH IS NOT TRUSTED");
            if (!j.full) {
                // The save ended before the file was touched. A whole TEMP2
                // is the user's new text: it goes to a recovery file; a
                // shorter one goes.
                if (t >= 0 && static_cast<uint64_t>(ts.st_size) == j.tsize) {
                    bool untouched = same_id(src, j);
                    int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
                    std::string rec = write_recovery(host_path, [&](const std::function<bool(const char*, size_t)>& sink) {
                        if (untouched && (fd < 0 || !copy_out(fd, 0, j.at, sink))) return false;
                        return copy_out(t, 0, j.tsize, sink);
                    });
                    if (fd >= 0) ::close(fd);
                    if (rec.empty()) {
                        report("THE NEW TEXT OF AN UNFINISHED SAVE OF " + name + " STAYS IN " + j.temp +
                               ": NO RECOVERY FILE COULD BE WRITTEN");
                        return;
                    }
                    ::unlink(tpath.c_str());
                    ::unlink(fo.path.c_str());
                    report("THE NEW TEXT OF AN UNFINISHED SAVE OF " + name + " IS KEPT IN " + rec +
                           (untouched ? "" : " (ITS TEXT FROM OFFSET " + std::to_string(j.at) + " ON)"));
                    return;
                }
                uint64_t had = t >= 0 ? static_cast<uint64_t>(ts.st_size) : 0;
                if (t >= 0) ::unlink(tpath.c_str());
                ::unlink(fo.path.c_str());
                report("AN UNFINISHED SAVE OF " + name + " WAS REMOVED (" + j.temp + ", " + std::to_string(had) +
                       " OF " + std::to_string(j.tsize) + " BYTES)");
                return;
            }
            if (t < 0) return refuse("DOES NOT MATCH " + name + " (" + j.temp + " MISSING)");
            int fd = (src.st_mode & 0222) ? ::open(real.c_str(), O_RDWR | O_CLOEXEC) : -1;
            if (fd < 0) return refuse("CAN'T BE COMPLETED: " + name + " MAY NOT BE WRITTEN");
            Verdict v = judge(fd, t, j);
            bool touched = false;
            if (v == Verdict::complete && !copy_in(fd, t, j.at, j.tsize, touched)) {
                report("THE INTERRUPTED SAVE OF " + name + " CAN'T BE COMPLETED: " + std::strerror(errno) +
                       "; ITS TEXT STAYS IN " + j.temp);
                clean = false;
            } else if (v == Verdict::complete || v == Verdict::done) {
                ::unlink(fo.path.c_str());
                ::unlink(tpath.c_str());
                sync_dir(dir);
                report("INTERRUPTED SAVE OF " + name + " COMPLETED FROM " + j.temp);
            } else {
                report("SAVE JOURNAL " + jn + " DOES NOT MATCH " + name + ": LEFT ALONE" +
                       (v == Verdict::broken ? " (" + j.temp + " DAMAGED)" : ""));
                clean = false;
            }
            ::close(fd);
        });
    }
    return clean;
}

void drop_saves(const std::string& host_path) {
    std::string real = real_path(host_path);
    std::string name = name_of(real);
    struct stat src;
    bool have = ::stat(real.c_str(), &src) == 0;
    uid_t owner = have ? src.st_uid : ::geteuid();
    std::vector<std::string> dirs = journal_dirs(real, have ? &src : nullptr);
    for (size_t di = 0; di < dirs.size(); ++di) {
        const std::string& dir = dirs[di];
        each_journal(dir, [&](const Found& fo) {
            if (!names_file(fo, di > 0, name, have ? &src : nullptr)) return;
            if (!trusted(fo.st, owner) || ::flock(fo.fd, LOCK_EX | LOCK_NB) != 0) return;
            std::string tpath = dir + "/" + fo.j.temp;
            struct stat ts;
            int t = open_member(tpath, ts);
            if (t >= 0) {
                if (trusted(ts, owner) && (!fo.j.tino || static_cast<uint64_t>(ts.st_ino) == fo.j.tino))
                    ::unlink(tpath.c_str());
                ::close(t);
            }
            ::unlink(fo.path.c_str());
        });
    }
}

// Recovery files -------------------------------------------------------------

std::string write_recovery(const std::string& host_path, const TextSource& text) {
    std::string base = name_of(host_path);
    if (size_t dot = base.find('.'); dot != std::string::npos) base.resize(dot);
    if (base.empty() || base.size() > 8) base = base.substr(0, 8);
    std::vector<std::string> dirs = {dir_of(host_path)};
    if (const char* h = std::getenv("HOME"); h && *h) dirs.emplace_back(h);
    const char* td = std::getenv("TMPDIR");
    dirs.emplace_back(td && *td ? td : "/tmp");
    auto fill = [&](int fd) {
        uint64_t off = 0;
        bool ok = text([&](const char* p, size_t n) {
            if (!pwrite_all(fd, p, n, off)) return false;
            off += n;
            return true;
        });
        ok = ok && sync_fd(fd);
        ::close(fd);
        return ok;
    };
    std::string fmt = base + ".R%02d";
    for (const std::string& d : dirs) {
        std::string path;
        int fd = create_new(d, fmt.c_str(), 100, path, 0600, 0); // the first free of R00..R99
        if (fd < 0) continue;
        if (fill(fd)) {
            sync_dir(d);
            return path;
        }
        ::unlink(path.c_str());
    }
    // Every recovery name is taken: a host-named file in the state folder.
    std::string root = state_root();
    if (!root.empty() && own_dir(root, true)) {
        std::string tmpl = root + "/" + (base.empty() ? "TEXT" : base) + ".XXXXXX";
        if (!step()) return "";
        int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd >= 0) {
            if (fill(fd)) {
                sync_dir(root);
                return tmpl;
            }
            ::unlink(tmpl.c_str());
        }
    }
    return "";
}

} // namespace kvt
