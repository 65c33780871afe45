// The monitor's command loop and dispatch table, the context record, the
// breakpoint list, registers, condition codes and interrupt handling.
#include "monitor/monitor.h"

namespace kvt::board {

namespace {

namespace hbk = proto::hbk;
constexpr uint8_t yes = proto::reply::yes, no = proto::reply::no;
constexpr uint8_t nocop = 0x04;   // CONFIG: the watchdog is disabled
constexpr uint8_t irqe = 0x20;    // OPTION: IRQ is edge-sensitive
constexpr uint8_t cop_rate = 0x03; // OPTION: CR1:CR0, the watchdog rate
constexpr uint16_t ram_top = 0x01FF; // last byte of the internal RAM, from its base
constexpr int64_t xoff_pair_us = 200'000; // a late XOFF is followed by XON within this
constexpr int64_t tail_us = 1'000'000;    // how long after a stream XOFF may still come

} // namespace

// Command codes $00..$48, each slot named by its code: the handler of each,
// or none (no reply at all).
constexpr Monitor::Slot Monitor::commands[] = {
    {cmd::none, nullptr},                            // $00 -
    {cmd::sync, &Monitor::c_sync},                   // $01 synchronise
    {cmd::crq_masked, &Monitor::c_crq_masked},       // $02 is CRQ masked by the I bit
    {cmd::x_set, &Monitor::c_x_set},                 // $03 is the X bit set
    {cmd::clean, &Monitor::c_clean},                 // $04 clean memory
    {cmd::download, &Monitor::c_download},           // $05 download a memory image stream
    {cmd::verify, &Monitor::c_verify},               // $06 verify a memory image stream
    {cmd::upload, &Monitor::c_upload},               // $07 upload the loaded bytes
    {cmd::switch_l, &Monitor::c_switch_l},           // $08 switch illegal-opcode handling
    {cmd::switch_k, &Monitor::c_switch_k},           // $09 switch clock-monitor handling
    {cmd::switch_w, &Monitor::c_switch_w},           // $0A switch watchdog handling
    {cmd::reset, &Monitor::c_reset},                 // $0B reset the emulator
    {cmd::eprom_blank, &Monitor::c_eprom_blank},     // $0C EPROM blank test
    {cmd::eprom_load, &Monitor::c_eprom_load},       // $0D EPROM load into memory
    {cmd::eprom_verify, &Monitor::c_eprom_verify},   // $0E EPROM verify against memory
    {cmd::eprom_program, &Monitor::c_eprom_program}, // $0F EPROM program from memory
    {cmd::set_bp1, &Monitor::c_set_bp1},             // $10 one-time breakpoint 1
    {cmd::set_bp2, &Monitor::c_set_bp2},             // $11 breakpoint 2
    {cmd::set_bp3, &Monitor::c_set_bp3},             // $12 breakpoint 3
    {cmd::read_bps, &Monitor::c_read_bps},           // $13 read the breakpoints
    {cmd::set_pc, &Monitor::c_set_pc},               // $14 set PC
    {cmd::set_sp, &Monitor::c_set_sp},               // $15 set SP
    {cmd::wd_mask, &Monitor::c_wd_mask},             // $16 mask the watchdog (reset)
    {cmd::set_y, &Monitor::c_set_y},                 // $17 set IY
    {cmd::set_x, &Monitor::c_set_x},                 // $18 set IX
    {cmd::wd_unmask, &Monitor::c_wd_unmask},         // $19 unmask the watchdog (reset)
    {cmd::set_d, &Monitor::c_set_d},                 // $1A set D
    {cmd::set_a, &Monitor::c_set_a},                 // $1B set A
    {cmd::set_b, &Monitor::c_set_b},                 // $1C set B
    {cmd::unused_1d, nullptr},                       // $1D never sent
    {cmd::xrq, &Monitor::c_xrq},                     // $1E XRQ handling
    {cmd::irq, &Monitor::c_irq},                     // $1F IRQ handling
    {cmd::crq, &Monitor::c_crq},                     // $20 CRQ handling
    {cmd::hbk, &Monitor::c_hbk},                     // $21 hardware breakpoint
    {cmd::context, &Monitor::c_context},             // $22 read the context
    {cmd::unused_23, nullptr},                       // $23 never sent
    {cmd::ccr_s, &Monitor::c_ccr_s},                 // $24 switch S
    {cmd::ccr_x, &Monitor::c_ccr_x},                 // $25 switch X (clear only)
    {cmd::ccr_h, &Monitor::c_ccr_h},                 // $26 switch H
    {cmd::ccr_i, &Monitor::c_ccr_i},                 // $27 switch I
    {cmd::ccr_n, &Monitor::c_ccr_n},                 // $28 switch N
    {cmd::ccr_z, &Monitor::c_ccr_z},                 // $29 switch Z
    {cmd::ccr_v, &Monitor::c_ccr_v},                 // $2A switch V
    {cmd::ccr_c, &Monitor::c_ccr_c},                 // $2B switch C
    {cmd::trace, &Monitor::c_trace},                 // $2C execute one instruction
    {cmd::sp_inc, &Monitor::c_sp_inc},               // $2D SP + 1
    {cmd::sp_dec, &Monitor::c_sp_dec},               // $2E SP - 1
    {cmd::unstack, &Monitor::c_unstack},             // $2F SP + 9
    {cmd::stack, &Monitor::c_stack},                 // $30 SP - 9
    {cmd::tocr, &Monitor::c_tocr},                   // $31 switch trace on conditional run
    {cmd::tocr_query, &Monitor::c_tocr_query},       // $32 second half of a context reply
    {cmd::fill, &Monitor::c_fill},                   // $33 fill memory
    {cmd::dump_p, &Monitor::c_dump_p},               // $34 dump from P
    {cmd::dump_s, &Monitor::c_dump_s},               // $35 dump from S
    {cmd::dump_y, &Monitor::c_dump_y},               // $36 dump from Y
    {cmd::dump_x, &Monitor::c_dump_x},               // $37 dump from X
    {cmd::dump_d, &Monitor::c_dump_d},               // $38 dump from D
    {cmd::dump_before_p, &Monitor::c_dump_before_p}, // $39 dump before P
    {cmd::dump_before_s, &Monitor::c_dump_before_s}, // $3A dump before S
    {cmd::dump_before_y, &Monitor::c_dump_before_y}, // $3B dump before Y
    {cmd::dump_before_x, &Monitor::c_dump_before_x}, // $3C dump before X
    {cmd::dump_before_d, &Monitor::c_dump_before_d}, // $3D dump before D
    {cmd::wd_rate, &Monitor::c_wd_rate},             // $3E watchdog rate (reset)
    {cmd::irq_edge, &Monitor::c_irq_edge},           // $3F IRQ sensitivity (reset)
    {cmd::dump_at, &Monitor::c_dump_at},             // $40 dump from an address
    {cmd::write, &Monitor::c_write},                 // $41 write one byte
    {cmd::run_pc, &Monitor::c_run_pc},               // $42 run from PC
    {cmd::run_rst, &Monitor::c_run_rst},             // $43 run from the reset vector
    {cmd::run_hrst, &Monitor::c_run_hrst},           // $44 run from a hardware reset
    {cmd::set_xbit, &Monitor::c_set_xbit},           // $45 set the X bit (reset)
    {cmd::wd_query, &Monitor::c_wd_query},           // $46 is the watchdog masked
    {cmd::probe, &Monitor::c_probe},                 // $47 the checked-transfer extension's signature
    {cmd::crc, &Monitor::c_crc},                     // $48 CRC of memory chunks
};
static_assert(sizeof Monitor::commands / sizeof Monitor::commands[0] == cmd::last + 1, "one slot per code");

void Monitor::serve(void (*idle)(void*), void* ctx, int idle_ms) {
    while (!gone_ && !quitting()) {
        Rx r = port_.get(idle_ms);
        if (r.kind == RxKind::idle) {
            if (idle) idle(ctx);
            continue;
        }
        if (r.kind == RxKind::closed) return;
        if (r.kind == RxKind::brk) continue; // nothing is running: nothing to stop
        if (r.byte == proto::xoff && now_us() < tail_until_) {
            // Just after a long stream the host may still be throttling it:
            // an XOFF that arrived too late is followed by its XON at once.
            // A host that is still draining a long stream may throttle it
            // several times over: each late pair keeps the window open.
            Rx next = port_.get(int(xoff_pair_us / 1000));
            if (next.kind == RxKind::byte && next.byte == proto::xon) {
                tail_until_ = now_us() + tail_us;
                continue;
            }
            tail_until_ = 0;
            command(cmd::read_bps); // XOFF and $13 are one byte
            if (next.kind == RxKind::closed) return;
            if (next.kind == RxKind::byte) command(next.byte);
            continue;
        }
        tail_until_ = 0;
        command(r.byte);
    }
}

void Monitor::command(uint8_t code) {
    // A stop raised by a trace waits for the run from PC that follows it;
    // any other command forgets it.
    const uint8_t pending = pending_stop_;
    pending_stop_ = 0;
    static_assert([] {
        for (size_t i = 0; i < sizeof commands / sizeof commands[0]; ++i)
            if (commands[i].code != i) return false;
        return true;
    }(), "the slot of each command is its code");
    if (code >= sizeof commands / sizeof commands[0]) return;
    const Handler h = commands[code].run;
    if (!h) return;
    if (code == cmd::run_pc && pending) {
        reply1(pending); // the run ends before it starts
        dirty_ = true;
        return;
    }
    (this->*h)();
    // Only what reads the state leaves nothing for the state file to save.
    if (code != cmd::sync && code != cmd::read_bps && code != cmd::context && code != cmd::tocr_query)
        dirty_ = true;
}

bool Monitor::arg(uint8_t& v) {
    Rx r;
    do { // no time limit for the host, but an end of serving is seen
        r = port_.get(500);
        if (r.kind == RxKind::idle && quitting()) r.kind = RxKind::closed;
    } while (r.kind == RxKind::idle);
    if (r.kind == RxKind::closed) gone_ = true;
    if (r.kind != RxKind::byte) return false;
    v = r.byte;
    return true;
}

bool Monitor::arg16(uint16_t& v) {
    uint8_t h, l;
    if (!arg(h) || !arg(l)) return false;
    v = uint16_t(h << 8 | l);
    return true;
}

void Monitor::reply1(uint8_t v) { port_.send(&v, 1, false); }

void Monitor::reply(const uint8_t* p, size_t n) { port_.send(p, n, true); }

void Monitor::reset_board(Board& b) {
    Mcu& m = b.mcu;
    m.reset(Source::reset);
    m.regs.a = m.regs.b = 0;
    m.regs.x = m.regs.y = 0;
    m.regs.sp = uint16_t(m.ram_base() + ram_top);
    apply_handling(b);
}

void Monitor::apply_handling(Board& b) {
    Mcu& m = b.mcu;
    const MonitorState& s = b.mon;
    uint32_t trapped = bit(Source::reset), masked = 0;
    auto set = [&](uint8_t h, uint32_t bits) {
        if (h == handling::trap) trapped |= bits;
        else if (h == handling::masked) masked |= bits;
    };
    set(s.k, bit(Source::clock_monitor));
    if (s.w == handling::trap) trapped |= bit(Source::cop);
    if (s.l == handling::trap) trapped |= bit(Source::illegal);
    set(s.xrq, bit(Source::xirq));
    set(s.irq, bit(Source::irq));
    // The real-time interrupt has no stop cause of its own: it always
    // reaches the program.
    if (s.crq == handling::trap)
        for (Source src : {Source::ic1, Source::ic2, Source::ic3, Source::oc1, Source::oc2,
                           Source::oc3, Source::oc4, Source::ic4oc5, Source::tof, Source::paov,
                           Source::pai, Source::spi, Source::sci})
            trapped |= bit(src);
    m.trapped = trapped;
    m.masked = masked;
    for (int i = 0; i < 3; ++i) m.breakpoints[size_t(i)] = s.bp[size_t(i)] == no_address ? -1 : s.bp[size_t(i)];
    HwBreak hb;
    hb.enabled = s.hbk != no_address;
    hb.address = s.hbk;
    hb.data = s.hbk_data;
    hb.any_data = s.hbk_rw & hbk::any_data;
    switch (s.hbk_rw & hbk::mode_mask) {
    case hbk::read: hb.kinds = access::read; break;
    case hbk::write: hb.kinds = access::write; break;
    case hbk::fetch: hb.kinds = access::fetch; hb.any_address = true; break;
    default: hb.kinds = access::read | access::write; break;
    }
    m.hw_break = hb;
}

bool Monitor::context_record(Board& b, uint8_t rec[proto::ctx::size]) {
    Mcu& m = b.mcu;
    const Regs& r = m.regs;
    // The monitor keeps the stopped program's registers in the 9 bytes
    // below and at SP, as an interrupt would stack them; without RAM there
    // it has no context to give.
    for (int i = 0; i < 9; ++i) {
        uint16_t a = uint16_t(r.sp - i);
        if (m.kind_at(a) != MemKind::ram || uint16_t(a - m.reg_base()) < 64) return false;
    }
    const MonitorState& s = b.mon;
    uint8_t o = m.option_at_reset;
    namespace ctx = proto::ctx;
    rec[ctx::pch] = uint8_t(r.pc >> 8);
    rec[ctx::pcl] = uint8_t(r.pc);
    rec[ctx::sh] = uint8_t(r.sp >> 8);
    rec[ctx::sl] = uint8_t(r.sp);
    rec[ctx::yh] = uint8_t(r.y >> 8);
    rec[ctx::yl] = uint8_t(r.y);
    rec[ctx::xh] = uint8_t(r.x >> 8);
    rec[ctx::xl] = uint8_t(r.x);
    rec[ctx::a] = r.a;
    rec[ctx::b] = r.b;
    rec[ctx::ccr] = r.ccr;
    rec[ctx::l] = s.l;
    rec[ctx::k] = s.k;
    rec[ctx::w] = (m.config_reg & nocop) ? handling::masked : s.w;
    rec[ctx::rate] = uint8_t(o & cop_rate);
    rec[ctx::edge] = uint8_t((o & irqe) ? 1 : 0);
    rec[ctx::xrq] = s.xrq;
    rec[ctx::irq] = s.irq;
    rec[ctx::crq] = s.crq;
    rec[ctx::hbkh] = uint8_t(s.hbk >> 8);
    rec[ctx::hbkl] = uint8_t(s.hbk);
    rec[ctx::dat] = s.hbk_data;
    rec[ctx::rw] = s.hbk_rw;
    return true;
}

void Monitor::send_context() {
    uint8_t rec[1 + proto::ctx::size]; // the 'Y', then the record
    if (!context_record(b_, rec + 1)) {
        reply1(no);
        return;
    }
    rec[0] = yes;
    reply(rec, sizeof rec);
}

void Monitor::send_bps() {
    uint8_t v[6];
    for (int i = 0; i < 3; ++i) {
        v[2 * i] = uint8_t(b_.mon.bp[size_t(i)] >> 8);
        v[2 * i + 1] = uint8_t(b_.mon.bp[size_t(i)]);
    }
    reply(v, sizeof v);
}

void Monitor::config_reset() { reset_board(b_); }

void Monitor::after_stream() { tail_until_ = now_us() + tail_us; }

// ---- simple queries and acknowledgements

void Monitor::c_sync() { reply1(yes); }
void Monitor::c_crq_masked() { reply1((m_.regs.ccr & ccr::I) ? yes : no); }
void Monitor::c_x_set() { reply1((m_.regs.ccr & ccr::X) ? yes : no); }
void Monitor::c_wd_query() { reply1((m_.config_reg & nocop) ? yes : no); }
void Monitor::c_context() { send_context(); }
void Monitor::c_tocr_query() { reply1(b_.mon.tocr ? proto::tocr_on : proto::tocr_off); }

void Monitor::c_tocr() {
    b_.mon.tocr = !b_.mon.tocr;
    reply1(b_.mon.tocr ? proto::tocr_on : proto::tocr_off);
}

void Monitor::c_reset() {
    reset_board(b_);
    reply1(yes);
}

// ---- breakpoints

void Monitor::set_bp(int i) {
    uint16_t a;
    if (!arg16(a)) return;
    b_.mon.bp[size_t(i)] = a;
    send_bps();
}

void Monitor::c_set_bp1() { set_bp(0); }
void Monitor::c_set_bp2() { set_bp(1); }
void Monitor::c_set_bp3() { set_bp(2); }
void Monitor::c_read_bps() { send_bps(); }

void Monitor::c_hbk() {
    uint16_t a;
    uint8_t d, mode;
    if (!arg16(a) || !arg(d) || !arg(mode)) return;
    if ((mode & hbk::mode_mask) <= hbk::fetch) { // another mode is no mode: the setting stays
        b_.mon.hbk = a;
        b_.mon.hbk_data = d;
        b_.mon.hbk_rw = mode;
    }
    send_context();
}

// ---- registers

void Monitor::set_reg16(uint16_t& r) {
    uint16_t v;
    if (!arg16(v)) return;
    r = v;
    send_context();
}

void Monitor::c_set_pc() { set_reg16(m_.regs.pc); }
void Monitor::c_set_sp() { set_reg16(m_.regs.sp); }
void Monitor::c_set_y() { set_reg16(m_.regs.y); }
void Monitor::c_set_x() { set_reg16(m_.regs.x); }

void Monitor::c_set_d() {
    uint16_t v;
    if (!arg16(v)) return;
    m_.regs.set_d(v);
    send_context();
}

void Monitor::c_set_a() {
    if (!arg(m_.regs.a)) return;
    send_context();
}

void Monitor::c_set_b() {
    if (!arg(m_.regs.b)) return;
    send_context();
}

void Monitor::c_sp_inc() { ++m_.regs.sp; send_context(); }
void Monitor::c_sp_dec() { --m_.regs.sp; send_context(); }
void Monitor::c_unstack() { m_.regs.sp = uint16_t(m_.regs.sp + 9); send_context(); }
void Monitor::c_stack() { m_.regs.sp = uint16_t(m_.regs.sp - 9); send_context(); }

// ---- condition codes

void Monitor::toggle_ccr(uint8_t bitv) {
    m_.regs.ccr ^= bitv;
    send_context();
}

void Monitor::c_ccr_s() { toggle_ccr(ccr::S); }
void Monitor::c_ccr_h() { toggle_ccr(ccr::H); }
void Monitor::c_ccr_i() { toggle_ccr(ccr::I); }
void Monitor::c_ccr_n() { toggle_ccr(ccr::N); }
void Monitor::c_ccr_z() { toggle_ccr(ccr::Z); }
void Monitor::c_ccr_v() { toggle_ccr(ccr::V); }
void Monitor::c_ccr_c() { toggle_ccr(ccr::C); }

// The chip only ever clears X from software; setting it takes a reset ($45).
void Monitor::c_ccr_x() {
    m_.regs.ccr &= uint8_t(~ccr::X);
    send_context();
}

// ---- interrupt handling and configuration

void Monitor::c_switch_l() {
    MonitorState& s = b_.mon;
    s.l = s.l == handling::trap ? handling::unmasked : handling::trap;
    send_context();
}

void Monitor::c_switch_k() {
    MonitorState& s = b_.mon;
    s.k = s.k == handling::masked ? handling::unmasked
        : s.k == handling::unmasked ? handling::trap : handling::masked;
    send_context();
}

void Monitor::c_switch_w() {
    MonitorState& s = b_.mon;
    if (!(m_.config_reg & nocop)) s.w = s.w == handling::trap ? handling::unmasked : handling::trap;
    send_context();
}

void Monitor::set_handling(uint8_t& field, bool allow_mask) {
    uint8_t v;
    if (!arg(v)) return;
    if (v == handling::unmasked || v == handling::trap || (allow_mask && v == handling::masked)) field = v;
    send_context();
}

void Monitor::c_xrq() { set_handling(b_.mon.xrq, true); }
void Monitor::c_irq() { set_handling(b_.mon.irq, true); }
void Monitor::c_crq() { set_handling(b_.mon.crq, false); }

void Monitor::c_wd_mask() {
    m_.config_reg |= nocop;
    config_reset();
    send_context();
}

void Monitor::c_wd_unmask() {
    m_.config_reg &= uint8_t(~nocop);
    if (b_.mon.w == handling::masked) b_.mon.w = handling::unmasked;
    config_reset();
    send_context();
}

void Monitor::c_wd_rate() {
    uint8_t c;
    if (!arg(c)) return;
    if (c >= '0' && c <= '3') {
        m_.option_at_reset = uint8_t((m_.option_at_reset & ~cop_rate) | (c - '0'));
        config_reset();
    }
    send_context();
}

void Monitor::c_irq_edge() {
    uint8_t c;
    if (!arg(c)) return;
    if (c == '0' || c == '1') {
        m_.option_at_reset = uint8_t(c == '1' ? (m_.option_at_reset | irqe) : (m_.option_at_reset & ~irqe));
        config_reset();
    }
    send_context();
}

// A reset sets X: that is the only way to set it again.
void Monitor::c_set_xbit() {
    config_reset();
    send_context();
}

} // namespace kvt::board
