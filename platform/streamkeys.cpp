// Key input from a descriptor with poll(): Esc timeout, end of input.
#include "platform/streamkeys.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "platform/clock.h"

namespace kvt {

bool StreamKeyboard::read_some(int timeout_ms) {
    if (ended_) return false;
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0) return errno == EINTR;  // a signal: let the caller look again
    if (r == 0) return false;
    char buf[256];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
        dec_.feed(std::string_view(buf, static_cast<size_t>(n)));
        last_byte_ms_ = monotonic_ms();
        return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    ended_ = true;  // end of file, or the terminal went away
    dec_.timeout();
    return true;
}

uint16_t StreamKeyboard::wait_key() {
    for (;;) {
        if (dec_.has_key()) return dec_.pop_key();
        if (ended_) input_ended();
        if (dec_.partial()) {
            int left = esc_timeout_ms - static_cast<int>(monotonic_ms() - last_byte_ms_);
            if (left <= 0 || !read_some(left)) dec_.timeout();
            continue;
        }
        if (before_) before_();
        read_some(-1);
    }
}

bool StreamKeyboard::key_waiting() {
    while (!dec_.has_key() && read_some(0)) {}
    if (dec_.partial() && monotonic_ms() - last_byte_ms_ >= esc_timeout_ms) dec_.timeout();
    return dec_.has_key();
}

std::optional<std::pair<int, int>> StreamKeyboard::read_position(int timeout_ms) {
    dec_.expect_position();
    uint64_t end = monotonic_ms() + static_cast<uint64_t>(timeout_ms);
    for (;;) {
        if (auto p = dec_.position()) return p;
        uint64_t now = monotonic_ms();
        if (now >= end || ended_) return std::nullopt;
        read_some(static_cast<int>(end - now));
    }
}

} // namespace kvt
