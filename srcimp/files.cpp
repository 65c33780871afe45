// Reading the input, checking the files around the output, and writing the
// .SRC and the .IMP in place without ever leaving a partial file.
#include "srcimp/files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/hostpath.h"
#include "platform/inputfile.h"
#include "platform/newsource.h"
#include "platform/wholefile.h"
#include "srcimp/srcimp.h"
#include "srcimp/text.h"

namespace kvt::srcimp {
namespace {

std::string why() { return to_upper(std::strerror(errno)); }

} // namespace

Outcome import_file(const Request& rq) {
    Outcome oc;
    auto fail = [&oc](int status, std::string m) {
        oc.status = status;
        oc.msgs.push_back(std::move(m));
        return oc;
    };
    std::string source, reason; // the messages name the file alone
    switch (read_input_file(rq.input, source, reason, InputLimit::none)) {
    case InputRead::done: break;
    case InputRead::cannot_open:
    case InputRead::not_regular:
    case InputRead::too_large: return fail(1, "CAN'T OPEN " + rq.input);
    case InputRead::read_error: return fail(1, "CAN'T READ " + rq.input);
    }

    // The two files written here, then the three CROSSASM writes.
    std::string refusal;
    std::optional<NewSource> ns = plan_new_source({rq.input, rq.out, rq.out_dir, {".IMP"}, rq.force}, refusal);
    if (!ns) return fail(1, refusal);
    const std::string& name = ns->names[0];

    Result r = translate(source);
    if (!r.errors.empty()) {
        for (const Problem& p : r.errors)
            oc.msgs.push_back(name_of(rq.input) + ":" + std::to_string(p.line) + ": " + p.text);
        return fail(2, std::to_string(r.errors.size()) + " ERROR(S), NOTHING WRITTEN");
    }
    std::string text;
    for (const std::string& l : r.out) text += l + "\r\n";
    std::string report = report_text(r, rq.input, name);

    std::string src = ns->path(0), imp = ns->path(1);
    PendingFile ts, ti;
    if (!ts.write(src, text) || !ti.write(imp, report)) return fail(1, "CAN'T WRITE IN " + ns->dir + ": " + why());
    Replace how = rq.force ? Replace::yes : Replace::no;
    if (!ts.commit(how)) return fail(1, "CAN'T WRITE " + src + ": " + why());
    if (!ti.commit(how)) {
        int e = errno;
        if (!ns->at[0]) ::unlink(src.c_str()); // nothing half done: the new .SRC goes again
        errno = e;
        return fail(1, "CAN'T WRITE " + imp + ": " + why());
    }
    oc.src = src;
    oc.imp = imp;
    oc.msgs.push_back(name + " WRITTEN: " + std::to_string(r.out.size()) + " LINES, " +
                      std::to_string(r.rewrites.size()) + " REWRITES, " + std::to_string(r.renames.size()) +
                      " LABELS RENAMED; REPORT " + ns->names[1]);
    return oc;
}

} // namespace kvt::srcimp
