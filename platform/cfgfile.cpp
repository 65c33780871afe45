// The scan of the configuration files' five fields.
#include "platform/cfgfile.h"

#include <cstdio>

namespace kvt {

CfgFields scan_cfg(const std::string& text) {
    CfgFields f;
    char word[81] = "", path[81] = "";
    int port = 0, baud = 0, rows = 0;
    int n = std::sscanf(text.c_str(), "%80s%d%d%d%80s", word, &port, &baud, &rows, path);
    f.got = n < 0 ? 0 : n;
    if (f.got >= 1) f.digit = word[0];
    if (f.got >= 2) f.port = port;
    if (f.got >= 3) f.baud = baud;
    if (f.got >= 4) f.rows = rows;
    if (f.got >= 5) f.path = path;
    return f;
}

} // namespace kvt
