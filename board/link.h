// Transports of the board's serial line, all on file descriptors: a TCP
// connection or standard input/output framed as RFC 2217, or a host serial
// device (a UART or a pseudo-terminal) in raw mode, where a break arrives as
// the PARMRK sequence $FF $00 $00 and a data byte $FF as $FF $FF.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "board/port.h"
#include "board/rfc2217.h"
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
};

// Listens on "HOST:PORT" (IPv4; port 0 picks one). Returns the socket or
// -1 with a message; `bound_port` receives the port in use.
int listen_tcp(const std::string& hostport, int& bound_port, std::string& err);
// Waits for a connection; -1 on error.
int accept_tcp(int listen_fd);
} // namespace kvt::board
