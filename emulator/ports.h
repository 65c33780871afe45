// The host ends of the target link: a serial device, an RFC 2217 server on
// the network, or the simulated board started as a child program. Which one
// COMn is comes from KVT_COMn: a device path, "rfc2217://host:port", or
// "sim" (also when the variable is not set).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulator/serial.h"
#include "link/telnet.h"

namespace kvt::emu {

// The client side of a Telnet COM-PORT-OPTION link as a byte codec: data
// out with IAC doubled, option negotiation answered, data and nothing else
// in. Of the server's notifications two are kept: the line speed it
// acknowledged and its line-state reports of bytes lost (overrun, parity or
// framing error).
class TelnetClient {
public:
    // `asked`: the line speed the greeting asks for (0: take any answer in range).
    explicit TelnetClient(uint32_t asked = 0);
    // The speed the server acknowledged, when it is one a line can run at
    // (50 to 4,000,000) within 3% of the one asked for; 0 until then.
    uint32_t baud_ack() const { return baud_ack_; }
    // The last acknowledgement refused by that rule; 0 when none was.
    uint32_t baud_refused() const { return baud_refused_; }
    unsigned long overruns() const { return overruns_; }   // line-state reports of bytes lost
    // Bytes that open the session: our options and the line settings.
    static std::vector<uint8_t> greeting(uint32_t baud);
    // SET-CONTROL break on (5) or off (6).
    static std::vector<uint8_t> break_cmd(bool on);
    static void encode(uint8_t c, std::vector<uint8_t>& out) { telnet::encode(c, out); }
    // Decodes network bytes: data into `data`, answers owed to the server into `reply`.
    void decode(const uint8_t* p, size_t n, std::vector<RxByte>& data, std::vector<uint8_t>& reply);

private:
    struct Sink;
    void notification(const std::vector<uint8_t>& sb); // a complete subnegotiation from the server

    telnet::Decoder dec_;      // the received stream's Telnet framing
    uint32_t asked_;           // line speed asked for, bits/s
    uint32_t baud_ack_ = 0;    // line speed the server acknowledged
    uint32_t baud_refused_ = 0; // an acknowledged speed not taken
    unsigned long overruns_ = 0;
    bool will_[256] = {};  // options whose DO from the server needs no answer (agreed or refused)
    bool do_[256] = {};    // options whose WILL from the server needs no answer
};

// What KVT_COMn asks for.
struct PortSpec {
    enum class Kind { device, rfc2217, sim } kind = Kind::sim;
    std::string where;  // device path, or host:port
};
PortSpec port_spec(const char* value);

// What KVT_COMn_RESET asks for: "dtr" or "rts" (any case); `bad` when it is
// set to anything else.
struct ResetSpec {
    ResetLine line = ResetLine::none;
    bool bad = false;
};
ResetSpec reset_spec(const char* value);
// The variable's name for COMn (com 0..3): "KVT_COM1_RESET".
std::string reset_var(int com);

// Opens COMn (com 0..3) at `baud`. `kvcmd_host` is the host directory of
// KV_CMD (the simulated board keeps its state there); `self` the path of
// the running program (hc11sim is looked for beside it). Null and a message
// in `err` when the port cannot be opened.
std::unique_ptr<Line> open_port(int com, int baud, const std::string& kvcmd_host,
                                const std::string& self, std::string& err);

// Where the simulated board of COMn has its SCI, when its arguments
// (KVT_HC11SIM_ARGS) put it on a pseudo-terminal: "/dev/pts/N (LINK)", once
// the board made it; "" otherwise.
std::string board_sci(int com, const std::string& kvcmd_host);

// The single transports, for tests and the benchmark.
std::unique_ptr<Line> open_device_line(const std::string& path, int baud, std::string& err);
std::unique_ptr<Line> open_rfc2217_line(const std::string& hostport, int baud, std::string& err);
// Starts `argv` (the simulated board serving RFC 2217 on its standard
// input and output) with its standard error going to `errlog` ("" keeps it).
std::unique_ptr<Line> open_sim_line(const std::vector<std::string>& argv, const std::string& errlog,
                                    int baud, std::string& err);

// Sends of the network and pipe transports hold each data byte for its time
// on the line (10 bits a byte at the speed the server acknowledged, else at
// the speed asked for), as a UART would; on by default, off sends at once.
void set_pacing(Line& l, bool on);

} // namespace kvt::emu
