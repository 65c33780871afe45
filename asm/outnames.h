// The names CROSSASM may write or delete beside the source.
#pragma once

#include <string>
#include <string_view>

namespace kvt::asm11 {

// True when `head` (the start of a file) is lines of the listing format: a comment or continuation line (16
// blanks first), or an address of four hexadecimal digits (four blanks for
// EQU), a blank, a code field of hexadecimal digits, "??" and blanks, a
// blank. An empty file counts; a last line without line end may stop early.
bool looks_like_listing(std::string_view head);

// Why the output `dos_name` (NAME.ASM, .OBJ, .ERR) must not be written or
// deleted in the host folder `host_dir`, or "" when it may: no host file
// matches it, or the match is the name in capitals and, for the listing
// (`listing`), a file in the listing format (a device is not checked).
std::string output_refusal(const std::string& host_dir, std::string_view dos_name, bool listing);

} // namespace kvt::asm11
