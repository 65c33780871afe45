// Terminal backend: cells, scrolls, cursor and bell as ANSI sequences.
#include "platform/termsink.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <unistd.h>

namespace kvt {

namespace {
constexpr int ansi_of_cga[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // CGA colour order to ANSI order

void write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(fd, s.data(), s.size());
        if (n > 0) {
            s.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        } else {
            return;  // the terminal is gone: output is dropped
        }
    }
}
} // namespace

std::string TerminalSink::sgr(uint8_t attr) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    std::string s = "\x1b[0";
    if (bg == 7 && fg == 0) {
        s += ";7";
    } else {
        bool dflt = bg == 0;
        if (fg == 7 && dflt) {
        } else if (fg == 15 && dflt) {
            s += ";1";
        } else {
            s += ';';
            s += std::to_string((fg < 8 ? 30 : 90) + ansi_of_cga[fg & 7]);
        }
        if (!dflt) {
            s += ';';
            s += std::to_string(40 + ansi_of_cga[bg]);
        }
    }
    if (attr & 0x80) s += ";5";
    return s + "m";
}

TerminalSink::TerminalSink(int fd, const Video& model, int term_rows, int term_cols, int origin, int own_top)
    : fd_(fd), model_(model), trows_(term_rows), tcols_(term_cols), origin_(origin),
      own_top_(std::max(own_top, 0)), crow_(model.cursor_row()), ccol_(model.cursor_col()) {
    thread_ = std::thread([this] { flusher(); });
}

TerminalSink::~TerminalSink() {
    {
        std::lock_guard lk(mu_);
        stop_ = true;
        flush_locked();
    }
    cv_.notify_all();
    thread_.join();
}

void TerminalSink::flusher() {
    std::unique_lock lk(mu_);
    while (!stop_) {
        if (!pending_) {
            cv_.wait(lk);
            continue;
        }
        // Let output gather for up to flush_ms, then send what is there.
        cv_.wait_for(lk, std::chrono::milliseconds(flush_ms), [this] { return stop_ || !pending_; });
        if (pending_ && !stop_) flush_locked();
    }
}

void TerminalSink::move_to(int trow, int tcol) {
    if (trow == trow_ && tcol == tcol_) return;
    out_ += "\x1b[" + std::to_string(trow + 1) + ";" + std::to_string(tcol + 1) + "H";
    trow_ = trow;
    tcol_ = tcol;
}

void TerminalSink::set_attr(uint8_t attr) {
    if (attr_ == attr) return;
    out_ += sgr(attr);
    attr_ = attr;
}

void TerminalSink::wake_locked() {
    if (!pending_) {
        pending_ = true;
        cv_.notify_all();
    }
}

void TerminalSink::put(int row, int col, Cell c) {
    std::lock_guard lk(mu_);
    put_locked(row, col, c);
}

void TerminalSink::put_locked(int row, int col, Cell c) {
    int t = origin_ + row;
    if (t >= 0 && t < own_top_) own_top_ = t;  // the program writes there: the row is its own
    if (small_) return;
    if (t < 0 || t >= trows_ || col < 0 || col >= tcols_) return;
    move_to(t, col);
    set_attr(c.attr);
    if (ascii_) out_.push_back(ascii_standin(c.ch));
    else append_utf8(out_, cp437_to_unicode(c.ch));
    // After the last column the terminal waits to wrap: position unknown.
    tcol_ = (col + 1 < tcols_) ? col + 1 : -1;
    wake_locked();
}

void TerminalSink::scroll(int top, int left, int bottom, int right, int n, bool up, uint8_t fill) {
    if (left != 0 || right < Video::cols - 1 || tcols_ < Video::cols) {
        // Margins cannot express this scroll: repaint the region's cells.
        for (int r = top; r <= bottom; ++r)
            for (int c = left; c <= right; ++c) put(r, c, model_.at(r, c));
        return;
    }
    {
        // A scroll up from the model's top row takes older rows away above
        // the program's: the rows it owns reach that much higher.
        std::lock_guard lk(mu_);
        if (up && top == 0) own_top_ = std::max(0, own_top_ - n);
        if (small_) return;
    }
    int ttop = origin_ + top, tbot = origin_ + bottom;
    int vtop = std::max(ttop, 0), vbot = std::min(tbot, trows_ - 1);  // the part on the terminal
    if (vtop > vbot) return;
    int k = std::min(n, vbot - vtop + 1);
    {
        std::lock_guard lk(mu_);
        // A scroll up from the model's top row takes the terminal rows above
        // along, so older output moves on into the terminal's history.
        int mtop = (up && top == 0) ? 0 : vtop;
        set_attr(fill & 0xF0 ? 0x07 : fill);
        if (mtop == vbot) {
            // Terminals ignore margins of one row: that row is erased instead.
            move_to(vbot, 0);
            out_ += "\x1b[2K";
        } else {
            bool margins = mtop != 0 || vbot != trows_ - 1;
            if (margins) out_ += "\x1b[" + std::to_string(mtop + 1) + ";" + std::to_string(vbot + 1) + "r";
            trow_ = tcol_ = -1;
            if (up) {
                move_to(vbot, 0);
                out_.append(static_cast<size_t>(k), '\n');  // LF at the bottom margin scrolls
            } else {
                move_to(vtop, 0);
                for (int i = 0; i < k; ++i) out_ += "\x1bM";  // reverse index at the top margin
            }
            if (margins) out_ += "\x1b[r";  // margins back to the whole screen (cursor homes)
            trow_ = tcol_ = -1;
        }
        if (!pending_) {
            pending_ = true;
            cv_.notify_all();
        }
    }
    // Rows that came into view from beyond the terminal's edge, and rows
    // cleared to a coloured fill (not left to the terminal's erase colour),
    // are painted as cells.
    bool from_outside = up ? tbot > vbot : ttop < vtop;
    if (!from_outside && !(fill & 0xF0)) return;
    for (int i = 0; i < k; ++i) {
        int r = (up ? vbot - i : vtop + i) - origin_;
        for (int c = 0; c < Video::cols; ++c) put(r, c, model_.at(r, c));
    }
}

void TerminalSink::cursor(int row, int col) {
    std::lock_guard lk(mu_);
    crow_ = row;
    ccol_ = col;
    cursor_dirty_ = true;
    if (!pending_) {
        pending_ = true;
        cv_.notify_all();
    }
}

void TerminalSink::shape(int start, int end) {
    (void)end;
    std::lock_guard lk(mu_);
    hidden_ = (start & 0x20) != 0;
    block_ = (start & 0x1F) == 0;
    if (!pending_) {
        pending_ = true;
        cv_.notify_all();
    }
}

void TerminalSink::rows_changed(int old_rows, int new_rows) {
    std::lock_guard lk(mu_);
    if (small_ || !fits_locked()) {
        // The model now fits the terminal, or no longer does.
        small_ = !fits_locked();
        if (small_) small_locked();
        else repaint_locked();
        return;
    }
    if (new_rows < old_rows) {
        // The rows that are no longer part of the screen are cleared.
        set_attr(0x07);
        for (int r = new_rows; r < old_rows; ++r) {
            int t = origin_ + r;
            if (t < 0 || t >= trows_) continue;
            move_to(t, 0);
            out_ += "\x1b[2K";
        }
    }
    if (origin_ + new_rows > trows_) origin_ = std::max(0, trows_ - new_rows);
    if (!pending_) {
        pending_ = true;
        cv_.notify_all();
    }
}

std::string TerminalSink::too_small_text(int rows_needed) {
    return "WINDOW TOO SMALL: PLEASE MAKE IT AT LEAST " + std::to_string(Video::cols) + " x " +
           std::to_string(rows_needed);
}

void TerminalSink::resize(int term_rows, int term_cols) {
    std::lock_guard lk(mu_);
    trows_ = term_rows;
    tcols_ = term_cols;
    if (!fits_locked()) {
        small_ = true;
        small_locked();
        return;
    }
    small_ = false;
    // The model's rows stay where they were unless the terminal lost them.
    if (origin_ + model_.rows() > trows_) origin_ = trows_ - model_.rows();
    own_top_ = std::min(own_top_, trows_ - 1);
    repaint_locked();
}

void TerminalSink::small_locked() {
    // From the program's first row down (the whole screen for a full-screen
    // program) only the line that asks for a larger window.
    int row = std::clamp(own_top_, 0, std::max(trows_ - 1, 0));
    std::string text = too_small_text(model_.rows()).substr(0, size_t(std::max(tcols_, 1)));
    out_ += "\x1b[" + std::to_string(row + 1) + ";1H\x1b[0m\x1b[J" + text;
    trow_ = tcol_ = -1;
    attr_ = -1;
    wake_locked();
}

void TerminalSink::repaint_locked() {
    // Clear the owned rows first: the terminal may be wider or taller than
    // the model, and what the too-small line left must go.
    int first = std::max(own_top_, origin_ < 0 ? 0 : origin_);
    first = std::min(first, trows_ - 1);
    out_ += "\x1b[" + std::to_string(first + 1) + ";1H\x1b[0m\x1b[J";
    trow_ = tcol_ = -1;
    attr_ = 0x07;
    for (int r = first - origin_; r < model_.rows(); ++r)
        for (int c = 0; c < Video::cols; ++c) put_locked(r, c, model_.at(r, c));
    cursor_dirty_ = true;
    sent_hidden_ = sent_block_ = -1;
    wake_locked();
}

void TerminalSink::bell() {
    std::lock_guard lk(mu_);
    out_ += '\a';
    if (!pending_) {
        pending_ = true;
        cv_.notify_all();
    }
}

void TerminalSink::raw(std::string_view s) {
    std::lock_guard lk(mu_);
    out_ += s;
    trow_ = tcol_ = -1;
    attr_ = -1;
    if (!pending_) {
        pending_ = true;
        cv_.notify_all();
    }
}

void TerminalSink::flush() {
    std::lock_guard lk(mu_);
    flush_locked();
}

void TerminalSink::flush_locked() {
    int t = origin_ + crow_;
    int c = std::clamp(ccol_, 0, tcols_ - 1);
    if ((cursor_dirty_ || trow_ != t || tcol_ != c) && t >= 0 && t < trows_ && !small_) move_to(t, c);
    cursor_dirty_ = false;
    if (int h = hidden_; h != sent_hidden_) {
        out_ += hidden_ ? "\x1b[?25l" : "\x1b[?25h";
        sent_hidden_ = h;
    }
    if (int b = block_; !hidden_ && b != sent_block_) {
        out_ += block_ ? "\x1b[1 q" : "\x1b[3 q";  // blinking block / underline, as on a PC
        sent_block_ = b;
    }
    if (!out_.empty()) write_all(fd_, out_);
    out_.clear();
    pending_ = false;
}

void TerminalSink::resync(int term_row, int term_col) {
    std::lock_guard lk(mu_);
    trow_ = term_row;
    tcol_ = term_col;
    attr_ = -1;
    sent_hidden_ = sent_block_ = -1;
}

void TerminalSink::set_size(int term_rows, int term_cols) {
    std::lock_guard lk(mu_);
    trows_ = term_rows;
    tcols_ = term_cols;
}

void TerminalSink::invalidate() {
    std::lock_guard lk(mu_);
    trow_ = tcol_ = -1;
    attr_ = -1;
    sent_hidden_ = sent_block_ = -1;
    cursor_dirty_ = true;
}

} // namespace kvt
