// Whole runs of the assembler: the programs of cases/programs.txt with their
// exit status, object file, error list, listing and screen; and the driver's
// own behaviour (command line, files beside the source, line ends).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dospath.h"
#include "tests/asm/asm_harness.h"

namespace kvt::asm11::test {
namespace {

struct ProgramCase {
    int lineno = 0;
    std::string name;
    std::string source;                  // CR LF line ends
    std::optional<int> rc;
    std::optional<std::string> obj;      // hex of the whole file
    bool noobj = false;
    std::optional<std::string> errf;     // expected error list (CR LF)
    std::optional<std::string> lst;      // expected listing (CR LF)
    std::vector<std::string> screen;     // texts some screen row holds
};

std::vector<ProgramCase> load_programs() {
    std::ifstream f(KVT_ASM_CASES "/programs.txt");
    std::vector<ProgramCase> out;
    std::string l;
    int n = 0;
    std::string* block = nullptr; // multi-line section being read
    bool in_source = false;
    while (std::getline(f, l)) {
        ++n;
        if (l.rfind("=== ", 0) == 0) {
            out.emplace_back();
            out.back().lineno = n;
            out.back().name = l.substr(4);
            in_source = true;
            block = nullptr;
            continue;
        }
        if (out.empty()) continue;
        ProgramCase& c = out.back();
        if (l.rfind("--- ", 0) == 0) {
            in_source = false;
            block = nullptr;
            std::string key = l.substr(4);
            if (key.rfind("rc ", 0) == 0) c.rc = std::stoi(key.substr(3));
            else if (key.rfind("obj ", 0) == 0) c.obj = key.substr(4);
            else if (key == "noobj") c.noobj = true;
            else if (key == "err") block = &c.errf.emplace();
            else if (key == "asm") block = &c.lst.emplace();
            else if (key.rfind("screen ", 0) == 0) c.screen.push_back(key.substr(7));
            continue;
        }
        if (in_source) {
            c.source += l + "\r\n";
        } else if (block && !l.empty()) {
            *block += l + "\r\n";
        }
    }
    // A source ends before the blank line that separates the cases.
    for (ProgramCase& c : out)
        while (c.source.size() >= 4 && c.source.compare(c.source.size() - 4, 4, "\r\n\r\n") == 0)
            c.source.resize(c.source.size() - 2);
    return out;
}

TEST(AsmPrograms, CasesFile) {
    std::vector<ProgramCase> cases = load_programs();
    ASSERT_FALSE(cases.empty());
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE("programs.txt:" + std::to_string(c.lineno) + " " + c.name);
        ProgramRun r = assemble_program(c.source);
        if (c.rc) {
            EXPECT_EQ(r.rc, *c.rc);
        }
        if (c.obj) {
            EXPECT_TRUE(r.has_obj);
            EXPECT_EQ(hex(r.obj), *c.obj);
        }
        if (c.noobj) {
            EXPECT_FALSE(r.has_obj);
        }
        if (c.errf) {
            EXPECT_TRUE(r.has_err);
            EXPECT_EQ(r.errf, *c.errf);
            EXPECT_EQ(r.rc, 2);
        } else {
            EXPECT_FALSE(r.has_err) << r.errf;
        }
        if (c.lst) {
            EXPECT_EQ(r.lst, *c.lst);
        }
        for (const std::string& s : c.screen) EXPECT_NE(r.screen.find(s), std::string::npos) << r.screen;
    }
}

TEST(AsmDriver, CommandLineWithoutFile) {
    Headless h;
    char prog[] = "CROSSASM", empty[] = "";
    char* argv1[] = {prog, nullptr};
    EXPECT_EQ(crossasm_main(1, argv1, h.con), 1);
    char* argv2[] = {prog, empty, nullptr};
    EXPECT_EQ(crossasm_main(2, argv2, h.con), 1);
    EXPECT_NE(h.video.dump().find("INVALID FILE SPECIFICATION"), std::string::npos);
}

// The outputs are written or deleted only when they are the assembler's own:
// no host file, or the name in capitals (and for the listing, a listing).
// Anything else stops the run before a byte is written.
TEST(AsmDriver, OutputNamesThatAreSomeoneElsesFileAreLeftAlone) {
    const std::string as11 = "\tldaa\t#1\n\tswi\n";
    const std::string listing = "0000 01          NOP\r\n";
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> files; // besides P.SRC
        int rc;
        const char* says;
    } cases[] = {
        {"as11_source_as_p_asm", {{"p.asm", as11}}, 1, " CAN'T CREATE P.ASM : NOT A LISTING"},
        {"non_listing_in_capitals", {{"P.ASM", as11}}, 1, " CAN'T CREATE P.ASM : NOT A LISTING"},
        {"listing_not_in_capitals", {{"p.asm", listing}}, 1, " CAN'T CREATE P.ASM : THE FILE IS p.asm, NOT IN CAPITALS"},
        {"object_not_in_capitals", {{"p.obj", "x"}}, 1, " CAN'T CREATE P.OBJ : THE FILE IS p.obj, NOT IN CAPITALS"},
        {"error_list_not_in_capitals", {{"P.err", "1 X\r\n"}}, 1, " CAN'T CREATE P.ERR : THE FILE IS P.err, NOT IN CAPITALS"},
        {"ambiguous_listing", {{"p.Asm", listing}, {"P.asm", listing}}, 1, " CAN'T CREATE P.ASM : AMBIGUOUS NAME (P.asm, p.Asm)"},
        {"earlier_run_in_capitals", {{"P.ASM", listing}, {"P.OBJ", "old"}, {"P.ERR", "1 X\r\n"}}, 0, "TOTAL ERRORS : 00"},
        {"empty_listing", {{"P.ASM", ""}}, 0, "TOTAL ERRORS : 00"},
        {"listing_cut_by_an_error", {{"P.ASM", "                * C\r\n0000"}}, 0, "TOTAL ERRORS : 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDrive d;
        d.write("P.SRC", " NOP\r\n END\r\n");
        for (const auto& [n, t] : c.files) d.write(n, t);
        Headless h;
        h.kbd.push(0x1C0D);
        char prog[] = "CROSSASM", name[] = "C:\\P.SRC";
        char* argv[] = {prog, name, nullptr};
        EXPECT_EQ(crossasm_main(2, argv, h.con), c.rc);
        EXPECT_NE(h.video.dump().find(c.says), std::string::npos) << h.video.dump();
        if (c.rc == 0) {
            EXPECT_EQ(d.read("P.ASM").substr(0, 5), "0000 ");
            EXPECT_FALSE(d.exists("P.ERR"));
            continue;
        }
        // Nothing written, nothing deleted, nothing made.
        for (const auto& [n, t] : c.files) EXPECT_EQ(d.read(n), t) << n;
        size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(d.root()); it != std::filesystem::directory_iterator(); ++it) ++n;
        EXPECT_EQ(n, c.files.size() + 1);
    }
}

// Names longer than 8.3 are refused, not cut to another file's name; a
// source name that matches two host names is refused naming both.
TEST(AsmDriver, SourceNamesThatWouldReachAnotherFile) {
    ScratchDrive d;
    d.write("VERYLONG.SRC", " NOP\r\n");
    d.write("Prog.src", " NOP\r\n");
    d.write("prog.SRC", " NOP\r\n");
    struct { const char* arg; const char* says; } cases[] = {
        {"C:\\verylongname.src", " INVALID FILE SPECIFICATION"},
        {"C:\\VERYLONG.SOURCE", " INVALID FILE SPECIFICATION"},
        {"C:\\PROG.SRC", " CAN'T OPEN PROG.SRC : AMBIGUOUS NAME (Prog.src, prog.SRC)"},
    };
    for (auto c : cases) {
        Headless h;
        std::string a = c.arg;
        char prog[] = "CROSSASM";
        char* argv[] = {prog, a.data(), nullptr};
        EXPECT_EQ(crossasm_main(2, argv, h.con), 1) << c.arg;
        EXPECT_NE(h.video.dump().find(c.says), std::string::npos) << h.video.dump();
    }
    EXPECT_FALSE(d.exists("VERYLONG.ASM"));
    EXPECT_FALSE(d.exists("PROG.ASM"));
}

// Line offsets are 32-bit: a source of 4 GB or more is refused at open.
TEST(AsmDriver, ASourceOf4GBOrMoreIsRefused) {
    ScratchDrive d;
    d.write("BIG.SRC", " NOP\r\n");
    std::filesystem::resize_file(d.host("BIG.SRC"), std::uintmax_t(1) << 32); // sparse
    Headless h;
    char prog[] = "CROSSASM", name[] = "C:\\BIG.SRC";
    char* argv[] = {prog, name, nullptr};
    EXPECT_EQ(crossasm_main(2, argv, h.con), 1);
    EXPECT_NE(h.video.dump().find(" BIG.SRC IS TOO LARGE (4 GB OR MORE)"), std::string::npos) << h.video.dump();
    EXPECT_FALSE(d.exists("BIG.ASM"));
}

TEST(AsmDriver, SourceThatCannotBeOpened) {
    ProgramRun r = assemble_program("", {"C:\\NONE.SRC"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.screen.find(" CAN'T OPEN NONE.SRC : FILE NOT FOUND"), std::string::npos) << r.screen;
}

TEST(AsmDriver, ADirectoryNamedAsTheSourceCannotBeOpened) {
    ScratchDrive d;
    std::filesystem::create_directory(d.host("PROG.SRC"));
    Headless h;
    char prog[] = "CROSSASM", name[] = "C:\\PROG.SRC";
    char* argv[] = {prog, name, nullptr};
    EXPECT_EQ(crossasm_main(2, argv, h.con), 1);
    EXPECT_NE(h.video.dump().find(" CAN'T OPEN PROG.SRC : IS A DIRECTORY"), std::string::npos) << h.video.dump();
    EXPECT_FALSE(d.exists("PROG.ASM"));
}

TEST(AsmDriver, NameWithoutExtensionOrPathIsASrcInTheCurrentDirectory) {
    ScratchDrive d;
    std::filesystem::create_directory(d.host("WORK"));
    d.write("WORK/PROG.SRC", " NOP\r\n END\r\n");
    std::filesystem::path cwd = std::filesystem::current_path();
    ASSERT_EQ(dos().chdir("C:\\WORK"), 0);
    Headless h;
    char prog[] = "CROSSASM", name[] = "prog";
    char* argv[] = {prog, name, nullptr};
    EXPECT_EQ(crossasm_main(2, argv, h.con), 0);
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(d.exists("WORK/PROG.ASM"));
    EXPECT_TRUE(d.exists("WORK/PROG.OBJ"));
    EXPECT_NE(h.video.dump().find("ASSEMBLE PROG.SRC PASS 1"), std::string::npos);
}

TEST(AsmDriver, ErrorsDeleteTheObjectACleanRunDeletesAnOldErrorList) {
    ScratchDrive d;
    auto run = [&](std::string_view src) {
        d.write("PROG.SRC", src);
        Headless h;
        h.kbd.push(0x1C0D);
        char prog[] = "CROSSASM", name[] = "C:\\PROG.SRC";
        char* argv[] = {prog, name, nullptr};
        return crossasm_main(2, argv, h.con);
    };
    EXPECT_EQ(run(" XYZ\r\n"), 2);
    EXPECT_TRUE(d.exists("PROG.ERR"));
    EXPECT_FALSE(d.exists("PROG.OBJ"));
    EXPECT_TRUE(d.exists("PROG.ASM"));
    EXPECT_EQ(run(" NOP\r\n END\r\n"), 0);
    EXPECT_FALSE(d.exists("PROG.ERR"));
    EXPECT_TRUE(d.exists("PROG.OBJ"));
}

// The outputs of an earlier run are written over in place: whatever that
// run left past the new end must be gone, with and without errors.
TEST(AsmDriver, TheOutputsOfALongerEarlierRunAreCutToTheNewRun) {
    std::string longer;
    for (int i = 0; i < 400; ++i) longer += " LDX #FWD\r\n FCB 1,2,3\r\n";
    longer += "FWD NOP\r\n END\r\n";
    struct Case {
        const char* name;
        std::string source;
        ProgramRun fresh;   // the same source assembled where no output was
    } cases[] = {
        {"clean", " ORG $F800\r\n FDB FWD,1\r\nFWD NOP\r\n END\r\n", {}},
        {"with an error", " NOP\r\n LDAA UNDEF\r\n NOP\r\n END\r\n", {}},
    };
    for (Case& c : cases) c.fresh = assemble_program(c.source);
    ScratchDrive d;
    auto run = [&](std::string_view src) {
        d.write("PROG.SRC", src);
        Headless h;
        h.kbd.push(0x1C0D);
        char prog[] = "CROSSASM", name[] = "C:\\PROG.SRC";
        char* argv[] = {prog, name, nullptr};
        return crossasm_main(2, argv, h.con);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(longer), 0);
        ASSERT_GT(d.read("PROG.ASM").size(), 10000u);
        EXPECT_EQ(run(c.source), c.fresh.rc);
        EXPECT_EQ(d.read("PROG.ASM"), c.fresh.lst);
        EXPECT_EQ(d.exists("PROG.OBJ"), c.fresh.has_obj);
        if (c.fresh.has_obj) {
            EXPECT_EQ(hex(d.read("PROG.OBJ")), hex(c.fresh.obj));
        }
    }
}

TEST(AsmDriver, ConfirmationWaitsForEnterAndBeepsAtOtherKeys) {
    ScratchDrive d;
    d.write("PROG.SRC", " XYZ\r\n");
    Headless h;
    h.kbd.push('a');
    h.kbd.push(0x011B); // Esc
    h.kbd.push(0x1C0D);
    char prog[] = "CROSSASM", name[] = "C:\\PROG.SRC", a2[] = "X", a3[] = "25", beep[] = "1";
    char* argv[] = {prog, name, a2, a3, beep, nullptr};
    EXPECT_EQ(crossasm_main(5, argv, h.con), 2);
    EXPECT_EQ(h.kbd.pending(), 0u);
    EXPECT_GE(h.video.bells(), 3);
    EXPECT_NE(h.video.dump().find("TOTAL ERRORS : 01  [CR] CONFIRM >:"), std::string::npos) << h.video.dump();
}

TEST(AsmDriver, BeepSwitchZeroSilencesTheConfirmation) {
    ScratchDrive d;
    d.write("PROG.SRC", " XYZ\r\n");
    Headless h;
    h.kbd.push('a');
    h.kbd.push(0x1C0D);
    char prog[] = "CROSSASM", name[] = "C:\\PROG.SRC", a2[] = "X", a3[] = "25", beep[] = "0";
    char* argv[] = {prog, name, a2, a3, beep, nullptr};
    EXPECT_EQ(crossasm_main(5, argv, h.con), 2);
    EXPECT_EQ(h.video.bells(), 0);
}

TEST(AsmDriver, AReadOnlySourceAssembles) {
    ScratchDrive d;
    d.write("PROG.SRC", " NOP\r\n END\r\n");
    std::filesystem::permissions(d.host("PROG.SRC"), std::filesystem::perms::owner_read);
    Headless h;
    char prog[] = "CROSSASM", name[] = "C:\\PROG.SRC";
    char* argv[] = {prog, name, nullptr};
    EXPECT_EQ(crossasm_main(2, argv, h.con), 0) << h.video.dump();
    EXPECT_TRUE(d.exists("PROG.OBJ"));
}

TEST(AsmDriver, ListingThatCannotBeCreated) {
    ScratchDrive d;
    d.write("PROG.SRC", " NOP\r\n");
    std::filesystem::create_directory(d.host("PROG.ASM"));
    Headless h;
    char prog[] = "CROSSASM", name[] = "C:\\PROG.SRC";
    char* argv[] = {prog, name, nullptr};
    EXPECT_EQ(crossasm_main(2, argv, h.con), 1);
    EXPECT_NE(h.video.dump().find(" CAN'T CREATE PROG.ASM : IS A DIRECTORY"), std::string::npos) << h.video.dump();
    EXPECT_FALSE(d.exists("PROG.OBJ"));
}

TEST(AsmDriver, ObjectThatCannotBeCreated) {
    ScratchDrive d;
    d.write("PROG.SRC", " NOP\r\n");
    std::filesystem::create_directory(d.host("PROG.OBJ"));
    Headless h;
    char prog[] = "CROSSASM", name[] = "C:\\PROG.SRC";
    char* argv[] = {prog, name, nullptr};
    EXPECT_EQ(crossasm_main(2, argv, h.con), 1);
    EXPECT_NE(h.video.dump().find(" CAN'T CREATE PROG.OBJ : IS A DIRECTORY"), std::string::npos) << h.video.dump();
    // A run that fails so leaves no file it created: no empty listing.
    EXPECT_FALSE(d.exists("PROG.ASM"));
    // The listing of an earlier run is left as it was.
    d.write("PROG.ASM", "0000 01          NOP\r\n");
    Headless h2;
    EXPECT_EQ(crossasm_main(2, argv, h2.con), 1);
    EXPECT_EQ(d.read("PROG.ASM"), "0000 01          NOP\r\n");
}

TEST(AsmDriver, AFullDiskIsADiskErrorNotACleanRun) {
    for (const char* out : {"PROG.ASM", "PROG.OBJ"}) {
        SCOPED_TRACE(out);
        ScratchDrive d;
        d.write("PROG.SRC", " NOP\r\n LDAA FWD\r\nFWD NOP\r\n END\r\n");
        std::filesystem::create_symlink("/dev/full", d.host(out));
        Headless h;
        h.kbd.push(0x1C0D);
        char prog[] = "CROSSASM", name[] = "C:\\PROG.SRC";
        char* argv[] = {prog, name, nullptr};
        EXPECT_EQ(crossasm_main(2, argv, h.con), 2);
        EXPECT_NE(h.video.dump().find("Disk error:"), std::string::npos) << h.video.dump();
        EXPECT_TRUE(d.exists("PROG.ERR"));
    }
}

TEST(AsmDriver, ANearlyFullDiskShowsTheErrorOfTheWriteThatFailed) {
    // The listing fits its stream buffer, so nothing reaches the disk before
    // the files are closed; the file size limit makes that last write fail.
    std::string src;
    for (int i = 0; i < 100; ++i) src += " NOP\r\n";
    src += " END\r\n";
    ScratchDrive d;
    d.write("PROG.SRC", src);
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldsig = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    lim.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    Headless h;
    h.kbd.push(0x1C0D);
    char prog[] = "CROSSASM", name[] = "C:\\PROG.SRC";
    char* argv[] = {prog, name, nullptr};
    int rc = crossasm_main(2, argv, h.con);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldsig);
    EXPECT_EQ(rc, 2);
    std::string screen = h.video.dump();
    EXPECT_NE(screen.find(std::string("Disk error:") + std::strerror(EFBIG)), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Success"), std::string::npos) << screen;
}

TEST(AsmDriver, ALineTooLongIsAnErrorAndNoneOfItsPiecesIsAssembled) {
    // 84 characters whose comment ends in " INX": read in pieces of 80, the
    // last piece would assemble as an INX of its own.
    std::string longl = " NOP";
    longl.append(76, ' ');
    longl += " INX";
    ASSERT_EQ(longl.size(), 84u);
    std::string tail = std::string(" NOP").append(76, ' ') + " XYZ"; // a piece that would be an error
    ProgramRun r = assemble_program(" NOP\r\n" + longl + "\r\n" + tail + "\r\n BAD\r\n END\r\n");
    EXPECT_EQ(r.rc, 2);
    EXPECT_FALSE(r.has_obj);
    // Entered at the offset of each long line; the line after them keeps its
    // exact offset.
    EXPECT_EQ(r.errf, "6 LINE TOO LONG ( > 80 CHARACTERS )\r\n92 LINE TOO LONG ( > 80 CHARACTERS )\r\n"
                      "178 UNKNOWN MNEMONIC\r\n");
    EXPECT_NE(r.screen.find(" assembler error : UNKNOWN MNEMONIC"), std::string::npos) << r.screen;

    // 80 characters are still a line.
    std::string l80 = std::string(" INX").append(75, ' ') + "z";
    ASSERT_EQ(l80.size(), 80u);
    ProgramRun ok = assemble_program(l80 + "\r\n END\r\n");
    EXPECT_EQ(ok.rc, 0) << ok.screen;
    EXPECT_EQ(hex(ok.obj), "05 00 00 00 08 00 00 01 00");
}

TEST(AsmDriver, ABlockOf65536BytesIsWrittenAsTwoEntries) {
    // 2048 lines of 16 words from $0000 fill all 64 KB; pc ends at $10000.
    std::string src;
    for (int i = 0; i < 2048; ++i) src += " FDB 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\r\n";
    for (const char* end : {" END\r\n", ""}) {
        SCOPED_TRACE(*end ? "with END" : "without END");
        ProgramRun r = assemble_program(src + end);
        ASSERT_EQ(r.rc, 0) << r.screen;
        ASSERT_EQ(r.obj.size(), 4u + 65536u + 8u);
        EXPECT_EQ(hex(r.obj.substr(0, 4)), "04 00 01 00");
        // ($0000, $FFFF bytes), then ($FFFF, 1 byte): every count matches its bytes.
        EXPECT_EQ(hex(r.obj.substr(4 + 65536)), "00 00 FF FF FF FF 01 00");
    }
    // A block of $FFFF bytes keeps its one entry.
    std::string less = src.substr(0, src.size() - std::string(" FDB 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\r\n").size());
    less += " FDB 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\r\n FCB 1\r\n END\r\n";
    ProgramRun r = assemble_program(less);
    ASSERT_EQ(r.rc, 0) << r.screen;
    EXPECT_EQ(hex(r.obj.substr(4 + 65535)), "00 00 FF FF");
}

TEST(AsmDriver, BareLineFeedsCountOneByteInTheOffsets) {
    ProgramRun r = assemble_program("A NOP\n LDAA UNDEF\n XYZ\n");
    // Pass 1 errors come first, then those of pass 2.
    EXPECT_EQ(r.errf, "18 UNKNOWN MNEMONIC\r\n6 UNKNOWN LABEL\r\n");
}

TEST(AsmDriver, PassTwoReachesLinesAcrossTheSourceBuffer) {
    // 2500 lines of about 40 bytes: the source takes several stream buffers,
    // so pass 2 goes back to the first and forward to lines in later ones.
    std::string src;
    const std::string pad(32, ' ');
    for (int i = 0; i < 2500; ++i) {
        if (i == 10) src += " FDB L1500\r\n";
        else if (i == 1010) src += " FDB L2000\r\n";
        else if (i == 2010) src += " FDB L2400\r\n";
        else if (i % 100 == 0) src.append("L").append(std::to_string(i)).append(" NOP" + pad + "x\r\n");
        else src += " NOP" + pad + "x\r\n";
    }
    ProgramRun r = assemble_program(src);
    ASSERT_EQ(r.rc, 0) << r.screen;
    // Every line is one byte but the FDB lines: line i is at address i plus
    // the FDBs before it; the object bytes start after the 4-byte header.
    auto word = [&](size_t at) { return hex(r.obj.substr(4 + at, 2)); };
    EXPECT_EQ(word(10), "05 DE");   // L1500 at 1502
    EXPECT_EQ(word(1011), "07 D2"); // L2000 at 2002
    EXPECT_EQ(word(2012), "09 63"); // L2400 at 2403
}

TEST(AsmDriver, LongLinesContinueInTheListing) {
    std::string comment = std::string("*").append(79, 'c');         // 80 characters
    std::string instr = std::string(" NOP").append(59, ' ').append("z"); // 64 characters
    ProgramRun r = assemble_program(comment + "\r\n" + instr + "\r\n END\r\n");
    ASSERT_EQ(r.rc, 0) << r.screen;
    std::string want = std::string(16, ' ') + comment.substr(0, 63) + "\r\n" + std::string(16, ' ') +
                       comment.substr(63) + "\r\n" + "0000 01" + std::string(9, ' ') + instr.substr(0, 63) +
                       "\r\n" + std::string(31, ' ') + "z\r\n" + "0001" + std::string(12, ' ') + " END\r\n";
    EXPECT_EQ(r.lst, want);
}

TEST(AsmDriver, ScreenShowsBothPassesTheErrorAndTheTotal) {
    ProgramRun r = assemble_program(" NOP\r\n LDAA UNDEF\r\n END\r\n");
    EXPECT_EQ(r.rc, 2);
    std::istringstream rows(r.screen);
    std::vector<std::string> v;
    for (std::string l; std::getline(rows, l);) v.push_back(l);
    // Pass 1 on row 1, pass 2 right below it (pass 1 found nothing), the
    // error of pass 2 below that, and the total below the error.
    ASSERT_GE(v.size(), 8u);
    EXPECT_EQ(v[0], "ASSEMBLE PROG.SRC PASS 1");
    EXPECT_EQ(v[1], "ASSEMBLE PROG.SRC PASS 2");
    EXPECT_EQ(v[2], " assembler error : UNKNOWN LABEL");
    EXPECT_EQ(v[3], " LDAA UNDEF");
    EXPECT_EQ(v[4], " TOTAL ERRORS : 01  [CR] CONFIRM >:");
}

} // namespace
} // namespace kvt::asm11::test
