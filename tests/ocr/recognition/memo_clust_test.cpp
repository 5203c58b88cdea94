// Clustering of feature vectors, memo fields and the sort and fit tools they use.
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>

#include <vector>

#include "clust.h"
#include "layout_doubles.h"
#include "ls_group_table.h"
#include "memcorewrapper.h"
#include "memo.h"

namespace {

// ---- Sort and fit tools.
TEST(GroupTableTools, HeapSortAndSlopes) {
    std::vector<ls_sort_element> e = {{nullptr, 3}, {nullptr, 1}, {nullptr, 2}, {nullptr, 0x80000000u}};
    ls_group_table_heap_sort(0, 3, e.data());
    EXPECT_EQ(e[0].key, 1u);
    EXPECT_EQ(e[1].key, 2u);
    EXPECT_EQ(e[2].key, 3u);
    EXPECT_EQ(e[3].key, 0x80000000u);  // unsigned: after the small keys
    std::vector<ls_sort_element> one = {{nullptr, 9}, {nullptr, 1}};
    ls_group_table_heap_sort(1, 1, one.data());
    EXPECT_EQ(one[0].key, 9u);

    int32_t slope = -5, second = 0;
    const uint16_t v3[] = {0, 1, 2}, k3[] = {0, 2, 4}, same[] = {5, 5, 5};
    ls_group_table_fit_slope(3, v3, k3, &slope, &second);
    EXPECT_EQ(slope, 2000);
    ls_group_table_fit_slope(3, same, k3, &slope, &second);
    EXPECT_EQ(slope, 2147483647);
    ls_group_table_fit_slope(0, v3, k3, &slope, &second);
    EXPECT_EQ(slope, 0);

    // Keys 1, 2, 3, 50, 98, 99 with L = 10 and H = 90: three leading, two trailing pairs; the
    // leading three fit (values 0, 1, 2 -> slope 1000), the trailing two would give 10000.
    const uint16_t values[] = {0, 1, 2, 3, 4, 5}, keys[] = {1, 2, 3, 50, 98, 99};
    ls_group_table_end_slope(6, values, keys, 5, 5, 95, &slope, &second);
    EXPECT_EQ(slope, 1000);
    const uint16_t tail_keys[] = {1, 50, 60, 97, 98, 99};
    ls_group_table_end_slope(6, values, tail_keys, 5, 5, 95, &slope, &second);
    EXPECT_EQ(slope, 1000);  // 97, 98, 99 over 3, 4, 5
    const uint16_t none[] = {40, 50, 60};
    ls_group_table_end_slope(3, values, none, 5, 5, 95, &slope, &second);
    EXPECT_EQ(slope, 0);
}

// ---- Clustering.
struct table_guard {
    ocr_clust_info* t = nullptr;
    int n = 0;
    ~table_guard() { clust_free_table(t, n); }
};

std::vector<int> members(const ocr_clust_info& r) { return std::vector<int>(r.members, r.members + r.size); }

TEST(Clustering, CountAtOrBelowTargetMergesNothing) {
    const int16_t points[] = {3, 4, 10, 10, -2, 7};
    table_guard g{nullptr, 3};
    ASSERT_EQ(clust2_hierarchical_cluster(3, points, kClustInt16, 2, 3, &g.t), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(g.t[k].id, k);
        EXPECT_EQ(members(g.t[k]), std::vector<int>{k});
        EXPECT_EQ(g.t[k].mean[0], float(points[2 * k]));
        EXPECT_EQ(g.t[k].mean[1], float(points[2 * k + 1]));
    }
}

TEST(Clustering, IdenticalVectorsMergeFirstAndTheRestFollowsTheTable) {
    // Items 1 and 3 are equal; 0 and 2 are close but not equal.
    const uint8_t colours[] = {10, 10, 10, 200, 0, 0, 12, 10, 10, 200, 0, 0, 100, 100, 100};
    table_guard g{nullptr, 5};
    ASSERT_EQ(clust2_hierarchical_cluster(5, colours, kClustUint8, 3, 4, &g.t), 0);
    EXPECT_EQ(g.t[0].id, 0);
    EXPECT_EQ(g.t[1].id, 1);
    EXPECT_EQ(members(g.t[1]), (std::vector<int>{1, 3}));
    EXPECT_EQ(g.t[2].id, 2);
    EXPECT_EQ(g.t[3].id, 4);
    EXPECT_EQ(g.t[4].id, -1);
    EXPECT_EQ(g.t[4].size, 0);
    EXPECT_EQ(g.t[4].mean, nullptr);
    EXPECT_EQ(g.t[4].members, nullptr);

    // Target 1: one cluster of everything, its mean the mean of all.
    table_guard one{nullptr, 5};
    ASSERT_EQ(clust2_hierarchical_cluster(5, colours, kClustUint8, 3, 1, &one.t), 0);
    EXPECT_EQ(members(one.t[0]), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FLOAT_EQ(one.t[0].mean[0], (10 + 200 + 12 + 200 + 100) / 5.0f);
    for (int k = 1; k < 5; ++k) EXPECT_EQ(one.t[k].id, -1);
}

TEST(Clustering, AverageLinkageOnALine) {
    // 0, 10 and 30: 0 and 1 merge first; the merged cluster lies at 0.5 x 30 + 0.5 x 20.
    const int n = 3;
    float block[9] = {0, 10, 30, 0, 0, 20, 0, 0, 0}, scratch[9] = {};
    float* rows[3] = {block, block + 3, block + 6};
    float* srows[3] = {scratch, scratch + 3, scratch + 6};
    uint16_t counts[3], labels[3] = {0, 1, 2};
    clust2_merge_average(n, 2, rows, srows, counts, labels);
    EXPECT_EQ(labels[1], 0);
    EXPECT_EQ(labels[2], 2);
    EXPECT_FLOAT_EQ(block[2], 25.0f);
    EXPECT_EQ(block[1], -1.0f);
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[1], 0);

    // The city-block distance of floats is truncated: 0.4 apart is 0 and merges first.
    const float v[] = {0.0f, 100.0f, 100.4f};
    table_guard g{nullptr, 3};
    ASSERT_EQ(clust2_hierarchical_cluster(3, v, kClustFloat, 1, 2, &g.t), 0);
    EXPECT_EQ(members(g.t[1]), (std::vector<int>{1, 2}));
    EXPECT_FLOAT_EQ(g.t[1].mean[0], 100.2f);
}

TEST(Clustering, DistancesBeyondAnIntAreTheFarthest) {
    // Features far apart, infinite or not a number: the pair's distance is the largest an int
    // holds, and the near pair still merges first.
    const float inf = INFINITY, nan = NAN;
    const struct {
        float far;
    } cases[] = {{3.0e9f}, {1.0e38f}, {inf}, {nan}};
    for (const auto& c : cases) {
        float means[3][2] = {{0, 0}, {1, 1}, {c.far, c.far}};
        ocr_clust_info table[3] = {};
        for (int k = 0; k < 3; ++k) table[k].mean = means[k];
        EXPECT_EQ(clust_distance(table, 0, 1, 2), 2);
        EXPECT_EQ(clust_distance(table, 0, 2, 2), INT_MAX) << c.far;
        EXPECT_EQ(clust_distance(table, 2, 1, 2), INT_MAX) << c.far;
        const float v[] = {0.0f, 1.0f, c.far};
        table_guard g{nullptr, 3};
        ASSERT_EQ(clust2_hierarchical_cluster(3, v, kClustFloat, 1, 2, &g.t), 0) << c.far;
        EXPECT_EQ(members(g.t[0]), (std::vector<int>{0, 1})) << c.far;
    }
}

TEST(Clustering, RefusedCountsAndMemory) {
    const int32_t v[] = {1, 2};
    ocr_clust_info* t = reinterpret_cast<ocr_clust_info*>(1);
    EXPECT_EQ(clust2_hierarchical_cluster(0, v, kClustInt32, 1, 1, &t), -1);
    EXPECT_EQ(t, nullptr);
    // Counts and labels are 16 bits: more than 65535 items cannot be clustered.
    EXPECT_EQ(clust2_hierarchical_cluster(65536, v, kClustInt32, 1, 1, &t), -1);
    for (long allow : {0L, 1L, 3L, 6L, 9L}) {
        layout_double::allow_allocations = allow;
        const long before = layout_double::live_blocks();
        testing::internal::CaptureStdout();
        EXPECT_EQ(clust2_hierarchical_cluster(2, v, kClustInt32, 1, 1, &t), -1) << allow;
        EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
        EXPECT_EQ(layout_double::live_blocks(), before);
        layout_double::allow_allocations = -1;
    }
    // Building blocks the colour side uses directly.
    ocr_clust_member m[] = {{2, 5}, {0, 3}, {2, 1}};
    qsort(m, 3, sizeof m[0], clust_compare_members);
    EXPECT_EQ(m[0].item, 3);
    EXPECT_EQ(m[1].item, 1);
    int32_t order[3];
    EXPECT_EQ(clust_make_order(m, 3, order), 3);
    ocr_clust_info table[3] = {};
    int32_t number = 0;
    clust_make_cluster_table(table, &number, m, 3, order);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(table[0].size, 1);
    EXPECT_EQ(table[2].size, 2);
    EXPECT_EQ(table[2].members, order + 1);
    ocr_clust_pair p[] = {{5, 1, 2}, {5, 0, 3}, {0x7FFFFFFF, 0, 0}};
    qsort(p, 3, sizeof p[0], clust_compare_pairs);
    EXPECT_EQ(p[0].first, 0);
    EXPECT_EQ(p[2].distance, 0x7FFFFFFF);
}

// ---- Memo fields.
struct memo_page {
    std::vector<ocr_memo_component> c{1};
    void add(int x1, int y1, int x2, int y2, uint32_t measure = 0) {
        ocr_memo_component r{};
        r.index = uint16_t(c.size());
        r.x1 = uint16_t(x1), r.y1 = uint16_t(y1), r.x2 = uint16_t(x2), r.y2 = uint16_t(y2);
        r.group = int32_t(c.size());
        r.stats[0] = measure << 16;
        c.push_back(r);
    }
    int n() const { return int(c.size()) - 1; }
    int run(std::vector<ocr_memo_line>* out) {
        ocr_memo_line* lines = nullptr;
        int count = 0;
        const int rc = memo_extract_extract_fields(n(), c.data(), &lines, &count);
        out->assign(lines, lines + count);
        ocr_mem_free(lines, OCR_MEM_HERE);
        return rc;
    }
};

TEST(MemoFields, ComponentCountLimitAndSizeLimit) {
    memo_page p;
    // Fifty rows of touching squares: fifty lines.
    for (int k = 0; k < 2499; ++k) p.add(k % 50 * 12, k / 50 * 40, k % 50 * 12 + 9, k / 50 * 40 + 9, 2000);
    std::vector<ocr_memo_line> lines;
    EXPECT_EQ(p.run(&lines), 0);
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines[49].count, 49);
    p.add(0, 2100, 9, 2109);
    EXPECT_EQ(p.run(&lines), 16);
    memo_page big;
    big.add(0, 0, 2999, 10);
    EXPECT_EQ(big.run(&lines), 112);
}

TEST(MemoFields, GroupingReachesTwoRowsDown) {
    struct {
        int gap;
        size_t lines;
    } cases[] = {{2, 1}, {3, 2}};
    for (const auto& k : cases) {
        memo_page p;
        p.add(0, 0, 19, 19);
        p.add(5, 19 + k.gap, 24, 38 + k.gap);  // y1 = y2 + gap
        std::vector<ocr_memo_line> lines;
        ASSERT_EQ(p.run(&lines), 0);
        EXPECT_EQ(lines.size(), k.lines) << k.gap;
    }
}

TEST(MemoFields, JudgementsOfLines) {
    // Five identical squares at equal pitch: regular whatever their measures.
    memo_page five;
    for (int k = 0; k < 5; ++k) five.add(k * 30, 10, k * 30 + 19, 29, 2000);
    std::vector<ocr_memo_line> lines;
    ASSERT_EQ(five.run(&lines), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].count, 5);
    EXPECT_EQ(lines[0].judgement, 1);
    EXPECT_EQ(lines[0].x2, 139);

    // Five members scattered in height and pitch: irregular.
    memo_page wild;
    const int tops[] = {0, 12, 3, 20, 6}, heights[] = {20, 40, 26, 14, 33}, lefts[] = {0, 18, 36, 54, 72};
    for (int k = 0; k < 5; ++k) wild.add(lefts[k], tops[k], lefts[k] + 15, tops[k] + heights[k] - 1);
    ASSERT_EQ(wild.run(&lines), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].judgement, 2);

    // Four members: only the measures count (half below 1500 is enough).
    for (uint32_t low : {2u, 1u}) {
        memo_page four;
        for (int k = 0; k < 4; ++k) four.add(k * 30, 10, k * 30 + 19, 29, uint32_t(k) < low ? 100 : 2000);
        ASSERT_EQ(four.run(&lines), 0);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].judgement, low == 2 ? 1 : 2) << low;
    }
}

TEST(MemoFields, SlopedLinesInOneGroupAreSplit) {
    // Two sloped lines whose members touch across: one group, split into two bands. Falling
    // lines to the right have corrected tops of -1 and 20, which must sort signed.
    struct {
        int step, left;
    } cases[] = {{-4, 0}, {4, 600}};
    for (const auto& k : cases) {
        memo_page p;
        for (int line = 0; line < 2; ++line)
            for (int m = 0; m < 6; ++m) {
                const int x = k.left + m * 24, y = 100 + m * k.step + line * 21;
                p.add(x, y, x + 19, y + 19, 2000);
            }
        std::vector<ocr_memo_line> lines;
        ASSERT_EQ(p.run(&lines), 0);
        ASSERT_EQ(lines.size(), 2u) << k.step;
        EXPECT_EQ(lines[0].count, 6);
        EXPECT_EQ(lines[1].count, 6);
        EXPECT_EQ(lines[1].y1 - lines[0].y1, 21);
    }
}

TEST(MemoFields, Spreads) {
    float s1, s2;
    const uint16_t ten[] = {5, 5, 5, 5, 5, 5, 5, 5, 7, 9};
    ASSERT_TRUE(memo_spread(10, ten, &s1, &s2));
    // b = 5, c = 7: squares 0 x 8, 0, 4 -> sqrt(0.4); the ranks run out at 9 (running 10).
    EXPECT_NEAR(s1, sqrtf(0.4f), 1e-5);
    EXPECT_NEAR(s2, sqrtf((0 + 4) / 10.0f), 1e-5);
    const uint16_t few[] = {4, 6};
    ASSERT_TRUE(memo_spread(2, few, &s1, &s2));
    EXPECT_NEAR(s1, sqrtf(2.0f), 1e-5);  // b = 4 (the smaller of equal counts)
    EXPECT_EQ(s2, 100.0f);
    EXPECT_FALSE(memo_spread(0, few, &s1, &s2));
    EXPECT_FALSE(s1 < 3);
}

}  // namespace
