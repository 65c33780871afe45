// The file chooser: directories first, then the files matching the
// patterns, five names to a row on a five-row page, with typed search.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

#include "console/keytable.h"
#include "platform/upper.h"
#include "shell/kvtshell.h"

namespace kvt::shell {

namespace {
constexpr int maxnames = 200;           // names a listing offers
using Name13 = DosPart<13>;             // an 8.3 name and its terminator

bool in_menu(const Menu& m, std::string_view name) {
    for (const menu_entry& e : m.menutab)
        if (name == e.name.data()) return true;
    return false;
}

// The configuration names of CONFIG.NET (first words of its pairs).
std::vector<std::string> config_names(const std::string& host) {
    std::vector<std::string> out;
    DosFile f;
    if (!f.open(host, "rt")) return out;
    std::string word;
    bool first = true;
    for (int c;;) {
        c = f.getc();
        if (c == DosFile::eof_char || std::isspace(c)) {
            if (!word.empty()) {
                if (first) out.push_back(word);
                first = !first;
                word.clear();
            }
            if (c == DosFile::eof_char) break;
        } else if (word.size() < 80) {
            word.push_back(static_cast<char>(c));
        }
    }
    return out;
}
// The names a directory offers: its subdirectories, then the files of the
// patterns (mode 2: programs not yet in the menu, and the configurations
// of CONFIG.NET named `net` for programs whose name begins with X), each
// group in byte order, at most `maxnames` in all.
struct Listing {
    std::vector<Name13> names; // directories, then files
    int ndirs = 0;             // how many of names are directories
    bool parent = false;       // the directory has a ".." entry
};

Listing collect(DosFs& fs, const std::string& wp, int mode, const Menu& menu, const std::string& net,
                std::initializer_list<const char*> patterns) {
    Listing out;
    auto byname = [](const Name13& a, const Name13& b) { return std::strcmp(a.data(), b.data()) < 0; };
    ffblk f;
    std::vector<Name13> dirs;
    for (int r = fs.findfirst(wp + "*.*", f, FA_DIREC); r == 0; r = DosFs::findnext(f)) {
        if (!(f.ff_attrib & FA_DIREC)) continue;
        std::string_view n = f.ff_name.data();
        if (n == "..") out.parent = true;
        if (n == "." || n == "..") continue;
        dirs.emplace_back(f.ff_name.data());
    }
    std::sort(dirs.begin(), dirs.end(), byname);
    if (dirs.size() > maxnames) dirs.resize(maxnames);
    out.names = dirs;
    out.ndirs = static_cast<int>(out.names.size());
    std::vector<std::string> configs;
    if (mode == 2)
        if (auto h = fs.to_host(net, false)) configs = config_names(*h);
    std::vector<Name13> files;
    const std::vector<Name13>& names = out.names;
    for (const char* pat : patterns) {
        for (int r = fs.findfirst(wp + pat, f, FA_NORMAL); r == 0; r = DosFs::findnext(f)) {
            if (f.ff_attrib & FA_DIREC) continue;
            if (names.size() + files.size() >= maxnames) break;
            std::string_view n = f.ff_name.data();
            std::string_view base = n.substr(0, n.find('.'));
            if (mode == 2 && base.starts_with('X')) {
                for (const std::string& c : configs) {
                    if (names.size() + files.size() >= maxnames) break;
                    // Only plain 8.3 names: a configuration names no path.
                    if (!is_plain_dos_name(c) || c.substr(0, c.find('.')) != base || in_menu(menu, c))
                        continue;
                    Name13 nm{};
                    nm.set(c);
                    files.push_back(nm);
                }
            } else if (mode == 2) {
                if (!in_menu(menu, base)) files.emplace_back(f.ff_name.data());
            } else {
                files.emplace_back(f.ff_name.data());
            }
        }
    }
    std::sort(files.begin(), files.end(), byname);
    out.names.insert(out.names.end(), files.begin(), files.end());
    return out;
}

// One page of the chooser: five rows of five names from `first`, the
// highlighted one at `index`.
struct Page {
    Console& con;
    const std::vector<Name13>& names; // directories, then files
    int ndirs;                         // how many of names are directories
    int top;                           // screen row of the first list row
    int index = 0;                     // highlighted name
    int first = 0;                     // name at the top left, a multiple of 5

    int count() const { return static_cast<int>(names.size()); }

    void paint(int i, bool high) {
        if (i < first || i >= first + 25 || i >= count()) return;
        int r = (i - first) / 5, c = (i - first) % 5;
        con.locate(c * 16 + 1, top + r);
        char cell[20];
        if (i < ndirs)
            std::snprintf(cell, sizeof cell, "\\%-15s", names[size_t(i)].data());
        else
            std::snprintf(cell, sizeof cell, "%-16s", names[size_t(i)].data());
        if (high)
            con.hprintf("%s", cell);
        else
            con.bprintf("%s", cell);
    }
    void draw() {
        for (int r = 0; r < 5; ++r) {
            con.locate(1, top + r);
            con.video.write_char_attr(' ', 0x07, 80);
        }
        for (int i = first; i < std::min(count(), first + 25); ++i) paint(i, i == index);
    }
    // The highlight to `to`, the page scrolled by a row when it leaves it.
    void move(int to) {
        index = to;
        if (index < first) {
            first -= 5;
            draw();
        } else if (index >= first + 25) {
            first += 5;
            draw();
        }
    }
    // The first file (not directory) whose name begins with `typed`; the page
    // starts at its row when it is not within the page's first four rows.
    bool find(std::string_view typed) {
        for (int i = ndirs; i < count(); ++i)
            if (std::string_view(names[size_t(i)].data()).starts_with(typed)) {
                index = i;
                if (index < first || index >= first + 20) {
                    first = index / 5 * 5;
                    draw();
                }
                return true;
            }
        return false;
    }
};

// What a key of the chooser leaves to do.
enum class Act {
    stay,  // go on reading keys
    enter, // into the highlighted directory, or choose the highlighted file
    leave, // up to the parent directory, or out of the chooser
};

using ChooserKey = Act (*)(Page& p);

Act left(Page& p) {
    if (p.index > 0) p.move(p.index - 1);
    return Act::stay;
}
Act right(Page& p) {
    if (p.index < p.count() - 1) p.move(p.index + 1);
    return Act::stay;
}
Act up(Page& p) {
    if (p.index >= 5) p.move(p.index - 5);
    return Act::stay;
}
Act down(Page& p) {
    if (p.index + 5 < p.count()) p.move(p.index + 5);
    return Act::stay;
}
Act enter(Page&) { return Act::enter; }
Act leave(Page&) { return Act::leave; }
Act nothing(Page&) { return Act::stay; }

// The chooser's keys, by their results from the editor's key table; the
// table's other keys do nothing.
struct ChooserRow {
    int key;        // com_handle's result for the key
    ChooserKey run; // what it does
};
constexpr ChooserRow chooser_rows[] = {
    {k_left, left}, {k_right, right}, {k_up, up}, {k_down, down}, {k_enter, enter}, {k_esc, leave},
};
static_assert(positions_ok<table1_size>(chooser_rows), "each row a key of the table, once");
// The handlers by position in the editor's key table.
constexpr auto chooser_keys = spread<table1_size, &ChooserRow::run>(chooser_rows, nothing);
} // namespace

int Shell::pickfile(int mode, std::string_view path, std::initializer_list<const char*> patterns) {
    DosFs& fs = dos();
    con.cursor_off();
    split(path);
    std::string typed;
    for (;;) {
        // Listing of drive + dir.
        if (std::strlen(dir.data()) == 0 || dir[std::strlen(dir.data()) - 1] != '\\') {
            std::string d = std::string(dir.view()) + "\\";
            dir.set(d);
        }
        std::string wp = to_upper(std::string(drive.view()) + std::string(dir.view()));
        workpath.set(wp);
        int seprow = con.video.cursor_row() + 1;
        separator(seprow);
        con.locate((78 - static_cast<int>(wp.size())) / 2, seprow);
        con.bprintf(" %s ", workpath.data());
        separator(seprow + 6);
        int top = seprow + 1;

        std::string net;
        if (mode == 2) {
            // The KV_CMD directory found at start-up, even after a change of
            // directory at the DOS prompt.
            net = std::string(cmddrive.view()) + std::string(cmddir.view()) + "\\CONFIG.NET";
        }
        Listing lst = collect(fs, wp, mode, menu, net, patterns);
        const std::vector<Name13>& names = lst.names;
        const int ndirs = lst.ndirs;
        const bool parent = lst.parent;

        Page pg{con, names, ndirs, top};
        pg.draw();

        for (;;) {
            int k = con.com_handle(editor_keys, chooser_help);
            pg.paint(pg.index, false);
            if (is_table_key(k)) {
                typed.clear();
                size_t pos = size_t(k & 0xFF);
                Act a = pos < std::size(chooser_keys) ? chooser_keys[pos](pg) : Act::stay;
                if (a == Act::enter && pg.count() > 0) {
                    const Name13& n = names[size_t(pg.index)];
                    if (pg.index < ndirs) {
                        std::string d = std::string(dir.view()) + n.data();
                        dir.set(d);
                        con.locate(1, seprow);
                        break; // list the directory entered
                    }
                    workpath.set(std::string(drive.view()) + std::string(dir.view()) + n.data());
                    con.clrfde(seprow, con.clmax);
                    con.locate(1, seprow);
                    return 0;
                }
                if (a == Act::leave) {
                    if (mode == 1 && parent) {
                        std::string d(dir.view());
                        d.pop_back();
                        d.erase(d.find_last_of('\\') + 1);
                        dir.set(d);
                        con.locate(1, seprow);
                        break; // list the parent directory
                    }
                    con.clrfde(seprow, con.clmax);
                    con.locate(1, seprow);
                    return 1;
                }
            } else if (k >= 0x20 && pg.count() > 0) {
                if (typed.size() < 8) typed.push_back(static_cast<char>(upper(k)));
                if (!pg.find(typed)) {
                    typed.clear();
                    con.bip();
                }
            }
            pg.paint(pg.index, true);
        }
    }
}

} // namespace kvt::shell
