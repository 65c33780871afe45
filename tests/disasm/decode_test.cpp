// Decoding cases one by one: operand text, length, flow, targets, labels,
// and the bytes that are no instruction or that the assembler could not
// produce where they stand.
#include <gtest/gtest.h>

#include <vector>

#include "disasm/disasm.h"

namespace kvt::disasm {
namespace {

struct Row {
    std::vector<uint8_t> bytes;
    uint16_t addr;
    const char* text;            // Insn::text()
    int len;
    Kind kind;
    Flow flow;
    int target;                  // -1: none
    int ref;                     // -1: none
    bool exact;
};

// Labels of a small program.
std::string_view label(uint16_t a) {
    switch (a) {
    case 0x2000: return "START";
    case 0x2010: return "OC2ISR";
    case 0x1000: return "PORTA";
    default: return {};
    }
}

TEST(DisasmDecode, Cases) {
    const Row rows[] = {
        {{0x86, 0x41}, 0x2000, "LDAA  #$41", 2, Kind::insn, Flow::other, -1, -1, true},
        {{0xCC, 0x12, 0x34}, 0x2000, "LDD   #$1234", 3, Kind::insn, Flow::other, -1, -1, true},
        {{0x96, 0x10}, 0x2000, "LDAA  <$10", 2, Kind::insn, Flow::other, -1, 0x10, true},
        {{0x18, 0xA6, 0x10}, 0x2000, "LDAA  <$10,Y", 3, Kind::insn, Flow::other, -1, -1, true},
        {{0xB6, 0x10, 0x00}, 0x2000, "LDAA  PORTA", 3, Kind::insn, Flow::other, -1, 0x1000, true},
        {{0xB6, 0x10, 0x01}, 0x2000, "LDAA  $1001", 3, Kind::insn, Flow::other, -1, 0x1001, true},
        {{0x20, 0xFE}, 0x2000, "BRA   START", 2, Kind::insn, Flow::jump, 0x2000, -1, true},
        {{0x26, 0x0E}, 0x2000, "BNE   OC2ISR", 2, Kind::insn, Flow::branch, 0x2010, -1, true},
        {{0x8D, 0x7F}, 0x2000, "BSR   $2081", 2, Kind::insn, Flow::call, 0x2081, -1, true},
        {{0xBD, 0x20, 0x10}, 0x2100, "JSR   OC2ISR", 3, Kind::insn, Flow::call, 0x2010, 0x2010, true},
        {{0x9D, 0x40}, 0x2100, "JSR   <$40", 2, Kind::insn, Flow::call, 0x40, 0x40, true},
        {{0x6E, 0x00}, 0x2100, "JMP   <$00,X", 2, Kind::insn, Flow::jump, -1, -1, true},
        {{0x39}, 0x2100, "RTS", 1, Kind::insn, Flow::ret, -1, -1, true},
        {{0x3B}, 0x2100, "RTI", 1, Kind::insn, Flow::ret, -1, -1, true},
        {{0x3F}, 0x2100, "SWI", 1, Kind::insn, Flow::other, -1, -1, true},
        {{0x14, 0x10, 0x80}, 0x2000, "BSET  $10,#$80", 3, Kind::insn, Flow::other, -1, 0x10, true},
        {{0x1C, 0x04, 0x01}, 0x2000, "BSET  $04,X,#$01", 3, Kind::insn, Flow::other, -1, -1, true},
        // The branch of BRCLR ,Y counts from the end of its 5 bytes.
        {{0x18, 0x1F, 0x04, 0x01, 0xFB}, 0x2000, "BRCLR $04,Y,#$01,START", 5, Kind::insn, Flow::branch, 0x2000, -1, true},
        {{0x12, 0x10, 0x80, 0x0C}, 0x2000, "BRSET $10,#$80,OC2ISR", 4, Kind::insn, Flow::branch, 0x2010, 0x10, true},
        // Synonyms read as the first name of the opcode map.
        {{0x05}, 0x2000, "ASLD", 1, Kind::insn, Flow::other, -1, -1, true},
        {{0x24, 0x00}, 0x2000, "BCC   $2002", 2, Kind::insn, Flow::branch, 0x2002, -1, true},
        {{0x1A, 0xEE, 0x00}, 0x2000, "LDY   <$00,X", 3, Kind::insn, Flow::other, -1, -1, true},
        {{0xCD, 0xA3, 0x00}, 0x2000, "CPD   <$00,Y", 3, Kind::insn, Flow::other, -1, -1, true},
        // No instruction: one FCB byte, the decoding starts again after it.
        {{0x41, 0x00}, 0x2000, "FCB   $41", 1, Kind::undefined, Flow::other, -1, -1, true},
        {{0x18, 0x00}, 0x2000, "FCB   $18", 1, Kind::undefined, Flow::other, -1, -1, true},
        {{0xCD, 0x08}, 0x2000, "FCB   $CD", 1, Kind::undefined, Flow::other, -1, -1, true},
        // Bytes run short.
        {{0xB6, 0x10}, 0x2000, "FCB   $B6", 1, Kind::cut, Flow::other, -1, -1, true},
        {{0x18}, 0x2000, "FCB   $18", 1, Kind::cut, Flow::other, -1, -1, true},
        // Targets beyond the ends of memory wrap on the chip; the assembler's
        // offsets do not, so these bytes are not its output here.
        {{0x20, 0x10}, 0xFFF0, "BRA   $0002", 2, Kind::insn, Flow::jump, 0x0002, -1, false},
        {{0x20, 0x80}, 0x0010, "BRA   $FF92", 2, Kind::insn, Flow::jump, 0xFF92, -1, false},
        {{0x12, 0x00, 0x01, 0x7F}, 0xFFF0, "BRSET $00,#$01,$0073", 4, Kind::insn, Flow::branch, 0x0073, 0x00, false},
        // An instruction that runs past $FFFF.
        {{0xB6, 0x10, 0x00}, 0xFFFE, "LDAA  PORTA", 3, Kind::insn, Flow::other, -1, 0x1000, false},
    };
    for (const Row& r : rows) {
        Insn in = decode(r.bytes, r.addr, label);
        std::string id = r.text;
        EXPECT_EQ(in.text(), r.text);
        EXPECT_EQ(in.addr, r.addr) << id;
        EXPECT_EQ(in.len, r.len) << id;
        EXPECT_EQ(in.kind, r.kind) << id;
        EXPECT_EQ(in.flow, r.flow) << id;
        EXPECT_EQ(in.target ? int(*in.target) : -1, r.target) << id;
        EXPECT_EQ(in.ref ? int(*in.ref) : -1, r.ref) << id;
        EXPECT_EQ(in.exact, r.exact) << id;
        for (int i = 0; i < r.len; ++i) EXPECT_EQ(in.bytes[i], r.bytes[i]) << id;
        EXPECT_EQ(in.row != nullptr, r.kind == Kind::insn) << id;
    }
}

TEST(DisasmDecode, WithoutLabelsEveryAddressIsHex) {
    const uint8_t b[] = {0x7E, 0x20, 0x00};
    EXPECT_EQ(decode(b, 0x2000).text(), "JMP   $2000");
    EXPECT_EQ(decode(b, 0x2000, [](uint16_t) { return std::string_view{}; }).text(), "JMP   $2000");
}

TEST(DisasmDecode, NoBytesIsACutOfNoLength) {
    Insn in = decode({}, 0x2000);
    EXPECT_EQ(in.kind, Kind::cut);
    EXPECT_EQ(in.len, 0);
    EXPECT_FALSE(in.exact);
}

} // namespace
} // namespace kvt::disasm
