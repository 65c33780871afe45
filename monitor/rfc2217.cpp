// Telnet option negotiation and COM-PORT-OPTION handling on the board's side.
#include "monitor/rfc2217.h"

namespace kvt::board {

using namespace telnet;

namespace {

// Options the board agrees to, in either direction.
bool supported(uint8_t opt) { return opt == opt_binary || opt == opt_sga || opt == opt_comport; }

} // namespace

std::vector<uint8_t> Rfc2217Server::greeting() {
    std::vector<uint8_t> g;
    for (uint8_t opt : {opt_binary, opt_sga}) {
        negotiate(g, will, opt);
        us_[opt] = true;
        negotiate(g, do_, opt);
        him_[opt] = true;
    }
    negotiate(g, do_, opt_comport);
    him_[opt_comport] = true;
    return g;
}

// Answers a WILL/WONT/DO/DONT only when the option's state changes, so two
// ends that both follow this rule never loop.
void Rfc2217Server::option(uint8_t v, uint8_t opt, std::vector<uint8_t>& reply) {
    switch (v) {
    case will:
        if (!supported(opt)) negotiate(reply, dont, opt);
        else if (!him_[opt]) { him_[opt] = true; negotiate(reply, do_, opt); }
        break;
    case wont:
        if (him_[opt]) { him_[opt] = false; negotiate(reply, dont, opt); }
        break;
    case do_:
        if (!supported(opt)) negotiate(reply, wont, opt);
        else if (!us_[opt]) { us_[opt] = true; negotiate(reply, will, opt); }
        break;
    case dont:
        if (us_[opt]) { us_[opt] = false; negotiate(reply, wont, opt); }
        break;
    }
    comport_ = him_[opt_comport] || us_[opt_comport];
}

void Rfc2217Server::answer(uint8_t code, const uint8_t* v, size_t n, std::vector<uint8_t>& reply) {
    telnet::subneg(reply, uint8_t(code + server), v, n);
}

void Rfc2217Server::subneg(const std::vector<uint8_t>& body, std::vector<LineItem>& out,
                           std::vector<uint8_t>& reply) {
    if (body.size() < 2 || body[0] != opt_comport) return; // other options: ignored
    uint8_t code = body[1];
    const uint8_t* v = body.data() + 2;
    size_t n = body.size() - 2;
    uint8_t one = n ? v[0] : 0;
    switch (code) {
    case cpo_signature:
        if (n == 0) {
            static constexpr char sig[] = "hc11sim 68HC11 board";
            answer(code, reinterpret_cast<const uint8_t*>(sig), sizeof sig - 1, reply);
        } else {
            signature_.assign(reinterpret_cast<const char*>(v), n);
        }
        break;
    case cpo_baudrate: {
        if (n >= 4) {
            uint32_t b = uint32_t(v[0]) << 24 | uint32_t(v[1]) << 16 | uint32_t(v[2]) << 8 | v[3];
            if (b >= 50 && b <= 4000000 && !locked_) baud_ = b; // 0 asks for the speed in use
        }
        uint8_t be[4] = {uint8_t(baud_ >> 24), uint8_t(baud_ >> 16), uint8_t(baud_ >> 8), uint8_t(baud_)};
        answer(code, be, 4, reply);
        break;
    }
    case cpo_datasize: { uint8_t d = 8; answer(code, &d, 1, reply); break; }
    case cpo_parity: { uint8_t p = 1; answer(code, &p, 1, reply); break; }  // NONE
    case cpo_stopsize: { uint8_t s = 1; answer(code, &s, 1, reply); break; } // 1 bit
    case cpo_control: {
        uint8_t a = one;
        if (one == ctl_break_on || one == ctl_break_off) {
            bool on = one == ctl_break_on;
            if (on != break_on_) out.push_back({on ? LineEvent::break_on : LineEvent::break_off, 0});
            break_on_ = on;
        } else if (one == ctl_break_query) {
            a = break_on_ ? ctl_break_on : ctl_break_off;
        } else if (one == ctl_dtr_on || one == ctl_dtr_off || one == ctl_rts_on || one == ctl_rts_off) {
            out.push_back({LineEvent::modem, one});
        } else if (one <= 3) {
            a = 2; // outbound flow: the board obeys XON/XOFF
        } else if (one == 7) {
            a = 8; // DTR on
        } else if (one == 10) {
            a = 11; // RTS on
        } else if (one >= 13 && one <= 16) {
            a = 14; // inbound flow: the board never throttles the host
        }
        answer(code, &a, 1, reply);
        break;
    }
    case cpo_suspend: out.push_back({LineEvent::suspend, 0}); break;
    case cpo_resume: out.push_back({LineEvent::resume, 0}); break;
    case cpo_linemask:
    case cpo_modemmask:
    case cpo_purge: answer(code, &one, 1, reply); break;
    default: break; // notifications travel the other way; anything else is ignored
    }
}

// What the decoder finds, as the board takes it.
struct Rfc2217Server::Sink {
    Rfc2217Server& s;
    std::vector<LineItem>& out;
    std::vector<uint8_t>& reply;
    void data(uint8_t c) { out.push_back({LineEvent::data, c}); }
    void command(uint8_t c) {
        if (c != brk) return; // NOP, GA, SE out of place and the rest: nothing to do
        out.push_back({LineEvent::break_on, 0});
        out.push_back({LineEvent::break_off, 0});
    }
    void option(uint8_t verb, uint8_t opt) { s.option(verb, opt, reply); }
    void subneg(const std::vector<uint8_t>& body) { s.subneg(body, out, reply); }
};

void Rfc2217Server::decode(const uint8_t* p, size_t n, std::vector<LineItem>& out,
                           std::vector<uint8_t>& reply) {
    Sink sink{*this, out, reply};
    dec_.decode(p, n, sink);
}

} // namespace kvt::board
