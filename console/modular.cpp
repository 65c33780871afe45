// The typed name beside the current source, and the outcome until Enter.
#include "console/modular.h"

#include <cstdlib>

#include "platform/closing.h"
#include "platform/dospath.h"

namespace kvt {

HostOptions ModularScreen::options(const char* name) {
    HostOptions opt;
    opt.name = name;
    return opt;
}

ModularScreen::ModularScreen(const char* name, const std::vector<std::string>& args)
    : host_(options(name)), con_(host_.video(), host_.keyboard(), Variant::printer) {
    host_.keyboard().on_input_end([] { std::exit(0); });
    con_.start();
    con_.set_rows_from_args(std::atoi(args[2].c_str()));
    con_.beep = std::atoi(args[3].c_str());
}

BesideSource beside_source(const std::string& source_arg, const std::string& typed) {
    char drive[MAXDRIVE] = {}, dir[MAXDIR] = {};
    fnsplit(source_arg, drive, dir, {}, {});
    std::string where = std::string(drive) + dir;
    BesideSource b;
    b.dospath = typed;
    if (b.dospath.find_first_of(":\\") == std::string::npos) b.dospath = where + b.dospath;
    b.input = dos_to_host(b.dospath, false);
    std::string outdos = where.empty() ? "." : where;
    if (outdos.size() > 1 && outdos.back() == '\\' && outdos[outdos.size() - 2] != ':') outdos.pop_back();
    b.out_dir = dos_to_host(outdos, false);
    return b;
}

void show_outcome(Console& con, int status, const std::vector<std::string>& msgs) {
    for (const std::string& m : msgs) con.bprintf(status ? "\r %.78s\r\n" : "\r%.79s\r\n", m.c_str());
    if (status) con.bip();
    // What the shell shows of the outcome once the program has ended.
    if (!msgs.empty()) closing_line(msgs.back());
    con.bprintf("\r[CR] CONFIRM >:");
    con.cursor_on();
    while (con.readkey() != 0x0D) con.bip();
    con.bprintf("\r\n");
}

} // namespace kvt
