// Transports of the board's serial line, all on file descriptors: a TCP
// connection or standard input/output framed as RFC 2217, or a host serial
// device (a UART or a pseudo-terminal) in raw mode, where a break arrives as
// the PARMRK sequence $FF $00 $00 and a data byte $FF as $FF $FF.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "monitor/port.h"
#include "monitor/rfc2217.h"
#include "link/pacer.h"
#include "link/parmrk.h"

namespace kvt::board {

enum class Framing : uint8_t {
    rfc2217, // Telnet with COM-PORT-OPTION
    tty,     // raw device bytes with PARMRK marks
};

class FdLink : public Port {
public:
    // Reads `in_fd`, writes `out_fd` (the same for a socket or a device).
    // Takes ownership of fds listed as owned. `baud` is the starting line
    // speed (RFC 2217 clients may change it).
    FdLink(int in_fd, int out_fd, Framing f, uint32_t baud, bool own_fds);
    ~FdLink() override;
    FdLink(const FdLink&) = delete;
    FdLink& operator=(const FdLink&) = delete;

    Rx get(int timeout_ms) override;
    bool send(const uint8_t* p, size_t n, bool flow) override;
    RxKind watch(int ms) override;

    // Both directions at the line speed in use: received bytes are taken
    // one per character time, replies go out one per character time.
    void set_pace(bool on) { pace_ = on; }
    bool closed() const { return closed_; }
    uint32_t baud() const; // line speed in use, bits/s
    // The line's speed is set by the board (RFC 2217 clients are told it).
    void lock_baud(uint32_t b) { telnet_.lock_baud(b); tty_baud_ = b; }
    // Writes out whatever is still queued (negotiation answers), up to `ms`.
    void drain(int ms);
    // Closes the link once nothing has been read from the host for `ms`
    // (0: never); idle_closed() then tells why it closed.
    void set_idle_limit(int64_t ms) { idle_limit_us_ = ms * 1000; last_rx_us_ = now_us(); }
    bool idle_closed() const { return idle_closed_; }
    // The board's reset is wired to a modem line: `on` is the SET-CONTROL
    // value that asserts it (telnet::ctl_dtr_on or ctl_rts_on; 0: none).
    // Taking the line off again ends a reset pulse: what the host sent
    // before it is dropped, and take_reset() is true once.
    void set_reset_line(uint8_t on) { reset_on_ = on; }
    bool take_reset() { return std::exchange(reset_due_, false); }
    // Bytes held for the board at most: beyond them the board stops reading
    // (the host's further bytes wait in the transport), except while a
    // program runs, when data bytes beyond them are dropped as an overrun
    // drops them and only a break is still looked for.
    static constexpr size_t rx_held_max = 256 * 1024; // more than any image stream, IAC and $00 doubled
    void set_rx_held(size_t n) { rx_held_ = n; } // a smaller bound (a line the chip reads at its rate)
    // Waits up to `ms` for the line, taking in what the bound leaves room
    // for (unlike watch(), which reads through for a break).
    void idle(int ms) { pump(ms); }
    // Framed bytes waiting to go out at most before the board stops reading
    // (what the host sends may owe it answers).
    static constexpr size_t tx_held_max = 64 * 1024;

private:
    bool pump(int timeout_ms); // one poll round; false when nothing happened
    int64_t byte_ns() const;   // one character time (10 bits) at the line speed
    void enqueue(const LineItem& it);
    void tty_items(const uint8_t* p, size_t n, std::vector<LineItem>& items); // PARMRK input
    bool write_all(const uint8_t* p, size_t n); // queue framed bytes, flush them

    int in_, out_;              // descriptors
    bool own_;                  // close them at the end
    Framing framing_;
    Rfc2217Server telnet_;      // codec for Framing::rfc2217
    link::ParmrkDecoder parmrk_; // codec for Framing::tty
    uint32_t tty_baud_;         // line speed of a device
    std::deque<Rx> inq_;        // received, not yet taken
    std::vector<uint8_t> out_buf_; // framed bytes waiting for the descriptor
    size_t out_pos_ = 0;        // first unsent byte of out_buf_
    bool closed_ = false;       // end of input or a write failed
    bool flow_ = false;         // a flow-controlled reply is going out
    bool paused_ = false;       // the host said XOFF (or SUSPEND)
    bool broke_ = false;        // a break arrived during the reply
    bool pace_ = false;         // hold each byte for its time on the line
    link::Pacer tx_pace_;       // pacing of what the board sends
    link::Pacer rx_pace_;       // pacing of what the board takes
    bool watching_ = false;     // watch() is looking for a break
    size_t rx_held_ = rx_held_max; // received items held at most
    int64_t idle_limit_us_ = 0; // close after this long without input (0 never)
    int64_t last_rx_us_ = 0;    // when input last arrived, microseconds
    bool idle_closed_ = false;  // closed by the idle limit
    uint8_t reset_on_ = 0;      // SET-CONTROL value that asserts the reset line (0: none)
    bool reset_held_ = false;   // the reset line is asserted
    bool reset_due_ = false;    // a reset pulse ended, not yet taken
};

// Listens on "HOST:PORT" (IPv4; port 0 picks one). Returns the socket or
// -1 with a message; `bound_port` receives the port in use.
int listen_tcp(const std::string& hostport, int& bound_port, std::string& err);
// Waits for a connection; -1 on error. The connection has TCP keep-alive
// on (first probe after keepalive_idle_s, then every keepalive_interval_s,
// given up after keepalive_count unanswered probes), so a peer that
// vanished without closing is noticed.
int accept_tcp(int listen_fd);
constexpr int keepalive_idle_s = 60, keepalive_interval_s = 10, keepalive_count = 6;

} // namespace kvt::board
