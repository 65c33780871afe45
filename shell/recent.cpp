// The recent-file ring and KVTSHELL.LOD.
#include <strings.h>

#include "shell/kvtshell.h"

namespace kvt::shell {

bool same_path(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

void Shell::addrecent(std::string_view path) {
    for (const std::string& r : recent)
        if (same_path(r, path)) return;
    recent.emplace_back(path);
}

int Shell::droprecent(int k) {
    if (k < 0 || k >= static_cast<int>(recent.size())) return -1;
    recent.erase(recent.begin() + k);
    if (recent.empty()) return -1;
    return k < static_cast<int>(recent.size()) ? k : 0; // the ring wraps to its first entry
}

void Shell::saverecent(bool close) {
    if (!lodfile.is_open()) return;
    lodfile.seek(0);
    for (const std::string& r : recent)
        if (dos().exists(r)) lodfile.printf("%s\n", r.c_str());
    lodfile.flush();
    lodfile.chsize(lodfile.tell());
    if (close) {
        recent.clear();
        lodfile.close();
    }
}

} // namespace kvt::shell
