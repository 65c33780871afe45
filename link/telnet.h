// Telnet with the COM-PORT-OPTION (RFC 2217): the numbers of both ends of a
// serial line carried over a byte stream, the framing of data (IAC doubled)
// and of subnegotiations, and the one decoder of a received stream. The
// board's server and TARGLINK's client differ only in what they do with a
// decoded option, command or subnegotiation: each hands the decoder a sink
// of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvt::telnet {

// Telnet commands (after IAC).
constexpr uint8_t se = 240, nop = 241, brk = 243, sb = 250, will = 251, wont = 252, do_ = 253,
                  dont = 254, iac = 255;
// Options.
constexpr uint8_t opt_binary = 0, opt_sga = 3, opt_comport = 44;
// COM-PORT-OPTION sub-commands, client to server; the server's answer or
// notification carries the same number plus `server`.
constexpr uint8_t cpo_signature = 0, cpo_baudrate = 1, cpo_datasize = 2, cpo_parity = 3,
                  cpo_stopsize = 4, cpo_control = 5, cpo_linestate = 6, cpo_modemstate = 7,
                  cpo_suspend = 8, cpo_resume = 9, cpo_linemask = 10, cpo_modemmask = 11,
                  cpo_purge = 12;
constexpr uint8_t server = 100;
// Values of SET-PARITY, SET-STOPSIZE and SET-CONTROL.
constexpr uint8_t parity_none = 1, stop_one = 1;
constexpr uint8_t ctl_noflow = 1, ctl_break_query = 4, ctl_break_on = 5, ctl_break_off = 6;
// SET-CONTROL of the modem lines: DTR on/off, RTS on/off.
constexpr uint8_t ctl_dtr_on = 8, ctl_dtr_off = 9, ctl_rts_on = 11, ctl_rts_off = 12;
// Bits of a NOTIFY-LINESTATE (and of SET-LINESTATE-MASK); `linestate_lost`
// is every error by which a received byte was lost or damaged.
constexpr uint8_t linestate_overrun = 0x02, linestate_parity = 0x04, linestate_framing = 0x08;
constexpr uint8_t linestate_lost = linestate_overrun | linestate_parity | linestate_framing;
// Longest subnegotiation body kept; the rest of a longer one is dropped.
constexpr size_t max_subneg = 256;

// Data for the stream: every IAC doubled.
inline void encode(uint8_t c, std::vector<uint8_t>& out) {
    out.push_back(c);
    if (c == iac) out.push_back(iac);
}
inline void encode(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < n; ++i) encode(p[i], out);
}

// IAC SB COM-PORT-OPTION `code` value IAC SE, the value's IACs doubled.
inline void subneg(std::vector<uint8_t>& out, uint8_t code, const uint8_t* v, size_t n) {
    for (uint8_t c : {iac, sb, opt_comport, code}) out.push_back(c);
    encode(v, n, out);
    out.push_back(iac);
    out.push_back(se);
}

// IAC `verb` `opt`.
inline void negotiate(std::vector<uint8_t>& out, uint8_t verb, uint8_t opt) {
    out.push_back(iac);
    out.push_back(verb);
    out.push_back(opt);
}

// The receiving side of a stream. The sink has
//   void data(uint8_t c);                            a data byte
//   void command(uint8_t c);                         IAC c for any other c (BRK, NOP, ...)
//   void option(uint8_t verb, uint8_t opt);          IAC WILL/WONT/DO/DONT opt
//   void subneg(const std::vector<uint8_t>& body);   IAC SB body IAC SE, IACs undoubled
// A subnegotiation ends at IAC SE, or at IAC and any byte but IAC (a broken
// one: what was read is taken), so a lost SE loses no data after it.
class Decoder {
public:
    template <class Sink> void decode(const uint8_t* p, size_t n, Sink& sink) {
        for (size_t i = 0; i < n; ++i) {
            uint8_t c = p[i];
            switch (st_) {
            case St::data:
                if (c == iac) st_ = St::iac;
                else sink.data(c);
                break;
            case St::iac:
                st_ = St::data;
                if (c == iac) {
                    sink.data(iac);
                } else if (c == sb) {
                    sb_.clear();
                    st_ = St::sb;
                } else if (c >= will && c <= dont) {
                    verb_ = c;
                    st_ = St::verb;
                } else {
                    sink.command(c);
                }
                break;
            case St::verb:
                st_ = St::data;
                sink.option(verb_, c);
                break;
            case St::sb:
                if (c == iac) st_ = St::sb_iac;
                else if (sb_.size() < max_subneg) sb_.push_back(c);
                break;
            case St::sb_iac:
                if (c == iac) {
                    if (sb_.size() < max_subneg) sb_.push_back(iac);
                    st_ = St::sb;
                } else {
                    st_ = St::data;
                    sink.subneg(sb_);
                }
                break;
            }
        }
    }

private:
    enum class St : uint8_t { data, iac, verb, sb, sb_iac };
    St st_ = St::data;         // where in a Telnet sequence the stream stands
    uint8_t verb_ = 0;         // WILL/WONT/DO/DONT awaiting its option byte
    std::vector<uint8_t> sb_;  // body of the subnegotiation being read
};

} // namespace kvt::telnet
