// Line store: loading with exact offsets, slides both ways, write-back with
// truncation, block flags, the reduced store and failing allocations.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "store_fixture.h"

using namespace kvt;
using namespace kvt::test;

namespace {

struct LoadCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> texts; // lines as loaded
    std::vector<int> les;           // their line-end sizes
    int eol;                        // line end given to new lines
};

} // namespace

TEST(LineStoreLoad, TextsOffsetsAndLineEnds) {
    const std::string l90(90, 'x');
    const std::string l80(80, 'y');
    const LoadCase cases[] = {
        {"crlf", "ab\r\ncde\r\n", {"ab", "cde"}, {2, 2}, 2},
        {"bare lf", "ab\ncde\n", {"ab", "cde"}, {1, 1}, 1},
        {"mixed", "ab\ncde\r\nf\n", {"ab", "cde", "f"}, {1, 2, 1}, 1},
        {"no final end", "ab\r\ncd", {"ab", "cd"}, {2, 0}, 2},
        {"long line", l90 + "\r\nz\r\n", {std::string(80, 'x'), "xxxxxxxxxx", "z"}, {0, 2, 2}, 2},
        {"exactly 80", l80 + "\r\nz\r\n", {l80, "z"}, {2, 2}, 2},
        {"tab", "a\tb\r\n", {"a b"}, {2}, 2},
        {"ctrl z", "ab\r\n\x1A" "junk\r\n", {"ab"}, {2}, 2},
        {"empty lines", "\r\n\r\nq\r\n", {"", "", "q"}, {2, 2, 2}, 2},
        {"bare cr kept", "a\rb\r\n", {"a\rb"}, {2}, 2},
    };
    for (const auto& c : cases) {
        TempDir d;
        put(d.host("F"), c.bytes);
        LineStore st(StoreKind::shell);
        open_store(st, d.host("F"), 5000, 0);
        auto w = window(st);
        ASSERT_EQ(w.size(), c.texts.size()) << c.name;
        uint32_t off = 0;
        for (size_t i = 0; i < w.size(); ++i) {
            EXPECT_EQ(w[i]->text, c.texts[i]) << c.name << " line " << i;
            EXPECT_EQ(w[i]->le, static_cast<unsigned>(c.les[i])) << c.name << " line " << i;
            EXPECT_EQ(w[i]->pos, off) << c.name << " line " << i;
            off += LineStore::size(w[i]);
        }
        EXPECT_EQ(st.pos2, off) << c.name;
        EXPECT_EQ(st.nbr, w.size()) << c.name;
        EXPECT_TRUE(st.root->sofile) << c.name;
        EXPECT_TRUE(w.back()->eofile) << c.name;
        EXPECT_EQ(st.eol, c.eol) << c.name;
    }
}

TEST(LineStoreLoad, EmptyFileLinksNothing) {
    TempDir d;
    put(d.host("E"), "");
    LineStore st(StoreKind::shell);
    open_store(st, d.host("E"), 5000, 1);
    EXPECT_EQ(st.root, nullptr);
    EXPECT_EQ(st.nbr, 0u);
    st.stream.seek(0);
    EXPECT_EQ(st.intext(nullptr, st.lnmax, nolimit), nullptr);
    // The shell's single empty line, typed into and written back.
    line* l = st.tree(nullptr, "", 0);
    ASSERT_NE(l, nullptr);
    l->sofile = l->eofile = 1;
    st.nbr = 1;
    ASSERT_TRUE(st.storetext(l, "NEW"));
    EXPECT_EQ(st.closetext(), 0);
    EXPECT_EQ(read_file(d.host("E")), "NEW\r\n");
}

TEST(LineStoreLoad, ExactlyLnmaxLinesFindsTheEndOnTheNextStep) {
    TempDir d;
    put(d.host("F"), numbered(10));
    LineStore st(StoreKind::viewer);
    open_store(st, d.host("F"), 10, 0);
    line* last = last_of(st);
    EXPECT_EQ(st.nbr, 10u);
    EXPECT_FALSE(last->eofile);
    EXPECT_EQ(st.pdls(last), nullptr);
    EXPECT_TRUE(last->eofile);
    EXPECT_STREQ(last->text, "L9...");
    EXPECT_EQ(last->pos, 63u);
}

TEST(LineStoreWriteBack, TabShowsAsASpaceAndStaysATabWhereTheTextDidNotChange) {
    TempDir d;
    put(d.host("T"), "a\tb\tc\r\nc\td\r\n");
    LineStore st(StoreKind::shell);
    open_store(st, d.host("T"), 5000, 1);
    EXPECT_STREQ(st.root->text, "a b c");
    ASSERT_TRUE(st.storetext(st.root, "a bXc")); // the second TAB typed over
    EXPECT_EQ(st.closetext(), 0);
    EXPECT_EQ(read_file(d.host("T")), "a\tbXc\r\nc\td\r\n");
}

// A full window of 5000 lines, one line among the first 2500 shortened, then
// a step past the end: from that line on everything is rewritten, the rest
// follows from TEMP2 and the file is cut at its new end.
TEST(LineStoreWriteBack, ChangedLineThenSlidePastTheEnd) {
    TempDir d;
    const int total = 7000;
    std::vector<std::string> model;
    for (int i = 0; i < total; ++i) model.push_back("LINE " + std::to_string(i) + " TEXT");
    std::string bytes;
    for (auto& t : model) bytes += t + "\r\n";
    put(d.host("BIG"), bytes);
    LineStore st(StoreKind::shell);
    open_store(st, d.host("BIG"), 5000, 1);
    ASSERT_EQ(st.nbr, 5000u);
    line* l = st.root;
    for (int i = 0; i < 1234; ++i) l = l->next;
    ASSERT_TRUE(st.storetext(l, "X"));
    model[1234] = "X";
    line* last = last_of(st);
    line* n = st.pdls(last);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->text, "LINE 5000 TEXT");
    EXPECT_EQ(st.nbr, 4500u); // 2500 kept, the last 2000 of the file loaded
    EXPECT_EQ(temp2_files(d.path()), std::vector<std::string>{});
    std::string want;
    for (auto& t : model) want += t + "\r\n";
    EXPECT_EQ(read_file(d.host("BIG")), want); // shorter: truncated at the new end
    // Every line in memory sits at its offset in the rewritten file.
    for (line* q = st.root; q; q = q->next)
        ASSERT_EQ(want.compare(q->pos, std::strlen(q->text), q->text), 0) << q->text;
    EXPECT_EQ(st.closetext(), 0);
    EXPECT_EQ(read_file(d.host("BIG")), want);
}

// A line of the kept half is changed, then the window slides back: the
// evicted back half must land at the moved offsets.
TEST(LineStoreWriteBack, BackwardSlideAfterAChangeInTheKeptPart) {
    TempDir d;
    put(d.host("F"), numbered(40));
    LineStore st(StoreKind::shell);
    open_store(st, d.host("F"), 10, 1);
    line* l = last_of(st);
    for (int i = 0; i < 15; ++i) l = st.pdls(l); // window now holds lines 10..19 or so
    ASSERT_NE(l, nullptr);
    line* r = st.root;
    ASSERT_TRUE(st.storetext(r, std::string(30, 'W')));
    std::string want = numbered(40);
    size_t at = r->pos;
    want.replace(at, 5, std::string(30, 'W'));
    line* p = st.pdlp(st.root);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(st.closetext(), 0);
    EXPECT_EQ(read_file(d.host("F")), want);
}

TEST(LineStoreSlide, PdlpAfterTwoForwardSlidesReloadsTheLinesBetween) {
    TempDir d;
    put(d.host("F"), numbered(100));
    LineStore st(StoreKind::viewer);
    open_store(st, d.host("F"), 20, 0);
    line* l = last_of(st);
    ASSERT_NE(st.pdls(l), nullptr); // first slide: window starts at line 10
    uint32_t first_start = st.root->pos;
    l = last_of(st);
    ASSERT_NE(st.pdls(l), nullptr); // second slide: window starts at line 20
    ASSERT_NE(st.org, nullptr);
    ASSERT_NE(st.org->prev, nullptr);
    EXPECT_EQ(st.org->posn_1, first_start);
    EXPECT_EQ(st.org->prev->prev, nullptr);
    line* root = st.root;
    EXPECT_STREQ(root->text, "L20..");
    line* p = st.pdlp(root);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->text, "L19..");
    EXPECT_STREQ(st.root->text, "L10..");     // exactly the lines from the previous start
    EXPECT_EQ(st.root->pos, first_start);
    EXPECT_EQ(st.org->prev, nullptr);         // one record popped
    EXPECT_FALSE(st.root->sofile);
    uint32_t off = st.root->pos;
    for (line* q = st.root; q; q = q->next) {
        EXPECT_EQ(q->pos, off);
        off += LineStore::size(q);
    }
    EXPECT_EQ(st.pos2, off);
    EXPECT_EQ(st.stream.tell(), off);
    // Back at the start of the file.
    line* top = st.pdlp(st.root);
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(st.root->sofile);
    EXPECT_EQ(st.org, nullptr);
    EXPECT_EQ(st.pdlp(st.root), nullptr);
}

TEST(LineStoreBlock, LinesLoadedInsideTheBoundsAreFlagged) {
    TempDir d;
    put(d.host("F"), numbered(30)); // 7 bytes a line
    struct { uint32_t start, end; int first, last; } cases[] = {
        {14, 35, 2, 4},       // lines 2..4
        {0, 7, 0, 0},         // the first line alone
        {196, unset, 28, 29}, // unset end: to the end of the file
        {unset, unset, -1, -1},
    };
    for (auto& c : cases) {
        LineStore st(StoreKind::shell);
        st.bkstart = c.start;
        st.bkend = c.end;
        open_store(st, d.host("F"), 5000, 1);
        int i = 0;
        for (line* l = st.root; l; l = l->next, ++i)
            EXPECT_EQ(l->block, (i >= c.first && i <= c.last) ? 1u : 0u) << c.start << " line " << i;
    }
    LineStore viewer(StoreKind::viewer); // only the shell marks blocks
    viewer.bkstart = 0;
    open_store(viewer, d.host("F"), 5000, 0);
    EXPECT_EQ(viewer.root->block, 0u);
}

TEST(LineStoreBlock, WriteBackMovesTheBoundsWithTheText) {
    TempDir d;
    put(d.host("F"), numbered(30));
    LineStore st(StoreKind::shell);
    st.bkstart = 70; // lines 10..12
    st.bkend = 91;
    open_store(st, d.host("F"), 5000, 1);
    ASSERT_TRUE(st.storetext(st.root->next, "LONGER LINE")); // +6 bytes before the block
    EXPECT_EQ(st.bkstart, 76u);
    EXPECT_EQ(st.bkend, 97u);
    st.stf(st.root);
    EXPECT_EQ(st.bkstart, 76u);
    EXPECT_EQ(st.bkend, 97u);
    int i = 0;
    for (line* l = st.root; l; l = l->next, ++i) EXPECT_EQ(l->block, (i >= 10 && i <= 12) ? 1u : 0u);
}

TEST(LineStoreReduced, ReadsFrontToBackInChunks) {
    TempDir d;
    put(d.host("S"), numbered(25));
    LineStore st(StoreKind::assembler);
    open_store(st, d.host("S"), 10, 0);
    int i = 0;
    uint32_t off = 0;
    for (line* l = st.root; l; l = st.pdls(l), ++i) {
        EXPECT_EQ(l->text, std::string("L") + std::to_string(i) + std::string(4 - std::to_string(i).size(), '.'));
        EXPECT_EQ(l->pos, off);
        off += 7;
        EXPECT_EQ(l->previous == nullptr, i % 10 == 0); // each chunk is a new list
    }
    EXPECT_EQ(i, 25);
    EXPECT_EQ(st.org, nullptr);
    EXPECT_EQ(st.pdlp(st.root), nullptr);
    line* r = st.stf(st.root);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->text, "L0...");
    EXPECT_TRUE(r->sofile);
    EXPECT_EQ(st.closetext(), 0);
}

TEST(LineStoreRelease, CloseAndQuitEmptyTheStore) {
    TempDir d;
    put(d.host("F"), numbered(50));
    LineStore st(StoreKind::printer);
    st.bkstart = 0;
    open_store(st, d.host("F"), 10, 0);
    st.pdls(last_of(st));
    int screen = 0;
    EXPECT_EQ(st.quitedit([&] { ++screen; }), 0);
    EXPECT_EQ(screen, 1);
    EXPECT_EQ(st.root, nullptr);
    EXPECT_EQ(st.org, nullptr);
    EXPECT_EQ(st.nbr, 0u);
    EXPECT_EQ(st.bkstart, unset);
    EXPECT_FALSE(st.stream.is_open());
    EXPECT_EQ(st.buff2, nullptr);
    EXPECT_EQ(read_file(d.host("F")), numbered(50)); // viewing writes nothing
}

// Failed allocations -------------------------------------------------------

TEST(LineStoreMemory, IntextPushesTheLineBackWhenMemoryRunsOut) {
    TempDir d;
    put(d.host("F"), numbered(20, 5, "\n") );
    LineStore st(StoreKind::viewer);
    st.allocleft = 7; // three lines of two blocks each, then the record of a fourth
    open_store(st, d.host("F"), 100, 0);
    EXPECT_EQ(st.nbr, 3u);
    line* last = last_of(st);
    EXPECT_FALSE(last->eofile);
    EXPECT_EQ(st.pos2, 18u);
    EXPECT_EQ(st.stream.tell(), 18);
    st.allocleft = -1;
    line* n = st.pdls(last);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->text, "L3..."); // the pushed-back line comes next
    EXPECT_EQ(n->pos, 18u);
}

TEST(LineStoreMemory, PdlsEvictsMoreUntilThePositionRecordFits) {
    TempDir d;
    put(d.host("F"), numbered(100));
    LineStore st(StoreKind::viewer);
    open_store(st, d.host("F"), 20, 0);
    line* last = last_of(st);
    st.allocleft = 0;
    st.allocfails = 2; // the record fails twice
    line* n = st.pdls(last);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->text, "L20..");
    EXPECT_STREQ(st.root->text, "L12..");   // half the window and two more lines evicted
    EXPECT_EQ(st.org->posn_1, 0u);
    EXPECT_EQ(st.nbr, 16u);                 // 8 kept, 8 loaded
    uint32_t off = st.root->pos;
    for (line* q = st.root; q; q = q->next) {
        EXPECT_EQ(q->pos, off);
        off += LineStore::size(q);
    }
}

TEST(LineStoreMemory, PdlpEvictsMoreAndGoesOnLoading) {
    TempDir d;
    put(d.host("F"), numbered(100));
    LineStore st(StoreKind::viewer);
    open_store(st, d.host("F"), 20, 0);
    ASSERT_NE(st.pdls(last_of(st)), nullptr);
    ASSERT_NE(st.pdls(last_of(st)), nullptr); // window 20..39
    line* r = st.root;
    st.allocleft = 6; // three lines load, then one failure
    st.allocfails = 1;
    line* p = st.pdlp(r);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->text, "L19..");
    EXPECT_STREQ(st.root->text, "L10..");
    int i = 10;
    for (line* q = st.root; q; q = q->next, ++i) {
        ASSERT_EQ(q->pos, static_cast<uint32_t>(7 * i));
        ASSERT_EQ(std::string(q->text).substr(0, 3), "L" + std::to_string(i));
    }
    EXPECT_EQ(st.stream.tell(), 7 * i);
    EXPECT_EQ(st.pos2, static_cast<uint32_t>(7 * i));
    EXPECT_STREQ(last_of(st)->text, "L26.."); // 11 + 2 more lines evicted from the end
}

// linein through stream buffers of any size: CR LF pairs, TABs and full
// pieces split across refills read the same as through a large buffer.
TEST(LineStoreLoad, LineinIsTheSameForAnyBufferSize) {
    TempDir d;
    std::string bytes = "ab\tc\r\n\r\n" + std::string(80, 'p') + "\r\n" + std::string(83, 'q') +
                        "\nr\rs\r\n" + std::string(80, 't') + "u\r\nend";
    put(d.host("F"), bytes);
    auto lines = [&](size_t bs) {
        DosFile f;
        std::vector<char> buf(bs);
        EXPECT_TRUE(f.open(d.host("F"), "rt", buf.data(), bs));
        std::vector<std::pair<std::string, int>> out;
        char text[83];
        int le;
        long long at = 0;
        while (linein(text, 81, f, &le)) {
            out.emplace_back(text, le);
            at += static_cast<long long>(std::strlen(text)) + le;
            EXPECT_EQ(f.tell(), at) << "buffer " << bs;
        }
        return out;
    };
    auto want = lines(16384);
    ASSERT_EQ(want.size(), 9u);
    EXPECT_EQ(want[0], std::make_pair(std::string("ab c"), 2));
    EXPECT_EQ(want[2], std::make_pair(std::string(80, 'p'), 2));
    EXPECT_EQ(want[3], std::make_pair(std::string(80, 'q'), 0));
    EXPECT_EQ(want[5], std::make_pair(std::string("r\rs"), 2));
    EXPECT_EQ(want[4], std::make_pair(std::string("qqq"), 1));
    EXPECT_EQ(want[8], std::make_pair(std::string("end"), 0));
    for (size_t bs : {2u, 3u, 5u, 7u, 64u, 81u, 82u})
        EXPECT_EQ(lines(bs), want) << "buffer " << bs;
}
