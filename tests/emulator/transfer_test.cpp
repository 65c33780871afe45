// Download of object files as memory image streams, and upload of a stream
// into a new source file, byte for byte and line for line.
#include <csignal>
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "platform/signals.h"

namespace kvt::test {
namespace {

struct Transfer : ::testing::Test {
    TempDrive drive;
    Rig rig;
    void SetUp() override {
        rig.connect();
        rig.e.file2 = "PROG";
        rig.e.drive = "C:";
        rig.e.dir = "\\KV_CMD";
    }
    void object(const std::string& bytes) {
        std::ofstream(drive.host("PROG.OBJ"), std::ios::binary) << bytes;
        ASSERT_TRUE(rig.e.o.open(drive.host("PROG.OBJ"), "rb"));
    }
};

TEST_F(Transfer, DownloadStreams) {
    std::vector<int> zeros = {0x00, 0x01, 0x20, 0x00};
    for (int i = 0; i < 512; ++i) zeros.push_back(0x00);
    zeros.push_back(0x00);
    zeros.push_back(0xFF);
    struct Case {
        const char* what;
        std::vector<Block> blocks;
        size_t cut;
        std::vector<int> wire;
    };
    const std::vector<Case> cases = {
        {"one block", {{0xE000, {0x86, 0x00, 0x39}}}, 0,
         {0x00, 0x01, 0xE0, 0x00, 0x86, 0x00, 0x00, 0x39, 0x00, 0xFF}},
        {"no block", {}, 0, {0x00, 0xFF}},
        {"256 zeros", {{0x2000, std::vector<uint8_t>(256, 0)}}, 0, zeros},
        {"address bytes are not doubled", {{0x0010, {0x01}}}, 0, {0x00, 0x01, 0x00, 0x10, 0x01, 0x00, 0xFF}},
        {"empty block between two", {{0x1000, {0xAA}}, {0x3000, {}}, {0x2000, {0xBB}}}, 0,
         {0x00, 0x01, 0x10, 0x00, 0xAA, 0x00, 0x01, 0x20, 0x00, 0xBB, 0x00, 0xFF}},
        {"cut record ignored", {{0x1000, {0xAA}}, {0x2000, {0xBB}}}, 1,
         {0x00, 0x01, 0x10, 0x00, 0xAA, 0x00, 0xFF}},
        {"damaged: code shorter than its table, no block sent", {{0x1000, {0xAA}, 5}}, 0, {0x00, 0xFF}},
        {"counts short of the code: what the table says", {{0x1000, {0xAA, 0xBB, 0xCC}, 1}, {0x2000, {}, 0}}, 0,
         {0x00, 0x01, 0x10, 0x00, 0xAA, 0x00, 0xFF}},
    };
    for (const Case& c : cases) {
        Rig r;
        r.connect();
        std::ofstream(drive.host("X.OBJ"), std::ios::binary) << objfile(c.blocks, c.cut);
        ASSERT_TRUE(r.e.o.open(drive.host("X.OBJ"), "rb"));
        EXPECT_EQ(r.e.download(&r.e.o), 1) << c.what;
        EXPECT_EQ(r.peer.sent, c.wire) << c.what;
        EXPECT_EQ(r.e.orgroot, nullptr) << "the list is freed as the blocks go out";
        // A verify sends the same stream again from the file's start.
        r.peer.sent.clear();
        r.e.download(&r.e.o);
        EXPECT_EQ(r.peer.sent, c.wire) << c.what << " (second pass)";
    }
}

TEST_F(Transfer, MissingObjectFileStillEndsTheStream) {
    EXPECT_EQ(rig.e.download(nullptr), 0);
    EXPECT_EQ(rig.peer.sent, bytes({0x00, 0xFF}));
    EXPECT_TRUE(rig.shows(" PROG.OBJ NOT PRESENT OR NOT UP TO DATE"));
    EXPECT_EQ(rig.video.bells(), 1);
}

// The 11 + 3 byte example: ORG, FCB of 8, FCB of 3, ORG, FCB of 3, END.
TEST_F(Transfer, UploadWritesExactSourceLines) {
    std::vector<uint8_t> s = {0x00, 0x01, 0xE0, 0x00, 0x86, 0x00, 0x00, 0x39, 0x20, 0xFE, 0x01, 0x02,
                              0x03, 0x04, 0x05, 0x06, 0x00, 0x05, 0x00, 0x01, 0xF0, 0x10,
                              0xAA, 0xBB, 0x00, 0x00, 0x00, 0xFF};
    rig.type("new\r");
    rig.peer.on({0x07}, s);
    EXPECT_EQ(rig.e.upload(), 1);
    EXPECT_EQ(rig.peer.sent, bytes({0x07}));
    EXPECT_EQ(drive.read("KV_CMD/NEW.SRC"),
              "        ORG     $E000\r\n"
              "*\r\n"
              "        FCB     $86 $00 $39 $20 $FE $01 $02 $03\r\n"
              "        FCB     $04 $05 $06 \r\n"
              "        ORG     $F010\r\n"
              "*\r\n"
              "        FCB     $AA $BB $00 \r\n"
              "*\r\n"
              "        END");
    EXPECT_TRUE(rig.shows(" NEW.SRC UPLOADED"));
}

TEST_F(Transfer, UploadNamesAndRefusals) {
    std::ofstream(drive.host("KV_CMD/OLD.SRC")) << "KEEP\r\n";
    std::filesystem::create_directory(drive.root() / "WORK");
    struct Case {
        const char* keys;
        const char* created;   // host path relative to the drive, or null
        const char* message;
        bool sends;
    };
    const Case cases[] = {
        {"old.txt\r", nullptr, " FILE ALREADY EXISTS", false},
        {"c:\\work\\up.x\r", "WORK/UP.SRC", " UP.SRC UPLOADED", true},
        {"c:\\nodir\\up\r", nullptr, " CAN'T CREATE UP,.SRC : PATH NOT FOUND", false},
        {"c:\\work\\\r", nullptr, " BAD FILE SPECIFICATION", false},
        {"\x1b", nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        Rig r;
        r.connect();
        r.e.drive = "C:";
        r.e.dir = "\\KV_CMD";
        r.type(c.keys);
        r.peer.on({0x07}, {0x00, 0xFF});
        r.e.upload();
        EXPECT_EQ(!r.peer.sent.empty(), c.sends) << c.keys;
        if (c.created) {
            EXPECT_TRUE(std::filesystem::exists(drive.root() / c.created)) << c.keys;
        }
        if (c.message) {
            EXPECT_TRUE(r.shows(c.message)) << c.keys << "\n" << r.video.dump();
        }
    }
    EXPECT_EQ(drive.read("KV_CMD/OLD.SRC"), "KEEP\r\n");
}

TEST_F(Transfer, UploadCutShortKeepsWhatArrivedClosedWithEnd) {
    // A time-out: the file is closed with END and the screen says it is incomplete.
    rig.type("part\r");
    rig.peer.on({0x07}, {0x00, 0x01, 0x10, 0x00, 0x11, 0x22, 0x00, 0x01, 0x20});
    EXPECT_EQ(rig.e.upload(), -1) << "the link must be re-synchronised";
    EXPECT_EQ(drive.read("KV_CMD/PART.SRC"), "        ORG     $1000\r\n*\r\n        FCB     $11 $22 \r\n*\r\n        END");
    EXPECT_FALSE(rig.shows("UPLOADED"));
    EXPECT_FALSE(rig.shows("ABORTED"));
    EXPECT_TRUE(rig.shows(" NO RESPONSE FROM TARGET, PART.SRC INCOMPLETE"));
    EXPECT_EQ(rig.video.bells(), 1);
    // The target may still be sending the rest: it is stopped, and nothing
    // of it is left for the next command to read.
    EXPECT_EQ(rig.peer.sent.back(), BRK);
    EXPECT_EQ(rig.e.breakflag, 1);

    // SPACE: a break, the message, and breakflag for the main loop.
    Rig r;
    r.connect();
    r.e.dir = "\\KV_CMD";
    r.e.drive = "C:";
    r.type("stop\r ");
    r.peer.on({0x07}, {0x00, 0x01}, 500);
    r.e.upload();
    EXPECT_EQ(r.peer.sent, bytes({0x07, BRK}));
    EXPECT_TRUE(r.shows(" UPLOAD ABORTED"));
    EXPECT_EQ(r.e.breakflag, 1);
    EXPECT_EQ(drive.read("KV_CMD/STOP.SRC"), "*\r\n        END");
}

TEST_F(Transfer, AnEndingSignalDuringAnUploadClosesTheFileWithWhatArrived) {
    // A line that delivers two data bytes, then an ending signal arrives.
    struct SignalLine : PeerLine {
        using PeerLine::PeerLine;
        bool raised = false;
        bool receive(std::vector<emu::RxByte>& out, int t, size_t max) override {
            bool alive = PeerLine::receive(out, t, max);
            if (!raised && p.matched > 0 && p.due.empty()) {
                raised = true;
                std::raise(SIGTERM);
            }
            return alive;
        }
    };
    signals::install(signals::Ending::deferred);
    rig.e.rs.open(std::make_unique<SignalLine>(rig.peer), false);
    rig.type("sig\r");
    rig.peer.on({0x07}, {0x00, 0x01, 0x10, 0x00, 0x11, 0x22});
    EXPECT_EQ(rig.e.upload(), 1);
    EXPECT_TRUE(signals::quit_requested());
    EXPECT_LT(rig.clock.now, 500u) << "the wait ended at the signal, not at the time-out";
    EXPECT_EQ(drive.read("KV_CMD/SIG.SRC"), "        ORG     $1000\r\n*\r\n        FCB     $11 $22 \r\n*\r\n        END");
    EXPECT_FALSE(rig.shows("NO RESPONSE"));
    signals::reset_for_test();
}

TEST_F(Transfer, FloodPastXoffLosesNothing) {
    // The target sends 20000 data bytes at once, ignoring XOFF: the ring
    // fills, the rest waits in the transport, and the file holds every byte.
    std::vector<uint8_t> s = {0x00, 0x01, 0x00, 0x00};
    for (int i = 0; i < 20000; ++i) s.push_back(uint8_t(0x41 + i % 7));
    s.push_back(0x00);
    s.push_back(0xFF);
    rig.type("flood\r");
    rig.peer.on({0x07}, s);
    EXPECT_EQ(rig.e.upload(), 1);
    EXPECT_EQ(rig.e.rs.lost(), 0u);
    int xoff = 0, xon = 0;
    for (int c : rig.peer.sent) {
        xoff += c == emu::XOFF;
        xon += c == emu::XON;
    }
    EXPECT_GE(xoff, 1);
    EXPECT_EQ(xon, xoff) << "every excursion above the high mark ends with XON";
    std::string f = drive.read("KV_CMD/FLOOD.SRC");
    std::string want = "        ORG     $0000\r\n*\r\n";
    for (int i = 0; i < 20000; i += 8) {
        want += "        FCB    ";
        for (int k = 0; k < 8; ++k) {
            char b[8];
            std::snprintf(b, sizeof b, " $%02X", 0x41 + (i + k) % 7);
            want += b;
        }
        want += "\r\n";
    }
    want += "*\r\n        END";
    EXPECT_EQ(f, want);
    EXPECT_TRUE(rig.shows(" FLOOD.SRC UPLOADED"));
}

TEST_F(Transfer, UploadEndsWithAMessageWhenTheLineLostBytes) {
    // A line whose receiver reports 3 bytes lost once the stream is under way.
    struct LossyLine : PeerLine {
        using PeerLine::PeerLine;
        unsigned long lost() override { return p.matched > 0 && p.due.size() < 300 ? 3 : 0; }
    };
    std::vector<uint8_t> s = {0x00, 0x01, 0x20, 0x00};
    for (int i = 0; i < 500; ++i) s.push_back(0x55);
    s.push_back(0x00);
    s.push_back(0xFF);
    rig.e.rs.open(std::make_unique<LossyLine>(rig.peer), false);
    rig.type("lossy\r");
    rig.peer.on({0x07}, s);
    EXPECT_EQ(rig.e.upload(), -1);
    EXPECT_TRUE(rig.shows(" 3 BYTES LOST ON THE LINE, LOSSY.SRC INCOMPLETE")) << rig.video.dump();
    EXPECT_FALSE(rig.shows("UPLOADED"));
    EXPECT_EQ(rig.e.breakflag, 1) << "the target is stopped and the main loop re-synchronises";
    EXPECT_EQ(rig.peer.sent.back(), BRK);
    std::string f = drive.read("KV_CMD/LOSSY.SRC");
    EXPECT_EQ(f.rfind("        END"), f.size() - 11);
}

} // namespace
} // namespace kvt::test
