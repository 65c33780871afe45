// The serial driver of the target link: a 4096-byte receive ring filled by
// the receive side, polled sends, XON/XOFF throttling of the target, and the
// break that stops it.
//
// On the host the receive interrupt is a reader thread that takes bytes from
// the line and stores them with `rs_buff`; "interrupts disabled" is the
// ring's lock. The reader takes no more than the ring has room for: when it
// is full, the rest waits in the transport (tty buffer, pipe, TCP window)
// until the main program has read the ring down below the high mark, so a
// target that reacts late to XOFF loses nothing. A test leaves the thread out and lets its clock pump the line
// (`pump`), so the same code runs without real waiting. The line itself (a
// serial device, an RFC 2217 connection, the simulated board) is a `Line`.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/protocol.h"

namespace kvt::emu {

// One received byte as the UART delivers it.
struct RxByte {
    uint8_t c = 0;      // the byte
    bool error = false; // overrun, parity or framing error, or a break received
};

// The modem line the board's reset is wired to (KVT_COMn_RESET).
enum class ResetLine { none, dtr, rts };

// The host end of a serial link.
class Line {
public:
    virtual ~Line() = default;
    // Sends one data byte in its slot on the line; waits until the line
    // takes it. False when the line is gone.
    virtual bool send(uint8_t c) = 0;
    // Sends a flow-control byte in the next byte slot, ahead of any data
    // still waiting to go out. May be called while another thread is in send.
    virtual void send_flow(uint8_t c) { send(c); }
    // Puts the break condition on the line, or takes it off.
    virtual void set_break(bool on) = 0;
    // Asserts a modem line (DTR or RTS), or takes it off. False where the
    // transport has no such line.
    virtual bool set_modem(ResetLine l, bool on) { (void)l; (void)on; return false; }
    // Waits up to `timeout_ms` (0: do not wait) for received bytes and appends
    // at most `max` of them to `out`; the rest waits in the transport. False
    // once the line has closed for good.
    virtual bool receive(std::vector<RxByte>& out, int timeout_ms, size_t max) = 0;
    // Waits up to `timeout_ms` until receive would find something (or the
    // line's end); takes nothing. The default does not wait.
    virtual void wait_readable(int timeout_ms) { (void)timeout_ms; }
    // Throws away whatever was received and waits in the transport.
    virtual void discard() {}
    // Waits until every byte sent has left the host, at most the time the
    // queued bytes need on the wire plus `extra_ms`. False when they have not.
    virtual bool drain(int extra_ms) { (void)extra_ms; return true; }
    // Bytes the transport lost on the way in so far (receiver overruns).
    virtual unsigned long lost() { return 0; }
    // What the user should hear about the far end once the link is up, in
    // the program's message style without its framing; empty: nothing. Each
    // notice is given once.
    virtual std::string notice() { return {}; }
};

// Time as the link counts it.
class LinkClock {
public:
    virtual ~LinkClock() = default;
    virtual uint32_t ticks() = 0;          // 18.2 Hz system ticks
    virtual void delay(unsigned ms) = 0;   // waits `ms` milliseconds
    virtual void idle() = 0;               // nothing arrived: wait a short while for input
};

constexpr uint8_t XON = proto::xon, XOFF = proto::xoff;
constexpr int ringsize = 4096;

struct Rs {
    explicit Rs(LinkClock& clock, const int& l_state) : clock(clock), l_state(l_state) {}
    ~Rs();
    Rs(const Rs&) = delete;
    Rs& operator=(const Rs&) = delete;

    LinkClock& clock;               // ticks and delays of the link
    const int& l_state;             // playback running: nothing is sent
    std::unique_ptr<Line> line;     // the open port, or none

    std::array<uint8_t, ringsize> inbuff{}; // receive ring
    int inptr = 0;                  // where the next received byte goes (receive side, clr_buf)
    int outptr = 0;                 // next byte to take (rsread, clr_buf)
    int himark = 3072;              // XOFF above this many unread bytes
    int lowmark = 1024;             // XON at or below this many
    int xon = 1;                    // 1 while the target may send
    int xoff = 0;                   // 1 from XOFF sent until XON sent
    unsigned long overruns = 0;     // bytes dropped because the ring was full
    unsigned long lineerrs = 0;     // bytes dropped for a line error (or a break received)
    std::atomic<unsigned long> unsent{0}; // bytes the line did not take (far end gone or stalled)

    // Opening and closing the port: the line, and the reader thread when
    // `threaded` (a test pumps the line itself).
    void open(std::unique_ptr<Line> l, bool threaded);
    void close();

    void rswrite(uint8_t c);
    // Waits until what rswrite sent has left the host (see Line::drain);
    // false when the line did not take it in time.
    bool sent_out(int extra_ms);
    // Bytes received and lost so far: ring overruns, bytes dropped for a
    // line error, and the transport's own losses.
    unsigned long lost();
    int rsread(uint8_t* c);
    int tstover();
    int tstunder();
    void clr_buf();
    void rs_break();
    // The receive interrupt: one byte from the line.
    void rs_buff(RxByte b);
    // Empties the ring and resets flow control (before every handshake).
    void reset_link();
    // Throws away what arrives until the line has been quiet for 300 ms
    // (at most 3 s): the rest of a reply whose wait ran out.
    void settle();

    // Takes what the line has (waiting up to `timeout_ms`) into the ring, as
    // much as the ring has room for; false once the line has closed.
    bool pump(int timeout_ms);
    // Waits up to `ms` for the receive side to store a byte.
    void wait_input(int ms);
    int fill() const; // unread bytes (caller holds the lock or is the only thread)
    // The line has closed for good: no reply can come any more.
    bool gone() const { return gone_; }
    // The line closed, or dropped a byte sent since `unsent` read `unsent0`.
    bool broken(unsigned long unsent0) const { return gone_ || unsent != unsent0; }

private:
    void reader();
    void send_now(uint8_t c);
    size_t room();                  // bytes the ring can still take
    bool take(int timeout_ms);      // one receive from the line into the ring

    std::mutex lock_;               // "interrupts disabled"
    std::mutex tx_;                 // one byte at a time on the line
    std::mutex rx_;                 // held while bytes move from the line to the ring
    std::condition_variable arrived_;
    std::condition_variable drained_; // the main program made room in a full ring
    bool stalled_ = false;          // the receive side waits for room (under lock_)
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> gone_{false};
    std::vector<RxByte> rxtmp_;
};

// The host's clock: platform ticks, real sleeps, idle waits on the ring.
class HostClock : public LinkClock {
public:
    void attach(Rs* rs) { rs_ = rs; }
    uint32_t ticks() override;
    void delay(unsigned ms) override;
    void idle() override;

private:
    Rs* rs_ = nullptr;
};

} // namespace kvt::emu
