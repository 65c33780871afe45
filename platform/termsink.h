// The terminal backend of the video model: ANSI output to an xterm-compatible
// terminal.
//
// Only what the program does is sent: each written cell becomes a cursor move
// (when needed), an SGR attribute change (when needed) and the cell's
// character as UTF-8; each scroll of the model becomes a terminal scroll of the
// same rows (scroll margins), or a repaint of the cells when the window is not
// the full width. Nothing is diffed against assumed contents, so a program
// started below existing output leaves what it did not write untouched.
//
// Model row r is terminal row `origin` + r (origin may be negative on a
// terminal with fewer rows than the model; rows outside are not shown).
// The program owns the terminal rows from `own_top` down: the row it
// started on (0 for a full-screen program), moving up as its output scrolls
// older rows away or as it writes above. When the terminal is resized, those
// rows are painted again from the model; a terminal too small for the model
// shows one line asking for a larger window instead, and output waits in the
// model until the terminal is large enough again.
// Output is buffered and flushed on flush(), and by a helper thread no later
// than 50 ms after it was produced, so progress lines show while a program
// works without waiting for a key.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/video.h"

namespace kvt {

class TerminalSink : public VideoSink {
public:
    static constexpr int flush_ms = 50;  // longest time output waits in the buffer

    // `fd` is written to (not owned); `model` is the video the sink renders
    // (for repaints of partial-width scrolls).
    TerminalSink(int fd, const Video& model, int term_rows, int term_cols, int origin, int own_top = 0);
    ~TerminalSink() override;
    TerminalSink(const TerminalSink&) = delete;
    TerminalSink& operator=(const TerminalSink&) = delete;

    void put(int row, int col, Cell c) override;
    void scroll(int top, int left, int bottom, int right, int n, bool up, uint8_t fill) override;
    void cursor(int row, int col) override;
    void shape(int start, int end) override;
    void rows_changed(int old_rows, int new_rows) override;
    void bell() override;
    void flush() override;

    int origin() const { return origin_; }
    void set_size(int term_rows, int term_cols); // the terminal's size, nothing painted
    // The terminal was resized: the program's rows are painted again, or the
    // line that asks for a larger window is shown.
    void resize(int term_rows, int term_cols);
    bool too_small() const { return small_; }
    int own_top() const { return own_top_; }
    int term_rows() const { return trows_; }
    // The terminal's cursor is at this 0-based terminal position (after a
    // child program): nothing is assumed about it any more.
    void resync(int term_row, int term_col);
    // Forget the terminal state (attributes, cursor) that was sent: the next
    // output states it again.
    void invalidate();
    // Control text sent as is (alternate screen, clears) at the next flush.
    void raw(std::string_view s);

    // Characters as ASCII stand-ins (a terminal whose character set is not
    // UTF-8) instead of UTF-8; from the locale at construction.
    void set_ascii(bool on) { ascii_ = on; }
    bool ascii() const { return ascii_; }

    // SGR text of a BIOS attribute: normal 0x07 is the terminal's default
    // colours, 0x70 its reverse video, a bright foreground bold.
    static std::string sgr(uint8_t attr);

    // The text of the line shown while the terminal is too small.
    static std::string too_small_text(int rows_needed);

private:
    void put_locked(int row, int col, Cell c);
    void repaint_locked();                  // the owned rows, from the model
    void small_locked();                    // the too-small line
    bool fits_locked() const { return trows_ >= model_.rows() && tcols_ >= Video::cols; }
    void wake_locked();                     // output waits: let the helper thread flush
    void move_to(int trow, int tcol);       // terminal coordinates, 0-based
    void set_attr(uint8_t attr);
    void flush_locked();
    void flusher();

    int fd_;
    const Video& model_;
    int trows_, tcols_;                 // terminal size
    int origin_;                        // terminal row of model row 0
    int own_top_;                       // first terminal row the program owns
    bool small_ = false;                // too small for the model: the too-small line shows
    bool ascii_ = !charset_is_utf8();   // ASCII stand-ins instead of UTF-8
    std::string out_;                   // pending output
    int trow_ = -1, tcol_ = -1;         // where the terminal cursor is (-1 unknown)
    int attr_ = -1;                     // SGR state sent (-1 unknown)
    int crow_ = 0, ccol_ = 0;           // model cursor to show at flush
    bool hidden_ = false, block_ = false; // cursor shape wanted
    int sent_hidden_ = -1, sent_block_ = -1; // cursor shape sent (-1 unknown)
    bool cursor_dirty_ = true;          // model cursor moved since the last flush

    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool pending_ = false;              // out_ or the cursor waits for a flush
    std::thread thread_;
};

} // namespace kvt
