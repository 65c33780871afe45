// The chip in special bootstrap mode: its map, reset values and vectors,
// the boot loader on the simulated CPU fed by rx stimuli (first byte, echo,
// end of the load, the registers it leaves), and hc11sim run's
// --mode bootstrap and --load with their refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>
#include <string>
#include <vector>

#include "chip/bootrom.h"
#include "chip/cpu.h"
#include "chip/hc11regs.h"
#include "tests/common/scratch.h"

namespace kvt::board {
namespace {

// A course-style echo program for $0000 that relies on the loader's SP and
// SCI set-up (no LDS, no SCI set-up of its own): JSR GETC, JSR PUTC, BRA.
const std::vector<uint8_t> echo_prog = {
    0xBD, 0x00, 0x08, 0xBD, 0x00, 0x13, 0x20, 0xF8,             // LOOP JSR GETC / JSR PUTC / BRA LOOP
    0xB6, 0x10, 0x2E, 0x84, 0x20, 0x27, 0xF9, 0xB6, 0x10, 0x2F, 0x39, // GETC: wait RDRF, LDAA SCDR, RTS
    0xF6, 0x10, 0x2E, 0x2A, 0xFB, 0xB7, 0x10, 0x2F, 0x39,       // PUTC: wait TDRE, STAA SCDR, RTS
};

Mcu boot_chip(uint8_t config = 0x0F) {
    BoardConfig cfg;
    cfg.config_reg = config;
    cfg.map = boot::chip_map(nullptr, config);
    cfg.bootstrap = true;
    return Mcu(cfg);
}

Stimulus rx(uint64_t at, uint16_t b) {
    Stimulus s;
    s.at = at;
    s.kind = b == Sci::rx_break ? StimKind::sci_break : StimKind::sci_rx;
    s.value = uint8_t(b);
    return s;
}

void send(Mcu& m, uint64_t at, uint8_t first, const std::vector<uint8_t>& bytes) {
    m.add_stimulus(rx(at, first));
    for (uint8_t b : bytes) m.add_stimulus(rx(at, b));
}

// Runs until PC reaches `at` (or the budget ends).
StopInfo run_to(Mcu& m, uint16_t at, uint64_t cycles = 2'000'000) {
    m.breakpoints[0] = at;
    RunLimits lim;
    lim.cycles = cycles;
    StopInfo si = m.run(lim);
    m.breakpoints[0] = -1;
    return si;
}

TEST(Bootstrap, ResetStartsTheLoaderWithTheBootRomVectorsAndHprio) {
    Mcu m = boot_chip();
    EXPECT_EQ(m.regs.pc, boot::rom_first);
    EXPECT_EQ(m.peek(0x103C), 0xC5); // RBOOT SMOD, PSEL IRQ
    // Every vector of bootstrap mode leads to its three-byte RAM slot.
    const struct { Source s; uint16_t slot; } slots[] = {
        {Source::sci, 0x00C4}, {Source::spi, 0x00C7}, {Source::pai, 0x00CA}, {Source::paov, 0x00CD},
        {Source::tof, 0x00D0}, {Source::ic4oc5, 0x00D3}, {Source::oc4, 0x00D6}, {Source::oc3, 0x00D9},
        {Source::oc2, 0x00DC}, {Source::oc1, 0x00DF}, {Source::ic3, 0x00E2}, {Source::ic2, 0x00E5},
        {Source::ic1, 0x00E8}, {Source::rti, 0x00EB}, {Source::irq, 0x00EE}, {Source::xirq, 0x00F1},
        {Source::swi, 0x00F4}, {Source::illegal, 0x00F7}, {Source::cop, 0x00FA},
        {Source::clock_monitor, 0x00FD}, {Source::reset, boot::rom_first},
    };
    for (const auto& c : slots) {
        EXPECT_EQ(m.vector_address(c.s), uint16_t(vector_of(c.s) - 0x4000)) << source_name(c.s);
        EXPECT_EQ(m.peek16(m.vector_address(c.s)), c.slot) << source_name(c.s);
    }
}

TEST(Bootstrap, TheMapIsTheChipAlone) {
    struct Case { uint8_t config; uint16_t addr; MemKind kind; };
    const Case cases[] = {
        {0x0F, 0x0000, MemKind::ram},    {0x0F, 0x01FF, MemKind::ram},    {0x0F, 0x0200, MemKind::absent},
        {0x0F, 0x103F, MemKind::ram},    {0x0F, 0x1040, MemKind::absent}, {0x0F, 0x8000, MemKind::absent},
        {0x0F, 0xB5FF, MemKind::absent}, {0x0F, 0xB600, MemKind::ram},    {0x0F, 0xB7FF, MemKind::ram},
        {0x0F, 0xB800, MemKind::absent}, {0x0F, 0xBF3F, MemKind::absent}, {0x0F, 0xBF40, MemKind::rom},
        {0x0F, 0xBFFF, MemKind::rom},    {0x0F, 0xCFFF, MemKind::absent}, {0x0F, 0xD000, MemKind::rom},
        {0x0F, 0xFFFF, MemKind::rom},    {0x0D, 0xD000, MemKind::absent}, {0x0D, 0xFFFF, MemKind::absent},
    };
    for (const Case& c : cases) {
        Mcu m = boot_chip(c.config);
        EXPECT_EQ(int(m.kind_at(c.addr)), int(c.kind)) << std::hex << "CONFIG $" << int(c.config) << " $" << c.addr;
    }
    // A --map adds memory; the chip's own parts stay over it.
    MemoryMap extra;
    extra.regions = {{0x8000, 0xBFFF, MemKind::ram}};
    MemoryMap m = boot::chip_map(&extra, 0x0F);
    BoardConfig cfg;
    cfg.map = m;
    cfg.bootstrap = true;
    Mcu chip(cfg);
    EXPECT_EQ(int(chip.kind_at(0x8000)), int(MemKind::ram));
    EXPECT_EQ(int(chip.kind_at(0xBF40)), int(MemKind::rom));
    EXPECT_EQ(chip.peek(0xBFFE), 0xBF);
}

// Through the loader: the break it sends, the echo, and the registers it
// leaves at $0000.
TEST(Bootstrap, LoaderLoadsEchoesAndLeavesItsSetUp) {
    Mcu m = boot_chip();
    send(m, 1000, 0xFF, echo_prog);
    StopInfo si = run_to(m, 0x0000);
    ASSERT_EQ(int(si.cause), int(StopCause::breakpoint)) << std::hex << m.regs.pc;
    EXPECT_EQ(m.sci_out.substr(0, 1), std::string(1, '\0')); // the break
    std::string echoed = m.sci_out.substr(1);
    std::string want(echo_prog.begin(), echo_prog.end());
    // The last echo may still be in the shifter when the jump is made.
    EXPECT_EQ(want.substr(0, echoed.size()), echoed);
    EXPECT_GE(echoed.size(), want.size() - 1);
    for (size_t i = 0; i < echo_prog.size(); ++i) EXPECT_EQ(m.peek(uint16_t(i)), echo_prog[i]) << i;
    EXPECT_EQ(m.regs.sp, 0x01FF);
    EXPECT_EQ(m.regs.x, 0x1000);
    EXPECT_EQ(m.regs.y, echo_prog.size());
    EXPECT_EQ(m.regs.d(), 0);
    EXPECT_EQ(m.regs.ccr, 0xD4);
    EXPECT_EQ(m.peek(0x102B), boot::loaded_baud);
    EXPECT_EQ(m.peek(0x102C), boot::loaded_sccr1);
    EXPECT_EQ(m.peek(0x102D), boot::loaded_sccr2);
    EXPECT_EQ(m.peek(0x1028), boot::loaded_spcr);
    EXPECT_EQ(boot::loaded_baud, 0x22);
    EXPECT_EQ(boot::loaded_sccr2, 0x0C);
    EXPECT_EQ(boot::loaded_spcr & 0x20, 0x20); // DWOM
    // Then the program echoes what comes: it relied on the loader's SP and SCI.
    m.sci_out.clear();
    send(m, m.cycles() + 20000, 'H', {'I', '!'});
    RunLimits lim;
    lim.cycles = 200000;
    m.run(lim);
    EXPECT_EQ(m.sci_out.substr(m.sci_out.size() - 3), "HI!");
}

// The first byte decides; the idle line ends the load after about four
// character times at the rate in use; a full RAM ends it at once.
TEST(Bootstrap, FirstByteRateAndEndOfTheLoad) {
    const uint64_t c7812 = 2560, c1200 = 16640; // E-cycles of one character
    struct Case {
        const char* name;
        std::vector<uint16_t> first; // bytes before the program (rx_break: a break)
        uint64_t gap;                // E-cycles between the two halves of the program
        uint8_t baud;                // BAUD at $0000
        size_t loaded;               // bytes the load took
    };
    const Case cases[] = {
        {"ff 7812, gap of 3.5 characters", {0xFF}, c7812 * 7 / 2, 0x22, 8},
        {"ff 7812, gap of 4.5 characters", {0xFF}, c7812 * 9 / 2, 0x22, 4},
        {"e0 1200, gap of 3.5 characters", {0xE0}, c1200 * 7 / 2, 0x33, 8},
        {"c0 1200, gap of 4.5 characters", {0xC0}, c1200 * 9 / 2, 0x33, 4},
        {"an unknown first byte is ignored", {0x41, 0xFF}, c7812, 0x22, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mcu m = boot_chip();
        for (uint16_t b : c.first) m.add_stimulus(rx(1000, b));
        for (uint8_t b : {0x11, 0x22, 0x33, 0x44}) m.add_stimulus(rx(1000, b));
        // The second half comes `gap` after the first half's last stop bit:
        // the byte after the first comes one character at 7812 later, the
        // rest at the rate the loader chose.
        bool slow = c.baud == 0x33;
        uint64_t half_end = 1000 + (c.first.size() - 1) * c7812 + (slow ? c7812 + 3 * c1200 : 4 * c7812);
        for (uint8_t b : {0x55, 0x66, 0x77, 0x88}) m.add_stimulus(rx(half_end + c.gap, b));
        StopInfo si = run_to(m, 0x0000, 3'000'000);
        ASSERT_EQ(int(si.cause), int(StopCause::breakpoint)) << std::hex << m.regs.pc;
        EXPECT_EQ(m.peek(0x102B), c.baud);
        EXPECT_EQ(m.regs.y, c.loaded);
        EXPECT_EQ(m.peek(0x0003), 0x44);
        // What came after the end of the load is not stored.
        EXPECT_EQ(m.peek(0x0004), c.loaded == 8 ? 0x55 : 0xFF);
        EXPECT_EQ(m.peek(0x0007), c.loaded == 8 ? 0x88 : 0xFF);
    }
}

TEST(Bootstrap, FullRamEndsTheLoadAtOnce) {
    Mcu m = boot_chip();
    std::vector<uint8_t> prog(boot::ram_size + 1, 0x01);
    prog[boot::ram_size] = 0x99; // one byte too many: never stored
    send(m, 1000, 0xFF, prog);
    StopInfo si = run_to(m, 0x0000, 3'000'000);
    ASSERT_EQ(int(si.cause), int(StopCause::breakpoint));
    EXPECT_EQ(m.regs.y, 0x0200);
    // The jump comes before the last byte's stop bit would end an idle wait.
    EXPECT_LT(m.cycles(), 1000 + (boot::ram_size + 2) * 2560u);
}

TEST(Bootstrap, BreakFirstJumpsToEeprom) {
    Mcu m = boot_chip();
    m.add_stimulus(rx(1000, Sci::rx_break));
    StopInfo si = run_to(m, 0xB600);
    ASSERT_EQ(int(si.cause), int(StopCause::breakpoint)) << std::hex << m.regs.pc;
    EXPECT_EQ(m.regs.pc, 0xB600);
}

// An interrupt taken by the loaded program goes through its RAM slot.
TEST(Bootstrap, SwiOfTheLoadedProgramReachesItsRamSlot) {
    Mcu m = boot_chip();
    send(m, 1000, 0xFF, {0x3F}); // SWI
    StopInfo si = run_to(m, 0x00F4);
    ASSERT_EQ(int(si.cause), int(StopCause::breakpoint)) << std::hex << m.regs.pc;
    EXPECT_EQ(m.regs.sp, 0x01FF - 9); // stacked on the loader's stack
    EXPECT_EQ(m.peek16(0x01FE), 0x0001); // the return address after the SWI
}

TEST(Bootstrap, SpecialModeLiftsTheTimeProtectionUntilSmodIsCleared) {
    Mcu m = boot_chip();
    send(m, 1000, 0xFF, {0x20, 0xFE}); // BRA *
    ASSERT_EQ(int(run_to(m, 0x0000).cause), int(StopCause::breakpoint));
    ASSERT_GT(m.cycles(), 64u);
    // Long after reset: TMSK2's prescaler and INIT still take a write.
    m.regs.ccr |= ccr::I;
    m.write8(0x1024, 0x03);
    EXPECT_EQ(m.peek(0x1024) & 0x03, 0x03);
    m.write8(0x103C, 0x85); // SMOD cleared
    EXPECT_EQ(m.peek(0x103C), 0x85);
    m.write8(0x1024, 0x00);
    EXPECT_EQ(m.peek(0x1024) & 0x03, 0x03);
    m.write8(0x103C, 0xC5); // SMOD cannot be set again
    EXPECT_EQ(m.peek(0x103C), 0x85);
}

// hc11sim run --mode bootstrap.

std::string run_sim(const std::string& args, int& status) {
    std::string cmd = std::string("'") + KVT_HC11SIM + "' " + args + " 2>&1";
    FILE* f = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (f && fgets(buf, sizeof buf, f)) out += buf;
    status = f ? pclose(f) : -1;
    return out;
}

// The assembler's object file: offset of the ORG table, code, (address, count).
std::string obj_file(uint16_t org, const std::vector<uint8_t>& code) {
    std::string f;
    uint32_t t = uint32_t(4 + code.size());
    for (int i = 0; i < 4; ++i) f.push_back(char(uint8_t(t >> (8 * i))));
    f.insert(f.end(), code.begin(), code.end());
    for (uint16_t v : {org, uint16_t(code.size())}) {
        f.push_back(char(uint8_t(v)));
        f.push_back(char(uint8_t(v >> 8)));
    }
    return f;
}

std::string hex_bytes(const std::vector<uint8_t>& v) {
    std::string s;
    char b[8];
    for (uint8_t x : v) {
        std::snprintf(b, sizeof b, " $%02X", x);
        s += b;
    }
    return s;
}

std::string line_of(const std::string& out, const char* head) {
    size_t p = out.find(head);
    return p == std::string::npos ? "" : out.substr(p, out.find('\n', p) - p);
}

TEST(Hc11simBootstrap, EchoProgramThroughTheLoaderAndLoadLeaveTheSameState) {
    test::TempDir d("kvt-boot");
    d.write("ECHO.OBJ", obj_file(0x0000, echo_prog));
    d.write("FEED.TXT", "1000 rx $FF" + hex_bytes(echo_prog) + "\n100000 rx \"HELLO\"\n");
    int st = 0;
    std::string loaded = run_sim("run --mode bootstrap --stimulus '" + d / "FEED.TXT" + "' --until 0000 --dump 1028-102D", st);
    EXPECT_EQ(st, 0) << loaded;
    EXPECT_NE(loaded.find("START $BF40"), std::string::npos) << loaded;
    EXPECT_NE(loaded.find("STOPPED: ADDRESS $0000 REACHED"), std::string::npos) << loaded;
    std::string direct = run_sim("run --mode bootstrap --load '" + d / "ECHO.OBJ" + "' --until 0000 --dump 1028-102D", st);
    EXPECT_EQ(st, 0) << direct;
    EXPECT_NE(direct.find("START $0000"), std::string::npos) << direct;
    EXPECT_EQ(line_of(direct, "PC="), "PC=0000 SP=01FF X=1000 Y=001C A=00 B=00 CCR=D4 SXHINZVC=11010100");
    EXPECT_EQ(line_of(loaded, "PC="), line_of(direct, "PC="));
    EXPECT_EQ(line_of(direct, "1028:"), "1028: 24 00 00 22 00 0C");
    EXPECT_EQ(line_of(loaded, "1028:"), line_of(direct, "1028:"));

    // The whole course: loaded through the loader, then echoing.
    std::string out = run_sim("run --mode bootstrap --stimulus '" + d / "FEED.TXT" + "' --cycles 200000", st);
    EXPECT_EQ(st, 0) << out;
    std::string sci = "SCI=\"\\x00\\xBD\\x00\\x08\\xBD\\x00\\x13 \\xF8\\xB6\\x10.\\x84 '\\xF9\\xB6\\x10/9\\xF6\\x10.*"
                      "\\xFB\\xB7\\x10/9HELLO\"";
    EXPECT_EQ(line_of(out, "SCI="), sci) << out;
    // With --load the program echoes at once, without the loader's traffic.
    d.write("HI.TXT", "1000 rx \"HI\"\n");
    out = run_sim("run --mode bootstrap --load '" + d / "ECHO.OBJ" + "' --stimulus '" + d / "HI.TXT" + "' --cycles 50000", st);
    EXPECT_EQ(line_of(out, "SCI="), "SCI=\"HI\"") << out;
}

TEST(Hc11simBootstrap, ProgramInEepromRunsAfterABreak) {
    test::TempDir d("kvt-boot");
    d.write("EE.OBJ", obj_file(0xB600, {0x86, 0x42, 0x3F})); // LDAA #$42, SWI
    d.write("BRK.TXT", "1000 rxbreak\n");
    int st = 0;
    std::string out = run_sim("run '" + d / "EE.OBJ" + "' --mode bootstrap --stimulus '" + d / "BRK.TXT" + "'", st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_NE(out.find("STOPPED: SWI AT $B602"), std::string::npos) << out;
    EXPECT_NE(out.find("A=42"), std::string::npos) << out;
}

TEST(Hc11simBootstrap, Refusals) {
    test::TempDir d("kvt-boot");
    auto write_obj = [&](const char* name, uint16_t org, std::vector<uint8_t> code) {
        d.write(name, obj_file(org, code));
        return d / name;
    };
    std::string ram = write_obj("RAM.OBJ", 0x0000, {0x20, 0xFE});
    std::string over = write_obj("OVER.OBJ", 0x01FE, {0x01, 0x01, 0x01});
    std::string ext = write_obj("EXT.OBJ", 0x8000, {0x01});
    struct Case { std::string args; const char* says; };
    const Case cases[] = {
        {"run --mode single", "bad argument --mode single"},
        {"run --mode", "bad argument --mode"},
        {"run '" + ram + "' --load '" + ram + "'", "--load needs --mode bootstrap"},
        {"run --mode bootstrap --start 0000", "--start does not fit --mode bootstrap"},
        {"run --mode bootstrap --load '" + over + "'", "bytes at $01FE-$0200 lie outside internal RAM ($0000-$01FF)"},
        {"run --mode bootstrap --load '" + ext + "'", "bytes at $8000-$8000 lie outside internal RAM"},
        {"run '" + ext + "' --mode bootstrap", "bytes at $8000-$8000 lie outside the chip's memory"},
        {"run --mode bootstrap --load '" + d / "NONE.OBJ" + "'", "cannot read"},
    };
    for (const Case& c : cases) {
        int st = 0;
        std::string out = run_sim(c.args, st);
        EXPECT_NE(st, 0) << c.args;
        EXPECT_EQ(WEXITSTATUS(st), 1) << c.args;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
        EXPECT_EQ(out.find("START"), std::string::npos) << c.args;
    }
}

} // namespace
} // namespace kvt::board
