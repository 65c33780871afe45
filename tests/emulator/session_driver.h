// Driving TARGLINK on a pty with the terminal emulator of the tests: keys
// sent, then a wait for the text they should bring. Shared by the sessions
// against the built-in board and against the monitor firmware.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/platform/vtharness.h"

namespace kvt::test {

// CROSSASM (`crossasm`, a host path) run on `dospath` with drive C: and the
// working directory at `dir`, as a modular function with no keys; its status.
inline int assemble_in(const std::string& dir, const std::string& dospath, const char* crossasm) {
    std::string cmd = "cd '" + dir + "' && KVT_DRIVE_C='" + dir + "' '" + crossasm + "' '" + dospath +
                      "' CROSSASM 25 0 </dev/null >/dev/null 2>&1";
    return std::system(cmd.c_str());
}

// Rows of the screen that hold `text`.
inline int count(VtScreen& s, const std::string& text) {
    int n = 0;
    for (int r = 0; r < s.rows(); ++r) n += s.row(r).find(text) != std::string::npos;
    return n;
}

// A row that is exactly `text`.
inline bool has_row(VtScreen& s, const std::string& text) {
    for (int r = 0; r < s.rows(); ++r)
        if (s.row(r) == text) return true;
    return false;
}

// Sends keys and waits for text that was not on the screen before.
struct Driver {
    VtSession& s;
    // The screen scrolls like a log, so a repeated text may not add a row:
    // it is new when more rows show it, or when the screen changed and it
    // stands just above the cursor.
    bool step(const std::string& keys, const std::string& want, int timeout_ms = 15000) {
        int before = count(s.screen(), want);
        std::string was = s.screen().text();
        s.send(keys);
        bool ok = s.wait_until(
            [&] {
                if (count(s.screen(), want) > before) return true;
                if (s.screen().text() == was) return false;
                int cur = s.screen().cursor().first;
                for (int r = cur - 6; r <= cur; ++r)
                    if (r >= 0 && s.screen().row(r).find(want) != std::string::npos) return true;
                return false;
            },
            timeout_ms);
        if (!ok) ADD_FAILURE() << "after " << keys << " no new \"" << want << "\"\n" << s.screen().text();
        return ok;
    }
    // From the debugger's menu: OTHERS, then RUN FROM with the start's key
    // (P the PC, R the reset vector...), until `want` shows.
    bool run_from(const std::string& key, const std::string& want) {
        return step("O", "[M]MEMORY [I]INTERRUPTS") && step("R", "RUN FROM  [P]PC") && step(key, want);
    }
    void esc() {
        s.send("\x1b");
        s.pump(80); // a lone Esc, not the start of a sequence
    }
    // ESC up to the main menu: its last item just above the prompt.
    bool to_menu() {
        esc();
        bool ok = s.wait_until([&] {
            int cur = s.screen().cursor().first;
            return cur > 0 && s.screen().row(cur - 1).find("[H] HARDWARE RESET") != std::string::npos;
        });
        if (!ok) ADD_FAILURE() << "no main menu\n" << s.screen().text();
        return ok;
    }
    // From the debugger: $77 written at $0010 in the memory window (closed
    // with CR), then $0020..$002F filled with $AA; back in the debugger.
    bool write_and_fill() {
        return step("O", "[M]MEMORY [I]INTERRUPTS") && step("M", "[D]DUMP  [F]FILL") &&
               step("D", "DUMP START ADRESS NEW VALUE") && step("0010\r", "ADDRESS OR DATA >:") &&
               step("77\r", "CURSOR=0011") && s.wait_for_text("0010  77 ") && step("\r", "[O]OTHERS") &&
               step("O", "[M]MEMORY [I]INTERRUPTS") && step("M", "[D]DUMP  [F]FILL") &&
               step("F", "FILL MEMORY [F]FROM XXXX") && step("F", "FROM >:$") &&
               step("0020\r", "[F]FROM 0020") && step("T", "TO >:$") && step("002f\r", "[T]TO 002F") &&
               step("W", "WITH >:$") && step("aa\r", "[CR] CONFIRM >:") && step("\r", "MEMORY FILLED") &&
               s.wait_for_text("[O]OTHERS");
    }
};

// A program for a session driven by names: a main loop that calls OC2ISR,
// which calls SUB; in RAM, with its reset vector.
constexpr const char* bynames_source =
    "* BY NAMES\r\n"
    "         ORG  $0200\r\n"
    "START    LDS  #$01FF\r\n"
    "MAIN     LDAA #$05\r\n"
    "         BSR  OC2ISR\r\n"
    "         BRA  MAIN\r\n"
    "OC2ISR   INC  $0010\r\n"
    "         JSR  SUB\r\n"
    "         RTS\r\n"
    "SUB      LDAB #$07\r\n"
    "         RTS\r\n"
    "         ORG  $FFFE\r\n"
    "         FDB  START\r\n"
    "         END\r\n";

// From the main menu, with bynames_source downloaded: the PC and a
// breakpoint given by name, a run to it, the stop on its source line with
// the PC marked in the listing window, N over a JSR, the instructions of
// the vector table (the page left open: `leave_view` closes it).
inline bool by_names(VtSession& s, Driver& d) {
    return d.step("D", "[O]OTHERS") && d.step("P", "PROGRAM COUNTER NEW VALUE >:$") &&
           d.step("start\r", "0200 8E01FF     START") && d.step("1", "ONE-TIME BREAKPOINT 1 NEW VALUE") &&
           d.step("OC2ISR\r", "[1]0209 [2]NONE [3]NONE [T]TRACE") && d.step("O", "[M]MEMORY [I]INTERRUPTS") &&
           d.step("R", "RUN FROM  [P]PC  [R]RST  [H]HRST  [L]LINE") && d.step("P", "ONE-TIME BREAKPOINT 1 HIT") &&
           s.wait_for_text("0209 7C0010     OC2ISR   INC  $0010") && d.step("W", "0209>7C0010     OC2ISR") &&
           (d.esc(), s.wait_for_text("[O]OTHERS")) && d.step("T", "020C BD0210              JSR  SUB") &&
           d.step("N", "ONE-TIME BREAKPOINT 1 HIT") && s.wait_for_text("020F 39                  RTS") &&
           s.wait_for_text("[1]NONE [2]NONE") && d.step("O", "[M]MEMORY [I]INTERRUPTS") &&
           d.step("M", "[U]UNASSEMBLE") && d.step("U", "UNASSEMBLE START ADDRESS NEW VALUE") &&
           d.step("FFC0\r", "[PGUP][PGDN]PAGE") && s.wait_for_text("\nFFCB "); // its 12th row
}

// Closes the page of instructions and goes back to the main menu.
inline bool leave_view(Driver& d) {
    d.esc();
    return d.to_menu();
}

} // namespace kvt::test
