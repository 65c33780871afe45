// --help and --version, answered the same way by every program.
#include "platform/cliopt.h"

namespace kvt {

void print_version(std::FILE* out) {
    std::fprintf(out, "%.*s %.*s\n", int(system_banner.size()), system_banner.data(), int(system_version.size()),
                 system_version.data());
}

FirstOption first_option(int argc, char** argv, std::string_view usage) {
    if (argc < 2 || !argv[1]) return FirstOption::none;
    std::string_view a = argv[1];
    if (a.substr(0, 2) != "--") return FirstOption::none;
    if (a == "--help") {
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        return FirstOption::help;
    }
    if (a == "--version") {
        print_version(stdout);
        return FirstOption::version;
    }
    std::string_view self = argv[0] ? argv[0] : "";
    if (size_t s = self.rfind('/'); s != std::string_view::npos) self.remove_prefix(s + 1);
    std::fprintf(stderr, "%.*s: unknown option %s\n", int(self.size()), self.data(), argv[1]);
    std::fwrite(usage.data(), 1, usage.size(), stderr);
    return FirstOption::unknown;
}

} // namespace kvt
