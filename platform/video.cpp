// The video-memory model: cells, cursor and the BIOS-like services on them.
#include "video.h"

#include <algorithm>

namespace kvt {

Video::Video() { cells_.resize(static_cast<size_t>(rows_) * cols); }

void Video::set_rows(int n) {
    if (n == rows_) return;
    int old = rows_;
    std::vector<Cell> c(static_cast<size_t>(n) * cols);
    std::copy_n(cells_.begin(), static_cast<size_t>(std::min(n, old)) * cols, c.begin());
    cells_.swap(c);
    rows_ = n;
    crow_ = std::min(crow_, n - 1);
    if (sink_) sink_->rows_changed(old, n);
}

void Video::put(int row, int col, Cell c) {
    if (!in_screen(row, col)) return;
    cells_[row * cols + col] = c;
    if (sink_) sink_->put(row, col, c);
}

void Video::set_cursor(int row, int col) {
    crow_ = row;
    ccol_ = col;
    if (sink_) sink_->cursor(row, col);
}

void Video::set_shape(int start, int end) {
    cstart_ = start;
    cend_ = end;
    if (sink_) sink_->shape(start, end);
}

namespace {
struct Region { int top, left, bottom, right; };

Region clamp(int top, int left, int bottom, int right, int rows) {
    return {std::max(top, 0), std::max(left, 0), std::min(bottom, rows - 1),
            std::min(right, Video::cols - 1)};
}
} // namespace

void Video::scroll_up(int top, int left, int bottom, int right, int n, uint8_t fill) {
    Region r = clamp(top, left, bottom, right, rows_);
    if (r.top > r.bottom || r.left > r.right) return;
    int h = r.bottom - r.top + 1;
    if (n <= 0 || n > h) n = h;  // 0 (or more than the height) clears the window
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x)
            cells_[y * cols + x] = (y + n <= r.bottom) ? cells_[(y + n) * cols + x] : Cell{' ', fill};
    if (sink_) sink_->scroll(r.top, r.left, r.bottom, r.right, n, true, fill);
}

void Video::scroll_down(int top, int left, int bottom, int right, int n, uint8_t fill) {
    Region r = clamp(top, left, bottom, right, rows_);
    if (r.top > r.bottom || r.left > r.right) return;
    int h = r.bottom - r.top + 1;
    if (n <= 0 || n > h) n = h;
    for (int y = r.bottom; y >= r.top; --y)
        for (int x = r.left; x <= r.right; ++x)
            cells_[y * cols + x] = (y - n >= r.top) ? cells_[(y - n) * cols + x] : Cell{' ', fill};
    if (sink_) sink_->scroll(r.top, r.left, r.bottom, r.right, n, false, fill);
}

void Video::write_char_attr(uint8_t ch, uint8_t attr, int count) {
    // Like the BIOS, the run continues onto the following rows, never past the screen.
    int row = crow_, col = ccol_;
    for (int i = 0; i < count && in_screen(row, col); ++i) {
        put(row, col, Cell{ch, attr});
        if (++col == cols) { col = 0; ++row; }
    }
}

void Video::write_char(uint8_t ch, int count) {
    int row = crow_, col = ccol_;
    for (int i = 0; i < count && in_screen(row, col); ++i) {
        put(row, col, Cell{ch, at(row, col).attr});
        if (++col == cols) { col = 0; ++row; }
    }
}

void Video::teletype(uint8_t ch) {
    if (sink_) sink_->teletype_text(ch);
    switch (ch) {
    case 0x0D: set_cursor(crow_, 0); return;
    case 0x08: if (ccol_ > 0) set_cursor(crow_, ccol_ - 1); return;
    case 0x07: bell(); return;
    case 0x0A:
        if (crow_ + 1 < rows_) set_cursor(crow_ + 1, ccol_);
        else scroll_up(0, 0, rows_ - 1, cols - 1, 1, 0x07);
        return;
    default: break;
    }
    if (in_screen(crow_, ccol_)) put(crow_, ccol_, Cell{ch, at(crow_, ccol_).attr});
    int row = crow_, col = ccol_ + 1;
    if (col >= cols) {
        col = 0;
        if (row + 1 < rows_) ++row;
        else scroll_up(0, 0, rows_ - 1, cols - 1, 1, 0x07);
    }
    set_cursor(row, col);
}

void Video::load_font(Font f) {
    bool small = f == Font::f8x8;
    bool ega = adapter_ >= 3 && adapter_ <= 5;
    bool vga = adapter_ == 9;
    if (!ega && !vga) return;
    int n = small ? (vga ? 50 : 43) : 25;
    set_rows(n);
}

void Video::bell() {
    ++bells_;
    if (sink_) sink_->bell();
}

std::string Video::row_text(int row) const {
    std::string s;
    if (row < 0 || row >= rows_) return s;
    for (int x = 0; x < cols; ++x) s.push_back(static_cast<char>(at(row, x).ch));
    return s;
}

std::string Video::dump() const {
    std::string out;
    for (int y = 0; y < rows_; ++y) {
        std::string line;
        for (int x = 0; x < cols; ++x) append_utf8(line, cp437_to_unicode(at(y, x).ch));
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line;
        out += '\n';
    }
    return out;
}

} // namespace kvt
