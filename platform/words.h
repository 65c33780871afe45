// Texts read word by word, the way a "%s" scan reads them: a word is a run
// of characters other than white space (blank, tab, LF, VT, FF, CR).
#pragma once

#include <cstddef>
#include <string_view>

namespace kvt {

constexpr bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The next word of `text` from `at` on, empty at the end; `at` moves past it.
constexpr std::string_view next_word(std::string_view text, size_t& at) {
    while (at < text.size() && is_white(text[at])) ++at;
    size_t from = at;
    while (at < text.size() && !is_white(text[at])) ++at;
    return text.substr(from, at - from);
}

} // namespace kvt
