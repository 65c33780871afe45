// How the shell starts other programs on Linux: modular functions from the
// KV_CMD directory, and the user's command shell in place of the DOS
// command interpreter, with the shell's prompt line and the directory the
// user changed to brought back.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/child.h"
#include "shell/kvtshell.h"

namespace kvt::shell {

namespace {
constexpr const char* prompt_line = "NORVANTIC DEVELOPPEMENT SHELL  Type [EXIT] to return";

// A configuration's program is XNAME.COM or XNAME.EXE; a plain entry names its file.
int start_modular(std::string_view prog, bool config, const std::vector<std::string>& args,
                  std::string* closing) {
    ChildOptions opt;
    opt.closing = closing;
    if (const char* p = std::getenv("PROMPT")) opt.env.emplace_back("PROMPT", p);
    if (!config) return run_dos_program(prog, args, opt);
    for (const char* e : {".COM", ".EXE"}) {
        std::string p = std::string(prog) + e;
        if (dos().exists(p)) return run_dos_program(p, args, opt);
    }
    return -1;
}

// Runs $SHELL (else /bin/sh) interactively with a start-up file that sets the
// prompt, lets EXIT end it, and records the last working directory, which
// becomes the shell's own afterwards.
void start_interpreter() {
    // Both files live in a directory of our own, so that no other user can
    // put a link where the child writes its last directory.
    char tmpl[] = "/tmp/kvtdosXXXXXX";
    if (!mkdtemp(tmpl)) return;
    std::string tmpdir = tmpl;
    std::string rcname = tmpdir + "/rc";
    std::string cwdfile = tmpdir + "/cwd";
    {
        std::ofstream rc(rcname);
        rc << "PS1='" << prompt_line << "\n$PWD>'\n"
           << "alias EXIT=exit\n"
           << "trap 'pwd > \"" << cwdfile << "\"' EXIT\n";
    }
    const char* sh = std::getenv("SHELL");
    std::string shell = sh && *sh ? sh : "/bin/sh";
    bool bash = shell.size() >= 4 && shell.compare(shell.size() - 4, 4, "bash") == 0;
    ChildOptions opt;
    opt.normal_screen = true; // the user's own screen and scrollback while it runs
    // The system's programs (beside this one) come first on the prompt's PATH.
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string bin(self, size_t(n));
        bin.resize(bin.rfind('/') == std::string::npos ? 0 : bin.rfind('/'));
        const char* path = std::getenv("PATH");
        if (!bin.empty()) opt.env.emplace_back("PATH", path && *path ? bin + ":" + path : bin);
    }
    std::vector<std::string> argv;
    if (bash) {
        argv = {shell, "--rcfile", rcname, "-i"};
    } else {
        opt.env.emplace_back("ENV", rcname);
        argv = {shell, "-i"};
    }
    if (run_program(argv, opt) < 0 && shell != "/bin/sh") {
        opt.env.emplace_back("ENV", rcname);
        run_program({"/bin/sh", "-i"}, opt);
    }
    std::ifstream cwd(cwdfile);
    std::string dir;
    // A directory that vanished meanwhile leaves the shell where it was.
    if (std::getline(cwd, dir) && !dir.empty()) {
        int r = chdir(dir.c_str());
        (void)r;
    }
    std::remove(rcname.c_str());
    std::remove(cwdfile.c_str());
    rmdir(tmpdir.c_str());
}
} // namespace

void Shell::use_host_programs() {
    start_program = [this](std::string_view prog, bool config, std::vector<std::string> args) {
        return start_modular(prog, config, args, &closing);
    };
    run_interpreter = start_interpreter;
}

} // namespace kvt::shell
