// The shell's side of the editor: the current file's name for the editor
// frame and the error list, the file chooser of the block import, and the
// editor's error list.
#include "shell/kvtshell.h"

namespace kvt::shell {

void Shell::run_editor() {
    ed.drive = str(drive);
    ed.dir = str(dir);
    ed.file = str(file);
    ed.ext = str(ext);
    ed.choosefile = [this](std::string_view pattern) -> std::optional<std::string> {
        std::string pat(pattern);
        con.locate(1, (con.clmax - con.clmin) / 2);
        int r = pickfile(1, str(curpath), {pat.c_str()});
        std::string chosen(str(workpath));
        // The chooser works in the current file's components: put them back.
        setstr(workpath, str(curpath));
        split(str(curpath));
        if (r != 0) return std::nullopt;
        return chosen;
    };
    ed.edit(1, 0, 0);
}

void Shell::freeerr() { ed.freeerr(); }

} // namespace kvt::shell
