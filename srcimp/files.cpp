// Reading the input, checking the files around the output, and writing the
// .SRC and the .IMP in place without ever leaving a partial file.
#include "srcimp/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/dospath.h"
#include "platform/wholefile.h"
#include "srcimp/srcimp.h"
#include "srcimp/text.h"

namespace kvt::srcimp {
namespace {

std::string dir_of(const std::string& path) {
    size_t s = path.rfind('/');
    if (s == std::string::npos) return ".";
    return s == 0 ? "/" : path.substr(0, s);
}

std::string name_of(const std::string& path) {
    size_t s = path.rfind('/');
    return s == std::string::npos ? path : path.substr(s + 1);
}

// The entry of `dir` that the DOS programs reach by `name`, by their one
// rule (exact capitals, else the one case-blind match); `clash` says when
// two names match and none in capitals.
std::optional<std::string> find_entry(const std::string& dir, const std::string& name, std::string& clash) {
    HostMatch m = match_host_name(dir, name);
    if (m.kind == HostMatch::Kind::ambiguous) clash = name + " : AMBIGUOUS NAME (" + m.name + ", " + m.second + ")";
    if (m.kind == HostMatch::Kind::none || m.kind == HostMatch::Kind::ambiguous) return std::nullopt;
    return dir + "/" + m.name;
}

bool same_file(const std::string& a, const struct stat& b) {
    struct stat st;
    return ::stat(a.c_str(), &st) == 0 && st.st_dev == b.st_dev && st.st_ino == b.st_ino;
}

std::string why() { return upper(std::strerror(errno)); }

} // namespace

std::string dos_base(std::string_view host_name) {
    size_t dot = host_name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) host_name = host_name.substr(0, dot);
    std::string b;
    for (char c : upper(host_name)) {
        if (b.size() == 8) break;
        if (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'()-@^_{}~", c)) b += c;
    }
    return b;
}

Outcome import_file(const Request& rq) {
    Outcome oc;
    auto fail = [&oc](int status, std::string m) {
        oc.status = status;
        oc.msgs.push_back(std::move(m));
        return oc;
    };
    struct stat in;
    if (::stat(rq.input.c_str(), &in) != 0 || !S_ISREG(in.st_mode)) return fail(1, "CAN'T OPEN " + rq.input);
    std::ifstream f(rq.input, std::ios::binary);
    if (!f) return fail(1, "CAN'T OPEN " + rq.input);
    std::stringstream ss;
    ss << f.rdbuf();
    if (f.bad()) return fail(1, "CAN'T READ " + rq.input);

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

    // The two files written here, then the three CROSSASM writes.
    const std::string names[] = {name, base + ".IMP", base + ".ASM", base + ".OBJ", base + ".ERR"};
    std::optional<std::string> found[5];
    for (int i = 0; i < 5; ++i) {
        std::string clash;
        found[i] = find_entry(dir, names[i], clash);
        if (!clash.empty()) return fail(1, clash);
        if (!found[i] || !same_file(*found[i], in)) continue;
        if (i < 2) return fail(1, "INPUT AND OUTPUT ARE THE SAME FILE: " + *found[i]);
        return fail(1, "CROSSASM WOULD WRITE " + names[i] + " OVER THE INPUT: NAME THE OUTPUT DIFFERENTLY");
    }
    if (!rq.force) {
        for (int i = 0; i < 5; ++i)
            if (found[i]) return fail(1, *found[i] + " EXISTS (--force REPLACES IT)");
    }

    Result r = translate(ss.str());
    if (!r.errors.empty()) {
        for (const Problem& p : r.errors)
            oc.msgs.push_back(name_of(rq.input) + ":" + std::to_string(p.line) + ": " + p.text);
        return fail(2, std::to_string(r.errors.size()) + " ERROR(S), NOTHING WRITTEN");
    }
    std::string text;
    for (const std::string& l : r.out) text += l + "\r\n";
    std::string report = report_text(r, rq.input, name);

    std::string src = found[0].value_or(dir + "/" + names[0]);
    std::string imp = found[1].value_or(dir + "/" + names[1]);
    PendingFile ts, ti;
    if (!ts.write(src, text) || !ti.write(imp, report)) return fail(1, "CAN'T WRITE IN " + dir + ": " + why());
    Replace how = rq.force ? Replace::yes : Replace::no;
    if (!ts.commit(how)) return fail(1, "CAN'T WRITE " + src + ": " + why());
    if (!ti.commit(how)) {
        int e = errno;
        if (!found[0]) ::unlink(src.c_str()); // nothing half done: the new .SRC goes again
        errno = e;
        return fail(1, "CAN'T WRITE " + imp + ": " + why());
    }
    oc.src = src;
    oc.imp = imp;
    oc.msgs.push_back(names[0] + " WRITTEN: " + std::to_string(r.out.size()) + " LINES, " +
                      std::to_string(r.rewrites.size()) + " REWRITES, " + std::to_string(r.renames.size()) +
                      " LABELS RENAMED; REPORT " + names[1]);
    return oc;
}

} // namespace kvt::srcimp
