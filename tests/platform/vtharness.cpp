// libvterm screen and pty sessions for end-to-end tests.
#include "tests/platform/vtharness.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vterm.h>

#include "platform/keyboard.h"
#include "platform/video.h"

namespace kvt::test {

namespace {

void utf8(std::string& out, uint32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

void output_cb(const char* s, size_t len, void* user) {
    static_cast<std::string*>(user)->append(s, len);
}

std::string cells_text(int cols, const VTermScreenCell* cells) {
    std::string s;
    for (int c = 0; c < cols; ++c) {
        if (cells[c].chars[0] == 0) s += ' ';
        else for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cells[c].chars[i]; ++i) utf8(s, cells[c].chars[i]);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::vector<uint32_t> codepoints(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t u = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < n && i + size_t(k) < s.size(); ++k) u = (u << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
        out.push_back(u);
        i += size_t(n);
    }
    return out;
}

uint64_t now_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

struct VtCallbacks {
    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        auto* s = static_cast<VtScreen*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) s->cursor_visible_ = val->boolean;
        if (prop == VTERM_PROP_CURSORSHAPE) s->cursor_shape_ = val->number;
        return 1;
    }
    static int bell(void* user) {
        ++static_cast<VtScreen*>(user)->bells_;
        return 1;
    }
    static int sb_pushline(int cols, const VTermScreenCell* cells, void* user) {
        static_cast<VtScreen*>(user)->history_.push_back(cells_text(cols, cells));
        return 1;
    }
    // A window that grows takes its latest history rows back, as xterm and
    // VTE do (their text; attributes are not kept in the history).
    static int sb_popline(int cols, VTermScreenCell* cells, void* user) {
        auto& h = static_cast<VtScreen*>(user)->history_;
        if (h.empty()) return 0;
        std::vector<uint32_t> cps = codepoints(h.back());
        h.pop_back();
        for (int c = 0; c < cols; ++c) {
            VTermScreenCell cell{};
            cell.width = 1;
            cell.fg.type = VTERM_COLOR_DEFAULT_FG;
            cell.bg.type = VTERM_COLOR_DEFAULT_BG;
            cell.chars[0] = c < int(cps.size()) ? cps[size_t(c)] : 0;
            cells[c] = cell;
        }
        return 1;
    }
};

VtScreen::VtScreen(int rows, int cols) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, output_cb, &replies_);
    screen_ = vterm_obtain_screen(vt_);
    static VTermScreenCallbacks cbs{};
    cbs.settermprop = VtCallbacks::settermprop;
    cbs.bell = VtCallbacks::bell;
    cbs.sb_pushline = VtCallbacks::sb_pushline;
    cbs.sb_popline = VtCallbacks::sb_popline;
    vterm_screen_set_callbacks(screen_, &cbs, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

VtScreen::~VtScreen() { vterm_free(vt_); }

void VtScreen::feed(std::string_view bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
}

void VtScreen::resize(int rows, int cols) {
    vterm_set_size(vt_, rows, cols);
    vterm_screen_flush_damage(screen_);
    rows_ = rows;
    cols_ = cols;
}

std::string VtScreen::take_replies() {
    std::string r;
    r.swap(replies_);
    return r;
}

VtCell VtScreen::cell(int r, int c) const {
    VTermScreenCell sc;
    VtCell out;
    if (!vterm_screen_get_cell(screen_, VTermPos{r, c}, &sc)) return out;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && sc.chars[i]; ++i) utf8(out.text, sc.chars[i]);
    out.bold = sc.attrs.bold;
    out.reverse = sc.attrs.reverse;
    out.blink = sc.attrs.blink;
    out.fg = VTERM_COLOR_IS_DEFAULT_FG(&sc.fg) ? -1 : VTERM_COLOR_IS_INDEXED(&sc.fg) ? sc.fg.indexed.idx : -2;
    out.bg = VTERM_COLOR_IS_DEFAULT_BG(&sc.bg) ? -1 : VTERM_COLOR_IS_INDEXED(&sc.bg) ? sc.bg.indexed.idx : -2;
    return out;
}

std::string VtScreen::row(int r) const {
    std::string s;
    for (int c = 0; c < cols_; ++c) {
        VtCell x = cell(r, c);
        s += x.text.empty() ? " " : x.text;
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string VtScreen::text() const {
    std::string s;
    for (int r = 0; r < rows_; ++r) s += row(r) + "\n";
    return s;
}

std::pair<int, int> VtScreen::cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return {p.row, p.col};
}

std::string vt_key(uint16_t code) {
    switch (code) {
    case key::Left: return "\x1b[D";
    case key::Right: return "\x1b[C";
    case key::Up: return "\x1b[A";
    case key::Down: return "\x1b[B";
    case key::CtrlLeft: return "\x1b[1;5D";
    case key::CtrlRight: return "\x1b[1;5C";
    case key::PgUp: return "\x1b[5~";
    case key::PgDn: return "\x1b[6~";
    case key::Ins: return "\x1b[2~";
    case key::Del: return "\x1b[3~";
    case key::Home: return "\x1b[H";
    case key::End: return "\x1b[F";
    case key::CtrlHome: return "\x1b[1;5H";
    case key::CtrlEnd: return "\x1b[1;5F";
    case key::Backspace: return "\x7f";
    case key::CtrlBackspace: return "\x08";
    case key::Esc: return "\x1b";
    default: break;
    }
    static constexpr const char* fkeys[12] = {"\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~",
                                              "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~"};
    if (code >= 0x3B00 && code <= 0x4400 && (code & 0xFF) == 0) return fkeys[(code >> 8) - 0x3B];
    if (code == 0x8500) return fkeys[10];
    if (code == 0x8600) return fkeys[11];
    if (code >= 0x01 && code < 0x80) return std::string(1, static_cast<char>(code));
    if (code >= 0x80 && code <= 0xFF) {
        std::string s;
        append_utf8(s, cp437_to_unicode(static_cast<uint8_t>(code)));
        return s;
    }
    return "";
}

VtSession::VtSession(const VtOptions& opt) : screen_(opt.rows, opt.cols) {
    screen_.feed(opt.before);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(opt.rows);
    ws.ws_col = static_cast<unsigned short>(opt.cols);
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        // The emulated terminal decodes UTF-8 and says so, unless the test
        // gives a locale of its own, which then alone counts.
        bool locale = false;
        for (const auto& e : opt.env) locale |= e.first == "LC_ALL" || e.first == "LC_CTYPE" || e.first == "LANG";
        for (const char* n : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(n);
        if (!locale) setenv("LC_ALL", "C.UTF-8", 1);
        for (const auto& [n, v] : opt.env) setenv(n.c_str(), v.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : opt.argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
}

VtSession::~VtSession() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

bool VtSession::read_once(int timeout_ms) {
    if (master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;  // EIO once the program has gone
    out_.append(buf, static_cast<size_t>(n));
    screen_.feed(std::string_view(buf, static_cast<size_t>(n)));
    std::string r = screen_.take_replies();
    if (!r.empty()) send(r);  // the terminal's answers (cursor position) go back
    return true;
}

void VtSession::send(std::string_view keys) {
    while (!keys.empty()) {
        ssize_t n = write(master_, keys.data(), keys.size());
        if (n > 0) keys.remove_prefix(static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else return;
    }
}

void VtSession::resize(int rows, int cols) {
    while (read_once(0)) {}  // what the program wrote before, at the old size
    screen_.resize(rows, cols);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &ws);
}

bool VtSession::resize_and_back(int rows, int cols, std::string_view while_small, std::string* why) {
    while (read_once(0)) {}
    const int r0 = screen_.rows(), c0 = screen_.cols();
    const std::string before = screen_.text();
    resize(rows, cols);
    if (!wait_for_text(while_small)) {
        if (why) *why = "no \"" + std::string(while_small) + "\" at " + std::to_string(rows) + "x" +
                        std::to_string(cols) + ":\n" + screen_.text();
        return false;
    }
    resize(r0, c0);
    if (!wait_until([&] { return screen_.text() == before; })) {
        if (why) *why = "after the window came back:\n" + screen_.text() + "wanted:\n" + before;
        return false;
    }
    return true;
}

void VtSession::send_keys(const std::vector<uint16_t>& codes) {
    for (uint16_t c : codes) {
        send(vt_key(c));
        if (c == key::Esc) pump(80);  // longer than the program's Esc timeout
    }
}

void VtSession::pump(int ms) {
    uint64_t end = now_ms() + static_cast<uint64_t>(ms);
    for (uint64_t t = now_ms(); t < end; t = now_ms()) read_once(static_cast<int>(end - t));
}

bool VtSession::wait_until(const std::function<bool()>& pred, int timeout_ms) {
    uint64_t end = now_ms() + static_cast<uint64_t>(timeout_ms);
    while (!pred()) {
        uint64_t t = now_ms();
        if (t >= end) return pred();
        read_once(static_cast<int>(std::min<uint64_t>(end - t, 20)));
    }
    return true;
}

bool VtSession::wait_for_text(std::string_view text, int timeout_ms) {
    return wait_until([&] { return screen_.text().find(text) != std::string::npos; }, timeout_ms);
}

std::optional<int> VtSession::wait_exit(int timeout_ms) {
    if (status_) return status_;
    uint64_t end = now_ms() + static_cast<uint64_t>(timeout_ms);
    for (;;) {
        while (read_once(0)) {}
        int ws = 0;
        pid_t r = waitpid(pid_, &ws, WNOHANG);
        if (r == pid_) {
            while (read_once(20)) {}
            status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
            return status_;
        }
        uint64_t t = now_ms();
        if (t >= end) return std::nullopt;
        read_once(static_cast<int>(std::min<uint64_t>(end - t, 20)));
    }
}

} // namespace kvt::test
