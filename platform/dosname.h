// A DOS file name in its four parts, each held within DOS's widths, and the
// one rule by which every program reads the file named by its first argument.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <span>
#include <string_view>

#include "platform/dospath.h"

namespace kvt {

// A NUL-terminated part of at most N-1 characters; longer text is cut.
template <size_t N> struct DosPart {
    std::array<char, N> s{};  // the characters, NUL-terminated

    DosPart() = default;
    DosPart(std::string_view v) { set(v); }
    void set(std::string_view v) { put_part(s, v); }
    DosPart& operator=(std::string_view v) { set(v); return *this; }
    std::string_view view() const { return std::string_view(s.data()); }
    const char* c_str() const { return s.data(); }
    char* data() { return s.data(); }
    const char* data() const { return s.data(); }
    static constexpr size_t size() { return N; }  // capacity, terminator included
    char& operator[](size_t i) { return s[i]; }
    char operator[](size_t i) const { return s[i]; }
    std::span<char> span() { return s; }
    operator std::span<char>() { return s; }      // a buffer for fnsplit and the like
    bool empty() const { return s[0] == '\0'; }
    operator std::string_view() const { return view(); }
    friend bool operator==(const DosPart& a, std::string_view b) { return a.view() == b; }
};

struct DosName {
    DosPart<MAXDRIVE> drive;  // "C:", or empty
    DosPart<MAXDIR> dir;      // "\WORK\", or empty
    DosPart<MAXFILE> file;    // base name, "PROG"
    DosPart<MAXEXT> ext;      // extension with its dot, ".SRC", or empty

    // Splits `path` as written (no case change, no defaults); the fnsplit flags.
    int split(std::string_view path);

    // The file named by a program's first argument: in capitals; ".SRC" (or
    // `default_ext`) when no extension is given; when neither drive nor
    // directory is given, the current drive and its current directory.
    static DosName from_arg(std::string_view arg, std::string_view default_ext = ".SRC",
                            const DosFs& fs = dos());

    // True when `arg` fits DOS's widths: every name of the path is at most
    // 8.3 (wildcards count as characters), the directory fits its part and
    // the whole path is at most 80 characters. A longer one would be cut to another file's name.
    static bool fits(std::string_view arg);

    std::string path() const;                           // the four parts joined
    std::string with_ext(std::string_view ext2) const;  // the same name with another extension
};

} // namespace kvt
