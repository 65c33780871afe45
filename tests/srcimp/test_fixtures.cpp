// Sources of the freeware dialect, imported, assembled by CROSSASM and
// compared byte for byte with GNU as for the 68HC11 on a translation of the
// same program: the fixtures kept as NAME.asm and NAME.s in cases/, and
// programs generated in both dialects at once.
//
// Every address CROSSASM's object file gives a byte must hold the same byte
// in GNU's image, and every non-zero byte of GNU's image must lie in one of
// CROSSASM's blocks (RMB space is absent from the object file and zero in
// GNU's image).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "asm/insttab.h"
#include "platform/objfile.h"
#include "srcimp/srcimp.h"
#include "tests/asm/asm_harness.h"
#include "tests/common/scratch.h"

namespace kvt::srcimp::test {
namespace {

using kvt::test::read_file;

// The fixtures: what each one exercises.
struct Fixture {
    const char* name;  // cases/NAME.asm and cases/NAME.s
    const char* what;
};
const Fixture fixtures[] = {
    {"monitor", "a small serial monitor: direct page, indexed registers, bit loops"},
    {"vectors", "interrupt handlers and the vector table, labels defined further on"},
    {"tables", "data tables: FCB/FDB/FCC/DB/DW, BSZ/ZMB/FILL, long lists, # in lists"},
    {"dialect", "every rewrite: constants, operators, names, EQU forward, ORG/RMB expressions"},
    {"as11", "the freeware assembler's readings: END, other mnemonics, blanks, operators, case"},
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

bool have_gas() {
    return std::system("command -v m68hc11-as >/dev/null 2>&1 && command -v m68hc11-ld >/dev/null 2>&1 && "
                       "command -v m68hc11-objcopy >/dev/null 2>&1") == 0;
}

// GNU's image of a gas source linked at address 0.
std::string gas_image(const std::string& source) {
    kvt::test::TempDir d("kvt-gas");
    d.write("l.ld", "SECTIONS { .text 0 : { *(.text) } }\n");
    std::string cmd = "cd " + d.path() + " && m68hc11-as -o p.o " + source +
                      " && m68hc11-ld -T l.ld -e 0 -o p.elf p.o && m68hc11-objcopy -O binary p.elf p.bin";
    int rc = std::system(cmd.c_str());
    return rc == 0 ? d.read("p.bin") : std::string();
}

// Imports `in`, assembles it with CROSSASM and compares the bytes with
// GNU's image of the gas source at `gas_path`.
void import_and_compare(const std::string& in, const std::string& gas_path) {
    Result r = translate(in);
    for (const Problem& p : r.errors) ADD_FAILURE() << p.line << ": " << p.text;
    ASSERT_TRUE(r.errors.empty()) << in;
    std::string src;
    for (const std::string& l : r.out) {
        EXPECT_LE(l.size(), 80u) << l;
        EXPECT_EQ(l.find('\t'), std::string::npos) << l;
        src += l + "\r\n";
    }
    asm11::test::ProgramRun run = asm11::test::assemble_program(src);
    ASSERT_EQ(run.rc, 0) << run.errf << "\n" << src;
    ASSERT_TRUE(run.has_obj);
    EXPECT_EQ(run.lst.find("??"), std::string::npos);

    ObjTable t;
    std::vector<uint8_t> obj(run.obj.begin(), run.obj.end());
    ASSERT_EQ(parse_obj(obj, t), ObjStatus::ok);
    std::map<uint32_t, uint8_t> ours;
    for (const ObjBlock& b : t.blocks)
        for (uint32_t i = 0; i < b.nbr; ++i) ours[b.adr + i] = obj[b.at + i];
    ASSERT_FALSE(ours.empty());

    if (!have_gas()) GTEST_SKIP() << "m68hc11-as, -ld, -objcopy not installed (Debian package binutils-m68hc1x)";
    std::string img = gas_image(gas_path);
    ASSERT_FALSE(img.empty()) << "GNU as failed on " << gas_path;
    int bad = 0;
    for (auto [a, v] : ours) {
        int g = a < img.size() ? static_cast<uint8_t>(img[a]) : -1;
        if (g != v && bad++ < 10) ADD_FAILURE() << std::hex << "at $" << a << ": ours " << int(v) << ", GNU " << g;
    }
    for (size_t a = 0; a < img.size(); ++a)
        if (img[a] != 0 && !ours.count(static_cast<uint32_t>(a)) && bad++ < 10)
            ADD_FAILURE() << std::hex << "GNU has $" << int(static_cast<uint8_t>(img[a])) << " at $" << a
                          << " where the import has nothing";
    EXPECT_EQ(bad, 0) << src;
}

class Fixtures : public ::testing::TestWithParam<Fixture> {};

TEST_P(Fixtures, ImportedSourceAssemblesToGnuBytes) {
    const Fixture& fx = GetParam();
    SCOPED_TRACE(std::string(fx.name) + ": " + fx.what);
    std::string dir = KVT_SRCIMP_CASES;
    std::string in = read_file(dir + "/" + fx.name + ".asm");
    ASSERT_FALSE(in.empty());
    import_and_compare(in, dir + "/" + fx.name + ".s");
}

INSTANTIATE_TEST_SUITE_P(Sources, Fixtures, ::testing::ValuesIn(fixtures),
                         [](const ::testing::TestParamInfo<Fixture>& i) { return std::string(i.param.name); });


// Programs drawn at random from the whole instruction table and written in
// both dialects at once: every mode an instruction has, with operands that
// are labels known and small in pass 1 (direct where the instruction has a
// direct mode), small labels defined only at the end (extended), large
// addresses, indexed offsets, branches back and forth, bit instructions with
// commas or blanks between their parts, constants of every kind, folded
// expressions and data lists; names with "_", longer than 8 characters or
// differing only in case, references in other case to a label of one
// spelling, the freeware assembler's other mnemonics and its readings of
// operators.
struct Twin {
    std::string as11, gas;
};

Twin generate(unsigned seed, int nlines) {
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    Twin t;
    auto both = [&](const std::string& a, const std::string& g) {
        t.as11 += a + "\n";
        t.gas += g + "\n";
    };
    struct Eq { const char* name; int value; };
    const Eq small[] = {{"P0", 0x10}, {"p_1", 0x21}, {"page_two", 0x32}, {"PAGE_TWO", 0xF3}};
    const Eq big[] = {{"REGS", 0x1000}, {"big_one", 0xB600}};
    const Eq late[] = {{"late1", 0x44}, {"LATE_2", 0x55}};
    char b[160], g[160];
    both("* generated", "; generated");
    for (const Eq& e : small) {
        std::snprintf(b, sizeof b, "%-9sEQU  $%02X", e.name, e.value);
        std::snprintf(g, sizeof g, "\t.equ\t%s, 0x%x", e.name, e.value);
        both(b, g);
    }
    for (const Eq& e : big) {
        std::snprintf(b, sizeof b, "%-9sEQU  $%04X", e.name, e.value);
        std::snprintf(g, sizeof g, "\t.equ\t%s, 0x%x", e.name, e.value);
        both(b, g);
    }
    both(" ORG $C000", "\t.org\t0xc000");
    auto line = [](int i) {
        char n[24];
        std::snprintf(n, sizeof n, "line_%03d", i);
        return std::string(n);
    };
    auto near = [&](int i) { return line(std::clamp(i - 8 + static_cast<int>(pick(17)), 0, nlines - 1)); };
    // Operands of each kind: as11 text and gas text.
    auto small_known = [&](bool direct) {
        const Eq& e = small[pick(4)];
        // P0 has one spelling: a reference in other case is to it.
        std::string as = std::string(e.name) == "P0" && pick(2) ? "p0" : e.name;
        return std::pair<std::string, std::string>(as, (direct ? "*" : "") + std::string(e.name));
    };
    const std::pair<const char*, const char*> imm8[] = {
        {"#$12", "#0x12"}, {"#p_1", "#p_1"}, {"#'A'", "#0x41"}, {"#'z", "#0x7a"}, {"#&200", "#0"},
        {"#@17", "#15"}, {"#3*4+1", "#13"}, {"#PAGE_TWO&$0F", "#3"}, {"#%1010", "#10"}, {"#-2", "#0xfe"},
        {"#1<<7", "#1"}, {"#(P0+1)/2", "#8"}, {"#!200", "#200"}, {"#1+#2", "#3"}, {"#~$F0", "#0x0f"}};
    const std::pair<const char*, const char*> ext[] = {
        {"REGS+$10", "REGS+0x10"}, {"late1", "late1"}, {"LATE_2", "LATE_2"}, {">P0", "P0"}, {"big_one", "big_one"},
        {"$0100", "0x100"}};
    const std::pair<const char*, const char*> off[] = {{"", "0"}, {"5", "5"}, {"p_1", "p_1"}, {"$FF", "0xff"},
                                                       {"page_two-2", "page_two-2"}};
    for (int i = 0; i < nlines; ++i) {
        std::string a = line(i), gs = line(i) + ":";
        std::string aop, gop, mn, gmn;
        if (pick(10) == 0) {
            if (pick(2)) {
                aop = "1," + std::string(small[pick(4)].name) + ",'Z";
                gop = aop.substr(0, aop.size() - 2) + "0x5a";
                mn = "FCB";
                gmn = ".byte";
            } else {
                std::string l = near(i);
                aop = l + ",REGS";
                gop = aop;
                mn = "FDB";
                gmn = ".word";
            }
        } else {
            const asm11::inst_rec* r;
            do r = &asm11::insttab[pick(asm11::insttab.size())];
            while ((r->flags & asm11::f_dir) || r->nm() == "TEST"); // TEST is not the freeware assembler's
            mn = r->nm();
            gmn.clear();
            for (char c : mn) gmn += static_cast<char>(c - 'A' + 'a');
            // The freeware assembler's other names, half of the time.
            const std::pair<const char*, const char*> other[] = {
                {"LDAA", "lda"}, {"LDAB", "LDB"}, {"STAA", "sta"}, {"STAB", "STB"}, {"ORAA", "ora"}, {"ORAB", "ORB"},
                {"LDD", "ldad"}, {"STD", "STAD"}, {"CPD", "cmpd"}, {"CPX", "CMPX"}, {"CPY", "cmpy"}};
            for (auto [name, alias] : other)
                if (mn == name && pick(2)) mn = alias;
            bool w16 = r->flags & asm11::f_w16;
            if (r->flags & asm11::f_bit) {
                bool branch = mn == "BRSET" || mn == "BRCLR";
                const char* sep = pick(2) ? "," : " ";
                if (pick(2)) {
                    auto [x, y] = small_known(true);
                    aop = x;
                    gop = y;
                } else {
                    const char* reg = pick(2) ? "X" : "Y";
                    aop = "3," + std::string(pick(2) ? reg : (reg[0] == 'X' ? "x" : "y"));
                    gop = std::string("3,") + (reg[0] == 'X' ? "x" : "y");
                }
                bool hash = pick(2);
                aop += sep + std::string(hash ? "#$80" : "$80");
                gop += ",#0x80";
                if (branch) {
                    std::string l = near(i);
                    aop += sep + l;
                    gop += "," + l;
                }
            } else if (r->inh != asm11::no_op) {
            } else if (r->rel != asm11::no_op) {
                aop = gop = near(i);
            } else {
                std::vector<int> modes;
                if (r->imm != asm11::no_op) modes.push_back(0);
                if (r->dir != asm11::no_op) modes.push_back(1);
                if (r->idx != asm11::no_op) modes.push_back(2);
                if (r->ext != asm11::no_op) modes.push_back(3);
                modes.push_back(4); // a small label known in pass 1
                switch (modes[pick(modes.size())]) {
                case 0:
                    if (w16) {
                        std::string l = near(i);
                        const std::pair<std::string, std::string> v[] = {
                            {"#$1234", "#0x1234"}, {"#REGS", "#REGS"}, {"#" + l, "#" + l}, {"#big_one+2", "#big_one+2"},
                            {"#!4660", "#0x1234"}, {"#$1234>>4", "#0x1234"}};
                        std::tie(aop, gop) = v[pick(6)];
                    } else {
                        std::tie(aop, gop) = imm8[pick(std::size(imm8))];
                    }
                    break;
                case 1: {
                    const Eq& e = late[pick(2)];
                    aop = "<" + std::string(e.name);
                    gop = "*" + std::string(e.name);
                    break;
                }
                case 2: {
                    auto [o, go] = off[pick(std::size(off))];
                    bool y = pick(2);
                    aop = std::string(o) + (pick(4) == 0 ? ", " : ",") + (y ? "Y" : "x");
                    gop = std::string(go) + (y ? ",y" : ",x");
                    break;
                }
                case 3:
                    if (pick(3) == 0) {
                        aop = gop = near(i);
                    } else {
                        std::tie(aop, gop) = ext[pick(std::size(ext))];
                    }
                    break;
                default:
                    std::tie(aop, gop) = small_known(r->dir != asm11::no_op);
                    break;
                }
            }
        }
        std::string al = a + (a.size() < 9 ? std::string(9 - a.size(), ' ') : " ") + mn;
        if (!aop.empty()) al += " " + aop;
        if (pick(3) == 0) al += pick(2) ? "  a comment" : "\t; another";
        both(al, gs + "\t" + gmn + (gop.empty() ? "" : "\t" + gop));
    }
    for (const Eq& e : late) {
        std::snprintf(b, sizeof b, "%-9sEQU  $%02X", e.name, e.value);
        std::snprintf(g, sizeof g, "\t.equ\t%s, 0x%x", e.name, e.value);
        both(b, g);
    }
    return t;
}

TEST(Generated, ProgramsOfTheWholeTableAssembleToGnuBytes) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Twin t = generate(seed, 150);
        kvt::test::TempDir d("kvt-gen");
        d.write("gen.s", t.gas);
        import_and_compare(t.as11, d / "gen.s");
        if (HasFatalFailure() || HasNonfatalFailure()) break;
    }
}

} // namespace
} // namespace kvt::srcimp::test
