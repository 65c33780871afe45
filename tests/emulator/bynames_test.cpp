// The debugger by name: labels of the listing in the prompts that ask for
// addresses, step over a call, run to a picked line, the memory menu's
// disassembly view.
#include <fstream>

#include "fixture.h"

namespace kvt::test {
namespace {

// A listing with code labels, an EQU, names made of hex digits, a call.
constexpr const char* listing =
    "                * LABELS\r\n"
    "     1000       PORTA    EQU  $1000\r\n"
    "0000                     ORG  $2000\r\n"
    "2000 8E01FF     START    LDS  #$01FF\r\n"
    "2003 20FE       BAD      BRA  BAD\r\n"
    "2005 01         OC2ISR   NOP\r\n"
    "2006 01         LONGNAME NOP\r\n"
    "2007 39         face     RTS\r\n"
    "2008 BD2005              JSR  OC2ISR\r\n"
    "200B 01                  NOP\r\n"
    "200C                     END\r\n";

const std::vector<uint8_t> nobp = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct ByName : ::testing::Test {
    TempDrive drive;
    Rig rig;
    void SetUp() override {
        std::ofstream(drive.host("T.ASM"), std::ios::binary) << listing;
        ASSERT_TRUE(rig.e.ls.stream.open(drive.host("T.ASM"), "rt"));
        rig.connect();
    }
    // The debugger's refresh with the PC at `pc` (a listing line there: no dump).
    void refresh(uint16_t pc, std::vector<uint8_t> bps = nobp) {
        rig.peer.on({0x13}, bps);
        rig.peer.on({0x22}, context_reply(pc));
        rig.peer.on({0x32}, {0x00});
    }
};

TEST_F(ByName, PromptsTakeLabelsWhereTheyAskForAddresses) {
    struct Case { int key; int code; const char* typed; std::vector<int> wire; int bells; };
    const Case cases[] = {
        {'1', 0x10, "OC2ISR\r", {0x10, 0x20, 0x05}, 0},
        {'1', 0x10, "oc2isr\r", {0x10, 0x20, 0x05}, 0},       // case does not matter
        {'2', 0x11, "START+3\r", {0x11, 0x20, 0x03}, 0},
        {'3', 0x12, "START-1\r", {0x12, 0x1F, 0xFF}, 0},
        {'P', 0x14, "LONGNAME\r", {0x14, 0x20, 0x06}, 0},     // 8 characters
        {'X', 0x18, "PORTA+10\r", {0x18, 0x10, 0x10}, 0},     // an EQU's value
        {'Y', 0x17, "BAD\r", {0x17, 0x0B, 0xAD}, 0},          // hex digits stay hex
        {'Y', 0x17, "=BAD\r", {0x17, 0x20, 0x03}, 0},         // ... unless '=' opens a name
        {'D', 0x1A, "=FACE\r", {0x1A, 0x20, 0x07}, 0},
        {'1', 0x10, "OC2\b\bC2ISR\r", {0x10, 0x20, 0x05}, 0}, // backspace in the name
        {'1', 0x10, "START\x1b" "12\r", {0x10, 0x00, 0x12}, 0}, // ESC empties the name: hex again
        {'1', 0x10, "START+12345\r", {0x10, 0x32, 0x34}, 0},  // 4 digits after the sign at most
        {'1', 0x10, "NOSUCH\rC000\r", {0x10, 0xC0, 0x00}, 1}, // asked again, never C as hex
        {'S', 0x15, "=START\r", {0x15, 0x20, 0x00}, 0},       // the stack pointer: only after '='
        {'S', 0x15, "S", {0x30}, 0},                          // S keeps its meaning
        {'A', 0x1B, "G1\r", {0x1B, 0x01}, 0},                 // 8-bit fields: hex only
    };
    for (const Case& c : cases) {
        Rig r;
        ASSERT_TRUE(r.e.ls.stream.open(drive.host("T.ASM"), "rt"));
        r.connect();
        r.type(c.typed);
        r.e.modreg(c.key, c.code);
        EXPECT_EQ(r.peer.sent, c.wire) << c.typed;
        EXPECT_EQ(r.video.bells(), c.bells) << c.typed;
        if (c.bells) {
            EXPECT_TRUE(r.seen(" UNKNOWN LABEL")) << c.typed;
        }
    }
}

TEST_F(ByName, TheFillFieldsTakeNamesAndShowTheirValues) {
    rig.type("FSTART\rTOC2ISR\rW55\r\r");
    rig.peer.on({0x33, 0x20, 0x00, 0x20, 0x05, 0x55}, {'Y'});
    EXPECT_EQ(rig.e.fillmem(), emu::Next::breakpoints);
    EXPECT_TRUE(rig.seen("[F]FROM 2000 [T]TO 2005 [W]WITH 55"));
}

TEST_F(ByName, WithoutAListingEveryNameIsUnknown) {
    Rig r;
    r.connect();
    r.type("START\r\r");
    r.e.modreg('1', 0x10);
    EXPECT_EQ(r.peer.sent, bytes({0x10, 0xFF, 0xFF}));
    EXPECT_TRUE(r.seen(" UNKNOWN LABEL"));
}

// N: a JSR runs to the instruction after it through breakpoint 1, which is
// cleared again when the run stops for another cause; anything else is a trace.
TEST_F(ByName, StepOver) {
    using Rule = std::pair<std::vector<int>, std::vector<uint8_t>>;
    struct Case { const char* name; std::vector<Rule> rules; std::vector<int> wire; const char* shown; };
    const std::vector<uint8_t> jsr = dump_reply(0x2008, {0xBD, 0x20, 0x05});
    const Case cases[] = {
        {"call, back at the next instruction",
         {{{0x40, 0x20, 0x08}, jsr}, {{0x10, 0x20, 0x0B}, {0x20, 0x0B, 0xFF, 0xFF, 0xFF, 0xFF}},
          {{0x2C}, {'Y'}}, {{0x42}, {'1'}}},
         {0x40, 0x20, 0x08, 0x10, 0x20, 0x0B, 0x2C, 0x42, 0x13, 0x22, 0x32}, "ONE-TIME BREAKPOINT 1 HIT"},
        {"call, stopped elsewhere",
         {{{0x40, 0x20, 0x08}, jsr}, {{0x10, 0x20, 0x0B}, {0x20, 0x0B, 0xFF, 0xFF, 0xFF, 0xFF}},
          {{0x2C}, {'Y'}}, {{0x42}, {'N'}}, {{0x10, 0xFF, 0xFF}, nobp}},
         {0x40, 0x20, 0x08, 0x10, 0x20, 0x0B, 0x2C, 0x42, 0x10, 0xFF, 0xFF, 0x13, 0x22, 0x32}, "TOC2 INT TRAP"},
        {"no call: a trace",
         {{{0x40, 0x20, 0x08}, dump_reply(0x2008, {0x01})}, {{0x2C}, {'Y'}}},
         {0x40, 0x20, 0x08, 0x2C, 0x13, 0x22, 0x32}, "TRACE"},
    };
    for (const Case& c : cases) {
        Rig r;
        ASSERT_TRUE(r.e.ls.stream.open(drive.host("T.ASM"), "rt"));
        r.connect();
        r.peer.on({0x13}, nobp);
        r.peer.on({0x22}, context_reply(0x2008));
        r.peer.on({0x32}, {0x00});
        for (const Rule& x : c.rules) r.peer.on(x.first, x.second);
        r.peer.on({0x13}, nobp);
        r.peer.on({0x22}, context_reply(0x200B));
        r.peer.on({0x32}, {0x00});
        r.type("N");
        r.type("\x1b", 1000); // after the run: keys typed during it are lost
        try {
            EXPECT_EQ(r.e.debug(&r.e.ls.stream), emu::Status::ok) << c.name;
        } catch (const std::exception& x) {
            ADD_FAILURE() << c.name << ": " << x.what() << "\n" << r.video.dump();
        }
        std::vector<int> want = {0x13, 0x22, 0x32};
        want.insert(want.end(), c.wire.begin(), c.wire.end());
        EXPECT_EQ(r.peer.sent, want) << c.name;
        EXPECT_TRUE(r.seen(c.shown)) << c.name << "\n" << r.video.dump();
        EXPECT_TRUE(r.has_row("200B 01                  NOP")) << c.name << "\n" << r.video.dump();
    }
}

TEST_F(ByName, StepOverRefusesWhileBreakpoint1IsSet) {
    refresh(0x2008, {0x30, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    rig.peer.on({0x40, 0x20, 0x08}, dump_reply(0x2008, {0xBD, 0x20, 0x05}));
    rig.type("N\x1b");
    EXPECT_EQ(rig.e.debug(&rig.e.ls.stream), emu::Status::ok);
    EXPECT_EQ(rig.peer.sent, bytes({0x13, 0x22, 0x32, 0x40, 0x20, 0x08}));
    EXPECT_TRUE(rig.seen(" BREAKPOINT 1 IN USE"));
    EXPECT_EQ(rig.video.bells(), 1);
}

// RUN FROM [L]LINE: to the line picked with CR in the listing window.
TEST_F(ByName, RunToThePickedLine) {
    refresh(0x2000);
    rig.type("W");
    rig.keys.push(key::Down);
    rig.keys.push(key::Enter);             // picks 2003 BAD
    refresh(0x2000);
    rig.type("ORL");
    rig.peer.on({0x10, 0x20, 0x03}, {0x20, 0x03, 0xFF, 0xFF, 0xFF, 0xFF});
    rig.peer.on({0x2C}, {'Y'});
    rig.peer.on({0x42}, {'1'});
    refresh(0x2003);
    // Keys typed during the run are lost: these come after it.
    rig.type("W", 1000);
    rig.keys.push(key::Up, 1000);
    rig.keys.push(key::Up, 1000);
    rig.keys.push(key::Enter, 1000);       // picks the ORG line
    refresh(0x2003);
    rig.type("ORL\x1b", 1000);
    EXPECT_EQ(rig.e.debug(&rig.e.ls.stream), emu::Status::ok);
    EXPECT_EQ(rig.peer.sent, bytes({0x13, 0x22, 0x32, 0x13, 0x22, 0x32, 0x10, 0x20, 0x03, 0x2C, 0x42, 0x13, 0x22,
                                    0x32, 0x13, 0x22, 0x32}));
    EXPECT_TRUE(rig.seen("ONE-TIME BREAKPOINT 1 HIT"));
    EXPECT_TRUE(rig.seen(" NO CODE ON THAT LINE"));
}

// The listing window marks the PC's line in column 5 and each breakpoint's
// line with its number in column 16.
TEST_F(ByName, TheWindowMarksThePcAndTheBreakpoints) {
    refresh(0x2005, {0x20, 0x08, 0xFF, 0xFF, 0x20, 0x00});
    rig.type("W");
    rig.keys.push(key::Esc);
    rig.type("\x1b");
    EXPECT_EQ(rig.e.debug(&rig.e.ls.stream), emu::Status::ok);
    for (const char* row : {"2000 8E01FF    3START    LDS  #$01FF", "2005>01         OC2ISR   NOP",
                            "2008 BD2005    1         JSR  OC2ISR", "2003 20FE       BAD      BRA  BAD",
                            "0000                     ORG  $2000"})
        EXPECT_TRUE(rig.seen(row)) << row << "\n" << rig.keys.screens.back();
    rig.e.loadlisting();
    EXPECT_EQ(std::string(rig.e.ls.root->next->next->next->text, 6), "2000 8") << "the line itself is unchanged";
}

// The memory menu's page of instructions: labels where the listing has
// them, PgDn from the address after the last one shown, PgUp 64 bytes back.
TEST_F(ByName, DisassemblyViewPages) {
    const std::vector<uint8_t> prog = {0x8E, 0x01, 0xFF, 0x20, 0xFE, 0x01, 0x01, 0x39, 0xBD, 0x20, 0x05, 0x01};
    rig.peer.on({0x40, 0x20, 0x00}, dump_reply(0x2000, prog));
    rig.peer.on({0x40, 0x20, 0x11}, dump_reply(0x2011));
    rig.peer.on({0x40, 0x1F, 0xD1}, dump_reply(0x1FD1, {0x18, 0x00}));
    rig.peer.on({0x40, 0xFF, 0xF0}, dump_reply(0xFFF0, {0xD0, 0x00}));
    rig.type("MUSTART\r");
    rig.keys.push(key::PgDn);
    rig.keys.push(key::PgUp);
    rig.type("FFF0\r\x1b");
    EXPECT_EQ(rig.e.others(nullptr), emu::Next::none);
    EXPECT_EQ(rig.peer.sent, bytes({0x40, 0x20, 0x00, 0x40, 0x20, 0x11, 0x40, 0x1F, 0xD1, 0x40, 0xFF, 0xF0}));
    std::string first;
    for (const std::string& s : rig.keys.screens)
        if (first.empty() && s.find("START    LDS") != std::string::npos) first = s;
    for (const char* row : {"2000 8E01FF     START    LDS   #$01FF", "2003 20FE       BAD      BRA   BAD",
                            "2005 01         OC2ISR   NOP", "2007 39         face     RTS",
                            "2008 BD2005              JSR   OC2ISR", "2010 01                  NOP"})
        EXPECT_NE(first.find(row), std::string::npos) << row << "\n" << first;
    EXPECT_EQ(first.find("2011 "), std::string::npos) << "12 instructions on a page";
    EXPECT_TRUE(rig.seen("1FD1 18                  FCB   $18"));
    EXPECT_TRUE(rig.seen("FFF0 D000                SUBB  <$00"));
    EXPECT_FALSE(rig.shows("FFF0 D000")) << "ESC clears the view";
}

} // namespace
} // namespace kvt::test
