// The listing printer: prints the assembled listing (.ASM) of a source file
// on a printer, whole, from its start to a label, from a label to its end,
// or from one label to another.
//
// srcprint() is the whole program: start-up from the command line and the
// printer digit of KVTSHELL.CFG, the one-line menu, the label look-up in
// the listing's source column, the printing loop that watches the printer's
// status and the keyboard before every line, and the clean-up. main() only
// sets up the host and calls it; tests call it with a headless screen, a
// scripted keyboard and a printer that writes to a file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "console/window11.h"
#include "platform/dosname.h"
#include "printer/lpt.h"
#include "textstore/linestore.h"

namespace kvt {

// Print modes.
enum : int {
    lab_to_lab = 1,   // from the start label to the end label
    start_to_lab = 2, // from the start of the listing to the end label
    lab_to_end = 3,   // from the start label to the end of the listing
    completely = 4,   // the whole listing
};

// The program's state (its module globals).
struct SrcPrint {
    SrcPrint(Console& c, Printer& p) : con(c), prn(p) {}

    Console& con;                   // screen and keyboard
    Printer& prn;                   // printer devices and their status
    LineStore store{StoreKind::printer}; // the listing, 2000 lines a window
    char prname[5] = "LPT1";        // printer name; its 4th character is the printer digit
    int port = 0;                   // BIOS printer number: the digit minus 1
    DosName src;                    // the source file specification
    char lab1[8] = {};              // start label, at most 7 characters
    char lab2[8] = {};              // end label, at most 7 characters
    uint32_t startpos = 0;          // file offset of the start label's line
    uint32_t endpos = 0;            // file offset of the end label's line
    int mode = 0;                   // print mode, 1..4
    char obuf[86] = {};             // one listing line and "\r\n"
    std::unique_ptr<char[]> bigbuf; // 16384-byte stream buffer of the listing
    std::unique_ptr<char[]> buff2;  // 8192-byte buffer of the line store's TEMP2

    int run(std::span<const std::string> args); // the program; returns the exit status

    void readcfg();                 // printer digit from KVTSHELL.CFG
    int menu();                     // menu loop; 0 print, 1 end the program
    bool findlab(const char* lab, uint32_t& pos); // label look-up from the 17th character
    line* first();                  // first line of the listing, reloading the first window
    void printlst();                // printing, from opening the device to closing it
    void waitesc();                 // bip and read keys until Esc
    // "ERROR ON LPT1 : why; KVT_LPT1 UNSET, SO /dev/lp0" (or "; KVT_LPT1=..."),
    // shown with its key hint (and a line end when `newline`), kept as the
    // closing line; then waits for Esc.
    void lpt_error(const std::string& why, bool newline);
    void quit();                    // clean-up (quitedit)
};

// Runs the listing printer with the command line `args` (args[0] is the
// program's name) and returns its exit status.
int srcprint(Console& con, std::span<const std::string> args, Printer& prn);

} // namespace kvt
