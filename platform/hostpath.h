// The two halves of a host path: the folder that holds the last name, and
// that name. A path without a '/' lies in the current folder ("."); one
// whose only '/' leads it lies in the root ("/").
#pragma once

#include <string>

namespace kvt {

std::string dir_of(const std::string& path);  // "a/b/c" -> "a/b", "/c" -> "/", "c" -> "."
std::string name_of(const std::string& path); // "a/b/c" -> "c", "c" -> "c"

} // namespace kvt
