// The safe save of the line store's write-back, and its recovery.
//
// A save replaces the bytes of a file from offset `at` to its end by a new
// text. It never leaves the file damaged, whatever happens to the process:
//   1. a temporary file of the TEMP2 family "TEMP2.nnn" (nnn three digits)
//      and a journal "TEMP2.Jnn" are created in the file's real folder
//      (links resolved), exclusively, never through a link, readable by
//      whoever may read the file and writable by the user alone; when the
//      names there are all taken or the folder takes no new file, both go
//      to the user's state folder for the file ($XDG_STATE_HOME, else
//      ~/.local/state, then kvt/DEV-INO);
//   2. the journal's intent record (the file's name and identity, the
//      offset, TEMP2's name and the size it will have) is synced;
//   3. TEMP2 gets the new text from `at` on (the window's lines, then the
//      old rest of the file) and is synced; the journal's second record
//      (TEMP2's hash, hashes of the range to be overwritten) follows;
//   4. only then is the file overwritten from `at`, truncated and synced;
//   5. the journal goes, then TEMP2.
// Whenever a program opens a file (settle_saves), the journals naming it
// are judged. One is honoured only when journal and TEMP2 are regular files
// of the file's owner or of the user, that nobody else may write, the user
// may write the file, and the recorded identity and hashes match: then a
// save with both records completes; an intent alone (the file was never
// touched) leaves a whole TEMP2 as a recovery file and removes a shorter
// one. Any other journal naming the file is reported and the open stops.
// A journal locked by a live save is left to it. The names match neither
// *.SRC nor the shell's purge patterns.
//
// Recovery files: when a save cannot complete, the whole new text goes to a
// new file NAME.R00..R99 beside the file, else in $HOME, else in $TMPDIR,
// else to a host-named file in the state folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sys/stat.h>
#include <string>
#include <string_view>
#include <vector>

namespace kvt {

// Test hook of the save's I/O steps (creations, writes, syncs, removals): at
// step `at` (counted from 0 over every save of the process) the process
// sends itself `signal` and goes on, or else that step and the `count` - 1
// after it fail with ENOSPC. -1: never.
struct SaveFaults {
    long at = -1;       // step at which the fault strikes
    int signal = 0;     // signal raised there (SIGKILL: the process dies); 0 a failure
    long steps = 0;     // steps taken so far
    bool sync = true;   // syncs reach the disk (tests of anything but power loss turn them off)
    long count = 1;     // steps that fail from `at` on
};
SaveFaults& save_faults();

struct SaveJournal;

// One save of `fd` (the open file, host path `path`) from offset `at` of
// `newbytes` new bytes; the bytes from `oldend` on are the old rest that
// follows them.
class SafeSave {
public:
    SafeSave(int fd, std::string path, uint64_t at, uint64_t oldend, uint64_t newbytes);
    ~SafeSave();                          // an unfinished save removes its TEMP2 and journal
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    bool put(const char* p, size_t n);    // new bytes, in order (TEMP2 is created on the first)
    bool finish();                        // steps 1 to 4; false on failure (see touched)

    int err = 0;                          // errno of the failure
    bool touched = false;                 // the file was overwritten in part: the journal stays
    uint64_t newend = 0;                  // offset after the new bytes put, in the new file
    std::string temp2;                    // host path of TEMP2
    std::string journal;                  // host path of the journal

private:
    bool open_temp();
    bool publish(const std::string& dir, SaveJournal& j, mode_t mode);
    void drop_files();
    bool flushbuf();
    bool fail(int e);

    int fd_;
    std::string path_;
    uint64_t at_, oldend_;
    uint64_t newbytes_;                   // bytes put will deliver
    uint64_t planned_ = 0;                // bytes TEMP2 will hold, as the intent says
    struct stat st_ {};                   // the file when TEMP2 was created
    std::string dir_;                     // folder of TEMP2 and the journal
    std::string intent_;                  // the journal's first record
    int tfd_ = -1;
    int jfd_ = -1;                        // the journal, locked while the save lives
    std::vector<char> buf_;               // bytes waiting for TEMP2
    uint64_t tlen_ = 0;                   // bytes in TEMP2
    uint64_t thash_;                      // hash of them
    bool done_ = false;
};

// Completes, recovers or reports every journal that names `host_path` (in
// its real folder and its state folder). Messages (one per journal) go to
// `report`. Returns false when a journal naming the file is left (not
// trusted, not matching, or not completed): the file must not be used.
bool settle_saves(const std::string& host_path, const std::function<void(const std::string&)>& report);

// KILL FILE and CREATE: removes the journals naming `host_path` and their
// TEMP2, those alone that pass the checks of settle_saves on owner, kind
// and permissions and that no live save holds.
void drop_saves(const std::string& host_path);

// Writes `parts` (fragments of the whole text, in order) to a new recovery
// file for `host_path`: NAME.Rnn beside it, else in $HOME, else in $TMPDIR,
// else a host-named file in the state folder. Returns its host path, or ""
// when every place failed.
using TextSource = std::function<bool(const std::function<bool(const char*, size_t)>& sink)>;
std::string write_recovery(const std::string& host_path, const TextSource& text);

// The checksum a journal's records end with. It is not keyed: it finds a
// torn record; forgeries are kept out by the checks on owner and
// permissions.
uint64_t journal_seal(std::string_view text);

// The path with every link resolved (a missing last name kept as it is).
std::string real_path(const std::string& path);

} // namespace kvt
