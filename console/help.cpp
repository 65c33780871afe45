// The help box: a place's lines in a frame over the screen, scrolled with
// the cursor keys when they do not fit, closed with Esc; the cells, the
// cursor and its shape it covered are put back exactly.
#include <algorithm>

#include "console/window11.h"

namespace kvt {

namespace {
// Code page 437 frame characters.
constexpr uint8_t tl = 0xDA, tr = 0xBF, bl = 0xC0, br = 0xD9, hz = 0xC4, vt = 0xB3;
constexpr uint8_t box_attr = attr_inverse;
constexpr std::string_view close_hint = " [ESC] CLOSE ";
constexpr std::string_view more_hint = " [UP] [DOWN] [PGUP] [PGDN] MORE   [ESC] CLOSE ";

void wrap(std::vector<std::string>& out, std::string_view s) {
    do {
        out.emplace_back(s.substr(0, help_width));
        s.remove_prefix(std::min<size_t>(s.size(), help_width));
    } while (!s.empty());
}
} // namespace

HelpText helptext(const HelpPage& p) {
    HelpText t;
    t.place = std::string(p.place);
    for (std::string_view l : p.lines) wrap(t.lines, l);
    return t;
}

HelpPlace::HelpPlace(Console& c, const HelpPage& page) : con_(c), prev_(std::move(c.help)) {
    con_.help = [&page] { return helptext(page); };
}

HelpPlace::HelpPlace(Console& c, HelpSource src) : con_(c), prev_(std::move(c.help)) {
    con_.help = std::move(src);
}

HelpPlace::~HelpPlace() { con_.help = std::move(prev_); }

void Console::showhelp(const HelpText& text) {
    std::vector<std::string> lines;
    for (const std::string& l : text.lines) wrap(lines, l);
    if (lines.empty()) lines.emplace_back("NO HELP FOR THIS PLACE");
    const int rows = video.rows();
    const int shown = std::min<int>(static_cast<int>(lines.size()), rows - 2);
    const int height = shown + 2;
    const int top = (rows - height) / 2;
    const bool more = static_cast<int>(lines.size()) > shown;

    // What the box covers, to be put back.
    std::vector<Cell> saved;
    for (int r = top; r < top + height; ++r)
        for (int c = 0; c < Video::cols; ++c) saved.push_back(video.at(r, c));
    const int crow = video.cursor_row(), ccol = video.cursor_col();
    const int cstart = video.shape_start(), cend = video.shape_end();
    inhelp_ = true;
    struct Leave { // also when the key source ends inside the box
        bool& f;
        ~Leave() { f = false; }
    } leave{inhelp_};
    video.set_shape(cstart | 0x20, cend); // hidden

    auto put = [this](int r, int c, uint8_t ch) {
        video.set_cursor(r, c);
        video.write_char_attr(ch, box_attr, 1);
    };
    auto edge = [&](int r, uint8_t left, uint8_t right, std::string_view label) {
        put(r, 0, left);
        for (int c = 1; c < Video::cols - 1; ++c) {
            size_t i = static_cast<size_t>(c - 2);
            put(r, c, c >= 2 && i < label.size() ? static_cast<uint8_t>(label[i]) : hz);
        }
        put(r, Video::cols - 1, right);
    };
    const std::string title = " HELP: " + text.place + " ";
    int first = 0;
    const int last_first = static_cast<int>(lines.size()) - shown;
    for (;;) {
        edge(top, tl, tr, title);
        for (int i = 0; i < shown; ++i) {
            const std::string& l = lines[static_cast<size_t>(first + i)];
            int r = top + 1 + i;
            put(r, 0, vt);
            for (int c = 1; c < Video::cols - 1; ++c) {
                size_t j = static_cast<size_t>(c - 2);
                put(r, c, c >= 2 && j < l.size() ? static_cast<uint8_t>(l[j]) : ' ');
            }
            put(r, Video::cols - 1, vt);
        }
        edge(top + height - 1, bl, br, more ? more_hint : close_hint);
        video.flush();
        uint16_t k = kbd.wait_key();
        int step = 0;
        switch (k) {
        case key::Up: step = -1; break;
        case key::Down: step = 1; break;
        case key::PgUp: step = -shown; break;
        case key::PgDn: step = shown; break;
        case key::F1: continue;
        default: break;
        }
        if (reduce_key(k) == key::Esc) break;
        if (step == 0 || !more) {
            bip();
            continue;
        }
        first = std::clamp(first + step, 0, last_first);
    }

    size_t i = 0;
    for (int r = top; r < top + height; ++r)
        for (int c = 0; c < Video::cols; ++c, ++i) {
            video.set_cursor(r, c);
            video.write_char_attr(saved[i].ch, saved[i].attr, 1);
        }
    video.set_cursor(crow, ccol);
    video.set_shape(cstart, cend);
}

} // namespace kvt
