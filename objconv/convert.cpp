// The conversion of one file, with the checks that keep the user's files
// safe: the input is never written over, an existing object file is only
// replaced when asked, and the output appears whole or not at all.
#include "objconv/convert.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "objconv/imagefile.h"
#include "objconv/recordio.h"
#include "platform/dospath.h"
#include "platform/hostpath.h"
#include "platform/upper.h"
#include "platform/wholefile.h"

namespace kvt::objconv {

namespace {

const char* ext_of(OutFormat f, int srec_type) {
    switch (f) {
    case OutFormat::s19: return srec_type == 3 ? ".S37" : srec_type == 2 ? ".S28" : ".S19";
    case OutFormat::hex: return ".HEX";
    case OutFormat::bin: return ".BIN";
    case OutFormat::obj: return ".OBJ";
    }
    return "";
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa{}, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

std::string beside(const std::string& input, OutFormat f, int srec_type) {
    size_t slash = input.rfind('/');
    size_t from = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = input.rfind('.');
    std::string stem = dot != std::string::npos && dot > from ? input.substr(0, dot) : input;
    std::string ext = ext_of(f, srec_type);
    bool lower = false;
    for (size_t i = from; i < input.size(); ++i) lower |= input[i] >= 'a' && input[i] <= 'z';
    if (lower)
        for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return stem + ext;
}

Outcome convert_file(const Request& rq) {
    Outcome oc;
    std::string in_name = name_of(rq.input);
    auto fail = [&](int status, std::string msg) {
        oc.status = status;
        oc.msgs.push_back(msg);
        return oc;
    };
    std::vector<uint8_t> file;
    std::string why;
    if (!read_input_bytes(rq.input, file, why)) return fail(1, "CAN'T OPEN " + in_name + ": " + why);
    Image img;
    ReadError err;
    Format fmt;
    if (!read_any(file, img, err, &fmt)) return fail(2, in_name + " " + err.text() + ": NOTHING WRITTEN");
    OutFormat to = rq.format ? *rq.format : fmt == Format::obj ? OutFormat::s19 : OutFormat::obj;
    std::string out = rq.out.empty() ? beside(rq.input, to, rq.srec_type) : rq.out;
    if (rq.out.empty()) {
        // An existing file of the same name in other case is the output
        // (b.S19 beside b.OBJ), unless two such names make it ambiguous.
        size_t slash = out.rfind('/');
        HostMatch m = match_host_name(dir_of(out), name_of(out));
        if (m.kind == HostMatch::Kind::ambiguous)
            return fail(1, to_upper(name_of(out)) + " : " + m.clash() + ": NOTHING WRITTEN");
        if (m.kind != HostMatch::Kind::none) out = (slash == std::string::npos ? "" : out.substr(0, slash + 1)) + m.name;
    }
    std::string out_name = name_of(out);
    uint32_t maxlen = to == OutFormat::hex ? ihex_max_data : srec_max_data(rq.srec_type);
    if (rq.reclen && (*rq.reclen < 1 || *rq.reclen > maxlen))
        return fail(1, "RECORD LENGTH " + std::to_string(*rq.reclen) + ": 1 TO " + std::to_string(maxlen) +
                           " DATA BYTES");
    if (same_file(rq.input, out)) return fail(1, out_name + " IS THE INPUT: NOTHING WRITTEN");
    if (rq.start) img.start = rq.start;

    std::vector<uint8_t> bytes;
    auto text = [&](const std::string& s) { bytes.assign(s.begin(), s.end()); };
    switch (to) {
    case OutFormat::s19:
        text(write_srec(img, rq.header.empty() ? out_name : rq.header, rq.srec_type, rq.reclen.value_or(32)));
        break;
    case OutFormat::hex: text(write_ihex(img, rq.reclen.value_or(16))); break;
    case OutFormat::bin: bytes = write_bin(img, rq.fill); break;
    case OutFormat::obj: bytes = write_objimage(img); break;
    }
    Replace how = to == OutFormat::obj && !rq.force ? Replace::no : Replace::yes;
    if (!write_whole(out, bytes, how)) {
        if (errno == EEXIST) return fail(1, out_name + " EXISTS (--force REPLACES IT): NOTHING WRITTEN");
        return fail(1, "CAN'T WRITE " + out_name + ": " + to_upper(std::strerror(errno)));
    }
    oc.written = out;
    size_t runs = img.runs().size();
    oc.msgs.push_back(in_name + " -> " + out_name + ": " + std::to_string(img.count()) + " BYTES IN " +
                      std::to_string(runs) + (runs == 1 ? " BLOCK" : " BLOCKS"));
    return oc;
}

} // namespace kvt::objconv
