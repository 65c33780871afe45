// DIS11's round trip: an image turned into a source, the source assembled
// by CROSSASM, and the object file read back must hold exactly the image's
// bytes at the image's addresses. The images come from GNU as and ld on a
// program written for the test, from every opcode of every page, from
// random bytes and from code whose branches land inside other instructions.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "chip/optable.h"
#include "dis11/dis11.h"
#include "objconv/image.h"
#include "tests/common/scratch.h"

namespace kvt::dis11 {
namespace {

using objconv::Image;
using kvt::test::read_file;

// Runs a program in `cwd` with no input; its exit status, -1 when it could
// not run to its end.
int run(const std::vector<std::string>& argv, const std::string& cwd) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        if (!std::freopen("/dev/null", "r", stdin) || !std::freopen("/dev/null", "w", stdout)) ::_exit(127);
        std::vector<char*> a;
        for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        ::execv(a[0], a.data());
        ::_exit(127);
    }
    int st = 0;
    if (::waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
}

struct Trip {
    Source src;        // what the disassembler wrote
    Image back;        // what CROSSASM made of it
    std::string text;  // the source as written
};

// Disassembles, writes T.SRC, assembles it, reads T.OBJ back.
Trip round_trip(const Image& img, const Options& opt = {}) {
    kvt::test::TempDir d("kvt_dis11");
    Trip t;
    t.src = disassemble(img, opt);
    for (const std::string& l : t.src.lines) t.text += l + "\r\n";
    d.write("T.SRC", t.text);
    EXPECT_EQ(run({std::string(KVT_BIN_DIR) + "/crossasm", "T"}, d.path()), 0) << d.read("T.ERR") << t.text;
    std::string obj = read_file(d / "T.OBJ");
    objconv::ReadError err;
    EXPECT_TRUE(objconv::read_objimage(std::span(reinterpret_cast<const uint8_t*>(obj.data()), obj.size()), t.back, err))
        << err.text();
    return t;
}

// The same bytes at the same addresses, and no line longer than 80.
void expect_exact(const Image& img, const Trip& t) {
    size_t wrong = 0;
    for (uint32_t a = 0; a < objconv::image_size; ++a)
        if (img.have[a] != t.back.have[a] || (img.have[a] && img.bytes[a] != t.back.bytes[a])) {
            if (wrong++ < 5) ADD_FAILURE() << "address " << std::hex << a;
        }
    EXPECT_EQ(wrong, 0u);
    for (const std::string& l : t.src.lines) EXPECT_LE(l.size(), 80u) << l;
}

void put(Image& img, uint16_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
        img.bytes[at] = b;
        img.have[at++] = true;
    }
}

bool peer_tools() {
    return access(KVT_AS, X_OK) == 0 && access(KVT_LD, X_OK) == 0 && access(KVT_OBJCOPY, X_OK) == 0;
}

// A program of tests/dis11/programs linked with .text at $E000 and the
// vectors at $FFC0, as S-records read into an image.
Image peer_image(const std::string& name) {
    kvt::test::TempDir d("kvt_dis11as");
    std::string src = std::string(KVT_PROGRAMS_DIR) + "/" + name + ".s";
    EXPECT_EQ(run({KVT_AS, "-o", d / "p.o", src}, d.path()), 0);
    EXPECT_EQ(run({KVT_LD, "-e", "start", "-o", d / "p.elf", "--section-start", ".text=0xe000", "--section-start",
                   ".vectors=0xffc0", d / "p.o"},
                  d.path()),
              0);
    EXPECT_EQ(run({KVT_OBJCOPY, "-O", "srec", d / "p.elf", d / "p.s19"}, d.path()), 0);
    Image img;
    objconv::ReadError err;
    EXPECT_TRUE(objconv::read_srec(read_file(d / "p.s19"), img, err)) << err.text();
    return img;
}

bool has_line(const Trip& t, const std::string& text) { return t.text.find(text + "\r\n") != std::string::npos; }

TEST(Dis11RoundTrip, AMonitorBuiltByGnuAs) {
    if (!peer_tools()) GTEST_SKIP() << "m68hc11-as/ld/objcopy not installed (binutils-m68hc1x)";
    Image img = peer_image("monitor");
    ASSERT_GT(img.count(), 200u);
    Trip t = round_trip(img);
    expect_exact(img, t);
    // Code reached from the reset vector, routines named for their vectors,
    // the text as FCC, labels on branch targets, a shared vector's routine
    // under its address.
    EXPECT_TRUE(has_line(t, "RESET    LDS   #$01FF")) << t.text;
    EXPECT_TRUE(has_line(t, "TOFISR   LDX   #$1000")) << t.text;
    EXPECT_NE(t.text.find("FCC   \"Mon11 ready; type D, G or 0-2 'quoted'\""), std::string::npos) << t.text;
    EXPECT_NE(t.text.find("         FDB   RESET\r\n"), std::string::npos) << t.text;
    EXPECT_NE(t.text.find("BRCLR $2E,X,#$20,"), std::string::npos) << t.text;
    EXPECT_NE(t.text.find("BRCLR $2E,Y,#$80,"), std::string::npos) << t.text;
    EXPECT_GT(t.src.insns, 70u);
}

// Every opcode of every page once, each an entry point, so that each is
// shown as an instruction and comes back the same.
TEST(Dis11RoundTrip, EveryOpcodeOfEveryPage) {
    Image img;
    Options opt;
    uint16_t at = 0x8000;
    size_t rows = 0;
    for (const board::OpRow& r : board::op_rows) {
        int len = board::op_length(r);
        std::vector<uint8_t> b;
        if (r.page) b.push_back(r.page);
        b.push_back(r.opcode);
        // Operands that differ per byte; relative offsets of 0 land on the next instruction.
        const uint8_t fill[] = {0x12, 0x34, 0x00};
        while (int(b.size()) < len) b.push_back(r.mode == board::Mode::rel || int(b.size()) == len - 1 ? fill[2] : fill[b.size() % 2]);
        opt.entries.push_back(at);
        for (uint8_t x : b) {
            img.bytes[at] = x;
            img.have[at++] = true;
        }
        ++rows;
    }
    Trip t = round_trip(img, opt);
    expect_exact(img, t);
    EXPECT_EQ(t.src.insns, rows) << t.text;
}

// Random bytes where the vectors lie: whatever is read as code or data,
// the bytes stay exact.
TEST(Dis11RoundTrip, SixteenKilobytesOfRandomBytes) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        Image img;
        for (uint32_t a = 0xC000; a < objconv::image_size; ++a) {
            img.bytes[a] = uint8_t(rng());
            img.have[a] = true;
        }
        Trip t = round_trip(img, Options{{0xC000, 0xD000, 0xE000}, "RANDOM"});
        expect_exact(img, t);
        EXPECT_GT(t.src.insns, 0u);
    }
}

// A branch into the middle of an instruction, an instruction cut by the
// end of its block, targets outside the image and a branch past the end of
// memory: the disassembler decides, the bytes stay exact.
TEST(Dis11RoundTrip, OverlappingReachAndEdges) {
    Image img;
    put(img, 0xE000, {0x20, 0x01});             // BRA $E003
    put(img, 0xE002, {0x86, 0x4F});             // LDAA #$4F, whose operand is CLRA at $E003
    put(img, 0xE004, {0x39});                   // RTS
    put(img, 0xE005, {0xBD, 0x90, 0x00});       // JSR $9000, outside the image
    put(img, 0xE008, {0x7E, 0xE0, 0x03});       // JMP $E003
    put(img, 0xE100, {0x18, 0xCE});             // LDY #... cut by the block's end
    put(img, 0xFFF0, {0x20, 0x7F});             // BRA past $FFFF
    Options opt{{0xE002, 0xE000, 0xE005, 0xE100, 0xFFF0}, "EDGES"};
    Trip t = round_trip(img, opt);
    expect_exact(img, t);
    EXPECT_TRUE(has_line(t, "L9000    EQU   $9000")) << t.text;
    EXPECT_NE(t.text.find("INSTRUCTION CUT BY THE BLOCK'S END"), std::string::npos) << t.text;
}

} // namespace
} // namespace kvt::dis11
