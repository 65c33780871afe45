// The options every program of the system answers before it touches a file
// or the screen: --help (usage on standard output, status 0) and --version
// (one line: the system's banner and version). A first argument that starts
// with "--" is always an option, never a file name.
#pragma once

#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/version.h"

namespace kvt {

// The one line --version prints.
void print_version(std::FILE* out);

// What a program does with its first argument when that starts with "--".
enum class FirstOption {
    none,    // no such argument: the program goes on
    help,    // usage printed on standard output: exit 0
    version, // version line printed: exit 0
    unknown, // usage printed on standard error: exit 1
};

// Looks at argv[1] only, for the programs whose arguments are otherwise
// names and numbers: every "--" word there is --help, --version or unknown.
FirstOption first_option(int argc, char** argv, std::string_view usage);

// The status to exit with for a result of first_option, or nothing when the
// program should go on.
inline std::optional<int> exit_status(FirstOption f) {
    switch (f) {
    case FirstOption::none: return std::nullopt;
    case FirstOption::help:
    case FirstOption::version: return 0;
    case FirstOption::unknown: return 1;
    }
    return std::nullopt;
}

} // namespace kvt
