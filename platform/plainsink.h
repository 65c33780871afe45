// The plain backend: teletype output as a text stream.
//
// When standard output is not a terminal, what a program prints through the
// teletype service becomes lines of text (CR returns to the start of the
// line being built, LF ends it, BS steps back), so `crossasm PROG > log` and
// CI runs give readable logs. Positioned writes, scrolls and cursor shapes
// have no meaning in a stream and are dropped. Trailing blanks of a line are
// not written. A flush (the program is about to wait for a key, or to start
// another program) writes the line built so far, so a prompt is seen before
// the wait; what is later written over that part of the line is not sent again.
#pragma once

#include <string>

#include "platform/video.h"

namespace kvt {

class PlainSink : public VideoSink {
public:
    explicit PlainSink(int fd) : fd_(fd) {}
    ~PlainSink() override { finish(); }

    void put(int, int, Cell) override {}
    void scroll(int, int, int, int, int, bool, uint8_t) override {}
    void cursor(int, int) override {}
    void shape(int, int) override {}
    void rows_changed(int, int) override {}
    void teletype_text(uint8_t ch) override;
    void flush() override;
    // Writes the line still being built (at exit).
    void finish();

private:
    void end_line();
    void send(size_t from, size_t to, bool line_end);  // line_[from, to) as UTF-8, then LF if asked
    size_t text_end() const;

    int fd_;              // written to (not owned)
    std::string line_;    // the line being built, code page 437
    size_t col_ = 0;      // where the next character goes in line_
    size_t sent_ = 0;     // characters of line_ already written by a flush
};

} // namespace kvt
