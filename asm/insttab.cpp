// The rows of the instruction table, and their layout by bucket, both
// computed at compile time. Opcodes are those of the 68HC11 opcode map; the
// prebytes $18, $1A and $CD follow from the flags.
#include "asm/insttab.h"

namespace kvt::asm11 {
namespace {

constexpr uint8_t N = no_op;

// name, flags, immediate, direct, indexed, extended, inherent, relative
constexpr std::array<inst_rec, ninst> rows = {{
    // inherent
    {"ABA", 0x00, N, N, N, N, 0x1B, N},   {"ABX", 0x00, N, N, N, N, 0x3A, N},
    {"ASLA", 0x00, N, N, N, N, 0x48, N},  {"ASLB", 0x00, N, N, N, N, 0x58, N},
    {"ASLD", 0x00, N, N, N, N, 0x05, N},  {"ASRA", 0x00, N, N, N, N, 0x47, N},
    {"ASRB", 0x00, N, N, N, N, 0x57, N},  {"CBA", 0x00, N, N, N, N, 0x11, N},
    {"CLC", 0x00, N, N, N, N, 0x0C, N},   {"CLI", 0x00, N, N, N, N, 0x0E, N},
    {"CLRA", 0x00, N, N, N, N, 0x4F, N},  {"CLRB", 0x00, N, N, N, N, 0x5F, N},
    {"CLV", 0x00, N, N, N, N, 0x0A, N},   {"COMA", 0x00, N, N, N, N, 0x43, N},
    {"COMB", 0x00, N, N, N, N, 0x53, N},  {"DAA", 0x00, N, N, N, N, 0x19, N},
    {"DECA", 0x00, N, N, N, N, 0x4A, N},  {"DECB", 0x00, N, N, N, N, 0x5A, N},
    {"DES", 0x00, N, N, N, N, 0x34, N},   {"DEX", 0x00, N, N, N, N, 0x09, N},
    {"FDIV", 0x00, N, N, N, N, 0x03, N},  {"IDIV", 0x00, N, N, N, N, 0x02, N},
    {"INCA", 0x00, N, N, N, N, 0x4C, N},  {"INCB", 0x00, N, N, N, N, 0x5C, N},
    {"INS", 0x00, N, N, N, N, 0x31, N},   {"INX", 0x00, N, N, N, N, 0x08, N},
    {"LSLA", 0x00, N, N, N, N, 0x48, N},  {"LSLB", 0x00, N, N, N, N, 0x58, N},
    {"LSLD", 0x00, N, N, N, N, 0x05, N},  {"LSRA", 0x00, N, N, N, N, 0x44, N},
    {"LSRB", 0x00, N, N, N, N, 0x54, N},  {"LSRD", 0x00, N, N, N, N, 0x04, N},
    {"MUL", 0x00, N, N, N, N, 0x3D, N},   {"NEGA", 0x00, N, N, N, N, 0x40, N},
    {"NEGB", 0x00, N, N, N, N, 0x50, N},  {"NOP", 0x00, N, N, N, N, 0x01, N},
    {"PSHA", 0x00, N, N, N, N, 0x36, N},  {"PSHB", 0x00, N, N, N, N, 0x37, N},
    {"PSHX", 0x00, N, N, N, N, 0x3C, N},  {"PULA", 0x00, N, N, N, N, 0x32, N},
    {"PULB", 0x00, N, N, N, N, 0x33, N},  {"PULX", 0x00, N, N, N, N, 0x38, N},
    {"ROLA", 0x00, N, N, N, N, 0x49, N},  {"ROLB", 0x00, N, N, N, N, 0x59, N},
    {"RORA", 0x00, N, N, N, N, 0x46, N},  {"RORB", 0x00, N, N, N, N, 0x56, N},
    {"RTI", 0x00, N, N, N, N, 0x3B, N},   {"RTS", 0x00, N, N, N, N, 0x39, N},
    {"SBA", 0x00, N, N, N, N, 0x10, N},   {"SEC", 0x00, N, N, N, N, 0x0D, N},
    {"SEI", 0x00, N, N, N, N, 0x0F, N},   {"SEV", 0x00, N, N, N, N, 0x0B, N},
    {"STOP", 0x00, N, N, N, N, 0xCF, N},  {"SWI", 0x00, N, N, N, N, 0x3F, N},
    {"TAB", 0x00, N, N, N, N, 0x16, N},   {"TAP", 0x00, N, N, N, N, 0x06, N},
    {"TBA", 0x00, N, N, N, N, 0x17, N},   {"TEST", 0x00, N, N, N, N, 0x00, N},
    {"TPA", 0x00, N, N, N, N, 0x07, N},   {"TSTA", 0x00, N, N, N, N, 0x4D, N},
    {"TSTB", 0x00, N, N, N, N, 0x5D, N},  {"TSX", 0x00, N, N, N, N, 0x30, N},
    {"TXS", 0x00, N, N, N, N, 0x35, N},   {"WAI", 0x00, N, N, N, N, 0x3E, N},
    {"XGDX", 0x00, N, N, N, N, 0x8F, N},
    // inherent on register Y
    {"ABY", 0x40, N, N, N, N, 0x3A, N},   {"DEY", 0x40, N, N, N, N, 0x09, N},
    {"INY", 0x40, N, N, N, N, 0x08, N},   {"PSHY", 0x40, N, N, N, N, 0x3C, N},
    {"PULY", 0x40, N, N, N, N, 0x38, N},  {"TSY", 0x40, N, N, N, N, 0x30, N},
    {"TYS", 0x40, N, N, N, N, 0x35, N},   {"XGDY", 0x40, N, N, N, N, 0x8F, N},
    // relative branches
    {"BCC", 0x00, N, N, N, N, N, 0x24},   {"BCS", 0x00, N, N, N, N, N, 0x25},
    {"BEQ", 0x00, N, N, N, N, N, 0x27},   {"BGE", 0x00, N, N, N, N, N, 0x2C},
    {"BGT", 0x00, N, N, N, N, N, 0x2E},   {"BHI", 0x00, N, N, N, N, N, 0x22},
    {"BHS", 0x00, N, N, N, N, N, 0x24},   {"BLE", 0x00, N, N, N, N, N, 0x2F},
    {"BLO", 0x00, N, N, N, N, N, 0x25},   {"BLS", 0x00, N, N, N, N, N, 0x23},
    {"BLT", 0x00, N, N, N, N, N, 0x2D},   {"BMI", 0x00, N, N, N, N, N, 0x2B},
    {"BNE", 0x00, N, N, N, N, N, 0x26},   {"BPL", 0x00, N, N, N, N, N, 0x2A},
    {"BRA", 0x00, N, N, N, N, N, 0x20},   {"BRN", 0x00, N, N, N, N, N, 0x21},
    {"BSR", 0x00, N, N, N, N, N, 0x8D},   {"BVC", 0x00, N, N, N, N, N, 0x28},
    {"BVS", 0x00, N, N, N, N, N, 0x29},
    // memory instructions on A and B: immediate, direct, indexed, extended
    {"ADCA", 0x80, 0x89, 0x99, 0xA9, 0xB9, N, N}, {"ADCB", 0x80, 0xC9, 0xD9, 0xE9, 0xF9, N, N},
    {"ADDA", 0x80, 0x8B, 0x9B, 0xAB, 0xBB, N, N}, {"ADDB", 0x80, 0xCB, 0xDB, 0xEB, 0xFB, N, N},
    {"ANDA", 0x80, 0x84, 0x94, 0xA4, 0xB4, N, N}, {"ANDB", 0x80, 0xC4, 0xD4, 0xE4, 0xF4, N, N},
    {"BITA", 0x80, 0x85, 0x95, 0xA5, 0xB5, N, N}, {"BITB", 0x80, 0xC5, 0xD5, 0xE5, 0xF5, N, N},
    {"CMPA", 0x80, 0x81, 0x91, 0xA1, 0xB1, N, N}, {"CMPB", 0x80, 0xC1, 0xD1, 0xE1, 0xF1, N, N},
    {"EORA", 0x80, 0x88, 0x98, 0xA8, 0xB8, N, N}, {"EORB", 0x80, 0xC8, 0xD8, 0xE8, 0xF8, N, N},
    {"LDAA", 0x80, 0x86, 0x96, 0xA6, 0xB6, N, N}, {"LDAB", 0x80, 0xC6, 0xD6, 0xE6, 0xF6, N, N},
    {"ORAA", 0x80, 0x8A, 0x9A, 0xAA, 0xBA, N, N}, {"ORAB", 0x80, 0xCA, 0xDA, 0xEA, 0xFA, N, N},
    {"SBCA", 0x80, 0x82, 0x92, 0xA2, 0xB2, N, N}, {"SBCB", 0x80, 0xC2, 0xD2, 0xE2, 0xF2, N, N},
    {"SUBA", 0x80, 0x80, 0x90, 0xA0, 0xB0, N, N}, {"SUBB", 0x80, 0xC0, 0xD0, 0xE0, 0xF0, N, N},
    // stores of A and B: direct, indexed, extended
    {"STAA", 0x80, N, 0x97, 0xA7, 0xB7, N, N},    {"STAB", 0x80, N, 0xD7, 0xE7, 0xF7, N, N},
    // read-modify-write on memory: indexed, extended
    {"ASL", 0x80, N, N, 0x68, 0x78, N, N}, {"ASR", 0x80, N, N, 0x67, 0x77, N, N},
    {"CLR", 0x80, N, N, 0x6F, 0x7F, N, N}, {"COM", 0x80, N, N, 0x63, 0x73, N, N},
    {"DEC", 0x80, N, N, 0x6A, 0x7A, N, N}, {"INC", 0x80, N, N, 0x6C, 0x7C, N, N},
    {"LSL", 0x80, N, N, 0x68, 0x78, N, N}, {"LSR", 0x80, N, N, 0x64, 0x74, N, N},
    {"NEG", 0x80, N, N, 0x60, 0x70, N, N}, {"ROL", 0x80, N, N, 0x69, 0x79, N, N},
    {"ROR", 0x80, N, N, 0x66, 0x76, N, N}, {"TST", 0x80, N, N, 0x6D, 0x7D, N, N},
    // 16-bit memory instructions
    {"ADDD", 0x90, 0xC3, 0xD3, 0xE3, 0xF3, N, N}, {"LDD", 0x90, 0xCC, 0xDC, 0xEC, 0xFC, N, N},
    {"LDS", 0x90, 0x8E, 0x9E, 0xAE, 0xBE, N, N},  {"SUBD", 0x90, 0x83, 0x93, 0xA3, 0xB3, N, N},
    {"JSR", 0x90, N, 0x9D, 0xAD, 0xBD, N, N},     {"STD", 0x90, N, 0xDD, 0xED, 0xFD, N, N},
    {"STS", 0x90, N, 0x9F, 0xAF, 0xBF, N, N},     {"JMP", 0x90, N, N, 0x6E, 0x7E, N, N},
    // register X: indexed with Y takes $CD
    {"CPX", 0x11, 0x8C, 0x9C, 0xAC, 0xBC, N, N},  {"LDX", 0x11, 0xCE, 0xDE, 0xEE, 0xFE, N, N},
    {"STX", 0x11, N, 0xDF, 0xEF, 0xFF, N, N},
    // register Y: prebyte $18, indexed with X takes $1A
    {"CPY", 0x54, 0x8C, 0x9C, 0xAC, 0xBC, N, N},  {"LDY", 0x54, 0xCE, 0xDE, 0xEE, 0xFE, N, N},
    {"STY", 0x44, N, 0xDF, 0xEF, 0xFF, N, N},
    // CPD: prebyte $1A, indexed with Y takes $CD
    {"CPD", 0x13, 0x83, 0x93, 0xA3, 0xB3, N, N},
    // bit manipulation: direct, indexed
    {"BCLR", 0x88, N, 0x15, 0x1D, N, N, N},       {"BRCLR", 0x88, N, 0x13, 0x1F, N, N, N},
    {"BRSET", 0x88, N, 0x12, 0x1E, N, N, N},      {"BSET", 0x88, N, 0x14, 0x1C, N, N, N},
    // directives
    {"END", 0x20, N, N, N, N, N, N}, {"EQU", 0x20, N, N, N, N, N, N},
    {"FCB", 0x20, N, N, N, N, N, N}, {"FCC", 0x20, N, N, N, N, N, N},
    {"FDB", 0x20, N, N, N, N, N, N}, {"ORG", 0x20, N, N, N, N, N, N},
    {"RMB", 0x20, N, N, N, N, N, N},
}};

constexpr std::array<int, ninst> row_buckets() {
    std::array<int, ninst> b{};
    for (int i = 0; i < ninst; ++i) b[i] = hash(rows[i].nm());
    return b;
}

// Where each bucket begins in the ordered table (a counting sort).
constexpr std::array<uint16_t, nbuckets + 1> starts() {
    constexpr std::array<int, ninst> rb = row_buckets();
    std::array<uint16_t, nbuckets + 1> s{};
    for (int b : rb) ++s[b + 1];
    for (int b = 0; b < nbuckets; ++b) s[b + 1] = static_cast<uint16_t>(s[b + 1] + s[b]);
    return s;
}

// The rows ordered by bucket, in table order within a bucket.
constexpr std::array<inst_rec, ninst> layout() {
    constexpr std::array<int, ninst> rb = row_buckets();
    std::array<uint16_t, nbuckets + 1> next = starts();
    std::array<inst_rec, ninst> out{};
    for (int i = 0; i < ninst; ++i) out[next[rb[i]]++] = rows[i];
    return out;
}

constexpr bool names_unique() {
    for (int i = 0; i < ninst; ++i)
        for (int j = i + 1; j < ninst; ++j)
            if (rows[i].nm() == rows[j].nm()) return false;
    return true;
}

static_assert(names_unique(), "every mnemonic appears once");
static_assert(starts()[nbuckets] == ninst, "every record sits in a bucket");
static_assert(hash("LDAA") == 16 && hash("ORG") == 85 && hash("END") == 201 && hash("FCB") == 68);

} // namespace

constexpr std::array<inst_rec, ninst> insttab_data = layout();
constexpr std::array<uint16_t, nbuckets + 1> bucket_data = starts();
const std::array<inst_rec, ninst> insttab = insttab_data;
const std::array<uint16_t, nbuckets + 1> bucket_start = bucket_data;

} // namespace kvt::asm11
