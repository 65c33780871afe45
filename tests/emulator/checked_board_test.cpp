// Checked transfers against both of the system's boards, the built-in
// monitor and the monitor firmware in the simulated chip: a re-load that
// sends only the chunks that differ leaves the board as a full download
// does (same memory, same upload, also after clean memory), a changed byte
// costs one chunk, and a byte flipped on the line is reported.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/ports.h"
#include "fixture.h"

namespace kvt::test {
namespace {

// The emulator on a headless screen with the host's clock and a real line.
struct Host {
    Video video;
    ScriptedKeyboard keys;
    Console con{video, keys, Variant::emulator};
    emu::HostClock clk;
    emu::Emul e{con, clk};
    Host() {
        con.clmin = con.msgtop = 1;
        clk.attach(&e.rs);
        e.file2 = "IMG";
        e.drive = "C:";
        e.dir = "\\KV_CMD";
    }
    bool shows(const std::string& t) const { return video.dump().find(t) != std::string::npos; }
    int ask(uint8_t code) {
        e.rs.rswrite(code);
        return e.read_com(1, 0);
    }
    // A full download as the base protocol has it.
    bool full_download() { return ask(0x05) == 'Y' && e.download(&e.o) == 1 && e.read_com(1, 0) == 'Y'; }
    // An upload into KV_CMD/<name>.SRC; the screen's verdict line is the last.
    void upload(const std::string& name) {
        keys.push_text((name + "\r").c_str());
        ASSERT_EQ(e.upload(), 1);
    }
    void clear() { video.scroll_up(0, 0, video.rows() - 1, 79, 0, 0x07); }
};

struct BoardKind {
    const char* name;
    int baud;                      // the line's speed (the firmware sets 9600)
    std::vector<std::string> args; // after "hc11sim serve --stdio --once --fast"
};

void PrintTo(const BoardKind& k, std::ostream* os) { *os << k.name; }

std::vector<BoardKind> boards() {
    std::vector<BoardKind> b = {{"builtin", 115200, {}}};
#ifdef KVT_FIRMWARE_S19
    b.push_back({"firmware", 9600, {"--firmware", KVT_FIRMWARE_S19}});
#endif
    return b;
}

// The host's end of the line with one byte flipped on its way, in either
// direction: the `n`th byte sent (or received) after `arm`.
struct FlipLine : emu::Line {
    explicit FlipLine(std::unique_ptr<emu::Line> l) : in(std::move(l)) {}
    std::unique_ptr<emu::Line> in;
    long send_at = -1, recv_at = -1; // bytes to go before the flip; -1 none
    static uint8_t flip(uint8_t c) { return uint8_t(c ^ ((c ^ 0x10) ? 0x10 : 0x20)); } // never $00
    bool send(uint8_t c) override {
        if (send_at >= 0 && send_at-- == 0) c = flip(c);
        return in->send(c);
    }
    void send_flow(uint8_t c) override { in->send_flow(c); }
    void set_break(bool on) override { in->set_break(on); }
    bool receive(std::vector<emu::RxByte>& out, int timeout_ms, size_t max) override {
        size_t from = out.size();
        bool ok = in->receive(out, timeout_ms, max);
        for (size_t i = from; i < out.size(); ++i)
            if (recv_at >= 0 && recv_at-- == 0) out[i].c = flip(out[i].c);
        return ok;
    }
    void wait_readable(int timeout_ms) override { in->wait_readable(timeout_ms); }
    void discard() override { in->discard(); }
    bool drain(int extra_ms) override { return in->drain(extra_ms); }
    unsigned long lost() override { return in->lost(); }
    std::string notice() override { return in->notice(); }
};

bool open_board(Host& h, const BoardKind& k, FlipLine** flip = nullptr) {
    std::vector<std::string> argv = {KVT_HC11SIM, "serve", "--stdio", "--once", "--fast",
                                     "--baud", std::to_string(k.baud), "--log", "/dev/null"};
    argv.insert(argv.end(), k.args.begin(), k.args.end());
    std::string err;
    h.e.baud = k.baud;
    auto l = emu::open_sim_line(argv, "/dev/null", k.baud, err);
    if (!l) {
        ADD_FAILURE() << err;
        return false;
    }
    auto f = std::make_unique<FlipLine>(std::move(l));
    if (flip) *flip = f.get();
    h.e.rs.open(std::move(f), true);
    return h.e.handshake() == 1;
}

std::vector<uint8_t> noise(size_t n, unsigned seed) {
    std::mt19937 rnd(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = rnd() % 16 == 0 ? 0 : uint8_t(rnd());
    return v;
}

struct ImageCase {
    const char* what;
    std::vector<Block> blocks;
};

std::vector<ImageCase> images() {
    // A block whose aligned chunk $2100-$21FF is all $FF: after clean memory
    // the board already holds it, and only the flag makes it loaded.
    std::vector<uint8_t> ff = noise(600, 1);
    std::fill(ff.begin() + 0x40, ff.begin() + 0x140, 0xFF);
    // Twenty blocks of all sizes, some across chunk boundaries, more than
    // the firmware keeps as separate loaded ranges.
    std::vector<Block> twenty;
    for (unsigned i = 0; i < 20; ++i)
        twenty.push_back({uint16_t(0x2000 + i * 0x1F3), noise(9 + i * 9, 10 + i)});
    return {{"a 256-byte run of $FF", {{0x20C0, ff}}}, {"twenty blocks", twenty}};
}

struct CheckedBoard : ::testing::TestWithParam<BoardKind> {};

TEST_P(CheckedBoard, DeltaDownloadLeavesTheBoardAsAFullDownloadDoes) {
    const BoardKind& k = GetParam();
    {
        for (const ImageCase& c : images()) {
            SCOPED_TRACE(c.what);
            TempDrive d;
            std::ofstream(d.host("IMG.OBJ"), std::ios::binary) << objfile(c.blocks);
            Host h;
            ASSERT_TRUE(h.e.o.open(d.host("IMG.OBJ"), "rb"));
            ASSERT_TRUE(open_board(h, k));
            ASSERT_EQ(h.e.probe_once(), emu::Status::ok);
            ASSERT_TRUE(h.e.checked()) << "both boards answer the probe";

            ASSERT_EQ(h.ask(0x04), 'Y');
            ASSERT_TRUE(h.full_download());
            h.upload("FULL");
            EXPECT_TRUE(h.shows(" FULL.SRC UPLOADED")) << h.video.dump();

            // Clean memory, then the checked download: every chunk but the
            // $FF ones goes out, and the upload is the same file.
            ASSERT_EQ(h.ask(0x04), 'Y');
            h.clear();
            bool loaded = false;
            ASSERT_EQ(h.e.checked_download(loaded), emu::Status::ok);
            EXPECT_TRUE(loaded) << h.video.dump();
            EXPECT_TRUE(h.shows(" IMG.OBJ DOWNLOADED")) << h.video.dump();
            h.upload("DELTA");
            EXPECT_TRUE(h.shows(" DELTA.SRC UPLOADED")) << h.video.dump();
            EXPECT_EQ(d.read("KV_CMD/DELTA.SRC"), d.read("KV_CMD/FULL.SRC"));

            // One byte changed on the board: one chunk goes out again.
            const Block& b = c.blocks.back();
            const uint16_t at = uint16_t(b.adr + b.code.size() / 2);
            for (uint8_t v : {uint8_t(0x41), uint8_t(at >> 8), uint8_t(at), uint8_t(~b.code[b.code.size() / 2])})
                h.e.rs.rswrite(v);
            ASSERT_EQ(h.e.read_com(1, 0), 'Y');
            h.clear();
            ASSERT_EQ(h.e.checked_download(loaded), emu::Status::ok);
            EXPECT_TRUE(loaded);
            size_t total = 0;
            for (const Block& x : c.blocks) total += x.code.size();
            const size_t chunk = std::min<size_t>((at | 0xFF) + 1u, b.adr + b.code.size()) -
                                 std::max<size_t>(at & 0xFF00, b.adr);
            EXPECT_TRUE(h.shows(" " + std::to_string(chunk) + " OF " + std::to_string(total) + " BYTES SENT"))
                << h.video.dump();
            h.upload("AGAIN");
            EXPECT_EQ(d.read("KV_CMD/AGAIN.SRC"), d.read("KV_CMD/FULL.SRC"));

            // Nothing changed: nothing is sent, and the board says it holds it all.
            h.clear();
            ASSERT_EQ(h.e.checked_download(loaded), emu::Status::ok);
            EXPECT_TRUE(h.shows(" IMG.OBJ DOWNLOADED"));
            EXPECT_TRUE(h.shows(" 0 OF " + std::to_string(total) + " BYTES SENT"));
        }
    }
}

// A byte flipped on the line is caught by the check, whichever way it went;
// the next command works, and a re-load sends the one chunk again.
TEST_P(CheckedBoard, AFlippedByteOnTheLineIsReported) {
    const BoardKind& k = GetParam();
    TempDrive d;
    const ImageCase c = images().front(); // chunks $20C0-$20FF, $2100-$21FF ($FF), $2200-$22FF, $2300-$2317
    std::ofstream(d.host("IMG.OBJ"), std::ios::binary) << objfile(c.blocks);
    Host h;
    ASSERT_TRUE(h.e.o.open(d.host("IMG.OBJ"), "rb"));
    FlipLine* f = nullptr;
    ASSERT_TRUE(open_board(h, k, &f));
    ASSERT_EQ(h.e.probe_once(), emu::Status::ok);
    ASSERT_EQ(h.ask(0x04), 'Y');
    // The CRC request (6 bytes), $05, the address escape (4), then data.
    f->send_at = 6 + 1 + 4 + 10;
    bool loaded = true;
    ASSERT_EQ(h.e.checked_download(loaded), emu::Status::ok);
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(h.shows(" IMG.OBJ DOWNLOAD FAILED: 1 OF 4 CHUNKS DIFFER")) << h.video.dump();
    EXPECT_FALSE(h.shows("DOWNLOADED"));
    EXPECT_EQ(h.ask(0x01), 'Y') << "the link is in step";
    h.clear();
    ASSERT_EQ(h.e.checked_download(loaded), emu::Status::ok);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(h.shows(" IMG.OBJ DOWNLOADED"));
    EXPECT_TRUE(h.shows(" 64 OF 600 BYTES SENT")) << h.video.dump();

    // Upload: $00 $01 $20 $C0, then the data; the 20th byte comes flipped.
    h.clear();
    f->recv_at = 4 + 20;
    h.upload("FLIP");
    EXPECT_TRUE(h.shows(" FLIP.SRC INCOMPLETE: 1 OF 4 CHUNKS DIFFER")) << h.video.dump();
    EXPECT_FALSE(h.shows("UPLOADED"));
    EXPECT_EQ(h.ask(0x01), 'Y');
}

INSTANTIATE_TEST_SUITE_P(Boards, CheckedBoard, ::testing::ValuesIn(boards()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kvt::test
