// The built-in commands that do not manage projects: OPTIONS, ABOUT KVT,
// DOS, TEXT EDIT, KILL FILE, and the modular functions (ADD FUNCTION,
// REMOVE FUNCTION, REMOVE ALL, and starting one).

#include "platform/version.h"
#include "shell/kvtshell.h"
#include "platform/savefile.h"

namespace kvt::shell {

namespace {
// The OPTIONS question's keys and their positions.
constexpr char options_keys[] = "BS\x1B";
enum : int { opt_beep, opt_screen };
static_assert(options_keys[opt_beep] == 'B' && options_keys[opt_screen] == 'S');
} // namespace

void Shell::wait_enter(bool esc_too, bool beep_others) {
    for (;;) {
        int k = con.com_handle(editor_keys);
        if (k == k_enter) { last_key_esc = false; return; }
        if (esc_too && k == k_esc) { last_key_esc = true; return; }
        if (beep_others) con.bip();
    }
}

void Shell::cmd_about() {
    con.hprintf("%s %s\r\n", mtitles[0], kvt::system_version.data());
    if (no_project(file))
        con.bprintf("PROJECT NAME : %s%s\r\n", "NOT SPECIFIED", "");
    else
        con.bprintf("PROJECT NAME : %s%s\r\n", file.data(), ".SRC");
    con.bprintf("DEFAULT PATH : %s%s\r\n", drive.data(), dir.data());
    con.bprintf("SCREEN SIZE : %s\r\n", con.scrmode == 2 ? "43/50" : "25");
    con.bprintf("BEEP ON ERROR : %s\r\n", con.beep == 1 ? "ON" : "OFF");
    con.locate(1, con.clmax + 2);
    con.bprintf("[CR]  CONFIRM  >:");
    con.clreol();
    con.cursor_on();
    wait_enter(false, true);
    showmenu(0);
}

void Shell::cmd_options() {
    con.cursor_off();
    con.bprintf("\rSYSTEM OPTIONS\r\n%-20s%-59s\r\n>:", "[B] BEEP", "[S] SCREEN SIZE");
    con.cursor_on();
    int k = con.parse(options_keys);
    if (k == opt_beep) {
        con.cursor_off();
        con.bprintf("\rBEEP ON ERROR : %s  [CR] TOGGLE  [ESC] EXIT\r\n>:", con.beep ? "ON" : "OFF");
        con.cursor_on();
        wait_enter(true, true);
        if (!last_key_esc) {
            con.beep = con.beep ? 0 : 1;
            message("\rBEEP ON ERROR : %s\r\n", con.beep ? "ON" : "OFF");
        }
        showmenu(0);
        options_cleared = true;
    } else if (k == opt_screen) {
        con.cursor_off();
        con.bprintf("\rSCREEN SIZE : %s  [CR] TOGGLE  [ESC] EXIT\r\n>:", con.scrmode == 2 ? "43/50" : "25");
        con.cursor_on();
        wait_enter(true, true);
        if (last_key_esc) {
            showmenu(0);
            options_cleared = true;
            return;
        }
        if (con.scrmode == 2)
            con.setlines(25);
        else if ((con.carte >= 3 && con.carte <= 5) || con.carte == 9)
            con.setlines(50);
        showmenu(0);
        options_cleared = false;
    } else {
        con.bip();
        showmenu(0);
        options_cleared = true;
    }
}

void Shell::cmd_dos() {
    savepjt(false);
    con.cursor_on();
    dosshell();
    showmenu(1);
}

void Shell::dosshell() {
    con.video.scroll_up(0, 0, con.video.rows() - 1, 79, 0, 0x07);
    con.locate(1, 1);
    con.video.flush();
    if (run_interpreter) run_interpreter();
}

void Shell::cmd_textedit() {
    con.locate(1, con.clmax + 2);
    con.bprintf("FILE WILL BE DEFINITELY MODIFIED (DUPLICATE)  [CR]CONFIRM  [ESC]CANCEL >:");
    con.cursor_on();
    wait_enter(true, true);
    if (!last_key_esc && !store.stream.is_open()) {
        // Nothing typed may vanish: without a file to write it to, there is
        // no editing.
        con.bprintf("\r NO SOURCE FILE : LOAD OR CREATE ONE FIRST\r\n");
        con.bip();
    } else if (!last_key_esc) {
        if (!store.root) {
            line* l = store.tree(nullptr, "", 0);
            if (l) {
                l->sofile = 1;
                l->eofile = 1;
            }
        }
        if (store.root) run_editor();
    }
    showmenu(0);
}

void Shell::cmd_killfile() {
    savepath = workpath;
    con.bprintf("%s", chooser());
    if (pickfile(1, workpath.view(), {"*.SRC"}) != 0) {
        workpath = savepath;
        split(workpath.view());
        return;
    }
    split(workpath.view());
    con.bprintf("\rKILL %s%s ON DISC ?   [CR] CONFIRM  [ESC]CANCEL\r\n>:", file.data(), ext.data());
    con.cursor_on();
    wait_enter(true, false);
    if (!last_key_esc) {
        if (same_path(workpath.view(), curpath.view())) {
            // The text goes: a save it cannot make leaves nothing to wait for.
            if (!closetext()) store.discard();
            lock.release();
        }
        savepjt(true);
        DosFs& fs = dos();
        // An interrupted save of the file dies with it.
        if (auto h = fs.to_host(workpath.view(), false)) drop_saves(*h);
        if (fs.remove(workpath.view()) != 0) {
            message("\r CAN'T KILL %s%s\r\n", file.data(), ext.data());
            con.bip();
        } else {
            for (const char* e : {".ASM", ".OBJ", ".ERR", ".PJT"})
                fs.remove(fnmerge(drive.view(), dir.view(), file.view(), e));
            message("\r %s%s KILLED\r\n", file.data(), ext.data());
        }
        file[0] = 0;
        ext[0] = 0;
    }
    con.cursor_off();
    if (!same_path(workpath.view(), curpath.view())) split(curpath.view());
    // The deleted file's path must not reach a modular function as argument 1.
    workpath = savepath;
    showmenu(1);
}

void Shell::cmd_addfunction() {
    con.bprintf("%s", chooser());
    cmdpath.set(std::string(cmddrive.view()) + std::string(cmddir.view()) + "\\");
    if (pickfile(2, cmdpath.view(), {"*.BAT", "*.COM", "*.EXE"}) == 0) {
        Drive3 d; Dir66 di; Name9 n; Ext5 e;
        fnsplit(workpath.view(), d, di, n, e);
        std::string key, suffix;
        if (config_number(e.view()) > 0) {
            key = std::string(n.view()) + std::string(e.view());
        } else {
            key = n.view();
            suffix = e.view();
        }
        Menu& m = menu;
        bool present = false;
        for (int i = 0; i <= m.nmenu - 2; ++i)
            if (key == m.menutab[i].name.data()) present = true;
        if (!present && m.nmenu < menu_capacity) {
            menu_entry& q = m.menutab[m.nmenu - 1];
            q.name.set(key);
            q.kind = static_cast<uint8_t>(m.nmenu - 1);
            q.suffix.set(suffix);
            sort_main(m);
            menu_entry quit;
            quit.name.set("QUIT");
            quit.kind = static_cast<uint8_t>(m.menutab.size());
            m.menutab.push_back(quit);
            m.nmenu = static_cast<int>(m.menutab.size());
            pjtdirty = true;
            savepjt(false);
            // The chooser worked in the current file's components: they name
            // the current file again before the project line is drawn.
            workpath.set(curpath.view());
            split(curpath.view());
            showmenu(1);
        }
    }
    workpath.set(curpath.view());
    split(curpath.view());
}

void Shell::cmd_removefunction() {
    con.locate(1, con.clmax + 2);
    con.bprintf("SELECT FUNCTION TO BE REMOVED : [\x1B\x18\x19\x1A] CHOOSE  [CR] SELECT    [ESC] EXIT");
    con.clreol();
    showmenu(2);
    int pos = 0;
    int kind = choose(0, &pos);
    if (kind < 0) {
        showmenu(0);
        return;
    }
    Menu& m = menu;
    if (kind < m.firstfn) {
        con.locate(1, con.clmax + 2);
        con.bprintf("THIS IS A BUILT-IN FUNCTION AND CAN'T BE REMOVED   [CR] CONFIRM >:");
        con.bip();
        con.clreol();
        con.cursor_on();
        wait_enter(false, true);
        con.cursor_off();
        showmenu(0);
        return;
    }
    // QUIT stays where it is (the rebuild puts it back in any case), and a
    // recent entry shortens the recent part of the table, so that the list
    // savepjt writes still covers every modular function.
    if (pos != m.nmenu - 1) {
        m.menutab.erase(m.menutab.begin() + pos);
        --m.nmenu;
    }
    pjtdirty = true;
    if (kind == kind_recent) {
        --m.nrecent;
        droprecent(pos);
    } else if (kind - m.firstfn < static_cast<int>(m.helps.size())) {
        m.helps.erase(m.helps.begin() + (kind - m.firstfn));
    }
    savepjt(false);
    showmenu(1);
}

void Shell::cmd_removeall() {
    con.locate(1, con.clmax + 2);
    con.bprintf("WARNING : ALL MODULAR FUNCTIONS WILL BE REMOVED  [ESC]CANCEL  [CR]CONFIRM >:");
    con.cursor_on();
    wait_enter(true, true);
    if (last_key_esc) return;
    Menu& m = menu;
    std::erase_if(m.menutab, [&](const menu_entry& e) { return e.kind >= m.firstfn; });
    m.nmenu = static_cast<int>(m.menutab.size());
    pjtdirty = true;
    savepjt(false);
    showmenu(1);
}

void Shell::runfunc(int position) {
    const menu_entry e = menu.menutab[position];
    kept.clear(); // the program's outcome replaces any earlier one
    // The child reads the file: it runs only once the text is in it.
    if (!closetext()) return;
    savepjt(false);
    std::string name = e.name.data();
    std::string kv = std::string(cmddrive.view()) + std::string(cmddir.view()) + "\\";
    bool config = name.find('.') != std::string::npos;
    std::string prog = config ? name.substr(0, name.find('.')) : name + e.suffix.data();
    cmdpath.set(kv + prog);

    con.locate(65, con.clmin);
    con.hprintf("%16s", name.c_str());
    separator(con.clmin + 1);
    con.clrfde(con.clmin + 2, con.clmax + 2);
    con.cursor_on();

    std::string rows = std::to_string(con.clmax + 2);
    std::string beep = std::to_string(con.beep);
    closing.clear();
    if (start_program)
        start_program(cmdpath.view(), config, {std::string(workpath.view()), name, rows, beep});

    con.cursor_off();
    con.clrfde(con.clmin + 2, con.clmax + 2);
    con.locate(1, con.clmax + 2);
    // The program's last status stays readable above the reload's message.
    if (!closing.empty()) kept.push_back(closing);
    loadtext();
}

int Shell::run(int argc, const char* const* argv) {
    startup(argc, argv);
    for (;;) {
        int pos = 0;
        int kind = choose(1, &pos);
        con.locate(1, con.msgtop + 1);
        const Menu& m = menu;
        bool clear = true;
        options_cleared = true;
        if (pos == m.nmenu - 1) {
            if (quit()) return status();
            continue;
        }
        switch (kind) {
        case k_textedit: cmd_textedit(); clear = false; break;
        case k_create: cmd_create(); break;
        case k_load: cmd_load(); clear = false; break;
        case k_duplicate: cmd_duplicate(); break;
        case k_killfile: cmd_killfile(); break;
        case k_dos: cmd_dos(); break;
        case k_addfunction: cmd_addfunction(); break;
        case k_removefunction: cmd_removefunction(); break;
        case k_about: cmd_about(); break;
        case k_options: cmd_options(); clear = options_cleared; break;
        case k_removeall: cmd_removeall(); break;
        case kind_recent: cmd_recent(pos); clear = false; break;
        default: runfunc(pos); clear = false; break;
        }
        if (clear) {
            con.clrfde(con.msgtop + 1, con.clmax);
            show_kept();
        }
        // The bottom row describes the highlighted entry again, whatever
        // prompt or progress line the command left there.
        describe(cursor_pos());
    }
}

bool Shell::quit() {
    con.locate(1, con.clmax + 2);
    con.bprintf("QUIT DEVELOPPEMENT SHELL ?   [CR] CONFIRM  [ESC]CANCEL>:");
    con.cursor_on();
    wait_enter(true, false);
    if (last_key_esc) {
        showmenu(0);
        return false;
    }
    // The text is written to its file, or else to a recovery file, before
    // the shell ends; when neither takes it the shell stays.
    if (!closetext()) {
        showmenu(0);
        return false;
    }
    leave();
    return true;
}

void Shell::leave() {
    savepjt(true);
    saverecent(true);
    // At the end of input nobody can be asked: the text goes to its file, or
    // to a recovery file, or it is lost with a word on the normal screen.
    if (!closetext()) store.discard();
    lock.release();
    store.quitedit([this] {
        con.setlines(25);
        con.video.set_shape(6, 7);
        con.video.scroll_up(0, 0, con.video.rows() - 1, 79, 0, 0x07);
        con.locate(1, 1);
    });
    freeerr();
    bigbuf.reset();
    buff2.reset();
}

} // namespace kvt::shell
