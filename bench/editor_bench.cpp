// The editor on a source of a million lines, headless: Ctrl+End from the
// first line, a label search that finds the last line, and PgDn from the
// first line to the last, in the shell's editor (windows of 5000 lines) and
// the listing viewer (2000), with the peak resident memory and the most
// lines held in the window.
//
//   bin/editor_bench [lines=1000000] [directory=/tmp]
//
// The file is generated in the directory and deleted afterwards.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench/measure.h"
#include "console/window11.h"
#include "textstore/editor.h"

using namespace kvt;

namespace {

using bench::maxrss_kb;
using bench::now;

// Source lines with a label on the last one only; in the listing layout
// (16 characters before the label field) for the viewer.
void generate(const std::string& path, long lines, bool listing) {
    std::ofstream f(path, std::ios::binary);
    char buf[96];
    for (long i = 0; i < lines; ++i) {
        const char* lab = i == lines - 1 ? "FINIS" : "";
        if (listing)
            std::snprintf(buf, sizeof buf, "%04lX 86 %02lX      %-7s LDAA #%ld\r\n", i & 0xFFFF, i & 0xFF,
                          lab, i % 100);
        else
            std::snprintf(buf, sizeof buf, "%-7s LDAA #%ld  * LINE %ld\r\n", lab, i % 100, i);
        f << buf;
    }
}

// Keys typed before a command started, as a user who waits for its answer
// types them: the walks' check for an Esc typed during them never sees one.
class AheadKeyboard : public ScriptedKeyboard {
public:
    bool take_key(uint16_t) override { return false; }
};

struct Run {
    double endof, label, pagedown;
    long pages;
    uint32_t maxnbr;
};

Run run(const std::string& path, Variant var) {
    Video video;
    video.set_rows(25);
    AheadKeyboard keys;
    Console con(video, keys, var);
    con.start();
    LineStore ls(var == Variant::shell ? StoreKind::shell : StoreKind::viewer);
    ls.settemp2buf();
    ls.as = var == Variant::shell;
    if (!ls.opentext(path, ls.as ? "rt+" : "rt", 16384)) {
        std::perror(path.c_str());
        std::exit(1);
    }
    Editor ed(con, ls);
    ed.file = "BENCH";
    ed.ext = ".SRC";
    ed.cl = con.clmin;
    ed.init(menu1);
    line* cur = ls.root;
    ed.dspscr(cur, con.clmin);
    Run r{};
    uint32_t maxnbr = ls.nbr;

    double t0 = now();
    cur = ed.funct(&Editor::endof, cur);
    r.endof = now() - t0;
    if (ls.nbr > maxnbr) maxnbr = ls.nbr;

    keys.push_text("FINIS\r");
    keys.push(key::Esc); // stop on the match
    t0 = now();
    cur = ed.funct(&Editor::labfield, cur);
    r.label = now() - t0;
    if (!cur->eofile) std::fprintf(stderr, "label search did not stop on the last line\n");
    if (ls.nbr > maxnbr) maxnbr = ls.nbr;

    cur = ed.funct(&Editor::sof, cur);
    t0 = now();
    while (!cur->eofile) {
        cur = ed.funct(&Editor::pagedown, cur);
        ++r.pages;
        if (ls.nbr > maxnbr) maxnbr = ls.nbr;
    }
    r.pagedown = now() - t0;
    r.maxnbr = maxnbr;
    ls.closetext();
    return r;
}

} // namespace

int main(int argc, char** argv) {
    long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::string dir = argc > 2 ? argv[2] : "/tmp";
    struct {
        const char* name;
        Variant var;
        bool listing;
    } runs[] = {{"shell editor", Variant::shell, false}, {"listing viewer", Variant::viewer, true}};
    for (const auto& v : runs) {
        std::string path = dir + "/editor_bench_" + std::to_string(::getpid()) + (v.listing ? ".ASM" : ".SRC");
        generate(path, lines, v.listing);
        long before = maxrss_kb();
        Run r = run(path, v.var);
        std::remove(path.c_str());
        std::printf("%s, %ld lines: Ctrl+End %.3f s, label search to the last line %.3f s, "
                    "PgDn to the end %.3f s (%ld pages, %.1f us a page); "
                    "window at most %u lines; peak RSS %ld kB (%ld kB before)\n",
                    v.name, lines, r.endof, r.label, r.pagedown, r.pages,
                    r.pages ? r.pagedown / static_cast<double>(r.pages) * 1e6 : 0.0, r.maxnbr,
                    maxrss_kb(), before);
    }
    return 0;
}
