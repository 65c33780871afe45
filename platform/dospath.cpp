// DOS drives and paths: the drive table, resolution of DOS paths to host
// paths without regard to case, find first/next, and the split and merge of
// path texts.
#include "platform/dospath.h"

#include "platform/dosfile.h"
#include "platform/upper.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvt {

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool dos_name_char(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) && u < 0x80) return true;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != '\0';
}

int drive_index(char letter) {
    char u = upper(letter);
    return (u >= 'A' && u <= 'Z') ? u - 'A' : -1;
}

bool host_is_dir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& dir, std::string_view name) {
    std::string r = dir;
    if (r.empty() || r.back() != '/') r += '/';
    r += name;
    return r;
}

thread_local Ambiguity last_clash; // the last lookup refused as ambiguous

// Splits a name into its name and extension parts (FCB form, no dot).
void split_83(std::string_view s, std::string_view& name, std::string_view& ext) {
    size_t dot = s.find('.');
    name = s.substr(0, dot);
    ext = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
}

// Expands one part of a pattern to its fixed width, '*' filling with '?'.
std::string expand(std::string_view p, size_t width) {
    std::string r;
    for (char c : p) {
        if (r.size() == width) break;
        if (c == '*') { r.append(width - r.size(), '?'); break; }
        r += upper(c);
    }
    r.append(width - r.size(), ' ');
    return r;
}

} // namespace

HostMatch match_host_name(const std::string& dir, std::string_view dos_name) {
    HostMatch m;
    std::string name = to_upper(dos_name);
    struct stat st;
    if (::lstat(join(dir, name).c_str(), &st) == 0) {
        m.kind = HostMatch::Kind::exact;
        m.name = name;
        return m;
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) return m;
    std::vector<std::string> found;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == ".." || n.size() != name.size() || to_upper(n) != name) continue;
        found.emplace_back(n);
    }
    ::closedir(d);
    std::sort(found.begin(), found.end());
    if (found.empty()) return m;
    m.name = found[0];
    if (found.size() == 1) {
        m.kind = HostMatch::Kind::other;
    } else {
        m.kind = HostMatch::Kind::ambiguous;
        m.second = found[1];
    }
    return m;
}

const Ambiguity& last_ambiguity() { return last_clash; }

namespace {
std::string clash_text(const std::string& a, const std::string& b) { return "AMBIGUOUS NAME (" + a + ", " + b + ")"; }
} // namespace

std::string HostMatch::clash() const { return clash_text(name, second); }

std::string Ambiguity::text() const { return clash_text(first, second); }

void put_part(std::span<char> out, std::string_view s) {
    if (out.empty()) return;
    size_t n = std::min(s.size(), out.size() - 1);
    if (n) std::memmove(out.data(), s.data(), n);  // the text may be the buffer itself
    out[n] = '\0';
}

int fnsplit(std::string_view path, std::span<char> drive, std::span<char> dir,
            std::span<char> name, std::span<char> ext) {
    int flags = 0;
    std::string_view d;
    if (path.size() >= 2 && path[1] == ':') {
        d = path.substr(0, 2);
        path.remove_prefix(2);
        flags |= DRIVE;
    }
    size_t last = path.find_last_of("\\/");
    std::string_view di = last == std::string_view::npos ? std::string_view{} : path.substr(0, last + 1);
    std::string_view rest = last == std::string_view::npos ? path : path.substr(last + 1);
    if (rest == "." || rest == "..") {  // a trailing "." or ".." names a directory
        di = path;
        rest = {};
    }
    size_t dot = rest.rfind('.');
    std::string_view n = dot == std::string_view::npos ? rest : rest.substr(0, dot);
    std::string_view e = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot);
    if (!di.empty()) flags |= DIRECTORY;
    if (!n.empty()) flags |= FILENAME;
    if (!e.empty()) flags |= EXTENSION;
    if (path.find_first_of("*?") != std::string_view::npos) flags |= WILDCARDS;
    put_part(drive, d);
    put_part(dir, di);
    put_part(name, n);
    put_part(ext, e);
    return flags;
}

std::string fnmerge(std::string_view drive, std::string_view dir, std::string_view name,
                    std::string_view ext) {
    std::string r;
    if (!drive.empty()) {
        r += drive[0];
        r += ':';
    }
    r += dir;
    if (!dir.empty() && !is_sep(dir.back())) r += '\\';
    r += name;
    if (!ext.empty() && ext[0] != '.') r += '.';
    r += ext;
    return r;
}

void fnmerge(std::span<char> path, std::string_view drive, std::string_view dir,
             std::string_view name, std::string_view ext) {
    put_part(path, fnmerge(drive, dir, name, ext));
}

bool is_dos_name(std::string_view s) {
    std::string_view n, e;
    split_83(s, n, e);
    if (n.empty() || n.size() > 8 || e.size() > 3) return false;
    if (s.find('.') != std::string_view::npos && e.empty()) return false;  // "NAME." is not a host name
    for (char c : n) if (!dos_name_char(c)) return false;
    for (char c : e) if (!dos_name_char(c)) return false;
    return true;
}

bool is_plain_dos_name(std::string_view s) {
    return is_dos_name(s);  // the name set holds no ':', '\', '/' and no leading dot
}

bool dos_match(std::string_view pattern, std::string_view name) {
    std::string_view pn, pe, nn, ne;
    split_83(pattern, pn, pe);
    split_83(name, nn, ne);
    std::string p = expand(pn, 8) + expand(pe, 3);
    std::string n = expand(nn, 8) + expand(ne, 3);
    if (nn.find_first_of("*?") != std::string_view::npos) return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i] != '?' && p[i] != n[i]) return false;
    return true;
}

DosFs DosFs::from_env() {
    DosFs fs;
    for (char l = 'A'; l <= 'Z'; ++l) {
        std::string var = std::string("KVT_DRIVE_") + l;
        const char* v = std::getenv(var.c_str());
        if (v && *v) fs.map(l, v);
    }
    if (!fs.ready('C')) {
        char buf[PATH_MAX];
        if (::getcwd(buf, sizeof buf)) {
            fs.map('C', buf);
            ::setenv("KVT_DRIVE_C", fs.root('C').c_str(), 1);
        }
    }
    fs.cur_ = fs.getdisk();
    return fs;
}

void DosFs::map(char letter, std::string host_dir) {
    int i = drive_index(letter);
    if (i < 0) return;
    char buf[PATH_MAX];
    if (!host_dir.empty() && ::realpath(host_dir.c_str(), buf)) host_dir = buf;
    while (host_dir.size() > 1 && host_dir.back() == '/') host_dir.pop_back();
    roots_[i] = std::move(host_dir);
    curdir_[i].assign(1, '\\');
}

bool DosFs::ready(char letter) const {
    int i = drive_index(letter);
    return i >= 0 && !roots_[i].empty();
}

const std::string& DosFs::root(char letter) const {
    static const std::string none;
    int i = drive_index(letter);
    return i < 0 ? none : roots_[i];
}

std::optional<std::string> DosFs::to_dos(std::string_view host_path) const {
    int best = -1;
    size_t best_len = 0;
    for (int i = 0; i < ndrives; ++i) {
        const std::string& r = roots_[i];
        if (r.empty() || host_path.substr(0, r.size()) != r) continue;
        if (host_path.size() > r.size() && host_path[r.size()] != '/' && r != "/") continue;
        // The deepest root wins; among equal roots, the current drive.
        if (best < 0 || r.size() > best_len || (r.size() == best_len && i == cur_ - 'A')) {
            best = i;
            best_len = r.size();
        }
    }
    if (best < 0) return std::nullopt;
    std::string dos = std::string(1, static_cast<char>('A' + best)) + ":";
    std::string_view rest = host_path.substr(best_len);
    size_t pos = 0;
    while (pos < rest.size()) {
        while (pos < rest.size() && rest[pos] == '/') ++pos;
        size_t end = rest.find('/', pos);
        if (end == std::string_view::npos) end = rest.size();
        std::string_view comp = rest.substr(pos, end - pos);
        pos = end;
        if (comp.empty()) continue;
        if (!is_dos_name(comp)) return std::nullopt;
        dos += '\\';
        dos += to_upper(comp);
    }
    if (dos.size() == 2) dos += '\\';
    return dos;
}

char DosFs::getdisk() const {
    // A working directory outside every drive, or below a name DOS cannot
    // spell, leaves the drive last selected current (at its root).
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf))
        if (auto d = to_dos(buf)) return (*d)[0];
    return cur_;
}

std::string DosFs::getcurdir(char letter) const {
    int i = drive_index(letter);
    if (i < 0 || roots_[i].empty()) return "\\";
    if (upper(letter) == getdisk()) {
        char buf[PATH_MAX];
        if (::getcwd(buf, sizeof buf))
            if (auto d = to_dos(buf); d && (*d)[0] == upper(letter)) return d->substr(2);
        return "\\";  // outside the drive's DOS names: its root
    }
    return curdir_[i];
}

std::string DosFs::getcwd() const {
    char d = getdisk();
    return std::string(1, d) + ":" + getcurdir(d);
}

bool DosFs::setdisk(char letter) {
    int i = drive_index(letter);
    if (i < 0 || roots_[i].empty()) {
        errno = ENXIO;
        return false;
    }
    char d = upper(letter);
    if (d == getdisk()) return true;
    curdir_[getdisk() - 'A'] = getcurdir(getdisk());
    auto host = to_host(std::string(1, d) + ":" + curdir_[i], false);
    if (!host || ::chdir(host->c_str()) != 0) {
        if (::chdir(roots_[i].c_str()) != 0) return false;
        curdir_[i].assign(1, '\\');
    }
    cur_ = d;
    return true;
}

int DosFs::chdir(std::string_view dospath) {
    auto full = full_path(dospath);
    auto host = to_host(dospath, false);
    if (!full || !host) return -1;
    if (!host_is_dir(*host)) {
        errno = ENOTDIR;
        return -1;
    }
    char d = (*full)[0];
    if (d == getdisk()) return ::chdir(host->c_str()) == 0 ? 0 : -1;
    curdir_[d - 'A'] = full->substr(2);
    return 0;
}

std::optional<DosFs::Parsed> DosFs::parse(std::string_view p) const {
    if (p.find('\0') != std::string_view::npos) {
        errno = EINVAL;
        return std::nullopt;
    }
    Parsed r{getdisk(), {}};
    if (p.size() >= 2 && p[1] == ':') {
        if (drive_index(p[0]) < 0) {
            errno = EINVAL;
            return std::nullopt;
        }
        r.drive = upper(p[0]);
        p.remove_prefix(2);
    }
    if (!ready(r.drive)) {
        errno = ENXIO;  // drive not ready
        return std::nullopt;
    }
    std::string base;
    if (p.empty() || !is_sep(p[0])) base = getcurdir(r.drive);
    auto add = [&r](std::string_view all) {
        size_t pos = 0;
        while (pos <= all.size()) {
            size_t end = all.find_first_of("\\/", pos);
            if (end == std::string_view::npos) end = all.size();
            std::string_view c = all.substr(pos, end - pos);
            pos = end + 1;
            if (c.empty() || c == ".") continue;
            if (c == "..") {
                if (!r.comps.empty()) r.comps.pop_back();  // clamped at the root
                continue;
            }
            r.comps.push_back(to_upper(c));
        }
    };
    add(base);
    add(p);
    return r;
}

std::optional<std::string> DosFs::full_path(std::string_view dospath) const {
    auto p = parse(dospath);
    if (!p) return std::nullopt;
    std::string r = std::string(1, p->drive) + ":";
    for (const auto& c : p->comps) r += "\\" + c;
    if (p->comps.empty()) r += '\\';
    return r;
}

std::optional<std::string> DosFs::to_host(std::string_view dospath, bool for_create) const {
    auto p = parse(dospath);
    if (!p) return std::nullopt;
    std::string host = root(p->drive);
    for (size_t i = 0; i < p->comps.size(); ++i) {
        const std::string& c = p->comps[i];
        if (!is_dos_name(c)) {
            errno = ENOENT;
            return std::nullopt;
        }
        HostMatch m = match_host_name(host, c);
        if (m.kind == HostMatch::Kind::ambiguous) {
            last_clash = {c, m.name, m.second};
            errno = ENOTUNIQ;
            return std::nullopt;
        }
        std::string e = m.name;
        bool last = i + 1 == p->comps.size();
        if (e.empty()) {
            if (!(last && for_create)) {
                errno = ENOENT;
                return std::nullopt;
            }
            e = c;  // new names are made in capitals
        }
        host = join(host, e);
        if (!last && !host_is_dir(host)) {
            errno = ENOTDIR;
            return std::nullopt;
        }
    }
    return host;
}

bool DosFs::exists(std::string_view dospath) const {
    auto h = to_host(dospath, false);
    return h && ::access(h->c_str(), F_OK) == 0;
}

bool DosFs::is_dir(std::string_view dospath) const {
    auto h = to_host(dospath, false);
    return h && host_is_dir(*h);
}

int DosFs::remove(std::string_view dospath) const {
    auto h = to_host(dospath, false);
    if (!h) return -1;
    struct stat st;
    if (::stat(h->c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) { // read-only, for root too
            errno = EACCES;
            return -1;
        }
    }
    return ::unlink(h->c_str()) == 0 ? 0 : -1;
}

int DosFs::rename(std::string_view from, std::string_view to) const {
    auto a = to_host(from, false);
    if (!a) return -1;
    auto b = to_host(to, true);
    if (!b) return -1;
    if (::access(b->c_str(), F_OK) == 0) {  // DOS never renames over an existing file
        errno = EEXIST;
        return -1;
    }
    return ::rename(a->c_str(), b->c_str()) == 0 ? 0 : -1;
}

int DosFs::mkdir(std::string_view dospath) const {
    auto h = to_host(dospath, true);
    if (!h) return -1;
    return ::mkdir(h->c_str(), 0777) == 0 ? 0 : -1;
}

long long DosFs::file_size(std::string_view dospath) const {
    auto h = to_host(dospath, false);
    struct stat st;
    if (!h || ::stat(h->c_str(), &st) != 0) return -1;
    return st.st_size;
}

int DosFs::findfirst(std::string_view pattern, ffblk& f, int attrib) const {
    f.found_.clear();
    f.next_ = 0;
    size_t last = pattern.find_last_of("\\/");
    std::string_view dirpart = last == std::string_view::npos ? std::string_view{} : pattern.substr(0, last + 1);
    std::string_view namepat = last == std::string_view::npos ? pattern : pattern.substr(last + 1);
    if (dirpart.empty() && namepat.size() >= 2 && namepat[1] == ':') {
        dirpart = namepat.substr(0, 2);
        namepat.remove_prefix(2);
    }
    auto full = full_path(std::string(dirpart) + ".");
    auto host = to_host(std::string(dirpart) + ".", false);
    if (!full || !host) return -1;
    bool want_dirs = (attrib & FA_DIREC) != 0;
    std::string pat = to_upper(namepat);

    struct Entry { std::string name; uint8_t attr; long long size; };
    std::vector<Entry> list;
    if (want_dirs && full->size() > 3) {  // below the root DOS lists "." and ".."
        std::string_view pn, pe;
        split_83(pat, pn, pe);
        for (const char* dot : {".", ".."})
            if (pat == dot || (!pn.empty() && pn[0] == '*')) list.push_back({dot, FA_DIREC, 0});
    }
    std::vector<Entry> found;
    if (DIR* d = ::opendir(host->c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string_view n = e->d_name;
            if (n == "." || n == ".." || !is_dos_name(n)) continue;
            std::string u = to_upper(n);
            if (!dos_match(pat, u)) continue;
            struct stat st;
            if (::stat(join(*host, n).c_str(), &st) != 0) continue;
            bool dir = S_ISDIR(st.st_mode);
            if (dir && !want_dirs) continue;
            if (!dir && !S_ISREG(st.st_mode)) continue;
            uint8_t a = dir ? FA_DIREC : FA_ARCH;
            if ((st.st_mode & 0222) == 0 || ::access(join(*host, n).c_str(), W_OK) != 0) a |= FA_RDONLY;
            // The same DOS name twice (prog.src and PROG.SRC): the exact capitals one stays.
            auto same = std::find_if(found.begin(), found.end(), [&](const Entry& x) { return x.name == u; });
            if (same != found.end()) {
                if (n == u) *same = {u, a, dir ? 0 : static_cast<long long>(st.st_size)};
                continue;
            }
            found.push_back({u, a, dir ? 0 : static_cast<long long>(st.st_size)});
        }
        ::closedir(d);
    }
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    list.insert(list.end(), found.begin(), found.end());
    for (const Entry& e : list) {
        FindEntry fe;
        put_part(fe.name, e.name);
        fe.attr = e.attr;
        fe.size = e.size;
        f.found_.push_back(fe);
    }
    return findnext(f);
}

int DosFs::findnext(ffblk& f) {
    if (f.next_ >= f.found_.size()) {
        errno = ENOENT;
        return -1;
    }
    const FindEntry& e = f.found_[f.next_++];
    f.ff_attrib = e.attr;
    f.ff_fsize = e.size;
    f.ff_name = e.name;
    return 0;
}

void DosFs::export_env() const {
    for (int i = 0; i < ndrives; ++i) {
        if (roots_[i].empty()) continue;
        std::string var = std::string("KVT_DRIVE_") + static_cast<char>('A' + i);
        ::setenv(var.c_str(), roots_[i].c_str(), 1);
    }
}

namespace {
std::optional<DosFs>& program_fs() {
    static std::optional<DosFs> fs;
    return fs;
}
} // namespace

DosFs& dos() {
    auto& fs = program_fs();
    if (!fs) fs = DosFs::from_env();
    return *fs;
}

void set_dos(DosFs fs) { program_fs() = std::move(fs); }

std::optional<std::string> dos_to_host(std::string_view dospath, bool for_create) {
    return dos().to_host(dospath, for_create);
}

bool dos_open(DosFile& f, std::string_view dospath, std::string_view mode, char* buf, size_t size) {
    bool create = !mode.empty() && (mode[0] == 'w' || mode[0] == 'a');
    auto host = dos_to_host(dospath, create);
    if (!host) return false;
    return f.open(*host, mode, buf, size);
}

} // namespace kvt
