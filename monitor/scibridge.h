// The simulated chip's SCI on a host terminal: a pseudo-terminal (optionally
// reached through a symbolic link), a TCP port the board listens on, or a
// TCP connection the board makes. Bytes the program sends leave as the SCI
// finishes them; bytes from outside reach the receiver one character time
// apart at the baud rate the program set, so a byte the program does not
// read in time overruns as on the chip.
//
// The bridge is pumped between slices of a run; nothing of it is in the
// interpreter's loop.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "chip/cpu.h"

namespace kvt::board {

class SciBridge {
public:
    SciBridge() = default;
    ~SciBridge();
    SciBridge(const SciBridge&) = delete;
    SciBridge& operator=(const SciBridge&) = delete;

    // Opens "pty", "pty:LINK", "tcp:HOST:PORT" or "connect:HOST:PORT".
    // False with a message when the text names none of these or the endpoint cannot be
    // made. A LINK that exists is replaced only when it is a symbolic link
    // to a pseudo-terminal (one an earlier board left); anything else there
    // is refused.
    bool open(const std::string& spec, std::string& err);
    // Where the SCI is, for the user: "/dev/pts/5", "/dev/pts/5 (LINK)",
    // "tcp 127.0.0.1:4000", "connected to HOST:PORT".
    const std::string& where() const { return where_; }

    // Sends the chip's new SCI output (from `sent` on in m.sci_out, which is
    // moved past it), takes what arrived as far as the line carries it by
    // now, and accepts a TCP client. Never blocks.
    void pump(Mcu& m, size_t& sent);

    // Waits up to `ms` for the output not yet taken by the peer to leave.
    void flush(int ms);

    // For a pseudo-terminal: waits until a terminal program has opened its
    // slave, so that nothing the program sends first is lost. False when
    // `quitting` said so first, or the SCI is not on a pseudo-terminal.
    bool wait_for_terminal(bool (*quitting)());

    static bool valid_spec(const std::string& spec);

private:
    void close_peer();
    void take_input(Mcu& m);
    bool write_out();      // false when the peer is gone

    int fd_ = -1;          // pty master or the connected socket; -1 none
    int hold_fd_ = -1;     // pty slave kept open so the master never sees a hang-up
    int listen_fd_ = -1;   // tcp: the listening socket
    bool is_pty_ = false;
    std::string link_;     // symbolic link made for the pty, or empty
    std::string pts_;      // the pty's slave path
    std::string where_;
    std::string out_;      // output the descriptor did not take yet
    uint64_t rx_free_ = 0; // E-cycle from which the receive line is free
};

} // namespace kvt::board
