// Test harness: programs on a pseudo-terminal, their output rendered by a
// terminal emulator (libvterm), the screen read back as text and attributes.
//
// VtScreen is the emulator alone: feed it bytes, read rows, cells, cursor.
// VtSession starts a program on a pty of a given size (environment additions,
// working directory), pumps its output into a VtScreen, answers the
// terminal's reports (cursor position) the way a real terminal does, sends
// keys, waits for text with a timeout and collects the exit status.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace kvt::test {

// What xterm sends for a BIOS key code (the keys of the console's tables,
// F1..F12, characters as UTF-8 of their code page 437 form); "" if none.
std::string vt_key(uint16_t code);

struct VtCell {
    std::string text;      // the character as UTF-8 ("" for an empty cell)
    bool bold = false, reverse = false, blink = false;
    int fg = -1, bg = -1;  // palette index, -1 the terminal's default colour
};

class VtScreen {
public:
    VtScreen(int rows, int cols);
    ~VtScreen();
    VtScreen(const VtScreen&) = delete;
    VtScreen& operator=(const VtScreen&) = delete;

    void feed(std::string_view bytes);   // output of a program, as the terminal receives it
    void resize(int rows, int cols);      // the window changed size (contents kept top left)
    std::string take_replies();           // what the terminal answered (reports) since the last call

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    std::string row(int r) const;         // UTF-8, trailing blanks removed
    std::string text() const;             // every row, each ended by '\n'
    VtCell cell(int r, int c) const;
    std::pair<int, int> cursor() const;   // 0-based row, column
    bool cursor_visible() const { return cursor_visible_; }
    int cursor_shape() const { return cursor_shape_; } // 1 block, 2 underline, 3 bar
    int bells() const { return bells_; }
    // Rows that scrolled off the top into the history, oldest first.
    const std::vector<std::string>& history() const { return history_; }

private:
    friend struct VtCallbacks;
    VTerm* vt_;
    VTermScreen* screen_;
    int rows_, cols_;
    std::string replies_;
    bool cursor_visible_ = true;
    int cursor_shape_ = 1;
    int bells_ = 0;
    std::vector<std::string> history_;
};

struct VtOptions {
    int rows = 25, cols = 80;                               // pty and emulator size
    std::vector<std::string> argv;                          // program and arguments (argv[0] a path)
    std::vector<std::pair<std::string, std::string>> env;   // added to the inherited environment (no locale given: LC_ALL=C.UTF-8)
    std::string cwd;                                        // working directory ("" the test's)
    std::string before;  // shown on the emulated screen before the program starts
};

class VtSession {
public:
    explicit VtSession(const VtOptions& opt);
    ~VtSession();  // kills the program if it still runs
    VtSession(const VtSession&) = delete;
    VtSession& operator=(const VtSession&) = delete;

    void send(std::string_view keys);                  // bytes typed at the terminal
    // The user resizes the window: the emulator first, then the pty (which
    // sends SIGWINCH to the programs in the foreground).
    void resize(int rows, int cols);
    // Makes the window rows x cols until `while_small` shows, then its size
    // again until the screen shows what it showed before; false, with the
    // screens in `why`, when either does not come.
    bool resize_and_back(int rows, int cols, std::string_view while_small, std::string* why);
    // Keys by BIOS code; after an Esc the output is pumped for a moment, so
    // that the program reads it as a lone Esc.
    void send_keys(const std::vector<uint16_t>& codes);
    void pump(int ms);                                 // take output for about `ms`
    // Pumps until `pred` holds or `timeout_ms` passed; returns pred's last value.
    bool wait_until(const std::function<bool()>& pred, int timeout_ms = 5000);
    bool wait_for_text(std::string_view text, int timeout_ms = 5000); // on any row
    // Waits for the program's end: its exit status (128 + n for signal n),
    // nullopt on timeout. Output up to the end is pumped.
    std::optional<int> wait_exit(int timeout_ms = 5000);

    VtScreen& screen() { return screen_; }
    const std::string& output() const { return out_; }  // every byte the program wrote
    int pid() const { return pid_; }

private:
    bool read_once(int timeout_ms);

    VtScreen screen_;
    int master_ = -1;
    int pid_ = -1;
    std::optional<int> status_;
    std::string out_;
};

} // namespace kvt::test
