// The F1 help of the shell's main menu and of its file chooser, and the
// whole help file of a modular function (NAME.HLP in KV_CMD), which F1 shows
// on that function's entry. The README's key tables say the same.
#include "shell/kvtshell.h"

namespace kvt::shell {

namespace {
constexpr std::string_view menu_lines[] = {
    "ARROWS            MOVE THE HIGHLIGHT",
    "HOME              FIRST ENTRY",
    "END               QUIT",
    "ENTER             RUN THE ENTRY HIGHLIGHTED",
    "A..Z 0..9         TYPE THE START OF AN ENTRY'S NAME TO GO TO IT",
    "F1 ON A FUNCTION  ITS WHOLE HELP FILE",
    "LOAD-NAME         LOAD THAT RECENT PROJECT",
    "TEXT EDIT         EDIT THE CURRENT SOURCE (F1 THERE LISTS THE EDITOR'S KEYS)",
    "CREATE            A NEW PROJECT: A NEW EMPTY SOURCE FILE",
    "LOAD              LOAD A PROJECT CHOSEN WITH THE FILE CHOOSER",
    "DUPLICATE         COPY THE CURRENT SOURCE UNDER A NEW NAME",
    "KILL FILE         DELETE A SOURCE WITH ITS .ASM .OBJ .ERR .PJT",
    "DOS               THE COMMAND INTERPRETER; EXIT COMES BACK",
    "ADD FUNCTION      ADD A PROGRAM OF KV_CMD TO THE PROJECT'S MENU",
    "REMOVE FUNCTION   REMOVE A MODULAR FUNCTION OR A RECENT FILE",
    "ABOUT KVT         VERSION, PROJECT, PATH AND OPTIONS",
    "OPTIONS           BEEP ON ERROR, SCREEN SIZE",
    "REMOVE ALL        REMOVE EVERY MODULAR FUNCTION",
    "QUIT              LEAVE THE SHELL",
    "BOTTOM ROW        WHAT THE HIGHLIGHTED ENTRY DOES",
};
constexpr std::string_view chooser_lines[] = {
    "ARROWS            MOVE THE HIGHLIGHT (THE PAGE SCROLLS BY ONE ROW)",
    "ENTER             CHOOSE THE FILE, OR OPEN THE \\DIRECTORY",
    "ESC               UP TO THE PARENT DIRECTORY, OR LEAVE AT THE TOP",
    "A..Z 0..9         TYPE THE START OF A FILE'S NAME TO GO TO IT",
    "TOP ROW           THE DIRECTORY LISTED",
};

constexpr size_t hlp_max_bytes = 64 * 1024; // more than any help file holds
} // namespace

const HelpPage menu_help{"MAIN MENU", menu_lines};
const HelpPage chooser_help{"FILE CHOOSER", chooser_lines};

std::vector<std::string> Shell::help_file(std::string_view name) {
    std::vector<std::string> lines;
    auto h = dos().to_host(std::string(cmddrive.view()) + std::string(cmddir.view()) + "\\" +
                               std::string(name) + ".HLP", false);
    DosFile f;
    if (!h || !f.open(*h, "rt")) return lines;
    std::string text, l;
    f.read_rest(text, hlp_max_bytes);
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(l);
            l.clear();
        } else if (c == '\t') {
            l.push_back(' ');
        } else if (c != '\r') {
            l.push_back(c);
        }
    }
    if (!l.empty()) lines.push_back(l);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

HelpText Shell::menuhelp() {
    int pos = cursor_pos();
    const Menu& m = menu;
    if (pos >= m.nrecent && pos < m.nmenu - 1 && pos >= 0) {
        const menu_entry& e = m.menutab[static_cast<size_t>(pos)];
        if (e.kind >= m.firstfn && e.kind != kind_recent) {
            std::string n(e.nm());
            n = n.substr(0, n.find('.'));
            std::vector<std::string> lines = help_file(n);
            if (!lines.empty()) return HelpText{n + ".HLP", std::move(lines)};
        }
    }
    return helptext(menu_help);
}

} // namespace kvt::shell
