// A host serial device (a UART, a USB adapter, a pseudo-terminal) as both
// ends of the target link set it up: raw 8N1, no flow control by the
// driver, breaks and damaged bytes marked in the data (PARMRK, decoded by
// link/parmrk.h), non-blocking.
#pragma once

#include <cstdint>
#include <string>

namespace kvt::link {

// Opens `path` at `baud` (a speed the termios interface names); the input
// and output queues start empty. The descriptor, or -1 with a message.
int open_tty(const std::string& path, uint32_t baud, std::string& err);
// True when `baud` is a speed open_tty can set.
bool tty_speed_ok(uint32_t baud);
// Bytes still in the driver's output queue; 0 where it cannot tell.
int tty_outq(int fd);
// The driver's count of received bytes it lost (receiver and buffer
// overruns); false where the driver keeps none (a pseudo-terminal).
bool tty_lost(int fd, unsigned long& n);

} // namespace kvt::link
