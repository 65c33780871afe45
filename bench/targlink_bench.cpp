// targlink download and upload of a 32 KB image to the simulated board with
// both ends paced at the line speed, against the time the bytes need on the
// wire (10 bits a byte):
//   bin/targlink_bench [bauds...]       (default 9600 115200)
// A second run per speed lets the board send as fast as it can, which shows
// what the host's receive side takes when the board's pacing is not the limit.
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

constexpr uint16_t base = 0x2000;  // emulation RAM on the board's default map
constexpr size_t size = 32768;

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int bench(int baud, bool board_paced, const std::filesystem::path& dir) {
    using namespace kvt;
    Video video;
    ScriptedKeyboard keys;
    Console con(video, keys, Variant::emulator);
    con.clmin = con.msgtop = 1;
    emu::HostClock clk;
    emu::Emul e(con, clk);
    clk.attach(&e.rs);

    // The image: no $00 bytes, so the stream holds each byte once.
    std::mt19937 rnd(11);
    std::vector<uint8_t> img(size);
    for (uint8_t& b : img) b = uint8_t(1 + rnd() % 255);
    std::vector<uint8_t> obj = build_obj(std::vector<ObjBlock>{{base, uint16_t(size), 0}}, img);
    std::ofstream((dir / "B.OBJ").string(), std::ios::binary).write(reinterpret_cast<const char*>(obj.data()),
                                                                     std::streamsize(obj.size()));
    if (!e.o.open((dir / "B.OBJ").string(), "rb")) return 1;

    std::string err;
    std::vector<std::string> argv = {KVT_HC11SIM, "serve", "--stdio", "--once", "--fast",
                                     "--baud", std::to_string(baud), "--log", "/dev/null"};
    if (board_paced) argv.push_back("--pace");
    auto line = emu::open_sim_line(argv, "/dev/null", baud, err);
    if (!line) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    emu::set_pacing(*line, true);
    e.rs.open(std::move(line), true);
    if (!e.handshake()) return 1;
    e.rs.rswrite(0x04); // clean memory: only the image is uploaded afterwards
    if (e.read_com(1, 0) != 'Y') return 1;

    auto t0 = std::chrono::steady_clock::now();
    e.rs.rswrite(0x05);
    if (e.read_com(1, 0) != 'Y') return 1;
    e.download(&e.o);
    if (e.read_com(1, 0) != 'Y') return 1;
    double down = seconds_since(t0);
    double down_wire = double(1 + 4 + size + 2) * 10 / baud;

    e.drive = "C:";
    e.dir = "\\";
    std::string name = (board_paced ? "P" : "U") + std::to_string(baud);
    keys.push_text((name + "\r").c_str());
    t0 = std::chrono::steady_clock::now();
    e.upload();
    double up = seconds_since(t0);
    double up_wire = double(1 + 4 + size + 2) * 10 / baud;
    // The uploaded source must give back the image byte for byte.
    std::vector<uint8_t> back;
    {
        std::ifstream in((dir / (name.substr(0, 8) + ".SRC")).string());
        std::string w;
        bool fcb = false;
        while (in >> w) {
            if (w == "FCB") fcb = true;
            else if (w == "ORG" || w == "END" || w == "*") fcb = false;
            else if (fcb && w.size() == 3 && w[0] == '$') back.push_back(uint8_t(std::stoul(w.substr(1), nullptr, 16)));
        }
    }
    bool uploaded = back == img;

    std::printf("%7d baud, board %s  download %7.3f s  wire %7.3f s  ratio %.3f   upload %7.3f s  wire %7.3f s  ratio %.3f%s\n",
                baud, board_paced ? "paced  " : "unpaced", down, down_wire, down / down_wire, up, up_wire, up / up_wire,
                uploaded ? "" : "  (the upload differs from the image)");
    e.rs.close();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> bauds;
    for (int i = 1; i < argc; ++i) bauds.push_back(std::atoi(argv[i]));
    if (bauds.empty()) bauds = {9600, 115200};
    char t[] = "/tmp/kvt-tl-bench-XXXXXX";
    std::filesystem::path dir = mkdtemp(t);
    kvt::DosFs fs;
    fs.map('C', dir.string());
    kvt::set_dos(fs);
    int rc = 0;
    for (int b : bauds) {
        rc |= bench(b, true, dir);
        rc |= bench(b, false, dir);
    }
    std::filesystem::remove_all(dir);
    return rc;
}
