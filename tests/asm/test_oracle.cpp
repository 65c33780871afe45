// The whole instruction set against an independent toolchain: every
// mnemonic of the table in every addressing mode it has is assembled here
// and by GNU as for the 68HC11 (binutils-m68hc1x), and the bytes must agree.
// The modes an instruction lacks must give $87 in place of the opcode and
// the error of that mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/asm/asm_harness.h"

namespace kvt::asm11::test {
namespace {

struct OracleCase {
    std::string ours;   // our source line
    std::string gas;    // the same instruction for m68hc11-as
};

// Every available mode of every instruction, in both syntaxes.
std::vector<OracleCase> available_cases() {
    std::vector<OracleCase> v;
    for (const inst_rec& r : insttab) {
        if (r.flags & f_dir) continue;
        std::string n(r.nm()), g;
        for (char c : n) g += static_cast<char>(c - 'A' + 'a');
        if (r.flags & f_bit) {
            bool br = n == "BRSET" || n == "BRCLR";
            std::string d = br ? ",*+$20" : "", gd = br ? ",1b+0x20" : "";
            v.push_back({" " + n + " $12,#$34" + d, g + " *0x12,#0x34" + gd});
            v.push_back({" " + n + " $12,X,#$34" + d, g + " 0x12,x,#0x34" + gd});
            v.push_back({" " + n + " $12,Y,#$34" + d, g + " 0x12,y,#0x34" + gd});
            continue;
        }
        if (r.inh != no_op) {
            v.push_back({" " + n, g});
            continue;
        }
        if (r.rel != no_op) {
            v.push_back({" " + n + " *+$40", g + " 1b+0x40"});
            v.push_back({" " + n + " *-$40", g + " 1b-0x40"});
            continue;
        }
        if (r.imm != no_op) {
            if (r.flags & f_w16)
                v.push_back({" " + n + " #$1234", g + " #0x1234"});
            else
                v.push_back({" " + n + " #$12", g + " #0x12"});
        }
        if (r.dir != no_op) v.push_back({" " + n + " <$12", g + " *0x12"});
        if (r.idx != no_op) {
            v.push_back({" " + n + " <$12,X", g + " 0x12,x"});
            v.push_back({" " + n + " <$FF,Y", g + " 0xff,y"});
        }
        if (r.ext != no_op) v.push_back({" " + n + " $1234", g + " 0x1234"});
    }
    return v;
}

bool have_gas() { return std::system("command -v m68hc11-as >/dev/null 2>&1 && command -v m68hc11-objcopy >/dev/null 2>&1") == 0; }

TEST(AsmOracle, EveryAvailableModeMatchesGnuAs) {
    if (!have_gas()) GTEST_SKIP() << "m68hc11-as / m68hc11-objcopy not installed (Debian package binutils-m68hc1x)";
    std::vector<OracleCase> cases = available_cases();
    ScratchDrive d;
    std::string src;
    // Every line carries the local label 1, so that "1b" is its own address
    // (GNU as reads "." in a branch operand differently).
    for (const OracleCase& c : cases) src += "1:\t" + c.gas + "\n";
    d.write("ORACLE.S", src);
    std::string cmd = "m68hc11-as -o " + d.host("oracle.o") + " " + d.host("ORACLE.S") + " && m68hc11-objcopy -O binary " +
                      d.host("oracle.o") + " " + d.host("oracle.bin");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << src;
    std::string peer = d.read("oracle.bin");
    size_t at = 0;
    for (const OracleCase& c : cases) {
        LineRun r = assemble_one(c.ours);
        std::string ours(r.bytes.begin(), r.bytes.end());
        ASSERT_TRUE(r.errors.empty()) << c.ours;
        ASSERT_EQ(hex(ours), hex(peer.substr(at, ours.size()))) << c.ours << "  vs  " << c.gas;
        at += ours.size();
    }
    EXPECT_EQ(at, peer.size());
}

TEST(AsmOracle, ModesAnInstructionLacksGive87AndTheirError) {
    for (const inst_rec& r : insttab) {
        if (r.flags & (f_dir | f_bit)) continue;
        std::string n(r.nm());
        size_t pre = ((r.flags & f_p18) ? 1 : 0) + ((r.flags & f_p1a) ? 1 : 0);
        if (r.inh != no_op) {
            // Whatever follows an inherent mnemonic is comment.
            LineRun x = assemble_one(" " + n + " #$12");
            EXPECT_EQ(x.bytes.size(), pre + 1) << n;
            EXPECT_TRUE(x.errors.empty()) << n;
            continue;
        }
        struct { std::string operand; uint8_t op; int error; size_t size; } modes[] = {
            {"#$12", r.imm, e_noimm, pre + ((r.flags & f_w16) ? 3u : 2u)},
            {"<$12", r.dir, e_nodir, pre + 2},
        };
        for (auto& m : modes) {
            if (m.op != no_op) continue;
            LineRun x = assemble_one(" " + n + " " + m.operand);
            SCOPED_TRACE(n + " " + m.operand);
            ASSERT_EQ(x.bytes.size(), m.size);
            EXPECT_EQ(x.bytes[pre], no_op);
            EXPECT_EQ(x.errors, std::vector<int>{m.error});
        }
        if (r.idx == no_op) {
            LineRun x = assemble_one(" " + n + " <$12,X");
            EXPECT_EQ(x.bytes.size(), pre) << n;
            EXPECT_EQ(x.errors, std::vector<int>{e_noidx}) << n;
        }
    }
}

} // namespace
} // namespace kvt::asm11::test
