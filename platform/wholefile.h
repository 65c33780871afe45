// Output files written whole or not at all: the bytes go to a temporary file
// beside the target, which is flushed to disk and then renamed over it (or,
// where no file may be replaced, linked into place only where none is), so a
// failure (a full disk, a killed process) never leaves half a file and never
// damages the file that was there.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvt {

enum class Replace {
    yes, // an existing file is replaced
    no,  // an existing file is kept and the write fails with EEXIST
};

// A new file content waiting beside its target; removed unless committed.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Writes `bytes` to a temporary file in the folder of `path` and syncs
    // it. A new file gets the usual permissions (as the umask allows), a
    // replaced one keeps its own. False with errno set when it fails.
    bool write(const std::string& path, std::span<const uint8_t> bytes);
    bool write(const std::string& path, std::string_view text) {
        return write(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    // Puts the file in place; false with errno set (EEXIST with Replace::no).
    bool commit(Replace how);

    // The same in pieces, for contents too large to hold: begin() makes the
    // temporary file, append() adds bytes (buffered), finish() writes them
    // out and syncs; then commit(). Each is false with errno set on failure,
    // and after a failure the temporary file goes with the object.
    bool begin(const std::string& path);
    bool append(const void* p, size_t n);
    bool finish();

private:
    bool drain();      // writes out the buffer

    std::string path_; // target
    std::string tmp_;  // temporary file, "" when none
    int fd_ = -1;      // the temporary file while it is written
    std::vector<uint8_t> buf_; // bytes not yet written
    int err_ = 0;      // errno of the first failed write, 0 none
};

// write() and commit() in one, with ending signals held meanwhile.
bool write_whole(const std::string& path, std::span<const uint8_t> bytes, Replace how);

} // namespace kvt
