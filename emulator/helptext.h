// The F1 help of TARGLINK's menus and of the debugger (console/help.h): one
// page per place, each read with its menu's key (`con.parse(keys, page)`).
#pragma once

#include "console/help.h"

namespace kvt::emu {

extern const HelpPage main_help;      // the EMULATOR main menu
extern const HelpPage eprom_help;     // the EPROM menu
extern const HelpPage debug_help;     // the debugger screen
extern const HelpPage others_help;    // the debugger's OTHERS menu
extern const HelpPage memmenu_help;   // DUMP, FILL, REGISTER
extern const HelpPage dump_help;      // the memory window
extern const HelpPage unassemble_help; // the memory menu's page of instructions
extern const HelpPage fill_help;      // the fill prompt
extern const HelpPage interrupt_help; // the interrupt menus
extern const HelpPage config_help;    // the monitor configuration menus

} // namespace kvt::emu
