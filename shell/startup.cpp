// Shell start-up: the children's prompt, the screen, the buffers,
// KVTSHELL.CFG, KVTSHELL.LOD and the recent ring, the KV_CMD directory, the
// file named on the command line, and the clean-up of old playback files.
#include <cstdlib>
#include <cstring>

#include "platform/cfgfile.h"
#include "platform/words.h"
#include "shell/kvtshell.h"

namespace kvt::shell {

namespace {
constexpr const char* defspec = "C:\\*.SRC";
constexpr const char* prompt =
    "PROMPT=NORVANTIC DEVELOPPEMENT SHELL  Type [EXIT] to return$_$P$G";
} // namespace

int config_number(std::string_view ext) {
    if (ext.size() < 2 || ext[0] != '.') return 0;
    int n = 0;
    for (char c : ext.substr(1)) {
        if (c < '0' || c > '9' || n > 100000) return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

void Shell::startup(int argc, const char* const* argv) {
    // Children inherit the prompt line of the command interpreter.
    putenv(const_cast<char*>(prompt));
    con.start();
    bigbuf.reset(new (std::nothrow) char[16384]);
    buff2.reset(new (std::nothrow) char[8192]);
    store.buff2 = buff2.get();

    DosFs& fs = dos();
    char d = fs.getdisk();
    cmddrive.set(std::string{d, ':'});
    std::string cur = fs.getcurdir(d); // "\" or "\WORK"
    cmddir.set(cur);

    // KVTSHELL.CFG: printer digit, port, baud, rows, default path.
    curpath.set(defspec);
    DosFile cfg;
    if (auto h = fs.to_host(fnmerge(cmddrive.view(), cmddir.view(), "KVTSHELL", ".CFG"), false);
        h && cfg.open(*h, "rt")) {
        std::string text;
        cfg.read_rest(text, 4096); // a longer file is read as far as that
        CfgFields f = scan_cfg(text);
        if (f.got >= 1) prn[3] = f.digit;
        if (f.got >= 2) com = f.port - 1;
        if (f.got >= 3) baud = f.baud;
        if (f.got >= 4) nlines_cfg = f.rows;
        if (f.got >= 5) curpath.set(f.path);
        cfg.close();
    }

    // KVTSHELL.LOD: the recent ring, kept open until the end.
    std::string lod = fnmerge(cmddrive.view(), cmddir.view(), "KVTSHELL", ".LOD");
    if (auto h = fs.to_host(lod, true)) {
        bool ok = file_exists(*h) ? lodfile.open(*h, "rt+") : lodfile.open(*h, "wt+");
        if (ok) {
            std::string text;
            lodfile.read_rest(text, 1 << 20);
            size_t at = 0;
            for (std::string_view w; !(w = next_word(text, at)).empty();) addrecent(w);
        }
    }

    // From here on cmddir names the KV_CMD subdirectory.
    cmddir.set(cur == "\\" ? std::string("\\KV_CMD") : cur + "\\KV_CMD");

    if (argc > 1 && argv[1][0]) {
        DosName a = DosName::from_arg(argv[1], ".SRC", fs);
        drive2 = a.drive;
        dir2 = a.dir;
        file2 = a.file;
        ext2 = a.ext;
        curpath.set(a.path());
        fnsplit(curpath.view(), drive, dir, file, ext);
        named = true;
    } else {
        fnsplit(curpath.view(), drive2, dir2, file2, ext2);
    }
    asmpath.set(fnmerge(drive2.view(), dir2.view(), file2.view(), ".ASM"));
    objpath.set(fnmerge(drive2.view(), dir2.view(), file2.view(), ".OBJ"));

    con.setlines(nlines_cfg);
    purgestate();
    showmenu(1);
    workpath.set(curpath.view());
    if (named) {
        con.locate(1, con.msgtop + 1);
        // The start-up file becomes the current project: its project file
        // opens as with LOAD, so the menu offers the project's functions.
        if (fs.exists(curpath.view())) {
            openpjt();
            loadtext();
        }
    }
}

void Shell::purgestate() {
    DosFs& fs = dos();
    std::string pattern = fnmerge(cmddrive.view(), cmddir.view(), "S*", ".*");
    ffblk f;
    std::vector<std::string> doomed;
    for (int r = fs.findfirst(pattern, f, FA_NORMAL); r == 0; r = DosFs::findnext(f)) {
        std::string_view n = f.ff_name.data();
        size_t dot = n.find('.');
        if (dot == std::string_view::npos) continue;
        int v = config_number(n.substr(dot));
        if (v >= 1 && v <= 999) doomed.emplace_back(n);
    }
    for (const std::string& n : doomed) fs.remove(fnmerge(cmddrive.view(), cmddir.view(), n, ""));
}

} // namespace kvt::shell
