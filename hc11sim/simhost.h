// The host's end of an RFC 2217 link to hc11sim, for tests and benchmarks: a Telnet
// client that asks for COM-PORT-OPTION, doubles IAC in what it sends,
// undoubles it in what it receives, keeps the server's acknowledgements,
// and sends breaks as SET-CONTROL 5/6. Also a child hc11sim process (the
// program of the same build) that is ended when it goes out of scope.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kvt::board {

struct Ack {
    uint8_t code;               // server's sub-command (client's + 100)
    std::vector<uint8_t> value; // its value bytes, IAC undoubled
};

class Rfc2217Client {
public:
    explicit Rfc2217Client(int fd) : fd_(fd), wfd_(fd) {}
    Rfc2217Client(int in_fd, int out_fd) : fd_(in_fd), wfd_(out_fd) {} // pipes: not owned
    ~Rfc2217Client();
    Rfc2217Client(const Rfc2217Client&) = delete;
    Rfc2217Client& operator=(const Rfc2217Client&) = delete;

    static int connect_tcp(int port); // 127.0.0.1:port, -1 on failure

    void start();                                  // IAC WILL COM-PORT-OPTION
    void send(const std::vector<uint8_t>& data);   // IAC doubled
    void send_raw(const std::vector<uint8_t>& raw); // as is
    void subneg(uint8_t code, const std::vector<uint8_t>& value);
    void brk(int ms = 50);                         // break on, wait, break off
    // Reads until `n` data bytes arrived or `timeout_ms` passed.
    std::vector<uint8_t> recv(size_t n, int timeout_ms = 2000);
    // Waits for the acknowledgement with `code`; false after `timeout_ms`.
    bool wait_ack(uint8_t code, Ack& out, int timeout_ms = 2000);
    // Exchanges: sends `cmd`, returns exactly `n` reply bytes (or fewer at a time-out).
    std::vector<uint8_t> ask(const std::vector<uint8_t>& cmd, size_t n, int timeout_ms = 2000);

    std::vector<uint8_t> raw_in;       // every byte received, undecoded
    std::vector<Ack> acks;             // acknowledgements not yet waited for
    bool server_do_comport = false;    // server sent DO COM-PORT-OPTION
    bool server_will_binary = false;   // server sent WILL BINARY

private:
    bool pump(int timeout_ms);
    void decode(const uint8_t* p, size_t n);

    int fd_;  // read from
    int wfd_; // write to
    std::vector<uint8_t> data_;  // decoded data not yet taken
    int st_ = 0;                 // 0 data, 1 IAC, 2 verb, 3 SB, 4 SB IAC
    uint8_t verb_ = 0;
    std::vector<uint8_t> sb_;
    bool answered_[2][256] = {};  // [0] WILL sent, [1] DO sent
};

class SimProcess {
public:
    // Starts hc11sim with `args` (after the program name). Waits until its
    // standard error shows a line containing `ready` (or `ready` is empty).
    SimProcess(const std::vector<std::string>& args, const std::string& ready, bool pipe_stdio = false);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool ok() const { return pid_ > 0 && ready_; }
    int port() const { return port_; }   // for --listen: the port in use
    int stdin_fd() const { return in_; } // with pipe_stdio: write end of its stdin
    int stdout_fd() const { return out_; } // with pipe_stdio: read end of its stdout
    std::string err_text();              // what it wrote on standard error so far
    int stop(int sig = SIGTERM);         // the signal, wait; exit status
    int wait(int ms);                    // its exit status once it ends by itself; -1 if not within ms
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int err_ = -1, in_ = -1, out_ = -1;
    bool ready_ = false;
    int port_ = 0;
    std::string err_buf_;
};

} // namespace kvt::board
