// The listing printer run whole: a headless screen, scripted keys, and LPTn
// going to files in a temporary drive C:. Every test checks the exact bytes
// the printer received and the messages the program printed.
#include "printer/srcprint.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/scratch.h"

namespace kvt {
namespace {

using test::ScratchDrive;
using test::read_file;

constexpr char Esc = 0x1B;

bool exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// Everything the program sends through the teletype service, in order: the
// messages as the user saw them scroll by.
struct Transcript : VideoSink {
    std::string text;
    void put(int, int, Cell) override {}
    void scroll(int, int, int, int, int, bool, uint8_t) override {}
    void cursor(int, int) override {}
    void shape(int, int) override {}
    void rows_changed(int, int) override {}
    void teletype_text(uint8_t ch) override { text += static_cast<char>(ch); }
};

// A listing line: address, code field of 10, source text from column 17.
std::string lst(const char* addr, const char* code, const char* src) {
    char b[100];
    std::snprintf(b, sizeof b, "%-4s %-10s %s", addr, code, src);
    return b;
}

// A small listing with labels, a longer label that begins like a shorter
// one, a comment and lines without label.
const std::vector<std::string> demo = {
    lst("", "", "* DEMO PROGRAM"),             // 0
    lst("F800", "", "        ORG   $F800"),      // 1
    lst("F800", "8E00FF", "START   LDS   #$00FF"), // 2
    lst("F803", "01", "LOOPLONG NOP"),           // 3
    lst("F804", "01", "LOOP    NOP"),            // 4
    lst("F805", "20FD", "        BRA   LOOP"),     // 5
    lst("FFFE", "F800", "VECT    FDB   START"),    // 6
    lst("FFFE", "", "        END"),              // 7
};

// What the printer receives for lines [from, to] of a listing.
std::string printed(const std::vector<std::string>& l, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i <= to && i < l.size(); ++i) s += l[i] + "\r\r\n";
    return s;
}

struct Result {
    int status = -1;           // exit status
    std::string out;           // bytes the printer received
    std::string screen;        // transcript of the messages
    int bells = 0;             // error beeps
    std::vector<int> ports;    // printer numbers the status was asked for
    std::vector<std::string> vars; // printer variables looked up
};

class SrcPrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir(work.c_str(), 0755);
        ASSERT_NE(::getcwd(oldcwd, sizeof oldcwd), nullptr);
        ASSERT_EQ(::chdir(work.c_str()), 0);
    }
    void TearDown() override {
        if (::chdir(oldcwd) != 0) ADD_FAILURE() << "cannot go back to " << oldcwd;
    }

    void file(const std::string& name, const std::string& text) {
        std::ofstream(work + "/" + name, std::ios::binary) << text;
    }
    void listing(const std::string& name, const std::vector<std::string>& lines) {
        std::string s;
        for (const auto& l : lines) s += l + "\r\n";
        file(name, s);
    }
    std::string lptfile(int n) const { return root + "/lpt" + std::to_string(n) + ".txt"; }

    // Runs the program with `args` after the program name and the keys of
    // `keys`; `status` gives the printer status (ready when unset).
    Result run(std::vector<std::string> args, const std::string& keys,
               std::function<int(int)> status = {}, int lptn = 1) {
        Video v;
        Transcript tr;
        v.attach(&tr);
        ScriptedKeyboard k;
        k.push_text(keys.c_str());
        k.on_input_end([] { throw std::runtime_error("the program waited for a key after the script"); });
        Console con(v, k, Variant::printer);
        Printer prn;
        Result r;
        std::vector<std::string> paths;
        for (int i = 1; i <= 9; ++i) paths.push_back(lptfile(i));
        paths.push_back(dest);
        prn.getenv = [&](const char* var) -> const char* {
            r.vars.push_back(var);
            std::string s = var;
            if (unset) return nullptr;
            if (!dest.empty()) return paths.back().c_str();
            if (s.size() == 8 && s.rfind("KVT_LPT", 0) == 0 && s[7] >= '1' && s[7] <= '9')
                return paths[s[7] - '1'].c_str();
            return nullptr;
        };
        prn.status_source = [&](int port) {
            r.ports.push_back(port);
            return status ? status(port) : lpst::ready;
        };
        this->kbd = &k;
        args.insert(args.begin(), "srcprint");
        try {
            r.status = srcprint(con, args, prn);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what() << "\nscreen:\n" << tr.text;
        }
        this->kbd = nullptr;
        r.out = read_file(lptfile(lptn));
        r.screen = tr.text;
        r.bells = v.bells();
        EXPECT_EQ(v.rows(), 25);
        EXPECT_EQ(v.shape_start(), 6);
        EXPECT_EQ(v.shape_end(), 7);
        return r;
    }

    ScratchDrive drive{"kvt_srcprint"};
    std::string root = drive.path(), work = root + "/WORK";
    std::string dest;                // when set, every LPTn goes here
    bool unset = false;              // every KVT_LPTn unset: the default devices
    ScriptedKeyboard* kbd = nullptr; // keys of the running program
    char oldcwd[PATH_MAX] = {};
};

TEST_F(SrcPrintTest, ModesPrintTheRightLines) {
    listing("PROG.ASM", demo);
    struct Case {
        const char* what;
        std::string keys;
        size_t from, to;    // lines printed; from > to: none
    } cases[] = {
        {"whole listing", "C", 0, 7},
        {"label to label", "LSTART\rVECT\r", 2, 6},
        {"one label to itself", "Lstart\rstart\r", 2, 2},
        {"end label above start label", "LVECT\rSTART\r", 1, 0},
        {"start to label", "SLOOP\r", 0, 3},       // LOOP first matches LOOPLONG
        {"start to empty label", "S\r", 0, 0},      // the empty label is the first line
        {"label to end, lower case", "Eloop\r", 3, 7},
        {"label to end, full label", "ELOOPLON\r", 3, 7},  // 7 characters typed at most
        {"bad menu key first", "XC", 0, 7},
    };
    for (const auto& c : cases) {
        std::remove(lptfile(1).c_str());
        Result r = run({"PROG.SRC"}, c.keys);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.out, c.from <= c.to ? printed(demo, c.from, c.to) : "") << c.what;
        EXPECT_TRUE(exists(lptfile(1))) << c.what << ": the printer was opened";
        EXPECT_NE(r.screen.find("PRINT IN PROGRESS... [ESC] ABORT"), std::string::npos) << c.what;
    }
}

TEST_F(SrcPrintTest, MenuAndPromptTexts) {
    listing("PROG.ASM", demo);
    Result r = run({"PROG"}, "LSTART\rVECT\r");
    const std::string menu = "\rPRINT               \r\n"
                             "\r[L] LAB. TO LAB.    [S] START TO LAB.   [E] LAB. TO END     [C] COMPLETELY    \r\n"
                             ">:";
    EXPECT_EQ(r.screen.find(menu), r.screen.find("\rPRINT "));
    EXPECT_NE(r.screen.find("LOAD IN PROGRESS..."), std::string::npos);
    EXPECT_LT(r.screen.find("LOAD IN PROGRESS..."), r.screen.find(menu));
    EXPECT_NE(r.screen.find("\rPRINT FROM START LABEL TO END LABEL\r\nSTART LABEL>:"), std::string::npos);
    EXPECT_NE(r.screen.find("\rSTART LABEL :START\r\nEND LABEL>:"), std::string::npos);
    EXPECT_NE(r.screen.find("\rEND LABEL :VECT\r\n"), std::string::npos);

    r = run({"PROG"}, "SVECT\r");
    EXPECT_NE(r.screen.find("\rPRINT FROM START TO LABEL\r\nEND LABEL>:"), std::string::npos);
    EXPECT_NE(r.screen.find("\rEND LABEL :\rPRINT IN PROGRESS..."), std::string::npos);
    r = run({"PROG"}, "EVECT\r");
    EXPECT_NE(r.screen.find("\rPRINT FROM LABEL TO END\r\nSTART LABEL>:"), std::string::npos);
    EXPECT_NE(r.screen.find("\rSTART LABEL :\rPRINT IN PROGRESS..."), std::string::npos);
    EXPECT_EQ(r.out, printed(demo, 2, 6) + printed(demo, 0, 6) + printed(demo, 6, 7)); // appended
}

TEST_F(SrcPrintTest, LabelNotFoundReturnsToTheMenu) {
    listing("PROG.ASM", demo);
    const std::string two = "\r LABEL NOT FOUND  [ESC]\r\n", one = "\r LABEL NOT FOUND [ESC]\r\n";
    struct Case {
        const char* what;
        std::string keys;   // ends at the menu with C, which prints everything
        std::string msg;
    } cases[] = {
        {"L, start label unknown", "LNOPE\rx\x1b" "C", two},
        {"L, end label unknown", "LSTART\rNOPE\r\x1b" "C", two},
        {"L, Esc at the end label", "LSTART\r\x1b\x1b" "C", two},
        {"L, empty end label", "LSTART\r\r\x1b" "C", two},
        {"S, unknown", "SNOPE\r\x1b" "C", one},
        {"E, unknown", "ENOPE\r\x1b" "C", one},
        {"label longer than any line", "LVECTXYZ\r\x1b" "C", two},
    };
    for (const auto& c : cases) {
        std::remove(lptfile(1).c_str());
        Result r = run({"PROG"}, c.keys);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_NE(r.screen.find(c.msg), std::string::npos) << c.what << "\n" << r.screen;
        EXPECT_EQ(r.out, printed(demo, 0, 7)) << c.what;
        // The menu is drawn again after Esc.
        size_t first = r.screen.find("\rPRINT    ");
        EXPECT_NE(r.screen.find("\rPRINT    ", first + 1), std::string::npos) << c.what;
    }
    // Each key other than Esc beeps again while the message waits.
    Result r = run({"PROG"}, "LNOPE\rabc\x1b\x1b");
    EXPECT_EQ(r.bells, 4);
}

TEST_F(SrcPrintTest, EndingWithoutPrinting) {
    listing("PROG.ASM", demo);
    struct Case { const char* what; std::string keys; } cases[] = {
        {"Esc at the menu", "\x1b"},
        {"Esc at the start label (L)", "L\x1b"},
        {"empty start label (L)", "L\r"},
        {"Esc after typing, then Esc (L)", "LAB\x1b\x1b"},
        {"Esc at the end label (S)", "S\x1b"},
        {"Esc at the start label (E)", "E\x1b"},
    };
    for (const auto& c : cases) {
        Result r = run({"PROG"}, c.keys);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_FALSE(exists(lptfile(1))) << c.what << ": the printer was not opened";
        EXPECT_TRUE(r.vars.empty()) << c.what;
    }
}

TEST_F(SrcPrintTest, SourceArgument) {
    ::mkdir((work + "/SUB").c_str(), 0755);
    listing("PROG.ASM", demo);
    listing("SUB/OTHER.ASM", {demo[2]});
    file("ONLYSRC.SRC", "START NOP\r\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string out;    // printed bytes
        std::string msg;    // on the screen
    } cases[] = {
        {"no extension, no path", {"prog"}, 0, printed(demo, 0, 7), ""},
        {"full path", {"C:\\WORK\\PROG.SRC"}, 0, printed(demo, 0, 7), ""},
        {"relative directory", {"sub\\other"}, 0, printed({demo[2]}, 0, 0), ""},
        {"other extension", {"PROG.XYZ"}, 0, printed(demo, 0, 7), ""},
        {"only the source exists", {"onlysrc"}, 1, "", "\r CAN'T OPEN ONLYSRC.SRC : ONLYSRC.ASM NOT FOUND\r\n"},
        {"missing, own extension", {"nothere.abc"}, 1, "", "\r CAN'T OPEN NOTHERE.ABC : NOTHERE.ASM NOT FOUND\r\n"},
        {"drive not ready", {"Q:PROG"}, 1, "", "\r CAN'T OPEN PROG.SRC : PROG.ASM : DRIVE NOT READY\r\n"},
        {"missing", {}, 1, "", "\r INVALID FILE SPECIFICATION\r\n"},
        {"empty", {"", "SRCPRINT", "25", "1"}, 1, "", "\r INVALID FILE SPECIFICATION\r\n"},
    };
    for (const auto& c : cases) {
        std::remove(lptfile(1).c_str());
        Result r = run(c.args, c.status == 0 ? "C" : "");
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        if (!c.msg.empty()) {
            EXPECT_NE(r.screen.find(c.msg), std::string::npos) << c.what << "\n" << r.screen;
        }
    }
}

TEST_F(SrcPrintTest, PrinterDigitFromTheShellConfiguration) {
    listing("PROG.ASM", demo);
    struct Case {
        const char* what;
        const char* cfg;    // null: no KVTSHELL.CFG
        int lptn, port;
    } cases[] = {
        {"no configuration", nullptr, 1, 0},
        {"first field 2", "2 1 9600 25 C:\\*.SRC\r\n", 2, 1},
        {"leading blanks and a line end", "\r\n  3\t2 19200\r\n", 3, 2},
        {"empty file", "", 1, 0},
    };
    for (const auto& c : cases) {
        std::remove((work + "/KVTSHELL.CFG").c_str());
        if (c.cfg) file("KVTSHELL.CFG", c.cfg);
        Result r = run({"PROG"}, "C", {}, c.lptn);
        EXPECT_EQ(r.out, printed(demo, 0, 7)) << c.what;
        ASSERT_FALSE(r.vars.empty()) << c.what;
        EXPECT_EQ(r.vars[0], "KVT_LPT" + std::to_string(c.lptn)) << c.what;
        ASSERT_EQ(r.ports.size(), demo.size()) << c.what;   // once before every line
        for (int p : r.ports) EXPECT_EQ(p, c.port) << c.what;
        std::remove(lptfile(c.lptn).c_str());
    }
}

TEST_F(SrcPrintTest, StatusIsCheckedBeforeEveryLine) {
    listing("PROG.ASM", demo);
    struct Case {
        int st;             // status from the third line on
        const char* msg;    // null: everything printed
    } cases[] = {
        {lpst::ready, nullptr},
        {lpst::ready | lpst::ack, nullptr},
        {lpst::ready | lpst::timeout, "\rERROR ON LPT1 : TIME-OUT; KVT_LPT1=/"},
        {lpst::ready | lpst::ioerror, "\rERROR ON LPT1 : I/O ERROR; KVT_LPT1=/"},
        {lpst::ready | lpst::paper | lpst::ioerror, "\rERROR ON LPT1 : I/O ERROR; KVT_LPT1=/"},
        {lpst::ready | lpst::paper, "\rPRINTER LPT1 OUT OF PAPER [ESC] >:"},
        {lpst::notbusy | lpst::paper, "\rPRINTER LPT1 OUT OF PAPER [ESC] >:"},
        {lpst::notbusy, "\rPRINTER LPT1 NOT ON LINE [ESC] >:"},
        {0, "\rPRINTER LPT1 NOT ON LINE [ESC] >:"},
    };
    for (const auto& c : cases) {
        std::remove(lptfile(1).c_str());
        int calls = 0;
        Result r = run({"PROG"}, "C", [&](int) {
            if (++calls < 3) return lpst::ready;
            if (c.msg) kbd->push_text("q\x1b");   // one other key, then Esc
            return c.st;
        });
        EXPECT_EQ(r.status, 0) << c.st;
        if (!c.msg) {
            EXPECT_EQ(r.out, printed(demo, 0, 7)) << c.st;
            continue;
        }
        EXPECT_EQ(r.out, printed(demo, 0, 1)) << c.st;
        EXPECT_NE(r.screen.find(c.msg), std::string::npos) << c.st << "\n" << r.screen;
        EXPECT_EQ(calls, 3) << c.st;   // printing stopped at the error
        EXPECT_EQ(r.bells, 2) << c.st;
    }
}

TEST_F(SrcPrintTest, PrinterThatCannotBeOpened) {
    listing("PROG.ASM", demo);
    dest = root + "/no-such-dir/out.txt";
    Result r = run({"PROG"}, "Cz\x1b");
    EXPECT_EQ(r.status, 0);
    // The reason, then where LPT1 goes and the variable that sends it there.
    std::string said = "\rERROR ON LPT1 : FILE NOT FOUND; KVT_LPT1=" + dest;
    EXPECT_NE(r.screen.find(said.substr(0, 71) + " [ESC] >:\r\n"), std::string::npos) << r.screen;
    EXPECT_EQ(r.bells, 2);
    EXPECT_TRUE(r.ports.empty());

    // Unset, LPT1 is the parallel port: the message says so and names the variable.
    if (std::filesystem::exists("/dev/lp0")) GTEST_SKIP() << "this host has a /dev/lp0";
    dest.clear();
    unset = true;
    r = run({"PROG"}, "Cz\x1b");
    EXPECT_NE(r.screen.find("\rERROR ON LPT1 : FILE NOT FOUND; KVT_LPT1 UNSET, SO /dev/lp0 [ESC] >:\r\n"),
              std::string::npos) << r.screen;
}

TEST_F(SrcPrintTest, FailedSpoolerIsReportedAtTheEnd) {
    listing("PROG.ASM", demo);
    struct Case { const char* cmd; bool error; } cases[] = {
        {"|cat >/dev/null", false},
        {"|cat >/dev/null; exit 3", true},   // the spooler took the text but failed
        {"|no-such-spooler-kvt", true},
    };
    for (const auto& c : cases) {
        dest = c.cmd;
        int calls = 0;
        Result r = run({"PROG"}, "C", [&](int) {
            if (++calls == int(demo.size())) kbd->push(Esc);  // read after the last line
            return lpst::ready;
        });
        EXPECT_EQ(r.bells, c.error ? 1 : 0) << c.cmd;
        EXPECT_EQ(r.status, 0) << c.cmd;
        bool shown = r.screen.find("\rERROR ON LPT1 : THE COMMAND ENDED WITH STATUS ") != std::string::npos;
        EXPECT_EQ(shown, c.error) << c.cmd << "\n" << r.screen;
    }
}

TEST_F(SrcPrintTest, KeysWhilePrinting) {
    listing("PROG.ASM", demo);
    struct Case {
        const char* what;
        char key;
        std::string out;
        int bells;
    } cases[] = {
        {"Esc aborts", Esc, printed(demo, 0, 2), 0},
        {"another key beeps and printing goes on", 'x', printed(demo, 0, 7), 1},
    };
    for (const auto& c : cases) {
        std::remove(lptfile(1).c_str());
        int calls = 0;
        Result r = run({"PROG"}, "C", [&](int) {
            if (++calls == 3) kbd->push(static_cast<uint8_t>(c.key)); // typed while line 3 prints
            return lpst::ready;
        });
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.bells, c.bells) << c.what;
        bool aborted = r.screen.find("\rPRINT ABORTED                 \r\n") != std::string::npos;
        EXPECT_EQ(aborted, c.key == Esc) << c.what;
    }
}

TEST_F(SrcPrintTest, ListingLongerThanTheWindow) {
    // 4500 lines, more than two windows of 2000: every line has its own label.
    std::vector<std::string> big;
    for (int i = 0; i < 4500; ++i) {
        char addr[8], src[40];
        std::snprintf(addr, sizeof addr, "%04X", 0x8000 + i);
        std::snprintf(src, sizeof src, "L%04d   NOP", i);
        big.push_back(lst(addr, "01", src));
    }
    listing("BIG.ASM", big);
    struct Case { std::string keys; size_t from, to; } cases[] = {
        {"C", 0, 4499},
        {"LL2500\rL4200\r", 2500, 4200},  // both labels beyond the first window
        {"LL4200\rL0010\r", 1, 0},        // end label in the first window, above the start
        {"EL3000\r", 3000, 4499},
        {"SL1999\r", 0, 1999},            // the last line of the first window
        {"SL2000\r", 0, 2000},            // the first line after it
        {"SL4499\r", 0, 4499},
    };
    for (const auto& c : cases) {
        std::remove(lptfile(1).c_str());
        Result r = run({"BIG"}, c.keys);
        EXPECT_EQ(r.status, 0) << c.keys;
        EXPECT_TRUE(r.out == (c.from <= c.to ? printed(big, c.from, c.to) : ""))
            << c.keys << ": " << r.out.size() << " bytes printed";
    }
}

TEST_F(SrcPrintTest, EmptyListing) {
    file("EMPTY.ASM", "");
    Result r = run({"EMPTY"}, "C");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    r = run({"EMPTY"}, "S\r\x1b\x1b");   // even the empty label finds no line
    EXPECT_NE(r.screen.find("\r LABEL NOT FOUND [ESC]\r\n"), std::string::npos);
}

TEST_F(SrcPrintTest, ScreenIsBackToTwentyFiveRows) {
    listing("PROG.ASM", demo);
    Video v;
    v.set_rows(50);
    v.set_cursor(30, 0);
    ScriptedKeyboard k;
    k.push_text("C");
    Console con(v, k, Variant::printer);
    Printer prn;
    std::string out = lptfile(1);
    prn.getenv = [&](const char*) { return out.c_str(); };
    prn.status_source = [](int) { return lpst::ready; };
    std::vector<std::string> args = {"srcprint", "PROG", "SRCPRINT", "50", "0"};
    EXPECT_EQ(srcprint(con, args, prn), 0);
    EXPECT_EQ(v.rows(), 25);
    EXPECT_EQ(con.clmax, 23);
    EXPECT_EQ(con.beep, 0);
    EXPECT_EQ(read_file(out), printed(demo, 0, 7));
}

} // namespace
} // namespace kvt
