// Every opcode of every page against GNU objdump for the 68HC11
// (binutils-m68hc1x). Each case stands alone in an 8-byte slot padded with
// NOPs; objdump's line at the slot's address is brought to this system's
// syntax by the table below and must equal ours, and its next instruction
// must begin where ours ends.
//
//   objdump                     ours                    why
//   lower case                  upper case              letter case
//   bgnd ($00)                  TEST                    objdump names the 68HC12's opcode
//   .byte 0x18, 0x00            FCB $18                 no instruction (compared as such only)
//   0x0x2010 (branch target)    $2010                   objdump prints the prefix twice
//   0x1f                        $1F                     number syntax
//   *0x10                       <$10                    direct mode
//   *0x10 (BSET/BCLR/BRSET/BRCLR)  $10                  the bit instructions' direct address
//   0x10,x  0x10,y              <$10,X  <$10,Y          8-bit indexed (bit instructions: no <)
//   ", " between fields         ","                     spacing
//   leading zeros ($01F0, $0)   stripped on both sides  number width
//   asld bcc bcs asla aslb asl  the same                both name synonyms (LSLD/ASLD, BHS/BCC,
//                                                        BLO/BCS, LSL/ASL) by the map's first name
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "disasm/disasm.h"
#include "tests/common/scratch.h"

namespace kvt::disasm {
namespace {

constexpr uint16_t base = 0x2000;  // address of the first slot
constexpr int slot = 8;            // bytes per case

struct Line {
    std::string mnem, operand;  // objdump's fields
};

bool is_bit(std::string_view m) { return m == "BSET" || m == "BCLR" || m == "BRSET" || m == "BRCLR"; }

// Hex numbers without their leading zeros.
std::string strip_zeros(const std::string& s) {
    static const std::regex num(R"(\$0*([0-9A-F]+))");
    return std::regex_replace(s, num, "$$$1");
}

// objdump's operand brought to this system's syntax (the table above).
std::string normalise(const std::string& mnem, std::string op) {
    for (char& c : op) c = char(std::toupper(static_cast<unsigned char>(c)));
    op = std::regex_replace(op, std::regex("0X0X"), "$$");
    op = std::regex_replace(op, std::regex("0X"), "$$");
    op = std::regex_replace(op, std::regex(", "), ",");
    bool bit = is_bit(mnem);
    op = std::regex_replace(op, std::regex(R"(\*)"), bit ? "" : "<");
    if (!bit) op = std::regex_replace(op, std::regex(R"(^(\$[0-9A-F]+,[XY]))"), "<$1");
    return strip_zeros(op);
}

bool have_objdump() { return std::system("command -v m68hc11-objdump >/dev/null 2>&1") == 0; }

TEST(DisasmObjdump, EveryOpcodeOfEveryPage) {
    if (!have_objdump()) GTEST_SKIP() << "m68hc11-objdump not installed (Debian package binutils-m68hc1x)";
    // The cases: (prebyte, opcode) with operand bytes that vary from case to case.
    std::vector<std::vector<uint8_t>> cases;
    for (int page : {0x00, 0x18, 0x1A, 0xCD}) {
        for (int op = 0; op < 256; ++op) {
            if (page == 0 && (op == 0x18 || op == 0x1A || op == 0xCD)) continue;
            std::vector<uint8_t> b;
            if (page) b.push_back(uint8_t(page));
            b.push_back(uint8_t(op));
            for (int i = int(b.size()); i < 5; ++i) b.push_back(uint8_t(op * 7 + i * 61 + page));
            cases.push_back(b);
        }
    }
    std::string image;
    std::vector<Insn> ours;
    for (size_t i = 0; i < cases.size(); ++i) {
        Insn in = decode(cases[i], uint16_t(base + i * slot));
        std::string s(slot, '\x01');
        for (int k = 0; k < in.len; ++k) s[k] = char(in.bytes[k]);
        image += s;
        ours.push_back(in);
    }
    kvt::test::TempDir d;
    d.write("all.bin", image);
    char vma[16];
    std::snprintf(vma, sizeof vma, "0x%X", base);
    std::string cmd = "m68hc11-objdump -D -b binary -m m68hc11 --adjust-vma=" + std::string(vma) + " " + d.host("all.bin");
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    ASSERT_TRUE(p);
    // Instruction lines by address; continuation lines of long instructions have no mnemonic.
    std::map<int, Line> lines;
    static const std::regex row(R"(^\s*([0-9a-f]+):\t[0-9a-f ]+\t(\S+)\s*(.*)$)");
    char buf[512];
    while (std::fgets(buf, sizeof buf, p.get())) {
        std::string s(buf);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        std::smatch m;
        if (std::regex_match(s, m, row)) lines[std::stoi(m[1], nullptr, 16)] = {m[2], m[3]};
    }
    ASSERT_FALSE(lines.empty()) << cmd;
    int undefined = 0;
    for (const Insn& in : ours) {
        auto it = lines.find(in.addr);
        ASSERT_NE(it, lines.end()) << "no objdump line at " << hex4(in.addr);
        std::string mnem = it->second.mnem;
        for (char& c : mnem) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (mnem == "BGND") mnem = "TEST";
        std::string id = hex4(in.addr) + " " + hex2(in.bytes[0]) + " " + hex2(in.bytes[1]);
        if (mnem == ".BYTE") {
            EXPECT_EQ(in.kind, Kind::undefined) << id << ": objdump has no instruction, ours " << in.text();
            ++undefined;
            continue;
        }
        ASSERT_EQ(in.kind, Kind::insn) << id << ": objdump reads " << mnem << " " << it->second.operand;
        EXPECT_EQ(in.mnem, mnem) << id;
        EXPECT_EQ(strip_zeros(in.operand), normalise(mnem, it->second.operand)) << id << " " << in.text();
        auto next = std::next(it);
        ASSERT_NE(next, lines.end());
        EXPECT_EQ(next->first, in.addr + in.len) << id << ": objdump's instruction is " << next->first - in.addr << " bytes";
    }
    EXPECT_GT(undefined, 0);
}

} // namespace
} // namespace kvt::disasm
