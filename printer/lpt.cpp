// Printer devices on the host: choosing the target of LPTn, opening it,
// text-mode writes with a bounded wait, and the BIOS status byte.
#include "printer/lpt.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace kvt {

namespace {

using Clock = std::chrono::steady_clock;

// Status of a device descriptor: the port's register when it is a
// parallel or USB printer, otherwise (a FIFO, /dev/null) ready.
int device_status(int fd) {
    int lp = 0;
    if (::ioctl(fd, LPGETSTATUS, &lp) == 0) return bios_status(lp);
    return lpst::ready;
}

// Runs `command` through /bin/sh with its standard input reading the pipe
// whose read end is `rd`; its output goes to /dev/null so that it cannot
// disturb the screen. Returns the child's id, or -1 with errno set.
pid_t spawn_reader(const std::string& command, int rd) {
    posix_spawn_file_actions_t fa;
    if (posix_spawn_file_actions_init(&fa) != 0) return -1;
    posix_spawn_file_actions_adddup2(&fa, rd, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    char sh[] = "/bin/sh", dashc[] = "-c";
    std::string cmd = command;
    char* argv[] = {sh, dashc, cmd.data(), nullptr};
    pid_t pid = -1;
    int r = posix_spawn(&pid, "/bin/sh", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (r != 0) {
        errno = r;
        return -1;
    }
    return pid;
}

} // namespace

LptTarget lpt_target(std::string_view name, const char* value) {
    using K = LptTarget::Kind;
    if (value && *value) {
        std::string_view v = value;
        if (v[0] == '|') return {K::pipe, std::string(v.substr(1))};
        std::string path(v);
        struct stat st {};
        if (path.rfind("/dev/", 0) == 0) return {K::device, path};
        if (::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)))
            return {K::device, path};
        return {K::file, path};
    }
    // LPTn without a setting: the n-th parallel port.
    if (name.size() == 4 && name[3] >= '1' && name[3] <= '9')
        return {K::device, "/dev/lp" + std::to_string(name[3] - '1')};
    return {K::device, ""};
}

Lpt::~Lpt() { close(); }

bool Lpt::open(const LptTarget& t) {
    close();
    timedout_ = failed_ = false;
    childstatus_ = -1;
    kind_ = t.kind;
    switch (t.kind) {
    case LptTarget::Kind::device:
        if (t.where.empty()) {
            errno = ENODEV;
            return false;
        }
        fd_ = ::open(t.where.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        return fd_ >= 0;
    case LptTarget::Kind::file:
        fd_ = ::open(t.where.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
        return fd_ >= 0;
    case LptTarget::Kind::pipe: {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return false;
        child_ = spawn_reader(t.where, p[0]);
        int err = errno;
        ::close(p[0]);
        if (child_ < 0) {
            ::close(p[1]);
            errno = err;
            return false;
        }
        fd_ = p[1];
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        return true;
    }
    }
    return false;
}

bool Lpt::put(const char* p, size_t n) {
    if (fd_ < 0 || failed_ || timedout_) return false;
    // A reader that has gone away must not end the program with SIGPIPE:
    // block it for the write and drop the one the write raised.
    sigset_t pipeset, old;
    sigemptyset(&pipeset);
    sigaddset(&pipeset, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeset, &old);
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    bool ok = true;
    while (n > 0) {
        ssize_t r = ::write(fd_, p, n);
        if (r > 0) {
            p += r;
            n -= static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == EAGAIN) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                timedout_ = true;
                ok = false;
                break;
            }
            // The parallel-port driver has no poll of its own and always
            // reports ready: then wait a little before trying again.
            pollfd pf{fd_, POLLOUT, 0};
            if (::poll(&pf, 1, static_cast<int>(std::min<long long>(left.count(), 50))) > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (r < 0 && errno == EPIPE) {
            timespec zero{0, 0};
            sigtimedwait(&pipeset, nullptr, &zero);
        }
        failed_ = true;
        ok = false;
        break;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

size_t Lpt::write(const char* p, size_t n) {
    char out[512];                // translated text, at most two bytes per character
    size_t done = 0;
    while (done < n) {
        size_t len = 0, took = 0;
        while (done + took < n && len + 2 <= sizeof out) {
            char c = p[done + took++];
            if (c == '\n') out[len++] = '\r';
            out[len++] = c;
        }
        if (!put(out, len)) return done;
        done += took;
    }
    return done;
}

int Lpt::status() {
    int st = lpst::ready;
    if (fd_ < 0) return lpst::timeout | lpst::ioerror;
    if (kind_ == LptTarget::Kind::device) st = device_status(fd_);
    if (child_ > 0) {
        // The command reading the pipe has ended: nothing more can be printed.
        int ws = 0;
        if (::waitpid(child_, &ws, WNOHANG) == child_) {
            child_ = -1;
            childstatus_ = ws;
            failed_ = true;
        }
    }
    if (timedout_) st |= lpst::timeout;
    if (failed_) st |= lpst::ioerror;
    return st;
}

int Lpt::close() {
    if (fd_ < 0) return 0;
    int r = ::close(fd_) == 0 ? 0 : -1;
    fd_ = -1;
    if (child_ > 0) {
        // Let the spooler take the end of the text, but never wait without bound.
        auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        int ws = 0;
        pid_t w;
        while ((w = ::waitpid(child_, &ws, WNOHANG)) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (w == child_) childstatus_ = ws;
        else r = -1;
        child_ = -1;
    }
    if (childstatus_ != -1 && !(WIFEXITED(childstatus_) && WEXITSTATUS(childstatus_) == 0)) r = -1;
    if (failed_ || timedout_) r = -1;
    return r;
}

std::string Lpt::failure() const {
    // A command that failed is the cause of the writes it refused.
    if (childstatus_ != -1 && WIFEXITED(childstatus_) && WEXITSTATUS(childstatus_) != 0)
        return "THE COMMAND ENDED WITH STATUS " + std::to_string(WEXITSTATUS(childstatus_));
    if (childstatus_ != -1 && WIFSIGNALED(childstatus_)) return "THE COMMAND WAS KILLED";
    if (timedout_) return "TIME-OUT";
    if (failed_) return "WRITE FAILED";
    return "";
}

std::string Printer::where(std::string_view name) {
    std::string var = "KVT_" + std::string(name);
    LptTarget t = lpt_target(name, getenv(var.c_str()));
    return t.kind == LptTarget::Kind::pipe ? "|" + t.where : t.where;
}

bool Printer::open(std::string_view name) {
    std::string var = "KVT_" + std::string(name);
    if (!lpt.open(lpt_target(name, getenv(var.c_str())))) return false;
    port_ = name.size() == 4 ? name[3] - '1' : -1;
    return true;
}

int Printer::status(int port) {
    if (status_source) return status_source(port);
    if (lpt.is_open() && port == port_) return lpt.status();
    // Another port: look at its target without printing on it.
    std::string name = "LPT" + std::to_string(port + 1);
    std::string var = "KVT_" + name;
    LptTarget t = lpt_target(name, getenv(var.c_str()));
    if (t.kind != LptTarget::Kind::device) return lpst::ready;
    int fd = t.where.empty() ? -1 : ::open(t.where.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return lpst::timeout | lpst::ioerror;
    int st = device_status(fd);
    ::close(fd);
    return st;
}

} // namespace kvt
