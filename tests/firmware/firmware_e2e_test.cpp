// TARGLINK's whole sessions against the monitor firmware running in the
// simulated chip (hc11sim serve --firmware), on a pseudo-terminal with a
// terminal emulator. The line runs at 9600 baud both ways: the chip's SCI
// receives the host's bytes one character time apart and sends its replies
// at its own rate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/objfile.h"
#include "tests/common/scratch.h"
#include "tests/emulator/listening_board.h"
#include "tests/emulator/session_driver.h"
#include "tests/platform/vtharness.h"

namespace kvt::test {
namespace {

namespace fs = std::filesystem;

// The program of the session, in RAM, with its reset vector.
constexpr const char* source =
    "* FIRMWARE SESSION\r\n"
    "         ORG  $0200\r\n"
    "START    LDS  #$01FF\r\n"
    "         LDAA #$05\r\n"
    "LOOP     INCA\r\n"
    "         STAA $0010\r\n"
    "         BRA  LOOP\r\n"
    "         ORG  $FFFE\r\n"
    "         FDB  START\r\n"
    "         END\r\n";

struct Work : TempDir {
    fs::path dir = root();
    Work() : TempDir("kvt-fw-e2e") {
        mkdir("KV_CMD");
    }
    int assemble(const std::string& dospath) const { return assemble_in(dir.string(), dospath, KVT_CROSSASM); }
};

// `text` as C:\T.SRC, assembled: CROSSASM's status.
int assemble_t(const Work& w, const char* text) {
    std::ofstream(w.dir / "T.SRC", std::ios::binary) << text;
    return w.assemble("C:\\T.SRC");
}

VtOptions targlink(const Work& w, const char* image = KVT_FIRMWARE_OBJ, const std::string& more = "") {
    VtOptions o;
    o.argv = {KVT_TARGLINK, "C:\\T", "XTARG.1", "25", "1"};
    o.env = {{"KVT_COM1", "sim"}, {"KVT_HC11SIM", KVT_HC11SIM},
             {"KVT_HC11SIM_ARGS", std::string("--firmware ") + image + more},
             {"KVT_DRIVE_C", w.dir.string()}, {"KVT_ADAPTER", ""}};
    o.cwd = w.dir.string();
    return o;
}

void leave(VtSession& s, Driver& d) {
    d.esc();
    auto rc = s.wait_exit(15000);
    ASSERT_TRUE(rc.has_value()) << s.screen().text();
    EXPECT_EQ(*rc, 0);
    EXPECT_EQ(s.screen().text().find("BAD OR MISSING"), std::string::npos) << s.screen().text();
}

TEST(FirmwareE2E, DebugSessionAt9600Baud) {
    Work w;
    ASSERT_EQ(assemble_t(w, source), 0);
    VtSession s(targlink(w, KVT_FIRMWARE_S19)); // the chip boots from the S-records a programmer gets
    Driver d{s};
    ASSERT_TRUE(s.wait_for_text("[D] DEBUG", 20000)) << s.screen().text();

    ASSERT_TRUE(d.step("V", " T.OBJ VERIFIED"));
    // A real chip reset: the program's reset vector is the new PC, and the
    // first instruction traces with the I bit set.
    ASSERT_TRUE(d.step("R", "[CR] CONFIRM"));
    ASSERT_TRUE(d.step("\r", "EMULATOR RESET PERFORMED"));
    ASSERT_TRUE(d.step("D", "0200 8E01FF     START"));
    ASSERT_TRUE(d.step("T", "0203 8605"));
    EXPECT_NE(s.screen().text().find("0203 01FF 0000 0000 0000  11010000"), std::string::npos) << s.screen().text();
    // Registers and flags: A, then the I bit cleared for the runs.
    ASSERT_TRUE(d.step("A", "A ACCUMULATOR NEW VALUE"));
    ASSERT_TRUE(d.step("42\r", "0203 01FF 0000 0000 4200"));
    ASSERT_TRUE(d.step("\t", "IRQ MASK MODIFIED IN CCR"));
    ASSERT_TRUE(s.wait_for_text("11000000")) << s.screen().text();

    // Breakpoint 1 and a run to it; a trace with I clear.
    ASSERT_TRUE(d.step("1", "ONE-TIME BREAKPOINT 1 NEW VALUE"));
    ASSERT_TRUE(d.step("0209\r", "[1]0209 [2]NONE [3]NONE [T]TRACE"));
    ASSERT_TRUE(d.run_from("P", "ONE-TIME BREAKPOINT 1 HIT"));
    ASSERT_TRUE(s.wait_for_text("0209 20FA")) << s.screen().text();
    ASSERT_TRUE(d.step("T", "0205 4C         LOOP"));

    // A run without end, stopped from the host with a break.
    ASSERT_TRUE(d.run_from("P", "REAL TIME RUNNING ...[SPACE]ABORT"));
    s.pump(300);
    ASSERT_TRUE(d.step(" ", "EXECUTION ABORTED"));
    ASSERT_TRUE(s.wait_for_text("[O]OTHERS")) << s.screen().text();
    // Trace on conditional run is not on a bare chip: a message, no error.
    ASSERT_TRUE(d.step("O", "[M]MEMORY [I]INTERRUPTS"));
    ASSERT_TRUE(d.step("T", "INSTRUCTION TRACE IN CONDITIONAL RUN  [Y]YES"));
    ASSERT_TRUE(d.step("Y", "NOT AVAILABLE ON THIS TARGET"));
    s.pump(200);
    // Nor a hardware breakpoint: the target answers $15, TARGLINK says so
    // and shows the context as it stands, read again with $22.
    ASSERT_TRUE(d.step("O", "[M]MEMORY [I]INTERRUPTS"));
    ASSERT_TRUE(d.step("H", "HARD-BREAKPOINT NEW DESCRIPTION"));
    ASSERT_TRUE(d.step("1234XXW\r", "NOT AVAILABLE ON THIS TARGET"));
    ASSERT_TRUE(s.wait_for_text("[W]WINDOW HBK=NONE")) << s.screen().text();
    EXPECT_EQ(s.screen().text().find("BAD OR MISSING TARGET RESPONSE"), std::string::npos) << s.screen().text();
    s.pump(200);

    // Memory: write $77 at $0010, fill $0020..$002F with $AA.
    ASSERT_TRUE(d.write_and_fill()) << s.screen().text();
    s.pump(200);
    ASSERT_TRUE(d.to_menu());

    // Upload: the program, the written byte, the fill, the reset vector.
    ASSERT_TRUE(d.step("U", "UPLOAD CREATING NEW SOURCE FILE"));
    ASSERT_TRUE(d.step("new\r", " NEW.SRC UPLOADED"));
    std::string up = w.read("KV_CMD/NEW.SRC");
    EXPECT_NE(up.find("        ORG     $0200\r\n*\r\n        FCB     $8E $01 $FF $86 $05 $4C $B7 $00\r\n"
                      "        FCB     $10 $20 $FA \r\n"),
              std::string::npos)
        << up;
    EXPECT_NE(up.find("        ORG     $0010\r\n*\r\n        FCB     $77 \r\n"), std::string::npos) << up;
    EXPECT_NE(up.find("$AA $AA $AA $AA $AA $AA $AA $AA"), std::string::npos) << up;
    EXPECT_NE(up.find("        ORG     $FFFE\r\n*\r\n        FCB     $02 $00 \r\n"), std::string::npos) << up;

    // No EPROM programmer on a bare chip.
    ASSERT_TRUE(d.step("E", "[L] LOAD"));
    ASSERT_TRUE(d.step("B", "BLANK TEST"));
    ASSERT_TRUE(d.step("\r", "NOT AVAILABLE ON THIS TARGET"));
    d.to_menu();
    leave(s, d);
}

// A debugging session by names alone against the firmware.
TEST(FirmwareE2E, DebugByNames) {
    Work w;
    ASSERT_EQ(assemble_t(w, bynames_source), 0);
    VtSession s(targlink(w));
    Driver d{s};
    ASSERT_TRUE(s.wait_for_text("[D] DEBUG", 20000)) << s.screen().text();
    ASSERT_TRUE(d.step("V", " T.OBJ VERIFIED"));
    ASSERT_TRUE(by_names(s, d)) << s.screen().text();
    EXPECT_NE(s.screen().text().find("\nFFC0 00                  TEST\n"), std::string::npos) << s.screen().text();
    ASSERT_TRUE(leave_view(d));
    leave(s, d);
}

// A run with I set cannot be stopped by the firmware (its SCI interrupt is
// masked), as its probe says: SPACE tells the user to reset the board, and
// TARGLINK waits for the board instead of ending with a target error.
TEST(FirmwareE2E, SpaceDuringARunWithISetAsksForAResetAndWaits) {
    Work w;
    ASSERT_EQ(assemble_t(w, source), 0);
    VtSession s(targlink(w));
    Driver d{s};
    ASSERT_TRUE(s.wait_for_text("[D] DEBUG", 20000)) << s.screen().text();
    ASSERT_TRUE(d.step("L", " T.OBJ DOWNLOADED"));
    ASSERT_TRUE(d.step("D", "[O]OTHERS"));
    ASSERT_TRUE(d.run_from("R", "REAL TIME RUNNING ...[SPACE]ABORT"));
    s.pump(300);
    ASSERT_TRUE(d.step(" ", " THE TARGET CANNOT STOP A PROGRAM WITH I SET: RESET THE BOARD"));
    s.pump(3000);
    EXPECT_FALSE(s.wait_exit(10).has_value()) << s.screen().text();
    EXPECT_EQ(s.screen().text().find("BAD OR MISSING"), std::string::npos) << s.screen().text();
    EXPECT_EQ(s.screen().text().find("EXECUTION ABORTED"), std::string::npos) << s.screen().text();
}

// On a board whose break pulls XIRQ low, the same run stops at SPACE and
// the session goes on; the XIRQ handling is the monitor's, so the
// interrupt menu's change of it is not available.
TEST(FirmwareE2E, TheXirqWireLetsSpaceStopARunWithISet) {
    Work w;
    ASSERT_EQ(assemble_t(w, source), 0);
    VtSession s(targlink(w, KVT_FIRMWARE_X_OBJ, " --wire rxd:xirq"));
    Driver d{s};
    ASSERT_TRUE(s.wait_for_text("[D] DEBUG", 20000)) << s.screen().text();
    ASSERT_TRUE(d.step("L", " T.OBJ DOWNLOADED"));
    ASSERT_TRUE(d.step("D", "[O]OTHERS"));
    ASSERT_TRUE(d.run_from("R", "REAL TIME RUNNING ...[SPACE]ABORT"));
    s.pump(300);
    ASSERT_TRUE(d.step(" ", "EXECUTION ABORTED")) << s.screen().text();
    EXPECT_EQ(s.screen().text().find("RESET THE BOARD"), std::string::npos) << s.screen().text();
    EXPECT_EQ(s.screen().text().find("BAD OR MISSING"), std::string::npos) << s.screen().text();
    // The program stopped in its loop with S X I set, as the reset left them.
    s.pump(1500);
    EXPECT_NE(s.screen().text().find("\n020"), std::string::npos) << s.screen().text();
    ASSERT_TRUE(d.step("O", "[M]MEMORY [I]INTERRUPTS"));
    ASSERT_TRUE(d.step("I", "[X]XRQ  [I]IRQ  [C]CRQ"));
    ASSERT_TRUE(d.step("X", "[M]MASK  [U]UNMASK"));
    ASSERT_TRUE(d.step("M", " NOT AVAILABLE ON THIS TARGET")) << s.screen().text();
    s.pump(500);
    EXPECT_EQ(s.screen().text().find("BAD OR MISSING"), std::string::npos) << s.screen().text();
    ASSERT_TRUE(d.to_menu()) << s.screen().text();
    leave(s, d);
}

// The board's reset wired to DTR, reached over RFC 2217: [H] pulses the
// line, the chip starts again and the session goes on; a run with I set
// that SPACE cannot stop is ended by the same pulse instead of a wait.
TEST(FirmwareE2E, HardwareResetThroughDtrOverRfc2217) {
    Work w;
    ASSERT_EQ(assemble_t(w, source), 0);
    ListeningBoard board(KVT_HC11SIM, std::string("--firmware ") + KVT_FIRMWARE_S19 + " --reset-line dtr --log /dev/null");
    ASSERT_FALSE(board.hostport().empty());
    VtOptions o = targlink(w);
    o.env[0] = {"KVT_COM1", "rfc2217://" + board.hostport()};
    o.env.push_back({"KVT_COM1_RESET", "dtr"});
    VtSession s(o);
    Driver d{s};
    ASSERT_TRUE(s.wait_for_text("[H] HARDWARE RESET", 20000)) << s.screen().text();
    ASSERT_TRUE(d.step("L", " T.OBJ DOWNLOADED"));

    // The program runs with I set from the reset; only the board's reset ends it.
    ASSERT_TRUE(d.step("D", "[O]OTHERS"));
    ASSERT_TRUE(d.run_from("R", "REAL TIME RUNNING ...[SPACE]ABORT"));
    s.pump(300);
    ASSERT_TRUE(d.step(" ", " BOARD RESET THROUGH ITS RESET LINE"));
    ASSERT_TRUE(s.wait_for_text("[H] HARDWARE RESET", 15000)) << s.screen().text();

    // From the menu: the pulse, the link again, and the board answers.
    ASSERT_TRUE(d.step("H", " RESET LINE PULSED, LINK RE-SYNCHRONISED"));
    ASSERT_TRUE(d.step("V", " T.OBJ VERIFIED"));
    leave(s, d);
}

// Without a reset line, or with one the variable does not name, [H] says
// so and the session goes on.
TEST(FirmwareE2E, HardwareResetWithoutALineSaysWhichVariable) {
    struct Case {
        const char* value; // KVT_COM1_RESET, or null: unset
        const char* said;
    };
    const Case cases[] = {
        {nullptr, " NO RESET LINE: SET KVT_COM1_RESET"},
        {"ring", " KVT_COM1_RESET MUST BE DTR OR RTS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        Work w;
        VtOptions o = targlink(w);
        if (c.value) o.env.push_back({"KVT_COM1_RESET", c.value});
        VtSession s(o);
        Driver d{s};
        ASSERT_TRUE(s.wait_for_text("[H] HARDWARE RESET", 20000)) << s.screen().text();
        ASSERT_TRUE(d.step("h", c.said));
        ASSERT_TRUE(d.step("C", "[CR] CONFIRM"));
        ASSERT_TRUE(d.step("\r", "MEMORY CLEANED"));
        leave(s, d);
    }
}

TEST(FirmwareE2E, UploadLongerThanTheHostsXoffMark) {
    // A small object of varied bytes, then a fill behind it: 3392 bytes to
    // upload, past the host's XOFF mark of 3072.
    Work w;
    std::vector<uint8_t> code(64);
    for (size_t i = 0; i < code.size(); ++i) code[i] = uint8_t(i * 13 + 5);
    std::vector<ObjBlock> blocks;
    obj_append_run(blocks, 0x2000, uint32_t(code.size()));
    std::vector<uint8_t> obj = build_obj(blocks, code);
    std::ofstream(w.dir / "T.OBJ", std::ios::binary).write(reinterpret_cast<const char*>(obj.data()), long(obj.size()));
    VtSession s(targlink(w));
    Driver d{s};
    ASSERT_TRUE(s.wait_for_text("[D] DEBUG", 20000)) << s.screen().text();
    ASSERT_TRUE(d.step("L", " T.OBJ DOWNLOADED"));
    ASSERT_TRUE(d.step("D", "[O]OTHERS"));
    ASSERT_TRUE(d.step("O", "[M]MEMORY [I]INTERRUPTS"));
    ASSERT_TRUE(d.step("M", "[D]DUMP  [F]FILL"));
    ASSERT_TRUE(d.step("F", "FILL MEMORY [F]FROM XXXX"));
    ASSERT_TRUE(d.step("F", "FROM >:$"));
    ASSERT_TRUE(d.step("2040\r", "[F]FROM 2040"));
    ASSERT_TRUE(d.step("T", "TO >:$"));
    ASSERT_TRUE(d.step("2d3f\r", "[T]TO 2D3F"));
    ASSERT_TRUE(d.step("W", "WITH >:$"));
    ASSERT_TRUE(d.step("5a\r", "[CR] CONFIRM >:"));
    ASSERT_TRUE(d.step("\r", "MEMORY FILLED"));
    ASSERT_TRUE(s.wait_for_text("[O]OTHERS")) << s.screen().text();
    s.pump(200);
    d.to_menu();
    ASSERT_TRUE(d.step("U", "UPLOAD CREATING NEW SOURCE FILE"));
    ASSERT_TRUE(d.step("big\r", " BIG.SRC UPLOADED", 20000));
    // Right after it the debugger reads the breakpoints: the monitor is in step.
    ASSERT_TRUE(d.step("D", "[1]NONE [2]NONE [3]NONE [T]TRACE"));
    d.to_menu();
    leave(s, d);

    // The uploaded source assembles back into the same bytes.
    ASSERT_EQ(w.assemble("C:\\KV_CMD\\BIG.SRC"), 0);
    std::string back = w.read("KV_CMD/BIG.OBJ");
    std::string want(code.begin(), code.end());
    want += std::string(0x2D40 - 0x2040, '\x5A');
    EXPECT_NE(back.find(want), std::string::npos);
}

} // namespace
} // namespace kvt::test
