// The system's name and version, as ABOUT KVT shows them and --version prints.
#pragma once

#include <string_view>

namespace kvt {

inline constexpr std::string_view system_banner = "NORVANTIC DEVELOPPEMENT SHELL 2026"; // the shell's banner
inline constexpr std::string_view system_version = "V1.0";                            // shown after the banner

} // namespace kvt
