// The options every program of the system answers before it touches a file
// or the screen: --help (usage on standard output, status 0) and --version
// (one line: the system's banner and version). A first argument that starts
// with "--" is always an option, never a file name. Also the pieces of the
// command line that the programs taking host files (objconv, srcimp, dis11)
// share: the shell's four arguments told from file names, and the messages
// of a run.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// For the programs that read options anywhere on their line: --help (or -h)
// prints the usage on standard output, --version the version line; the
// status to exit with (0) when `arg` was one of them, else nothing.
std::optional<int> info_option(std::string_view arg, std::string_view usage);

// True for the four arguments the shell gives a modular function: the
// source, the entry name, the rows (25, 43 or 50) and the beep switch (0 or 1).
bool modular_args(const std::vector<std::string>& pos);

// The messages of a run from the command line, each as "PROG: text" on
// standard output, or on standard error when `status` is not 0; returns it.
int print_outcome(std::string_view prog, int status, const std::vector<std::string>& msgs);

} // namespace kvt
