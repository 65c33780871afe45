// The board's monitor firmware: it waits for a command byte from the host,
// reads the command's parameters, acts on the simulated 68HC11 and answers
// in the reply form the command fixes (acknowledge, yes/no, breakpoint
// list, dump, context, stop cause, memory image stream). A break on the
// line abandons whatever is going on and returns to waiting, without reply.
//
// `Board` is everything a powered board keeps: the chip with its memory,
// the monitor's settings, the breakpoints, which bytes the user loaded and
// the 68HC711's EPROM. The state file (state.h) saves and restores it.
#pragma once

#include <array>
#include <bitset>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "chip/cpu.h"
#include "monitor/port.h"
#include "monitor/protocol.h"

namespace kvt::board {

class SciBridge;

namespace cmd = proto::cmd;
namespace handling = proto::handling;

constexpr uint16_t eprom_base = 0xD000; // the 68HC711E9's EPROM on the default map
constexpr size_t eprom_size = 0x3000;   // 12 KB, up to $FFFF
using proto::no_address; // no breakpoint

struct MonitorState {
    uint8_t l = handling::trap;       // illegal opcode: unmasked or trap (never masked)
    uint8_t k = handling::masked;     // clock monitor failure
    uint8_t w = handling::unmasked;   // watchdog when enabled: unmasked or trap
    uint8_t xrq = handling::unmasked; // XIRQ pin
    uint8_t irq = handling::unmasked; // IRQ pin
    uint8_t crq = handling::unmasked; // peripheral interrupts: unmasked or trap
    std::array<uint16_t, 3> bp{no_address, no_address, no_address}; // breakpoints 1..3
    uint16_t hbk = no_address; // hardware breakpoint address ($FFFF none)
    uint8_t hbk_data = 0;      // its data byte
    uint8_t hbk_rw = proto::hbk::any_data; // its mode: 0 r/w, 1 read, 2 write, 3 fetch; bit 7 any data
    bool tocr = false;         // trace on conditional run: log every instruction of a run
    std::bitset<0x10000> loaded; // bytes the user wrote since the last clean memory
    std::array<uint8_t, eprom_size> eprom; // the EPROM cells ($FF erased)
    MonitorState() { eprom.fill(0xFF); }
};

struct Board {
    Mcu mcu;          // the emulated chip and its memory
    MonitorState mon; // what the monitor keeps about it
};

struct MonitorConfig {
    bool realtime = true;        // runs keep to the 2 MHz E clock of the board
    double eprom_scale = 1.0;    // EPROM timing: 1 real (2 ms a byte), 0 instant
    std::FILE* log = nullptr;    // SCI output and trace lines; none when null
    bool (*quit)() = nullptr;    // true when serving is to stop (an ending signal); none: never
    bool firmware = false;       // the chip runs a monitor of its own on its SCI
    SciBridge* sci = nullptr;    // the SCI on a host terminal, or none
};

class Monitor {
public:
    Monitor(Board& b, Port& p, const MonitorConfig& cfg) : b_(b), m_(b.mcu), port_(p), cfg_(cfg) {}

    // Serves commands until the link closes or `quit` says so. `idle` is
    // called whenever the line has been quiet for `idle_ms`.
    void serve(void (*idle)(void*) = nullptr, void* ctx = nullptr, int idle_ms = 500);
    // Executes the command `code` (its parameters come from the port).
    void command(uint8_t code);
    bool dirty() const { return dirty_; } // something worth saving changed
    void saved() { dirty_ = false; }
    bool quitting() const { return cfg_.quit && cfg_.quit(); }

    // The monitor's settings applied to a fresh chip state: registers,
    // traps and masks. Used after every emulator reset and at start-up.
    static void reset_board(Board& b);
    static void apply_handling(Board& b);
    // The 23-byte context record; false when the stack is not in RAM.
    static bool context_record(Board& b, uint8_t rec[proto::ctx::size]);

    using Handler = void (Monitor::*)();
    struct Slot {
        uint8_t code;  // the command code of the slot
        Handler run;   // its handler, or none
    };
    static const Slot commands[proto::cmd::last + 1]; // one slot per command code

private:
    // Command handlers, one per code (table in monitor.cpp).
    void c_sync();
    void c_crq_masked();
    void c_x_set();
    void c_clean();
    void c_download();
    void c_verify();
    void c_upload();
    void c_switch_l();
    void c_switch_k();
    void c_switch_w();
    void c_reset();
    void c_eprom_blank();
    void c_eprom_load();
    void c_eprom_verify();
    void c_eprom_program();
    void c_set_bp1();
    void c_set_bp2();
    void c_set_bp3();
    void c_read_bps();
    void c_set_pc();
    void c_set_sp();
    void c_wd_mask();
    void c_set_y();
    void c_set_x();
    void c_wd_unmask();
    void c_set_d();
    void c_set_a();
    void c_set_b();
    void c_xrq();
    void c_irq();
    void c_crq();
    void c_hbk();
    void c_context();
    void c_ccr_s();
    void c_ccr_x();
    void c_ccr_h();
    void c_ccr_i();
    void c_ccr_n();
    void c_ccr_z();
    void c_ccr_v();
    void c_ccr_c();
    void c_trace();
    void c_sp_inc();
    void c_sp_dec();
    void c_unstack();
    void c_stack();
    void c_tocr();
    void c_tocr_query();
    void c_fill();
    void c_dump_p();
    void c_dump_s();
    void c_dump_y();
    void c_dump_x();
    void c_dump_d();
    void c_dump_before_p();
    void c_dump_before_s();
    void c_dump_before_y();
    void c_dump_before_x();
    void c_dump_before_d();
    void c_wd_rate();
    void c_irq_edge();
    void c_dump_at();
    void c_write();
    void c_run_pc();
    void c_run_rst();
    void c_run_hrst();
    void c_set_xbit();
    void c_wd_query();
    void c_probe();
    void c_crc();

    // Helpers shared by the handlers.
    bool arg(uint8_t& v);     // next parameter byte; false at a break or the end
    bool arg16(uint16_t& v);  // two parameter bytes, high first
    void reply1(uint8_t v);   // one-byte reply
    void reply(const uint8_t* p, size_t n); // multi-byte reply under XON/XOFF
    void send_context();      // context reply ('Y' + 23 bytes, or 'N')
    void send_bps();          // breakpoint list
    void set_bp(int i);
    void set_reg16(uint16_t& r);
    void toggle_ccr(uint8_t bit);
    void dump_from(uint16_t a);
    void dump_reg(int which, bool before);
    uint16_t reg_value(int which) const;
    void config_reset();      // the emulator reset a configuration change implies
    void set_handling(uint8_t& field, bool allow_mask);
    void after_stream();      // the host may still be sending XOFF/XON
    bool write_user(uint16_t a, uint8_t v); // a write the user asked for
    void mark(uint16_t a) { b_.mon.loaded.set(a); }
    // Runs until a stop; returns the stop cause byte, or 0 after a break
    // or the end of the link.
    uint8_t run(bool from_reset, bool hardware);
    uint8_t stop_cause(const StopInfo& si);
    void log_sci();
    void log_trace();
    bool in_stream(bool verify, bool& equal); // reads a memory image stream

    Board& b_;
    Mcu& m_;
    Port& port_;
    MonitorConfig cfg_;
    bool dirty_ = false;      // state changed since the last save
    bool gone_ = false;       // the link ended inside a command
    int64_t tail_until_ = 0;  // until then a $13 may still be the host's XOFF
    uint8_t pending_stop_ = 0; // stop cause raised by a trace, answered by the next $42
    bool log_midline_ = false; // the log's last SCI output did not end its line
    size_t sci_sent_ = 0;      // bytes of m_.sci_out the SCI bridge has taken
};

} // namespace kvt::board
