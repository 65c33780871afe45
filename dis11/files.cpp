// Reading the image, checking the names around the output, writing the .SRC.
#include "dis11/files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "dis11/dis11.h"
#include "objconv/imagefile.h"
#include "platform/dospath.h"
#include "platform/wholefile.h"

namespace kvt::dis11 {
namespace {

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string dir_of(const std::string& path) {
    size_t s = path.rfind('/');
    if (s == std::string::npos) return ".";
    return s == 0 ? "/" : path.substr(0, s);
}

std::string name_of(const std::string& path) {
    size_t s = path.rfind('/');
    return s == std::string::npos ? path : path.substr(s + 1);
}

// The 8.3 base name (capitals) a host file name gives; empty when none of
// its characters can stand in a DOS name.
std::string dos_base(std::string name) {
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    std::string b;
    for (char c : upper(name)) {
        if (b.size() == 8) break;
        if (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'()-@^_{}~", c)) b += c;
    }
    return b;
}

// The entry of `dir` named `name` without regard to case (as the DOS
// programs will find it), exact capitals first.
std::optional<std::string> find_entry(const std::string& dir, const std::string& name) {
    std::string exact = dir + "/" + name;
    struct stat st;
    if (::lstat(exact.c_str(), &st) == 0) return exact;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* e = ::readdir(d))
        if (upper(e->d_name) == name) {
            found = dir + "/" + e->d_name;
            break;
        }
    ::closedir(d);
    return found;
}

bool same_file(const std::string& a, const struct stat& b) {
    struct stat st;
    return ::stat(a.c_str(), &st) == 0 && st.st_dev == b.st_dev && st.st_ino == b.st_ino;
}

std::string why() { return upper(std::strerror(errno)); }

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
    objconv::Format kind{};
    switch (objconv::read_image_file(rq.input, img, reason, err, &kind)) {
    case objconv::ImageRead::unusable: return fail(1, "CAN'T OPEN " + rq.input + " : " + reason);
    case objconv::ImageRead::damaged: return fail(2, name_of(rq.input) + ": " + err.text() + ", NOTHING WRITTEN");
    case objconv::ImageRead::ok: break;
    }
    if (img.count() == 0) return fail(2, name_of(rq.input) + ": NO BYTES IN THE IMAGE, NOTHING WRITTEN");
    struct stat in;
    if (::stat(rq.input.c_str(), &in) != 0) return fail(1, "CAN'T OPEN " + rq.input + " : " + why());

    std::string dir, name;
    if (rq.out.empty()) {
        std::string base = dos_base(name_of(rq.input));
        if (base.empty()) return fail(1, "NO DOS NAME CAN BE MADE FROM " + name_of(rq.input) + ": NAME THE OUTPUT");
        dir = rq.out_dir.empty() ? "." : rq.out_dir;
        name = base + ".SRC";
    } else {
        dir = dir_of(rq.out);
        name = upper(name_of(rq.out));
        if (name.find('.') == std::string::npos) name += ".SRC";
        if (!is_dos_name(name)) return fail(1, "OUTPUT " + name_of(rq.out) + " IS NOT AN 8.3 DOS NAME");
    }
    struct stat ds;
    if (::stat(dir.c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode)) return fail(1, "NO DIRECTORY " + dir);
    std::string base = name.substr(0, name.find('.'));

    // The file written here, then the three CROSSASM writes beside it.
    const std::string names[] = {name, base + ".ASM", base + ".OBJ", base + ".ERR"};
    std::optional<std::string> found[4];
    for (int i = 0; i < 4; ++i) {
        found[i] = find_entry(dir, names[i]);
        if (!found[i] || !same_file(*found[i], in)) continue;
        if (i == 0) return fail(1, "INPUT AND OUTPUT ARE THE SAME FILE: " + *found[i]);
        return fail(1, "CROSSASM WOULD WRITE " + names[i] + " OVER THE INPUT: NAME THE OUTPUT DIFFERENTLY");
    }
    if (!rq.force)
        for (int i = 0; i < 4; ++i)
            if (found[i]) return fail(1, *found[i] + " EXISTS (--force REPLACES IT)");

    Options opt;
    opt.entries = rq.entries;
    opt.name = upper(name_of(rq.input));
    Source s = disassemble(img, opt);
    std::string text;
    for (const std::string& l : s.lines) text += l + "\r\n";
    std::string src = found[0].value_or(dir + "/" + names[0]);
    if (!write_whole(src, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                     rq.force ? Replace::yes : Replace::no))
        return fail(1, "CAN'T WRITE " + src + " : " + why());
    oc.src = src;
    oc.msgs.push_back(names[0] + " WRITTEN: " + std::to_string(s.lines.size()) + " LINES, " +
                      std::to_string(s.insns) + " INSTRUCTIONS, " + std::to_string(s.data_bytes) + " DATA BYTES, " +
                      std::to_string(s.labels + s.equs) + " LABELS");
    return oc;
}

} // namespace kvt::dis11
