// Keys read from a descriptor: the terminal in raw mode, or standard input
// when it is a file or a pipe (a key script). Both go through the same
// decoder; a lone Esc is told from a sequence by a 30 ms pause. When the
// input ends, or an ending signal arrives in a program that defers them,
// wait_key() hands over to the end-of-input handler.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "platform/keyboard.h"
#include "platform/keydecode.h"

namespace kvt {

class StreamKeyboard : public Keyboard {
public:
    static constexpr int esc_timeout_ms = 30;   // pause that ends a lone Esc

    StreamKeyboard(int fd, KeyDecoder::Options opt) : fd_(fd), dec_(opt) {}

    uint16_t wait_key() override;
    bool key_waiting() override;
    bool take_key(uint16_t code) override;

    // Called before every blocking wait (the screen is flushed there).
    void before_wait(std::function<void()> fn) { before_ = std::move(fn); }
    // Called from a key wait when the terminal's size changed.
    void on_resize(std::function<void()> fn) { on_resize_ = std::move(fn); }

    // Waits at most `timeout_ms` for a cursor position report (1-based row,
    // column) after the caller asked for one; keys typed meanwhile are kept.
    std::optional<std::pair<int, int>> read_position(int timeout_ms);

    bool ended() const { return ended_; }
    int fd() const { return fd_; }

private:
    bool read_some(int timeout_ms);  // false when nothing came within the timeout

    int fd_;                        // descriptor read from (not owned)
    KeyDecoder dec_;
    bool ended_ = false;            // end of file or a read error: no more bytes
    uint64_t last_byte_ms_ = 0;     // when the last byte arrived (Esc timeout)
    std::function<void()> before_;
    std::function<void()> on_resize_;
};

} // namespace kvt
