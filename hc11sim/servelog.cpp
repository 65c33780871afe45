// The size-limited log of the serve mode.
#include "hc11sim/servelog.h"

#include <cinttypes>

namespace kvt::board {

LimitedLog::LimitedLog(std::FILE* under, uint64_t max) : under_(under), max_(max) {
    cookie_io_functions_t io{};
    io.write = &LimitedLog::write;
    stream_ = ::fopencookie(this, "w", io);
    if (stream_) std::setvbuf(stream_, nullptr, _IOLBF, 4096);
}

void LimitedLog::close() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
}

ssize_t LimitedLog::write(void* self, const char* p, size_t n) {
    auto* l = static_cast<LimitedLog*>(self);
    if (l->full_) return ssize_t(n);
    size_t pass = n;
    if (l->written_ + n > l->max_) pass = size_t(l->max_ - l->written_);
    if (pass) {
        std::fwrite(p, 1, pass, l->under_);
        l->written_ += pass;
        l->midline_ = p[pass - 1] != '\n';
    }
    if (pass < n) {
        l->full_ = true;
        std::fprintf(l->under_, "%shc11sim serve: the log has reached its limit of %" PRIu64
                                " bytes (--log-max): nothing more is logged\n",
                     l->midline_ ? "\n" : "", l->max_);
    }
    std::fflush(l->under_);
    return ssize_t(n); // what is dropped is taken all the same
}

} // namespace kvt::board
