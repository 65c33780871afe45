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

std::optional<int> info_option(std::string_view arg, std::string_view usage) {
    if (arg == "--help" || arg == "-h") {
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        return 0;
    }
    if (arg == "--version") {
        print_version(stdout);
        return 0;
    }
    return std::nullopt;
}

bool modular_args(const std::vector<std::string>& pos) {
    if (pos.size() != 4) return false;
    const std::string& rows = pos[2];
    return (rows == "25" || rows == "43" || rows == "50") && (pos[3] == "0" || pos[3] == "1");
}

int print_outcome(std::string_view prog, int status, const std::vector<std::string>& msgs) {
    for (const std::string& m : msgs)
        std::fprintf(status ? stderr : stdout, "%.*s: %s\n", int(prog.size()), prog.data(), m.c_str());
    return status;
}

} // namespace kvt
