// Decoding of one instruction: the opcode row from the simulator's decode
// table, the operand text in the assembler's syntax, flow and targets.
#include "disasm/disasm.h"

#include <cstdio>

namespace kvt::disasm {
namespace {

using board::Mode;
using board::Op;

Flow flow_of(Op op) {
    switch (op) {
    case Op::bcc: case Op::bcs: case Op::beq: case Op::bge: case Op::bgt: case Op::bhi:
    case Op::ble: case Op::bls: case Op::blt: case Op::bmi: case Op::bne: case Op::bpl:
    case Op::brn: case Op::bvc: case Op::bvs: case Op::brset: case Op::brclr:
        return Flow::branch;
    case Op::bra: case Op::jmp: return Flow::jump;
    case Op::bsr: case Op::jsr: return Flow::call;
    case Op::rts: case Op::rti: return Flow::ret;
    default: return Flow::other;
    }
}

bool is_bit(Op op) { return op == Op::bset || op == Op::bclr || op == Op::brset || op == Op::brclr; }

// One FCB byte: what is shown where no instruction can be decoded.
Insn fcb(uint8_t b, uint16_t addr, Kind kind) {
    Insn in;
    in.addr = addr;
    in.len = 1;
    in.bytes[0] = b;
    in.kind = kind;
    // FCB $xx assembles to this byte wherever it stands below the top of memory.
    in.exact = true;
    in.mnem = "FCB";
    in.operand = hex2(b);
    return in;
}

// A target or extended address: its label where one is known, else hex.
std::string address_text(uint16_t a, const LabelFn& labels) {
    if (labels) {
        std::string_view name = labels(a);
        if (!name.empty()) return std::string(name);
    }
    return hex4(a);
}

} // namespace

std::string hex2(uint8_t v) {
    char b[4];
    std::snprintf(b, sizeof b, "$%02X", v);
    return b;
}

std::string hex4(uint16_t v) {
    char b[6];
    std::snprintf(b, sizeof b, "$%04X", v);
    return b;
}

std::string Insn::text() const {
    std::string s = mnem;
    if (!operand.empty()) {
        s.resize(6, ' ');
        s += operand;
    }
    return s;
}

Insn decode(std::span<const uint8_t> code, uint16_t addr, const LabelFn& labels) {
    if (code.empty()) {
        Insn in = fcb(0, addr, Kind::cut);
        in.len = 0;
        in.exact = false;
        in.mnem.clear();
        in.operand.clear();
        return in;
    }
    uint8_t page = 0;
    size_t at = 0;
    if (code[0] == board::p18 || code[0] == board::p1a || code[0] == board::pcd) {
        page = code[0];
        at = 1;
        if (code.size() < 2) return fcb(code[0], addr, Kind::cut);
    }
    int r = board::decode_table.row[board::page_index(page)][code[at]];
    if (r < 0) return fcb(code[0], addr, Kind::undefined);
    const board::OpRow& row = board::op_rows[r];
    int len = board::op_length(row);
    if (code.size() < size_t(len)) return fcb(code[0], addr, Kind::cut);

    Insn in;
    in.addr = addr;
    in.len = uint8_t(len);
    for (int i = 0; i < len; ++i) in.bytes[i] = code[i];
    in.kind = Kind::insn;
    in.row = &row;
    in.flow = flow_of(row.op);
    in.mnem = row.mnem;
    // The assembler's location counter does not wrap: an instruction that
    // runs past $FFFF cannot be assembled where it stands.
    in.exact = uint32_t(addr) + uint32_t(len) <= 0x10000;

    const uint8_t* b = code.data() + at + 1;  // first operand byte
    const uint32_t next = uint32_t(addr) + uint32_t(len);
    // A relative target; the assembler computes its offset without wrapping.
    auto relative = [&](uint8_t off) {
        int32_t t = int32_t(next) + int8_t(off);
        if (t < 0 || t > 0xFFFF) in.exact = false;
        uint16_t target = uint16_t(t & 0xFFFF);
        in.target = target;
        return address_text(target, labels);
    };
    bool bit = is_bit(row.op);
    std::string& o = in.operand;
    switch (row.mode) {
    case Mode::inh: case Mode::acca: case Mode::accb: break;
    case Mode::imm8: o = "#" + hex2(b[0]); break;
    case Mode::imm16: o = "#" + hex4(uint16_t(b[0] << 8 | b[1])); break;
    case Mode::dir:
        // The bit instructions take their direct address without "<".
        o = (bit ? "" : "<") + hex2(b[0]);
        in.ref = b[0];
        if (in.flow == Flow::call) in.target = b[0];
        break;
    case Mode::ext: {
        uint16_t a = uint16_t(b[0] << 8 | b[1]);
        o = address_text(a, labels);
        in.ref = a;
        if (in.flow == Flow::call || in.flow == Flow::jump) in.target = a;
        break;
    }
    case Mode::ix: o = (bit ? "" : "<") + hex2(b[0]) + ",X"; break;
    case Mode::iy: o = (bit ? "" : "<") + hex2(b[0]) + ",Y"; break;
    case Mode::rel: o = relative(b[0]); break;
    }
    if (bit) {
        o += ",#" + hex2(b[1]);
        if (row.op == Op::brset || row.op == Op::brclr) o += "," + relative(b[2]);
    }
    return in;
}

} // namespace kvt::disasm
