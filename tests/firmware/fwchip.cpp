// The firmware on the simulated chip, for the tests (see fwchip.h).
#include "tests/firmware/fwchip.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "monitor/fwserve.h"

namespace kvt::test {

board::BoardConfig FwChip::config() {
    board::BoardConfig c;
    c.map = board::firmware_map();
    return c;
}

FwChip::FwChip(board::BoardConfig cfg, int tcnt_skew, const char* image) : m(cfg) {
    m.tcnt_skew = tcnt_skew;
    std::ifstream in(image, std::ios::binary);
    std::vector<uint8_t> obj((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string err;
    if (obj.empty() || !board::load_image(m, obj, err)) throw std::runtime_error(std::string("no firmware image ") + image);
    m.reset(board::Source::reset);
    run(20000);
}

void FwChip::run(uint64_t cycles) {
    board::RunLimits lim;
    lim.cycles = cycles;
    lim.stop_on_violation = false;
    lim.stop_on_stop = false;
    uint64_t end = m.cycles() + cycles;
    while (m.cycles() < end) {
        lim.cycles = end - m.cycles();
        m.run(lim);
    }
    out.insert(out.end(), m.sci_out.begin(), m.sci_out.end());
    m.sci_out.clear();
}

void FwChip::send(const Bytes& b) {
    for (uint8_t c : b) {
        board::Stimulus s;
        s.at = m.cycles();
        s.kind = board::StimKind::sci_rx;
        s.value = c;
        m.add_stimulus(s);
    }
}

void FwChip::brk() {
    board::Stimulus s;
    s.at = m.cycles();
    s.kind = board::StimKind::sci_break;
    m.add_stimulus(s);
}

Bytes FwChip::take(size_t n, uint64_t limit) {
    uint64_t end = m.cycles() + limit;
    while (out.size() < n && m.cycles() < end) run(char_cycles);
    size_t k = out.size() < n ? out.size() : n;
    Bytes r(out.begin(), out.begin() + long(k));
    out.erase(out.begin(), out.begin() + long(k));
    return r;
}

bool FwChip::quiet(uint64_t cycles) {
    run(cycles);
    return out.empty();
}

Bytes FwChip::ask(const Bytes& cmd, size_t n, uint64_t limit) {
    send(cmd);
    return take(n, limit);
}

Bytes FwChip::context(const Bytes& cmd) {
    Bytes r = ask(cmd, 24);
    if (r.size() != 24 || r[0] != 'Y') return {};
    Bytes t = ask({0x32}, 1);
    if (t != Bytes{0x00}) return {};
    return Bytes(r.begin() + 1, r.end());
}

Bytes image_stream(const std::vector<std::pair<uint16_t, Bytes>>& blocks) {
    Bytes s;
    for (const auto& [adr, bytes] : blocks) {
        s.insert(s.end(), {0x00, 0x01, uint8_t(adr >> 8), uint8_t(adr)});
        for (uint8_t b : bytes) {
            s.push_back(b);
            if (b == 0x00) s.push_back(0x00);
        }
    }
    s.insert(s.end(), {0x00, 0xFF});
    return s;
}

bool FwChip::download(const std::vector<std::pair<uint16_t, Bytes>>& blocks) {
    if (ask({0x05}, 1) != Bytes{'Y'}) return false;
    Bytes s = image_stream(blocks);
    send(s);
    return take(1, second + s.size() * char_cycles) == Bytes{'Y'};
}

} // namespace kvt::test
