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
        // The chooser works in the current file's components and workpath:
        // put them back as they were.
        Path84 wp = workpath;
        Drive3 dr = drive;
        Dir66 di = dir;
        Name9 fi = file;
        Ext5 ex = ext;
        int r = pickfile(1, str(curpath), {pat.c_str()});
        std::string chosen(str(workpath));
        workpath = wp;
        drive = dr;
        dir = di;
        file = fi;
        ext = ex;
        if (r != 0) return std::nullopt;
        return chosen;
    };
    // With no source file open there is nothing to write the text to: it
    // is dropped when the editor ends, without a write error, and later
    // files are written back as usual.
    bool nofile = !store.stream.is_open();
    auto report = store.report;
    if (nofile) store.report = [](const std::string&) {};
    editing = true;
    ed.edit(1, 0, 0);
    editing = false;
    if (nofile) {
        store.report = report;
        store.wfail = 0;
    }
}

void Shell::freeerr() { ed.freeerr(); }

} // namespace kvt::shell
