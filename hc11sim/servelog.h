// The serve mode's log (the running program's SCI output and trace lines)
// with a size limit: a stream in front of the log file that passes at most
// a given number of bytes on, then writes one line saying that the limit
// was reached and drops the rest, so that a trace left on cannot fill the
// disk.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kvt::board {

constexpr uint64_t default_log_max = uint64_t(64) << 20; // bytes

class LimitedLog {
public:
    // Writes through to `under` (not owned), at most `max` bytes.
    LimitedLog(std::FILE* under, uint64_t max);
    ~LimitedLog() { close(); }
    LimitedLog(const LimitedLog&) = delete;
    LimitedLog& operator=(const LimitedLog&) = delete;

    std::FILE* stream() const { return stream_; } // null when it could not be made
    void close();                                 // flushes and ends the stream
    bool full() const { return full_; }           // the limit was reached

private:
    static ssize_t write(void* self, const char* p, size_t n);

    std::FILE* under_;        // the log file
    uint64_t max_;            // bytes passed on at most
    uint64_t written_ = 0;    // bytes passed on so far
    bool full_ = false;       // the limit line is written
    bool midline_ = false;    // the last byte passed on was not a line end
    std::FILE* stream_ = nullptr;
};

} // namespace kvt::board
