// The objconv program: against GNU objcopy for m68hc11 on the same program
// (the same addresses and bytes both ways), its command line and exit
// status, the files it refuses to touch, and its start as a modular function.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "objconv/image.h"
#include "tests/asm/asm_harness.h"
#include "tests/common/scratch.h"

namespace kvt::objconv {
namespace {

using kvt::test::read_file;

const std::string bin = KVT_OBJCONV_BIN;
const std::string cases = KVT_OBJCONV_CASES;

int run(const std::string& cmd) {
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

Image image_of(const std::string& bytes) {
    Image img;
    ReadError err;
    std::vector<uint8_t> v(bytes.begin(), bytes.end());
    EXPECT_TRUE(read_any(v, img, err)) << err.text();
    return img;
}

void expect_same(const Image& a, const Image& b, const std::string& what) {
    ASSERT_EQ(a.count(), b.count()) << what;
    for (uint32_t i = 0; i < image_size; ++i) {
        ASSERT_EQ(a.have[i], b.have[i]) << what << " at " << i;
        if (a.have[i]) {
            ASSERT_EQ(a.bytes[i], b.bytes[i]) << what << " at " << i;
        }
    }
}

bool have_gnu() {
    return run("command -v m68hc11-as >/dev/null 2>&1 && command -v m68hc11-ld >/dev/null 2>&1 && "
               "command -v m68hc11-objcopy >/dev/null 2>&1") == 0;
}

// CROSSASM's object file of cases/prog.src.
std::string crossasm_obj() {
    asm11::test::ProgramRun r = asm11::test::assemble_program(read_file(cases + "/prog.src"));
    EXPECT_EQ(r.rc, 0) << r.screen;
    EXPECT_TRUE(r.has_obj);
    return r.obj;
}

struct Gnu : ::testing::Test {
    test::TempDir d{"objconv"};
    void SetUp() override {
        if (!have_gnu()) GTEST_SKIP() << "m68hc11-as / m68hc11-ld / m68hc11-objcopy not installed (binutils-m68hc1x)";
        ASSERT_EQ(run("m68hc11-as -o " + d / "prog.o" + " " + cases + "/prog.s && m68hc11-ld -T " + cases +
                      "/prog.ld -o " + d / "prog.elf" + " " + d / "prog.o"),
                  0);
    }
    std::string objcopy(const std::string& args) {
        EXPECT_EQ(run("m68hc11-objcopy " + args), 0) << args;
        return "";
    }
};

TEST_F(Gnu, ImagesObjcopyWritesBecomeTheAssemblersObject) {
    Image want = image_of(crossasm_obj());
    ASSERT_EQ(want.count(), 4u + 0x60 + 2);
    const std::pair<const char*, const char*> made[] = {
        {"-O srec", "a.s19"},
        {"-O ihex", "b.hex"},
        {"-O srec --srec-forceS3", "c.s19"},
        {"-O srec --srec-len 8", "d.s19"},
    };
    for (auto [how, name] : made) {
        objcopy(std::string(how) + " " + d / "prog.elf" + " " + d / name);
        ASSERT_EQ(run(bin + " " + d / name + " >/dev/null"), 0) << how;
        std::string obj = d / (std::string(name).substr(0, 1) + ".obj");
        expect_same(image_of(read_file(obj)), want, how);
        Image back;
        ReadError err;
        std::string s = read_file(d / name);
        ASSERT_TRUE(read_any(std::vector<uint8_t>(s.begin(), s.end()), back, err)) << err.text();
        EXPECT_EQ(back.start, 0xD000) << how; // objcopy's end or start record
    }
}

// The start record, record lengths and S2/S3 laid out as objcopy lays them
// out for the same program: the same lines, S0 header aside.
TEST_F(Gnu, StartRecordRecordLengthsAndS3AsObjcopyWritesThem) {
    d.write("PROG.OBJ", crossasm_obj());
    auto lines = [](const std::string& text) {
        std::vector<std::string> v;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            if (l.rfind("S0", 0) != 0) v.push_back(l);
        return v;
    };
    const struct { const char* ours; const char* gnu; const char* file; } made[] = {
        {"--format hex --start D000", "-O ihex", "PROG.HEX"},
        {"--format s19 --start D000 --record-length 8", "-O srec --srec-len 8", "PROG.S19"},
        {"--format s37 --start D000 --record-length 16", "-O srec --srec-forceS3", "PROG.S37"},
    };
    for (auto m : made) {
        ASSERT_EQ(run(bin + " " + d / "PROG.OBJ" + " " + m.ours + " >/dev/null"), 0) << m.ours;
        objcopy(std::string(m.gnu) + " " + d / "prog.elf" + " " + d / "ref.out");
        EXPECT_EQ(lines(read_file(d / m.file)), lines(read_file(d / "ref.out"))) << m.ours;
    }
}

TEST_F(Gnu, ImagesObjconvWritesAreReadByObjcopy) {
    d.write("PROG.OBJ", crossasm_obj());
    objcopy("-O binary " + d / "prog.elf" + " " + d / "ref.bin");
    std::string ref = read_file(d / "ref.bin");
    ASSERT_EQ(ref.size(), 0x10000u - 0x100);
    ASSERT_EQ(run(bin + " " + d / "PROG.OBJ" + " >/dev/null"), 0);
    ASSERT_EQ(run(bin + " " + d / "PROG.OBJ" + " --format hex >/dev/null"), 0);
    ASSERT_EQ(run(bin + " " + d / "PROG.OBJ" + " --format bin --fill 00 >/dev/null"), 0);
    objcopy("-I srec -O binary " + d / "PROG.S19" + " " + d / "s.bin");
    objcopy("-I ihex -O binary " + d / "PROG.HEX" + " " + d / "h.bin");
    EXPECT_TRUE(read_file(d / "s.bin") == ref);
    EXPECT_TRUE(read_file(d / "h.bin") == ref);
    EXPECT_TRUE(read_file(d / "PROG.BIN") == ref); // from the lowest address, gaps filled alike
    // And objcopy's own S-records of those files hold the same records' bytes.
    objcopy("-I srec -O ihex " + d / "PROG.S19" + " " + d / "x.hex");
    expect_same(image_of(read_file(d / "x.hex")), image_of(read_file(d / "PROG.OBJ")), "srec to ihex");
}

struct Cli : ::testing::Test {
    test::TempDir d{"objconv"};
    std::string in(const std::string& rest) { return "cd " + d.path() + " && " + bin + " " + rest; }
};

TEST_F(Cli, CommandLineAndExitStatus) {
    d.write("a.s19", "S1050100AABB94\r\nS9030100FB\r\n");
    d.write("bad.s19", "S1050100AABB94\r\nS1050102AABB93\r\n");
    EXPECT_EQ(run(in("--help >/dev/null")), 0);
    EXPECT_EQ(run(in(">/dev/null 2>&1")), 1);
    EXPECT_EQ(run(in("a b c >/dev/null 2>&1")), 1);
    EXPECT_EQ(run(in("--frobnicate a.s19 >/dev/null 2>&1")), 1);
    EXPECT_EQ(run(in("a.s19 --format elf >/dev/null 2>&1")), 1);
    EXPECT_EQ(run(in("a.s19 --fill 100 >/dev/null 2>&1")), 1);
    EXPECT_EQ(run(in("a.s19 --start 10000 >/dev/null 2>&1")), 1);
    EXPECT_EQ(run(in("none.s19 >/dev/null 2>&1")), 1);
    EXPECT_EQ(run(in(". >/dev/null 2>&1")), 1); // a directory
    EXPECT_EQ(run(in("bad.s19 2>err.txt")), 2);
    EXPECT_NE(d.read("err.txt").find("bad.s19 LINE 2: BAD CHECKSUM"), std::string::npos) << d.read("err.txt");
    EXPECT_FALSE(d.exists("bad.obj"));
    // A first line meant as a record is reported as one, not as a damaged object.
    d.write("first.hex", ":02000000AABB98\r\n");
    EXPECT_EQ(run(in("first.hex 2>err.txt")), 2);
    EXPECT_NE(d.read("err.txt").find("first.hex LINE 1: BAD CHECKSUM"), std::string::npos) << d.read("err.txt");
    EXPECT_FALSE(d.exists("first.obj"));
    EXPECT_EQ(run(in("a.s19 >/dev/null")), 0);
    Image a = image_of(d.read("a.obj"));
    EXPECT_EQ(a.count(), 2u);
    EXPECT_EQ(a.bytes[0x101], 0xBB);
    // An existing object file is kept without --force, replaced with it.
    d.write("a.s19", "S1050200CCDD4F\r\n");
    EXPECT_EQ(run(in("a.s19 2>err.txt")), 1);
    EXPECT_NE(d.read("err.txt").find("a.obj EXISTS"), std::string::npos) << d.read("err.txt");
    EXPECT_EQ(image_of(d.read("a.obj")).bytes[0x101], 0xBB);
    EXPECT_EQ(run(in("a.s19 --force >/dev/null")), 0);
    EXPECT_TRUE(image_of(d.read("a.obj")).have[0x200]);
    // Back to S-records with a start address; the input is never the output.
    EXPECT_EQ(run(in("a.obj back.s19 --start=D000 >/dev/null")), 0);
    EXPECT_NE(d.read("back.s19").find("S903D0002C\r\n"), std::string::npos) << d.read("back.s19");
    EXPECT_EQ(run(in("a.obj a.obj --force >/dev/null 2>&1")), 1);
    EXPECT_EQ(run(in("back.s19 --format s19 >/dev/null 2>&1")), 1);
    EXPECT_TRUE(image_of(d.read("back.s19")).have[0x200]);
}

TEST_F(Cli, InputsUpTo16MBAreRead) {
    // One record, then blank lines up to the size under test.
    const std::string rec = "S1050100AABB94\r\n";
    const struct { long long size; int status; } sizes[] = {
        {16ll << 20, 0},
        {(16ll << 20) + 1, 1},
    };
    for (auto [size, status] : sizes) {
        std::string text = rec + std::string(size_t(size) - rec.size(), '\n');
        d.write("big.s19", text);
        std::filesystem::remove(d / "big.obj");
        EXPECT_EQ(run(in("big.s19 >out.txt 2>&1")), status) << size;
        EXPECT_EQ(d.exists("big.obj"), status == 0) << size;
        if (status) {
            EXPECT_NE(d.read("out.txt").find("big.s19: LARGER THAN 16 MB"), std::string::npos) << d.read("out.txt");
        }
    }
    EXPECT_EQ(run(in("--help | grep -q '16 MB'")), 0);
}

// The output beside the input takes the DOS name rule: an existing name in
// other case is reused, the capitals one wins, two others are ambiguous.
TEST_F(Cli, OutputNameFollowsTheCaseRule) {
    const std::string obj("\x05\0\0\0\x39\x00\xD0\x01\0", 9);
    struct Case { std::vector<const char*> there; const char* written; int status; } cases[] = {
        {{"b.S19"}, "b.S19", 0},
        {{"b.S19", "B.S19"}, "B.S19", 0},
        {{"b.S19", "B.s19"}, nullptr, 1},
        {{}, "b.s19", 0},
    };
    for (const Case& c : cases) {
        test::TempDir t{"objconv"};
        t.write("b.OBJ", obj);
        for (const char* n : c.there) t.write(n, "earlier");
        EXPECT_EQ(run("cd " + t.path() + " && " + bin + " b.OBJ >out.txt 2>&1"), c.status) << t.read("out.txt");
        for (const char* n : c.there) {
            if (!c.written || std::string(n) != c.written) {
                EXPECT_EQ(t.read(n), "earlier") << n;
            }
        }
        if (c.written) {
            EXPECT_EQ(t.read(c.written).substr(0, 2), "S0") << c.written;
        } else {
            EXPECT_NE(t.read("out.txt").find("AMBIGUOUS NAME (B.s19, b.S19)"), std::string::npos) << t.read("out.txt");
        }
    }
    // Record lengths outside what a record can hold are refused.
    d.write("c.OBJ", obj);
    EXPECT_EQ(run(in("c.OBJ --record-length 253 >/dev/null 2>&1")), 1);
    EXPECT_EQ(run(in("c.OBJ --record-length 0 >/dev/null 2>&1")), 1);
    EXPECT_EQ(run(in("c.OBJ --format hex --record-length 255 >/dev/null 2>&1")), 0);
    EXPECT_EQ(run(in("c.OBJ --format s37 --record-length 251 >/dev/null 2>&1")), 1);
    EXPECT_FALSE(d.exists("c.s19"));
}

TEST_F(Cli, BadInputLeavesAnEarlierOutputAlone) {
    d.write("P.OBJ", std::string("\x05\0\0\0\x39\x00\xD0\x01\0", 9)); // one byte at $D000
    d.write("P.S19", "earlier");
    EXPECT_EQ(run(in("P.OBJ >/dev/null")), 0);
    EXPECT_EQ(d.read("P.S19").substr(0, 2), "S0"); // an earlier S19 is replaced
    d.write("Q.OBJ", std::string("\x40\0\0\0\x39", 5)); // table offset past the end
    d.write("Q.HEX", "earlier");
    EXPECT_EQ(run(in("Q.OBJ --format hex >/dev/null 2>&1")), 2);
    EXPECT_EQ(d.read("Q.HEX"), "earlier");
}

TEST(Program, AsAModularFunction) {
    test::TempDir d{"objconv"};
    std::filesystem::create_directory(d / "WORK");
    d.write("WORK/PROG.SRC", " NOP\r\n");
    std::string run_as = "cd " + d.path() + " && KVT_DRIVE_C=" + d.path() + " " + bin +
                         " 'C:\\WORK\\PROG.SRC' OBJCONV 25 0 </dev/null >/dev/null 2>&1";
    EXPECT_EQ(run(run_as), 1); // no PROG.OBJ yet
    EXPECT_FALSE(d.exists("WORK/PROG.S19"));
    d.write("WORK/PROG.OBJ", std::string("\x05\0\0\0\x39\x00\xD0\x01\0", 9));
    d.write("WORK/PROG.S19", "an earlier one");
    EXPECT_EQ(run(run_as), 0);
    EXPECT_EQ(d.read("WORK/PROG.S19"), "S00B000050524F472E533139D1\r\nS104D00039F2\r\nS9030000FC\r\n");
}

} // namespace
} // namespace kvt::objconv
