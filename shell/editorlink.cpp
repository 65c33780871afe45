// The shell's side of the editor: the current file's name for the editor
// frame and the error list, the file chooser of the block import, the
// editor's error list, and where failed saves are shown.
#include <algorithm>

#include "shell/kvtshell.h"

namespace kvt::shell {

void Shell::run_editor() {
    ed.drive = drive.view();
    ed.dir = dir.view();
    ed.file = file.view();
    ed.ext = ext.view();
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
        int r = pickfile(1, curpath.view(), {pat.c_str()});
        std::string chosen(workpath.view());
        workpath = wp;
        drive = dr;
        dir = di;
        file = fi;
        ext = ex;
        if (r != 0) return std::nullopt;
        return chosen;
    };
    editing = true;
    ed.edit(1, 0, 0);
    editing = false;
}

// A save that failed shows on the bottom row, where the user looks, in the
// way of the system's failure messages, in the Messages area of the menu,
// and once more on the normal screen when the program has ended.
void Shell::savefailed(const std::string& msg) {
    std::string m = msg;
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
    if (m.empty()) return;
    if (m[0] != ' ') m.insert(m.begin(), ' ');
    if (endnotes.empty() || endnotes.back() != m) endnotes.push_back(m); // a retry failing alike once
    kept.push_back(m); // and in the Messages area once the menu is back
    con.locate(1, con.clmax + 2);
    con.bprintf("%-79.79s", m.c_str());
    con.bip();
}

// The end tells what finally happened: once the text is in its file, the
// failed attempts to save it are no longer news.
void Shell::textsaved() {
    if (textnotes > endnotes.size()) textnotes = endnotes.size();
    auto from = endnotes.begin() + static_cast<std::ptrdiff_t>(textnotes);
    endnotes.erase(std::remove_if(from, endnotes.end(),
                                  [](const std::string& m) { return m.rfind(" CAN'T SAVE ", 0) == 0; }),
                   endnotes.end());
    textnotes = endnotes.size();
    lost = false;
}

void Shell::freeerr() { ed.freeerr(); }

} // namespace kvt::shell
