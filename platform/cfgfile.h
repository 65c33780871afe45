// The configuration files KVTSHELL.CFG and TARGLINK.CFG share one layout:
// five fields separated by any white space, read with "%s%d%d%d%80s": the
// printer digit (the first character of the first word), the serial port
// counted from 1, the baud rate, the screen rows and the default path (up to
// 80 characters). The scan stops at the first field that does not fit, and
// the fields after it are not read; each program keeps its defaults for them.
#pragma once

#include <string>
#include <string_view>

namespace kvt {

struct CfgFields {
    int got = 0;      // fields read, 0 to 5, in order
    char digit = 0;   // field 1: the first character of the first word
    int port = 0;     // field 2: serial port as written (1 = COM1)
    int baud = 0;     // field 3: baud rate
    int rows = 0;     // field 4: screen rows wanted
    std::string path; // field 5: default path, at most 80 characters
};

// The fields of a configuration file's text (which ends at its first NUL).
CfgFields scan_cfg(const std::string& text);

} // namespace kvt
