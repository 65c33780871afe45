// The plain backend: teletype output as a text stream.
//
// When standard output is not a terminal, what a program prints through the
// teletype service becomes lines of text (CR returns to the start of the
// line being built, LF ends it, BS steps back), so `crossasm PROG > log` and
// CI runs give readable logs. Positioned writes, scrolls and cursor shapes
// have no meaning in a stream and are dropped. Trailing blanks of a line are
// not written.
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
    void flush() override {}
    // Writes the line still being built (at exit).
    void finish();

private:
    void end_line();

    int fd_;              // written to (not owned)
    std::string line_;    // the line being built, code page 437
    size_t col_ = 0;      // where the next character goes in line_
};

} // namespace kvt
