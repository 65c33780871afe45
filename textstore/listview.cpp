// The listing view: loads an assembled listing into the line store and runs
// the viewer on it, to browse it or to pick a line.
#include "textstore/editor.h"

namespace kvt {

int Editor::visuasm(int i, DosFile* s, int e, uint32_t p) {
    if (!s) {
        if (!e) return 0; // nothing to load
        con.bprintf("\r ASM FILE NOT PRESENT OR NOT UP TO DATE\r\n");
        con.bip();
        return 2;
    }
    con.pexec();
    ls.intext(ls.root, ls.lnmax, nolimit);
    if (ls.root) ls.root->sofile = 1;
    if (!e) return 0;
    return edit(0, i, p);
}

} // namespace kvt
