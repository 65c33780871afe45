// A console on the headless video model with a scripted keyboard, and helpers
// to paint a recognisable screen and read it back (rows and columns from 1).
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "console/window11.h"

namespace kvt::test {

struct Screen {
    explicit Screen(Variant var = Variant::shell, int rows = 25) : con(video, keys, var) {
        video.set_rows(rows);
        keys.on_input_end([] { throw std::runtime_error("keyboard script ran out"); });
    }

    // Every row r gets the text "R<r>" at column 1, so moves can be traced.
    void mark_rows() {
        for (int r = 1; r <= video.rows(); ++r) {
            std::string t = "R" + std::to_string(r);
            for (size_t i = 0; i < t.size(); ++i) {
                video.set_cursor(r - 1, static_cast<int>(i));
                video.write_char_attr(static_cast<uint8_t>(t[i]), attr_normal, 1);
            }
        }
        video.set_cursor(0, 0);
    }

    // Row text without trailing blanks.
    std::string row(int r) const {
        std::string s = video.row_text(r - 1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        return s;
    }
    uint8_t ch(int col, int r) const { return video.at(r - 1, col - 1).ch; }
    uint8_t attr(int col, int r) const { return video.at(r - 1, col - 1).attr; }
    int col() const { return video.cursor_col() + 1; }
    int line() const { return video.cursor_row() + 1; }

    Video video;
    ScriptedKeyboard keys;
    Console con;
};

} // namespace kvt::test
