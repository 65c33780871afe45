// Terminal key decoder: escape sequences, control bytes and UTF-8 to BIOS codes.
#include "platform/keydecode.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "platform/keyboard.h"
#include "platform/video.h"

namespace kvt {

namespace {

// Keys without character, in the order of the rows of `bios` below.
enum Nav : int { Up, Down, Right, Left, Home, End, Ins, Del, PgUp, PgDn, Center,
                 F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, nav_count };

// BIOS scan codes per key: plain, Shift, Ctrl, Alt (0: the BIOS has none).
constexpr uint8_t bios[nav_count][4] = {
    {0x48, 0x48, 0x8D, 0x98}, // Up
    {0x50, 0x50, 0x91, 0xA0}, // Down
    {0x4D, 0x4D, 0x74, 0x9D}, // Right
    {0x4B, 0x4B, 0x73, 0x9B}, // Left
    {0x47, 0x47, 0x77, 0x97}, // Home
    {0x4F, 0x4F, 0x75, 0x9F}, // End
    {0x52, 0x52, 0x92, 0xA2}, // Ins
    {0x53, 0x53, 0x93, 0xA3}, // Del
    {0x49, 0x49, 0x84, 0x99}, // PgUp
    {0x51, 0x51, 0x76, 0xA1}, // PgDn
    {0x4C, 0x4C, 0x8F, 0x00}, // keypad 5
    {0x3B, 0x54, 0x5E, 0x68}, // F1
    {0x3C, 0x55, 0x5F, 0x69}, // F2
    {0x3D, 0x56, 0x60, 0x6A}, // F3
    {0x3E, 0x57, 0x61, 0x6B}, // F4
    {0x3F, 0x58, 0x62, 0x6C}, // F5
    {0x40, 0x59, 0x63, 0x6D}, // F6
    {0x41, 0x5A, 0x64, 0x6E}, // F7
    {0x42, 0x5B, 0x65, 0x6F}, // F8
    {0x43, 0x5C, 0x66, 0x70}, // F9
    {0x44, 0x5D, 0x67, 0x71}, // F10
    {0x85, 0x87, 0x89, 0x8B}, // F11
    {0x86, 0x88, 0x8A, 0x8C}, // F12
};
static_assert(sizeof bios / sizeof bios[0] == nav_count);

constexpr uint16_t shift_tab = 0x0F00;
constexpr uint16_t ctrl_at = 0x0300;  // Ctrl+2 (NUL)

// BIOS code of a nav key with an xterm modifier parameter (1 + Shift 1, Alt 2, Ctrl 4).
uint16_t nav_code(int key, int modparam) {
    int m = modparam > 1 ? modparam - 1 : 0;
    int col = (m & 4) ? 2 : (m & 2) ? 3 : (m & 1) ? 1 : 0;  // Ctrl wins over Alt over Shift
    return static_cast<uint16_t>(bios[key][col] << 8);
}

// Alt + letter or digit: the BIOS scan code of the key (0 if none).
uint16_t alt_code(uint8_t c) {
    static constexpr char rows[] = "QWERTYUIOP\0\0\0\0ASDFGHJKL\0\0\0\0\0ZXCVBNM";  // from scan 0x10
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (c >= '1' && c <= '9') return static_cast<uint16_t>((0x78 + c - '1') << 8);
    if (c == '0') return 0x8100;
    for (size_t i = 0; i < sizeof rows - 1; ++i)
        if (rows[i] == static_cast<char>(c) && c != 0) return static_cast<uint16_t>((0x10 + i) << 8);
    return 0;
}

bool is_alnum(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Numbers of a parameter string "1;5" (sub-parameters after ':' are skipped).
std::vector<int> numbers(std::string_view p) {
    std::vector<int> r{0};
    bool sub = false;
    for (char c : p) {
        if (c == ';') { r.push_back(0); sub = false; }
        else if (c == ':') sub = true;
        else if (c >= '0' && c <= '9' && !sub) r.back() = std::min(r.back() * 10 + (c - '0'), 100000);
    }
    return r;
}

// Key of "ESC [ n ~" (and the rxvt forms with ^ $ @).
int tilde_key(int n) {
    switch (n) {
    case 1: case 7: return Home;
    case 2: return Ins;
    case 3: return Del;
    case 4: case 8: return End;
    case 5: return PgUp;
    case 6: return PgDn;
    case 11: case 12: case 13: case 14: case 15: return F1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return F6 + (n - 17);
    case 23: return F11;
    case 24: return F12;
    default: return -1;
    }
}

int letter_key(char f) {
    switch (f) {
    case 'A': return Up;
    case 'B': return Down;
    case 'C': return Right;
    case 'D': return Left;
    case 'H': return Home;
    case 'F': return End;
    case 'E': return Center;
    case 'P': return F1;
    case 'Q': return F2;
    case 'R': return F3;
    case 'S': return F4;
    default: return -1;
    }
}

} // namespace

bool KeyDecoder::take_key(uint16_t code) {
    for (auto it = keys_.begin(); it != keys_.end(); ++it)
        if (*it == code) {
            keys_.erase(it);
            return true;
        }
    return false;
}

uint16_t KeyDecoder::pop_key() {
    uint16_t k = keys_.front();
    keys_.pop_front();
    return k;
}

void KeyDecoder::feed(std::string_view bytes) {
    for (char c : bytes) feed(static_cast<uint8_t>(c));
}

void KeyDecoder::feed(uint8_t b) {
    if (u8_left_ > 0) {
        if ((b & 0xC0) == 0x80) {
            utf8(b);
            return;
        }
        u8_left_ = 0;  // broken sequence: dropped, the byte stands on its own
    }
    if (held_.empty()) {
        plain(b);
        return;
    }
    if (held_.size() == 1) {  // after a lone ESC
        if (b == '[' || b == 'O') {
            held_ += static_cast<char>(b);
        } else if (b == 0x1B) {
            emit(key::Esc);  // the first Esc was a key; the second may start a sequence
        } else if (opt_.alt_prefix && is_alnum(b) && alt_code(b)) {
            held_.clear();
            emit(alt_code(b));
        } else {
            held_.clear();
            emit(key::Esc);
            plain(b);
        }
        return;
    }
    if (b < 0x20 || b == 0x7F || held_.size() >= 32) {
        // Not a sequence after all (or an absurd one): drop what was held.
        held_.clear();
        plain(b);
        return;
    }
    held_ += static_cast<char>(b);
    if (sequence_done()) held_.clear();
}

void KeyDecoder::timeout() {
    if (held_.empty()) {
        u8_left_ = 0;
        return;
    }
    std::string h = held_;
    held_.clear();
    emit(key::Esc);
    for (size_t i = 1; i < h.size(); ++i) plain(static_cast<uint8_t>(h[i]));
}

void KeyDecoder::plain(uint8_t b) {
    bool cr = after_cr_;
    after_cr_ = false;
    if (b == 0x1B) {
        held_.assign(1, '\x1b');
        return;
    }
    if (b == 0x0D) {
        after_cr_ = true;
        emit(key::Enter);
        return;
    }
    if (b == 0x0A && opt_.lf_is_enter) {
        if (!cr) emit(key::Enter);
        return;
    }
    if (b == opt_.erase) {
        emit(key::Backspace);
        return;
    }
    if (b == 0x08 || b == 0x7F) {  // the other of the two: Ctrl+Backspace
        emit(key::CtrlBackspace);
        return;
    }
    if (b == 0) {
        emit(ctrl_at);
        return;
    }
    if (b < 0x80) {
        emit(b);
        return;
    }
    if (b >= 0xC2 && b <= 0xDF) { u8_ = b & 0x1F; u8_left_ = 1; }
    else if (b >= 0xE0 && b <= 0xEF) { u8_ = b & 0x0F; u8_left_ = 2; }
    else if (b >= 0xF0 && b <= 0xF4) { u8_ = b & 0x07; u8_left_ = 3; }
    // other bytes are not UTF-8: dropped
}

void KeyDecoder::utf8(uint8_t b) {
    u8_ = (u8_ << 6) | (b & 0x3F);
    if (--u8_left_ > 0) return;
    // Only characters above ASCII: a graphic form of a control byte (such as
    // U+263A for 0x01) must not arrive as a control key.
    int c = unicode_to_cp437(static_cast<char32_t>(u8_));
    if (u8_ >= 0x80 && c >= 0x80) emit(static_cast<uint16_t>(c));
}

bool KeyDecoder::sequence_done() {
    char intro = held_[1];
    char last = held_.back();
    if (intro == 'O') {
        if (last >= '0' && last <= '9') return false;  // modifier digits ("ESC O 5 C")
        ss3(std::string_view(held_).substr(2, held_.size() - 3), last);
        return true;
    }
    // CSI. The Linux console sends F1..F5 as "ESC [ [ A".."ESC [ [ E".
    if (held_.size() == 3 && last == '[') return false;
    if (held_.size() == 4 && held_[2] == '[') {
        if (last >= 'A' && last <= 'E') emit(nav_code(F1 + (last - 'A'), 1));
        return true;
    }
    bool final = (last >= 0x40 && last <= 0x7E) || last == '$';
    if (!final) return false;
    csi(std::string_view(held_).substr(2, held_.size() - 3), last);
    return true;
}

void KeyDecoder::csi(std::string_view params, char final) {
    if (!params.empty() && (params[0] == '<' || params[0] == '?' || params[0] == '>' || params[0] == '='))
        return;  // mouse, private replies: not keys
    std::vector<int> n = numbers(params);
    int p0 = n[0];
    int mod = n.size() > 1 ? n[1] : 1;

    if (final == 'R' && expect_cpr_ && n.size() == 2) {
        cpr_ = std::make_pair(p0, n[1]);
        expect_cpr_ = false;
        return;
    }
    if (final == 'Z') {
        emit(shift_tab);
        return;
    }
    if (int k = letter_key(final); k >= 0) {
        // Keys have no first number or 1 ("ESC [ 1 ; 5 D"); anything else is
        // another report (a late cursor position).
        if (p0 <= 1) emit(nav_code(k, mod));
        return;
    }
    if (final >= 'a' && final <= 'd') {  // rxvt Shift+arrows
        static constexpr int arrows[] = {Up, Down, Right, Left};
        emit(nav_code(arrows[final - 'a'], 2));
        return;
    }
    if (final == '~' && p0 == 27 && n.size() >= 3) {  // xterm modifyOtherKeys: 27;mod;code~
        int m = n[1] > 1 ? n[1] - 1 : 0;
        int c = n[2];
        if (c == 0x08 || c == 0x7F) emit((m & 4) ? key::CtrlBackspace : key::Backspace);
        else if (c == 0x09 && (m & 1)) emit(shift_tab);
        else if ((m & 4) && c >= 0x40 && c < 0x80) emit(static_cast<uint16_t>(c & 0x1F));
        else if ((m & 2) && c < 0x80 && is_alnum(static_cast<uint8_t>(c)) && alt_code(static_cast<uint8_t>(c))) emit(alt_code(static_cast<uint8_t>(c)));
        else if (c > 0 && c < 0x80) emit(static_cast<uint16_t>(c));
        else if (int x = unicode_to_cp437(static_cast<char32_t>(c)); c >= 0x80 && x >= 0x80) emit(static_cast<uint16_t>(x));
        return;
    }
    if (final == 'u') {  // "CSI code ; mod u": the same keys in the fixterms form
        std::string again = std::to_string(27) + ";" + std::to_string(mod) + ";" + std::to_string(p0);
        csi(again, '~');
        return;
    }
    if (final == '~' || final == '^' || final == '$' || final == '@') {
        int k = tilde_key(p0);
        if (k < 0) return;
        if (final == '^') mod = 5;        // rxvt Ctrl
        else if (final == '$') mod = 2;   // rxvt Shift
        else if (final == '@') mod = 6;   // rxvt Ctrl+Shift
        emit(nav_code(k, mod));
    }
}

void KeyDecoder::ss3(std::string_view params, char final) {
    int mod = params.empty() ? 1 : std::atoi(std::string(params).c_str());
    if (int k = letter_key(final); k >= 0) {
        emit(nav_code(k, mod));
        return;
    }
    if (final >= 'a' && final <= 'd') {  // rxvt Ctrl+arrows
        static constexpr int arrows[] = {Up, Down, Right, Left};
        emit(nav_code(arrows[final - 'a'], 5));
        return;
    }
    // Keypad in application mode.
    static constexpr std::string_view pad = "jklmnopqrstuvwxy";  // * + , - . / 0..9
    static constexpr std::string_view chars = "*+,-./0123456789";
    if (final == 'M') emit(key::Enter);
    else if (final == 'X') emit('=');
    else if (size_t i = pad.find(final); i != std::string_view::npos) emit(static_cast<uint8_t>(chars[i]));
}

} // namespace kvt
