// fwsize: the build's report of the monitor firmware's size. Reads the
// object file (the ROM bytes: RAM is reserved with RMB and holds none) and
// the listing (the addresses of the first and the end label of the
// monitor's RAM) and prints one line:
//   MONITOR: ROM 3128 bytes ($E000-$EC0D $FFD6-$FFFF), RAM 228 bytes ($7F00-$7FE3)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/objfile.h"

namespace {

// The address of the listing line that defines `label`, or -1.
long label_address(const char* listing, const std::string& label) {
    std::ifstream in(listing, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Address in columns 1-4, the source text from column 17.
        if (line.size() < 16 + label.size() || line.compare(16, label.size(), label) != 0) continue;
        char after = line.size() > 16 + label.size() ? line[16 + label.size()] : ' ';
        if (after != ' ' && after != '\r') continue;
        return std::strtol(line.substr(0, 4).c_str(), nullptr, 16);
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: fwsize FILE.OBJ FILE.ASM FIRST-RAM-LABEL END-RAM-LABEL\n");
        return 1;
    }
    std::vector<uint8_t> bytes;
    kvt::ObjTable t;
    if (kvt::ObjStatus s = kvt::load_obj_file(argv[1], bytes, t); s != kvt::ObjStatus::ok) {
        std::fprintf(stderr, "fwsize: %s: %s\n", argv[1], kvt::obj_status_text(s));
        return 1;
    }
    long first = label_address(argv[2], argv[3]), end = label_address(argv[2], argv[4]);
    if (first < 0 || end < first) {
        std::fprintf(stderr, "fwsize: %s: no labels %s and %s\n", argv[2], argv[3], argv[4]);
        return 1;
    }
    unsigned rom = 0;
    std::string ranges;
    for (const kvt::ObjBlock& b : t.blocks) {
        if (!b.nbr) continue;
        rom += b.nbr;
        char r[32];
        std::snprintf(r, sizeof r, "%s$%04X-$%04X", ranges.empty() ? "" : " ", b.adr, unsigned(b.adr + b.nbr - 1));
        ranges += r;
    }
    std::string name = std::filesystem::path(argv[1]).stem().string();
    std::printf("%s: ROM %u bytes (%s), RAM %ld bytes ($%04lX-$%04lX)\n", name.c_str(), rom, ranges.c_str(),
                end - first, first, end - 1);
    return 0;
}
