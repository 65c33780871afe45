// The main menu: building menutab from the recent ring, the built-in entries
// and the project file, drawing it, and moving the highlight (choose).
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/version.h"
#include "platform/upper.h"
#include "shell/kvtshell.h"

namespace kvt::shell {

const char* const mtitles[2 + builtin_count] = {
    kvt::system_banner.data(), // banner
    "MAIN MENU",                          // title of the lower section
    "TEXT EDIT", "CREATE", "LOAD", "DUPLICATE", "KILL FILE", "DOS",
    "ADD FUNCTION", "REMOVE FUNCTION", "ABOUT KVT", "OPTIONS", "REMOVE ALL",
};

const char* const mhelp[builtin_count + 1] = {
    "TEXT FILE EDITION",                                    // TEXT EDIT
    "NEW PROJECT CREATION",                                 // CREATE
    "NEW PROJECT LOAD",                                     // LOAD
    "CURRENT PROJECT BACKUP",                               // DUPLICATE
    "FILE DELETION",                                        // KILL FILE
    "DOS SHELL",                                            // DOS
    "ADD NEW MODULAR FUNCTIONS TO MAIN MENU",               // ADD FUNCTION
    "REMOVE MODULAR FUNCTION OR RECENT FILE FROM MAIN MENU",// REMOVE FUNCTION
    "SYSTEM INFORMATIONS",                                  // ABOUT KVT
    "SYSTEM OPTIONS",                                       // OPTIONS
    "REMOVE ALL MODULAR FUNCTIONS",                         // REMOVE ALL
    "QUIT DEVELOPPEMENT SHELL",                             // QUIT
};

namespace {
constexpr uint8_t hline = 0xC4; // code page 437 horizontal line

menu_entry make_entry(std::string_view name, uint8_t kind, std::string_view suffix) {
    menu_entry e;
    e.name.set(name);
    e.kind = kind;
    e.suffix.set(suffix);
    return e;
}

// Name part of a path: after the last '\' or ':', before the dot.
std::string name_part(std::string_view path) {
    size_t b = path.find_last_of("\\:");
    std::string_view n = b == std::string_view::npos ? path : path.substr(b + 1);
    return std::string(n.substr(0, n.find('.')));
}
} // namespace

void sort_main(Menu& m) {
    std::stable_sort(m.menutab.begin() + m.nrecent, m.menutab.end(),
                     [](const menu_entry& a, const menu_entry& b) {
                         return std::strcmp(a.name.data(), b.name.data()) < 0;
                     });
}

bool Shell::host_exists(std::string_view dospath) { return dos().exists(dospath); }

bool Shell::kvcmd_exists(std::string_view name) {
    return is_plain_dos_name(name) && dos().exists(std::string(cmddrive.view()) + std::string(cmddir.view()) + "\\" + std::string(name));
}

std::vector<std::string> Shell::project_words() { return pjt_words(pjtfile); }

std::vector<std::string> pjt_words(DosFile& f) {
    std::vector<std::string> words;
    if (!f.is_open()) return words;
    f.seek(0);
    f.clearerr();
    int c;
    while ((c = f.getc()) != DosFile::eof_char && c != '\n') {
    }
    // Words of at most 13 characters, as a "%13s" scan cuts them.
    std::string w;
    while ((c = f.getc()) != DosFile::eof_char) {
        if (std::isspace(c)) {
            if (!w.empty()) words.push_back(std::move(w));
            w.clear();
        } else {
            w.push_back(static_cast<char>(c));
            if (w.size() == 13) {
                words.push_back(std::move(w));
                w.clear();
            }
        }
    }
    if (!w.empty()) words.push_back(std::move(w));
    f.clearerr();
    return words;
}

std::string Shell::help_line(std::string_view name) {
    std::string text;
    auto h = dos().to_host(std::string(cmddrive.view()) + std::string(cmddir.view()) + "\\" + std::string(name) + ".HLP", false);
    DosFile f;
    if (!h || !f.open(*h, "rt")) return text;
    for (int c; (c = f.getc()) != DosFile::eof_char && c != '\n' && text.size() < 79;) text.push_back(static_cast<char>(c));
    return text;
}

bool no_project(const Name9& file) { return file[0] == 0 || file[0] == '*'; }

// A row of horizontal lines; the cursor then stands at the start of the next
// row, as after printing 80 characters.
void Shell::separator(int row) {
    con.locate(1, row);
    con.video.write_char_attr(hline, 0x07, 80);
    con.locate(1, row + 1);
}

void Shell::draw_entry(int pos, bool high) {
    const Menu& m = menu;
    int r, c;
    if (pos < m.nrecent) {
        r = pos / 5 + 1;
        c = pos % 5 + 1;
    } else {
        r = (pos - m.nrecent) / 5 + m.mainrow;
        c = (pos - m.nrecent) % 5 + 1;
    }
    con.locate((c - 1) * 16 + 1, con.clmin + r + 1);
    if (high)
        con.hprintf("%-16s", m.menutab[pos].name.data());
    else
        con.bprintf("%-16s", m.menutab[pos].name.data());
}

int Shell::cursor_pos() const {
    const Menu& m = menu;
    if (m.nrecent > 0 && m.mrow < m.mainrow) return (m.mrow - 1) * 5 + m.mcol - 1;
    return (m.mrow - 1) * 5 + m.mcol - 1 - (10 - m.lastlen);
}

void Shell::describe(int pos) {
    const Menu& m = menu;
    const menu_entry& e = m.menutab[pos];
    con.locate(1, con.clmax + 2);
    if (pos == m.nmenu - 1) {
        con.hprintf("%s", mhelp[builtin_count]);
    } else if (e.kind < builtin_count && pos >= m.nrecent) {
        con.hprintf("%s", mhelp[e.kind]);
    } else if (e.kind == kind_recent) {
        con.hprintf("LOAD PROJECT %s.SRC", e.name.data() + 5);
    } else {
        size_t i = e.kind - m.firstfn;
        if (i < m.helps.size() && !m.helps[i].empty()) con.hprintf("%s", m.helps[i].c_str());
    }
    con.clreol();
}

void Shell::build_menu() {
    Menu& m = menu;
    m.menutab.clear();
    m.helps.clear();
    // Recent files whose file still exists; the others leave the ring.
    for (size_t i = 0; i < recent.size();) {
        if (!host_exists(recent[i])) {
            droprecent(static_cast<int>(i));
            continue;
        }
        if (m.menutab.size() < menu_capacity - builtin_count - 1)
            m.menutab.push_back(make_entry("LOAD-" + name_part(recent[i]), kind_recent, ""));
        ++i;
    }
    m.nrecent = static_cast<int>(m.menutab.size());
    for (int k = 0; k < builtin_count; ++k)
        m.menutab.push_back(make_entry(mtitles[2 + k], static_cast<uint8_t>(k), ""));
    m.firstfn = static_cast<int>(m.menutab.size());
    for (const std::string& w : project_words()) {
        if (static_cast<int>(m.menutab.size()) >= menu_capacity - 1) break;
        std::string n = w.substr(0, w.find('.'));
        std::string e = w.find('.') == std::string::npos ? "" : w.substr(w.find('.'));
        if (!is_plain_dos_name(w)) continue;
        if (kvcmd_exists(w)) {
            m.menutab.push_back(make_entry(n, static_cast<uint8_t>(m.menutab.size()), e));
        } else if (config_number(e) > 0) {
            m.menutab.push_back(make_entry(w, static_cast<uint8_t>(m.menutab.size()), e));
        } else {
            continue;
        }
        m.helps.push_back(help_line(n));
    }
    sort_main(m);
    m.menutab.push_back(make_entry("QUIT", static_cast<uint8_t>(m.menutab.size()), ""));
    m.nmenu = static_cast<int>(m.menutab.size());
}

void Shell::showmenu(int mode) {
    Menu& m = menu;
    con.cursor_off();
    // Banner bar, project line, upper separator.
    con.locate(1, 1);
    con.video.write_char_attr(' ', 0x70, 80);
    const char* banner = mtitles[0];
    con.locate((80 - static_cast<int>(std::strlen(banner))) / 2, 1);
    con.iprintf("%s", banner);
    con.locate(1, con.clmin);
    if (no_project(file))
        con.hprintf("PROJECT NAME : %s%s", "NOT SPECIFIED", "");
    else
        con.hprintf("PROJECT NAME : %s%s", file.data(), ".SRC");
    con.clreol();
    separator(con.clmin + 1);
    con.locate(34, 3);
    con.iprintf("PROJECT MENU");

    if (mode == 1) build_menu();

    // Recent rows.
    int row = con.clmin + 2;
    con.locate(1, row);
    for (int i = 0; i < m.nrecent; ++i) {
        if (i > 0 && i % 5 == 0) con.locate(1, ++row);
        if (i == 0)
            con.hprintf("%-16s", m.menutab[i].name.data());
        else
            con.bprintf("%-16s", m.menutab[i].name.data());
    }
    if (m.nrecent == 0 || m.nrecent % 5 != 0) {
        con.clreol();
        ++row;
    } else {
        ++row;
    }
    separator(row);
    con.locate((80 - 9) / 2, row);
    con.iprintf("%s", mtitles[1]);
    // Main rows.
    con.locate(1, ++row);
    int nmain = m.nmenu - m.nrecent;
    for (int i = 0; i < nmain; ++i) {
        if (i > 0 && i % 5 == 0) con.locate(1, ++row);
        const char* n = m.menutab[m.nrecent + i].name.data();
        if (i == 0 && m.nrecent == 0)
            con.hprintf("%-16s", n);
        else
            con.bprintf("%-16s", n);
    }
    con.clreol();

    int recent_rows = std::max(1, (m.nrecent + 4) / 5);
    m.lastlen = m.nrecent == 0 ? 0 : (m.nrecent % 5 == 0 ? 5 : m.nrecent % 5);
    m.mainrow = recent_rows + 2;
    m.menuh = m.mainrow - 1 + (nmain + 4) / 5;
    separator(con.clmin + m.menuh + 2);
    con.msgtop = con.clmin + m.menuh + 2;
    con.clrfde(con.clmin + m.menuh + 3, con.clmax);
    show_kept();

    m.mcol = 1;
    m.mrow = m.nrecent > 0 ? 1 : m.mainrow;
    con.out_l(0, con.dline ? con.dline : "", con.clmax);
    if (mode != 2) describe(cursor_pos());
}

int Shell::choose(int mode, int* position) {
    Menu& m = menu;
    HelpPlace here(con, [this] { return menuhelp(); });
    for (;;) {
        con.cursor_off();
        int k = con.com_handle(editor_keys);
        forget_kept();
        int pos = cursor_pos();
        draw_entry(pos, false);
        if (is_table_key(k)) {
            m.typed.clear();
            switch (k) {
            case k_left:
                if (pos > 0) {
                    if (pos == m.nrecent && m.nrecent > 0) {
                        m.mcol = m.lastlen;
                        m.mrow = m.mainrow - 2;
                    } else if (m.mcol > 1) {
                        --m.mcol;
                    } else {
                        m.mcol = 5;
                        --m.mrow;
                    }
                }
                break;
            case k_right:
                if (pos < m.nmenu - 1) {
                    if (m.nrecent > 0 && pos == m.nrecent - 1) {
                        m.mcol = 1;
                        m.mrow = m.mainrow;
                    } else if (m.mcol < 5) {
                        ++m.mcol;
                    } else if (m.mrow < m.menuh) {
                        m.mcol = 1;
                        ++m.mrow;
                    }
                }
                break;
            case k_up:
                if (m.mrow != (m.nrecent > 0 ? 1 : m.mainrow)) {
                    --m.mrow;
                    if (m.mrow == m.mainrow - 1) --m.mrow;
                    if (m.mrow == m.mainrow - 2 && m.nrecent > 0) m.mcol = std::min(m.mcol, m.lastlen);
                }
                break;
            case k_down:
                if (pos + 5 <= m.nmenu - 1 && m.mrow < m.menuh) {
                    ++m.mrow;
                    if (m.mrow == m.mainrow - 1 && m.nrecent > 0) ++m.mrow;
                    if (m.mrow == m.mainrow - 2 && m.nrecent > 0) m.mcol = std::min(m.mcol, m.lastlen);
                }
                break;
            case k_home:
                m.mcol = 1;
                m.mrow = m.nrecent > 0 ? 1 : m.mainrow;
                break;
            case k_end:
                m.mrow = (m.nmenu - m.nrecent - 1) / 5 + m.mainrow;
                m.mcol = (m.nmenu - m.nrecent - 1) % 5 + 1;
                break;
            case k_esc:
                if (mode == 0) return -1;
                break;
            default:
                break;
            }
        } else if (k > 0x20) {
            if (m.typed.size() < 8) m.typed.push_back(static_cast<char>(upper(k)));
            int found = -1;
            for (int i = m.nrecent; i < m.nmenu; ++i)
                if (std::string_view(m.menutab[i].name.data()).starts_with(m.typed)) {
                    found = i;
                    break;
                }
            if (found >= 0) {
                m.mrow = (found - m.nrecent) / 5 + m.mainrow;
                m.mcol = (found - m.nrecent) % 5 + 1;
            } else {
                m.typed.clear();
                con.bip();
            }
        }
        pos = cursor_pos();
        draw_entry(pos, true);
        con.locate(1, con.clmax + 2);
        if (mode == 1) describe(pos);
        if (k == k_enter) {
            *position = pos;
            return m.menutab[pos].kind;
        }
    }
}

} // namespace kvt::shell
