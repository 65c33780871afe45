// kvtshell: the development shell. Usage: kvtshell [SOURCE]
#include <cstdio>
#include <cstdlib>

#include "platform/cliopt.h"
#include "platform/dosname.h"
#include "platform/host.h"
#include "shell/kvtshell.h"

namespace {
constexpr const char usage[] =
    "usage: kvtshell [SOURCE]\n"
    "The development shell: a menu of the built-in commands (TEXT EDIT, CREATE,\n"
    "LOAD, DUPLICATE, KILL FILE, DOS...) and of the project's modular functions\n"
    "(CROSSASM, SRCVIEW, SRCPRINT, OBJCONV, XTARG.1...), with a full-screen editor.\n"
    "  SOURCE     a DOS file specification (8.3, default extension .SRC) to load\n"
    "             at start, with its project file NAME.PJT\n"
    "  --help     this text\n"
    "  --version  the system's version\n"
    "The current directory is drive C: unless KVT_DRIVE_C names another folder;\n"
    "KVTSHELL.CFG and KVTSHELL.LOD are read there, the programs from KV_CMD.\n"
    "Keys: F1 shows the keys of the place you are in; Esc leaves it.\n";

// After the full screen is gone: the failed saves once more, on the normal screen.
int finish(kvt::Host& host, const kvt::shell::Shell& shell) {
    host.restore();
    for (const std::string& m : shell.endnotes) std::fprintf(stderr, "kvtshell:%s\n", m.c_str());
    return shell.status();
}
} // namespace

int main(int argc, char** argv) {
    if (auto st = kvt::exit_status(kvt::first_option(argc, argv, usage))) return *st;
    // A name longer than 8.3 would be cut to another file's name.
    if (argc > 1 && argv[1][0] && !kvt::DosName::fits(argv[1])) {
        std::fprintf(stderr, "kvtshell: BAD FILE SPECIFICATION\n");
        return 1;
    }
    kvt::HostOptions opt;
    opt.name = "kvtshell";
    opt.full_screen = true;
    opt.alt_screen = true;
    // TERM, HUP, INT and QUIT end key input: the editor stores its line and
    // is left by its own steps, and no save is cut short.
    opt.ending = kvt::signals::Ending::deferred;
    kvt::Host host(opt);
    kvt::shell::ShellKeys keys(host.keyboard());
    kvt::Console con(host.video(), keys, kvt::Variant::shell);
    kvt::shell::Shell shell(con);
    shell.use_host_programs();
    // The end of key input leaves the way the quit question does, after the
    // editor, when it runs, has been left as with Esc.
    keys.editing = &shell.editing;
    // After the end of the keys nobody answers a question.
    shell.answerable = [&keys] { return !keys.ended(); };
    keys.on_input_end([&] {
        shell.leave();
        std::exit(finish(host, shell));
    });
    int r = shell.run(argc, argv);
    int s = finish(host, shell);
    return r ? r : s;
}
