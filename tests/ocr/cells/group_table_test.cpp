// Sort, fit and table-group tools.
#include <gtest/gtest.h>

#include <vector>

#include "cell_matrix.h"
#include "color_alloc.h"
#include "logical/node_info.h"
#include "ls_group_table.h"
#include "set_records_v1.h"

namespace {

TEST(GroupTable, HeapSortIsUnsigned) {
    int tags[5];
    // Two keys have the top bit set. Compared as signed numbers they would be negative and sort
    // ahead of 1, so the expected order holds only for an unsigned comparison.
    std::vector<ls_sort_element> e = {{&tags[0], 3}, {&tags[1], 0x80000000u}, {&tags[2], 1}, {&tags[3], 0xFFFFFFFFu},
                                      {&tags[4], 2}};
    // The bounds are the first and the last index, both included: 4 is the element with key 2,
    // which has to end up second.
    ls_group_table_heap_sort(0, 4, e.data());
    const uint32_t keys[] = {1, 2, 3, 0x80000000u, 0xFFFFFFFFu};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(e[i].key, keys[i]);
    EXPECT_EQ(e[0].item, &tags[2]) << "whole elements move";
}

TEST(GroupTable, SlopesWithWideSums) {
    struct fit {
        std::vector<uint16_t> values, keys;
        int32_t slope;
    };
    std::vector<uint16_t> alternating_v, alternating_k;
    for (int i = 0; i < 1000; ++i) {
        alternating_v.push_back(i % 2 ? 65535 : 0);
        alternating_k.push_back(i % 2 ? 65535 : 0);
    }
    // The slope is the change of the keys per unit of the values, times 1000: keys rising by 2 for
    // a value step of 1 give 2000. Equal values leave nothing to divide by and give the largest
    // int32_t. In the alternating case a deviation is 32767.5, so the 1000 squares add up to about
    // 1.07e12.
    const fit fits[] = {
        {{0, 1, 2}, {0, 2, 4}, 2000},
        {{5, 5, 5}, {0, 2, 4}, 2147483647},
        {alternating_v, alternating_k, 1000},  // squares of the deviations pass 32 bits
    };
    for (const fit& f : fits) {
        int32_t slope = 0, second = 0;
        ls_group_table_fit_slope(int(f.values.size()), f.values.data(), f.keys.data(), &slope, &second);
        EXPECT_EQ(slope, f.slope);
    }
    // Keys 1, 2, 3, 50, 98, 99 with L = 10, H = 90: the first three pairs (slope 1000 over
    // values equal to the keys), not the last two.
    const uint16_t keys[] = {1, 2, 3, 50, 98, 99};
    const uint16_t values[] = {1, 2, 3, 0, 0, 10};
    int32_t slope = 0, second = 0;
    // The pairs at the high end would give 100, since the key rises by 1 while the value rises by
    // 10, so 1000 shows which end was fitted.
    ls_group_table_end_slope(6, values, keys, 0, 10, 90, &slope, &second);
    EXPECT_EQ(slope, 1000);
}

TEST(GroupTable, GroupsFollowTheOrderAndFailCleanly) {
    colortest::reset();
    const long live = colortest::live_blocks();
    ls_table_group* groups = nullptr;
    int32_t count = -1;
    ASSERT_EQ(ls_group_table_single(&groups, &count), 0u);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(groups[0].member_count, 1);
    EXPECT_EQ(groups[0].members[0], 0);
    ls_group_table_free_groups(groups, count);

    const int32_t order[] = {2, 0, 1};
    ASSERT_EQ(ls_group_table_groups(nullptr, nullptr, nullptr, 3, order, &groups, &count, 0), 0u);
    ASSERT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(groups[i].member_count, 1);
        EXPECT_EQ(groups[i].members[0], order[i]);
    }
    ls_group_table_free_groups(groups, count);
    EXPECT_EQ(colortest::live_blocks(), live);

    const long refused = colortest::memory_sweep(
        [] {},
        [&] {
            // The release lambda below takes groups and count as they stand, so a failed call has
            // to leave null and 0 there rather than the values of an earlier run.
            const uint32_t s = ls_group_table_groups(nullptr, nullptr, nullptr, 3, order, &groups, &count, 0);
            if (s) {
                EXPECT_EQ(s, 0x10001u);
                EXPECT_EQ(groups, nullptr);
                EXPECT_EQ(count, 0);
            }
        },
        [&] { ls_group_table_free_groups(groups, count); });
    EXPECT_EQ(refused, 5);
    EXPECT_EQ(colortest::memory_sweep([] {}, [&] {
        const uint32_t s = ls_group_table_single(&groups, &count);
        if (s) {
            EXPECT_EQ(s, 0x10001u);
            EXPECT_EQ(groups, nullptr);
        }
    }, [&] { ls_group_table_free_groups(groups, count); }), 2);
}

TEST(GroupTable, DuplicateSpotsStayWithTheEarlierMember) {
    ls_item_set item{};
    item.flags = 4;
    ls_item_set* items[] = {&item};
    ls_node_info a{}, b{}, c{};
    // Node 0 is spotted in both matrices, which makes b the duplicate of a. Clearing b also has to
    // clear the 4 in its item set, while a, from the member listed first, keeps its flag.
    a.flags = 1, b.flags = 1, b.item_sets = items, b.item_set_count = 1;
    ls_node_info* first[] = {&a, &c};
    ls_node_info* second[] = {&b, &c};
    ls_cell_matrix m[2] = {};
    m[0].node_infos = first, m[0].node_count = 2;
    m[1].node_infos = second, m[1].node_count = 2;
    int32_t members[] = {0, 1};
    const ls_table_group g{members, 2};
    EXPECT_EQ(ls_group_table_unspot_duplicates(m, &g), 0u);
    EXPECT_EQ(a.flags, 1);
    EXPECT_EQ(b.flags, 0);
    EXPECT_EQ(item.flags, 0);
}

}  // namespace
