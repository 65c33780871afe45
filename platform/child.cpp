// Child programs through posix_spawn, with the terminal handed over around them.
#include "platform/child.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/closing.h"
#include "platform/dospath.h"
#include "platform/host.h"
#include "platform/upper.h"

extern char** environ;

namespace kvt {

ChildTerminal::ChildTerminal(bool normal_screen) {
    if (Host* h = Host::current()) h->suspend(normal_screen);
    struct sigaction ign{};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGINT, &ign, &saved_[0]);
    ::sigaction(SIGQUIT, &ign, &saved_[1]);
}

ChildTerminal::~ChildTerminal() {
    ::sigaction(SIGINT, &saved_[0], nullptr);
    ::sigaction(SIGQUIT, &saved_[1], nullptr);
    if (Host* h = Host::current()) h->resume();
}

namespace {

// The environment of the child: ours, with `add` replacing or extending it.
std::vector<std::string> child_env(const ChildOptions& opt) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view v = *e;
        std::string_view name = v.substr(0, v.find('='));
        bool replaced = false;
        for (const auto& [n, val] : opt.env) replaced = replaced || n == name;
        if (!replaced) env.emplace_back(v);
    }
    for (const auto& [n, val] : opt.env) env.push_back(n + "=" + val);
    return env;
}

std::vector<char*> c_array(std::vector<std::string>& v) {
    std::vector<char*> r;
    for (auto& s : v) r.push_back(s.data());
    r.push_back(nullptr);
    return r;
}

} // namespace

int run_program(const std::vector<std::string>& argv, const ChildOptions& opt) {
    if (argv.empty()) {
        errno = EINVAL;
        return -1;
    }
    std::vector<std::string> args = argv;
    std::vector<char*> cargs = c_array(args);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!opt.host_cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opt.host_cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t def, none;
    sigemptyset(&def);
    sigaddset(&def, SIGINT);
    sigaddset(&def, SIGQUIT);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &def);  // the child takes Ctrl+C as usual
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // The closing-line pipe: the child inherits the write end; the parent
    // reads without waiting once the child has ended (a program the child
    // started may hold the write end open longer).
    int cpipe[2] = {-1, -1};
    ChildOptions o = opt;
    if (opt.closing) {
        opt.closing->clear();
        if (::pipe(cpipe) == 0) {
            ::fcntl(cpipe[0], F_SETFD, FD_CLOEXEC);
            ::fcntl(cpipe[0], F_SETFL, O_NONBLOCK);
            o.env.emplace_back(closing_env, std::to_string(cpipe[1]));
        }
    }

    int status = -1;
    bool exited = false;
    {
        ChildTerminal guard(o.normal_screen);
        // After the hand-over, which puts the screen's state in the environment.
        std::vector<std::string> env = child_env(o);
        std::vector<char*> cenv = c_array(env);
        pid_t pid;
        int err = o.search_path
                      ? posix_spawnp(&pid, cargs[0], &fa, &attr, cargs.data(), cenv.data())
                      : posix_spawn(&pid, cargs[0], &fa, &attr, cargs.data(), cenv.data());
        if (cpipe[1] >= 0) ::close(cpipe[1]);
        if (err == 0) {
            int ws = 0;
            while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {}
            exited = WIFEXITED(ws);
            status = WIFEXITED(ws) ? WEXITSTATUS(ws) : WIFSIGNALED(ws) ? 128 + WTERMSIG(ws) : -1;
        } else {
            errno = err;
        }
    }
    if (cpipe[0] >= 0) {
        int saved = errno;
        // A child that a signal ended leaves no closing line.
        if (exited)
            if (auto line = closing_read(cpipe[0])) *opt.closing = *line;
        ::close(cpipe[0]);
        errno = saved;
    }
    int saved = errno;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    errno = saved;
    return status;
}

int run_dos_program(std::string_view dospath, const std::vector<std::string>& args,
                    const ChildOptions& opt) {
    auto host = dos().to_host(dospath, false);
    if (!host) return -1;
    std::array<char, MAXEXT> ext{};
    fnsplit(dospath, {}, {}, {}, ext);
    std::string e = to_upper(ext.data());
    std::vector<std::string> argv;
    if (e == ".BAT") {
        argv = {"/bin/sh", *host};
    } else if (e == ".COM" || e == ".EXE") {
        argv = {*host};
    } else {
        errno = ENOEXEC;
        return -1;
    }
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions o = opt;
    o.search_path = false;
    return run_program(argv, o);
}

} // namespace kvt
