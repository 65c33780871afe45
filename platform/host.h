// Program set-up on the host: video backend, key source, terminal state.
//
// A program creates one Host at start. It picks the backend of its video
// model (terminal when standard output is a terminal, plain text stream
// otherwise), the key source (the terminal decoder on standard input, the same
// decoder over a file or pipe, or a keyboard the caller gives), puts the
// terminal in raw mode, reads the cursor position and the terminal size, and
// decides the adapter class and the row count the screen starts with (the
// parent program's, see inherited_rows). The terminal is restored on every
// way out: the destructor, exit(), and every signal of the shared scheme
// (platform/signals.h), which the host installs with the program's choice of
// how ending signals end it.
#pragma once

#include <memory>
#include <string>

#include "platform/keyboard.h"
#include "platform/signals.h"
#include "platform/video.h"

namespace kvt {

class StreamKeyboard;
class TerminalSink;
class PlainSink;

struct HostOptions {
    const char* name = "program";  // program name for messages
    bool full_screen = false;      // owns the whole screen: needs 80x25, starts on a cleared screen
    bool alt_screen = false;       // a full-screen program on the terminal's alternate screen
    Keyboard* keyboard = nullptr;  // key source of the caller (tests); else standard input
    signals::Ending ending = signals::Ending::prompt; // deferred: TERM/HUP/INT/QUIT end key input
};

// Adapter class for a terminal of `term_rows` rows: 9 (VGA) from 50 rows, 3
// (EGA) from 43, else 7, which cannot change its row count. `env` (the value
// of KVT_ADAPTER: "vga", "ega", "mono") overrides it when set.
int adapter_class(int term_rows, const char* env);

// Row count a program's screen starts with: KVT_ROWS (25, 43 or 50, as the
// parent program left the screen) when the terminal has that many rows, else 25.
int inherited_rows(int term_rows);

class Host {
public:
    explicit Host(HostOptions opt = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    Video& video() { return video_; }
    Keyboard& keyboard() { return *kbd_; }
    int term_rows() const { return trows_; }
    int term_cols() const { return tcols_; }

    // Around a child program: flush and give the terminal back in its normal
    // mode (and on the normal screen when asked, for an interactive command
    // shell); then raw mode again, the alternate screen repainted from the
    // model if it was left, and the cursor position read from the terminal
    // (the parent assumes nothing about what the child left).
    void suspend(bool normal_screen = false);
    void resume();

    // Restores the terminal (idempotent); the destructor and exit() call it.
    void restore();

    // The terminal's size changed (SIGWINCH): read it again and paint the
    // program's rows from the model, or the line that asks for a larger
    // window. The key wait calls it; a child's end does it for a parent.
    void resized();

    // The program's host, while one exists.
    static Host* current();

private:
    void raw_mode(bool on);
    void read_position(int& row, int& col);

    HostOptions opt_;
    Video video_;
    std::unique_ptr<StreamKeyboard> own_kbd_;
    Keyboard* kbd_ = nullptr;
    std::unique_ptr<TerminalSink> term_;
    std::unique_ptr<PlainSink> plain_;
    int ttyfd_ = -1;            // the terminal's descriptor (standard output), -1 none
    bool keys_from_tty_ = false; // standard input is that terminal
    int trows_ = 0, tcols_ = 0; // terminal size
    bool restored_ = false;
    bool left_alt_ = false;     // suspend() left the alternate screen
    bool resize_pending_ = false; // a resize came before the terminal backend existed
    int screen_fd_ = -1;        // the screen handed to the running child (read end), -1 none
};

} // namespace kvt
