// The row checkers and generators of key tables: each checker must refuse
// the faults it is there to catch (a moved row, a key twice, a missing ESC),
// or every table's static_assert would pass whatever its rows.
#include <gtest/gtest.h>

#include "console/keytable.h"

namespace kvt::test {
namespace {

using Fn = int (*)();
int one() { return 1; }
int two() { return 2; }
int none() { return 0; }

struct Row {
    char key;
    Fn run;
};

constexpr Row menu[] = {{'A', one}, {'B', two}, {0x1B, nullptr}};
constexpr Row swapped[] = {{'B', two}, {'A', one}, {0x1B, nullptr}};
constexpr Row before_esc[] = {{'A', one}, {'B', two}};

static_assert(rows_match(menu, "AB\x1B"));
static_assert(!rows_match(swapped, "AB\x1B"), "a moved row");
static_assert(!rows_match(menu, "AB"), "a row more than keys");
static_assert(!rows_match(menu, "AB\x1B" "C"), "a key without a row");

static_assert(rows_then_esc(before_esc, "AB\x1B"));
static_assert(!rows_then_esc(before_esc, "BA\x1B"), "a moved row");
static_assert(!rows_then_esc(before_esc, "AB\x1B" "H"), "a key after ESC");
static_assert(!rows_then_esc(before_esc, "ABC"), "no ESC");

struct WideRow {
    uint16_t key;
    Fn run;
    Fn other;
};
constexpr WideRow wide[] = {{0x4B00, one, two}, {'x', two, one}};
constexpr auto wide_keys = keys_of(wide);
static_assert(wide_keys.size() == 3 && wide_keys[0] == 0x4B00 && wide_keys[1] == 'x' && wide_keys[2] == 0);
static_assert(table_is(keys_of(menu), "AB\x1B"));
static_assert(!table_is(keys_of(swapped), "AB\x1B"));

struct PosRow {
    int key; // com_handle result
    Fn run;
};
constexpr PosRow some[] = {{table_key(3), one}, {table_key(0), two}};
constexpr PosRow twice[] = {{table_key(1), one}, {table_key(1), two}};
constexpr PosRow outside[] = {{table_key(4), one}};
constexpr PosRow plain[] = {{'a', one}};
static_assert(positions_ok<4>(some));
static_assert(!positions_ok<4>(twice), "a key twice");
static_assert(!positions_ok<4>(outside), "past the table's end");
static_assert(!positions_ok<4>(plain), "a character, not a table key");

TEST(KeyTable, ColumnsFollowTheRows) {
    constexpr auto first = column_of<&WideRow::run>(wide);
    constexpr auto second = column_of<&WideRow::other>(wide);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0](), 1);
    EXPECT_EQ(first[1](), 2);
    EXPECT_EQ(second[0](), 2);
    EXPECT_EQ(second[1](), 1);
}

TEST(KeyTable, SpreadPutsEachRowAtItsPositionAndTheOthersElsewhere) {
    constexpr auto t = spread<4, &PosRow::run>(some, none);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0](), 2);
    EXPECT_EQ(t[1](), 0);
    EXPECT_EQ(t[2](), 0);
    EXPECT_EQ(t[3](), 1);
}

} // namespace
} // namespace kvt::test
