// The host transport's pieces: the PARMRK decoder over a table of marked
// inputs (each also cut at every point between two reads), and the pacer's
// byte slots.
#include <gtest/gtest.h>

#include <vector>

#include "link/pacer.h"
#include "link/parmrk.h"

namespace kvt::link {
namespace {

using Bytes = std::vector<uint8_t>;
using K = TtyItem::Kind;
using Items = std::vector<TtyItem>;

TtyItem d(uint8_t c) { return {K::data, c}; }
TtyItem bad(uint8_t c) { return {K::error, c}; }
const TtyItem brk{K::brk, 0};

struct Case {
    const char* what;
    Bytes in;
    Items out;
};

const Case cases[] = {
    {"plain bytes pass", {0x01, 0x00, 0x7F, 0xFE}, {d(0x01), d(0x00), d(0x7F), d(0xFE)}},
    {"$FF $FF is one $FF", {0xFF, 0xFF}, {d(0xFF)}},
    {"two doubled $FF", {0xFF, 0xFF, 0xFF, 0xFF}, {d(0xFF), d(0xFF)}},
    {"$FF $00 $00 is a break", {0x41, 0xFF, 0x00, 0x00, 0x42}, {d(0x41), brk, d(0x42)}},
    {"$FF $00 c is c damaged", {0xFF, 0x00, 0x41, 0x42}, {bad(0x41), d(0x42)}},
    {"a damaged $FF", {0xFF, 0x00, 0xFF}, {bad(0xFF)}},
    {"a lone $FF keeps the byte after it", {0xFF, 0x41, 0x42}, {d(0xFF), d(0x41), d(0x42)}},
    {"a lone $FF before a mark", {0xFF, 0x41, 0xFF, 0x00, 0x00}, {d(0xFF), d(0x41), brk}},
    {"a doubled $FF ends its mark", {0xFF, 0xFF, 0x00, 0x00}, {d(0xFF), d(0x00), d(0x00)}},
    {"a break ends its mark", {0xFF, 0x00, 0x00, 0x00, 0x00}, {brk, d(0x00), d(0x00)}},
    {"two breaks", {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00}, {brk, brk}},
};

Items run(ParmrkDecoder& p, const Bytes& in, size_t from, size_t to) {
    Items out;
    p.decode(in.data() + from, to - from, out);
    return out;
}

TEST(Parmrk, TableInOneReadAndCutAtEveryPoint) {
    for (const Case& c : cases) {
        ParmrkDecoder whole;
        EXPECT_EQ(run(whole, c.in, 0, c.in.size()), c.out) << c.what;
        for (size_t cut = 1; cut < c.in.size(); ++cut) {
            ParmrkDecoder p;
            Items got = run(p, c.in, 0, cut);
            Items rest = run(p, c.in, cut, c.in.size());
            got.insert(got.end(), rest.begin(), rest.end());
            EXPECT_EQ(got, c.out) << c.what << ", cut after " << cut << " bytes";
        }
    }
}

TEST(Parmrk, AnUnfinishedMarkWaitsForTheNextReadAndResetForgetsIt) {
    ParmrkDecoder p;
    EXPECT_EQ(run(p, {0x41, 0xFF}, 0, 2), (Items{d(0x41)}));
    EXPECT_EQ(run(p, {0xFF}, 0, 1), (Items{d(0xFF)}));
    EXPECT_EQ(run(p, {0xFF, 0x00}, 0, 2), Items{});
    p.reset(); // the driver's input was flushed: the half mark went with it
    EXPECT_EQ(run(p, {0x00, 0x43}, 0, 2), (Items{d(0x00), d(0x43)}));
}

TEST(Pacer, SlotsCatchUpAfterALateWakeUpAndRestartAfterAPause) {
    constexpr int64_t ms = 1'000'000;
    Pacer p;
    EXPECT_EQ(p.due(0, ms, 100), 2u) << "the slot now and the one within the next millisecond";
    p.took(2, ms);
    EXPECT_EQ(p.due(ms / 2, ms, 100), 0u);
    EXPECT_EQ(p.wait_ms(ms / 2), 1);
    EXPECT_EQ(p.due(10 * ms, ms, 100), 10u) << "a wake-up 8 ms late sends what fell due";
    p.took(10, ms); // the next slot at 12 ms
    EXPECT_EQ(p.due(10 * ms, ms, 100), 0u);
    // The rate may change at any byte: slots of 2 ms from here on.
    EXPECT_EQ(p.due(11 * ms + ms / 2, 2 * ms, 100), 1u);
    p.took(1, 2 * ms);
    EXPECT_EQ(p.due(12 * ms + ms / 2, 2 * ms, 100), 0u) << "the next slot is at 14 ms";
    EXPECT_EQ(p.wait_ms(12 * ms + ms / 2), 1);
    EXPECT_EQ(p.due(100 * ms, ms, 100), 2u) << "after a pause of more than 20 ms the schedule starts anew";
}

} // namespace
} // namespace kvt::link
