// The reasons behind CAN'T OPEN and CAN'T CREATE, in the system's capitals.
#include "platform/reason.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dospath.h"
#include "platform/hostpath.h"
#include "platform/upper.h"

namespace kvt {

std::string errno_reason(int err) {
    switch (err) {
    case ENOENT: return "FILE NOT FOUND";
    case ENOTDIR: return "PATH NOT FOUND";
    case EACCES:
    case EPERM: return "PERMISSION DENIED";
    case EROFS: return "READ-ONLY FILE SYSTEM";
    case ENOSPC: return "DISK FULL";
    case EDQUOT: return "DISK QUOTA EXCEEDED";
    case EISDIR: return "IS A DIRECTORY";
    case ELOOP: return "SYMBOLIC LINK NOT FOLLOWED";
    case EEXIST: return "FILE ALREADY EXISTS";
    case ETXTBSY:
    case EBUSY: return "FILE IN USE";
    case EMFILE:
    case ENFILE: return "TOO MANY OPEN FILES";
    case ENOMEM: return "NOT ENOUGH MEMORY";
    case ENAMETOOLONG: return "NAME TOO LONG";
    case ENXIO:
    case ENODEV: return "NO SUCH DEVICE";
    case EIO: return "I/O ERROR";
    case EFBIG: return "FILE TOO LARGE";
    default: break;
    }
    return to_upper(std::strerror(err));
}

std::string file_reason(int err, const std::optional<std::string>& host, FileUse use) {
    if (!host) {
        if (err == ENXIO) return "DRIVE NOT READY";
        if (err == EINVAL) return "INVALID FILE NAME";
        if (err == ENOTUNIQ) return last_ambiguity().text();
        if (err == ENOTDIR || (err == ENOENT && use == FileUse::create)) return "PATH NOT FOUND";
        return errno_reason(err);
    }
    struct stat st;
    bool nobits = ::stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
    if ((err == EACCES || err == EPERM) && use != FileUse::read && ::access(host->c_str(), F_OK) == 0 &&
        (nobits || ::access(host->c_str(), W_OK) != 0) && ::access(host->c_str(), R_OK) == 0)
        return "READ-ONLY FILE";
    if (err == ENOENT) {
        if (::access(dir_of(*host).c_str(), F_OK) != 0) return "PATH NOT FOUND";
    }
    return errno_reason(err);
}

} // namespace kvt
