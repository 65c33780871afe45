// Splitting and joining DOS names, and the first-argument rule.
#include "platform/dosname.h"

#include "platform/upper.h"

namespace kvt {

int DosName::split(std::string_view path) {
    return fnsplit(path, drive.span(), dir.span(), file.span(), ext.span());
}

DosName DosName::from_arg(std::string_view arg, std::string_view default_ext, const DosFs& fs) {
    std::string up = to_upper(arg);
    DosName n;
    int parts = n.split(up);
    if (!(parts & EXTENSION)) n.ext = default_ext;
    if (!(parts & (DRIVE | DIRECTORY))) {
        char d = fs.getdisk();
        const char letter[] = {d, ':', '\0'};
        n.drive = letter;
        std::string cur = fs.getcurdir(d);
        if (cur.empty() || cur.front() != '\\') cur.insert(cur.begin(), '\\');
        if (cur.back() != '\\') cur += '\\';
        n.dir = cur;
    }
    return n;
}

bool DosName::fits(std::string_view arg) {
    if (arg.size() > MAXPATH) return false; // the paths the shell passes hold up to 80
    std::string_view rest = arg;
    if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
    size_t last = rest.find_last_of("\\/");
    if (last != std::string_view::npos && last + 1 >= MAXDIR) return false;
    while (!rest.empty()) {
        size_t sep = rest.find_first_of("\\/");
        std::string_view c = rest.substr(0, sep);
        rest = sep == std::string_view::npos ? std::string_view{} : rest.substr(sep + 1);
        if (c.empty() || c == "." || c == "..") continue;
        size_t dot = c.find('.');
        std::string_view name = c.substr(0, dot);
        std::string_view ext = dot == std::string_view::npos ? std::string_view{} : c.substr(dot + 1);
        if (name.size() > 8 || ext.size() > 3 || ext.find('.') != std::string_view::npos) return false;
    }
    return true;
}

std::string DosName::path() const { return fnmerge(drive, dir, file, ext); }

std::string DosName::with_ext(std::string_view ext2) const { return fnmerge(drive, dir, file, ext2); }

} // namespace kvt
