// Sizes every program of the system agrees on, defined once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace kvt {

// The largest memory-image input (object file, S-records, Intel HEX, binary
// image, saved chip state) that objconv and hc11sim read. A 64 KB address
// space in S-records is about 150 KB, so this leaves room for any sensible
// file while refusing a wrong one before it fills memory.
inline constexpr int64_t image_input_max = int64_t(16) << 20; // bytes (16 MB)
inline constexpr const char* image_input_max_text = "16 MB";

// Text files (sources, listings, error lists) hold line offsets in 32 bits:
// a file of this size or more is refused when it is opened.
inline constexpr int64_t text_file_limit = int64_t(1) << 32; // bytes (4 GB)

// True when the open file `fd` is a text file of text_file_limit bytes or more.
inline bool text_too_large(int fd) {
    struct stat st;
    return fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size >= text_file_limit;
}
// The refusal, without the leading blank: "PROG.SRC IS TOO LARGE (4 GB OR MORE)".
inline std::string too_large_text(std::string_view name) {
    return std::string(name) + " IS TOO LARGE (4 GB OR MORE)";
}

} // namespace kvt
