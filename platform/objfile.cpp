// Object file table reading with the damage rule, and the whole-file writer.
#include "platform/objfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvt {

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Checks the header and fills `out` from the table bytes `tab` (the file from
// the table offset to its end) of a file of `size` bytes.
ObjStatus check(uint64_t size, uint32_t table, std::span<const uint8_t> tab, ObjTable& out) {
    out = {};
    if (table < obj_code_start || table > size) return ObjStatus::bad_offset;
    out.table = table;
    uint64_t total = 0;
    uint32_t at = obj_code_start;
    for (size_t e = 0; e + obj_record_size <= tab.size(); e += obj_record_size) {
        ObjBlock b{le16(&tab[e]), le16(&tab[e + 2]), at};
        total += b.nbr;
        at += b.nbr;
        out.blocks.push_back(b);
    }
    uint64_t area = table - obj_code_start;
    if (total > area) {
        out.blocks.clear();
        return ObjStatus::counts_exceed;
    }
    out.loose = area - total;
    return ObjStatus::ok;
}

bool pread_all(int fd, void* buf, size_t n, off_t at) {
    auto* p = static_cast<uint8_t*>(buf);
    while (n) {
        ssize_t r = ::pread(fd, p, n, at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
        at += r;
    }
    return true;
}

} // namespace

const char* obj_status_text(ObjStatus s) {
    switch (s) {
    case ObjStatus::ok: return "ok";
    case ObjStatus::too_short: return "object file damaged: too short";
    case ObjStatus::bad_offset: return "object file damaged: bad block table offset";
    case ObjStatus::counts_exceed: return "object file damaged: blocks hold more bytes than the file";
    case ObjStatus::unreadable: return "object file unreadable";
    }
    return "?";
}

ObjStatus parse_obj(std::span<const uint8_t> file, ObjTable& out) {
    out = {};
    if (file.size() < obj_code_start) return ObjStatus::too_short;
    uint32_t table = le32(file.data());
    std::span<const uint8_t> tab = table >= obj_code_start && table <= file.size() ? file.subspan(table) : std::span<const uint8_t>{};
    return check(file.size(), table, tab, out);
}

ObjStatus read_obj(int fd, ObjTable& out) {
    out = {};
    struct stat st{};
    if (::fstat(fd, &st) != 0) return ObjStatus::unreadable;
    uint64_t size = uint64_t(st.st_size);
    if (size < obj_code_start) return ObjStatus::too_short;
    uint8_t head[obj_code_start];
    if (!pread_all(fd, head, sizeof head, 0)) return ObjStatus::unreadable;
    uint32_t table = le32(head);
    std::vector<uint8_t> tab;
    if (table >= obj_code_start && table <= size) {
        tab.resize(size_t(size - table));
        if (!tab.empty() && !pread_all(fd, tab.data(), tab.size(), off_t(table))) return ObjStatus::unreadable;
    }
    return check(size, table, tab, out);
}

ObjStatus load_obj_file(const std::string& host_path, std::vector<uint8_t>& bytes, ObjTable& out) {
    out = {};
    bytes.clear();
    int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ObjStatus::unreadable;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        bytes.resize(size_t(st.st_size));
        ok = bytes.empty() || pread_all(fd, bytes.data(), bytes.size(), 0);
    }
    int saved = errno;
    ::close(fd);
    if (!ok) {
        bytes.clear();
        errno = saved ? saved : EIO;
        return ObjStatus::unreadable;
    }
    return parse_obj(bytes, out);
}

void obj_append_run(std::vector<ObjBlock>& blocks, uint16_t adr, uint32_t count) {
    obj_split_run(adr, count, [&](uint16_t a, uint16_t n) { blocks.push_back({a, n, 0}); });
}

std::vector<uint8_t> build_obj(std::span<const ObjBlock> blocks, std::span<const uint8_t> code) {
    std::vector<uint8_t> f;
    uint32_t table = uint32_t(obj_code_start + code.size());
    f.reserve(table + obj_record_size * blocks.size());
    for (uint8_t x : obj_header(table)) f.push_back(x);
    f.insert(f.end(), code.begin(), code.end());
    for (const ObjBlock& b : blocks)
        for (uint8_t x : obj_record(b.adr, b.nbr)) f.push_back(x);
    return f;
}

} // namespace kvt
