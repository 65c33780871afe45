// Shared rig of the editor tests: a headless 25-row screen, a scripted
// keyboard fed from a small key language, a scratch drive C: with the file
// being edited, its line store and the editor on it.
//
// Key language: plain characters are typed as they are; <Name> is a key
// without character or a control key (<Down>, <PgDn>, <CtrlE>, <Esc>, ...);
// <Down*5> repeats a key.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/window11.h"
#include "platform/dospath.h"
#include "tests/common/scratch.h"
#include "textstore/editor.h"
#include "textstore/linestore.h"

namespace kvt::test {

inline uint16_t keycode(const std::string& name) {
    static const std::map<std::string, uint16_t> names = {
        {"Left", key::Left},         {"Right", key::Right},       {"CtrlLeft", key::CtrlLeft},
        {"CtrlRight", key::CtrlRight}, {"PgUp", key::PgUp},       {"PgDn", key::PgDn},
        {"Ins", key::Ins},           {"Del", key::Del},           {"Up", key::Up},
        {"Down", key::Down},         {"CtrlHome", key::CtrlHome}, {"Tab", key::Tab},
        {"BS", key::Backspace},      {"Home", key::Home},         {"CtrlEnd", key::CtrlEnd},
        {"Enter", key::Enter},       {"CtrlW", key::CtrlW},       {"End", key::End},
        {"CtrlBS", key::CtrlBackspace}, {"CtrlE", key::CtrlE},    {"CtrlS", key::CtrlS},
        {"CtrlL", key::CtrlL},       {"CtrlR", key::CtrlR},       {"Esc", key::Esc},
        {"CtrlB", key::CtrlB},       {"F1", key::F1},             {"Space", ' '},
        {"F2", 0x3C00},
    };
    auto it = names.find(name);
    if (it == names.end()) throw std::invalid_argument("unknown key <" + name + ">");
    return it->second;
}

inline void pushkeys(ScriptedKeyboard& kb, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '<') {
            size_t e = s.find('>', i);
            if (e == std::string::npos) throw std::invalid_argument("unterminated key in " + s);
            std::string name = s.substr(i + 1, e - i - 1);
            int times = 1;
            if (size_t star = name.find('*'); star != std::string::npos) {
                times = std::atoi(name.c_str() + star + 1);
                name.resize(star);
            }
            uint16_t k = keycode(name);
            for (int t = 0; t < times; ++t) kb.push(k);
            i = e;
        } else {
            kb.push(static_cast<uint8_t>(s[i]));
        }
    }
}

// A scripted keyboard that takes a snapshot of the screen each time the
// program asks for a key, so a test can see what was shown before each key.
struct Snapshot {
    std::string title;   // row 1
    std::string bottom;  // row 25
    int col = 0, row = 0; // cursor, from 1
    bool hidden = false; // cursor hidden
    int bells = 0;       // bells so far
    std::string screen;  // every row
    std::vector<uint8_t> attr1; // attribute of column 1 of each row (index: row - 1)

    // Text of row r (from 1), trailing blanks removed.
    std::string line(int r) const {
        size_t at = 0;
        for (int i = 1; i < r; ++i) {
            at = screen.find('\n', at);
            if (at == std::string::npos) return "";
            ++at;
        }
        return screen.substr(at, screen.find('\n', at) - at);
    }
};

class ProbeKeyboard : public ScriptedKeyboard {
public:
    explicit ProbeKeyboard(const Video& v) : video_(v) {}
    uint16_t wait_key() override {
        Snapshot s;
        auto trim = [](std::string t) {
            while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
            return t;
        };
        s.title = trim(video_.row_text(0));
        s.bottom = trim(video_.row_text(video_.rows() - 1));
        s.col = video_.cursor_col() + 1;
        s.row = video_.cursor_row() + 1;
        s.hidden = video_.cursor_hidden();
        s.bells = video_.bells();
        s.screen = video_.dump();
        for (int r = 0; r < video_.rows(); ++r) s.attr1.push_back(video_.at(r, 0).attr);
        shots.push_back(s);
        return ScriptedKeyboard::wait_key();
    }
    std::vector<Snapshot> shots; // one per key asked for, in order

private:
    const Video& video_;
};

// CR LF lines from a list.
inline std::string dos(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\r\n";
    return s;
}

// `n` lines "L000".."L<n-1>" (numbers padded to three digits at least).
inline std::string numbered(int n) {
    std::string s;
    char b[16];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "L%03d", i);
        s += std::string(b) + "\r\n";
    }
    return s;
}

// An editor of variant `var` on C:\PROG.SRC (the shell) or C:\PROG.ASM
// (the viewers) holding `text`.
struct EdRig {
    ScratchDrive dir{"kvt_editor"};
    Video video;
    ProbeKeyboard keys{video};
    Console con;
    LineStore ls;
    Editor ed;
    std::string name;

    explicit EdRig(const std::string& text, Variant var = Variant::shell, uint32_t lnmax = 0)
        : con(video, keys, var),
          ls(var == Variant::shell ? StoreKind::shell
             : var == Variant::emulator ? StoreKind::emulator : StoreKind::viewer),
          ed(con, ls), name(var == Variant::shell ? "PROG.SRC" : "PROG.ASM") {
        video.set_rows(25);
        keys.on_input_end([] { throw std::runtime_error("keyboard script ran out"); });
        con.start();
        con.clmin = con.msgtop = 2; // the emulator's caller gives the view its rows
        ed.cl = con.clmin;
        ed.drive = "C:";
        ed.dir = "\\";
        ed.file = "PROG";
        ed.ext = ".SRC";
        dir.write(name, text);
        ls.settemp2buf();
        if (lnmax) ls.lnmax = lnmax;
        if (var == Variant::shell) {
            ls.as = 1;
            EXPECT_TRUE(ls.opentext(dir.host(name), "rt+", 16384));
        } else {
            EXPECT_TRUE(ls.stream.open(dir.host(name), "rt"));
        }
    }

    // Runs the shell editor (edit(1, 0, 0)) on the keys; returns its result.
    int run(const std::string& k) {
        pushkeys(keys, k);
        int r = ed.edit(1, 0, 0);
        EXPECT_EQ(keys.pending(), 0u) << "keys left over";
        return r;
    }
    // The file on disk after the store wrote everything back and closed it.
    std::string closed() {
        ls.closetext();
        return dir.read(name);
    }

    std::string row(int r) const {
        std::string s = video.row_text(r - 1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        return s;
    }
    uint8_t attr(int col, int r) const { return video.at(r - 1, col - 1).attr; }
    int ccol() const { return video.cursor_col() + 1; }
    int crow() const { return video.cursor_row() + 1; }
};

} // namespace kvt::test
