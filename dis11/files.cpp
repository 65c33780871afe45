// Reading the image, checking the names around the output, writing the .SRC.
#include "dis11/files.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "dis11/dis11.h"
#include "objconv/imagefile.h"
#include "platform/hostpath.h"
#include "platform/newsource.h"
#include "platform/upper.h"
#include "platform/wholefile.h"

namespace kvt::dis11 {
namespace {

std::string why() { return to_upper(std::strerror(errno)); }

} // namespace

Outcome disassemble_file(const Request& rq) {
    Outcome oc;
    auto fail = [&oc](int status, std::string m) {
        oc.status = status;
        oc.msgs.push_back(std::move(m));
        return oc;
    };
    objconv::Image img;
    std::string reason;
    objconv::ReadError err;
    switch (objconv::read_image_file(rq.input, img, reason, err)) {
    case objconv::ImageRead::unusable: return fail(1, "CAN'T OPEN " + rq.input + " : " + reason);
    case objconv::ImageRead::damaged: return fail(2, name_of(rq.input) + ": " + err.text() + ", NOTHING WRITTEN");
    case objconv::ImageRead::ok: break;
    }
    if (img.count() == 0) return fail(2, name_of(rq.input) + ": NO BYTES IN THE IMAGE, NOTHING WRITTEN");

    // The .SRC written here, then the three files CROSSASM writes beside it.
    std::string refusal;
    std::optional<NewSource> ns = plan_new_source({rq.input, rq.out, rq.out_dir, {}, rq.force}, refusal);
    if (!ns) return fail(1, refusal);

    Options opt;
    opt.entries = rq.entries;
    opt.name = to_upper(name_of(rq.input));
    Source s = disassemble(img, opt);
    std::string text;
    for (const std::string& l : s.lines) text += l + "\r\n";
    std::string src = ns->path(0);
    if (!write_whole(src, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                     rq.force ? Replace::yes : Replace::no))
        return fail(1, "CAN'T WRITE " + src + " : " + why());
    oc.src = src;
    oc.msgs.push_back(ns->names[0] + " WRITTEN: " + std::to_string(s.lines.size()) + " LINES, " +
                      std::to_string(s.insns) + " INSTRUCTIONS, " + std::to_string(s.data_bytes) + " DATA BYTES, " +
                      std::to_string(s.labels + s.equs) + " LABELS");
    return oc;
}

} // namespace kvt::dis11
