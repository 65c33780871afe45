// A full disk for the tests: while a FileSizeLimit lives, no file of the
// process can grow past `bytes` (writes beyond fail with EFBIG, SIGXFSZ
// ignored); the earlier limit and signal action come back afterwards.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace kvt::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldsig_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldsig_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldsig_)(int) = SIG_DFL;
};

} // namespace kvt::test
