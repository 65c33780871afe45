// DOS-style file streams on a host descriptor.
//
// A DosFile behaves like the C library's FILE under DOS: it is opened with
// the usual mode strings ("rt", "rt+", "wt+", "wb+", "rb", "at", ...), reads
// and writes through one buffer (the caller's, of the size it gives, or an
// owned one), and in text mode turns CR LF into LF on reading, stops reading
// at a Ctrl+Z (0x1A), and writes LF as CR LF. Binary mode passes bytes
// untouched. tell() and seek() always work in byte offsets of the file, so a
// CR LF counts as two bytes even though text mode delivers one character.
// Switching between reading and writing needs no seek in between: the stream
// repositions itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kvt {

class DosFile {
public:
    static constexpr int eof_char = -1;   // result of getc at end of file or on error
    static constexpr size_t default_buffer = 4096; // buffer size when the caller gives none

    DosFile() = default;
    ~DosFile();
    DosFile(DosFile&& o) noexcept;
    DosFile& operator=(DosFile&& o) noexcept;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;

    // Opens `host_path` with a C mode string. `buf`/`size` give the stream's
    // buffer (kept by the caller, must outlive the stream); with `buf` null an
    // owned buffer of `size` bytes (or default_buffer when 0) is allocated.
    // Returns false, with errno set, when the file cannot be opened. A mode
    // "w...x" creates a new file only, never through a link. A file without
    // write permission bits is never opened for writing (root included).
    bool open(const std::string& host_path, std::string_view mode, char* buf = nullptr,
              size_t size = 0);
    // Closes and opens `host_path` (the same name again, or another) with
    // this stream's buffer and mode; a mode that created or emptied the
    // file ("w") opens it for reading and writing as it stands.
    bool reopen(const std::string& host_path);
    int close();                    // flushes and closes; 0 or eof_char on a failed flush
    bool is_open() const { return fd_ >= 0; }

    // Reading.
    int getc();                     // next character, or eof_char
    int ungetc(int c);              // pushes one character back; c, or eof_char
    char* gets(char* s, int n);     // fgets: at most n-1 characters, keeps the LF
    size_t read(void* p, size_t n); // up to n characters (text rules apply in text mode)
    // The rest of the stream, read as read() does: at most `max` characters
    // appended to `out`; false when more were there.
    bool read_rest(std::string& out, size_t max);
    // Bytes buffered for reading that getc would return one for one (no
    // pushback pending); `n` receives their count, 0 when getc must refill.
    const char* buffered(size_t& n) const;
    void skip(size_t n) { rpos_ += n; lastraw_ = n ? 1 : lastraw_; } // consume n of them

    // Writing.
    size_t write(const void* p, size_t n); // characters accepted (LF becomes CR LF in text mode)
    int putc(int c);
    int puts(std::string_view s);   // fputs: no line end added; 0, or eof_char
    int printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int flush();                    // 0, or eof_char when the write failed

    // Position in bytes of the file.
    long long tell() const;
    int seek(long long off, int whence = 0); // whence 0 set, 1 current, 2 end; 0 or -1
    void rewind() { seek(0); clearerr(); }
    // Forgets buffered bytes, after the file was written through its
    // descriptor; pending writes are flushed first.
    void invalidate();

    bool eof() const { return eof_; }
    bool error() const { return err_; }
    void clearerr() { eof_ = false; err_ = false; }
    int last_errno() const { return errno_; } // errno of the last failed operation

    void set_binary(bool b);        // like DOS setmode(): switches text/binary translation
    bool binary() const { return !text_; }

    // The descriptor, and the services DOS offers on it.
    int handle() const { return fd_; }
    long long length();             // file length in bytes (pending writes included)
    int chsize(long long size);     // truncates or extends the file; 0 or -1

    const std::string& path() const { return path_; }

    // Test hook: after `bytes` more bytes reach the file, every write fails
    // with ENOSPC (a negative value switches the hook off).
    void fail_writes_after(long long bytes) { budget_ = bytes; }

private:
    enum class Mode { idle, reading, writing };

    int fill(size_t keep);          // refill the read buffer keeping `keep` unread bytes
    int slow_getc();
    bool to_reading();
    bool to_writing();
    size_t put_raw(const char* p, size_t n);
    void reset();

    int fd_ = -1;                   // host descriptor
    std::string path_;              // host path it was opened with
    std::string mode_str_;          // mode a reopen uses
    bool text_ = true;              // text translation on
    bool can_read_ = false, can_write_ = false, append_ = false;
    char* buf_ = nullptr;           // stream buffer
    size_t size_ = 0;               // its size in bytes
    std::unique_ptr<char[]> own_;   // owned buffer, when the caller gave none
    Mode mode_ = Mode::idle;
    long long base_ = 0;            // file offset of buf_[0]
    size_t rpos_ = 0, rend_ = 0;    // reading: next byte, end of valid bytes
    size_t wlen_ = 0;               // writing: bytes pending in buf_
    int pushed_ = -1;               // character pushed back that is not in the buffer
    int lastraw_ = 0;               // bytes the last getc consumed (for ungetc)
    bool eof_ = false, err_ = false;
    int errno_ = 0;
    long long budget_ = -1;         // test hook: bytes left before writes fail
};

inline const char* DosFile::buffered(size_t& n) const {
    n = (mode_ == Mode::reading && pushed_ < 0) ? rend_ - rpos_ : 0;
    return buf_ + rpos_;
}

inline int DosFile::getc() {
    if (mode_ == Mode::reading && pushed_ < 0 && rpos_ < rend_) {
        unsigned char c = static_cast<unsigned char>(buf_[rpos_]);
        if (!text_ || (c != '\r' && c != 0x1A)) {
            ++rpos_;
            lastraw_ = 1;
            return c;
        }
    }
    return slow_getc();
}

// Host-path helpers of the DOS file services.
bool remove_file(const std::string& host_path);  // delete; false when it failed
bool file_exists(const std::string& host_path);  // a regular file or directory exists there

class DosFs;
// Opens a DOS path ("C:\WORK\PROG.SRC") through the drive table: modes "w"
// and "a" may create the last name (in capitals). False, with errno set, when
// the drive is not ready, the path does not resolve or the open fails.
bool dos_open(DosFile& f, const DosFs& fs, std::string_view dospath, std::string_view mode,
              char* buf = nullptr, size_t size = 0);

} // namespace kvt
