// The listing viewer's start-up, its failures, the view itself and the
// clean-up.
#include "viewer/srcview.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/dospath.h"
#include "platform/limits.h"
#include "platform/savefile.h"

namespace kvt {

namespace {
constexpr size_t bigbufsize = 16384; // stream buffer of the listing
constexpr size_t buff2size = 8192;   // TEMP2 buffer of the line store

int argnum(std::span<const std::string> args, size_t i, int dflt) {
    return i < args.size() && !args[i].empty() ? std::atoi(args[i].c_str()) : dflt;
}
} // namespace

int SrcView::run(std::span<const std::string> args) {
    con.start();
    con.set_rows_from_args(argnum(args, 3, 25));
    con.beep = argnum(args, 4, con.beep);
    // The shell has set the screen's row count; the model follows it.
    if (con.video.rows() < con.clmax + 2) con.video.set_rows(con.clmax + 2);

    bigbuf = std::make_unique<char[]>(bigbufsize);
    buff2 = std::make_unique<char[]>(buff2size);
    store.buff2 = buff2.get();

    if (args.size() < 2 || args[1].empty() || !DosName::fits(args[1])) {
        con.bprintf("\r INVALID FILE SPECIFICATION\r\n");
        quit();
        return status = 1;
    }
    src = DosName::from_arg(args[1]);
    ed.drive = src.drive;
    ed.dir = src.dir;
    ed.file = src.file;
    ed.ext = src.ext;

    // Read only: the viewer never writes to the listing, and a read-only
    // listing must show too.
    std::optional<std::string> host = dos_to_host(src.with_ext(".ASM"), false);
    // A save journal of the file that cannot be honoured, named, stops the run.
    if (host && !settle_saves(*host, [&](const std::string& m) { con.bprintf("\r %s\r\n", m.c_str()); })) {
        status = 1;
        ed.waitesc();
        quit();
        return status;
    }
    if (!host && errno == ENOTUNIQ) con.bprintf("\r %s.ASM : %s\r\n", src.file.c_str(), last_ambiguity().text().c_str());
    if (host && store.stream.open(*host, "rt", bigbuf.get(), bigbufsize) && text_too_large(store.stream.handle())) {
        store.stream.close();
        con.bprintf("\r %s\r\n", too_large_text(std::string(src.file.view()) + ".ASM").c_str());
        quit();
        return status = 1;
    }
    if (!store.stream.is_open()) {
        status = 1;
        con.bprintf("\r ASSEMBLED FILE %s%s NOT PRESENT  [ESC]>:", src.file.c_str(), ".ASM");
        con.cursor_on();
        ed.waitesc();
        quit();
        return status;
    }
    con.cursor_off();
    store.stream.seek(0);
    ed.visuasm(0, &store.stream, 1, 0);
    quit();
    con.cursor_on();
    return status;
}

void SrcView::quit() {
    store.quitedit([this] {
        con.adc = 6;
        con.afc = 7;
        con.video.set_shape(6, 7);
    });
    bigbuf.reset();
    buff2.reset();
    store.buff2 = nullptr;
}

} // namespace kvt
