// Terminal input bytes to BIOS key codes.
//
// The decoder turns what a terminal sends (plain bytes, UTF-8, and the
// escape sequences of xterm, VTE, rxvt, the Linux console and tmux, with
// their modifier forms) into the reduced key codes of the BIOS keyboard
// service: the character (code page 437) for keys with one, scan code x 256
// for keys without. It is a pure state machine over bytes; the caller feeds
// what it reads and calls timeout() when no byte followed an Esc for about
// 30 ms, which tells a lone Esc key from the start of a sequence.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kvt {

class KeyDecoder {
public:
    struct Options {
        uint8_t erase = 0x7F;     // the terminal's Backspace byte; the other of 0x08/0x7F is Ctrl+Backspace
        bool lf_is_enter = false; // LF (and CR LF) is Enter: key scripts read from a file or pipe
        bool alt_prefix = true;   // Esc + a letter or digit arriving together is an Alt key
    };

    KeyDecoder() = default;
    explicit KeyDecoder(Options o) : opt_(o) {}

    void feed(std::string_view bytes);
    void feed(uint8_t b);
    // No byte came for the Esc timeout (or input ended): what is held is
    // taken as typed keys (a lone Esc, then the bytes after it).
    void timeout();
    bool partial() const { return !held_.empty(); } // bytes held, waiting for more

    bool has_key() const { return !keys_.empty(); }
    uint16_t pop_key();               // the oldest decoded key (has_key() must be true)
    bool take_key(uint16_t code);     // removes the oldest decoded key equal to code; false when none

    // Cursor position reports ("ESC [ row ; col R"), taken as such only while
    // one is awaited (the same form is Shift/Ctrl+F3 otherwise). 1-based.
    void expect_position() { expect_cpr_ = true; }
    std::optional<std::pair<int, int>> position() {
        auto p = cpr_;
        cpr_.reset();
        return p;
    }

private:
    void plain(uint8_t b);
    void utf8(uint8_t b);
    bool sequence_done();             // held_ is a complete sequence: decode it
    void csi(std::string_view params, char final);
    void ss3(std::string_view params, char final);
    void emit(uint16_t k) { if (k) keys_.push_back(k); }  // 0: a key the BIOS has no code for

    Options opt_;
    std::string held_;                // bytes of an escape sequence not yet complete
    uint32_t u8_ = 0;                 // code point being assembled from UTF-8
    int u8_left_ = 0;                 // continuation bytes still expected
    bool after_cr_ = false;           // last byte was CR (for CR LF as one Enter)
    bool expect_cpr_ = false;
    std::optional<std::pair<int, int>> cpr_;
    std::deque<uint16_t> keys_;
};

} // namespace kvt
