// The instruction table and the name hash.
#include <gtest/gtest.h>

#include "asm/insttab.h"
#include "tests/asm/asm_harness.h"

namespace kvt::asm11::test {
namespace {

TEST(AsmHash, KnownValues) {
    struct { const char* name; int bucket; } rows[] = {
        {"LDAA", 16}, {"ORG", 85}, {"END", 201}, {"FCB", 68}, {"ldaa", 16}, {"Org", 85},
    };
    for (auto& r : rows) EXPECT_EQ(hash(r.name), r.bucket) << r.name;
}

TEST(AsmHash, TopBitNamesStayInRange) {
    // Eight characters shift the first one into the top nibble, which the
    // hash folds back; the bucket must still be 0..210.
    for (const char* n : {"ZZZZZZZZ", "........", "~~~~~~~~", "zzzzzzzz", "A.B.C.D."}) {
        int b = hash(n);
        EXPECT_GE(b, 0);
        EXPECT_LT(b, nbuckets);
    }
}

TEST(AsmTable, EveryRecordSitsInItsBucket) {
    for (int b = 0; b < nbuckets; ++b)
        for (int i = bucket_start[b]; i < bucket_start[b + 1]; ++i)
            EXPECT_EQ(hash(insttab[i].nm()), b) << insttab[i].nm();
}

TEST(AsmTable, LookupIgnoresCaseAndGivesBucketAndPlace) {
    Headless h;
    Asm s(h.con);
    int bucket = -1, place = -1;
    const inst_rec* r = get_inbr(s, "ldaa", &bucket, &place);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nm(), "LDAA");
    EXPECT_EQ(bucket, 16);
    EXPECT_EQ(&insttab[bucket_start[16] + place], r);
    EXPECT_EQ(get_inbr(s, "LDAAX"), nullptr);
    EXPECT_EQ(s.err, 1);
}

TEST(AsmTable, SynonymsShareOpcodes) {
    Headless h;
    Asm s(h.con);
    struct { const char* a; const char* b; } pairs[] = {
        {"ASLA", "LSLA"}, {"ASLB", "LSLB"}, {"ASL", "LSL"}, {"ASLD", "LSLD"}, {"BCC", "BHS"}, {"BCS", "BLO"},
    };
    for (auto& p : pairs) {
        const inst_rec* x = get_inbr(s, p.a);
        const inst_rec* y = get_inbr(s, p.b);
        ASSERT_TRUE(x && y);
        EXPECT_TRUE(x->flags == y->flags && x->imm == y->imm && x->dir == y->dir && x->idx == y->idx &&
                    x->ext == y->ext && x->inh == y->inh && x->rel == y->rel)
            << p.a << " " << p.b;
    }
}

TEST(AsmTable, XysuClassifiesRegisterLetters) {
    EXPECT_EQ(xysu('X'), 1);
    EXPECT_EQ(xysu('x'), 1);
    EXPECT_EQ(xysu('Y'), 2);
    EXPECT_EQ(xysu('y'), 2);
    for (char c : {'Z', 'S', '\0', ' ', '1'}) EXPECT_EQ(xysu(c), 255);
}

} // namespace
} // namespace kvt::asm11::test
