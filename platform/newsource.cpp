// Planning the outputs of a program that makes a new .SRC from another file.
#include "platform/newsource.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "platform/dospath.h"
#include "platform/hostpath.h"
#include "platform/upper.h"

namespace kvt {
namespace {

bool same_file(const std::string& a, const struct stat& b) {
    struct stat st;
    return ::stat(a.c_str(), &st) == 0 && st.st_dev == b.st_dev && st.st_ino == b.st_ino;
}

} // namespace

std::string dos_base(std::string_view host_name) {
    size_t dot = host_name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) host_name = host_name.substr(0, dot);
    std::string b;
    for (char c : to_upper(host_name)) {
        if (b.size() == 8) break;
        if (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'()-@^_{}~", c)) b += c;
    }
    return b;
}

std::optional<NewSource> plan_new_source(const NewSourceRequest& rq, std::string& refusal) {
    struct stat in;
    if (::stat(rq.input.c_str(), &in) != 0) {
        refusal = "CAN'T OPEN " + rq.input;
        return std::nullopt;
    }
    NewSource ns;
    std::string name;
    if (rq.out.empty()) {
        std::string base = dos_base(name_of(rq.input));
        if (base.empty()) {
            refusal = "NO DOS NAME CAN BE MADE FROM " + name_of(rq.input) + ": NAME THE OUTPUT";
            return std::nullopt;
        }
        ns.dir = rq.out_dir.empty() ? "." : rq.out_dir;
        name = base + ".SRC";
    } else {
        ns.dir = dir_of(rq.out);
        name = to_upper(name_of(rq.out));
        if (name.find('.') == std::string::npos) name += ".SRC";
        if (!is_dos_name(name)) {
            refusal = "OUTPUT " + name_of(rq.out) + " IS NOT AN 8.3 DOS NAME";
            return std::nullopt;
        }
    }
    struct stat ds;
    if (::stat(ns.dir.c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode)) {
        refusal = "NO DIRECTORY " + ns.dir;
        return std::nullopt;
    }
    std::string base = name.substr(0, name.find('.'));
    ns.names.push_back(name);
    for (std::string_view e : rq.own_exts) ns.names.push_back(base + std::string(e));
    const size_t own = ns.names.size(); // the files the program itself writes
    for (const char* e : {".ASM", ".OBJ", ".ERR"}) ns.names.push_back(base + e);

    for (size_t i = 0; i < ns.names.size(); ++i) {
        // The DOS programs' one rule: exact capitals, else the one case-blind match.
        HostMatch m = match_host_name(ns.dir, ns.names[i]);
        if (m.kind == HostMatch::Kind::ambiguous) {
            refusal = ns.names[i] + " : " + m.clash();
            return std::nullopt;
        }
        ns.at.push_back(m.kind == HostMatch::Kind::none ? std::nullopt
                                                          : std::optional<std::string>(ns.dir + "/" + m.name));
        if (!ns.at[i] || !same_file(*ns.at[i], in)) continue;
        refusal = i < own ? "INPUT AND OUTPUT ARE THE SAME FILE: " + *ns.at[i]
                          : "CROSSASM WOULD WRITE " + ns.names[i] + " OVER THE INPUT: NAME THE OUTPUT DIFFERENTLY";
        return std::nullopt;
    }
    if (!rq.force)
        for (const auto& a : ns.at)
            if (a) {
                refusal = *a + " EXISTS (--force REPLACES IT)";
                return std::nullopt;
            }
    return ns;
}

} // namespace kvt
