// Runner of the single-instruction cases in cases/instructions.txt (format
// described at the top of that file), and a check that the cases exercise
// every opcode of the four pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chip/cpu.h"
#include "chip/optable.h"

namespace {

using namespace kvt::board;

// One data line of the case file, expanded into one run per addressing mode. modes and cycles run
// in parallel: cycles[k] is the expected count for modes[k], while init and expect are shared by
// all the modes.
struct Case {
    int line = 0;
    std::string mnem;
    std::vector<std::string> modes;
    std::string init, expect;
    std::vector<unsigned> cycles;
};

// Dropping a trailing \r lets files with CRLF line ends parse. For a lone "\r", b is npos and b -
// a + 1 wraps to 0, so the result is still empty.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Empty fields between separators are kept, but getline yields nothing after a final separator:
// "a|b|" gives two fields, and an empty string gives none.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(trim(cur));
    return out;
}

std::vector<Case> load_cases() {
    std::ifstream f(KVT_CASES_DIR "/instructions.txt");
    EXPECT_TRUE(f) << "cannot open the case file";
    std::vector<Case> out;
    std::string line;
    int no = 0;
    while (std::getline(f, line)) {
        // Counted before blank and comment lines are skipped, so the number in a failure message
        // matches the file.
        ++no;
        if (trim(line).empty() || trim(line)[0] == '#') continue;
        auto parts = split(line, '|');
        EXPECT_EQ(parts.size(), 4u) << "line " << no;
        // EXPECT_EQ only records the failure, so the line must be skipped here before parts[3] is
        // indexed.
        if (parts.size() != 4) continue;
        Case c;
        c.line = no;
        std::istringstream head(parts[0]);
        std::string modes;
        head >> c.mnem >> modes;
        c.modes = split(modes, ',');
        c.init = parts[1];
        c.expect = parts[2];
        // Cycle counts are decimal, unlike the register, memory and operand values, which go
        // through hex().
        for (auto& n : split(parts[3], ',')) c.cycles.push_back(unsigned(std::stoul(n)));
        EXPECT_EQ(c.cycles.size(), c.modes.size()) << "line " << no;
        out.push_back(c);
    }
    return out;
}

// The row of a mnemonic in a mode named as in the case file.
int find_row(std::string mnem, const std::string& mode) {
    static const std::map<std::string, std::string> synonyms = {
        {"LSLA", "ASLA"}, {"LSLB", "ASLB"}, {"LSL", "ASL"}, {"LSLD", "ASLD"}, {"BHS", "BCC"}, {"BLO", "BCS"}};
    // Alternative names share an opcode with the name on the right, which is the one looked up in
    // the table.
    if (auto it = synonyms.find(mnem); it != synonyms.end()) mnem = it->second;
    for (int i = 0; i < op_row_count; ++i) {
        const OpRow& r = op_rows[i];
        if (mnem != r.mnem) continue;
        // "inh" also covers the accumulator modes and "imm" both operand widths; the mnemonic
        // settles which row is meant.
        bool ok = (mode == "inh" && (r.mode == Mode::inh || r.mode == Mode::acca || r.mode == Mode::accb)) ||
                  (mode == "imm" && (r.mode == Mode::imm8 || r.mode == Mode::imm16)) ||
                  (mode == "dir" && r.mode == Mode::dir) || (mode == "ext" && r.mode == Mode::ext) ||
                  (mode == "ix" && r.mode == Mode::ix) || (mode == "iy" && r.mode == Mode::iy) ||
                  (mode == "rel" && r.mode == Mode::rel);
        if (ok) return i;
    }
    return -1;
}

// State items of one side of a case.
struct Items {
    std::map<std::string, std::string> kv;             // name=value
    std::vector<std::pair<uint16_t, std::string>> mem; // @ADDR=bytes
};

// Items are separated by white space, so a byte list must contain none: "a=FF @0100=12,34" gives
// one register and two bytes from $0100. A repeated name keeps its last value, whereas repeated
// addresses are all kept in order.
Items parse_items(const std::string& s) {
    Items it;
    std::istringstream in(s);
    std::string w;
    while (in >> w) {
        size_t eq = w.find('=');
        if (eq == std::string::npos) {
            ADD_FAILURE() << "bad item " << w;
            continue;
        }
        std::string k = w.substr(0, eq), v = w.substr(eq + 1);
        if (k[0] == '@') it.mem.emplace_back(uint16_t(std::stoul(k.substr(1), nullptr, 16)), v);
        else it.kv[k] = v;
    }
    return it;
}

unsigned hex(const std::string& s) { return unsigned(std::stoul(s, nullptr, 16)); }

// "ret" stands for the address just after the instruction, high byte first as it lies in memory:
// with ret = $2003 the bytes are 20 03.
std::vector<uint8_t> bytes_of(const std::string& v, uint16_t ret) {
    if (v == "ret") return {uint8_t(ret >> 8), uint8_t(ret)};
    std::vector<uint8_t> out;
    for (auto& b : split(v, ',')) out.push_back(uint8_t(hex(b)));
    return out;
}

std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

// Assembles the instruction at $2000 for the k-th mode, runs it on a new Mcu and compares the
// outcome with expect. A failed ASSERT leaves only this function, so the remaining cases still
// run.
void run_case(const Case& c, size_t k, std::set<std::pair<int, int>>& covered) {
    const std::string& mode = c.modes[k];
    std::string where = "line " + std::to_string(c.line) + " " + c.mnem + " " + mode;
    int row = find_row(c.mnem, mode);
    ASSERT_GE(row, 0) << where << ": no such opcode";
    const OpRow& op = op_rows[row];
    // Recorded before execution, so a case that fails its comparisons still counts as coverage.
    covered.insert({op.page, op.opcode});

    Items in = parse_items(c.init), ex = parse_items(c.expect);
    Mcu m;
    Regs r;
    r.pc = 0x2000;
    r.sp = 0x01FF;
    r.x = 0x0040;
    r.y = 0x0060;
    r.ccr = 0;
    // Serves both the starting and the expected registers. Names it does not know, such as M, W,
    // mask, rel and pc, are ignored here and handled separately. Keys come in sorted order, so d
    // overrides a and b.
    auto apply = [](Regs& g, const std::map<std::string, std::string>& kv) {
        for (auto& [k, v] : kv) {
            if (k == "a") g.a = uint8_t(hex(v));
            else if (k == "b") g.b = uint8_t(hex(v));
            else if (k == "d") g.set_d(uint16_t(hex(v)));
            else if (k == "x") g.x = uint16_t(hex(v));
            else if (k == "y") g.y = uint16_t(hex(v));
            else if (k == "sp") g.sp = uint16_t(hex(v));
            else if (k == "ccr") g.ccr = uint8_t(hex(v));
        }
    };
    // Must precede the operand switch, because indexed addresses are computed from the case's own
    // x or y. With the defaults, ix gives $0040 + $10 = $0050 and iy gives $0070.
    apply(r, in.kv);

    // The instruction and its operand.
    uint16_t ea = 0;
    std::vector<uint8_t> code;
    // Page 0 has no prebyte; for the other pages the page number is itself the prebyte.
    if (op.page) code.push_back(op.page);
    code.push_back(op.opcode);
    unsigned mval = in.kv.count("M") ? hex(in.kv["M"]) : 0;
    unsigned wval = in.kv.count("W") ? hex(in.kv["W"]) : 0;
    uint8_t rel = uint8_t(in.kv.count("rel") ? hex(in.kv["rel"]) : 0x10);
    switch (op.mode) {
    case Mode::imm8: code.push_back(uint8_t(mval)); break;
    case Mode::imm16: code.push_back(uint8_t(wval >> 8)); code.push_back(uint8_t(wval)); break;
    case Mode::dir: ea = 0x50; code.push_back(0x50); break;
    case Mode::ext: ea = 0x2100; code.push_back(0x21); code.push_back(0x00); break;
    case Mode::ix: ea = uint16_t(r.x + 0x10); code.push_back(0x10); break;
    case Mode::iy: ea = uint16_t(r.y + 0x10); code.push_back(0x10); break;
    case Mode::rel: code.push_back(rel); break;
    default: break;
    }
    bool bitop = op.op == Op::bset || op.op == Op::bclr || op.op == Op::brset || op.op == Op::brclr;
    // Bit instructions carry the mask after the operand address, and the branching ones add the
    // offset last. Such a case must supply mask, since hex() throws on an empty string.
    if (bitop) code.push_back(uint8_t(hex(in.kv["mask"])));
    if (op.op == Op::brset || op.op == Op::brclr) code.push_back(rel);
    ASSERT_EQ(int(code.size()), op_length(op)) << where;
    uint16_t end = uint16_t(r.pc + code.size());
    for (size_t i = 0; i < code.size(); ++i) m.poke(uint16_t(r.pc + i), code[i]);
    bool memop = op.mode == Mode::dir || op.mode == Mode::ext || op.mode == Mode::ix || op.mode == Mode::iy;
    if (memop && in.kv.count("M")) m.poke(ea, uint8_t(mval));
    if (memop && in.kv.count("W")) {
        m.poke(ea, uint8_t(wval >> 8));
        m.poke(uint16_t(ea + 1), uint8_t(wval));
    }
    // Poked after the code and operand, so an explicit address wins where they overlap.
    for (auto& [a, v] : in.mem) {
        auto b = bytes_of(v, end);
        for (size_t i = 0; i < b.size(); ++i) m.poke(uint16_t(a + i), b[i]);
    }
    m.regs = r;

    RunLimits lim;
    lim.instructions = 1;
    // Both limits can be reached by the same instruction, so either stop cause is accepted below;
    // the cycle difference is then checked exactly.
    lim.cycles = c.cycles[k];
    uint64_t c0 = m.cycles();
    StopInfo si = m.run(lim);
    EXPECT_TRUE(si.cause == StopCause::instructions || si.cause == StopCause::cycles) << where;
    EXPECT_EQ(m.cycles() - c0, c.cycles[k]) << where << ": cycles";

    // Starting from the initial registers means any register not named in expect must come out
    // unchanged, and PC must stand just past the instruction.
    Regs want = r;
    want.pc = end;
    apply(want, ex.kv);
    if (ex.kv.count("pc")) {
        const std::string& p = ex.kv["pc"];
        // Signed values are hex distances from the end of the instruction: after a two-byte
        // branch, +10 means $2002 + $10 = $2012. "ea" is the operand address, and anything else is
        // absolute.
        if (p == "ea") want.pc = ea;
        else if (p[0] == '+') want.pc = uint16_t(end + hex(p.substr(1)));
        else if (p[0] == '-') want.pc = uint16_t(end - hex(p.substr(1)));
        else want.pc = uint16_t(hex(p));
    }
    const Regs& got = m.regs;
    EXPECT_EQ(hex4(got.pc), hex4(want.pc)) << where << ": PC";
    EXPECT_EQ(hex4(got.sp), hex4(want.sp)) << where << ": SP";
    EXPECT_EQ(hex4(got.x), hex4(want.x)) << where << ": X";
    EXPECT_EQ(hex4(got.y), hex4(want.y)) << where << ": Y";
    EXPECT_EQ(hex4(got.d()), hex4(want.d())) << where << ": D";
    EXPECT_EQ(hex4(got.ccr), hex4(want.ccr)) << where << ": CCR";
    // The operand is compared only when expect names it; a case that omits M and W makes no claim
    // about memory there.
    if (ex.kv.count("M")) {
        EXPECT_EQ(hex4(m.peek(ea)), hex4(hex(ex.kv["M"]))) << where << ": M";
    }
    if (ex.kv.count("W")) {
        EXPECT_EQ(hex4(m.peek16(ea)), hex4(hex(ex.kv["W"]))) << where << ": W";
    }
    for (auto& [a, v] : ex.mem) {
        auto b = bytes_of(v, end);
        for (size_t i = 0; i < b.size(); ++i)
            EXPECT_EQ(hex4(m.peek(uint16_t(a + i))), hex4(b[i])) << where << ": @" << hex4(unsigned(a + i));
    }
}

TEST(InstructionCases, EveryCaseMatchesTheReferenceTable) {
    std::set<std::pair<int, int>> covered;
    for (const Case& c : load_cases())
        for (size_t k = 0; k < c.modes.size(); ++k) run_case(c, k, covered);

    // Every defined opcode of the four pages appears in some case.
    std::string missing;
    // Coverage is keyed by page and opcode, so any mnemonic or synonym reaching the opcode counts.
    // Gaps are gathered into one string so that a single failure lists them all.
    for (int i = 0; i < op_row_count; ++i)
        if (!covered.count({op_rows[i].page, op_rows[i].opcode}))
            missing += std::string(" ") + op_rows[i].mnem + "(" + hex4(op_rows[i].page) + ":" + hex4(op_rows[i].opcode) + ")";
    EXPECT_EQ(missing, "") << "opcodes without a case";
}

} // namespace
