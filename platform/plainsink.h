// The plain backend: teletype output as a text stream.
//
// When standard output is not a terminal, what a program prints through the
// teletype service becomes lines of text (CR returns to the start of the
// line being built, LF ends it, BS steps back), so `crossasm PROG > log` and
// CI runs give readable logs. Positioned writes, scrolls and cursor shapes
// have no meaning in a stream and are dropped. Trailing blanks of a line are
// not written. When a person answers the program's questions (keys from a
// terminal), a flush (the program is about to wait for a key, or to start
// another program) writes the line built so far, so the prompt is seen before
// the wait; if that part of the line is written over later, the line is sent
// again after a CR, as a terminal would show it.
#pragma once

#include <string>

#include "platform/video.h"

namespace kvt {

class PlainSink : public VideoSink {
public:
    // show_prompts: a flush writes the unfinished line (keys come from a terminal).
    explicit PlainSink(int fd, bool show_prompts = false) : fd_(fd), show_prompts_(show_prompts) {}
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
    // ASCII stand-ins instead of UTF-8; from the locale at construction.
    void set_ascii(bool on) { ascii_ = on; }

private:
    void end_line();
    // line_[from, to) as UTF-8 (or stand-ins), after a CR and before a LF if asked
    void send(size_t from, size_t to, bool cr_first, bool line_end);
    void send_rest(bool line_end);  // what the stream lacks of line_
    size_t text_end() const;

    int fd_;              // written to (not owned)
    std::string line_;    // the line being built, code page 437
    size_t col_ = 0;      // where the next character goes in line_
    bool show_prompts_;   // flush writes the unfinished line
    size_t sent_ = 0;     // characters of line_ already written by a flush
    bool rewritten_ = false;  // a character below sent_ changed since it was written
    bool ascii_ = !charset_is_utf8(); // ASCII stand-ins instead of UTF-8 (the locale's character set)
};

} // namespace kvt
