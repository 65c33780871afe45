// Key input from a descriptor with poll(): Esc timeout, end of input.
#include "platform/streamkeys.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/signals.h"

namespace kvt {

bool StreamKeyboard::read_some(int timeout_ms) {
    if (ended_) return false;
    // The signal scheme's pipe wakes the wait: an ending signal ends key
    // input, a resize is handed to the program's hook.
    pollfd p[2] = {{fd_, POLLIN, 0}, {signals::wake_fd(), POLLIN, 0}};
    int r = ::poll(p, p[1].fd < 0 ? 1 : 2, timeout_ms);
    if (r < 0) return errno == EINTR;  // a signal: let the caller look again
    if (r == 0) return false;
    if (p[1].revents) {
        signals::clear_wake();
        if (signals::take_resize() && on_resize_) on_resize_();
        return true;  // the caller looks at the flags again
    }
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
        if (signals::quit_requested()) input_ended();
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
    // An ending signal counts as a key, so that the caller's wait_key() ends input.
    if (signals::quit_requested()) return true;
    while (!dec_.has_key() && read_some(0)) {
        if (signals::quit_requested()) return true;
    }
    if (dec_.partial() && monotonic_ms() - last_byte_ms_ >= esc_timeout_ms) dec_.timeout();
    return dec_.has_key();
}

bool StreamKeyboard::take_key(uint16_t code) {
    if (signals::quit_requested() || ended_) return true;
    while (read_some(0)) {
        if (signals::quit_requested()) return true;
    }
    if (dec_.partial() && monotonic_ms() - last_byte_ms_ >= esc_timeout_ms) dec_.timeout();
    return dec_.take_key(code) || ended_;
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
