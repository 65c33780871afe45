// DIS11 on a 32 KB image: source lines written per second, best of the
// rounds, for an image of random bytes and one of real code (the opcode
// table's instructions repeated, each an entry).
//   bin/dis11_bench [rounds]
#include <cstdio>
#include <cstdlib>
#include <random>

#include "bench/measure.h"
#include "chip/optable.h"
#include "dis11/dis11.h"

namespace {

using kvt::objconv::Image;

Image random_image() {
    Image img;
    std::mt19937 rng(11);
    for (uint32_t a = 0x8000; a < 0x10000; ++a) {
        img.bytes[a] = uint8_t(rng());
        img.have[a] = true;
    }
    return img;
}

Image code_image(kvt::dis11::Options& opt) {
    Image img;
    uint32_t at = 0x8000;
    while (at < 0xFFC0) {
        for (const kvt::board::OpRow& r : kvt::board::op_rows) {
            int len = kvt::board::op_length(r);
            if (at + len > 0xFFC0) break;
            opt.entries.push_back(uint16_t(at));
            int k = 0;
            if (r.page) img.bytes[at + k++] = r.page;
            img.bytes[at + k++] = r.opcode;
            while (k < len) img.bytes[at + k++] = r.mode == kvt::board::Mode::rel ? 0 : 0x12;
            for (int i = 0; i < len; ++i) img.have[at + i] = true;
            at += uint32_t(len);
        }
        if (at + 5 > 0xFFC0) break;
    }
    for (uint32_t a = at; a < 0x10000; ++a) img.have[a] = true; // vectors and padding
    return img;
}

void measure(const char* what, const Image& img, const kvt::dis11::Options& opt, int rounds) {
    double best = 1e9;
    size_t lines = 0;
    for (int i = 0; i < rounds; ++i) {
        double t0 = kvt::bench::now();
        kvt::dis11::Source s = kvt::dis11::disassemble(img, opt);
        double t = kvt::bench::now() - t0;
        lines = s.lines.size();
        if (t < best) best = t;
    }
    std::printf("%-8s %6u bytes  %6zu lines  %8.3f ms  %10.0f lines/s\n", what, img.count(), lines, best * 1e3,
                double(lines) / best);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (rounds < 1) rounds = 1;
    measure("random", random_image(), kvt::dis11::Options{{0x8000}, "RANDOM"}, rounds);
    kvt::dis11::Options opt;
    Image code = code_image(opt);
    measure("code", code, opt, rounds);
    return 0;
}
