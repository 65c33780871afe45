// kvtshell: the development shell. Usage: kvtshell [SOURCE]
#include <cstdlib>

#include "platform/host.h"
#include "shell/kvtshell.h"

int main(int argc, char** argv) {
    kvt::HostOptions opt;
    opt.name = "kvtshell";
    opt.full_screen = true;
    opt.alt_screen = true;
    kvt::Host host(opt);
    kvt::shell::ShellKeys keys(host.keyboard());
    kvt::Console con(host.video(), keys, kvt::Variant::shell);
    kvt::shell::Shell shell(con);
    shell.use_host_programs();
    // The end of key input leaves the way the quit question does, after the
    // editor, when it runs, has been left as with Esc.
    keys.editing = &shell.editing;
    keys.on_input_end([&shell] { shell.leave(); });
    return shell.run(argc, argv);
}
