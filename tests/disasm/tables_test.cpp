// The disassembler against the assembler's instruction table, both ways in
// one table: every opcode of every page the simulator decodes is written
// out and assembled back to the same bytes; every mode of every mnemonic
// of the assembler's table is assembled, and the bytes are read back as
// that mnemonic (or the twin the opcode map lists first) and reassemble
// to themselves.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "asm/insttab.h"
#include "disasm/disasm.h"
#include "tests/asm/asm_harness.h"

namespace kvt::disasm {
namespace {

using asm11::test::assemble_one;
using asm11::test::hex;

constexpr uint16_t at = 0x2000;  // where every case stands

std::string twin(std::string_view name) {
    static const std::map<std::string, std::string, std::less<>> syn = {
        {"LSL", "ASL"}, {"LSLA", "ASLA"}, {"LSLB", "ASLB"}, {"LSLD", "ASLD"}, {"BHS", "BCC"}, {"BLO", "BCS"},
    };
    auto it = syn.find(name);
    return it == syn.end() ? std::string(name) : it->second;
}

std::string hexv(const std::vector<uint8_t>& v) { return hex({reinterpret_cast<const char*>(v.data()), v.size()}); }

struct Case {
    std::vector<uint8_t> bytes;  // one instruction
    std::string want;            // mnemonic the bytes must read as
    std::string from;            // what the case comes from, for messages
};

// The table: every opcode row with operand bytes that vary from row to row
// (forward and backward branches among them), and every mode of every
// mnemonic of the assembler, assembled.
std::vector<Case> cases() {
    std::vector<Case> v;
    for (const board::OpRow& r : board::op_rows) {
        std::vector<uint8_t> b;
        if (r.page) b.push_back(r.page);
        b.push_back(r.opcode);
        for (int i = int(b.size()); i < board::op_length(r); ++i) b.push_back(uint8_t(r.opcode * 7 + i * 61 + r.page));
        char from[24];
        std::snprintf(from, sizeof from, "row %02X:%02X", r.page, r.opcode);
        v.push_back({b, r.mnem, from});
    }
    for (const asm11::inst_rec& r : asm11::insttab) {
        if (r.flags & asm11::f_dir) continue;
        std::string n(r.nm());
        std::vector<std::string> ops;
        if (r.flags & asm11::f_bit) {
            std::string d = (n == "BRSET" || n == "BRCLR") ? ",*-$30" : "";
            ops = {"$10,#$80" + d, "$FF,X,#$01" + d, "0,Y,#$FF" + d};
        } else {
            if (r.imm != asm11::no_op) ops.push_back((r.flags & asm11::f_w16) ? "#$8001" : "#$80");
            if (r.dir != asm11::no_op) ops.push_back("<$00");
            if (r.idx != asm11::no_op) ops.insert(ops.end(), {"<$FF,X", "<,Y"});
            if (r.ext != asm11::no_op) ops.push_back("$00FF");
            if (r.inh != asm11::no_op) ops.push_back("");
            if (r.rel != asm11::no_op) ops.insert(ops.end(), {"*+$81", "*-$7E"});
        }
        for (const std::string& o : ops) {
            std::string line = " " + n + (o.empty() ? "" : " " + o);
            auto run = assemble_one(line, at);
            EXPECT_TRUE(run.errors.empty()) << line;
            v.push_back({run.bytes, twin(n), line});
        }
    }
    return v;
}

TEST(DisasmTables, EveryOpcodeAndEveryAssemblerFormRoundTrips) {
    for (const Case& c : cases()) {
        Insn in = decode(c.bytes, at);
        ASSERT_EQ(in.kind, Kind::insn) << c.from << ": " << hexv(c.bytes);
        EXPECT_EQ(in.mnem, c.want) << c.from;
        EXPECT_EQ(in.len, c.bytes.size()) << c.from;
        EXPECT_TRUE(in.exact) << c.from;
        std::string line = " " + in.text();
        auto back = assemble_one(line, at);
        EXPECT_TRUE(back.errors.empty()) << c.from << ": " << line;
        EXPECT_EQ(hexv(back.bytes), hexv(c.bytes)) << c.from << ": " << line;
    }
}

} // namespace
} // namespace kvt::disasm
