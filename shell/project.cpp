// Projects: opening and releasing the source text, the project file with
// its list of modular functions, and the commands LOAD, CREATE, DUPLICATE
// and the choice of a recent file.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/hostpath.h"
#include "platform/reason.h"
#include "shell/kvtshell.h"
#include "platform/limits.h"
#include "platform/wholefile.h"
#include "platform/savefile.h"

namespace kvt::shell {

namespace {
constexpr const char* chooser_line = "\r[\x1B\x18\x19\x1A] CHOOSE  [CR] SELECT    [ESC] EXIT\r\n";
} // namespace

const char* Shell::chooser() { return chooser_line; }

void Shell::split(std::string_view path) { fnsplit(path, drive, dir, file, ext); }

bool Shell::closetext() {
    if (store.closetext() == 0) {
        textsaved();
        return true;
    }
    // Changed by another program meanwhile: the edits are in a recovery file.
    if (store.stale()) {
        store.discard();
        textnotes = endnotes.size();
        return true;
    }
    // The file cannot take the text: a recovery file beside it, in $HOME or
    // in $TMPDIR does, and the text is released; else it stays in memory.
    std::string rec = store.rescue();
    std::string name = name_of(store.stream.path());
    if (rec.empty()) {
        lost = true;
        savefailed(" CAN'T SAVE " + name + " NOR A RECOVERY FILE: THE TEXT STAYS IN MEMORY");
        return false;
    }
    rescued = true;
    savefailed(" TEXT OF " + name + " SAVED IN " + rec);
    store.discard();
    textnotes = endnotes.size();
    return true;
}

void Shell::loadtext() {
    if (!closetext()) {
        showmenu(1);
        return;
    }
    auto h = dos().to_host(curpath.view(), false);
    auto refused = [&](const char* fmt) {
        if (fmt) message(fmt, file.data(), ext.data());
        lock.release(); // no text is loaded: no file is held
        workpath = savepath;
        file[0] = 0;
        ext[0] = 0;
        con.bip();
        showmenu(1);
    };
    // An interrupted save of the file completes before it is read; a
    // journal that cannot be honoured keeps the file from being loaded.
    if (h && !settle_saves(*h, [this](const std::string& m) { message("\r %s\r\n", m.c_str()); })) {
        refused(nullptr);
        return;
    }
    if (!h || !store.stream.open(*h, "rt+", bigbuf.get(), bigbuf ? 16384 : 0)) {
        std::string why = file_reason(errno, h, FileUse::write);
        message("\r CAN'T OPEN %s%s : %s\r\n", file.data(), ext.data(), why.c_str());
        refused(nullptr);
        return;
    }
    if (text_too_large(store.stream.handle())) { // line offsets are 32-bit
        store.stream.close();
        message("\r %s\r\n", too_large_text(std::string(file.view()) + std::string(ext.view())).c_str());
        refused(nullptr);
        return;
    }
    // One editor per file: another session that holds it keeps it.
    if (lock.take(*h) == EditLock::Take::busy) {
        store.stream.close();
        refused("\r %s%s IS OPEN IN ANOTHER SESSION\r\n");
        return;
    }
    store.noteid();
    // A failed write-back of an earlier file does not stop this one's (nor
    // does an error the closed stream kept from it).
    store.wfail = 0;
    store.stream.clearerr();
    addrecent(curpath.view());
    con.pexec("LOAD");
    store.intext(nullptr, store.lnmax, nolimit);
    store.firsteol();
    message("\r %s%s LOADED", file.data(), ext.data());
    con.cursor_on();
    if (store.root) store.root->sofile = 1;
    showmenu(1);
}

void Shell::savepjt(bool close) {
    if (pjtfile.is_open()) {
        if (pjtdirty) {
            pjtfile.seek(0);
            pjtfile.printf("%s\n", curpath.data());
            const Menu& m = menu;
            for (int i = m.nrecent; i <= m.nmenu - 2; ++i) {
                const menu_entry& e = m.menutab[i];
                if (e.kind < m.firstfn || e.kind == kind_recent) continue;
                // A configuration (XNAME.2) carries its number in its name.
                if (std::strchr(e.name.data(), '.'))
                    pjtfile.printf("%s\n", e.name.data());
                else
                    pjtfile.printf("%s%s\n", e.name.data(), e.suffix.data());
            }
            pjtfile.flush();
            pjtfile.chsize(pjtfile.tell());
        }
        if (close) pjtfile.close();
    }
    menu.helps.clear();
}

void Shell::openpjt() {
    std::string p = fnmerge(drive.view(), dir.view(), file.view(), ".PJT");
    auto h = dos().to_host(p, true);
    if (!h) return;
    if (file_exists(*h))
        pjtfile.open(*h, "rt+");
    else
        pjtfile.open(*h, "wt+");
}

void Shell::cmd_load() {
    store.as = 1;
    con.bprintf("%s", chooser());
    savepath = workpath;
    if (pickfile(1, workpath.view(), {"*.SRC"}) != 0) {
        workpath = savepath;
        split(workpath.view());
        return;
    }
    load_chosen();
}

void Shell::load_chosen() {
    savepjt(true);
    split(workpath.view());
    file2 = file;
    curpath.set(fnmerge(drive.view(), dir.view(), file.view(), ext.view()));
    openpjt();
    asmpath.set(fnmerge(drive.view(), dir.view(), file.view(), ".ASM"));
    objpath.set(fnmerge(drive.view(), dir.view(), file.view(), ".OBJ"));
    freeerr();
    loadtext();
}

void Shell::cmd_recent(int position) {
    if (position < 0 || position >= static_cast<int>(recent.size())) return;
    std::string path = recent[position];
    savepjt(true);
    workpath.set(path);
    load_chosen();
}

// Reads a new source path for CREATE and DUPLICATE and checks it; on success
// the components and workpath hold the new file's path. `back` is the path
// whose components are restored when the input is refused.
bool Shell::newname(std::string_view back_bad, std::string_view back_exists) {
    con.cursor_off();
    int flags = fnsplit(workpath.view(), drive, dir, file, ext);
    if (!(flags & FILENAME) || (flags & WILDCARDS) || !DosName::fits(workpath.view())) {
        message("\r%-80s", " BAD FILE SPECIFICATION\r\n");
        con.bip();
        split(back_bad);
        return false;
    }
    ext.set(".SRC");
    if (!drive[0]) {
        drive = drive2;
        if (!dir[0]) dir = dir2;
    }
    workpath.set(fnmerge(drive.view(), dir.view(), file.view(), ext.view()));
    ffblk f;
    if (dos().findfirst(workpath.view(), f, FA_NORMAL) == 0) {
        message("\r%-80s", " FILE ALREADY EXISTS\r\n");
        con.bip();
        split(back_exists);
        return false;
    }
    return true;
}

// Creates the file workpath names for CREATE and DUPLICATE; on failure
// reports it and puts the current file's components back.
bool Shell::create_new(DosFile& nf) {
    auto h = dos().to_host(workpath.view(), true);
    // A journal left by a file of this name that is gone belongs to no one.
    if (h) drop_saves(*h);
    if (h && nf.open(*h, "wt+")) return true;
    std::string why = file_reason(errno, h, FileUse::create);
    message("\r CAN'T CREATE %s,%s : %s\r\n", file.data(), ext.data(), why.c_str());
    con.bip();
    split(curpath.view());
    return false;
}

void Shell::start_project() {
    if (!pjtfile.is_open()) return;
    auto h = dos().to_host(std::string(cmddrive.view()) + std::string(cmddir.view()) + "\\DEFAULT.PJT", false);
    DosFile tmpl;
    if (!h || !tmpl.open(*h, "rt")) return;
    pjtfile.printf("%s\n", curpath.data());
    for (const std::string& w : pjt_words(tmpl)) pjtfile.printf("%s\n", w.c_str());
    pjtfile.flush();
}

void Shell::cmd_create() {
    con.bprintf("\rCREATE NEW SOURCE FILE\r\n");
    // A cancelled or refused name leaves the current file's path in workpath.
    auto refused = [this] {
        workpath.set(curpath.view());
        showmenu(1);
    };
    if (con.getline(workpath.data(), 80, 1) != 0) {
        split(curpath.view());
        refused();
        return;
    }
    if (!newname(curpath.view(), curpath.view())) {
        refused();
        return;
    }
    DosFile nf;
    if (!create_new(nf)) {
        refused();
        return;
    }
    // The current text must be in its file (or a recovery file) before it goes.
    if (!closetext()) {
        std::string made = nf.path();
        nf.close();
        remove_file(made);
        split(curpath.view());
        refused();
        return;
    }
    message("\r NEW FILE : %s%s\r\n", file.data(), ext.data());
    // The old project's list is written while curpath still names its source.
    savepjt(true);
    curpath.set(workpath.view());
    split(curpath.view());
    {
        std::string p = fnmerge(drive.view(), dir.view(), file.view(), ".PJT");
        if (auto ph = dos().to_host(p, true)) pjtfile.open(*ph, "wt+");
        start_project();
    }
    asmpath.set(fnmerge(drive.view(), dir.view(), file.view(), ".ASM"));
    objpath.set(fnmerge(drive.view(), dir.view(), file.view(), ".OBJ"));
    freeerr();
    store.stream = std::move(nf);
    store.noteid();
    lock.release();
    lock.take(store.stream.path());
    store.wfail = 0;
    store.eol = 2; // a new file gets CR LF line ends
    addrecent(workpath.view());
    showmenu(1);
}

void Shell::cmd_duplicate() {
    savepath = workpath;
    // workpath gets back what it held, whatever the outcome: the copy's path
    // must not become argument 1 of a modular function.
    if (con.getline(workpath.data(), 80, 1) != 0) {
        split(savepath.view());
        workpath = savepath;
        return;
    }
    if (!newname(savepath.view(), curpath.view())) {
        workpath = savepath;
        return;
    }
    // The copy is written whole beside its name and put in place only when
    // complete, never over a file that appeared meanwhile.
    auto h = dos().to_host(workpath.view(), true);
    // A journal left by a file of this name that is gone belongs to no one.
    if (h) drop_saves(*h);
    PendingFile nf;
    if (!h || !nf.begin(*h)) {
        message("\r CAN'T CREATE %s,%s\r\n", file.data(), ext.data());
        con.bip();
        split(curpath.view());
        workpath = savepath;
        return;
    }
    std::string copyname = std::string(file.view()) + std::string(ext.view());
    con.pexec("DUPLICATION");
    // With no source open there is nothing to copy: the new file is empty.
    bool ok = true;
    if (store.stream.is_open()) {
        if (store.root) store.stf(store.root);
        // Changed by another program and reloaded: the copy is of the file as it is now.
        if (store.stale() && !store.reopen()) store.discard();
        // The copy is byte for byte: line ends, Ctrl+Z and all.
        char b[1 << 16];
        for (off_t at = 0; ok;) {
            ssize_t n = ::pread(store.handle(), b, sizeof b, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            ok = nf.append(b, size_t(n));
            at += n;
        }
    }
    ok = ok && nf.finish();
    bool placed = ok && nf.commit(Replace::no);
    int e = errno;
    split(savepath.view());
    workpath = savepath;
    if (placed) {
        message("\r %s%s DUPLICATED\r\n", file.data(), ext.data());
        return;
    }
    if (ok && e == EEXIST)
        message("\r%-80s", " FILE ALREADY EXISTS\r\n");
    else
        message("\r CAN'T WRITE %s : %s\r\n", copyname.c_str(), errno_reason(e).c_str());
    con.bip();
}

} // namespace kvt::shell
