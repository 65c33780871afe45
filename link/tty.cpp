// termios set-up of a serial device, its output queue and its loss counts.
#include "link/tty.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "monitor/protocol.h"

namespace kvt::link {

namespace {

speed_t speed_of(uint32_t baud) {
    struct Sp { uint32_t b; speed_t s; };
    static constexpr Sp table[] = {
        {50, B50},       {75, B75},       {110, B110},       {134, B134},     {150, B150},
        {200, B200},     {300, B300},     {600, B600},       {1200, B1200},   {1800, B1800},
        {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200}, {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400},
    };
    for (const Sp& s : table)
        if (s.b == baud) return s.s;
    return B0;
}

} // namespace

bool tty_speed_ok(uint32_t baud) { return speed_of(baud) != B0; }

int open_tty(const std::string& path, uint32_t baud, std::string& err) {
    speed_t sp = speed_of(baud);
    if (sp == B0) {
        err = "no such line speed on a serial device: " + std::to_string(baud);
        return -1;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        err = path + ": " + std::strerror(errno);
        return -1;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        err = path + ": not a serial device";
        ::close(fd);
        return -1;
    }
    ::cfmakeraw(&t);
    // Breaks and bad bytes marked in the data, a real $FF doubled; XON and
    // XOFF are protocol bytes, so the driver must not act on them.
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | IGNPAR | ISTRIP | IXON | IXOFF | IXANY);
    t.c_iflag |= INPCK | PARMRK;
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    t.c_cc[VSTART] = proto::xon; // what tcflow sends ahead of the output queue
    t.c_cc[VSTOP] = proto::xoff;
    ::cfsetispeed(&t, sp);
    ::cfsetospeed(&t, sp);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        err = path + ": cannot set the line: " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    ::tcflush(fd, TCIOFLUSH);
    return fd;
}

int tty_outq(int fd) {
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return queued;
}

bool tty_lost(int fd, unsigned long& n) {
    serial_icounter_struct ic{};
    if (::ioctl(fd, TIOCGICOUNT, &ic) != 0) return false;
    n = (unsigned long)(ic.overrun) + (unsigned long)(ic.buf_overrun);
    return true;
}

} // namespace kvt::link
