// The front-end against the simulated board over lines that take real time:
// a board paced both ways at 9600 baud, a fast board that pours a long
// upload into the line, a relay that passes the host's bytes on at the rate
// of a 9600-baud wire, two pseudo-terminals joined as a null-modem cable,
// and a SPACE abort in the middle of an upload.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "emulator/ports.h"
#include "fixture.h"
#include "listening_board.h"

namespace kvt::test {
namespace {

using Clock = std::chrono::steady_clock;

// Keys that become available at given times after the start.
struct TimedKeys : Keyboard {
    Clock::time_point t0 = Clock::now();
    struct Key { int at_ms; uint16_t code; };
    std::deque<Key> q;
    void push_text(const char* s, int at_ms = 0) {
        while (*s) q.push_back({at_ms, static_cast<uint8_t>(*s++)});
    }
    int now_ms() const {
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
    }
    bool key_waiting() override { return !q.empty() && q.front().at_ms <= now_ms(); }
    uint16_t wait_key() override {
        if (q.empty()) input_ended();
        while (!key_waiting()) usleep(1000);
        uint16_t k = q.front().code;
        q.pop_front();
        return k;
    }
};

// The emulator on a headless screen with the host's clock and real lines.
struct Host {
    Video video;
    TimedKeys keys;
    Console con{video, keys, Variant::emulator};
    emu::HostClock clk;
    emu::Emul e{con, clk};
    Host() {
        keys.on_input_end([] { throw std::runtime_error("keyboard script ran out"); });
        con.clmin = con.msgtop = 1;
        clk.attach(&e.rs);
        e.file2 = "IMG";
        e.drive = "C:";
        e.dir = "\\KV_CMD";
    }
    bool shows(const std::string& t) const { return video.dump().find(t) != std::string::npos; }
    // The board's answer to a one-byte command.
    int ask(uint8_t code) {
        e.rs.rswrite(code);
        return e.read_com(1, 0);
    }
    // Fill `first`..`last` with `v` on the board.
    int fill(uint16_t first, uint16_t last, uint8_t v) {
        for (uint8_t b : {uint8_t(0x33), uint8_t(first >> 8), uint8_t(first), uint8_t(last >> 8),
                          uint8_t(last), v})
            e.rs.rswrite(b);
        return e.read_com(0, 0);
    }
};

std::vector<std::string> board(int baud, bool pace) {
    std::vector<std::string> a = {KVT_HC11SIM, "serve", "--stdio", "--once", "--fast",
                                  "--baud", std::to_string(baud), "--log", "/dev/null"};
    if (pace) a.push_back("--pace");
    return a;
}

bool open_board(Host& h, int baud, bool pace) {
    std::string err;
    auto l = emu::open_sim_line(board(baud, pace), "/dev/null", baud, err);
    if (!l) {
        ADD_FAILURE() << err;
        return false;
    }
    h.e.rs.open(std::move(l), true);
    return h.e.handshake() == 1;
}

// An image of `n` bytes at `adr` as an object file, a few $00 among them.
std::vector<uint8_t> image(size_t n, unsigned seed) {
    std::mt19937 rnd(seed);
    std::vector<uint8_t> img(n);
    for (uint8_t& b : img) b = rnd() % 16 == 0 ? 0 : uint8_t(rnd());
    return img;
}

void write_object(TempDrive& d, uint16_t adr, const std::vector<uint8_t>& img) {
    std::ofstream(d.host("IMG.OBJ"), std::ios::binary) << objfile({{adr, img}});
}

// The bytes an uploaded source puts where, from its ORG and FCB lines.
std::vector<std::pair<uint16_t, uint8_t>> assemble(const std::string& src) {
    std::vector<std::pair<uint16_t, uint8_t>> out;
    std::istringstream in(src);
    std::string line;
    unsigned adr = 0;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string op, v;
        w >> op;
        if (op == "ORG") {
            w >> v;
            adr = unsigned(std::stoul(v.substr(1), nullptr, 16));
        } else if (op == "FCB") {
            while (w >> v) out.push_back({uint16_t(adr++), uint8_t(std::stoul(v.substr(1), nullptr, 16))});
        }
    }
    return out;
}

void expect_image(const std::string& src, uint16_t adr, const std::vector<uint8_t>& img) {
    auto got = assemble(src);
    ASSERT_EQ(got.size(), img.size());
    for (size_t i = 0; i < img.size(); ++i) {
        ASSERT_EQ(got[i].first, uint16_t(adr + i)) << i;
        ASSERT_EQ(got[i].second, img[i]) << "byte " << i;
    }
}

// Download, verify and upload back: what the main menu's L, V and U do.
void round_trip(Host& h, TempDrive& d, uint16_t adr, const std::vector<uint8_t>& img, const char* name) {
    ASSERT_TRUE(h.e.o.open(d.host("IMG.OBJ"), "rb"));
    ASSERT_EQ(h.ask(0x04), 'Y') << "clean memory";
    ASSERT_EQ(h.ask(0x05), 'Y');
    ASSERT_EQ(h.e.download(&h.e.o), 1);
    ASSERT_EQ(h.e.read_com(1, 0), 'Y') << "download acknowledged";
    ASSERT_EQ(h.ask(0x06), 'Y');
    h.e.download(&h.e.o);
    ASSERT_EQ(h.e.read_com(1, 0), 'Y') << "memory equals the file";
    h.keys.push_text((std::string(name) + "\r").c_str());
    EXPECT_EQ(h.e.upload(), 1);
    EXPECT_TRUE(h.shows(std::string(" ") + name + ".SRC UPLOADED")) << h.video.dump();
    EXPECT_EQ(h.e.rs.lost(), 0u);
    expect_image(d.read(std::string("KV_CMD/") + name + ".SRC"), adr, img);
}

TEST(Wire, WholeSessionThroughABoardPacedBothWaysAt9600Baud) {
    TempDrive d;
    Host h;
    auto img = image(4096, 1);
    write_object(d, 0x2000, img);
    ASSERT_TRUE(open_board(h, 9600, true));
    round_trip(h, d, 0x2000, img, "PACED");
}

TEST(Wire, AFastBoardPouringA32KUploadLosesNothing) {
    TempDrive d;
    Host h;
    auto img = image(32768, 2);
    write_object(d, 0x2000, img);
    // The host sends at a speed beyond the 16-bit configuration, so the
    // download is quick; the unpaced board answers as fast as it can.
    h.e.baud = 921600;
    ASSERT_TRUE(open_board(h, 921600, false));
    round_trip(h, d, 0x2000, img, "FAST");
}

// Passes the host's bytes on to the board at the rate of a 9600-baud wire,
// and the board's bytes back at once.
// A listening socket on a free loopback port, its number in `port`.
int listen_loopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd, 1);
    socklen_t sl = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &sl);
    port = ntohs(sa.sin_port);
    return fd;
}

// A relay's two ends: the host accepted on `lfd` (unless `stop` comes
// first), then a connection to the board at `target` (host:port). False
// when either is missing.
bool join_ends(int lfd, const std::string& target, const std::atomic<bool>& stop, int& host, int& brd) {
    pollfd lp{lfd, POLLIN, 0};
    while (!stop && ::poll(&lp, 1, 50) == 0) {}
    if (stop) return false;
    host = ::accept(lfd, nullptr, nullptr);
    brd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(std::stoi(target.substr(target.rfind(':') + 1))));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(brd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

struct WireRelay {
    int lfd = -1, port = 0;
    std::string target; // host:port of the board
    std::thread th;
    std::atomic<bool> stop{false};

    explicit WireRelay(std::string to) : target(std::move(to)) {
        lfd = listen_loopback(port);
        th = std::thread([this] { run(); });
    }
    ~WireRelay() {
        stop = true;
        th.join();
        ::close(lfd);
    }
    void run() {
        int host = -1, brd = -1;
        if (!join_ends(lfd, target, stop, host, brd)) return;
        std::deque<uint8_t> wire; // host bytes on their way
        auto next = Clock::now();
        const auto byte_time = std::chrono::microseconds(1041667 / 1000); // 10 bits at 9600 baud
        while (!stop) {
            pollfd p[2] = {{host, POLLIN, 0}, {brd, POLLIN, 0}};
            ::poll(p, 2, 1);
            uint8_t buf[4096];
            if (p[0].revents & (POLLIN | POLLHUP)) {
                ssize_t n = ::read(host, buf, sizeof buf);
                if (n <= 0) break;
                if (wire.empty() && next < Clock::now()) next = Clock::now();
                wire.insert(wire.end(), buf, buf + n);
            }
            if (p[1].revents & (POLLIN | POLLHUP)) {
                ssize_t n = ::read(brd, buf, sizeof buf);
                if (n <= 0) break;
                if (::write(host, buf, size_t(n)) != n) break;
            }
            while (!wire.empty() && Clock::now() >= next) {
                uint8_t c = wire.front();
                wire.pop_front();
                if (::write(brd, &c, 1) != 1) break;
                next += byte_time;
            }
        }
        ::close(host);
        ::close(brd);
    }
};

TEST(Wire, ARelayDelayingTheHostsBytesAsAWireDoes) {
    TempDrive d;
    ListeningBoard board(KVT_HC11SIM, "--fast --baud 9600 --log /dev/null");
    ASSERT_FALSE(board.hostport().empty());
    {
        WireRelay relay(board.hostport());
        Host h;
        auto img = image(2048, 3);
        write_object(d, 0x2000, img);
        std::string err;
        auto line = emu::open_rfc2217_line("127.0.0.1:" + std::to_string(relay.port), 9600, err);
        ASSERT_NE(line, nullptr) << err;
        h.e.rs.open(std::move(line), true);
        ASSERT_EQ(h.e.handshake(), 1);
        ASSERT_TRUE(h.e.o.open(d.host("IMG.OBJ"), "rb"));
        ASSERT_EQ(h.ask(0x05), 'Y');
        ASSERT_EQ(h.e.download(&h.e.o), 1);
        EXPECT_EQ(h.e.read_com(1, 0), 'Y') << "the reply timer starts when the stream has left";
        ASSERT_EQ(h.ask(0x06), 'Y');
        h.e.download(&h.e.o);
        EXPECT_EQ(h.e.read_com(1, 0), 'Y');
        h.e.rs.close();
    }
    EXPECT_EQ(board.close(), 0);
}

// Two pseudo-terminals joined by a relay, as a null-modem cable between two
// serial ports (what socat's pty pair gives): the host opens one, the board
// the other. Neither end paces what the other may write: the ptys' buffers
// swallow kilobytes at once.
struct PtyPair {
    int am = -1, as = -1, bm = -1, bs = -1; // masters and slaves
    std::string host_tty, board_tty;
    std::thread th;
    std::atomic<bool> stop{false};

    PtyPair() {
        char a[64], b[64];
        if (::openpty(&am, &as, a, nullptr, nullptr) != 0 || ::openpty(&bm, &bs, b, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty";
            return;
        }
        host_tty = a;
        board_tty = b;
        th = std::thread([this] { run(); });
    }
    ~PtyPair() {
        stop = true;
        if (th.joinable()) th.join();
        for (int fd : {am, as, bm, bs})
            if (fd >= 0) ::close(fd);
    }
    void run() {
        std::deque<uint8_t> to_board, to_host;
        while (!stop) {
            pollfd p[2] = {{am, short(POLLIN | (to_host.empty() ? 0 : POLLOUT)), 0},
                           {bm, short(POLLIN | (to_board.empty() ? 0 : POLLOUT)), 0}};
            if (::poll(p, 2, 20) <= 0) continue;
            uint8_t buf[4096];
            for (int i = 0; i < 2; ++i) {
                auto& q = i == 0 ? to_board : to_host;
                if (p[i].revents & POLLIN) {
                    ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                    if (n > 0) q.insert(q.end(), buf, buf + n);
                }
                auto& out = i == 0 ? to_host : to_board;
                if ((p[i].revents & POLLOUT) && !out.empty()) {
                    size_t k = std::min(out.size(), sizeof buf);
                    std::copy(out.begin(), out.begin() + long(k), buf);
                    ssize_t w = ::write(p[i].fd, buf, k);
                    if (w > 0) out.erase(out.begin(), out.begin() + w);
                }
            }
        }
    }
};

// `hc11sim serve` on a device, paced both ways.
struct DeviceBoard {
    pid_t pid = -1;
    explicit DeviceBoard(const std::string& tty, int baud) {
        pid = fork();
        if (pid == 0) {
            std::string b = std::to_string(baud);
            execl(KVT_HC11SIM, KVT_HC11SIM, "serve", "--device", tty.c_str(), "--once", "--pace", "--fast",
                  "--baud", b.c_str(), "--log", "/dev/null", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~DeviceBoard() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

TEST(Wire, A32KSessionThroughAPseudoTerminalPairToAPacedBoard) {
    PtyPair pair;
    ASSERT_FALSE(pair.host_tty.empty());
    DeviceBoard board(pair.board_tty, 9600);
    TempDrive d;
    Host h;
    auto img = image(32768, 4);
    write_object(d, 0x2000, img);
    std::string err;
    auto line = emu::open_device_line(pair.host_tty, 9600, err);
    ASSERT_NE(line, nullptr) << err;
    h.e.rs.open(std::move(line), true);
    bool up = false;
    for (int i = 0; i < 20 && !up; ++i) up = h.e.handshake() == 1; // the board opens its end
    ASSERT_TRUE(up);
    // Each stream: $00 $01 hi lo, the bytes with every $00 doubled, $00 $FF.
    size_t wire = 8 + img.size() + size_t(std::count(img.begin(), img.end(), 0));
    auto t0 = Clock::now();
    round_trip(h, d, 0x2000, img, "PTY");
    double took = std::chrono::duration<double>(Clock::now() - t0).count();
    // Download, verify and upload each carry the stream once over the wire.
    RecordProperty("wire_time_ratio", std::to_string(took / (3.0 * double(wire) * 10 / 9600)));
    h.e.rs.close();
}

TEST(Wire, SpaceInTheMiddleOfALargeUploadThenACleanResynchronisation) {
    TempDrive d;
    Host h;
    ASSERT_TRUE(open_board(h, 9600, true));
    ASSERT_EQ(h.ask(0x04), 'Y');
    ASSERT_EQ(h.fill(0x2000, 0x3FFF, 0x5A), 'Y');
    h.keys.push_text("stop\r");
    h.keys.push_text(" ", h.keys.now_ms() + 1000); // an 8 KB upload takes 8.5 s at 9600 baud
    EXPECT_EQ(h.e.upload(), 1);
    EXPECT_TRUE(h.shows(" UPLOAD ABORTED")) << h.video.dump();
    EXPECT_EQ(h.e.breakflag, 1);
    std::string part = d.read("KV_CMD/STOP.SRC");
    EXPECT_EQ(part.rfind("        END"), part.size() - 11);
    EXPECT_LT(assemble(part).size(), 8192u);

    // What the main loop does on the next target error.
    h.e.rs.reset_link();
    ASSERT_EQ(h.e.handshake(), 1);
    h.e.breakflag = 0;
    for (uint8_t b : {0x40, 0x3F, 0xF0}) h.e.rs.rswrite(b); // dump 128 bytes from $3FF0
    std::vector<int> dump;
    for (int i = 0; i < 130; ++i) dump.push_back(h.e.read_com(1, 0));
    EXPECT_EQ(dump[0], 0x3F);
    EXPECT_EQ(dump[1], 0xF0);
    for (int i = 2; i < 18; ++i) EXPECT_EQ(dump[size_t(i)], 0x5A) << i;
    EXPECT_EQ(h.ask(0x01), 'Y');
}

// A relay between the host and a board on TCP that misbehaves once, after
// a given number of bytes in one direction: it stalls that direction, drops
// one byte and reports it lost as an RFC 2217 server whose UART overran
// would, changes one byte, or cuts both connections.
struct FaultRelay {
    enum class Fault { stall_up, stall_down, drop_down, flip_up, flip_down, cut_up };
    Fault fault;
    size_t at;                 // bytes passed in the fault's direction before it strikes
    int lfd = -1, port = 0;
    std::string target;        // host:port of the board
    std::thread th;
    std::atomic<bool> stop{false};
    static constexpr int stall_ms = 2500;

    FaultRelay(std::string to, Fault f, size_t at) : fault(f), at(at), target(std::move(to)) {
        lfd = listen_loopback(port);
        th = std::thread([this] { run(); });
    }
    ~FaultRelay() {
        stop = true;
        th.join();
        ::close(lfd);
    }
    void run() {
        int host = -1, brd = -1;
        if (!join_ends(lfd, target, stop, host, brd)) return;
        struct Dir {
            int from, to;
            size_t passed = 0;
            std::deque<uint8_t> q;
            Clock::time_point hold{};
        } up{host, brd, 0, {}, {}}, down{brd, host, 0, {}, {}};
        bool struck = false;
        while (!stop) {
            pollfd p[2] = {{host, POLLIN, 0}, {brd, POLLIN, 0}};
            ::poll(p, 2, 2);
            for (int i = 0; i < 2; ++i) {
                Dir& d = i == 0 ? up : down;
                const bool mine =
                    (i == 0) == (fault == Fault::stall_up || fault == Fault::flip_up || fault == Fault::cut_up);
                if (p[i].revents & (POLLIN | POLLHUP)) {
                    uint8_t buf[4096];
                    ssize_t n = ::read(d.from, buf, sizeof buf);
                    if (n <= 0) goto done;
                    for (ssize_t k = 0; k < n; ++k) {
                        if (mine && !struck && d.passed == at) {
                            struck = true;
                            if (fault == Fault::cut_up) goto done;
                            if (fault == Fault::drop_down) {
                                // NOTIFY-LINESTATE: overrun.
                                for (uint8_t b : {255, 250, 44, 106, 0x02, 255, 240}) d.q.push_back(b);
                                ++d.passed;
                                continue;
                            }
                            if (fault == Fault::flip_up || fault == Fault::flip_down) {
                                // Another data byte, never $00 or $FF: the framing stays whole.
                                uint8_t b = uint8_t(buf[k] ^ 0x10);
                                if (b == 0x00 || b == 0xFF) b = uint8_t(buf[k] ^ 0x20);
                                d.q.push_back(b);
                                ++d.passed;
                                continue;
                            }
                            d.hold = Clock::now() + std::chrono::milliseconds(stall_ms);
                        }
                        d.q.push_back(buf[k]);
                        ++d.passed;
                    }
                }
                if (!d.q.empty() && Clock::now() >= d.hold) {
                    std::vector<uint8_t> out(d.q.begin(), d.q.end());
                    if (::write(d.to, out.data(), out.size()) != ssize_t(out.size())) goto done;
                    d.q.clear();
                }
            }
        }
    done:
        ::close(host);
        ::close(brd);
    }
};

// The whole program through a relay that misbehaves once: whatever went
// wrong is said, no transfer it spoiled is called done, and (unless the
// line was cut) the next command works. The board answers the transfer
// check, so a changed byte is caught too.
TEST(Wire, FaultsOnTheLineAreReportedAndTheNextCommandWorks) {
    using F = FaultRelay::Fault;
    struct Case {
        const char* what;
        F fault;
        size_t at;
        const char* keys;        // at once
        const char* later;       // after the transfer (an upload's wait takes every key)
        std::vector<const char*> shown, absent;
        int rc;
    };
    const char* ok = " MEMORY CLEANED";
    const Case cases[] = {
        {"a stall in the download stream", F::stall_up, 400, "L", "C\r\x1b",
         {" NO RESPONSE FROM TARGET, LINK RE-SYNCHRONISED", ok}, {"IMG.OBJ DOWNLOADED", "BAD OR MISSING"}, 0},
        {"a stall in the upload stream", F::stall_down, 400, "LUSTALL\r", "C\r\x1b",
         {" NO RESPONSE FROM TARGET, STALL.SRC INCOMPLETE", ok},
         {"STALL.SRC UPLOADED", "BAD OR MISSING"}, 0},
        {"a byte of the upload lost", F::drop_down, 400, "LULOST\r", "C\r\x1b",
         {" 1 BYTES LOST ON THE LINE, LOST.SRC INCOMPLETE", ok},
         {"LOST.SRC UPLOADED", "BAD OR MISSING"}, 0},
        // The board checks transfers: a changed byte is found by the CRCs.
        {"a byte of the download changed", F::flip_up, 400, "L", "C\r\x1b",
         {" IMG.OBJ DOWNLOAD FAILED: 1 OF 8 CHUNKS DIFFER", ok}, {"IMG.OBJ DOWNLOADED", "BAD OR MISSING"}, 0},
        {"a byte of the upload changed", F::flip_down, 400, "LUFLIP\r", "C\r\x1b",
         {" FLIP.SRC INCOMPLETE: 1 OF 8 CHUNKS DIFFER", ok}, {"FLIP.SRC UPLOADED", "BAD OR MISSING"}, 0},
        {"the line cut during a download", F::cut_up, 400, "L", "",
         {" THE LINE TO THE TARGET IS CLOSED", " BAD OR MISSING TARGET RESPONSE"}, {"IMG.OBJ DOWNLOADED"}, 3},
    };
    std::vector<uint8_t> img = image(2048, 5);
    for (uint8_t& b : img) b = uint8_t(1 + b % 0xFE); // no $00 and no $FF: one wire byte each
    for (const Case& c : cases) {
        TempDrive d;
        write_object(d, 0x2000, img);
        ListeningBoard board(KVT_HC11SIM, "--pace --fast --baud 9600 --log /dev/null");
        ASSERT_FALSE(board.hostport().empty());
        int rc = -1;
        Host h;
        {
            FaultRelay relay(board.hostport(), c.fault, c.at);
            h.keys.push_text(c.keys);
            h.keys.push_text(c.later, 9000);
            emu::PortOpener open = [&](int, int baud, std::string& err) {
                return emu::open_rfc2217_line("127.0.0.1:" + std::to_string(relay.port), baud, err);
            };
            auto t0 = Clock::now();
            rc = emu::targlink(h.e, {"targlink", "C:\\IMG"}, open);
            if (c.fault == F::cut_up) {
                // The rest of the image (2 s on the wire) is not paced out
                // into a line that is gone.
                EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1500)) << c.what;
            }
        }
        EXPECT_EQ(rc, c.rc) << c.what;
        for (const char* t : c.shown) EXPECT_TRUE(h.shows(t)) << c.what << ": " << t << "\n" << h.video.dump();
        for (const char* t : c.absent) EXPECT_FALSE(h.shows(t)) << c.what << ": " << t << "\n" << h.video.dump();
        board.close();
    }
}

TEST(Wire, ADamagedBoardStateIsNamedOnceAndNoEarlierCopyIsOverwritten) {
    TempDrive d;
    std::string kv = d.host("KV_CMD");
    std::ofstream(kv + "/BOARD1.STA") << "not a state file\n";
    std::ofstream(kv + "/BOARD1.STA.bad") << "an older copy\n";
    setenv("KVT_COM1", "sim", 1);
    setenv("KVT_HC11SIM", KVT_HC11SIM, 1);
    setenv("KVT_HC11SIM_ARGS", "--fast", 1);
    Host h;
    std::string err;
    auto l = emu::open_port(0, 9600, kv, "/nonexistent/targlink", err);
    ASSERT_NE(l, nullptr) << err;
    h.e.rs.open(std::move(l), true);
    ASSERT_EQ(h.e.handshake(), 1);
    EXPECT_EQ(h.e.rs.line->notice(), "BOARD1.STA DAMAGED: KEPT AS BOARD1.STA.bad.1, BOARD STARTED FRESH");
    EXPECT_EQ(h.e.rs.line->notice(), "") << "once";
    EXPECT_EQ(d.read("KV_CMD/BOARD1.STA.bad"), "an older copy\n");
    EXPECT_EQ(d.read("KV_CMD/BOARD1.STA.bad.1"), "not a state file\n");
    h.e.rs.close();
}

} // namespace
} // namespace kvt::test
