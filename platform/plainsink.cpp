// Plain backend: teletype characters to text lines.
#include "platform/plainsink.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace kvt {

void PlainSink::teletype_text(uint8_t ch) {
    switch (ch) {
    case 0x0D: col_ = 0; return;
    case 0x0A: end_line(); return;
    case 0x08: if (col_ > 0) --col_; return;
    case 0x07: return;
    default: break;
    }
    if (col_ >= line_.size()) line_.resize(col_ + 1, ' ');
    if (col_ < sent_ && line_[col_] != static_cast<char>(ch)) rewritten_ = true;
    line_[col_++] = static_cast<char>(ch);
}

void PlainSink::send(size_t from, size_t to, bool cr_first, bool line_end) {
    std::string out = cr_first ? "\r" : "";
    for (size_t i = from; i < to; ++i) {
        uint8_t b = static_cast<uint8_t>(line_[i]);
        if (ascii_) out.push_back(ascii_standin(b));
        else append_utf8(out, cp437_to_unicode(b));
    }
    if (line_end) out += '\n';
    std::string_view s = out;
    while (!s.empty()) {
        ssize_t n = ::write(fd_, s.data(), s.size());
        if (n > 0) s.remove_prefix(static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
}

// Length of line_ without its trailing blanks.
size_t PlainSink::text_end() const {
    size_t end = line_.find_last_not_of(' ');
    return end == std::string::npos ? 0 : end + 1;
}

// A line written over after a flush goes again from its start, as wide as
// what was sent, so that a terminal shows it as the program drew it.
void PlainSink::send_rest(bool line_end) {
    size_t end = text_end();
    if (rewritten_)
        send(0, std::max(end, sent_), true, line_end);
    else
        send(std::min(sent_, end), end, false, line_end);
    sent_ = std::max(end, sent_);
    rewritten_ = false;
}

void PlainSink::end_line() {
    send_rest(true);
    line_.clear();
    col_ = 0;
    sent_ = 0;
}

void PlainSink::flush() {
    if (!show_prompts_ || (text_end() <= sent_ && !rewritten_)) return;
    send_rest(false);
}

void PlainSink::finish() {
    if (sent_ > 0 || line_.find_first_not_of(' ') != std::string::npos) end_line();
    line_.clear();
    col_ = 0;
    sent_ = 0;
}

} // namespace kvt
