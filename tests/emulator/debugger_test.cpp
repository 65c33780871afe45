// The debugger: field entry, register and breakpoint commands, the screen
// rows, the memory window and fill, and the configuration refusals.
#include <cstring>
#include <fstream>

#include "fixture.h"

namespace kvt::test {
namespace {

struct Dbg : ::testing::Test {
    Rig rig;
    emu::context ctx{};
    void SetUp() override {
        rig.connect();
        ctx.l = 'B';
        ctx.k = ' ';
        ctx.w = 'V';
        ctx.t = '0';
        ctx.f = '0';
        ctx.xrq = ctx.irq = ctx.crq = 'V';
    }
};

TEST_F(Dbg, HardwareBreakpointEntries) {
    struct Case { const char* entry; std::vector<int> wire; };
    const Case cases[] = {
        {"86", {0x21, 0x00, 0x00, 0x86, 0x03}},
        {"1234", {0x21, 0x12, 0x34, 0x00, 0x80}},
        {"1234XXW", {0x21, 0x12, 0x34, 0x00, 0x82}},
        {"123456R", {0x21, 0x12, 0x34, 0x56, 0x01}},
        {"FF0012W", {0x21, 0xFF, 0x00, 0x12, 0x02}},
        {"", {0x21, 0xFF, 0xFF, 0x00, 0x80}},
    };
    for (const Case& c : cases) {
        Rig r;
        r.connect();
        r.type("H");
        r.type(c.entry);
        r.type("\r");
        EXPECT_EQ(r.e.others(&ctx), emu::Next::context) << c.entry;
        EXPECT_EQ(r.peer.sent, c.wire) << c.entry;
    }
}

TEST_F(Dbg, FieldEntryRules) {
    struct Case { int max, mode; const char* keys; emu::Entry result; const char* text; std::vector<int> sent; };
    const Case cases[] = {
        {7, 2, "1234X5XR\r", emu::Entry::entered, "1234XXR", {}},   // a digit after X at the fifth place is refused
        {7, 2, "12345X6R\r", emu::Entry::entered, "123456R", {}},   // X after five digits is refused
        {7, 2, "1R234W\r", emu::Entry::entered, "1234", {}},        // R and W only at the seventh place
        {7, 2, "1234567\r", emu::Entry::entered, "123456", {}},     // no digit at the seventh place
        {4, 1, "s", emu::Entry::stacked, "", {0x30}},               // a stack key with nothing typed
        {4, 1, "12+", emu::Entry::stacked, "", {0x2D}},
        {4, 1, "1234U\r", emu::Entry::entered, "1234", {}},         // the field is full: the key is ignored
        {4, 0, "\x1b", emu::Entry::cancelled, "", {}},                // ESC on an empty field cancels
        {4, 0, "12\x1b" "3\r", emu::Entry::entered, "3", {}},       // ESC on a filled field only empties it
        {2, 0, "1\x08" "2g3\r", emu::Entry::entered, "23", {}},
    };
    for (const Case& c : cases) {
        Rig r;
        r.connect();
        r.type(c.keys);
        char buf[8];
        EXPECT_EQ(r.e.gethex(buf, c.max, c.mode, "WHAT"), c.result) << c.keys;
        if (c.result != emu::Entry::stacked) {
            EXPECT_STREQ(buf, c.text) << c.keys;
        }
        EXPECT_EQ(r.peer.sent, c.sent) << c.keys;
    }
}

TEST_F(Dbg, RegisterAndBreakpointCommands) {
    struct Case { int reg, code; const char* keys; emu::Next result; std::vector<int> wire; };
    const Case cases[] = {
        {'P', 0x14, "e000\r", emu::Next::context, {0x14, 0xE0, 0x00}},
        {'2', 0x11, "\r", emu::Next::breakpoints, {0x11, 0xFF, 0xFF}},
        {'A', 0x1B, "\r", emu::Next::context, {0x1B, 0x00}},
        {'B', 0x1C, "7F\r", emu::Next::context, {0x1C, 0x7F}},
        {'1', 0x10, "\x1b", emu::Next::none, {}},
        {'S', 0x15, "u", emu::Next::stack, {0x2F}},
    };
    for (const Case& c : cases) {
        Rig r;
        r.connect();
        r.type(c.keys);
        EXPECT_EQ(r.e.modreg(c.reg, c.code), c.result) << char(c.reg);
        EXPECT_EQ(r.peer.sent, c.wire) << char(c.reg);
    }
}

// One debugger display: breakpoint list, context, trace state, then ESC.
struct Screenful {
    std::vector<uint8_t> bps;
    std::vector<uint8_t> ctx;
    const char* row1_tail;
    const char* row2_part;
};

TEST_F(Dbg, ScreenRows) {
    const Screenful cases[] = {
        {{0x12, 0x34, 0xFF, 0xFF, 0xC0, 0x00}, context_reply(0xE000, 0x01FF, 0x01, 0x00AB, 0x05),
         "[1]1234 [2]NONE [3]C000 [T]TRACE", "HBK=00AB 05 R [O]OTHERS"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, context_reply(0xE000, 0x01FF, 0x83, 0x1234, 0x05),
         "[1]NONE [2]NONE [3]NONE [T]TRACE", "HBK=XXXX XX I [O]OTHERS"},
        {{0x00, 0x01, 0x00, 0x02, 0x00, 0x03}, context_reply(0xE000, 0x01FF, 0x80, 0xFFFF),
         "[1]0001 [2]0002 [3]0003 [T]TRACE", "HBK=NONE      [O]OTHERS"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, context_reply(0xE000, 0x01FF, 0x82, 0x2000, 0x05),
         "[3]NONE [T]TRACE", "HBK=2000 XX W [O]OTHERS"},
    };
    for (const Screenful& c : cases) {
        Rig r;
        r.connect();
        r.peer.on({0x13}, c.bps);
        r.peer.on({0x22}, c.ctx);
        r.peer.on({0x32}, {0xFF});
        r.peer.on({0x40, 0xE0, 0x00}, dump_reply(0xE000, {0x86, 0x41}));
        r.type("\x1b");
        EXPECT_EQ(r.e.debug(nullptr), emu::Status::ok);
        EXPECT_EQ(r.peer.sent, bytes({0x13, 0x22, 0x32, 0x40, 0xE0, 0x00}));
        EXPECT_TRUE(r.shows(c.row1_tail)) << r.video.dump();
        EXPECT_TRUE(r.shows(c.row2_part)) << r.video.dump();
        EXPECT_TRUE(r.shows("E000 01FF 0000 1000 1234  11010000 TB V 00 VVV [W]WINDOW")) << r.video.dump();
        // Without a listing, the instruction at PC as the target holds it.
        EXPECT_TRUE(r.has_row("E000 8641                LDAA  #$41")) << r.video.dump();
    }
}

TEST_F(Dbg, StackNotInRamAcceptsOnlyS) {
    rig.peer.on({0x13}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    rig.peer.on({0x22}, {'N'});
    rig.type("P");          // refused: beeps
    rig.type("S0100\r");    // new stack pointer, a context reply follows
    rig.peer.on({0x15, 0x01, 0x00}, context_reply(0xE000, 0x0100));
    rig.peer.on({0x32}, {0x00});
    rig.peer.on({0x40, 0xE0, 0x00}, dump_reply(0xE000));
    rig.type("\x1b");
    EXPECT_EQ(rig.e.debug(nullptr), emu::Status::ok);
    EXPECT_TRUE(rig.shows("STACK NOT IN RAM  [S]"));
    EXPECT_EQ(rig.video.bells(), 1);
    EXPECT_EQ(rig.peer.sent, bytes({0x13, 0x22, 0x15, 0x01, 0x00, 0x32, 0x40, 0xE0, 0x00}));
}

TEST_F(Dbg, TraceReadsBreakpointsBeforeTheContextAndControlKeysToggleFlags) {
    const std::vector<uint8_t> nobp = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    rig.peer.on({0x13}, nobp);
    rig.peer.on({0x22}, context_reply(0xE000));
    rig.peer.on({0x32}, {0x00});
    rig.peer.on({0x40, 0xE0, 0x00}, dump_reply(0xE000));
    rig.peer.on({0x2C}, {'Y'});
    rig.peer.on({0x13}, nobp);
    rig.peer.on({0x22}, context_reply(0xE002));
    rig.peer.on({0x32}, {0x00});
    rig.peer.on({0x40, 0xE0, 0x02}, dump_reply(0xE002));
    rig.peer.on({0x26}, context_reply(0xE002)); // Backspace: half carry
    rig.peer.on({0x32}, {0x00});
    rig.peer.on({0x40, 0xE0, 0x02}, dump_reply(0xE002));
    rig.peer.on({0x27}, context_reply(0xE002)); // Tab: IRQ mask
    rig.peer.on({0x32}, {0x00});
    rig.peer.on({0x40, 0xE0, 0x02}, dump_reply(0xE002));
    rig.type("T\x08\t\x1b");
    EXPECT_EQ(rig.e.debug(nullptr), emu::Status::ok);
    EXPECT_EQ(rig.peer.sent, bytes({0x13, 0x22, 0x32, 0x40, 0xE0, 0x00, 0x2C, 0x13, 0x22, 0x32, 0x40, 0xE0, 0x02,
                                    0x26, 0x32, 0x40, 0xE0, 0x02, 0x27, 0x32, 0x40, 0xE0, 0x02}));
    EXPECT_TRUE(rig.has_row("TRACE"));
    EXPECT_TRUE(rig.shows("HALF CARRY MODIFIED IN CCR"));
    EXPECT_TRUE(rig.shows("IRQ MASK MODIFIED IN CCR"));
}

TEST_F(Dbg, RunStopCausesAndAbort) {
    using Rule = std::pair<std::vector<int>, std::vector<uint8_t>>;
    struct Case { const char* keys; std::vector<Rule> rules; const char* shown; };
    const Case cases[] = {
        {"RP", {{{0x2C}, {'Y'}}, {{0x42}, {'2'}}}, "BREAKPOINT 2 HIT"},
        {"RR", {{{0x43}, {'H'}}}, "HARD-BREAKPOINT HIT"},
        {"RH", {{{0x44}, {'W'}}}, "WRITE VIOLATION TRAP"},
    };
    for (const Case& c : cases) {
        Rig r;
        r.connect();
        r.type(c.keys);
        std::vector<int> want;
        for (const Rule& x : c.rules) {
            r.peer.on(x.first, x.second);
            want.insert(want.end(), x.first.begin(), x.first.end());
        }
        EXPECT_EQ(r.e.others(&ctx), emu::Next::breakpoints) << c.keys;
        want.push_back(0x13);
        EXPECT_EQ(r.peer.sent, want) << c.keys;
        EXPECT_TRUE(r.shows(c.shown)) << r.video.dump();
    }
    // An unknown stop cause is a target error; SPACE aborts after a break and a pause.
    Rig bad;
    bad.connect();
    bad.type("RR");
    bad.peer.on({0x43}, {'Z'});
    EXPECT_EQ(bad.e.others(&ctx), emu::Next::error);

    rig.type("RR ");
    rig.peer.on({0x43}, {});
    uint64_t t0 = rig.clock.now;
    EXPECT_EQ(rig.e.others(&ctx), emu::Next::breakpoints);
    EXPECT_EQ(rig.peer.sent, bytes({0x43, BRK, 0x13}));
    EXPECT_GE(rig.clock.now - t0, 1000u);
    EXPECT_TRUE(rig.shows("EXECUTION ABORTED"));
}

// Memory window on a scripted dump of bytes 0..127 from `adr`.
std::vector<uint8_t> dump(uint16_t adr) {
    std::vector<uint8_t> d = {uint8_t(adr >> 8), uint8_t(adr)};
    for (int i = 0; i < 128; ++i) d.push_back(uint8_t(i));
    return d;
}

TEST_F(Dbg, MemoryWindowCursorAndWrites) {
    rig.peer.on({0x40, 0xE0, 0x00}, dump(0xE000));
    rig.peer.on({0x41, 0xE0, 0x05, 0x12}, {'Y'});
    rig.peer.on({0x41, 0xE0, 0x0F, 0x7F}, {'Y'});
    rig.peer.on({0x41, 0xE0, 0x10, 0x41}, {'Y'});
    rig.peer.on({0x41, 0xE0, 0x11, 0x99}, {'N'});
    for (int i = 0; i < 5; ++i) rig.keys.push(key::Right);
    rig.type("12\r");                                   // E005, cursor on to E006
    for (int i = 0; i < 9; ++i) rig.keys.push(key::Right); // E00F, last of its row
    rig.type("7F\r41\r99\r");                           // to E010 and E011; 'N' beeps
    rig.type("\r");                                     // close, the dump stays
    EXPECT_EQ(rig.e.memory(0xE000, 0x40), emu::Next::breakpoints);
    EXPECT_EQ(rig.peer.sent, bytes({0x40, 0xE0, 0x00, 0x41, 0xE0, 0x05, 0x12, 0x41, 0xE0, 0x0F, 0x7F,
                                    0x41, 0xE0, 0x10, 0x41, 0x41, 0xE0, 0x11, 0x99, 0x13}));
    EXPECT_TRUE(rig.shows("CURSOR=E011"));
    EXPECT_TRUE(rig.shows("E000  00 01 02 03 04 12 06 07 08 09 0A 0B 0C 0D 0E 7F  ....."));
    EXPECT_TRUE(rig.shows("E010  41 11 12"));
    EXPECT_EQ(rig.video.bells(), 1);
}

TEST_F(Dbg, MemoryWindowMovesAndPages) {
    struct Case { uint16_t start; std::vector<uint16_t> keys; std::vector<uint16_t> refetch; };
    const Case cases[] = {
        {0xFFC0, {key::PgDn}, {0x0040}},
        {0x0000, {key::PgUp}, {0xFF80}},
        {0x1000, {key::Home}, {0x1000}},
        {0x1000, {'e', '0', '0', '0', key::Enter}, {0xE000}},
    };
    for (const Case& c : cases) {
        Rig r;
        r.connect();
        std::vector<int> want = {0x40, c.start >> 8, c.start & 0xFF};
        r.peer.on(want, dump(c.start));
        for (uint16_t a : c.refetch) {
            std::vector<int> w = {0x40, a >> 8, a & 0xFF};
            r.peer.on(w, dump(a));
            want.insert(want.end(), w.begin(), w.end());
        }
        for (uint16_t k : c.keys) r.keys.push(k);
        r.keys.push(key::Esc);
        EXPECT_EQ(r.e.memory(c.start, 0x40), emu::Next::none);
        EXPECT_EQ(r.peer.sent, want);
    }
    // The reply must be for the address asked for.
    Rig bad;
    bad.connect();
    bad.peer.on({0x40, 0x12, 0x00}, dump(0x1300));
    EXPECT_EQ(bad.e.memory(0x1200, 0x40), emu::Next::error);
}

TEST_F(Dbg, RegisterDumpTakesTwoDigits) {
    rig.peer.on({0x37}, dump(0x1234));
    rig.peer.on({0x41, 0x12, 0x34, 0x12}, {'Y'});
    rig.type("123\r\x1b");
    EXPECT_EQ(rig.e.memory(0, 0x37), emu::Next::none);
    EXPECT_EQ(rig.peer.sent, bytes({0x37, 0x41, 0x12, 0x34, 0x12}));
}

TEST_F(Dbg, FillExchangesTheBoundsAndConfirmsOnlyWhenComplete) {
    rig.type("F");                  // memory menu: fill
    rig.type("\r");                 // nothing set: CR does nothing
    rig.type("T1000\r");
    rig.type("F2000\r");
    rig.type("Wff\r");
    rig.type("\r");
    rig.peer.on({0x33, 0x10, 0x00, 0x20, 0x00, 0xFF}, {'N'});
    EXPECT_EQ(rig.e.memmenu(), emu::Next::breakpoints);
    EXPECT_EQ(rig.peer.sent, bytes({0x33, 0x10, 0x00, 0x20, 0x00, 0xFF, 0x13}));
    EXPECT_TRUE(rig.shows("MEMORY ZONE CONTAINS READ-ONLY BYTES"));
    EXPECT_TRUE(rig.seen("FILL MEMORY [F]FROM 1000 [T]TO 2000 [W]WITH FF [CR] CONFIRM >:"));
    EXPECT_FALSE(rig.seen("[W]WITH XX [CR] CONFIRM")) << "no confirmation while a field is missing";
    EXPECT_EQ(rig.video.bells(), 1);

    Rig r;
    r.connect();
    r.type("FT\r\x1b\x1b");        // an empty TO counts as 0; ESC leaves the fill, ESC the menu
    EXPECT_EQ(r.e.memmenu(), emu::Next::back);
    EXPECT_TRUE(r.seen("[T]TO 0000"));
    EXPECT_FALSE(r.seen("[CR] CONFIRM"));
    EXPECT_TRUE(r.peer.sent.empty());
}

// A fill has 10 s and 1 ms per byte of its range ($1000..$2000: 14.097 s).
TEST_F(Dbg, FillWaitsInProportionToItsRangeThenGivesUp) {
    const std::vector<int> fill = {0x33, 0x10, 0x00, 0x20, 0x00, 0xFF};
    for (bool answers : {true, false}) {
        Rig r;
        r.connect();
        r.type("FF1000\rT2000\rWff\r\r");
        r.peer.on(fill, answers ? std::vector<uint8_t>{'Y'} : std::vector<uint8_t>{}, 14'000);
        const uint64_t t0 = r.clock.now;
        emu::Next n = r.e.memmenu();
        if (answers) {
            EXPECT_EQ(n, emu::Next::breakpoints);
            EXPECT_TRUE(r.shows("MEMORY FILLED"));
            continue;
        }
        EXPECT_EQ(n, emu::Next::error);
        EXPECT_GE(r.clock.now - t0, 14'097u);
        EXPECT_LE(r.clock.now - t0, 15'000u);
        EXPECT_EQ(r.peer.sent.back(), BRK) << "the target is stopped";
        EXPECT_EQ(r.e.breakflag, 1) << "the main loop re-synchronises";
        EXPECT_FALSE(r.e.resync_note.empty());
    }
}

TEST_F(Dbg, ConfigurationRefusals) {
    struct Case {
        const char* what;
        const char* keys;
        std::vector<int> wire;
        std::vector<uint8_t> reply;
        emu::Next result;
        const char* shown;
        const char* absent;
    };
    const Case cases[] = {
        {"X bit set: no SETXBIT", "CX\x1b\x1b", {0x03}, {'Y'}, emu::Next::none, "[W]WATCHDOG  [I]IRQ  >:", "SETXBIT"},
        {"X bit clear: X and CR", "CX\r", {0x03}, {'N'}, emu::Next::context, "XRQ MASK MODIFIED IN CCR", nullptr},
        {"rate already 0", "CWR0\r", {0x03}, {'Y'}, emu::Next::none, nullptr, nullptr},
        {"rate 3", "CWR3\r", {0x03}, {'Y'}, emu::Next::context, "WATCHDOG RATE MODIFIED", nullptr},
        {"unmask a watchdog that is unmasked", "CWU\r", {0x03}, {'Y'}, emu::Next::none, nullptr, nullptr},
        {"IRQ edge", "CI1\r", {0x03}, {'Y'}, emu::Next::context, "IRQ SENSITIVITY MODIFIED", nullptr},
        {"IRQ edge cancelled", "CI1\x1b", {0x03}, {'Y'}, emu::Next::none, nullptr, nullptr},
        {"XRQ unmasked already", "IXU", {}, {}, emu::Next::none, nullptr, nullptr},
        {"XRQ to breakpoint", "IXB", {}, {}, emu::Next::context, "XRQ  INTERRUPT STATUS MODIFIED", nullptr},
        {"CRQ masked by the I bit", "IC\r", {0x02}, {'Y'}, emu::Next::none, "UNMASK VIA CCR", nullptr},
        {"CRQ offers no MASK", "ICMB", {0x02}, {'N'}, emu::Next::context, "CRQ  INTERRUPT [U]UNMASK  [B]BREAKPOINT", "CRQ  INTERRUPT [M]"},
    };
    const std::vector<std::vector<int>> sent_after = {
        {0x03}, {0x03, 0x45}, {0x03}, {0x03, 0x3E, 0x33}, {0x03}, {0x03, 0x3F, 0x31}, {0x03},
        {}, {0x1E, 0xFF}, {0x02}, {0x02, 0x20, 0xFF},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Rig r;
        r.connect();
        emu::context x = ctx;
        if (std::strcmp(c.what, "XRQ to breakpoint") == 0) x.xrq = ' ';
        r.type(c.keys);
        if (!c.wire.empty()) r.peer.on(c.wire, c.reply);
        EXPECT_EQ(r.e.others(&x), c.result) << c.what;
        EXPECT_EQ(r.peer.sent, sent_after[i]) << c.what;
        if (c.shown) {
            EXPECT_TRUE(r.seen(c.shown)) << c.what << "\n" << r.video.dump();
        }
        if (c.absent) {
            EXPECT_FALSE(r.seen(c.absent)) << c.what;
        }
    }
}

// ESC in a sub-menu of OTHERS shows the OTHERS menu again: the next key
// there (a hardware breakpoint on opcode $86) is still an OTHERS key.
TEST_F(Dbg, EscInASubMenuGoesBackToTheOthersMenu) {
    struct Case { const char* what; const char* keys; std::vector<int> wire; std::vector<uint8_t> reply; };
    const Case cases[] = {
        {"memory menu", "M\x1b", {}, {}},
        {"interrupt menu", "I\x1b", {}, {}},
        {"configuration menu", "C\x1b", {0x03}, {'Y'}},
        {"trace option", "T\x1b", {}, {}},
        {"run menu", "R\x1b", {}, {}},
        {"hardware breakpoint entry", "H\x1b", {}, {}},
    };
    for (const Case& c : cases) {
        Rig r;
        r.connect();
        if (!c.wire.empty()) r.peer.on(c.wire, c.reply);
        r.type(c.keys);
        r.type("H86\r");
        EXPECT_EQ(r.e.others(&ctx), emu::Next::context) << c.what;
        std::vector<int> want = c.wire;
        want.insert(want.end(), {0x21, 0x00, 0x00, 0x86, 0x03});
        EXPECT_EQ(r.peer.sent, want) << c.what;
        EXPECT_EQ(r.keys.pending(), 0u) << c.what;
    }
}

// A one-line menu or question of the OTHERS menu takes its row whole: the
// longer OTHERS line it replaces leaves nothing after its prompt.
TEST_F(Dbg, SubMenusClearTheRestOfTheOthersLine) {
    struct Case { const char* keys; const char* row; };
    const Case cases[] = {
        {"R", "RUN FROM  [P]PC  [R]RST  [H]HRST  [L]LINE  >:"},
        {"T", "INSTRUCTION TRACE IN CONDITIONAL RUN  [Y]YES [N]NO  >:"},
        {"M", "[D]DUMP  [F]FILL  [R]REGISTER  [U]UNASSEMBLE  >:"},
    };
    for (const Case& c : cases) {
        Rig r;
        r.connect();
        r.type(c.keys);
        r.type("\x1b\x1b");
        EXPECT_EQ(r.e.others(&ctx), emu::Next::none) << c.keys;
        ASSERT_GE(r.keys.screens.size(), 2u);
        EXPECT_NE(r.keys.screens[1].find(std::string(c.row) + "\n"), std::string::npos) << r.keys.screens[1];
    }
}

// A byte's character in the memory window follows one rule, whether the
// byte was just written or fetched again: itself from $20 to $7E, else '.'.
TEST_F(Dbg, MemoryWindowShowsWrittenAndFetchedBytesAlike) {
    std::vector<uint8_t> again = dump(0xE000);
    again[2] = 0x80;
    again[3] = 0x41;
    again[4] = 0xFF;
    rig.peer.on({0x40, 0xE0, 0x00}, dump(0xE000));
    rig.peer.on({0x41, 0xE0, 0x00, 0x80}, {'Y'});
    rig.peer.on({0x41, 0xE0, 0x01, 0x41}, {'Y'});
    rig.peer.on({0x41, 0xE0, 0x02, 0xFF}, {'Y'});
    rig.peer.on({0x40, 0xE0, 0x00}, again);
    // Rows full of text beforehand: the dump rows keep nothing of them.
    for (int r = 1; r <= 25; ++r) {
        rig.con.locate(1, r);
        rig.con.bprintf("%s", std::string(79, 'X').c_str());
    }
    rig.con.locate(1, 12);
    rig.type("80\r41\rFF\r");
    rig.keys.push(key::Home);
    rig.keys.push(key::Esc);
    EXPECT_EQ(rig.e.memory(0xE000, 0x40), emu::Next::none);
    ASSERT_EQ(rig.keys.screens.size(), 11u);
    // Before Home the three bytes are as written, after it as fetched.
    const std::string written = rig.keys.screens[9], fetched = rig.keys.screens[10];
    EXPECT_NE(written.find("E000  80 41 FF 03 04"), std::string::npos) << written;
    EXPECT_NE(written.find("0E 0F  .A..............\n"), std::string::npos) << written;
    EXPECT_NE(fetched.find("E000  80 41 FF 03 04"), std::string::npos) << fetched;
    EXPECT_NE(fetched.find("0E 0F  .A..............\n"), std::string::npos) << fetched;
    EXPECT_NE(fetched.find("E070  70 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F  pqrstuvwxyz{|}~.\n"),
              std::string::npos)
        << fetched;
}

// TARGLINK ends with the cursor at the start of a row, so what the terminal
// shows next does not stand after its last prompt.
TEST_F(Dbg, TheProgramEndsOnAFreshLine) {
    rig.con.locate(1, 25);
    rig.e.affmenu(emu::tm1, 1);
    EXPECT_EQ(rig.e.exit_path(0), 0);
    EXPECT_EQ(rig.video.cursor_col(), 0);
    EXPECT_EQ(rig.row(24), ">:");
}

TEST_F(Dbg, XbitAndWatchdogRefusedFromTheDebuggerKeys) {
    rig.peer.on({0x03}, {'N'});
    rig.type("\r");
    EXPECT_EQ(rig.e.modccr("XRQ MASK", 0x25), emu::Next::none);
    EXPECT_TRUE(rig.shows("SET VIA CONFIG MENU  [CR] CONFIRM >:"));
    rig.peer.on({0x46}, {'Y'});
    rig.type("\r");
    EXPECT_EQ(rig.e.modlkw("WATCHDOG INTERRUPT", 0x0A), emu::Next::none);
    EXPECT_TRUE(rig.shows("UNMASK VIA CONFIG MENU  [CR] CONFIRM >:"));
    EXPECT_EQ(rig.peer.sent, bytes({0x03, 0x46}));
    rig.peer.on({0x46}, {'N'});
    EXPECT_EQ(rig.e.modlkw("WATCHDOG INTERRUPT", 0x0A), emu::Next::context);
    EXPECT_EQ(rig.peer.sent, bytes({0x03, 0x46, 0x46, 0x0A}));
    rig.peer.on({0x03}, {'?'});
    EXPECT_EQ(rig.e.modccr("XRQ MASK", 0x25), emu::Next::error);
}

} // namespace
} // namespace kvt::test

namespace kvt::test {
namespace {

constexpr const char* listing =
    "                * TEST PROGRAM\r\n"
    "0000                     ORG  $D000\r\n"
    "D000 8E01FF     START    LDS  #$01FF\r\n"
    "D003 8605                LDAA #$05\r\n"
    "D005 4C         LOOP     INCA\r\n"
    "                * A COMMENT\r\n"
    "D006 B70010              STAA $0010\r\n"
    "D009 20FA                BRA  LOOP\r\n"
    "D00B                     END\r\n";

struct Listing : ::testing::Test {
    TempDrive drive;
    Rig rig;
    void SetUp() override {
        std::ofstream(drive.host("T.ASM"), std::ios::binary) << listing;
        ASSERT_TRUE(rig.e.ls.stream.open(drive.host("T.ASM"), "rt"));
        rig.connect();
    }
    // One display of the debugger with the program counter at `pc`, then `keys`.
    void show(uint16_t pc) {
        rig.peer.on({0x13}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        rig.peer.on({0x22}, context_reply(pc));
        rig.peer.on({0x32}, {0x00});
    }
};

TEST_F(Listing, ProgramCounterLineOrItsMessage) {
    struct Case { uint16_t pc; const char* shown; std::vector<uint8_t> target; };
    const Case cases[] = {
        {0xD006, "D006 B70010              STAA $0010", {}},
        {0xD000, "D000 8E01FF     START    LDS  #$01FF", {}},
        // Inside an instruction, or where the listing has no line: the
        // target's bytes, with the listing's labels.
        {0xD004, "D004 20FA                BRA   START", {0x20, 0xFA}},
        {0xE000, "E000 7ED005              JMP   LOOP", {0x7E, 0xD0, 0x05}},
        // The ORG line shares the address but holds no code.
        {0x0000, "0000 01                  NOP", {0x01}},
    };
    for (const Case& c : cases) {
        Rig r;
        ASSERT_TRUE(r.e.ls.stream.open(drive.host("T.ASM"), "rt"));
        r.connect();
        r.peer.on({0x13}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        r.peer.on({0x22}, context_reply(c.pc));
        r.peer.on({0x32}, {0x00});
        if (!c.target.empty()) r.peer.on({0x40, c.pc >> 8, c.pc & 0xFF}, dump_reply(c.pc, c.target));
        r.type("\x1b");
        EXPECT_EQ(r.e.debug(&r.e.ls.stream), emu::Status::ok);
        EXPECT_TRUE(r.shows(c.shown)) << std::hex << c.pc << "\n" << r.video.dump();
    }
}

TEST_F(Listing, FpcWalksBothWaysFromTheLastLine) {
    rig.e.loadlisting();
    line* first = rig.e.ls.root;
    line* d009 = rig.e.fpc(first, 0xD0, 0x09);
    ASSERT_NE(d009, nullptr);
    EXPECT_EQ(std::string(d009->text, 4), "D009");
    EXPECT_EQ(rig.e.fpc(d009, 0xD0, 0x09), d009) << "the starting line itself";
    line* d003 = rig.e.fpc(d009, 0xD0, 0x03);
    ASSERT_NE(d003, nullptr);
    EXPECT_EQ(std::string(d003->text, 4), "D003");
    EXPECT_EQ(rig.e.fpc(first->next->next->next->next->next, 0xD0, 0x06)->text[3], '6')
        << "from a comment line";
}

TEST_F(Listing, WindowOpensTheViewerAndClosesWithEsc) {
    show(0xD003);
    rig.type("W");
    rig.keys.push(key::Esc);
    rig.type("\x1b");
    EXPECT_EQ(rig.e.debug(&rig.e.ls.stream), emu::Status::ok);
    EXPECT_TRUE(rig.seen("D003 8605                LDAA #$05"));
    EXPECT_EQ(rig.peer.sent, bytes({0x13, 0x22, 0x32}));
    EXPECT_EQ(rig.con.clmin, 1) << "the work rows are the debugger's again";
    EXPECT_EQ(rig.con.clmax, 23);
}

TEST_F(Listing, WindowWithoutListingRefreshesTheDebugger) {
    Rig r;
    r.connect();
    r.e.file2 = "T";
    for (int i = 0; i < 2; ++i) {
        r.peer.on({0x13}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        r.peer.on({0x22}, context_reply(0xD000));
        r.peer.on({0x32}, {0x00});
        r.peer.on({0x40, 0xD0, 0x00}, dump_reply(0xD000));
    }
    r.type("W\x1b");
    EXPECT_EQ(r.e.debug(nullptr), emu::Status::ok);
    EXPECT_TRUE(r.seen(" T .ASM NOT PRESENT OR NOT UP TO DATE"));
    EXPECT_EQ(r.peer.sent, bytes({0x13, 0x22, 0x32, 0x40, 0xD0, 0x00, 0x13, 0x22, 0x32, 0x40, 0xD0, 0x00}));
}

} // namespace
} // namespace kvt::test
