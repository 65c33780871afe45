// Which of CROSSASM's output names it may write or delete. The assembler
// creates NAME.ASM, NAME.OBJ and NAME.ERR in capitals; a host file that the
// DOS name reaches another way (another program's p.asm, a name matching
// twice without regard to case) or a .ASM that is no listing is someone
// else's file, and the run stops before anything is written.
#include "asm/outnames.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dospath.h"

namespace kvt::asm11 {

namespace {

bool hex_or_blank(char c) { return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// One listing line, or the start of one when `whole` is false (the last
// line of a listing that an error ended may stop after its address).
bool listing_line(std::string_view l, bool whole) {
    if (whole && l.size() < 16) return false;
    if (l.substr(0, 16).find_first_not_of(' ') == std::string_view::npos) return true; // comment, continuation
    size_t n = std::min<size_t>(l.size(), 16);
    for (size_t i = 0; i < n; ++i) {
        char c = l[i];
        bool ok = i < 4 ? hex_or_blank(c) : i == 4 || i == 15 ? c == ' ' : hex_or_blank(c) || c == '?';
        if (!ok) return false;
    }
    // The address is four hexadecimal digits, or four blanks (EQU).
    std::string_view a = l.substr(0, std::min<size_t>(l.size(), 4));
    return a.find(' ') == std::string_view::npos || a.find_first_not_of(' ') == std::string_view::npos;
}

} // namespace

bool looks_like_listing(std::string_view head) {
    size_t at = 0;
    while (at < head.size()) {
        size_t lf = head.find('\n', at);
        bool whole = lf != std::string_view::npos;
        std::string_view l = head.substr(at, whole ? lf - at : std::string_view::npos);
        if (whole && !l.empty() && l.back() == '\r') l.remove_suffix(1);
        if (l.find('\0') != std::string_view::npos) return false;
        // A line cut by the end of the file or of what was read is judged
        // as far as it goes.
        if (!listing_line(l, whole)) return false;
        if (!whole) break;
        at = lf + 1;
    }
    return true;
}

std::string output_refusal(const std::string& host_dir, std::string_view dos_name, bool listing) {
    HostMatch m = match_host_name(host_dir, dos_name);
    switch (m.kind) {
    case HostMatch::Kind::none: return "";
    case HostMatch::Kind::ambiguous: return m.clash();
    case HostMatch::Kind::exact:
    case HostMatch::Kind::other: break;
    }
    std::string path = host_dir + "/" + m.name;
    // A FIFO does not hold the run up; a device or a FIFO holds no one's
    // text, and the writes to it go as they always did.
    std::string why;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st{};
    bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (fd < 0 && listing && errno != ENOENT) why = "CAN'T READ IT";
    if (regular && listing) {
        char buf[4096];
        ssize_t n = ::pread(fd, buf, sizeof buf, 0);
        if (n < 0 || !looks_like_listing(std::string_view(buf, size_t(n)))) why = "NOT A LISTING";
    }
    if (fd >= 0) ::close(fd);
    if (why.empty() && m.kind == HostMatch::Kind::other) why = "THE FILE IS " + m.name + ", NOT IN CAPITALS";
    return why;
}

} // namespace kvt::asm11
