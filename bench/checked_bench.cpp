// targlink's checked download against the monitor firmware running in the
// simulated chip in real time (2 MHz, its SCI at 9600 baud), on an image of
// about 32 KB (the firmware's RAM around the register block):
//   bin/checked_bench
// Four figures: the probe; a full download as the base protocol sends it;
// a fresh image through the checked download (the CRCs of every chunk, every
// chunk sent, the check of all of them); a re-load after one byte changed
// on the board (the CRCs, one chunk sent, its check). Goals: the fresh image
// at most 5% above the full download, the one-byte re-load within 1.5 s.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "console/window11.h"
#include "emulator/ports.h"
#include "emulator/xemul_11.h"
#include "platform/dospath.h"
#include "platform/objfile.h"

namespace {

// The firmware's program RAM without the register block: $0100-$0FFF and
// $1040-$7EFF, 32,192 bytes.
struct Part {
    uint16_t adr;
    size_t n;
};
constexpr Part parts[] = {{0x0100, 0x0F00}, {0x1040, 0x7EFF - 0x1040 + 1}};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The object file of one block per part, `code[i]` the bytes of parts[i].
std::vector<uint8_t> objfile(const std::vector<std::vector<uint8_t>>& code) {
    std::vector<kvt::ObjBlock> blocks;
    std::vector<uint8_t> all;
    for (size_t i = 0; i < code.size(); ++i) {
        blocks.push_back({parts[i].adr, uint16_t(code[i].size()), 0});
        all.insert(all.end(), code[i].begin(), code[i].end());
    }
    return kvt::build_obj(blocks, all);
}

} // namespace

int main() {
    using namespace kvt;
    char t[] = "/tmp/kvt-ck-bench-XXXXXX";
    std::filesystem::path dir = mkdtemp(t);
    DosFs fs;
    fs.map('C', dir.string());
    set_dos(fs);

    Video video;
    ScriptedKeyboard keys;
    Console con(video, keys, Variant::emulator);
    con.clmin = con.msgtop = 1;
    emu::HostClock clk;
    emu::Emul e(con, clk);
    clk.attach(&e.rs);
    e.file2 = "B";

    // Random bytes without $00, so the stream holds each byte once.
    std::mt19937 rnd(23);
    std::vector<std::vector<uint8_t>> code;
    size_t total = 0;
    for (const Part& p : parts) {
        code.emplace_back(p.n);
        for (uint8_t& b : code.back()) b = uint8_t(1 + rnd() % 255);
        total += p.n;
    }
    std::vector<uint8_t> obj = objfile(code);
    std::ofstream((dir / "B.OBJ").string(), std::ios::binary).write(reinterpret_cast<const char*>(obj.data()),
                                                                     std::streamsize(obj.size()));
    if (!e.o.open((dir / "B.OBJ").string(), "rb")) return 1;

    std::string err;
    std::vector<std::string> argv = {KVT_HC11SIM, "serve", "--stdio", "--once", "--firmware", KVT_FIRMWARE_S19,
                                     "--log", "/dev/null"};
    auto line = emu::open_sim_line(argv, "/dev/null", 9600, err);
    if (!line) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    e.rs.open(std::move(line), true);
    if (!e.handshake()) return 1;
    auto ask = [&](uint8_t c) { e.rs.rswrite(c); return e.read_com(1, 0); };

    auto t0 = std::chrono::steady_clock::now();
    if (e.probe_once() != emu::Status::ok || !e.checked()) return 1;
    double probe = seconds_since(t0);

    if (ask(0x04) != 'Y') return 1;
    t0 = std::chrono::steady_clock::now();
    if (ask(0x05) != 'Y' || e.download(&e.o) != 1 || e.read_com(1, 0) != 'Y') return 1;
    double full = seconds_since(t0);

    if (ask(0x04) != 'Y') return 1;
    bool loaded = false;
    t0 = std::chrono::steady_clock::now();
    if (e.checked_download(loaded) != emu::Status::ok || !loaded) return 1;
    double fresh = seconds_since(t0);

    const uint16_t at = 0x4321;
    for (uint8_t b : {uint8_t(0x41), uint8_t(at >> 8), uint8_t(at), uint8_t(0x00)}) e.rs.rswrite(b);
    if (e.read_com(1, 0) != 'Y') return 1;
    t0 = std::chrono::steady_clock::now();
    if (e.checked_download(loaded) != emu::Status::ok || !loaded) return 1;
    double one = seconds_since(t0);

    double wire = double(1 + 2 * 4 + total + 2) * 10 / 9615;
    std::printf("firmware at 9600 baud, %zu bytes (wire time of the stream %.3f s)\n", total, wire);
    std::printf("  probe                          %7.3f s\n", probe);
    std::printf("  full download (base protocol)  %7.3f s\n", full);
    std::printf("  fresh image, checked           %7.3f s   %+.1f%% on the full download (goal +5%%)\n", fresh,
                100.0 * (fresh / full - 1));
    std::printf("  one byte changed, checked      %7.3f s   (goal 1.5 s)\n", one);
    e.rs.close();
    std::filesystem::remove_all(dir);
    return 0;
}
