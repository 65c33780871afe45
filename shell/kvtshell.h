// The development shell: its module-wide state and the routines of its
// commands. One Shell per program run; tests build a fresh one on a headless
// console with a scripted keyboard.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/window11.h"
#include "platform/dosfile.h"
#include "platform/dosname.h"
#include "textstore/editor.h"
#include "textstore/linestore.h"

namespace kvt::shell {

// One entry of the main menu.
struct menu_entry {
    DosPart<16> name;             // up to 15 characters ("REMOVE FUNCTION")
    uint8_t kind = 0;             // 0..10 built-in, 254 recent file, >= firstfn modular function
    DosPart<5> suffix;            // ".EXE", ".COM", ".BAT", or a configuration's ".2"

    std::string_view nm() const { return name.data(); }
};

constexpr int menu_capacity = 240;   // entries menutab has room for
constexpr uint8_t kind_recent = 254; // a "LOAD-" entry
constexpr int builtin_count = 11;    // TEXT EDIT .. REMOVE ALL

// Built-in commands by kind.
enum Builtin : uint8_t {
    k_textedit, k_create, k_load, k_duplicate, k_killfile, k_dos,
    k_addfunction, k_removefunction, k_about, k_options, k_removeall,
};

// The menu's texts: banner, title, the eleven built-in names.
extern const char* const mtitles[2 + builtin_count];
// Descriptions of the built-in entries by kind, the twelfth for "QUIT".
extern const char* const mhelp[builtin_count + 1];

// The menu table and the layout values of the menu screen.
struct Menu {
    std::vector<menu_entry> menutab;   // recent, built-in + functions sorted, QUIT
    int nrecent = 0;                   // recent-file entries at the front
    int nmenu = 0;                     // entries in all
    int firstfn = 0;                   // kind of the first modular function
    int lastlen = 0;                   // entries on the last recent row (0..5)
    int mainrow = 3;                   // menu row of the first main entries
    int menuh = 3;                     // last menu row
    int mrow = 1, mcol = 1;            // menu cursor (menu row, column 1..5)
    std::vector<std::string> helps;    // help text per modular function, in project order
    std::string typed;                 // typed-name search text
};

// Fixed-width path texts, as the shell keeps them (all NUL-terminated).
using Path81 = DosPart<81>;       // up to 80 characters
using Path84 = DosPart<84>;       // a path being entered or built
using Drive3 = DosPart<MAXDRIVE>; // "C:"
using Dir66 = DosPart<MAXDIR>;    // "\WORK\"
using Name9 = DosPart<MAXFILE>;   // "PROG"
using Ext5 = DosPart<MAXEXT>;     // ".SRC"

// True when no project is current (no name, or a specification such as "*.SRC").
bool no_project(const Name9& file);
// DOS paths compare without regard to letter case.
bool same_path(std::string_view a, std::string_view b);
// Sorts the entries after the recent files by name, in byte order.
void sort_main(Menu& m);

// The words of a file in the project format (line 1 skipped, words of at
// most 13 characters), read from its start.
std::vector<std::string> pjt_words(DosFile& f);

// The configuration number of an extension ".n": n when the text after the dot
// is wholly a decimal number, else 0.
int config_number(std::string_view ext);

// F1 help of the main menu and of the file chooser.
extern const HelpPage menu_help;
extern const HelpPage chooser_help;

// Key table of the editor, which the menu and the chooser read keys with.
inline constexpr const uint16_t* editor_keys = table1.data();

// The keys of the shell: those of the program's keyboard; when they end
// inside the editor, Esc keys until the editor is left, then the end-of-input
// handler (see endinput.cpp).
class ShellKeys : public Keyboard {
public:
    explicit ShellKeys(Keyboard& in);
    uint16_t wait_key() override;
    bool key_waiting() override;
    bool take_key(uint16_t code) override { return ended_ || in_.take_key(code); }
    bool ended() const { return ended_; } // the program's keyboard has no more keys
    const bool* editing = nullptr; // true while the editor runs

private:
    Keyboard& in_;                 // the program's keyboard
    bool ended_ = false;           // it has no more keys
    int escs_ = 0;                 // Esc keys given to the editor since
};

// One editor per file: a lock (flock) on a read-only descriptor of the
// shell's own of the file it loaded, held from LOAD until the text is
// released for good, also while a modular function runs. Another session
// that takes it for the same file, by whatever name or link, is refused.
class EditLock {
public:
    EditLock() = default;
    ~EditLock();
    EditLock(const EditLock&) = delete;
    EditLock& operator=(const EditLock&) = delete;

    enum class Take { held, busy, failed };
    // Holds the file at `host_path` (releasing the one held before) unless
    // another session holds it; a file that cannot be opened is not held.
    Take take(const std::string& host_path);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;                 // the descriptor locked, -1 none
    uint64_t dev_ = 0, ino_ = 0;  // its file
};

// The shell's module-wide state and its commands.
struct Shell {
    explicit Shell(Console& c) : con(c) {
        store.report = [this](const std::string& m) { savefailed(m); };
        store.onchange = [this](const std::string& n, std::string& p) { return filechanged(n, p); };
        store.claim = [this](const std::string& h) { return claimfile(h); };
        store.moved = [this](const std::string& h) { movedto(h); };
    }

    Console& con;                 // screen and keyboard

    // Paths (DOS form).
    Path81 curpath{};             // current source file, or the default specification
    Path84 workpath{};            // path a command is entering, choosing or building
    Path84 savepath{};            // copy of workpath before a command changes it
    Path81 asmpath{}, objpath{};  // listing and object file of the current source
    Path81 cmdpath{};             // program path of a modular function being started
    Drive3 drive{};  Dir66 dir{};  Name9 file{};  Ext5 ext{};   // current file
    Drive3 drive2{}; Dir66 dir2{}; Name9 file2{}; Ext5 ext2{};  // start-up file
    Drive3 cmddrive{}; Dir66 cmddir{}; // start-up directory, then its KV_CMD subdirectory

    // Configuration fields.
    std::array<char, 5> prn{'L', 'P', 'T', '1', 0}; // printer device name
    int com = 0;                  // serial port, counted from 0
    int baud = 0;                 // baud rate
    int nlines_cfg = 25;          // screen rows wanted

    std::vector<std::string> recent; // the recent-file ring, in insertion order
    Menu menu;                    // menutab and its layout
    bool pjtdirty = false;        // the project's function list changed

    // Files and buffers.
    DosFile lodfile;              // KVTSHELL.LOD, open while the shell runs
    DosFile pjtfile;              // project file of the current project, or closed
    LineStore store{StoreKind::shell}; // the current source text
    Editor ed{con, store};        // the full-screen editor on it
    std::unique_ptr<char[]> bigbuf; // 16384-byte buffer of the source stream
    std::unique_ptr<char[]> buff2;  // 8192-byte buffer of TEMP2
    bool named = false;           // a file was named on the command line
    bool editing = false;         // the editor runs
    std::vector<std::string> endnotes; // failed saves, shown again on the normal screen at the end
    bool lost = false;            // a text could be written neither to its file nor to a recovery file
    bool rescued = false;         // a text went to a recovery file instead of its file
    size_t textnotes = 0;         // endnotes from here on are about the text in memory
    EditLock lock;                // the loaded file, one editor per file
    Path81 newdos{};              // a new file's DOS path while the text moves to it
    // Whether a question can be answered (keys remain, no ending signal);
    // none: always.
    std::function<bool()> answerable;

    // The outcome of the last command: kept in the Messages area across the
    // shell's own redraws until the menu reads its next key.
    std::vector<std::string> kept; // message lines, oldest first
    std::string closing;          // closing line the last modular function left ("" none)
    // Prints a message with bprintf and keeps its text lines as the outcome.
    void message(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void show_kept();             // the kept lines from the first row of the Messages area
    void forget_kept();           // the menu read a key: the outcome has been seen

    // Start-up and the main loop; returns the exit status.
    int run(int argc, const char* const* argv);
    void startup(int argc, const char* const* argv);
    bool quit();                  // the quit question; true when confirmed
    void purgestate();

    // Recent-file ring.
    void addrecent(std::string_view path);
    int droprecent(int k);        // returns the position that now follows, -1 when empty
    void saverecent(bool close);

    // Menu.
    void showmenu(int mode);
    int choose(int mode, int* position);

    // Projects.
    bool closetext();             // false when the text could be written nowhere (it stays)
    void loadtext();
    void savepjt(bool close);
    int pickfile(int mode, std::string_view path, std::initializer_list<const char*> patterns);
    void runfunc(int position);

    // Commands of the main menu.
    void cmd_textedit();
    void cmd_create();
    void cmd_load();
    void cmd_duplicate();
    void cmd_killfile();
    void cmd_dos();
    void cmd_addfunction();
    void cmd_removefunction();
    void cmd_about();
    void cmd_options();
    void cmd_removeall();
    void cmd_recent(int position);
    void leave();                 // the end of the quit sequence: files written and closed
    int status() const { return lost || rescued ? 1 : 0; } // exit status of the program
    void savefailed(const std::string& msg); // a failed save, on the bottom row and kept for the end
    void textsaved();             // the text reached its file: its earlier failures are history

    // The file changed under the text: the question, a new name, the move.
    ChangeAnswer filechanged(const std::string& name, std::string& newpath);
    bool claimfile(const std::string& host_path);
    void movedto(const std::string& host_path);

    // How the shell starts programs; tests replace them.
    std::function<void()> run_interpreter;   // the command interpreter of DOS
    std::function<int(std::string_view prog, bool config, std::vector<std::string> args)>
        start_program;                        // a modular function, waited for
    void use_host_programs();                 // the real ones: child processes

private:
    void build_menu();
    void draw_entry(int pos, bool high);
    void describe(int pos);
    int cursor_pos() const;
    void separator(int row);
    void split(std::string_view path);
    bool asknew(std::string& host);
    std::string shownname(const std::string& name) const;
    void openpjt();
    void load_chosen();
    bool newname(std::string_view back_bad, std::string_view back_exists);
    bool create_new(DosFile& nf);
    // A new project's file: the source's path, then the words of the
    // template KV_CMD\DEFAULT.PJT when there is one (else it stays empty).
    void start_project();
    void wait_enter(bool esc_too, bool beep_others);
    void dosshell();
    void run_editor();
    void freeerr();
    static const char* chooser();

    bool last_key_esc = false;    // wait_enter ended with Esc
    bool options_cleared = true;  // OPTIONS wants the message area cleared

    // File system questions of the menu.
    bool host_exists(std::string_view dospath);
    bool kvcmd_exists(std::string_view name);
    std::vector<std::string> project_words();
    std::string help_line(std::string_view name);
    std::vector<std::string> help_file(std::string_view name); // all of KV_CMD\NAME.HLP
    HelpText menuhelp();          // F1 in the menu: the entry's help file, or the menu's keys
};

} // namespace kvt::shell
