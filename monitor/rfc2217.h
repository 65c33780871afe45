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

#include "link/telnet.h"

namespace kvt::board {

// What a decoded byte of the link means to the board.
enum class LineEvent : uint8_t {
    data,      // one data byte
    break_on,  // the client put a break on the line
    break_off, // the break ended
    suspend,   // the client asks the board to stop sending (FLOWCONTROL-SUSPEND)
    resume,    // and to go on (FLOWCONTROL-RESUME)
    modem,     // the client set DTR or RTS: the SET-CONTROL value in `byte`
};

struct LineItem {
    LineEvent ev = LineEvent::data; // what happened
    uint8_t byte = 0;               // the data byte (LineEvent::data), the control value (modem)
};

class Rfc2217Server {
public:
    explicit Rfc2217Server(uint32_t baud = 9600) : baud_(baud) {}

    // Bytes to send at the start of a session: the options the board offers.
    std::vector<uint8_t> greeting();
    // Decodes raw input; appends data and events to `out` and any answers
    // owed to the client to `reply` (send them before further data).
    void decode(const uint8_t* p, size_t n, std::vector<LineItem>& out, std::vector<uint8_t>& reply);
    // Frames data for the network: every $FF doubled.
    static void encode(const uint8_t* p, size_t n, std::vector<uint8_t>& out) { telnet::encode(p, n, out); }

    uint32_t baud() const { return baud_; }        // line speed in use, bits/s
    // Fixes the speed: SET-BAUDRATE is then answered with it whatever the
    // client asks (a line whose rate the board's own UART sets).
    void lock_baud(uint32_t b) { baud_ = b; locked_ = true; }
    bool comport() const { return comport_; }      // the client enabled COM-PORT-OPTION
    const std::string& signature() const { return signature_; } // client's, if sent

private:
    struct Sink;
    void option(uint8_t verb, uint8_t opt, std::vector<uint8_t>& reply);
    void subneg(const std::vector<uint8_t>& body, std::vector<LineItem>& out, std::vector<uint8_t>& reply);
    void answer(uint8_t code, const uint8_t* v, size_t n, std::vector<uint8_t>& reply);

    telnet::Decoder dec_;        // the received stream's Telnet framing
    uint32_t baud_;              // bits per second
    bool locked_ = false;        // the speed is the board's, not the client's
    bool comport_ = false;       // COM-PORT-OPTION agreed
    bool break_on_ = false;      // break currently on
    bool us_[256] = {};          // options the board has agreed to do (WILL sent)
    bool him_[256] = {};         // options the client has agreed to do (DO sent)
    std::string signature_;      // the client's signature text
};

} // namespace kvt::board
