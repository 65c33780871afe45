// The key decoder over the byte sequences real terminals send: xterm and VTE
// (normal and application cursor mode, modifier forms), tmux 3.3 (recorded
// with send-keys), rxvt and the Linux console.
#include "platform/keydecode.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/keyboard.h"
#include "tests/platform/vtharness.h"

using kvt::KeyDecoder;
namespace key = kvt::key;

namespace {

std::vector<uint16_t> decode(std::string_view bytes, KeyDecoder::Options o = {}) {
    KeyDecoder d(o);
    d.feed(bytes);
    d.timeout();  // input paused: whatever is held is typed keys
    std::vector<uint16_t> r;
    while (d.has_key()) r.push_back(d.pop_key());
    return r;
}

struct Case {
    const char* what;
    std::string_view bytes;
    std::vector<uint16_t> keys;
};

const Case cases[] = {
    // Cursor keys, normal and application mode (xterm, VTE, tmux).
    {"Up", "\x1b[A", {key::Up}},          {"Down", "\x1b[B", {key::Down}},
    {"Right", "\x1b[C", {key::Right}},    {"Left", "\x1b[D", {key::Left}},
    {"app Up", "\x1bOA", {key::Up}},      {"app Left", "\x1bOD", {key::Left}},
    {"Home xterm", "\x1b[H", {key::Home}}, {"End xterm", "\x1b[F", {key::End}},
    {"app Home", "\x1bOH", {key::Home}},   {"app End", "\x1bOF", {key::End}},
    {"Home tmux", "\x1b[1~", {key::Home}}, {"End tmux", "\x1b[4~", {key::End}},
    {"Home rxvt", "\x1b[7~", {key::Home}}, {"End rxvt", "\x1b[8~", {key::End}},
    {"Ins", "\x1b[2~", {key::Ins}},        {"Del", "\x1b[3~", {key::Del}},
    {"PgUp", "\x1b[5~", {key::PgUp}},      {"PgDn", "\x1b[6~", {key::PgDn}},
    // Modifier forms.
    {"Ctrl+Left xterm/tmux", "\x1b[1;5D", {key::CtrlLeft}},
    {"Ctrl+Right xterm/tmux", "\x1b[1;5C", {key::CtrlRight}},
    {"Ctrl+Home", "\x1b[1;5H", {key::CtrlHome}}, {"Ctrl+End", "\x1b[1;5F", {key::CtrlEnd}},
    {"Ctrl+Shift+Right", "\x1b[1;6C", {key::CtrlRight}},
    {"Shift+Left", "\x1b[1;2D", {key::Left}}, {"Shift+Home", "\x1b[1;2H", {key::Home}},
    {"Alt+Left", "\x1b[1;3D", {0x9B00}},     {"Alt+Up", "\x1b[1;3A", {0x9800}},
    {"Ctrl+Up", "\x1b[1;5A", {0x8D00}},      {"Ctrl+PgUp", "\x1b[5;5~", {0x8400}},
    {"Ctrl+PgDn", "\x1b[6;5~", {0x7600}},    {"Ctrl+Del", "\x1b[3;5~", {0x9300}},
    {"old xterm Ctrl+Left", "\x1bO5D", {key::CtrlLeft}},
    {"rxvt Ctrl+Left", "\x1bOd", {key::CtrlLeft}}, {"rxvt Ctrl+Right", "\x1bOc", {key::CtrlRight}},
    {"rxvt Ctrl+Home", "\x1b[7^", {key::CtrlHome}}, {"rxvt Ctrl+End", "\x1b[8^", {key::CtrlEnd}},
    {"rxvt Shift+Home", "\x1b[7$", {key::Home}},  {"rxvt Shift+Up", "\x1b[a", {key::Up}},
    // Function keys: their BIOS scan codes, no character.
    {"F1", "\x1bOP", {key::F1}},        {"F2", "\x1bOQ", {0x3C00}},
    {"F3", "\x1bOR", {0x3D00}},         {"F4", "\x1bOS", {0x3E00}},
    {"F1 vt220", "\x1b[11~", {key::F1}}, {"F5", "\x1b[15~", {0x3F00}},
    {"F6", "\x1b[17~", {0x4000}},       {"F10", "\x1b[21~", {0x4400}},
    {"F11", "\x1b[23~", {0x8500}},      {"F12", "\x1b[24~", {0x8600}},
    {"Ctrl+F1 xterm/tmux", "\x1b[1;5P", {0x5E00}}, {"Shift+F3", "\x1b[1;2R", {0x5600}},
    {"Ctrl+F12", "\x1b[24;5~", {0x8A00}}, {"Alt+F4", "\x1b[1;3S", {0x6B00}},
    {"Linux F1", "\x1b[[A", {key::F1}},  {"Linux F5", "\x1b[[E", {0x3F00}},
    {"Shift+Tab", "\x1b[Z", {0x0F00}},
    // Control bytes are the system's commands and all come through.
    {"Ctrl letters", "\x02\x03\x05\x0c\x11\x12\x13\x16\x17\x1a",
     {key::CtrlB, 0x03, key::CtrlE, key::CtrlL, 0x11, key::CtrlR, key::CtrlS, 0x16, key::CtrlW, 0x1A}},
    {"Tab Enter", "\t\r", {key::Tab, key::Enter}},
    {"Backspace", "\x7f", {key::Backspace}},
    {"Ctrl+Backspace xterm/VTE", "\x08", {key::CtrlBackspace}},
    {"Ctrl+Backspace modifyOtherKeys", "\x1b[27;5;127~", {key::CtrlBackspace}},
    {"Ctrl+S modifyOtherKeys", "\x1b[27;5;115~", {key::CtrlS}},
    {"Ctrl+W fixterms", "\x1b[119;5u", {key::CtrlW}},
    {"Ctrl+Space", std::string_view("\0", 1), {0x0300}},
    {"LF stays Ctrl+J on a terminal", "\n", {0x0A}},
    // Esc: alone, twice, before a sequence, before a letter (Alt).
    {"lone Esc", "\x1b", {key::Esc}},
    {"Esc Esc", "\x1b\x1b", {key::Esc, key::Esc}},
    {"Esc then Up", "\x1b\x1b[A", {key::Esc, key::Up}},
    {"Alt+a tmux", "\x1b" "a", {0x1E00}},  {"Alt+X", "\x1bX", {0x2D00}}, {"Alt+1", "\x1b" "1", {0x7800}},
    {"Esc then space", "\x1b ", {key::Esc, ' '}},
    {"Esc then Enter", "\x1b\r", {key::Esc, key::Enter}},
    {"Esc [ cut short", "\x1b[", {key::Esc, '['}},
    // Text: ASCII, UTF-8 mapped to code page 437, others dropped.
    {"ascii", "aZ9 ~", {'a', 'Z', '9', ' ', '~'}},
    {"e acute", "\xc3\xa9", {0x82}},
    {"box line", "\xe2\x94\x80", {0xC4}},
    {"euro has no cp437 form", "a\xe2\x82\xac" "b", {'a', 'b'}},
    {"smiley would be Ctrl+A: dropped", "\xe2\x98\xba", {}},
    {"emoji dropped", "\xf0\x9f\x98\x80x", {'x'}},
    {"broken UTF-8", "\xc3x\xff", {'x'}},
    {"overlong slash", "\xc0\xaf", {}},
    // Sequences that are no keys leave nothing behind.
    {"mouse report", "\x1b[<0;10;5M", {}},
    {"focus in then key", "\x1b[I" "a", {'a'}},
    {"unknown tilde", "\x1b[99~x", {'x'}},
    {"cursor report while no one asked", "\x1b[12;40R", {}},
    {"sequence broken by a control byte", "\x1b[1;\x01", {0x01}},
};

TEST(KeyDecoder, RealTerminalSequences) {
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, EveryKeyOfTheConsoleTablesIsReachable) {
    // What the test harness types for a code must come back as that code.
    const uint16_t codes[] = {key::Left, key::Right, key::CtrlLeft, key::CtrlRight, key::PgUp, key::PgDn,
                              key::Ins, key::Del, key::Up, key::Down, key::CtrlHome, key::Tab,
                              key::Backspace, key::Home, key::CtrlEnd, key::Enter, key::CtrlW, key::End,
                              key::CtrlBackspace, key::CtrlE, key::CtrlS, key::CtrlL, key::CtrlR,
                              key::Esc, key::CtrlB, key::F1, 0x4400, 0x8600, 'a', 'Z', 0x82, 0xC4, 0xFF};
    for (uint16_t c : codes) {
        std::string seq = kvt::test::vt_key(c);
        ASSERT_FALSE(seq.empty()) << std::hex << c;
        EXPECT_EQ(decode(seq), std::vector<uint16_t>{c}) << std::hex << c;
    }
}

TEST(KeyDecoder, SequencesSplitAcrossReadsStillDecode) {
    // A terminal may deliver one key in several reads; only the timeout ends a sequence.
    KeyDecoder d;
    for (char c : std::string_view("\x1b[1;5D\x1bOP")) {
        d.feed(std::string_view(&c, 1));
        EXPECT_TRUE(d.partial() || d.has_key());
    }
    ASSERT_TRUE(d.has_key());
    EXPECT_EQ(d.pop_key(), key::CtrlLeft);
    EXPECT_EQ(d.pop_key(), key::F1);
    EXPECT_FALSE(d.has_key());
    // Esc with nothing after it stays held until the timeout.
    d.feed("\x1b");
    EXPECT_FALSE(d.has_key());
    EXPECT_TRUE(d.partial());
    d.timeout();
    ASSERT_TRUE(d.has_key());
    EXPECT_EQ(d.pop_key(), key::Esc);
    // A UTF-8 character split between reads.
    d.feed("\xc3");
    EXPECT_FALSE(d.has_key());
    d.feed("\xa9");
    EXPECT_EQ(d.pop_key(), 0x82);
}

TEST(KeyDecoder, EraseByteFromTheTerminalSwapsBackspaces) {
    // A terminal whose erase character is ^H: 0x08 is Backspace, 0x7F Ctrl+Backspace.
    KeyDecoder::Options o;
    o.erase = 0x08;
    EXPECT_EQ(decode("\x08\x7f", o), (std::vector<uint16_t>{key::Backspace, key::CtrlBackspace}));
}

TEST(KeyDecoder, KeyScriptsFromAFileTakeLineEndsAsEnter) {
    KeyDecoder::Options o;
    o.lf_is_enter = true;
    EXPECT_EQ(decode("AB\nC\r\nD\r\r\n\n", o),
              (std::vector<uint16_t>{'A', 'B', key::Enter, 'C', key::Enter, 'D', key::Enter, key::Enter, key::Enter}));
    o.alt_prefix = false;  // a script's Esc before a letter is Esc, then the letter
    EXPECT_EQ(decode("\x1bq", o), (std::vector<uint16_t>{key::Esc, 'q'}));
}

TEST(KeyDecoder, CursorPositionReportOnlyWhenAwaited) {
    KeyDecoder d;
    d.expect_position();
    d.feed("x\x1b[12;40R\x1b[1;2R");
    auto p = d.position();
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, std::make_pair(12, 40));
    // Keys around the report are kept; the next identical form is Shift+F3 again.
    EXPECT_EQ(d.pop_key(), 'x');
    EXPECT_EQ(d.pop_key(), 0x5600);
    EXPECT_FALSE(d.position());
}

} // namespace
