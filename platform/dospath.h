// DOS drives and paths on the host file system.
//
// The programs speak DOS: drive letters, backslashes, 8.3 names in capitals,
// a current drive and a current directory per drive. Each drive letter maps
// to a host directory (KVT_DRIVE_<L>; C: defaults to the directory in which
// the first program of a session started, and the mapping is exported to the
// environment so every child agrees). A drive without mapping is not ready:
// every operation on it fails with errno ENXIO.
//
// A DOS path resolves to a host path component by component by one rule
// (match_host_name): the host name that is the DOS name in capitals wins,
// else the one host name equal to it without regard to case; two or more of
// those and none in capitals make the name ambiguous, and the path does not
// resolve (errno ENOTUNIQ, the names in last_ambiguity()). New names are made
// in capitals; ".." stops at the drive's root. Host names whose upper-cased
// form is not a valid 8.3 name are invisible to findfirst/findnext.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvt {

class DosFile;

// Widths of the split path components, terminator included.
constexpr size_t MAXDRIVE = 3, MAXDIR = 66, MAXFILE = 9, MAXEXT = 5, MAXPATH = 80;

// fnsplit result flags: which components were present.
constexpr int WILDCARDS = 0x01, EXTENSION = 0x02, FILENAME = 0x04, DIRECTORY = 0x08, DRIVE = 0x10;

// DOS file attributes as findfirst takes and reports them.
constexpr uint8_t FA_NORMAL = 0x00, FA_RDONLY = 0x01, FA_DIREC = 0x10, FA_ARCH = 0x20;

// The host entry of a folder that stands for a DOS name.
struct HostMatch {
    enum class Kind {
        none,      // no host name matches
        exact,     // the host name is the DOS name in capitals
        other,     // one host name matches without regard to case
        ambiguous, // none in capitals, two or more without regard to case
    };
    Kind kind = Kind::none;
    std::string name;   // the host name found (exact, other); the first one when ambiguous
    std::string second; // ambiguous: the next one in byte order
    std::string clash() const; // ambiguous: "AMBIGUOUS NAME (Prog.src, prog.SRC)"
};
HostMatch match_host_name(const std::string& host_dir, std::string_view dos_name);

// A DOS name that matched two host names, as the last refused lookup of this
// thread found it.
struct Ambiguity {
    std::string dos;    // the DOS name, "PROG.SRC"
    std::string first;  // the two host names, "Prog.src", "prog.SRC"
    std::string second;
    std::string text() const; // "AMBIGUOUS NAME (Prog.src, prog.SRC)"
};
const Ambiguity& last_ambiguity();

// Copies `s` into `out` cut to its size, NUL-terminated; an empty span is skipped.
void put_part(std::span<char> out, std::string_view s);

// Splits `path` into drive ("C:"), directory (with its leading and trailing
// backslash as written), name and extension (with the dot). Each part is cut
// to its buffer (NUL included); an empty span skips that part. Returns the
// flags of the parts present.
int fnsplit(std::string_view path, std::span<char> drive, std::span<char> dir,
            std::span<char> name, std::span<char> ext);
// Joins the parts into `path` (at most path.size()-1 characters): a drive
// letter gets its colon, a directory its trailing backslash, an extension its dot.
void fnmerge(std::span<char> path, std::string_view drive, std::string_view dir,
             std::string_view name, std::string_view ext);
std::string fnmerge(std::string_view drive, std::string_view dir, std::string_view name,
                    std::string_view ext);

// True for a valid 8.3 DOS name (name of 1..8, optional dot and extension of
// 0..3 characters of the DOS name set); lower-case letters count as valid.
bool is_dos_name(std::string_view name);
// A plain file name to build a path from: a valid DOS name, no drive, no
// directory separator, not "." or "..".
bool is_plain_dos_name(std::string_view name);
// DOS wildcard match of an 8.3 name against a pattern with '*' and '?'
// (FCB rules: '*' fills the rest of the name or extension part).
bool dos_match(std::string_view pattern, std::string_view name);

// One entry a search found.
struct FindEntry {
    std::array<char, 13> name{};        // 8.3 name in capitals, NUL-terminated
    uint8_t attr = 0;                   // DOS attributes
    long long size = 0;                 // bytes
};

// The entry findfirst/findnext reports, and the search state.
struct ffblk {
    uint8_t ff_attrib = 0;              // FA_DIREC for a directory, FA_ARCH for a file
    long long ff_fsize = 0;             // file size in bytes
    std::array<char, 13> ff_name{};     // 8.3 name in capitals, NUL-terminated
    std::vector<FindEntry> found_;      // search state: every entry found, in order
    size_t next_ = 0;                   // search state: next entry of found_
};

// Drive table, current drive and current directories of one program.
class DosFs {
public:
    static constexpr int ndrives = 26;

    DosFs() = default;                  // nothing mapped
    // From the environment: KVT_DRIVE_<L> for every letter; without
    // KVT_DRIVE_C, C: is the working directory, and that choice is written
    // back to the environment so child programs inherit it.
    static DosFs from_env();

    void map(char letter, std::string host_dir);  // maps a drive (host path made absolute)
    bool ready(char letter) const;
    const std::string& root(char letter) const;   // host directory of a drive ("" unmapped)

    // Current drive letter: the drive whose root holds the working directory
    // (the deepest one), else the one last selected.
    char getdisk() const;
    bool setdisk(char letter);          // selects the drive and enters its current directory
    // Current directory of a drive, "\" or "\WORK\SUB" form (no drive, no trailing backslash).
    std::string getcurdir(char letter) const;
    std::string getcwd() const;         // "C:\WORK"
    int chdir(std::string_view dospath); // 0 done, -1 failed (errno set)

    // Full DOS form of a path: drive, absolute directory, ".." resolved and
    // clamped, in capitals. nullopt on a bad drive letter.
    std::optional<std::string> full_path(std::string_view dospath) const;
    // Host path of a DOS path. Every directory on the way must exist; the last
    // component must exist unless `for_create`, in which case a missing name
    // gives the host path with the name in capitals. nullopt (errno set) when
    // the drive is not ready or the path cannot be resolved.
    std::optional<std::string> to_host(std::string_view dospath, bool for_create) const;
    // DOS path of a host path inside one of the drives, when every component
    // below the drive root is a DOS name.
    std::optional<std::string> to_dos(std::string_view host_path) const;

    bool exists(std::string_view dospath) const;      // a file or directory is there
    bool is_dir(std::string_view dospath) const;
    int remove(std::string_view dospath) const;       // delete a file; 0 or -1
    int rename(std::string_view from, std::string_view to) const; // 0 or -1
    int mkdir(std::string_view dospath) const;        // 0 or -1
    long long file_size(std::string_view dospath) const; // -1 when missing

    // Find first/next: normal files always, directories too when `attrib`
    // holds FA_DIREC ("." and ".." included below a drive's root, as DOS
    // lists them). 0 when an entry was found, -1 when none (errno ENOENT).
    int findfirst(std::string_view pattern, ffblk& f, int attrib) const;
    static int findnext(ffblk& f);

    // Every mapped drive as KVT_DRIVE_<L> in this process's environment.
    void export_env() const;

private:
    struct Parsed { char drive; std::vector<std::string> comps; };
    std::optional<Parsed> parse(std::string_view dospath) const;

    std::array<std::string, ndrives> roots_;    // host directory per drive, "" unmapped
    std::array<std::string, ndrives> curdir_;   // current directory of the other drives ("\X")
    char cur_ = 'C';                            // drive last selected
};

// The program's drive table (built from the environment on first use).
DosFs& dos();
// Replaces the program's drive table (tests, or a program that remaps).
void set_dos(DosFs fs);
// Host path of a DOS path through the program's drive table.
std::optional<std::string> dos_to_host(std::string_view dospath, bool for_create);
// Opens a stream by DOS path with a C mode string ("rt+", "wt+", "wb+"...):
// modes "w" and "a" may create the file (in capitals). False, errno set, when
// the path does not resolve (ENXIO: drive not ready) or the open fails.
bool dos_open(DosFile& f, std::string_view dospath, std::string_view mode, char* buf = nullptr,
              size_t size = 0);

} // namespace kvt
