// The wire numbers of the host-to-target command protocol: every command
// code the host sends, the reply bytes with a fixed meaning, the layout of
// the context record, the escapes of the memory image stream, the stop
// causes of a run and the state bytes of interrupt handling. Both ends
// use these names: TARGLINK, the built-in board's monitor and the tests of
// the monitor firmware in 68HC11 assembly (firmware/MONITOR.SRC), whose own
// EQUs of the codes a test compares with this table.
#pragma once

#include <cstdint>

namespace kvt::proto {

// Command codes, host to target.
namespace cmd {
constexpr uint8_t sync = 0x01;           // synchronise: 'Y'
constexpr uint8_t crq_masked = 0x02;     // is CRQ masked by the I bit: yes/no
constexpr uint8_t x_set = 0x03;          // is the X bit set: yes/no
constexpr uint8_t clean = 0x04;          // clean memory: 'Y'
constexpr uint8_t download = 0x05;       // memory image stream in: 'Y', stream, 'Y'
constexpr uint8_t verify = 0x06;         // memory image stream compared: 'Y', stream, yes/no
constexpr uint8_t upload = 0x07;         // memory image stream out
constexpr uint8_t switch_l = 0x08;       // illegal-opcode handling: context
constexpr uint8_t switch_k = 0x09;       // clock-monitor handling: context
constexpr uint8_t switch_w = 0x0A;       // watchdog handling: context
constexpr uint8_t reset = 0x0B;          // emulator reset: 'Y'
constexpr uint8_t eprom_blank = 0x0C;    // EPROM blank test: yes/no
constexpr uint8_t eprom_load = 0x0D;     // EPROM into memory: 'Y'
constexpr uint8_t eprom_verify = 0x0E;   // EPROM against memory: yes/no
constexpr uint8_t eprom_program = 0x0F;  // memory into EPROM: yes/no
constexpr uint8_t set_bp1 = 0x10;        // one-time breakpoint 1 (address): breakpoint list
constexpr uint8_t set_bp2 = 0x11;        // breakpoint 2 (address): breakpoint list
constexpr uint8_t set_bp3 = 0x12;        // breakpoint 3 (address): breakpoint list
constexpr uint8_t read_bps = 0x13;       // breakpoint list
constexpr uint8_t set_pc = 0x14;         // PC (high, low): context
constexpr uint8_t set_sp = 0x15;         // SP (high, low): context
constexpr uint8_t wd_mask = 0x16;        // mask the watchdog (reset): context
constexpr uint8_t set_y = 0x17;          // IY (high, low): context
constexpr uint8_t set_x = 0x18;          // IX (high, low): context
constexpr uint8_t wd_unmask = 0x19;      // unmask the watchdog (reset): context
constexpr uint8_t set_d = 0x1A;          // D (high, low): context
constexpr uint8_t set_a = 0x1B;          // A (value): context
constexpr uint8_t set_b = 0x1C;          // B (value): context
constexpr uint8_t xrq = 0x1E;            // XIRQ handling (state): context
constexpr uint8_t irq = 0x1F;            // IRQ handling (state): context
constexpr uint8_t crq = 0x20;            // peripheral interrupt handling (state): context
constexpr uint8_t hbk = 0x21;            // hardware breakpoint (address, data, mode): context
constexpr uint8_t context = 0x22;        // read the context
constexpr uint8_t ccr_s = 0x24;          // switch S: context
constexpr uint8_t ccr_x = 0x25;          // clear X: context
constexpr uint8_t ccr_h = 0x26;          // switch H: context
constexpr uint8_t ccr_i = 0x27;          // switch I: context
constexpr uint8_t ccr_n = 0x28;          // switch N: context
constexpr uint8_t ccr_z = 0x29;          // switch Z: context
constexpr uint8_t ccr_v = 0x2A;          // switch V: context
constexpr uint8_t ccr_c = 0x2B;          // switch C: context
constexpr uint8_t trace = 0x2C;          // one instruction: 'Y'
constexpr uint8_t sp_inc = 0x2D;         // SP + 1: context
constexpr uint8_t sp_dec = 0x2E;         // SP - 1: context
constexpr uint8_t unstack = 0x2F;        // SP + 9: context
constexpr uint8_t stack = 0x30;          // SP - 9: context
constexpr uint8_t tocr = 0x31;           // switch trace on conditional run: new state
constexpr uint8_t tocr_query = 0x32;     // second half of a context reply
constexpr uint8_t fill = 0x33;           // fill (first, last, value): yes/no
constexpr uint8_t dump_p = 0x34;         // 128 bytes from PC: dump reply
constexpr uint8_t dump_s = 0x35;         // from SP
constexpr uint8_t dump_y = 0x36;         // from IY
constexpr uint8_t dump_x = 0x37;         // from IX
constexpr uint8_t dump_d = 0x38;         // from D
constexpr uint8_t dump_before_p = 0x39;  // 128 bytes before PC
constexpr uint8_t dump_before_s = 0x3A;  // before SP
constexpr uint8_t dump_before_y = 0x3B;  // before IY
constexpr uint8_t dump_before_x = 0x3C;  // before IX
constexpr uint8_t dump_before_d = 0x3D;  // before D
constexpr uint8_t wd_rate = 0x3E;        // watchdog rate '0'..'3' (reset): context
constexpr uint8_t irq_edge = 0x3F;       // IRQ '0' level '1' edge (reset): context
constexpr uint8_t dump_at = 0x40;        // 128 bytes from an address: dump reply
constexpr uint8_t write = 0x41;          // one byte (address, value): yes/no
constexpr uint8_t run_pc = 0x42;         // run from PC: stop cause
constexpr uint8_t run_rst = 0x43;        // run from the reset vector: stop cause
constexpr uint8_t run_hrst = 0x44;       // run from a hardware reset: stop cause
constexpr uint8_t set_xbit = 0x45;       // set X (reset): context
constexpr uint8_t wd_query = 0x46;       // is the watchdog masked: yes/no
// The checked-transfer extension, answered by this system's boards only: a
// target that does not know a code answers nothing and takes the next byte
// as a command, so `crc` is sent only after `probe` was answered.
constexpr uint8_t probe = 0x47;          // signature: 'Y', ext::version byte, 'K'
constexpr uint8_t crc = 0x48;            // (first, last, flags): 'Y', CRC per chunk; or $15
constexpr uint8_t base_last = 0x46;      // highest code of the base set
constexpr uint8_t last = 0x48;           // highest code a board answers
constexpr uint8_t none = 0x00;           // no command: never sent
constexpr uint8_t unused_1d = 0x1D;      // never sent
constexpr uint8_t unused_23 = 0x23;      // never sent
} // namespace cmd

// Reply bytes with a fixed meaning.
namespace reply {
constexpr uint8_t yes = 'Y';
constexpr uint8_t no = 'N';
// A target that cannot do what the command asks (a monitor on a bare chip
// asked for the EPROM programmer, or to trace code it cannot follow).
constexpr uint8_t unavailable = 0x15;
} // namespace reply

// The checked-transfer extension: the probe's signature and version byte,
// the CRC request's chunks, flags and checksum.
namespace ext {
constexpr uint8_t sig_first = 'Y', sig_last = 'K'; // around the version byte
constexpr uint8_t version_mask = 0x0F;  // bits 0-3: the extension's version
constexpr uint8_t version = 0x01;
// Bits 4-7 say what the board can do; a bit not defined here is sent as 0.
constexpr uint8_t can_stop_i = 0x10;    // SPACE stops a run that has the I bit set
constexpr uint8_t caps_mask = 0xF0;
// CRC request: first (high, low), last (high, low), flags. The reply has two
// bytes (high first) per chunk: the 256-byte pieces aligned on absolute
// addresses, clipped to [first, last], the register block's place after
// reset left out ($1000-$103F: its bytes are never loaded). First above
// last is a range no board computes: $15.
constexpr int chunk_size = 256;
constexpr uint16_t regs_first = 0x1000, regs_last = 0x103F;
constexpr uint8_t count_loaded = 0x01;  // flags bit 0: a matching chunk counts as loaded
constexpr uint8_t flags_mask = 0x01;
constexpr int request_size = 5;         // parameter bytes of the CRC request

// CRC-16/CCITT-FALSE: polynomial $1021, initial $FFFF, no reflection, no final XOR.
constexpr uint16_t crc_init = 0xFFFF;
constexpr uint16_t crc_update(uint16_t crc, uint8_t byte) {
    crc = static_cast<uint16_t>(crc ^ (byte << 8));
    for (int i = 0; i < 8; ++i)
        crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    return crc;
}
constexpr uint16_t crc_of(const char *s, uint16_t crc = crc_init) {
    for (; *s; ++s) crc = crc_update(crc, static_cast<uint8_t>(*s));
    return crc;
}
static_assert(crc_of("123456789") == 0x29B1, "CRC-16/CCITT-FALSE check value");
} // namespace ext

// The handling of an interrupt source, as the state byte of $1E..$20 and
// bytes 11..13 and 16..18 of the context record give it.
namespace handling {
constexpr uint8_t masked = 0x00;   // ignored
constexpr uint8_t unmasked = 0x01; // taken by the program through its vector
constexpr uint8_t trap = 0xFF;     // ends a run with its stop cause
} // namespace handling

// Trace on conditional run, as $31 and $32 answer it.
constexpr uint8_t tocr_off = 0x00, tocr_on = 0xFF;

// Hardware breakpoint mode byte of $21 and of the context record.
namespace hbk {
constexpr uint8_t read_write = 0x00; // any access
constexpr uint8_t read = 0x01;
constexpr uint8_t write = 0x02;
constexpr uint8_t fetch = 0x03;      // an instruction fetch, at any address
constexpr uint8_t any_data = 0x80;   // bit 7: the data byte is not compared
constexpr uint8_t mode_mask = 0x7F;
} // namespace hbk

// The context record, 23 bytes after the 'Y' of a context reply: offsets.
namespace ctx {
constexpr int pch = 0, pcl = 1;    // program counter
constexpr int sh = 2, sl = 3;      // stack pointer
constexpr int yh = 4, yl = 5;      // index register Y
constexpr int xh = 6, xl = 7;      // index register X
constexpr int a = 8, b = 9;        // accumulators (D high, low)
constexpr int ccr = 10;            // condition codes, S X H I N Z V C from bit 7
constexpr int l = 11, k = 12, w = 13; // illegal opcode, clock monitor, watchdog handling
constexpr int rate = 14;           // watchdog rate 0..3
constexpr int edge = 15;           // IRQ sensitivity: 0 level, 1 edge
constexpr int xrq = 16, irq = 17, crq = 18; // XIRQ, IRQ, peripheral handling
constexpr int hbkh = 19, hbkl = 20; // hardware breakpoint address ($FFFF none)
constexpr int dat = 21;            // its data byte
constexpr int rw = 22;             // its mode byte (hbk::)
constexpr int size = 23;
} // namespace ctx

// The memory image stream of $05, $06 and $07: a data byte other than $00
// stands for itself; after `esc` comes `esc` (a data $00), `address` and
// two address bytes (as they are), or `end`.
namespace stream {
constexpr uint8_t esc = 0x00, address = 0x01, end = 0xFF;
} // namespace stream

constexpr uint16_t no_address = 0xFFFF; // a breakpoint or hardware breakpoint not set
constexpr int bp_list_size = 6;          // breakpoint list: three addresses, high byte first
constexpr int dump_size = 128;           // data bytes of a dump reply, after its address

// Stop causes of a real-time run ($42..$44).
namespace stop {
constexpr uint8_t bp1 = '1', bp2 = '2', bp3 = '3';
constexpr uint8_t sci = 'A', spi = 'B', illegal = 'C', watchdog = 'D', pai = 'E', pao = 'F',
                  tov = 'G', hbk = 'H', irq = 'I', tic4 = 'J', clock = 'K', toc4 = 'L',
                  toc3 = 'M', toc2 = 'N', toc1 = 'O', tic3 = 'P', tic2 = 'Q', reset = 'R',
                  tic1 = 'S', write_violation = 'W', xrq = 'X';
} // namespace stop

// Flow control from the host while the target sends.
constexpr uint8_t xoff = 0x13, xon = 0x11;

} // namespace kvt::proto
