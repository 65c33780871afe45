// The F1 help of the editor: the shell's editor, its error mode, the block
// and label sub-menus, and the viewer of the listing viewer and of TARGLINK's
// listing window. The README's editor key table says the same.
#include "textstore/editor.h"

namespace kvt {

namespace {
constexpr std::string_view editor_lines[] = {
    "LEFT RIGHT        ONE COLUMN (UP TO COLUMN 80)",
    "CTRL+LEFT         START OF THE LINE",
    "CTRL+RIGHT        END OF THE LINE",
    "UP DOWN           ONE LINE",
    "PGUP PGDN         ONE SCREEN",
    "HOME END          FIRST OR LAST LINE OF THE SCREEN",
    "CTRL+HOME         START OF THE FILE",
    "CTRL+END          END OF THE FILE",
    "ENTER             NEW EMPTY LINE BELOW (THE LINE IS NOT SPLIT)",
    "INS               NEW EMPTY LINE ABOVE",
    "DEL BACKSPACE     DELETE THE CHARACTER UNDER OR BEFORE THE CURSOR",
    "CTRL+BACKSPACE    DELETE THE LINE",
    "TAB               SPACES TO THE NEXT TAB STOP (COLUMNS 1 9 17 ...)",
    "CTRL+S CTRL+E     BLOCK START, BLOCK END (LINES OF THE BLOCK ARE LOCKED)",
    "CTRL+B            BLOCK: HIDE COPY MOVE DELETE SAVE IMPORT",
    "CTRL+L            LABELS: FIND IN LABEL FIELD, FIND ALL, REPLACE",
    "CTRL+R            ERRORS OF THE LAST ASSEMBLY (UP DOWN, ESC TO EDIT)",
    "ESC               LEAVE THE EDITOR; THE CHANGES ARE WRITTEN BACK",
    "TYPING            INSERTS; A LINE HOLDS AT MOST 80 CHARACTERS",
    "SEPARATOR ROW     LINE NUMBER AND COLUMN OF THE CURSOR",
};
constexpr std::string_view errmode_lines[] = {
    "DOWN UP           NEXT OR PREVIOUS ERROR",
    "ESC               EDIT AT THE LINE SHOWN (CTRL+R COMES BACK HERE)",
    "BOTTOM ROW        THE ERROR'S NUMBER AND MESSAGE",
};
constexpr std::string_view viewer_lines[] = {
    "LEFT RIGHT        ONE COLUMN",
    "CTRL+LEFT         START OF THE LINE",
    "CTRL+RIGHT        END OF THE LINE",
    "UP DOWN           ONE LINE",
    "PGUP PGDN         ONE SCREEN",
    "HOME END          FIRST OR LAST LINE OF THE SCREEN",
    "CTRL+HOME         START OF THE LISTING",
    "CTRL+END          END OF THE LISTING",
    "CTRL+L F          FIND A LABEL (FROM COLUMN 17 OF THE LISTING)",
    "ESC               CLOSE",
};
constexpr std::string_view pick_lines[] = {
    "ARROWS PGUP PGDN  MOVE OVER THE LISTING",
    "CTRL+L F          FIND A LABEL",
    "CR                FIX: TAKE THE LINE UNDER THE CURSOR",
    "ESC               CLOSE WITHOUT TAKING A LINE",
};
constexpr std::string_view block_lines[] = {
    "H                 HIDE: UNMARK THE BLOCK",
    "C                 COPY THE BLOCK BELOW THE CURRENT LINE",
    "M                 MOVE THE BLOCK BELOW THE CURRENT LINE",
    "D                 DELETE THE BLOCK",
    "S                 SAVE THE BLOCK AS A NEW FILE (NAME WITHOUT EXTENSION)",
    "I                 IMPORT A FILE BELOW THE CURRENT LINE",
    "OTHER KEYS        BACK TO THE EDITOR",
};
constexpr std::string_view label_lines[] = {
    "F                 FIND A LABEL IN THE LABEL FIELD (CR NEXT, ESC STOP)",
    "A                 FIND EVERY OCCURRENCE OF A TEXT (CASE COUNTS)",
    "R                 REPLACE A TEXT: CR REPLACE, SPACE NEXT, ESC STOP",
    "OTHER KEYS        BACK TO THE EDITOR",
};
constexpr std::string_view labelview_lines[] = {
    "F                 FIND A LABEL IN THE LABEL FIELD (CR NEXT, ESC STOP)",
    "OTHER KEYS        BACK",
};
} // namespace

const HelpPage editor_help{"EDITOR", editor_lines};
const HelpPage errmode_help{"EDITOR: ASSEMBLY ERRORS", errmode_lines};
const HelpPage viewer_help{"LISTING VIEWER", viewer_lines};
const HelpPage pick_help{"LISTING WINDOW", pick_lines};
const HelpPage block_help{"EDITOR: BLOCK MENU", block_lines};
const HelpPage label_help{"EDITOR: LABEL MENU", label_lines};
const HelpPage labelview_help{"LABEL MENU", labelview_lines};

HelpText Editor::helpnow() const {
    if (errmode) return helptext(errmode_help);
    if (!viewer()) return helptext(editor_help);
    return helptext(crq ? pick_help : viewer_help);
}

} // namespace kvt
