// A scripted target for the emulator front-end: a fake clock that advances
// only when the program waits, and a peer on the serial line that records
// every byte (and break) the host sends and answers given bytes a given time
// after the bytes it expects have all arrived.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/window11.h"
#include "emulator/serial.h"
#include "emulator/xemul_11.h"
#include "platform/dospath.h"
#include "tests/common/scratch.h"

namespace kvt::test {

constexpr int BRK = 0x100; // a break in the record of what the host sent

struct FakeClock : emu::LinkClock {
    uint64_t now = 0;            // milliseconds
    emu::Rs* rs = nullptr;       // pumped whenever time passes
    uint32_t ticks() override { return uint32_t(now * 1193182ull / 65536000ull); }
    void delay(unsigned ms) override {
        for (unsigned i = 0; i < ms; ++i) step();
    }
    void idle() override { step(); }
    void step() {
        ++now;
        if (rs) rs->pump(0);
    }
};

struct Peer {
    struct Rule {
        std::vector<int> expect;     // what the host sends (BRK for a break)
        std::vector<uint8_t> reply;  // answered after it
        unsigned delay_ms;           // that long after the last expected byte
    };
    FakeClock* clock = nullptr;
    std::vector<int> sent;           // everything the host sent
    std::deque<Rule> rules;
    size_t matched = 0;              // bytes of sent accounted for by fired rules
    struct Due { uint64_t at; uint8_t c; };
    std::deque<Due> due;
    bool closed = false;

    void on(std::vector<int> expect, std::vector<uint8_t> reply, unsigned delay_ms = 2) {
        rules.push_back({std::move(expect), std::move(reply), delay_ms});
    }
    void record(int c) {
        sent.push_back(c);
        while (!rules.empty() && sent.size() - matched >= rules.front().expect.size()) {
            Rule r = rules.front();
            rules.pop_front();
            matched += r.expect.size();
            uint64_t t = clock->now + r.delay_ms;
            for (uint8_t b : r.reply) due.push_back({t, b});
        }
    }
};

// The line end of the peer (the Rs owns it; the test keeps the Peer).
struct PeerLine : emu::Line {
    explicit PeerLine(Peer& p) : p(p) {}
    Peer& p;
    bool send(uint8_t c) override {
        p.record(c);
        return true;
    }
    void set_break(bool on) override {
        if (on) p.record(BRK);
    }
    // Bytes already due wait in the transport: emptying the ring drops them.
    void discard() override {
        while (!p.due.empty() && p.due.front().at <= p.clock->now) p.due.pop_front();
    }
    // Hands over no more than asked for: the rest waits, as in a transport.
    bool receive(std::vector<emu::RxByte>& out, int, size_t max) override {
        for (; max > 0 && !p.due.empty() && p.due.front().at <= p.clock->now; --max) {
            out.push_back({p.due.front().c, false});
            p.due.pop_front();
        }
        return !p.closed;
    }
};

// A C: drive on a fresh temporary directory with its KV_CMD.
struct TempDrive : kvt::test::ScratchDrive {
    TempDrive() : ScratchDrive("kvt-emu") { mkdir("KV_CMD"); }
};

// Scripted keys, each typed at a time of the fake clock (a key typed later
// is not waiting before then), keeping the screen as it was at every wait
// for a key. When the keys run out, input has ended.
struct SnapKeys : Keyboard {
    const Video* video = nullptr;
    FakeClock* clock = nullptr;
    std::vector<std::string> screens;
    struct Key { uint64_t at; uint16_t code; };
    std::deque<Key> q;

    void push(uint16_t k, uint64_t at = 0) { q.push_back({at, k}); }
    void push_text(const char* s, uint64_t at = 0) {
        while (*s) push(static_cast<uint8_t>(*s++), at);
    }
    size_t pending() const { return q.size(); }
    bool key_waiting() override { return !q.empty() && q.front().at <= clock->now; }
    uint16_t wait_key() override {
        if (video) screens.push_back(video->dump());
        if (q.empty()) input_ended();
        while (q.front().at > clock->now) clock->step();
        uint16_t k = q.front().code;
        q.pop_front();
        return k;
    }
};

// The emulator on a headless screen, a scripted keyboard and a scripted target.
struct Rig {
    Video video;
    SnapKeys keys;
    Console con{video, keys, Variant::emulator};
    FakeClock clock;
    Peer peer;
    emu::Emul e{con, clock};

    Rig() {
        keys.on_input_end([] { throw std::runtime_error("keyboard script ran out"); });
        keys.video = &video;
        keys.clock = &clock;
        clock.rs = &e.rs;
        peer.clock = &clock;
        e.threaded = false;
        con.clmin = con.msgtop = 1;
        con.clmax = 23;
        con.locate(1, 12); // below room for menus and windows
        // A scripted target answers only what its script says: it stands
        // for one already probed and found without the checked transfers.
        e.ext = emu::Ext::absent;
    }
    void connect() { e.rs.open(std::make_unique<PeerLine>(peer), false); }
    // The whole program with the scripted line as every port.
    emu::PortOpener opener() {
        return [this](int, int, std::string&) -> std::unique_ptr<emu::Line> {
            return std::make_unique<PeerLine>(peer);
        };
    }
    void type(const char* s, uint64_t at = 0) { keys.push_text(s, at); }
    bool shows(const std::string& text) const { return video.dump().find(text) != std::string::npos; }
    // The text was on the screen at some wait for a key, or is now.
    bool seen(const std::string& text) const {
        for (const std::string& s : keys.screens)
            if (s.find(text) != std::string::npos) return true;
        return shows(text);
    }
    bool has_row(const std::string& text) const {
        for (int r = 1; r <= video.rows(); ++r)
            if (row(r) == text) return true;
        return false;
    }
    std::string row(int r) const {
        std::string s = video.row_text(r - 1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        return s;
    }
};

struct Block {
    uint16_t adr;
    std::vector<uint8_t> code;
    int count = -1; // table count when it differs from code.size()
};

// An object file: table offset, the code of every block, the ORG table.
inline std::string objfile(const std::vector<Block>& blocks, size_t cut = 0) {
    std::string code, table;
    for (const Block& b : blocks) {
        code.append(b.code.begin(), b.code.end());
        uint16_t n = b.count >= 0 ? uint16_t(b.count) : uint16_t(b.code.size());
        table += char(b.adr & 0xFF);
        table += char(b.adr >> 8);
        table += char(n & 0xFF);
        table += char(n >> 8);
    }
    uint32_t off = uint32_t(4 + code.size());
    std::string f;
    for (int i = 0; i < 4; ++i) f += char(off >> (8 * i));
    f += code + table;
    if (cut) f.resize(f.size() - cut);
    return f;
}

inline std::vector<int> bytes(std::initializer_list<int> l) { return std::vector<int>(l); }

// An 23-byte context reply: 'Y', the record, and the answer to $32 is sent separately.
inline std::vector<uint8_t> context_reply(uint16_t pc, uint16_t sp = 0x01FF, uint8_t hbk_rw = 0x80,
                                          uint16_t hbk = 0xFFFF, uint8_t dat = 0, uint8_t t = 0) {
    return {'Y',        uint8_t(pc >> 8), uint8_t(pc), uint8_t(sp >> 8), uint8_t(sp), 0x00, 0x00,
            0x10,       0x00,             0x12,        0x34,             0xD0,        0xFF, 0x00,
            0x01,       t,                0x00,        0x01,             0x01,        0x01,
            uint8_t(hbk >> 8), uint8_t(hbk), dat, hbk_rw};
}

// A dump reply ($40): the address, then `code`, then NOPs ($01) up to 128 bytes.
inline std::vector<uint8_t> dump_reply(uint16_t adr, std::vector<uint8_t> code = {}) {
    std::vector<uint8_t> d = {uint8_t(adr >> 8), uint8_t(adr)};
    code.resize(128, 0x01);
    d.insert(d.end(), code.begin(), code.end());
    return d;
}

} // namespace kvt::test
