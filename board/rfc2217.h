// The board's end of a Telnet COM-PORT-OPTION link (RFC 2217), as a pure
// byte codec: raw bytes from the network go in, data bytes and line events
// come out, and the answers the server owes the client (option negotiation,
// acknowledgements of the serial settings) are queued for sending.
//
// The board's UART runs 8 data bits, no parity, 1 stop bit whatever the
// client asks; the baud rate follows the client (it only matters for
// pacing). IAC ($FF) is doubled on the way out and undoubled on the way in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvt::board {

// What a decoded byte of the link means to the board.
enum class LineEvent : uint8_t {
    data,      // one data byte
    break_on,  // the client put a break on the line
    break_off, // the break ended
    suspend,   // the client asks the board to stop sending (FLOWCONTROL-SUSPEND)
    resume,    // and to go on (FLOWCONTROL-RESUME)
};

struct LineItem {
    LineEvent ev = LineEvent::data; // what happened
    uint8_t byte = 0;               // the data byte for LineEvent::data
};

namespace telnet {
constexpr uint8_t se = 240, nop = 241, brk = 243, sb = 250, will = 251, wont = 252,
                  do_ = 253, dont = 254, iac = 255;
constexpr uint8_t opt_binary = 0, opt_sga = 3, opt_comport = 44;
// COM-PORT-OPTION sub-commands, client to server; the server answers +100.
constexpr uint8_t cpo_signature = 0, cpo_baudrate = 1, cpo_datasize = 2, cpo_parity = 3,
                  cpo_stopsize = 4, cpo_control = 5, cpo_linestate = 6, cpo_modemstate = 7,
                  cpo_suspend = 8, cpo_resume = 9, cpo_linemask = 10, cpo_modemmask = 11,
                  cpo_purge = 12;
constexpr uint8_t ctl_break_query = 4, ctl_break_on = 5, ctl_break_off = 6;
} // namespace telnet

class Rfc2217Server {
public:
    explicit Rfc2217Server(uint32_t baud = 9600) : baud_(baud) {}

    // Bytes to send at the start of a session: the options the board offers.
    std::vector<uint8_t> greeting();
    // Decodes raw input; appends data and events to `out` and any answers
    // owed to the client to `reply` (send them before further data).
    void decode(const uint8_t* p, size_t n, std::vector<LineItem>& out, std::vector<uint8_t>& reply);
    // Frames data for the network: every $FF doubled.
    static void encode(const uint8_t* p, size_t n, std::vector<uint8_t>& out);

    uint32_t baud() const { return baud_; }        // line speed in use, bits/s
    bool comport() const { return comport_; }      // the client enabled COM-PORT-OPTION
    bool break_state() const { return break_on_; } // a break is on the line
    const std::string& signature() const { return signature_; } // client's, if sent

private:
    void option(uint8_t verb, uint8_t opt, std::vector<uint8_t>& reply);
    void subneg(std::vector<LineItem>& out, std::vector<uint8_t>& reply);
    void answer(uint8_t code, const uint8_t* v, size_t n, std::vector<uint8_t>& reply);

    enum class St : uint8_t { data, iac, verb, sb, sb_iac };
    St st_ = St::data;           // decoder state
    uint8_t verb_ = 0;           // WILL/WONT/DO/DONT awaiting its option byte
    std::vector<uint8_t> sbbuf_; // body of the subnegotiation being read
    uint32_t baud_;              // bits per second
    bool comport_ = false;       // COM-PORT-OPTION agreed
    bool break_on_ = false;      // break currently on
    bool us_[256] = {};          // options the board has agreed to do (WILL sent)
    bool him_[256] = {};         // options the client has agreed to do (DO sent)
    std::string signature_;      // the client's signature text
};

} // namespace kvt::board
