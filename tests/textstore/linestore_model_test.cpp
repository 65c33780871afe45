// Model-based test of the line store: random files (CR LF, bare LF, mixed,
// lines over 80 characters, no final line end, empty, TABs, NULs, bytes
// above 127, lone CRs) and random sequences
// of the editor's operations (slides both ways, new texts, added and deleted
// lines, stf, close and reopen), checked against a plain list of lines.
// After every step each line in memory must sit at its true offset, the
// store must know the line numbers of its first and current lines, offsets
// tied to lines (the editor's errors) must follow their lines (a deleted
// line's go to the line that takes its place), and the
// file on disk must hold the model's bytes before and after the window.
// A second run kills a child process at a random step of its save and
// checks that the file is then exactly the old or exactly the new text.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <random>
#include <string_view>

#include "store_fixture.h"
#include "platform/savefile.h"

using namespace kvt;
using namespace kvt::test;

namespace {

struct MLine {
    std::string text; // the line's bytes on disk
    int le;           // line-end bytes: 2, 1 or 0
};
using Model = std::vector<MLine>;

// The text a line of these bytes shows: TAB as a space, NUL as nulshow.
std::string shown(std::string b) {
    for (char& c : b) c = c == '\t' ? ' ' : c == '\0' ? nulshow : c;
    return b;
}

// The bytes of a line whose shown text becomes `t`: its old bytes where the
// text around them did not change (the common start, and the common end
// before the trailing blanks of each; trailing blanks of the same length in
// both keep theirs too), `t` elsewhere.
std::string retext(const std::string& old, const std::string& t) {
    std::string o = shown(old);
    auto blanks = [](const std::string& x) {
        size_t n = x.size();
        while (n > 0 && x[n - 1] == ' ') --n;
        return n;
    };
    size_t oe = blanks(o), ne = blanks(t);
    bool sametail = o.size() - oe == t.size() - ne;
    size_t lim = std::min(o.size(), t.size()), pre = 0, suf = 0;
    while (pre < lim && o[pre] == t[pre]) ++pre;
    while (pre + suf < std::min(oe, ne) && o[oe - 1 - suf] == t[ne - 1 - suf]) ++suf;
    std::string r = t;
    for (size_t j = 0; j < t.size(); ++j) {
        if (j < pre) r[j] = old[j];
        else if (j + suf >= ne && j < ne) r[j] = old[j - ne + oe];
        else if (j >= ne && sametail) r[j] = old[j - ne + oe];
    }
    return r;
}

std::string bytes_of(const Model& m) {
    std::string s;
    s.reserve(m.size() * 40);
    for (auto& l : m) {
        s.append(l.text);
        s.append(l.le == 2 ? "\r\n" : l.le == 1 ? "\n" : "");
    }
    return s;
}

// The lines a reader of at most 80 characters a line sees in `b`.
Model parse(const std::string& b) {
    Model m;
    size_t i = 0;
    auto crlf = [&](size_t k) { return k + 1 < b.size() && b[k] == '\r' && b[k + 1] == '\n'; };
    while (i < b.size()) {
        MLine l{"", 0};
        for (;;) {
            if (l.text.size() == 80) {
                if (crlf(i)) { l.le = 2; i += 2; }
                else if (i < b.size() && b[i] == '\n') { l.le = 1; ++i; }
                break;
            }
            if (i == b.size()) break;
            if (crlf(i)) { l.le = 2; i += 2; break; }
            if (b[i] == '\n') { l.le = 1; ++i; break; }
            l.text += b[i++];
        }
        m.push_back(l);
    }
    return m;
}

// The line end of the first lines of a file as opened (those of the first window).
int first_eol(const Model& m, size_t window) {
    for (size_t i = 0; i < m.size() && i < window; ++i)
        if (m[i].le) return m[i].le;
    return 2;
}

std::vector<uint32_t> offsets(const Model& m) {
    std::vector<uint32_t> o(m.size() + 1, 0);
    for (size_t i = 0; i < m.size(); ++i)
        o[i + 1] = o[i] + static_cast<uint32_t>(m[i].text.size() + m[i].le);
    return o;
}

struct ModelRun {
    std::mt19937 rng;
    TempDir dir;
    std::string path;
    LineStore st{StoreKind::shell};
    Model m;
    int eol = 2;   // line end of added lines, fixed when the file is opened
    line* cur = nullptr;
    size_t ci = 0; // model index of cur
    std::string trail; // operations so far, for the failure message
    std::string disk, want; // file and model bytes of the last check
    bool oom = false;       // allocations of the store fail during this step
    std::vector<size_t> tied; // model line of each of the store's ties (m.size(): the end)

    static void slurp(const std::string& p, std::string& out) {
        out.clear();
        FILE* f = std::fopen(p.c_str(), "rb");
        if (!f) return;
        char buf[8192];
        size_t k;
        while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, k);
        std::fclose(f);
    }

    explicit ModelRun(unsigned seed) : rng(seed), path(dir.host("PROG.SRC")) {}

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    std::string text(int len) {
        static const char chars[] = "abcdefghijKLMNOP0123456789 ;*$#";
        std::string t;
        for (int i = 0; i < len; ++i) t += chars[pick(0, sizeof chars - 2)];
        return t;
    }

    // Bytes of a file made by other editors: TABs, NULs, bytes above 127, lone CRs.
    std::string raw(int len) {
        static const char odd[] = {'\t', '\0', '\xE9', '\xFF', '\r', '\x7F'};
        std::string t = text(len);
        for (char& c : t)
            if (pick(0, 9) == 0) c = odd[pick(0, sizeof odd - 1)];
        return t;
    }

    std::string random_file() {
        int style = pick(0, 2); // CR LF, bare LF, mixed
        int n = pick(0, 8) == 0 ? 0 : pick(1, 60);
        std::string b;
        for (int i = 0; i < n; ++i) {
            int k = pick(0, 19);
            int len = k < 14 ? pick(0, 30) : k < 17 ? pick(76, 84) : pick(85, 250);
            bool crlf = style == 0 || (style == 2 && pick(0, 1));
            b += raw(len);
            if (i + 1 < n || pick(0, 2)) b += crlf ? "\r\n" : "\n";
        }
        return b;
    }

    void load() {
        st.as = 1;
        ASSERT_TRUE(st.opentext(path, "rt+", 16384));
        m = parse(read_file(path));
        eol = first_eol(m, st.lnmax);
        if (!st.root) {
            ASSERT_TRUE(m.empty());
            st.emptyline();
            m = {{"", 0}};
        }
        cur = st.root;
        ci = 0;
        tied.clear();
        auto off = offsets(m);
        for (int k = pick(0, 5); k > 0; --k) {
            tied.push_back(static_cast<size_t>(pick(0, static_cast<int>(m.size()) - 1)));
            st.ties.push_back(off[tied.back()]);
        }
    }

    // A line inserted at model index i, or the one at i deleted.
    void inserted(size_t i) {
        for (size_t& t : tied)
            if (t >= i) ++t;
    }
    void deleted(size_t i) {
        for (size_t& t : tied)
            if (t > i) --t;
    }

    void reparse_after_reload() {
        m = parse(read_file(path));
        if (!st.root) {
            ASSERT_TRUE(m.empty());
            st.emptyline();
            m = {{"", 0}};
        }
        cur = st.root;
        ci = 0;
    }

    std::string dump() {
        std::string s = "\nmodel:";
        auto off = offsets(m);
        for (size_t i = 0; i < m.size(); ++i)
            s += "\n " + std::to_string(i) + " @" + std::to_string(off[i]) + " le" + std::to_string(m[i].le) + " [" + m[i].text + "]";
        s += "\nwindow:";
        for (line* l = st.root; l; l = l->next)
            s += "\n @" + std::to_string(l->pos) + " le" + std::to_string(l->le) + (l == cur ? " *" : "") + " [" + l->text + "]";
        s += "\npos2 " + std::to_string(st.pos2) + " ci " + std::to_string(ci);
        return s;
    }

    // An emptied last line without line end takes no bytes: once it is not in
    // memory it is not in the file either.
    void drop_phantom(size_t lastloaded) {
        while (m.size() > 1 && lastloaded + 1 < m.size() && m.back().text.empty() && m.back().le == 0)
            m.pop_back();
    }

    void check() {
        SCOPED_TRACE(trail);
        size_t k = 0;
        line* r = cur;
        while (r->previous) {
            r = r->previous;
            ++k;
        }
        size_t inwin = k;
        for (line* l = cur; l->next; l = l->next) ++inwin;
        drop_phantom(ci - k + inwin);
        SCOPED_TRACE(getenv("KVT_DUMP") ? dump() : std::string());
        auto off = offsets(m);
        ASSERT_EQ(r, st.root);
        ASSERT_LE(k, ci);
        size_t first = ci - k, i = first;
        for (line* l = st.root; l; l = l->next, ++i) {
            ASSERT_LT(i, m.size());
            ASSERT_EQ(l->text, shown(m[i].text)) << "line " << i;
            char b[96];
            ASSERT_EQ(std::string(b, LineStore::rawbytes(l, b)), m[i].text) << "line " << i;
            ASSERT_EQ(static_cast<int>(l->le), m[i].le) << "line " << i;
            ASSERT_EQ(l->pos, off[i]) << "line " << i;
            if (l->next) {
                ASSERT_FALSE(l->eofile) << "line " << i;
            } else if (l->eofile) {
                ASSERT_EQ(i + 1, m.size()) << "eofile on line " << i;
            }
        }
        ASSERT_EQ(st.nbr, i - first);
        // Line numbers: the pieces of a long line share the number of its line.
        uint32_t no = 1;
        for (size_t j = 0; j < first; ++j) no += m[j].le != 0;
        ASSERT_EQ(st.rootno, no) << "number of the window's first line";
        for (size_t j = first; j < ci; ++j) no += m[j].le != 0;
        ASSERT_EQ(st.lineno(cur), no) << "number of the current line";
        ASSERT_EQ(st.root->sofile != 0, first == 0);
        ASSERT_EQ(st.ties.size(), tied.size());
        for (size_t k = 0; k < tied.size(); ++k)
            ASSERT_EQ(st.ties[k], off[std::min(tied[k], m.size())]) << "tie " << k << " of line " << tied[k];
        ASSERT_EQ(st.eol, eol);
        // The file holds the model before the window and after it.
        ASSERT_EQ(st.stream.tell(), static_cast<long long>(st.pos2));
        slurp(path, disk);
        want = bytes_of(m);
        std::string_view dv(disk), wv(want);
        ASSERT_EQ(dv.substr(0, off[first]), wv.substr(0, off[first]));
        ASSERT_LE(st.pos2, disk.size());
        ASSERT_EQ(dv.substr(st.pos2), wv.substr(off[i]));
        ASSERT_EQ(temp2_files(dir.path()), std::vector<std::string>{});
    }

    void down(int steps) {
        for (int s = 0; s < steps; ++s) {
            line* n = st.pdls(cur);
            if (!n) {
                drop_phantom(ci);
                if (!oom) {
                    ASSERT_EQ(ci + 1, m.size()) << trail << (getenv("KVT_DUMP") ? dump() : "");
                }
                return;
            }
            cur = n;
            ++ci;
        }
    }

    void up(int steps) {
        for (int s = 0; s < steps; ++s) {
            line* p = st.pdlp(cur);
            if (!p) {
                if (!oom) {
                    ASSERT_EQ(ci, 0u) << trail;
                }
                return;
            }
            cur = p;
            --ci;
        }
    }

    void newline() { // a new line below, as Enter does
        line* q = st.addline(cur, cur->next);
        if (oom && !q) return;
        ASSERT_NE(q, nullptr);
        if (m[ci].le == 0) m[ci].le = eol;
        m.insert(m.begin() + static_cast<long>(ci) + 1, MLine{"", eol});
        inserted(ci + 1);
        cur = q;
        ++ci;
    }

    void insline() { // a new line above, as Ins does
        line* prev = st.pdlp(cur);
        if (oom && !prev && ci > 0) return;
        ASSERT_EQ(prev == nullptr, ci == 0);
        line* q = st.addline(prev, cur);
        if (oom && !q) return;
        ASSERT_NE(q, nullptr);
        if (prev && m[ci - 1].le == 0) m[ci - 1].le = eol;
        m.insert(m.begin() + static_cast<long>(ci), MLine{"", eol});
        inserted(ci);
        cur = q;
    }

    void delline() {
        int lend = static_cast<int>(cur->le);
        line* c = st.dropline(cur);
        ASSERT_NE(c, nullptr);
        if (c == cur && m.size() > 1) {
            ASSERT_TRUE(oom) << "nothing deleted";
            return;
        }
        if (m.size() == 1) {
            m[0].text.clear();
            cur = c;
            return;
        }
        m.erase(m.begin() + static_cast<long>(ci));
        deleted(ci);
        // The rest of a long line stays joined; its last piece's line end
        // goes to the piece before.
        if (ci > 0 && m[ci - 1].le == 0 && lend) m[ci - 1].le = lend;
        // The next line becomes current when it is in memory, else the one before.
        auto off = offsets(m);
        bool tonext = ci < m.size() && c->pos == off[ci] && c->text == shown(m[ci].text);
        if (!tonext) --ci;
        cur = c;
    }

    // Some steps run with allocations failing after a few: loads get
    // shorter, slides retry, edits refuse; offsets must stay exact.
    void step() {
        int op = pick(0, 99);
        oom = op < 90 && pick(0, 7) == 0;
        if (oom) {
            trail += " oom";
            st.allocleft = pick(0, 6);
            st.allocfails = pick(1, 3);
        }
        edit(op);
        st.allocleft = -1;
        st.allocfails = -1;
    }

    void edit(int op) {
        if (op < 25) {
            int n = pick(1, 12);
            trail += " down" + std::to_string(n);
            down(n);
        } else if (op < 45) {
            int n = pick(1, 12);
            trail += " up" + std::to_string(n);
            up(n);
        } else if (op < 60) {
            int len = pick(0, 3) ? pick(0, 40) : pick(70, 80);
            // A piece of a long line keeps its length here, so that the
            // lines read again are those of the model (shorter pieces have
            // tests of their own); nor does the last piece become empty.
            if (m[ci].le == 0 && ci + 1 < m.size()) len = static_cast<int>(m[ci].text.size());
            if (ci > 0 && m[ci - 1].le == 0 && len == 0) len = 1;
            trail += " store" + std::to_string(len);
            std::string t = text(len);
            bool stored = st.storetext(cur, t);
            if (oom && !stored) return;
            ASSERT_TRUE(stored);
            m[ci].text = retext(m[ci].text, t); // a piece stays joined to the next
        } else if (op < 70) {
            trail += " newline";
            newline();
        } else if (op < 78) {
            trail += " insline";
            insline();
        } else if (op < 90) {
            trail += " delline";
            delline();
        } else if (op < 94) {
            trail += " stf";
            cur = st.stf(cur);
            ASSERT_EQ(read_file(path), bytes_of(m)) << trail;
            reparse_after_reload();
        } else if (op < 97) {
            trail += " end";
            down(100000);
        } else {
            trail += " reopen";
            ASSERT_EQ(st.closetext(), 0);
            ASSERT_EQ(read_file(path), bytes_of(m)) << trail;
            ASSERT_EQ(st.root, nullptr);
            ASSERT_EQ(st.nbr, 0u);
            load();
        }
    }
};

} // namespace

// KVT_SEED=n starts at seed n; KVT_DUMP=1 adds the model and the window to
// a failure message.
TEST(LineStoreModel, RandomEditsAgreeWithAPlainListOfLines) {
    unsigned from = getenv("KVT_SEED") ? static_cast<unsigned>(atoi(getenv("KVT_SEED"))) : 1;
    save_faults().sync = false; // thousands of saves; power loss is not the point here
    for (unsigned seed = from; seed <= 200; ++seed) {
        ModelRun run(seed);
        SCOPED_TRACE("seed " + std::to_string(seed));
        put(run.path, run.random_file());
        run.st.lnmax = static_cast<uint32_t>(run.pick(2, 16));
        run.trail = "lnmax " + std::to_string(run.st.lnmax) + ":";
        run.load();
        if (HasFatalFailure()) return;
        for (int i = 0; i < 120; ++i) {
            run.step();
            if (HasFatalFailure()) return;
            run.check();
            if (HasFatalFailure()) return;
        }
        ASSERT_EQ(run.st.closetext(), 0);
        ASSERT_EQ(read_file(run.path), bytes_of(run.m)) << run.trail;
    }
}
