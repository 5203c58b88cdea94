// The character judgement of the text-block tree and its built-in distance table.
#include <gtest/gtest.h>

#include "segline_tree_extract4_judge.h"

namespace {

TEST(DistanceTable, RowsAreSortedAndTheKnownOnesHoldTheirStatistics) {
    ASSERT_GT(tb_char_distance_row_count, 0u);
    // The comparison is strict, so a duplicate code fails as well as a misplaced one.
    for (size_t i = 1; i < tb_char_distance_row_count; ++i)
        EXPECT_LT(tb_char_distance_rows[i - 1].code, tb_char_distance_rows[i].code);
    const tb_char_distance_row* a = segline_tree_extract4_find_row(0x41);
    ASSERT_NE(a, nullptr);
    EXPECT_DOUBLE_EQ(a->mean, 530.32);
    EXPECT_DOUBLE_EQ(a->deviation, 120.56);
    EXPECT_EQ(a->minimum, 326);
    EXPECT_EQ(a->maximum, 852);
    EXPECT_EQ(a->levels[0], 592);
    EXPECT_EQ(a->levels[1], 653);
    EXPECT_EQ(a->levels[2], 809);
    for (uint16_t code : {0x21, 0x30, 0x82A0, 0x93FA, 0xEAA1}) EXPECT_NE(segline_tree_extract4_find_row(code), nullptr);
    EXPECT_EQ(segline_tree_extract4_find_row(0x20), nullptr);
    // The comparison function takes pointers to 16-bit codes. 0xEAA1 has its top bit set and would
    // sort below 0x21 if it were read as signed.
    const uint16_t low = 0x21, high = 0xEAA1;
    EXPECT_LT(segline_tree_extract4_compare_code(&low, &high), 0);
    EXPECT_GT(segline_tree_extract4_compare_code(&high, &low), 0);
    EXPECT_EQ(segline_tree_extract4_compare_code(&low, &low), 0);
}

TEST(DistanceTable, JudgementByRowOrByCodeRange) {
    // The expected verdict is 1 up to a first limit, -1 up to a second and 0 beyond it, with whole
    // distances on a limit still inside. For 0x21 the second limit is the larger of 935 and
    // 1000.73, so 1000 gives -1 and 1001 gives 0. Codes that are absent or have no statistics take
    // limits chosen by code range instead.
    struct {
        uint16_t code;
        int32_t distance;
        int expected;
    } cases[] = {
        {0x21, 816, 1},    {0x21, 817, -1},   {0x21, 1000, -1},  {0x21, 1001, 0},  // max(935, 1000.73)
        {0xEAA1, 1200, 1}, {0xEAA1, 1300, -1}, {0xEAA1, 1301, 0},                 // no statistics
        {0x20, 978, 1},    {0x20, 1110, -1},  {0x20, 1111, 0},                     // absent
        {0x93FA, 1022, 1}, {0x93FA, 1302, -1}, {0x93FA, 1303, 0},
        {0x889F, 1374, 1}, {0x889F, 1553, -1}, {0x889F, 1554, 0},
        {0x9FF9, 1542, 1}, {0x9FF9, 1640, -1}, {0x9FF9, 1641, 0},
        {0xFFFF, 1200, 1}, {0xFFFF, 1301, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code * 100000 + c.distance);
        EXPECT_EQ(segline_tree_extract4_judge_char(c.code, c.distance), c.expected);
    }
}

}  // namespace
