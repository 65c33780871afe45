// The whole program on a scripted target: configuration and command line,
// the playback file, the main menu's framings and error policy, the exit
// path, and fault injection (silent, garbage and random targets).
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <random>

#include "fixture.h"

namespace kvt::test {
namespace {

struct Program : ::testing::Test {
    TempDrive drive;
    Rig rig;
    int com = -1, baud = -1;

    emu::PortOpener opener() {
        return [this](int c, int b, std::string&) -> std::unique_ptr<emu::Line> {
            com = c;
            baud = b;
            return std::make_unique<PeerLine>(rig.peer);
        };
    }
    void write(const std::string& rel, const std::string& text) {
        std::ofstream(drive.host(rel), std::ios::binary) << text;
    }
    bool exists(const std::string& rel) { return std::filesystem::exists(drive.host(rel)); }
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "targlink");
        return emu::targlink(rig.e, args, opener());
    }
};

TEST_F(Program, PortAndBaudFromTheConfigurationFiles) {
    struct Case { const char* cfg; const char* net; const char* arg2; int com, baud; };
    const Case cases[] = {
        {nullptr, nullptr, "", 0, 9600},
        {"1 2 19200 25 C:\\*.SRC\r\n", nullptr, "", 1, 19200},
        {"1 2 19200 25 C:\\*.SRC\r\n", "XTARG.1 COM1:4800\r\nXTARG COM2:9600\r\n", "xtarg", 1, 9600},
        {"1 1 19200 25 C:\\*.SRC\r\n", "XTARG.1 COM1:4800\r\nXTARG.2 COM4:115200\r\n", "XTARG.2", 3, 115200},
        {"1 2 19200 25 C:\\*.SRC\r\n", "XTARG.1 COM1:4800\r\n", "XTARG.9", 1, 19200},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(drive.host("KV_CMD/TARGLINK.CFG"));
        std::filesystem::remove(drive.host("KV_CMD/CONFIG.NET"));
        if (c.cfg) write("KV_CMD/TARGLINK.CFG", c.cfg);
        if (c.net) write("KV_CMD/CONFIG.NET", c.net);
        Rig r;
        int gc = -1, gb = -1;
        r.peer.on({0x01}, {'Y'});
        r.type("\x1b");
        std::vector<std::string> args = {"targlink", "PROG", c.arg2, "25", "0"};
        int rc = emu::targlink(r.e, args, [&](int cc, int bb, std::string&) -> std::unique_ptr<emu::Line> {
            gc = cc;
            gb = bb;
            return std::make_unique<PeerLine>(r.peer);
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(gc, c.com) << c.arg2;
        EXPECT_EQ(gb, c.baud) << c.arg2;
        EXPECT_STREQ(r.e.a.c_str(), "C:\\PROG.ASM");
        EXPECT_STREQ(r.e.obj.c_str(), "C:\\PROG.OBJ");
        if (c.arg2[0] == 'x') {
            EXPECT_STREQ(r.e.scr_save.c_str(), "C:\\KV_CMD\\STARG");
        }
    }
}

TEST_F(Program, FileNamesFromArgumentOne) {
    DosFs fs;
    fs.map('C', drive.root().string());
    std::filesystem::create_directory(drive.root() / "WORK");
    fs.chdir("C:\\WORK");
    fs.map('A', (drive.root() / "KV_CMD").string());
    set_dos(fs);
    struct Case { const char* arg; const char* asmfile; };
    const Case cases[] = {{"prog", "C:\\WORK\\PROG.ASM"}, {"A:PROG.X", "A:PROG.ASM"}, {"\\SUB\\P", "\\SUB\\P.ASM"}};
    for (const Case& c : cases) {
        Rig r;
        r.peer.on({0x01}, {'Y'});
        r.type("\x1b");
        EXPECT_EQ(emu::targlink(r.e, {"targlink", c.arg}, r.opener()), 0);
        EXPECT_STREQ(r.e.a.c_str(), c.asmfile);
    }
}

TEST_F(Program, MissingArgumentOneEndsWithStatus1AndNoPort) {
    EXPECT_EQ(run({}), 1);
    EXPECT_TRUE(rig.shows(" INVALID FILE SPECIFICATION"));
    EXPECT_EQ(com, -1);
}

std::string image(int rows, const char* text) {
    std::string img;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 80; ++c) {
            img += c < int(std::strlen(text)) ? text[c] : ' ';
            img += char(0x07);
        }
    return img;
}

TEST_F(Program, PlaybackOfThreeChoicesSendsNothingAndPrintsNothing) {
    // Rows clmin (12) to clmax + 2 (25) of the saved screen.
    write("KV_CMD/STARG.1", "3 5 20\r\n6 23 6\n" + image(14, "SAVED SCREEN"));
    rig.type("\x1b\x1b"); // leaves the debugger, then the program
    EXPECT_EQ(run({"C:\\PROG", "XTARG.1", "25", "1"}), 0);
    EXPECT_TRUE(rig.peer.sent.empty()) << "nothing goes to the target during playback";
    EXPECT_TRUE(rig.shows("SAVED SCREEN"));
    EXPECT_FALSE(rig.has_row("DEBUG"));
    EXPECT_FALSE(rig.shows("[O]OTHERS"));
    EXPECT_FALSE(rig.shows("BAD OR MISSING"));
    EXPECT_TRUE(rig.shows("[D] DEBUG")) << "the menu shown live once the keyboard took over";
    EXPECT_FALSE(exists("KV_CMD/STARG.1")) << "a playback file is used once";
    EXPECT_EQ(rig.con.l_state, 0);
}

// The saved screen comes back whole: every cell of its rows, blanks
// included, over whatever the terminal showed there.
TEST_F(Program, PlaybackRestoresRowsWhole) {
    for (int r = 12; r <= 25; ++r) {
        rig.con.locate(1, r);
        rig.con.bprintf("%s", std::string(79, 'X').c_str());
    }
    rig.con.locate(1, 12);
    write("KV_CMD/STARG.1", "0 5 20\n" + image(14, "SAVED SCREEN"));
    rig.type("\x1b");
    EXPECT_EQ(run({"C:\\PROG", "XTARG.1", "25", "1"}), 0);
    ASSERT_FALSE(rig.keys.screens.empty());
    // The screen when the keyboard took over, before the live menu.
    std::istringstream rows(rig.keys.screens.front());
    std::string line;
    for (int r = 1; std::getline(rows, line); ++r) {
        if (r >= 12) { EXPECT_EQ(line, "SAVED SCREEN") << r; }
    }
}

// Every read gives 0 during playback, which as a memory image stream never
// ends: a replayed upload asks nothing and ends at once, closed with END.
TEST_F(Program, PlaybackOfAnUploadEndsTheTransferAtOnce) {
    write("KV_CMD/STARG.1", "1 5 20\r\n4\n" + image(14, "SAVED SCREEN"));
    rig.type("NEW\r\x1b");
    EXPECT_EQ(run({"C:\\PROG", "XTARG.1"}), 0);
    EXPECT_TRUE(rig.peer.sent.empty());
    std::ifstream f(drive.host("KV_CMD/NEW.SRC"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "*\r\n        END");
}

TEST_F(Program, UnusablePlaybackFilesStartWithoutPlayback) {
    const std::string good = image(14, "X");
    const std::string cases[] = {
        "3 5 20\r\n6 23 6\n" + good.substr(0, 100),     // image cut short
        "999999999 5 20\r\n6\n" + good,                  // absurd count
        "-3 5 20\n" + good,
        "2 5 20 6\n" + good,                             // fewer choices than announced
        "garbage",
        "",
        "1 0 20 6\n" + good,                             // cursor outside the screen
        "1 5 20 70000\n" + good,                         // a choice no menu returns
    };
    for (const std::string& c : cases) {
        Rig r;
        write("KV_CMD/STARG.1", c);
        r.peer.on({0x01}, {'Y'});
        r.type("\x1b");
        EXPECT_EQ(emu::targlink(r.e, {"targlink", "PROG", "XTARG.1"}, r.opener()), 0);
        EXPECT_EQ(r.peer.sent, bytes({0x01})) << c.substr(0, 20);
        EXPECT_FALSE(exists("KV_CMD/STARG.1"));
    }
}

TEST_F(Program, OnlyAPlainNameCanNameThePlaybackFile) {
    write("VICTIM", "KEEP");
    rig.peer.on({0x01}, {'Y'});
    rig.type("\x1b");
    EXPECT_EQ(run({"PROG", "X\\..\\..\\VICTIM"}), 0);
    EXPECT_TRUE(exists("VICTIM"));
    EXPECT_STREQ(rig.e.scr_save.c_str(), "");
}

TEST_F(Program, DownloadAndVerifyFraming) {
    write("PROG.OBJ", objfile({{0xE000, {0x86, 0x00, 0x39}}}));
    const std::vector<int> stream = {0x00, 0x01, 0xE0, 0x00, 0x86, 0x00, 0x00, 0x39, 0x00, 0xFF};
    rig.peer.on({0x01}, {'Y'});
    rig.peer.on({0x05}, {'Y'});
    rig.peer.on(stream, {'Y'});
    rig.peer.on({0x06}, {'Y'});
    rig.peer.on(stream, {'Y'});
    rig.type("v\x1b");
    EXPECT_EQ(run({"C:\\PROG"}), 0);
    std::vector<int> want = {0x01, 0x05};
    want.insert(want.end(), stream.begin(), stream.end());
    want.push_back(0x06);
    want.insert(want.end(), stream.begin(), stream.end());
    EXPECT_EQ(rig.peer.sent, want);
    EXPECT_TRUE(rig.shows(" PROG.OBJ DOWNLOADED"));
    EXPECT_TRUE(rig.shows(" PROG.OBJ VERIFIED"));
}

TEST_F(Program, ADamagedObjectFileIsRefusedBeforeAnyCommand) {
    auto le32 = [](uint32_t v) { std::string f; for (int i = 0; i < 4; ++i) f += char(v >> (8 * i)); return f; };
    struct Case { const char* what; std::string file; const char* why; };
    const Case cases[] = {
        {"empty", "", "TOO SHORT"},
        {"shorter than the offset field", "\x08\x00\x00", "TOO SHORT"},
        {"offset 0", le32(0) + "\x00\x10\x01\x00", "BAD BLOCK TABLE OFFSET"},
        {"offset inside its own field", le32(2) + "\x00\x10\x01\x00", "BAD BLOCK TABLE OFFSET"},
        {"offset past the end", le32(900) + "\xAA\x00\x10\x01\x00", "BAD BLOCK TABLE OFFSET"},
        {"counts above the code", objfile({{0x1000, {0xAA, 0xBB}, 300}}), "BLOCKS HOLD MORE BYTES THAN THE FILE"},
    };
    for (const Case& c : cases) {
        Rig r;
        write("PROG.OBJ", c.file);
        r.peer.on({0x01}, {'Y'});
        r.type("LV\x1b");
        EXPECT_EQ(emu::targlink(r.e, {"targlink", "C:\\PROG"}, r.opener()), 0) << c.what;
        EXPECT_EQ(r.peer.sent, bytes({0x01})) << c.what << ": neither $05 nor $06 goes out";
        EXPECT_TRUE(r.seen(std::string(" PROG.OBJ: OBJECT FILE DAMAGED: ") + c.why)) << c.what << "\n" << r.video.dump();
        EXPECT_FALSE(r.seen("DOWNLOADED")) << c.what;
        EXPECT_FALSE(r.seen("VERIFIED")) << c.what;
        EXPECT_EQ(r.video.bells(), 2) << c.what;
    }
}

TEST_F(Program, BytesInNoBlockAreNamedAndNotSent) {
    write("PROG.OBJ", objfile({{0x1000, {0xAA, 0xBB, 0xCC}, 1}}));
    const std::vector<int> stream = {0x00, 0x01, 0x10, 0x00, 0xAA, 0x00, 0xFF};
    rig.peer.on({0x01}, {'Y'});
    rig.peer.on({0x05}, {'Y'});
    rig.peer.on(stream, {'Y'});
    rig.type("L\x1b");
    EXPECT_EQ(run({"C:\\PROG"}), 0);
    std::vector<int> want = {0x01, 0x05};
    want.insert(want.end(), stream.begin(), stream.end());
    EXPECT_EQ(rig.peer.sent, want);
    EXPECT_TRUE(rig.seen(" WARNING: 2 BYTES OF PROG.OBJ LIE IN NO BLOCK AND ARE NOT SENT"));
    EXPECT_TRUE(rig.seen(" PROG.OBJ DOWNLOADED"));
}

TEST_F(Program, TheLinesNoticeIsShownOnceWhenTheProgramIsLive) {
    struct NoticeLine : PeerLine {
        using PeerLine::PeerLine;
        int given = 0;
        std::string notice() override { return given++ ? "" : "BOARD1.STA DAMAGED: KEPT AS BOARD1.STA.bad, BOARD STARTED FRESH"; }
    };
    rig.peer.on({0x01}, {'Y'});
    rig.peer.on({0x0B}, {'Y'});
    rig.type("R\r\x1b");
    int rc = emu::targlink(rig.e, {"targlink", "PROG"}, [this](int, int, std::string&) -> std::unique_ptr<emu::Line> {
        return std::make_unique<NoticeLine>(rig.peer);
    });
    EXPECT_EQ(rc, 0);
    const std::string text = " BOARD1.STA DAMAGED: KEPT AS BOARD1.STA.bad, BOARD STARTED FRESH";
    ASSERT_FALSE(rig.keys.screens.empty());
    const std::string& first = rig.keys.screens.front(); // at the first key of the menu
    size_t at = first.find(text);
    EXPECT_NE(at, std::string::npos) << first;
    EXPECT_EQ(first.find(text, at + 1), std::string::npos) << "once";
    EXPECT_LT(at, first.find("EMULATOR")) << "before the menu";
    EXPECT_EQ(rig.video.bells(), 1);
    EXPECT_TRUE(rig.seen(" EMULATOR RESET PERFORMED"));
}

TEST_F(Program, MenuKeysAndTheErrorPolicy) {
    struct Case {
        const char* what;
        const char* keys;
        const char* later; // typed once the commands are over
        std::vector<std::pair<std::vector<int>, std::vector<uint8_t>>> rules;
        std::vector<int> sent;
        const char* shown;
        int rc; // exit status: 3 after a target error
    };
    const Case cases[] = {
        {"garbage to download", "L", "", {{{0x01}, {'Y'}}, {{0x05}, {'X'}}}, {0x01, 0x05},
         " BAD OR MISSING TARGET RESPONSE", 3},
        {"reset", "R\r\x1b", "", {{{0x01}, {'Y'}}, {{0x0B}, {'Y'}}}, {0x01, 0x0B}, " EMULATOR RESET PERFORMED", 0},
        {"no object file", "L\x1b", "", {{{0x01}, {'Y'}}, {{0x05}, {'Y'}}, {{0x00, 0xFF}, {'Y'}}},
         {0x01, 0x05, 0x00, 0xFF}, " PROG.OBJ NOT PRESENT OR NOT UP TO DATE", 0},
        {"program answered N, verified", "EP\r", "\x1b\x1b", {{{0x01}, {'Y'}}, {{0x0F}, {'N'}}, {{0x0E}, {'Y'}}},
         {0x01, 0x0F, 0x0E}, " EPROM VERIFIED", 0},
        {"load answered N ends", "EL\r", "", {{{0x01}, {'Y'}}, {{0x0D}, {'N'}}}, {0x01, 0x0D},
         " BAD OR MISSING TARGET RESPONSE", 3},
        {"aborted programming re-synchronises", "EP\r \x1b", "",
         {{{0x01}, {'Y'}}, {{0x0F}, {}}, {{BRK, 0x01}, {'Y'}}}, {0x01, 0x0F, BRK, 0x01}, " PROGRAMMATION ABORTED", 0},
        {"silent target", "", "", {}, {0x01, BRK, 0x01}, " BAD OR MISSING TARGET RESPONSE", 3},
        // The reply after a download stream never comes: the break, the
        // handshake, and the menu again; no DOWNLOADED.
        {"download stream unanswered", "L\x1b", "",
         {{{0x01}, {'Y'}}, {{0x05}, {'Y'}}, {{0x00, 0xFF}, {}}, {{BRK, 0x01}, {'Y'}}},
         {0x01, 0x05, 0x00, 0xFF, BRK, 0x01}, " NO RESPONSE FROM TARGET, LINK RE-SYNCHRONISED", 0},
    };
    for (const Case& c : cases) {
        Rig r;
        for (const auto& x : c.rules) r.peer.on(x.first, x.second);
        r.type(c.keys);
        r.type(c.later, 10000);
        int rc = -1;
        try {
            rc = emu::targlink(r.e, {"targlink", "PROG"}, r.opener());
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << c.what << ": " << e.what() << "\n" << r.video.dump();
        }
        EXPECT_EQ(rc, c.rc) << c.what;
        EXPECT_EQ(r.peer.sent, c.sent) << c.what;
        EXPECT_TRUE(r.seen(c.shown)) << c.what << "\n" << r.video.dump();
        EXPECT_EQ(r.keys.pending(), 0u) << c.what;
        EXPECT_LT(r.clock.now, 15000u) << c.what << ": no wait beyond the time-outs";
    }
}

// The EPROM waits: blank test, verify and load have 30 s, then the break and
// the handshake; programming has no limit but says after 60 s that the
// target is silent and SPACE still aborts.
TEST_F(Program, EpromWaitsAreBounded) {
    struct Case {
        const char* what;
        const char* keys;
        const char* later; // typed at 100 s (a wait that watches SPACE takes every key)
        std::vector<std::pair<std::vector<int>, std::pair<std::vector<uint8_t>, unsigned>>> rules;
        std::vector<int> sent;
        std::vector<const char*> shown, absent;
        uint64_t min_ms, max_ms; // when the program ended (max 0: when the later keys came)
    };
    const Case cases[] = {
        {"blank test answered within 30 s", "EB\r\x1b\x1b", "", {{{0x0C}, {{'Y'}, 29'000}}}, {0x01, 0x0C},
         {" EPROM BLANK"}, {"NO RESPONSE"}, 29'000, 30'000},
        {"blank test silent", "EB\r\x1b", "", {{{0x0C}, {{}, 0}}, {{BRK, 0x01}, {{'Y'}, 2}}},
         {0x01, 0x0C, BRK, 0x01}, {" NO RESPONSE FROM TARGET, LINK RE-SYNCHRONISED"},
         {"BAD OR MISSING", "EPROM BLANK"}, 30'000, 33'000},
        {"verify silent", "EV\r\x1b", "", {{{0x0E}, {{}, 0}}, {{BRK, 0x01}, {{'Y'}, 2}}}, {0x01, 0x0E, BRK, 0x01},
         {" NO RESPONSE FROM TARGET, LINK RE-SYNCHRONISED"}, {"BAD OR MISSING"}, 30'000, 33'000},
        {"load silent", "EL\r\x1b", "", {{{0x0D}, {{}, 0}}, {{BRK, 0x01}, {{'Y'}, 2}}}, {0x01, 0x0D, BRK, 0x01},
         {" NO RESPONSE FROM TARGET, LINK RE-SYNCHRONISED"}, {"BAD OR MISSING"}, 30'000, 33'000},
        {"programming silent for 61 s, then done", "EP\r", "\x1b\x1b", {{{0x0F}, {{'Y'}, 61'000}}, {{0x0E}, {{'Y'}, 2}}},
         {0x01, 0x0F, 0x0E}, {" TARGET SILENT FOR 60 S  [SPACE] ABORT", " EPROM PROGRAMMED", " EPROM VERIFIED"},
         {"NO RESPONSE"}, 61'000, 0},
        {"the verify after programming silent", "EP\r", "\x1b", {{{0x0F}, {{'Y'}, 2}}, {{0x0E}, {{}, 0}}, {{BRK, 0x01}, {{'Y'}, 2}}},
         {0x01, 0x0F, 0x0E, BRK, 0x01}, {" EPROM PROGRAMMED", " NO RESPONSE FROM TARGET, LINK RE-SYNCHRONISED"},
         {"EPROM VERIFIED", "BAD OR MISSING"}, 30'000, 0},
    };
    for (const Case& c : cases) {
        Rig r;
        r.peer.on({0x01}, {'Y'});
        for (const auto& x : c.rules) r.peer.on(x.first, x.second.first, x.second.second);
        r.type(c.keys);
        r.type(c.later, 100'000);
        int rc = -1;
        try {
            rc = emu::targlink(r.e, {"targlink", "PROG"}, r.opener());
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << c.what << ": " << e.what() << "\n" << r.video.dump();
        }
        EXPECT_EQ(rc, 0) << c.what;
        EXPECT_EQ(r.peer.sent, c.sent) << c.what;
        for (const char* t : c.shown) EXPECT_TRUE(r.seen(t)) << c.what << ": " << t << "\n" << r.video.dump();
        for (const char* t : c.absent) EXPECT_FALSE(r.seen(t)) << c.what << ": " << t;
        EXPECT_GE(r.clock.now, c.min_ms) << c.what;
        if (c.max_ms) {
            EXPECT_LE(r.clock.now, c.max_ms) << c.what;
        }
    }
}

TEST_F(Program, AKeyOutsideTheMenuBeepsWithoutReprinting) {
    rig.peer.on({0x01}, {'Y'});
    rig.type("Z\x1b");
    EXPECT_EQ(run({"PROG"}), 0);
    EXPECT_EQ(rig.video.bells(), 1);
    int titles = 0;
    for (int r = 1; r <= rig.video.rows(); ++r) titles += rig.row(r) == "EMULATOR";
    EXPECT_EQ(titles, 1);
}

// A target that answers every byte with a random byte after a random time,
// under random keys: the program never crashes and never waits beyond the
// Parts' waits (the clock stops the test if it runs past an hour of waiting).
struct NoisyLine : emu::Line {
    Peer& p;
    std::mt19937& rnd;
    NoisyLine(Peer& p, std::mt19937& r) : p(p), rnd(r) {}
    bool send(uint8_t c) override {
        p.sent.push_back(c);
        static constexpr uint8_t likely[] = {'Y', 'N', 0x00, 0xFF, 0x01, '1', 'H'};
        uint8_t b = rnd() % 3 ? likely[rnd() % std::size(likely)] : uint8_t(rnd());
        unsigned d = rnd() % 10 == 0 ? 1500 : rnd() % 50;
        p.due.push_back({p.clock->now + d, b});
        return true;
    }
    void set_break(bool) override {}
    bool receive(std::vector<emu::RxByte>& out, int, size_t max) override {
        std::sort(p.due.begin(), p.due.end(), [](const Peer::Due& a, const Peer::Due& b) { return a.at < b.at; });
        for (; max > 0 && !p.due.empty() && p.due.front().at <= p.clock->now; --max) {
            out.push_back({p.due.front().c, false});
            p.due.pop_front();
        }
        if (p.clock->now > 3600u * 1000u) throw std::runtime_error("waited an hour");
        return true;
    }
};

TEST(Fault, RandomRepliesAndKeysNeverCrashOrHang) {
    const char keys[] = "CRLVUEDPSYXAB123TWOMIHFRC0NY\r\r\r+-\x1b\x1b\x08\t";
    for (unsigned seed = 1; seed <= 40; ++seed) {
        TempDrive drive;
        std::ofstream(drive.host("PROG.OBJ"), std::ios::binary) << objfile({{0xE000, {0x86, 0x00, 0x39}}});
        std::mt19937 rnd(seed);
        Rig r;
        for (int i = 0; i < 60; ++i) r.keys.push(uint8_t(keys[rnd() % (sizeof keys - 1)]));
        for (int i = 0; i < 6; ++i) r.keys.push(key::Esc);
        std::string failure;
        try {
            emu::targlink(r.e, {"targlink", "PROG"}, [&](int, int, std::string&) -> std::unique_ptr<emu::Line> {
                return std::make_unique<NoisyLine>(r.peer, rnd);
            });
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
        EXPECT_NE(failure, "waited an hour") << "seed " << seed;
    }
}

} // namespace
} // namespace kvt::test

namespace kvt::test {
namespace {

// An abort whose command reports no error (an upload) leaves breakflag set:
// the next target error re-synchronises instead of ending the program.
TEST(ErrorPolicy, AnAbortedUploadTurnsTheNextTargetErrorIntoAResync) {
    TempDrive drive;
    Rig r;
    r.peer.on({0x01}, {'Y'});
    r.peer.on({0x07}, {0x00, 0x01, 0x10, 0x00});
    r.peer.on({BRK, 0x05}, {'X'});
    r.peer.on({0x01}, {'Y'});
    r.type("UX\r");
    r.type(" ", 100);
    r.type("L", 3000);
    r.type("\x1b", 9000);
    EXPECT_EQ(emu::targlink(r.e, {"targlink", "PROG"}, r.opener()), 0);
    EXPECT_EQ(r.peer.sent, bytes({0x01, 0x07, BRK, 0x05, 0x01}));
    EXPECT_TRUE(r.seen(" UPLOAD ABORTED"));
    EXPECT_FALSE(r.seen("BAD OR MISSING"));
    EXPECT_EQ(r.e.breakflag, 0);
}

} // namespace
} // namespace kvt::test
