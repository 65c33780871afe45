// The assembler's instruction table against the simulator's opcode table:
// two encodings of one instruction set. Every mode of every mnemonic is
// assembled and the bytes decoded by the simulator's table must name the
// same instruction, in the same mode, with the same length; every opcode the
// simulator decodes must be reachable from some source line.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "asm/insttab.h"
#include "chip/optable.h"
#include "tests/asm/asm_harness.h"

namespace kvt::asm11::test {
namespace {

using board::Mode;

// Synonyms the simulator lists under their twin's name.
std::string twin(std::string_view name) {
    static const std::map<std::string, std::string, std::less<>> syn = {
        {"LSL", "ASL"}, {"LSLA", "ASLA"}, {"LSLB", "ASLB"}, {"LSLD", "ASLD"},
        {"BHS", "BCC"}, {"BLO", "BCS"},
    };
    auto it = syn.find(name);
    return it == syn.end() ? std::string(name) : it->second;
}

struct Form {
    const char* operand;  // operand text (bit instructions add mask and destination)
    Mode mode;            // mode the simulator must decode
};

// The source forms of one table record, with the modes they must give.
std::vector<Form> forms(const inst_rec& r) {
    std::vector<Form> f;
    bool bit = r.flags & f_bit;
    bool branch = bit && (r.nm() == "BRSET" || r.nm() == "BRCLR");
    if (bit) {
        if (r.dir != no_op) f.push_back({branch ? "$10,#$80,*" : "$10,#$80", Mode::dir});
        if (r.idx != no_op) {
            f.push_back({branch ? "4,X,#1,*" : "4,X,#1", Mode::ix});
            f.push_back({branch ? "4,Y,#1,*" : "4,Y,#1", Mode::iy});
        }
        return f;
    }
    if (r.imm != no_op) f.push_back({(r.flags & f_w16) ? "#$1234" : "#$12", (r.flags & f_w16) ? Mode::imm16 : Mode::imm8});
    if (r.dir != no_op) f.push_back({"<$12", Mode::dir});
    if (r.idx != no_op) {
        f.push_back({"<$12,X", Mode::ix});
        f.push_back({"<$12,Y", Mode::iy});
    }
    if (r.ext != no_op) f.push_back({"$1234", Mode::ext});
    if (r.inh != no_op) f.push_back({"", Mode::inh});
    if (r.rel != no_op) f.push_back({"*", Mode::rel});
    return f;
}

bool same_mode(Mode want, Mode got) {
    // Accumulator forms of the read-modify-write group are inherent to the assembler.
    if (want == Mode::inh) return got == Mode::inh || got == Mode::acca || got == Mode::accb;
    return want == got;
}

TEST(CrossTables, EveryAssembledFormDecodesAsItself) {
    std::set<int> reached;  // simulator rows some source line produced
    for (const inst_rec& r : insttab) {
        if (r.flags & f_dir) continue;
        for (const Form& f : forms(r)) {
            std::string line = std::string(" ") + std::string(r.nm()) + (*f.operand ? " " : "") + f.operand;
            LineRun run = assemble_one(line, 0x1000);
            ASSERT_TRUE(run.errors.empty()) << line;
            ASSERT_FALSE(run.bytes.empty()) << line;
            uint8_t page = 0;
            size_t at = 0;
            if (run.bytes[0] == board::p18 || run.bytes[0] == board::p1a || run.bytes[0] == board::pcd) {
                page = run.bytes[0];
                at = 1;
            }
            ASSERT_LT(at, run.bytes.size()) << line;
            int row = board::decode_table.row[board::page_index(page)][run.bytes[at]];
            ASSERT_GE(row, 0) << line << ": the simulator does not decode " << hex({reinterpret_cast<const char*>(run.bytes.data()), run.bytes.size()});
            const board::OpRow& o = board::op_rows[row];
            EXPECT_EQ(std::string(o.mnem), twin(r.nm())) << line;
            EXPECT_TRUE(same_mode(f.mode, o.mode)) << line << ": decoded in mode " << int(o.mode);
            EXPECT_EQ(board::op_length(o), int(run.bytes.size())) << line;
            reached.insert(row);
        }
    }
    // The other way round: an opcode no source line can produce is a gap in
    // the assembler's table.
    std::vector<std::string> unreached;
    for (int i = 0; i < board::op_row_count; ++i) {
        if (!reached.count(i)) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%02X:%02X %s", board::op_rows[i].page, board::op_rows[i].opcode,
                          board::op_rows[i].mnem);
            unreached.push_back(buf);
        }
    }
    EXPECT_TRUE(unreached.empty()) << [&] {
        std::string s;
        for (auto& u : unreached) s += u + "\n";
        return s;
    }();
}

} // namespace
} // namespace kvt::asm11::test
