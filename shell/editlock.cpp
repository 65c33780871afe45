// One editor per file: the lock the shell holds on the file it loaded, on
// a descriptor of its own, and what the shell does when the file changed
// under its text (the question of the bottom row, a new file's name, the
// file the text moved to).
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/hostpath.h"
#include "shell/kvtshell.h"
#include "platform/savefile.h"

namespace kvt::shell {

namespace {
// The keys of the question on a changed file and their positions; Esc
// reloads, as R does.
constexpr char change_keys[] = "RNO\x1B";
enum : int { change_reload, change_new, change_overwrite, change_esc };
static_assert(change_keys[change_reload] == 'R' && change_keys[change_new] == 'N' &&
              change_keys[change_overwrite] == 'O' && change_keys[change_esc] == 0x1B);
} // namespace

EditLock::~EditLock() { release(); }

EditLock::Take EditLock::take(const std::string& host_path) {
    struct stat st;
    if (::stat(host_path.c_str(), &st) != 0) return Take::failed;
    // The same file by any name or link: the lock held already covers it
    // (a second lock of this process on it would be refused).
    if (fd_ >= 0 && dev_ == static_cast<uint64_t>(st.st_dev) && ino_ == static_cast<uint64_t>(st.st_ino))
        return Take::held;
    int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        return Take::failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        ::close(fd);
        return e == EWOULDBLOCK ? Take::busy : Take::failed;
    }
    release();
    fd_ = fd;
    dev_ = static_cast<uint64_t>(st.st_dev);
    ino_ = static_cast<uint64_t>(st.st_ino);
    return Take::held;
}

void EditLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    dev_ = ino_ = 0;
}

bool Shell::claimfile(const std::string& host_path) {
    if (lock.take(host_path) != EditLock::Take::busy) return true;
    savefailed(" " + name_of(host_path) + " IS OPEN IN ANOTHER SESSION");
    return false;
}

std::string Shell::shownname(const std::string& name) const {
    return no_project(file) ? name : std::string(file.view()) + std::string(ext.view());
}

ChangeAnswer Shell::filechanged(const std::string& name, std::string& newpath) {
    // Nobody to ask (the keys ended, an ending signal): the edits go to a
    // recovery file, and the exit status tells of it.
    auto nobody = [this] { return answerable && !answerable(); };
    std::string shown = shownname(name);
    for (;;) {
        if (nobody()) {
            rescued = true;
            return ChangeAnswer::rescue;
        }
        // The question is longer than a row: it begins on the row above the
        // bottom one, which the editor's frame gets back afterwards.
        con.locate(1, con.clmax + 1);
        con.clreol();
        con.bprintf(" %s WAS CHANGED BY ANOTHER PROGRAM  [R]RELOAD  [N]NEW FILE  [O]OVERWRITE >:", shown.c_str());
        con.clreol();
        con.bip();
        con.cursor_on();
        int k = con.parse(change_keys);
        if (editing) ed.init(menu1);
        if (nobody()) continue;
        if (k == change_reload || k == change_esc) return ChangeAnswer::reload;
        if (k == change_overwrite) return ChangeAnswer::overwrite;
        if (k == change_new && asknew(newpath)) return ChangeAnswer::newfile;
    }
}

bool Shell::asknew(std::string& host) {
    auto refuse = [this](const char* why) {
        con.locate(1, con.clmax + 2);
        con.bprintf("%s  [ESC]", why);
        con.clreol();
        con.bip();
        while (con.readkey() != key::Esc && !(answerable && !answerable())) con.bip();
        return false;
    };
    con.locate(1, con.clmax + 2);
    con.bprintf("NEW FILE NAME ");
    con.clreol();
    char buf[84] = {};
    if (con.getline(buf, 80, 1) != 0) return false;
    Drive3 d;
    Dir66 di;
    Name9 f;
    Ext5 e;
    int flags = fnsplit(buf, d, di, f, e);
    if (!(flags & FILENAME) || (flags & WILDCARDS)) return refuse(" BAD FILE SPECIFICATION");
    // Beside the current file unless a drive or folder was typed.
    e.set(".SRC");
    if (!d[0]) {
        d = drive;
        if (!di[0]) di = dir;
    }
    std::string p = fnmerge(d.view(), di.view(), f.view(), e.view());
    ffblk fb;
    if (dos().findfirst(p, fb, FA_NORMAL) == 0) return refuse(" FILE ALREADY EXISTS");
    auto h = dos().to_host(p, true);
    if (!h) return refuse(" CAN'T CREATE THAT FILE");
    newdos.set(p);
    host = *h;
    return true;
}

void Shell::movedto(const std::string&) {
    curpath.set(newdos.view());
    split(curpath.view());
    file2 = file;
    asmpath.set(fnmerge(drive.view(), dir.view(), file.view(), ".ASM"));
    objpath.set(fnmerge(drive.view(), dir.view(), file.view(), ".OBJ"));
    workpath.set(curpath.view());
    addrecent(curpath.view());
    ed.drive = drive.view();
    ed.dir = dir.view();
    ed.file = file.view();
    ed.ext = ext.view();
}

} // namespace kvt::shell
