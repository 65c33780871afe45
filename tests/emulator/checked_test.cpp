// The probe of the checked-transfer extension and the checked download, on
// a scripted target: a target that does not answer the probe is put back in
// step with the break and the handshake and served as before, once per run
// and never during playback; one that answers gets only the chunks it lacks.
#include <fstream>

#include "fixture.h"

namespace kvt::test {
namespace {

struct Checked : ::testing::Test {
    TempDrive drive;
    Rig rig;
    void SetUp() override { rig.e.ext = emu::Ext::unknown; } // a run that has not probed yet
    void write(const std::string& rel, const std::string& text) {
        std::ofstream(drive.host(rel), std::ios::binary) << text;
    }
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "targlink");
        return emu::targlink(rig.e, args, rig.opener());
    }
};

const std::vector<Block> prog = {{0xE000, {0x86, 0x00, 0x39}}};
const std::vector<int> stream = {0x00, 0x01, 0xE0, 0x00, 0x86, 0x00, 0x00, 0x39, 0x00, 0xFF};

std::vector<int> cat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> r;
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

TEST_F(Checked, ATargetThatIgnoresTheProbeIsResynchronisedOnceAndServedAsBefore) {
    struct Case {
        const char* what;
        std::vector<uint8_t> answer; // to the probe
    };
    const Case cases[] = {
        {"silent", {}},
        {"'N'", {'N'}},
        {"another last byte", {'Y', 0x01, 'Q'}},
        {"version 0", {'Y', 0x00, 'K'}},
    };
    for (const Case& c : cases) {
        Rig r;
        r.e.ext = emu::Ext::unknown;
        write("PROG.OBJ", objfile(prog));
        r.peer.on({0x01}, {'Y'});
        r.peer.on({0x47}, c.answer);
        r.peer.on({BRK, 0x01}, {'Y'});
        for (int i = 0; i < 2; ++i) {
            r.peer.on({0x05}, {'Y'});
            r.peer.on(stream, {'Y'});
        }
        r.type("LL\x1b");
        EXPECT_EQ(emu::targlink(r.e, {"targlink", "C:\\PROG"}, r.opener()), 0) << c.what;
        EXPECT_EQ(r.peer.sent, cat({{0x01, 0x47, BRK, 0x01, 0x05}, stream, {0x05}, stream})) << c.what;
        EXPECT_EQ(r.e.ext, emu::Ext::absent) << c.what;
        EXPECT_EQ(r.video.bells(), 0) << c.what;
        EXPECT_FALSE(r.seen("BAD OR MISSING")) << c.what;
        EXPECT_FALSE(r.seen("BYTES SENT")) << c.what;
        // The probe's time-out is paid once, by a target that stays silent.
        if (c.answer.empty()) {
            EXPECT_GE(r.clock.now, 1100u + 500u) << c.what << ": the time-out and the break";
            EXPECT_LT(r.clock.now, 1900u) << c.what;
        } else {
            EXPECT_LT(r.clock.now, 800u) << c.what;
        }
    }
}

// The first run from the debugger probes first, once per run.
TEST_F(Checked, TheFirstRunFromTheDebuggerProbesFirst) {
    emu::context ctx{};
    rig.connect();
    rig.peer.on({0x47}, {});
    rig.peer.on({BRK, 0x01}, {'Y'});
    rig.peer.on({0x43}, {'H'});
    rig.peer.on({0x13}, {}); // the list is the debugger screen's to read
    rig.peer.on({0x43}, {'H'});
    rig.peer.on({0x13}, {}); // the list is the debugger screen's to read
    // The others menu, run, from reset; again once the first run is over
    // (a key typed during a run is taken by its wait).
    rig.type("RR");
    rig.type("RR", 5000);
    EXPECT_EQ(rig.e.others(&ctx), emu::Next::breakpoints);
    EXPECT_EQ(rig.e.others(&ctx), emu::Next::breakpoints);
    EXPECT_EQ(rig.peer.sent, bytes({0x47, BRK, 0x01, 0x43, 0x13, 0x43, 0x13}));
}

// During playback nothing goes out, the probe neither; the first live
// transfer probes.
TEST_F(Checked, PlaybackNeverProbes) {
    std::string img;
    for (int r = 0; r < 14; ++r)
        for (int c = 0; c < 80; ++c) img += " \x07";
    write("KV_CMD/STARG.1", "1 5 20\r\n2\n" + img); // L, played back
    write("PROG.OBJ", objfile(prog));
    rig.peer.on({0x47}, {});
    rig.peer.on({BRK, 0x01}, {'Y'});
    rig.peer.on({0x05}, {'Y'});
    rig.peer.on(stream, {'Y'});
    rig.type("L\x1b");
    EXPECT_EQ(run({"C:\\PROG", "XTARG.1"}), 0);
    EXPECT_EQ(rig.peer.sent, cat({{0x47, BRK, 0x01, 0x05}, stream}));
}

// A target that answers the probe: the CRC of each chunk, then only what
// differs, then the check of what was sent.
TEST_F(Checked, CheckedDownloadOnAScriptedTarget) {
    const uint16_t good = emu::chunk_crc([] {
        static std::vector<uint8_t> m(0x10000, 0xFF);
        m[0xE000] = 0x86, m[0xE001] = 0x00, m[0xE002] = 0x39;
        return m.data();
    }(), {0xE000, 0xE002});
    const uint8_t gh = uint8_t(good >> 8), gl = uint8_t(good), bh = uint8_t(gh ^ 1);
    const std::vector<int> ask_loaded = {0x48, 0xE0, 0x00, 0xE0, 0x02, 0x01};
    const std::vector<int> ask_check = {0x48, 0xE0, 0x00, 0xE0, 0x02, 0x00};
    struct Case {
        const char* what;
        std::vector<uint8_t> before, after; // the target's answers to the two requests
        std::vector<int> wire;              // after the probe
        const char* shown;
        const char* not_shown;
    };
    const Case cases[] = {
        {"the target lacks it", {'Y', bh, gl}, {'Y', gh, gl}, cat({ask_loaded, {0x05}, stream, ask_check}),
         " PROG.OBJ DOWNLOADED", "BYTES SENT"},
        {"the target holds it", {'Y', gh, gl}, {}, ask_loaded, " 0 OF 3 BYTES SENT", "FAILED"},
        {"a byte went wrong on the way", {'Y', bh, gl}, {'Y', bh, gl}, cat({ask_loaded, {0x05}, stream, ask_check}),
         " PROG.OBJ DOWNLOAD FAILED: 1 OF 1 CHUNKS DIFFER", "DOWNLOADED"},
        {"the target cannot compute it", {0x15}, {0x15}, cat({ask_loaded, {0x05}, stream, ask_check}),
         " PROG.OBJ DOWNLOAD FAILED: 1 OF 1 CHUNKS DIFFER", "DOWNLOADED"},
    };
    for (const Case& c : cases) {
        Rig r;
        r.e.ext = emu::Ext::unknown;
        write("PROG.OBJ", objfile(prog));
        r.peer.on({0x01}, {'Y'});
        r.peer.on({0x47}, {'Y', 0x01, 'K'});
        r.peer.on(ask_loaded, c.before);
        if (!c.after.empty()) {
            r.peer.on({0x05}, {'Y'});
            r.peer.on(stream, {'Y'});
            r.peer.on(ask_check, c.after);
        }
        r.type("L\x1b");
        EXPECT_EQ(emu::targlink(r.e, {"targlink", "C:\\PROG"}, r.opener()), 0) << c.what;
        EXPECT_EQ(r.peer.sent, cat({{0x01, 0x47}, c.wire})) << c.what;
        EXPECT_TRUE(r.seen(c.shown)) << c.what << "\n" << r.video.dump();
        EXPECT_FALSE(r.seen(c.not_shown)) << c.what;
    }
}

// Download and verify on a checked target: a failed check sends no verify;
// a verify answered 'N' never shows VERIFIED.
TEST_F(Checked, VerifyAfterACheckedDownload) {
    const std::vector<int> ask_loaded = {0x48, 0xE0, 0x00, 0xE0, 0x02, 0x01};
    const uint16_t good = [] {
        std::vector<uint8_t> m(0x10000, 0xFF);
        m[0xE000] = 0x86, m[0xE001] = 0x00, m[0xE002] = 0x39;
        return emu::chunk_crc(m.data(), {0xE000, 0xE002});
    }();
    for (uint8_t verdict : {uint8_t('N'), uint8_t('Y')}) {
        Rig r;
        r.e.ext = emu::Ext::unknown;
        write("PROG.OBJ", objfile(prog));
        r.peer.on({0x01}, {'Y'});
        r.peer.on({0x47}, {'Y', 0x11, 'K'});
        r.peer.on(ask_loaded, {'Y', uint8_t(good >> 8), uint8_t(good)});
        r.peer.on({0x06}, {'Y'});
        r.peer.on(stream, {verdict});
        r.type("V\x1b");
        EXPECT_EQ(emu::targlink(r.e, {"targlink", "C:\\PROG"}, r.opener()), 0);
        EXPECT_EQ(r.peer.sent, cat({{0x01, 0x47}, ask_loaded, {0x06}, stream}));
        EXPECT_EQ(r.e.ext_caps, proto::ext::can_stop_i);
        EXPECT_EQ(r.seen(" PROG.OBJ VERIFIED"), verdict == 'Y') << verdict;
        EXPECT_EQ(r.seen(" VERIFICATION FAILED"), verdict == 'N') << verdict;
    }
}

} // namespace
} // namespace kvt::test
