// The printers of this host, in the form of the DOS printer devices LPTn
// and the BIOS printer service.
//
// LPTn goes where the environment variable KVT_LPTn says:
//   - a device path: a parallel printer (/dev/lp0) or a USB printer
//     (/dev/usb/lp0); anything under /dev/, a character device or a FIFO;
//   - a plain file path: the text is appended to the file (created if
//     missing), handy for keeping or checking a print-out;
//   - "|command": the text is piped into the command, run by /bin/sh, for
//     a spooler such as lp or lpr. The command is the user's own setting.
// Without the variable LPTn is /dev/lp(n-1).
//
// The device is written in text mode, as the DOS runtime does: every LF
// goes out as CR LF. The status is the BIOS status byte: for a parallel
// port it comes from the port's status register (LPGETSTATUS); a file or a
// pipe is always selected and ready. A write that fails sets the I/O-error
// bit; a write that does not complete within `timeout_ms` sets the time-out
// bit. Both stay set until the device is opened again.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

namespace kvt {

// Bits of the BIOS printer status byte (interrupt 17h).
namespace lpst {
constexpr int timeout = 0x01;  // the printer did not take a byte in time
constexpr int ioerror = 0x08;  // I/O error
constexpr int selected = 0x10; // printer selected (on line)
constexpr int paper = 0x20;    // out of paper
constexpr int ack = 0x40;      // acknowledge
constexpr int notbusy = 0x80;  // not busy
constexpr int ready = selected | notbusy; // what a file or a pipe reports
} // namespace lpst

// BIOS status byte from the Linux parallel port's status register: the
// port's error line is active low and its ack line inverted against the BIOS.
constexpr int bios_status(int lp) { return (lp & 0xF8) ^ 0x48; }

// Where a printer's text goes on this host.
struct LptTarget {
    enum class Kind { device, file, pipe };
    Kind kind = Kind::device; // how it is opened and how its status is known
    std::string where;        // device or file path, or the command after '|'
};

// Destination of the printer named `name` ("LPT1".."LPT9"), from the value
// of its variable KVT_<name> (null when the variable is unset). Without a
// value, LPTn is /dev/lp(n-1); a name without digit has no default device.
LptTarget lpt_target(std::string_view name, const char* value);

// One open printer device.
class Lpt {
public:
    Lpt() = default;
    ~Lpt();
    Lpt(const Lpt&) = delete;
    Lpt& operator=(const Lpt&) = delete;

    bool open(const LptTarget& t);          // false, errno set, when it cannot be opened
    bool is_open() const { return fd_ >= 0; }
    // Writes n characters in text mode (LF as CR LF); returns how many were
    // accepted. A short count means a failure or a time-out (see status()).
    size_t write(const char* p, size_t n);
    int status();                           // BIOS status byte
    int close();                            // 0; -1 when the device or the command failed
    // Why the last use failed, in capitals ("TIME-OUT", "WRITE FAILED",
    // "THE COMMAND ENDED WITH STATUS 127"); empty when nothing failed.
    std::string failure() const;

    int timeout_ms = 10000;                 // longest wait for one write, in milliseconds

private:
    bool put(const char* p, size_t n);      // raw bytes, bounded wait

    LptTarget::Kind kind_ = LptTarget::Kind::device; // kind of the open target
    int fd_ = -1;                           // descriptor written to
    pid_t child_ = -1;                      // command reading the pipe, or -1
    int childstatus_ = -1;                  // wait status once the command has ended
    bool timedout_ = false;                 // a write did not complete in time
    bool failed_ = false;                   // a write failed
};

// The printer services the listing printer uses: the device opened by its
// DOS name, and the status function of the BIOS printer service.
class Printer {
public:
    // Opens the device of `name` ("LPT2"); false, errno set, on failure.
    bool open(std::string_view name);
    size_t write(const char* p, size_t n) { return lpt.write(p, n); }
    int close() { return lpt.close(); }
    // BIOS printer service, function 2: status of printer `port` (0 = LPT1).
    int status(int port);
    // Where printer `name` goes, for a message: the device or file path, or
    // "|command".
    std::string where(std::string_view name);

    // Environment look-up of KVT_LPTn (tests replace it).
    std::function<const char*(const char*)> getenv = [](const char* v) { return ::getenv(v); };
    // Replaces the host's status for every port when set (tests).
    std::function<int(int port)> status_source;
    Lpt lpt;                                // the device opened by open()

private:
    int port_ = -1;                         // port of the open device, -1 none
};

} // namespace kvt
