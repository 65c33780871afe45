// Peer-assembler helper of the board tests.
#include "asm_helper.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/common/scratch.h"

namespace kvt::board::test {

namespace {

// Runs a program with arguments (no shell); true on exit status 0.
bool run(const std::vector<std::string>& argv) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        // The child leaves through _exit on failure, which skips static destructors, so it cannot
        // remove the temp_dir() directory that the parent still uses.
        if (!std::freopen("/dev/null", "w", stderr)) _exit(127);
        // execv does no PATH search, so argv[0] must be a path to the program. It returns only on
        // failure, and the 127 below then makes run() give false.
        execv(a[0], a.data());
        _exit(127);
    }
    int st = 0;
    if (waitpid(pid, &st, 0) < 0) return false;
    // A child killed by a signal has no exit status and counts as a failure too.
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// One directory for the whole process on purpose: the assembled programs are
// kept there for every test that asks for them. Removed when the process ends.
const std::string& temp_dir() {
    static const kvt::test::TempDir dir("kvt_board");
    return dir.path();
}

} // namespace

bool peer_tools_present() {
    return std::string(KVT_AS).size() && std::string(KVT_LD).size() && std::string(KVT_OBJCOPY).size() &&
           access(KVT_AS, X_OK) == 0 && access(KVT_LD, X_OK) == 0 && access(KVT_OBJCOPY, X_OK) == 0;
}

std::string write_temp(const std::vector<uint8_t>& bytes, const std::string& suffix) {
    static int n = 0;
    // The counter keeps names apart within one process, even for equal suffixes.
    std::string path = temp_dir() + "/f" + std::to_string(getpid()) + "_" + std::to_string(n++) + suffix;
    // The stream's destructor flushes and closes the file before the caller can use the returned
    // path.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Only builds the path, with the same base as in assemble(), which must have run for this name
// before the file exists.
std::string srec_path(const std::string& name) { return temp_dir() + "/" + name + ".srec"; }

std::vector<uint8_t> assemble(const std::string& name, std::string& err) {
    std::string src = std::string(KVT_PROGRAMS_DIR) + "/" + name + ".s";
    std::string base = temp_dir() + "/" + name;
    if (!run({KVT_AS, "-o", base + ".o", src})) { err = "m68hc11-as failed on " + src; return {}; }
    if (!run({KVT_LD, "-e", "start", "-o", base + ".elf", "--section-start", ".text=0xd000",
              "--section-start", ".vectors=0xffc0", base + ".o"})) {
        err = "m68hc11-ld failed";
        return {};
    }
    if (!run({KVT_OBJCOPY, "-O", "srec", base + ".elf", base + ".srec"})) { err = "m68hc11-objcopy failed"; return {}; }

    // S1 records into blocks of consecutive bytes.
    struct Block { uint16_t adr; std::vector<uint8_t> bytes; };
    std::vector<Block> blocks;
    std::ifstream in(base + ".srec");
    std::string line;
    while (std::getline(in, line)) {
        // Ten characters are the least an S1 record needs: type 2, count 2, address 4, checksum 2.
        if (line.size() < 10 || line[0] != 'S' || line[1] != '1') continue;
        unsigned n = unsigned(std::stoul(line.substr(2, 2), nullptr, 16));
        unsigned adr = unsigned(std::stoul(line.substr(4, 4), nullptr, 16));
        std::vector<uint8_t> data;
        // The count n covers two address bytes, the data and the checksum. With n = 5, i runs over
        // 0 and 1 and reads columns 8 and 10. Writing i + 3 < n avoids the unsigned wrap of n - 3
        // for small n.
        for (unsigned i = 0; i + 3 < n; ++i) data.push_back(uint8_t(std::stoul(line.substr(8 + 2 * i, 2), nullptr, 16)));
        // Only the last block is compared: 16 bytes at $D000 are extended by a record at $D010,
        // while any other address opens a new block.
        if (!blocks.empty() && blocks.back().adr + blocks.back().bytes.size() == adr)
            blocks.back().bytes.insert(blocks.back().bytes.end(), data.begin(), data.end());
        else
            blocks.push_back({uint16_t(adr), data});
    }
    // Object file: offset of the block table, code bytes, (address, count) pairs.
    std::vector<uint8_t> obj(4);
    for (auto& b : blocks) obj.insert(obj.end(), b.bytes.begin(), b.bytes.end());
    uint32_t t = uint32_t(obj.size());
    // Fills the four bytes reserved at the front, low byte first: two code bytes give t = 6,
    // stored as 06 00 00 00.
    for (int i = 0; i < 4; ++i) obj[size_t(i)] = uint8_t(t >> (8 * i));
    // Pairs must follow the order of the code bytes above, since they hold no offset into them.
    for (auto& b : blocks) {
        obj.push_back(uint8_t(b.adr));
        obj.push_back(uint8_t(b.adr >> 8));
        obj.push_back(uint8_t(b.bytes.size()));
        obj.push_back(uint8_t(b.bytes.size() >> 8));
    }
    return obj;
}

} // namespace kvt::board::test
