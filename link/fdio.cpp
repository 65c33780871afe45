// Writes that wait for room on a non-blocking descriptor, within a bound.
#include "link/fdio.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "link/clock.h"

namespace kvt::link {

WriteResult write_within(int fd, const uint8_t* p, size_t n, int stall_ms) {
    int64_t give_up = now_us() + int64_t(stall_ms) * 1000;
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= size_t(w);
            give_up = now_us() + int64_t(stall_ms) * 1000;
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN) return WriteResult::failed;
        int left = ms_until(give_up);
        if (left == 0) return WriteResult::stalled;
        pollfd q{fd, POLLOUT, 0};
        int r = ::poll(&q, 1, left);
        if (r > 0 && (q.revents & (POLLERR | POLLHUP)) && !(q.revents & POLLOUT)) return WriteResult::failed;
    }
    return WriteResult::done;
}

} // namespace kvt::link
