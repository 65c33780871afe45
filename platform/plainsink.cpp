// Plain backend: teletype characters to text lines.
#include "platform/plainsink.h"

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
    line_[col_++] = static_cast<char>(ch);
}

void PlainSink::end_line() {
    size_t end = line_.find_last_not_of(' ');
    std::string out;
    if (end != std::string::npos)
        for (size_t i = 0; i <= end; ++i) append_utf8(out, cp437_to_unicode(static_cast<uint8_t>(line_[i])));
    out += '\n';
    std::string_view s = out;
    while (!s.empty()) {
        ssize_t n = ::write(fd_, s.data(), s.size());
        if (n > 0) s.remove_prefix(static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    line_.clear();
    col_ = 0;
}

void PlainSink::finish() {
    if (line_.find_first_not_of(' ') != std::string::npos) end_line();
    line_.clear();
    col_ = 0;
}

} // namespace kvt
