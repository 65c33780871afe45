// The texts of TARGLINK's F1 help, one line per key or field. The README's
// TARGLINK key tables say the same.
#include "emulator/helptext.h"

namespace kvt::emu {

namespace {
constexpr std::string_view main_lines[] = {
    "C    CLEAN MEMORY: CLEAR THE EMULATION MEMORY",
    "R    RESET EMULATOR: RESET THE TARGET CHIP",
    "L    DOWNLOAD PROGRAM: SEND PROG.OBJ TO THE TARGET",
    "V    DOWNLOAD & VERIFY: SEND PROG.OBJ, THEN READ IT BACK AND COMPARE",
    "U    UPLOAD: READ TARGET MEMORY INTO A NEW SOURCE FILE",
    "E    EPROM: BLANK TEST, PROGRAM, VERIFY OR LOAD THE EPROM",
    "D    DEBUG: REGISTERS, BREAKPOINTS, TRACE AND RUN",
    "ESC  LEAVE TARGLINK",
    "SPACE  ABORTS A TRANSFER WHILE IT RUNS",
};
constexpr std::string_view eprom_lines[] = {
    "B    BLANK TEST: IS EVERY BYTE OF THE EPROM ERASED ($FF)?",
    "P    PROGRAM & VERIFY: WRITE THE DOWNLOADED PROGRAM INTO THE EPROM",
    "V    VERIFY: COMPARE THE EPROM WITH THE DOWNLOADED PROGRAM",
    "L    LOAD: COPY THE EPROM INTO THE EMULATION MEMORY",
    "ESC  BACK TO THE MAIN MENU",
};
constexpr std::string_view debug_lines[] = {
    "P S Y X D A B   CHANGE PC, SP, Y, X, D, A OR B (TYPE HEXADECIMAL, CR)",
    "CTRL+S X H I N Z V C   SWITCH THAT CONDITION-CODE BIT (SXHINZVC)",
    "CTRL+L K W   SWITCH THE ILLEGAL-OPCODE, CLOCK, WATCHDOG INTERRUPT",
    "             (BLANK MASKED, V UNMASKED, B BREAKPOINT)",
    "1    ONE-TIME BREAKPOINT 1 (FFFF CLEARS)",
    "2 3  BREAKPOINTS 2 AND 3 (FFFF CLEARS)",
    "T    TRACE: EXECUTE ONE INSTRUCTION",
    "W    WINDOW: THE LISTING AT THE PROGRAM COUNTER",
    "O    OTHERS: MEMORY, INTERRUPTS, HARD-BREAKPOINT, TRACE, RUN, CONFIG",
    "ESC  BACK TO THE MAIN MENU",
    "WI   WATCHDOG RATE DIGIT, IRQ SENSITIVITY (0 LEVEL, 1 EDGE)",
    "XIC  XRQ, IRQ, CRQ HANDLING; HBK= THE HARDWARE BREAKPOINT",
};
constexpr std::string_view others_lines[] = {
    "M    MEMORY: DUMP, FILL, REGISTER WINDOW",
    "I    INTERRUPTS: MASK, UNMASK OR BREAK ON XRQ, IRQ, CRQ",
    "H    HARD-BREAKPOINT: ADDRESS, DATA AND MODE (R W I)",
    "T    TRACE IN CONDITIONAL RUN: YES OR NO",
    "R    RUN FROM PC, RST OR HRST; SPACE STOPS THE RUN",
    "C    CONFIG: WATCHDOG AND IRQ SENSITIVITY",
    "ESC  BACK TO THE DEBUGGER",
};
constexpr std::string_view memmenu_lines[] = {
    "D    DUMP 128 BYTES FROM AN ADDRESS, OR POINTED BY P S Y X D",
    "F    FILL MEMORY FROM, TO, WITH A BYTE",
    "R    REGISTER: THE WINDOW ON THE CHIP'S REGISTERS",
    "ESC  BACK TO THE OTHERS MENU",
};
constexpr std::string_view dump_lines[] = {
    "ARROWS    MOVE THE CURSOR OVER THE BYTES",
    "PGUP PGDN THE 128 BYTES BEFORE OR AFTER",
    "0-9 A-F   TYPE AN ADDRESS OR A BYTE",
    "CR        FIX: WRITE THE BYTE TYPED, OR SHOW THE ADDRESS TYPED",
    "BACKSPACE TAKE BACK THE LAST DIGIT TYPED",
    "HOME      REFRESH: READ THE BYTES AGAIN",
    "ESC       CLOSE THE WINDOW",
};
constexpr std::string_view fill_lines[] = {
    "F    FROM: FIRST ADDRESS (HEXADECIMAL)",
    "T    TO: LAST ADDRESS",
    "W    WITH: THE BYTE TO WRITE",
    "CR   CONFIRM, ONCE ALL THREE ARE GIVEN",
    "ESC  BACK TO THE MEMORY MENU",
};
constexpr std::string_view interrupt_lines[] = {
    "X I C  CHOOSE THE XRQ, IRQ OR CRQ INTERRUPT",
    "M    MASK: THE INTERRUPT IS NOT TAKEN",
    "U    UNMASK: THE PROGRAM'S VECTOR TAKES IT",
    "B    BREAKPOINT: IT STOPS THE PROGRAM",
    "ESC  BACK",
};
constexpr std::string_view config_lines[] = {
    "W    WATCHDOG: MASK, UNMASK OR RATE (0 DIV1, 1 DIV4, 2 DIV16, 3 DIV64)",
    "I    IRQ: 0 LEVEL OR 1 EDGE SENSITIVE",
    "X    SETXBIT: SET THE X BIT (ONLY WHILE IT IS CLEAR)",
    "ESC  BACK",
};
} // namespace

const HelpPage main_help{"EMULATOR MENU", main_lines};
const HelpPage eprom_help{"EPROM MENU", eprom_lines};
const HelpPage debug_help{"DEBUGGER", debug_lines};
const HelpPage others_help{"DEBUGGER OTHERS MENU", others_lines};
const HelpPage memmenu_help{"MEMORY MENU", memmenu_lines};
const HelpPage dump_help{"MEMORY WINDOW", dump_lines};
const HelpPage fill_help{"FILL MEMORY", fill_lines};
const HelpPage interrupt_help{"INTERRUPTS", interrupt_lines};
const HelpPage config_help{"MONITOR CONFIGURATION", config_lines};

} // namespace kvt::emu
