// The small shared helpers: host path halves, capitals without a locale,
// the configuration files' five fields, whole-file reads (the rest of a DOS
// stream within a bound, a host input of any size), and the shell's four
// arguments told from file names.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <unistd.h>

#include "platform/cfgfile.h"
#include "platform/cliopt.h"
#include "platform/dosfile.h"
#include "platform/hostpath.h"
#include "platform/inputfile.h"
#include "platform/upper.h"
#include "platform/words.h"
#include "tests/common/scratch.h"

namespace kvt {
namespace {

TEST(HostPath, FolderAndNameOfEachForm) {
    struct Case { const char* path; const char* dir; const char* name; } cases[] = {
        {"a/b/PROG.SRC", "a/b", "PROG.SRC"},
        {"/PROG.SRC", "/", "PROG.SRC"},   // the root, not an empty folder
        {"PROG.SRC", ".", "PROG.SRC"},    // no folder: the current one
        {"/w/d/", "/w/d", ""},            // a trailing '/' names no file
        {"", ".", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dir_of(c.path), c.dir) << c.path;
        EXPECT_EQ(name_of(c.path), c.name) << c.path;
    }
}

TEST(Upper, OnlyTheLettersAToZChange) {
    EXPECT_EQ(to_upper("prog.src"), "PROG.SRC");
    // Bytes of a code page's upper half and signs stay as they are.
    EXPECT_EQ(to_upper("\x82t\xe9{z}~`@["), "\x82T\xe9{Z}~`@[");
    EXPECT_EQ(upper('q'), 'Q');
    EXPECT_EQ(upper(int('q')), int('Q'));
    EXPECT_EQ(upper(0x4800), 0x4800); // a key without character is no letter
}

TEST(ScanCfg, FieldsInOrderUntilTheFirstThatDoesNotFit) {
    const std::string long_word(70, 'W');
    const std::string long_path = "C:\\" + std::string(85, 'P');
    struct Case {
        std::string text;
        int got;
        char digit;
        int port, baud, rows;
        std::string path;
    } cases[] = {
        {"2 1 9600 25 C:\\WORK\\PROG.SRC\r\n", 5, '2', 1, 9600, 25, "C:\\WORK\\PROG.SRC"},
        {"\r\n  3\t2\n19200\n\n43 D:\\X.SRC", 5, '3', 2, 19200, 43, "D:\\X.SRC"},  // any white space
        {"2 2 FAST 43 D:\\X.SRC", 2, '2', 2, 0, 0, ""},                        // stops at FAST
        {"4", 1, '4', 0, 0, 0, ""},
        {"", 0, 0, 0, 0, 0, ""},
        {" \r\n\t", 0, 0, 0, 0, 0, ""},
        {"1 -2 +300 50 P", 5, '1', -2, 300, 50, "P"},
        {long_word + " 2 4800 25 A:\\P.SRC", 5, 'W', 2, 4800, 25, "A:\\P.SRC"},  // a word of up to 80
        {"1 1 9600 25 " + long_path, 5, '1', 1, 9600, 25, long_path.substr(0, 80)},
        {std::string("1 2\0 3 4 P", 10), 2, '1', 2, 0, 0, ""},                  // the text ends at a NUL
    };
    for (const Case& c : cases) {
        CfgFields f = scan_cfg(c.text);
        EXPECT_EQ(f.got, c.got) << c.text;
        EXPECT_EQ(f.digit, c.digit) << c.text;
        EXPECT_EQ(f.port, c.port) << c.text;
        EXPECT_EQ(f.baud, c.baud) << c.text;
        EXPECT_EQ(f.rows, c.rows) << c.text;
        EXPECT_EQ(f.path, c.path) << c.text;
    }
}

// The bound counts characters as text mode delivers them (a CR LF is one),
// and a file that holds more says so with what fits.
TEST(DosFileReadRest, AtMostTheBoundAndWhetherMoreWasThere) {
    test::TempDir d{"readrest"};
    struct Case {
        const char* what;
        std::string bytes;
        size_t max;
        bool whole;
        std::string text;
    } cases[] = {
        {"shorter", "ab\r\ncd", 10, true, "ab\ncd"},
        {"exactly the bound", "ab\r\ncd", 5, true, "ab\ncd"},
        {"one more", "ab\r\ncde", 5, false, "ab\ncd"},
        {"Ctrl+Z ends the text", std::string("ab\x1a" "cd"), 2, true, "ab"},
        {"empty, bound 0", "", 0, true, ""},
        {"larger than a read", std::string(10000, 'x'), 9999, false, std::string(9999, 'x')},
        {"larger than a read, whole", std::string(10000, 'x'), 10000, true, std::string(10000, 'x')},
    };
    for (const Case& c : cases) {
        d.write("F.TXT", c.bytes);
        DosFile f;
        ASSERT_TRUE(f.open(d / "F.TXT", "rt")) << c.what;
        std::string out = "kept:";
        EXPECT_EQ(f.read_rest(out, c.max), c.whole) << c.what;
        EXPECT_EQ(out, "kept:" + c.text) << c.what;
    }
}

// Images are bounded; a source to translate may have any size.
TEST(ReadInputFile, TheImageBoundAndNone) {
    test::TempDir d{"inputfile"};
    std::string big = d / "BIG.ASM";
    d.write("BIG.ASM", "");
    ASSERT_EQ(::truncate(big.c_str(), off_t(max_input_bytes) + 1), 0);
    std::string text, why;
    EXPECT_EQ(read_input_file(big, text, why), InputRead::too_large);
    EXPECT_EQ(why, "is larger than 16 MB");
    EXPECT_EQ(read_input_file(big, text, why, InputLimit::none), InputRead::done);
    EXPECT_EQ(text.size(), max_input_bytes + 1);

    d.write("S.ASM", std::string("LDAA #1\r\n\0\x1a", 11));
    EXPECT_EQ(read_input_file(d / "S.ASM", text, why, InputLimit::none), InputRead::done);
    EXPECT_EQ(text, std::string("LDAA #1\r\n\0\x1a", 11)); // bytes as they are
    EXPECT_EQ(read_input_file(d.path(), text, why, InputLimit::none), InputRead::not_regular);
    EXPECT_EQ(read_input_file(d / "NONE", text, why, InputLimit::none), InputRead::cannot_open);
}

TEST(NextWord, WordsBetweenAnyWhiteSpace) {
    const char bytes[] = "\r\n C:\\A.SRC\tb.src\v\fX\0Y \n";
    const std::string text(bytes, sizeof bytes - 1);
    std::vector<std::string> words;
    size_t at = 0;
    for (std::string_view w; !(w = next_word(text, at)).empty();) words.emplace_back(w);
    // A NUL is part of a word, as a scan of the bytes would take it.
    EXPECT_EQ(words, (std::vector<std::string>{"C:\\A.SRC", "b.src", std::string("X\0Y", 3)}));
    EXPECT_EQ(at, text.size());
}

// A program that also takes host files runs as a modular function only for
// the shell's exact form; anything else is a command line of files.
TEST(ModularArgs, OnlyTheShellsFourArguments) {
    struct Case { std::vector<std::string> pos; bool modular; } cases[] = {
        {{"C:\\P.SRC", "SRCIMP", "25", "1"}, true},
        {{"C:\\P.SRC", "SRCIMP", "43", "0"}, true},
        {{"C:\\P.SRC", "SRCIMP", "50", "1"}, true},
        {{"a.asm", "b.src", "24", "1"}, false},  // rows the shell never gives
        {{"a.asm", "b.src", "25", "2"}, false},  // no beep switch
        {{"a.asm", "b.src", "25"}, false},
        {{"a.asm", "b.src", "25", "1", "x"}, false},
        {{}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(modular_args(c.pos), c.modular) << c.pos.size();
}

} // namespace
} // namespace kvt
