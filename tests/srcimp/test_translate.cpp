// The translation on small sources: what cannot be translated, and the
// report's listing of the rewrites.
#include <gtest/gtest.h>

#include <algorithm>

#include "srcimp/srcimp.h"

namespace kvt::srcimp::test {
namespace {

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& l : v) s += l + "\n";
    return s;
}

// Sources that must be refused: the line and a word of the message.
struct ErrorCase {
    const char* what;
    const char* source;
    int line;
    const char* message;
};
const ErrorCase error_cases[] = {
    {"macro", " ORG $100\nDELAY MACRO\n LDX #\\1\n ENDM\n", 2, "MACROS"},
    {"conditional", "DEBUG EQU 1\n IFNE DEBUG\n NOP\n ENDIF\n", 2, "CONDITIONAL"},
    {"include", " ORG $100\n INCLUDE regs.asm\n NOP\n", 2, "INCLUDED"},
    {"hash include", "#include \"regs.inc\"\n NOP\n", 1, "INCLUDED"},
    {"undefined label", " ORG $100\n LDAA NOWHERE*2\n", 2, "UNDEFINED LABEL NOWHERE"},
    {"circular equ", "A EQU B+1\nB EQU A+1\n NOP\n", 1, "CIRCULAR"},
    {"org of a later label", " ORG START\nSTART NOP\n", 1, "LABEL START DEFINED LATER"},
    {"org of a label defined nowhere", " ORG START\n NOP\n", 1, "UNDEFINED LABEL START"},
    {"rmb of a label defined nowhere", " RMB SIZE\n", 1, "UNDEFINED LABEL SIZE"},
    {"equ of a label defined nowhere", "A EQU NOWHERE+1\n NOP\n", 1, "UNDEFINED LABEL NOWHERE"},
    {"equ through an undefined one", "B EQU A\nA EQU NOWHERE+1\n", 1, "VALUE OF B NEEDS UNDEFINED LABEL NOWHERE"},
    {"two spellings and a third used", "abc EQU 1\nABC EQU 2\n LDAA #Abc\n", 3, "UNDEFINED LABEL Abc"},
    {"test is not an as11 mnemonic", " TEST\n", 1, "UNKNOWN MNEMONIC TEST"},
    {"eleven parentheses", " LDAA #((((((((((((1)))))))))))\n", 1, "NESTED MORE THAN 10 DEEP"},
    {"a right parenthesis too many", " LDAA #1)\n", 1, "UNBALANCED )"},
    {"index register missing after the blank", " LDAB 0, \n", 1, "INVALID INDEX REGISTER"},
    {"lines after end still assembled", " NOP\n END\n junk here\n", 3, "UNKNOWN MNEMONIC junk"},
    {"division by zero", " LDAA #4/0\n", 1, "DIVISION BY ZERO"},
    {"unknown mnemonic", " ORG $100\n LDAX #1\n", 2, "UNKNOWN MNEMONIC LDAX"},
    {"duplicate label", "X1 NOP\nX1 NOP\n", 2, "DUPLICATE LABEL X1"},
    {"branch too far", "B1 BRA B2\n RMB 200\nB2 NOP\n", 1, "BRANCH OUT OF RANGE"},
    {"byte overflow", " LDAA #$123\n", 1, "OUT OF RANGE"},
    {"bad constant", " LDAA #$1G\n", 1, "INVALID CONSTANT"},
    {"immediate store", " STAA #1\n", 1, "NO IMMEDIATE MODE"},
    {"bit part missing", " BSET $10\n", 1, "MISSING PART"},
    {"unbalanced", " LDAA #(1+2\n", 1, "MISSING )"},
    {"fcc unclosed", " FCC /AB\n", 1, "MISSING CLOSING DELIMITER"},
    {"label on org", "TOP ORG $100\n NOP\n", 1, "LABEL ON AN ORG LINE"},
    {"pc overflow", " ORG $FFFF\n FDB 1\n", 2, "PROGRAM COUNTER OVERFLOW"},
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.what; }

class Errors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, AreReportedWithTheirLineAndNothingIsWritten) {
    const ErrorCase& c = GetParam();
    Result r = translate(c.source);
    ASSERT_FALSE(r.errors.empty()) << join(r.out);
    EXPECT_TRUE(r.out.empty());
    bool found = std::any_of(r.errors.begin(), r.errors.end(), [&](const Problem& p) {
        return p.line == c.line && p.text.find(c.message) != std::string::npos;
    });
    std::string all;
    for (const Problem& p : r.errors) all += std::to_string(p.line) + ": " + p.text + "\n";
    EXPECT_TRUE(found) << all;
}

INSTANTIATE_TEST_SUITE_P(Sources, Errors, ::testing::ValuesIn(error_cases),
                         [](const ::testing::TestParamInfo<ErrorCase>& i) {
                             std::string n = i.param.what;
                             std::replace(n.begin(), n.end(), ' ', '_');
                             return n;
                         });

// Each kind of rewrite on the line where it happens, as the report lists it.
TEST(Report, ListsEveryRewriteWithItsLine) {
    const char* src =
        "; header\n"                          // 1 semicolon comment
        "\n"                                  // 2 blank
        " OPT l\n"                            // 3 dropped
        "my_var EQU $10\n"                    // 4 renamed
        " ORG $100\n"                         // 5
        "go: LDAA my_var\n"                   // 6 colon, direct
        " LDAA 3,X\n"                         // 7 indexed
        " LDAA >$10\n"                        // 8 extended forced
        " CMPA #'A'\n"                        // 9 closing quote
        " FCB 1,2 two\n"                      // 10 comment blanks
        " DB 1\n"                             // 11 db
        " FCB #2\n"                           // 12 hash
        " BSZ 2\n"                            // 13 zero fill
        " FILL 1,2\n"                         // 14 fill
        " LDAA #!10\n"                        // 15 constant
        " LDAA #2*3\n"                        // 16 folded
        "E1 EQU E2\n"                         // 17 equ value
        "E2 EQU 5\n"                          // 18
        "alone\n"                             // 19 label only
        " RMB E2+1\n"                         // 20 rmb value
        " ORG $200+E2\n";                     // 21 org value; 22 end added
    Result r = translate(src);
    ASSERT_TRUE(r.errors.empty()) << r.errors[0].text;
    const std::pair<int, Fix> expect[] = {
        {1, Fix::semicolon_comment}, {2, Fix::blank_line},   {3, Fix::dropped},       {4, Fix::label_renamed},
        {6, Fix::label_colon},       {6, Fix::direct_mode},  {7, Fix::indexed_mode},  {8, Fix::extended_forced},
        {9, Fix::closing_quote},     {10, Fix::comment_blanks}, {11, Fix::db_dw},     {12, Fix::list_hash},
        {13, Fix::zero_fill},        {14, Fix::fill_data},   {15, Fix::constant_base}, {16, Fix::folded},
        {17, Fix::equ_value},        {19, Fix::label_only},  {20, Fix::rmb_value},    {21, Fix::org_value},
        {22, Fix::end_added},
    };
    for (auto [line, fix] : expect) {
        bool found = std::any_of(r.rewrites.begin(), r.rewrites.end(),
                                 [&](const Rewrite& w) { return w.line == line && w.fix == fix; });
        EXPECT_TRUE(found) << "line " << line << ": " << fix_text(fix);
    }
    std::string rep = report_text(r, "in.asm", "IN.SRC");
    EXPECT_NE(rep.find("    6  DIRECT ADDRESS MARKED WITH <: LDAA my_var\r\n"), std::string::npos) << rep;
    EXPECT_NE(rep.find("    4  my_var -> myvar\r\n"), std::string::npos) << rep;
    EXPECT_NE(rep.find("   17  EQU OF A LABEL DEFINED LATER: VALUE PUT IN: E2 = $0005\r\n"), std::string::npos) << rep;
    EXPECT_EQ(join(r.out),
              "* header\n*\n* OPT l\nmyvar    EQU   $10\n         ORG   $100\ngo       LDAA  <myvar\n"
              "         LDAA  <3,X\n         LDAA  $10\n         CMPA  #'A\n         FCB   1,2  two\n"
              "         FCB   1\n         FCB   2\n         FCB   0,0\n         FCB   1,1\n         LDAA  #10\n"
              "         LDAA  #$06\nE1       EQU   $0005\nE2       EQU   5\nalone    EQU   *\n         RMB   6\n"
              "         ORG   $0205\n         END\n");
}

// Small sources and the exact .SRC lines they give (END added unless the
// source has one).
struct LinesCase {
    const char* what;
    const char* source;
    const char* out;
};
const LinesCase lines_cases[] = {
    {"space and comma constants", " LDAA #' \n FCB ',,',',''\n", "         LDAA  #32\n         FCB   44,44,39\n"},
    {"tab before a list comment", " FCB 1,2\tone\n", "         FCB   1,2  one\n"},
    {"fcc with a tab", " FCC /A\tB/\n", "         FCB   65,9,66\n"},
    {"fcc holding every delimiter", " FCC x/\"'|!#:=x\n", "         FCB   47,34,39,124,33,35,58,61\n"},
    {"fcc holding a slash", " FCC 'a/b'\n", "         FCC   \"a/b\"\n"},
    {"empty fcc with a label", "E FCC //\n", "E        EQU   *\n"},
    {"bsz 0 without a label", " BSZ 0\n NOP\n", "         NOP\n"},
    {"lines after end", " NOP\n END\n NOP\n* note\n", "         NOP\n* END\n         NOP\n* note\n         END\n"},
    {"labelled end before the last line", "L1 END x\nL2 NOP\n END\n", "L1       EQU   *\nL2       NOP\n         END\n"},
    {"two ends", " END\n NOP\n END\n NOP\n", "* END\n         NOP\n* END\n         NOP\n         END\n"},
    {"aliases", " LDA #1\n LDB #2\n STA $10\n STB 0,X\n ORA #3\n ORB #4\n LDAD #5\n STAD $1000\n"
                " CMPD #6\n CMPX #7\n CMPY 1,Y\n",
     "         LDAA  #1\n         LDAB  #2\n         STAA  <$10\n         STAB  <0,X\n         ORAA  #3\n"
     "         ORAB  #4\n         LDD   #5\n         STD   $1000\n         CPD   #6\n         CPX   #7\n"
     "         CPY   <1,Y\n"},
    {"blanks after commas", " FCB 0, 1,  5\n FDB 1,\t2 two\n", "         FCB   0,1,5\n         FDB   1,2  two\n"},
    {"blank before the index register", " LDAB 0, X\n STAA 3,  y  store\n", "         LDAB  <0,X\n         STAA  <3,Y  store\n"},
    {"shifts end the operand", "HI EQU $20\n LDAA #HI<<2\n LDAB #HI>>1 half\n",
     "HI       EQU   $20\n         LDAA  #HI  <<2\n         LDAB  #HI  >>1 half\n"},
    {"hash inside an expression", "L EQU 2\n LDAA #L+#1\n FCB L+#3\n", "L        EQU   2\n         LDAA  #L+1\n         FCB   L+3\n"},
    {"as11 readings", " LDAA #!10\n LDAA #~$F0\n LDAA #2*(3+4)\n LDAA #&10\n LDAA #1+ 2\n FCB 1,,2\n",
     "         LDAA  #10\n         LDAA  #$0F\n         LDAA  #$0E\n         LDAA  #$00\n         LDAA  #1+2\n"
     "         FCB   1,0,2\n"},
    {"fcc with more after it", " FCC \"AB\",0\n", "         FCC   /AB/  ,0\n"},
    {"data values cut as as11 cuts them", " FCB $123,-257,'A'\n FDB $12345\n",
     "         FCB   $23,$FF,'A\n         FDB   $2345\n"},
    {"the 1.2 directives", " DC.B 1,2\n DC.W 3\n DS.B 2\n DS.W 2\n RMW 1\n PAG\n",
     "         FCB   1,2\n         FDB   3\n         RMB   2\n         RMB   2\n         RMB   1\n* PAG\n"},
    {"bit instruction mask read as as11 reads it", " BSET $10,#1<<2 set\n", "         BSET  $10,#1  <<2 set\n"},
    {"semicolon right after a mnemonic", " NOP;comment\n", "         NOP  ;comment\n"},
    {"semicolon comments and colons", "loop: LDAA #1;count\nnext:;here\n BRA loop ; again\n",
     "loop     LDAA  #1  ;count\nnext     EQU   *  ;here\n         BRA   loop  ; again\n"},
    {"reference in another case", "Count EQU 5\n LDAA #COUNT\n LDAB count\n",
     "Count    EQU   5\n         LDAA  #Count\n         LDAB  <Count\n"},
    {"label on end", "L1 END\n", "L1       END\n"},
    {"dropped with a label", "T TTL hello\n", "T        EQU   *\n* T TTL hello\n"},
    {"inherent with a comment", " NOP  does nothing\n", "         NOP  does nothing\n"},
    {"comment after a colon label", "A: ;note\n", "A        EQU   *  ;note\n"},
    {"negative immediate", " LDAA #-1\n LDX #-2\n", "         LDAA  #-1\n         LDX   #-2\n"},
    {"negative equ", "M EQU 0-2\n LDAA #M\n", "M        EQU   0-2\n         LDAA  #M\n"},
    {"folded negative equ", "M EQU 2*-1\n", "M        EQU   -$0002\n"},
    {"five-digit hex and binary", " LDX #$01234\n LDX #%00000000000000001\n",
     "         LDX   #$1234\n         LDX   #$1\n"},
    {"constant above $FFFF folded", " LDX #$10000-1\n", "         LDX   #$FFFF\n"},
    {"forced direct on a later label", " LDAA <Z\nZ EQU 5\n", "         LDAA  <Z\nZ        EQU   5\n"},
    {"indexed without offset", " LDAA ,X\n", "         LDAA  <,X\n"},
    {"bit instruction, blanks between parts", " BCLR 4,Y $01 clear\n", "         BCLR  4,Y,#$01  clear\n"},
    {"comment line over 80", "* 1234567890123456789012345678901234567890123456789012345678901234567890 abcdefghijklm\n",
     "* 1234567890123456789012345678901234567890123456789012345678901234567890\n* abcdefghijklm\n"},
    {"operand too long for a line: folded",
     "a1 EQU 1\na2 EQU 0\na3 EQU 0\na4 EQU 0\na5 EQU 0\na6 EQU 0\na7 EQU 0\na8 EQU 0\na9 EQU 0\na10 EQU 0\n"
     "a11 EQU 0\na12 EQU 0\na13 EQU 0\na14 EQU 0\na15 EQU 0\na16 EQU 0\na17 EQU 0\na18 EQU 0\na19 EQU 0\na20 EQU 2\n"
     " LDAA #a1+a2+a3+a4+a5+a6+a7+a8+a9+a10+a11+a12+a13+a14+a15+a16+a17+a18+a19+a20\n",
     "a1       EQU   1\na2       EQU   0\na3       EQU   0\na4       EQU   0\na5       EQU   0\n"
     "a6       EQU   0\na7       EQU   0\na8       EQU   0\na9       EQU   0\na10      EQU   0\n"
     "a11      EQU   0\na12      EQU   0\na13      EQU   0\na14      EQU   0\na15      EQU   0\n"
     "a16      EQU   0\na17      EQU   0\na18      EQU   0\na19      EQU   0\na20      EQU   2\n"
     "         LDAA  #$03\n"},
    {"dos end of file", " NOP\n\x1a junk\n", "         NOP\n"},
};

void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.what; }

class Lines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(Lines, TranslateExactly) {
    const LinesCase& c = GetParam();
    Result r = translate(c.source);
    ASSERT_TRUE(r.errors.empty()) << r.errors[0].text;
    std::string want = c.out;
    if (want.find("END") == std::string::npos) want += "         END\n";
    EXPECT_EQ(join(r.out), want);
}

INSTANTIATE_TEST_SUITE_P(Sources, Lines, ::testing::ValuesIn(lines_cases),
                         [](const ::testing::TestParamInfo<LinesCase>& i) {
                             std::string n = i.param.what;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Names CROSSASM cannot take, and names that differ only in case, are
// renamed the same way at every use.
TEST(Labels, RenamedConsistently) {
    Result r = translate("abc EQU 1\nABC EQU 2\nAbc EQU 3\nsome_label_9 EQU 4\n"
                         " LDAA #abc+ABC+Abc+some_label_9\n");
    ASSERT_TRUE(r.errors.empty());
    ASSERT_EQ(r.renames.size(), 3u);
    EXPECT_EQ(r.renames[0].to, "ABC1");
    EXPECT_EQ(r.renames[1].to, "Abc2");
    EXPECT_EQ(r.renames[2].to, "somelabe");
    EXPECT_EQ(r.out[4], "         LDAA  #abc+ABC1+Abc2+somelabe");
}

// The forward-reference rule: an address known when pass 1 meets the line
// and below $100 is direct, otherwise extended, whatever it is in the end.
TEST(Modes, DirectOnlyWhenKnownInPassOne) {
    Result r = translate(" LDAA LATE\nEARLY EQU $20\n LDAA EARLY\n LDAA $100\nLATE EQU $30\n JMP $10\n");
    ASSERT_TRUE(r.errors.empty());
    EXPECT_EQ(r.out[0], "         LDAA  LATE");
    EXPECT_EQ(r.out[2], "         LDAA  <EARLY");
    EXPECT_EQ(r.out[3], "         LDAA  $100");
    EXPECT_EQ(r.out[5], "         JMP   $10"); // JMP has no direct mode
}

} // namespace
} // namespace kvt::srcimp::test

namespace kvt::srcimp::test {
namespace {

// Every error of a source is reported in one run: a label defined nowhere
// as well as the errors pass 1 finds on other lines, each on its line.
TEST(Errors, AllOfARunAreReportedTogether) {
    Result r = translate(" LDAX #1\n LDAA NOWHERE\n ORG LATER\nLATER NOP\n FCB 1,\n BSET $10\n");
    std::string all;
    for (const Problem& p : r.errors) all += std::to_string(p.line) + ": " + p.text + "\n";
    EXPECT_EQ(all, "1: UNKNOWN MNEMONIC LDAX\n2: UNDEFINED LABEL NOWHERE\n"
                   "3: VALUE NOT KNOWN WHERE IT STANDS (LABEL LATER DEFINED LATER)\n"
                   "6: MISSING PART IN BIT INSTRUCTION\n");
    EXPECT_TRUE(r.out.empty());
}

// Operands of any depth or length end in a value or an error, never in a
// crash: parentheses are bounded, unary signs are read one at a time.
TEST(Errors, DeepOperandsAreBounded) {
    Result deep = translate(" LDAA #" + std::string(100000, '(') + "1\n");
    ASSERT_EQ(deep.errors.size(), 1u);
    EXPECT_NE(deep.errors[0].text.find("NESTED MORE THAN 10 DEEP"), std::string::npos);
    Result ten = translate(" LDAA #" + std::string(10, '(') + "7" + std::string(10, ')') + "\n");
    ASSERT_TRUE(ten.errors.empty()) << ten.errors[0].text;
    EXPECT_EQ(ten.out[0], "         LDAA  #$07");
    Result signs = translate(" LDAA #" + std::string(1000000, '-') + "1\n");
    EXPECT_TRUE(signs.errors.empty());
    EXPECT_EQ(signs.out.size(), 2u);
}

// What the report says of the dialect's own readings, line by line.
TEST(Report, NamesWhatTheFreewareAssemblerReadsItsOwnWay) {
    const char* src =
        "HI EQU $20\n"             // 1
        " LDAA #HI<<2\n"           // 2 ignored
        " LDA #1\n"                // 3 alias
        " LDAB 0, X\n"             // 4 blank before the register
        " FCB 1, 2\n"              // 5 blank after a comma
        " LDAA #hi\n"              // 6 case reference
        " END\n"                   // 7 moved
        " LDAA #(1+2)\n"           // 8 classic differs
        " LDAA #&1\n"              // 9 missing term
        " LDAA #HI+#1\n";          // 10 # dropped
    Result r = translate(src);
    ASSERT_TRUE(r.errors.empty()) << r.errors[0].text;
    const std::pair<int, Fix> expect[] = {
        {2, Fix::ignored},       {3, Fix::alias},          {4, Fix::index_blank},     {5, Fix::blank_dropped},
        {6, Fix::case_reference}, {7, Fix::end_moved},     {8, Fix::classic_differs}, {9, Fix::missing_term},
        {10, Fix::hash_dropped},
    };
    for (auto [line, fix] : expect) {
        bool found = std::any_of(r.rewrites.begin(), r.rewrites.end(),
                                 [&](const Rewrite& w) { return w.line == line && w.fix == fix; });
        EXPECT_TRUE(found) << "line " << line << ": " << fix_text(fix);
    }
    EXPECT_FALSE(std::any_of(r.rewrites.begin(), r.rewrites.end(),
                             [](const Rewrite& w) { return w.fix == Fix::end_added; }));
    std::string rep = report_text(r, "in.asm", "IN.SRC");
    EXPECT_NE(rep.find("    2  AS11 DOES NOT READ THIS: KEPT AS A COMMENT: <<2\r\n"), std::string::npos) << rep;
    EXPECT_NE(rep.find("    6  LABEL TAKEN FROM A DEFINITION IN OTHER CASE: hi -> HI\r\n"), std::string::npos) << rep;
    EXPECT_NE(rep.find("    3  MNEMONIC WRITTEN AS CROSSASM'S: LDA -> LDAA\r\n"), std::string::npos) << rep;
    EXPECT_NE(rep.find("    8  AS11 CLASSIC READS IT OTHERWISE: IT KNOWS NO PARENTHESES\r\n"),
              std::string::npos)
        << rep;
    EXPECT_EQ(r.out.back(), "         END");
}

} // namespace
} // namespace kvt::srcimp::test
