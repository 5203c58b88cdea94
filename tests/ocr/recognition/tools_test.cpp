/*
 * Tests nearest-neighbour tables over component boxes, the confidence derived from two candidate
 * distances, size histograms and the merging of overlapping components. The neighbour tests run
 * exhaustive, grid and grouped searches on small layouts and compare links and gaps, including
 * where the searches differ on purpose. The histogram tests take sizes from boxes or from the
 * nodes of a line_chain. A successful histogram call hands its bins to the caller, so h is
 * released before it is used again.
 */
#include <gtest/gtest.h>

#include <random>

#include "layout_doubles.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "ocr_regions.h"
#include "tools.h"

using namespace ocrtest;

namespace {
// A chain of text lines whose nodes have the given (width, height) sizes.
struct line_chain {
    // The records hold raw pointers into these vectors, so both are sized once in the constructor
    // and must not grow afterwards. A copied chain would still point into the original's storage.
    std::vector<std::vector<ocr_char_node>> nodes;
    std::vector<ocr_line_record> lines;
    explicit line_chain(const std::vector<std::vector<std::pair<int, int>>>& sizes)
        : nodes(sizes.size()), lines(sizes.size()) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            std::vector<ocr_char_node>& n = nodes[i];
            n.resize(sizes[i].size());
            for (size_t k = 0; k < n.size(); ++k) {
                n[k] = {};
                n[k].next = k + 1 < n.size() ? &n[k + 1] : nullptr;
                n[k].width = int16_t(sizes[i][k].first);
                n[k].height = int16_t(sizes[i][k].second);
            }
            lines[i] = {};
            lines[i].direction = 1;
            // A line without nodes keeps its place in the chain with a null pointer and a count of
            // 0, so walkers have to step over it.
            lines[i].nodes = n.empty() ? nullptr : n.data();
            lines[i].count = int16_t(n.size());
            lines[i].next = i + 1 < sizes.size() ? &lines[i + 1] : nullptr;
        }
    }
    const ocr_line_record* first() const { return lines.empty() ? nullptr : &lines[0]; }
};

std::vector<ocr_cc_neighbour> table_for(size_t n) { return std::vector<ocr_cc_neighbour>(n, ocr_cc_neighbour{}); }
}  // namespace

TEST(Neighbours, EqualGapsGoToTheLowerIndexButToTheFirstInCellOrderOnTheGrid) {
    // n spans grid columns 0 and 1; candidates 1 (column 1) and 2 (column 0) lie 10 rows below.
    const auto c = rects_from_boxes({{250, 0, 260, 10}, {258, 20, 262, 30}, {250, 20, 252, 30}});
    auto t = table_for(3);
    // Both candidates are 20 - 10 = 10 rows below. The exhaustive search keeps the lower index, 1,
    // while the grid meets column 0 first and keeps 2. A link such as below is a component's own
    // choice; above_of is the back link written at the chosen component.
    tools_build_neighbour_table(c.data(), 3, t.data());
    EXPECT_EQ(t[0].below, 1);
    EXPECT_EQ(t[0].below_gap, 10);
    EXPECT_EQ(t[1].above_of, 0);
    EXPECT_EQ(t[1].above, 0);
    EXPECT_EQ(t[2].above, 0);
    EXPECT_EQ(t[0].above, OCR_NONE16);
    auto g = table_for(3);
    ASSERT_EQ(tools_build_neighbour_table_grid(c.data(), 3, g.data(), 0, 600, 600), 0);
    EXPECT_EQ(g[0].below, 2);
    EXPECT_EQ(g[2].above_of, 0);

    // Grouped: equal gaps to the right in one band go to the lower index.
    const auto row = rects_from_boxes({{0, 0, 9, 9}, {20, 0, 29, 4}, {20, 5, 29, 9}, {0, 40, 9, 49}});
    // Components 0 to 2 form the first band and 3 the second. Component 3 sits straight below
    // component 0, yet no link joins them. Components 1 and 2 both choose 0 as their left
    // neighbour, and 0 has a single right_of slot, so the later one overwrites the earlier.
    const int32_t bands[] = {0, 3, 4};
    auto b = table_for(4);
    tools_build_neighbour_table_grouped(row.data(), 4, b.data(), 2, bands, 0);
    EXPECT_EQ(b[0].right, 1);
    EXPECT_EQ(b[0].right_gap, 11);
    EXPECT_EQ(b[1].left, 0);
    EXPECT_EQ(b[2].left, 0);
    EXPECT_EQ(b[0].right_of, 2);  // the last one processed stays in the back link
    EXPECT_EQ(b[0].below, OCR_NONE16);
    EXPECT_EQ(b[3].left, OCR_NONE16);
}

TEST(Neighbours, FarRightCandidateIsFoundByTheExhaustiveSearchOnly) {
    const auto c = rects_from_boxes({{0, 0, 10, 10}, {611, 0, 620, 10}});
    auto t = table_for(2);
    tools_build_neighbour_table(c.data(), 2, t.data());
    EXPECT_EQ(t[0].right, 1);
    EXPECT_EQ(t[0].right_gap, 601);
    EXPECT_EQ(t[1].left_of, 0);
    auto g = table_for(2);
    // The gap is 611 - 10 = 601 columns, beyond the cells the grid search visits. Missing links
    // are therefore normal on sparse pages and not an error: the call still returns 0.
    ASSERT_EQ(tools_build_neighbour_table_grid(c.data(), 2, g.data(), 0, 1000, 100), 0);
    EXPECT_EQ(g[0].right, OCR_NONE16);
    EXPECT_EQ(g[1].left, OCR_NONE16);
}

TEST(Neighbours, PositiveWorkValueBarsLeftAndRightLinksBothWays) {
    auto c = rects_from_boxes({{0, 0, 9, 9}, {20, 0, 29, 9}, {40, 0, 49, 9}, {20, 30, 29, 39}});
    // The barred component is not looked past: 0 and 2 have no side link to each other either,
    // although 2 lies to the right of 0 in the same rows. Links above and below are unaffected.
    c[1].work = 1;
    for (int grid = 0; grid < 2; ++grid) {
        SCOPED_TRACE(grid ? "grid" : "exhaustive");
        auto t = table_for(4);
        if (grid)
            ASSERT_EQ(tools_build_neighbour_table_grid(c.data(), 4, t.data(), 0, 100, 100), 0);
        else
            tools_build_neighbour_table(c.data(), 4, t.data());
        EXPECT_EQ(t[1].left, OCR_NONE16);
        EXPECT_EQ(t[1].right, OCR_NONE16);
        EXPECT_EQ(t[0].right, OCR_NONE16);
        EXPECT_EQ(t[2].left, OCR_NONE16);
        EXPECT_EQ(t[1].below, 3);
        EXPECT_EQ(t[3].above, 1);
        // The backup copies the links as they stand, so it has to run after the table is built.
        tools_backup_neighbour_links(t.data(), 4);
        EXPECT_EQ(t[1].below_backup, 3);
        EXPECT_EQ(t[1].left_backup, OCR_NONE16);
    }
}

TEST(Neighbours, GridMatchesTheExhaustiveSearchWhenNeighboursAreNear) {
    // Small boxes on a dense page: every nearest neighbour lies in the adjacent cells.
    std::mt19937 rng(3);
    std::vector<box> boxes;
    for (int y = 0; y < 1000; y += 25)
        for (int x = 0; x < 1000; x += 25)
            if (rng() % 4) boxes.push_back({x + int(rng() % 5), y + int(rng() % 5), x + 15, y + 15});
    const auto c = rects_from_boxes(boxes);
    auto t = table_for(c.size()), g = table_for(c.size());
    tools_build_neighbour_table(c.data(), int(c.size()), t.data());
    ASSERT_EQ(tools_build_neighbour_table_grid(c.data(), int(c.size()), g.data(), 0, 1000, 1000), 0);
    for (size_t i = 0; i < c.size(); ++i) {
        // Gaps are compared instead of indexes because the two searches may settle equal gaps on
        // different components.
        EXPECT_EQ(t[i].left_gap, g[i].left_gap) << i;
        EXPECT_EQ(t[i].right_gap, g[i].right_gap) << i;
        EXPECT_EQ(t[i].above_gap, g[i].above_gap) << i;
        EXPECT_EQ(t[i].below_gap, g[i].below_gap) << i;
    }
}

TEST(Neighbours, GridReportsExhaustedMemory) {
    const auto c = rects_from_boxes({{0, 0, 9, 9}, {20, 0, 29, 9}});
    const long before = layout_double::live_blocks();
    for (long allow = 0; allow < 3; ++allow) {
        auto t = table_for(2);
        layout_double::allow_allocations = allow;
        EXPECT_EQ(tools_build_neighbour_table_grid(c.data(), 2, t.data(), 0, 100, 100), 1);
        layout_double::allow_allocations = -1;
        EXPECT_EQ(layout_double::live_blocks(), before);
    }
}

TEST(Confidence, TableEndsAndInterpolation) {
    // Each array holds two pairs with the distances at indexes 1 and 3. Equal and reversed
    // distances both end at the lowest table value, while a far second candidate comes close to 1.
    const uint16_t equal[] = {1, 10, 2, 10}, far[] = {1, 0, 2, 1000}, reversed[] = {1, 1000, 2, 0};
    EXPECT_FLOAT_EQ(tools_candidate_confidence(equal), 0.461198f);
    EXPECT_FLOAT_EQ(tools_candidate_confidence(far), 0.999624f);
    EXPECT_FLOAT_EQ(tools_candidate_confidence(reversed), 0.461198f);
    // d1 = 0, d2 = 1: x = 2/3, i = 33, t = 1/3 of the way from 0.999275 to 0.998725.
    const uint16_t near[] = {1, 0, 2, 1};
    // The table starts at 0.5 in steps of 0.005: entry 33 stands for 0.665, and (0.6667 - 0.665) *
    // 200 is 1/3. The entries fall here, so the result, about 0.99909, is lower than entry 33
    // itself.
    const double x = 1.0 / (0.5 + 1.0), t = (x - (0.5 + 0.005 * 33)) * 200;
    EXPECT_FLOAT_EQ(tools_candidate_confidence(near), float((1 - t) * 0.999275 + t * 0.998725));
}

TEST(Histograms, SizesModeAndDominantSize) {
    const auto c = rects_from_boxes({{0, 0, 2, 4}, {0, 0, 2, 4}, {0, 0, 9, 19}, {0, 0, 29, 3}});
    uint16_t* h = nullptr;
    int top = 0, level = 0;
    // Sizes count both end coordinates, so y2 = 4 is a height of 5 and the heights are 5, 5, 20
    // and 4. The selector is 1 for heights and 0 for widths. top is the largest size and also a
    // valid index; level is the highest count in a bin.
    ASSERT_EQ(tools_size_histogram(c.data(), 4, 1, &h, &top, &level), 0);
    EXPECT_EQ(top, 20);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(h[5], 2);
    EXPECT_EQ(h[0], 0);
    EXPECT_EQ(tools_histogram_mode(h, top), 5);
    ocr_mem_free(h, OCR_MEM_HERE);
    // Small sizes are dropped only when a larger one exists: width 10 removes the 3s here, but the
    // two boxes of width 3 further down are kept.
    ASSERT_EQ(tools_size_histogram_trimmed(c.data(), 4, 0, &h, &top, &level), 0);  // widths 3, 3, 10, 30
    EXPECT_EQ(top, 30);
    EXPECT_EQ(h[3], 0);
    EXPECT_EQ(h[10], 1);
    ocr_mem_free(h, OCR_MEM_HERE);
    ASSERT_EQ(tools_size_histogram_trimmed(c.data(), 2, 0, &h, &top, &level), 0);  // none reaches 8: all
    EXPECT_EQ(h[3], 2);
    ocr_mem_free(h, OCR_MEM_HERE);
    ASSERT_EQ(tools_size_histogram_large(c.data(), 4, 1, &h, &top, &level), 0);  // heights over 15
    EXPECT_EQ(top, 20);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(h[5], 0);
    ocr_mem_free(h, OCR_MEM_HERE);
    ASSERT_EQ(tools_size_histogram(c.data(), 0, 1, &h, &top, &level), 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(level, 0);
    ocr_mem_free(h, OCR_MEM_HERE);
    layout_double::allow_allocations = 0;
    EXPECT_EQ(tools_size_histogram(c.data(), 4, 1, &h, &top, &level), 1);
    layout_double::allow_allocations = -1;
    // h still held the address of the block released above, so null shows that the failed call
    // cleared it and a caller may not use the old bins.
    EXPECT_EQ(h, nullptr);

    // Mode at bin 0 (an empty histogram): the top index - 1.
    const uint16_t empty[4] = {0, 0, 0, 0};
    EXPECT_EQ(tools_histogram_mode(empty, 3), 2);
}

TEST(Histograms, NodeSizesOfEveryLine) {
    const line_chain c({{{5, 20}, {6, 20}}, {}, {{30, 12}, {0, 0}}});
    uint16_t* h = nullptr;
    int top = 0, level = 0;
    // The selector differs from the box histograms: 1 means heights but widths are 2, not 0. The
    // empty second line adds nothing and does not end the walk.
    ASSERT_EQ(tools_size_histogram_of_nodes(c.first(), 1, &h, &top, &level), 0);
    EXPECT_EQ(top, 20);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(h[20], 2);
    EXPECT_EQ(h[12], 1);
    EXPECT_EQ(h[0], 0);  // a node without a size is not counted
    ocr_mem_free(h, OCR_MEM_HERE);
    ASSERT_EQ(tools_size_histogram_of_nodes(c.first(), 2, &h, &top, &level), 0);  // widths
    EXPECT_EQ(top, 30);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(h[5] + h[6] + h[30], 3);
    ocr_mem_free(h, OCR_MEM_HERE);
    ASSERT_EQ(tools_size_histogram_of_nodes(nullptr, 1, &h, &top, &level), 0);
    EXPECT_EQ(top, 0);
    ocr_mem_free(h, OCR_MEM_HERE);
    layout_double::allow_allocations = 0;
    EXPECT_EQ(tools_size_histogram_of_nodes(c.first(), 1, &h, &top, &level), 1);
    layout_double::allow_allocations = -1;
    EXPECT_EQ(h, nullptr);
}

TEST(Histograms, SmoothedNodeSizesAroundAReferenceSize) {
    // Reference size 30: sizes strictly between 20 and 40 count.
    const line_chain c({{{20, 20}, {39, 39}}, {{25, 30}, {40, 40}, {21, 31}}, {{30, 30}}, {{35, 35}}});
    uint16_t* h = nullptr;
    int top = 0, level = 0;
    // Heights of lines 1 and 2 (one skipped, two taken): 30, 31 and 30 spread 1, 2, 1.
    ASSERT_EQ(tools_node_size_histogram_smoothed(c.first(), 1, 2, 1, 30, &h, &top, &level), 0);
    EXPECT_EQ(top, 32);  // one bin past the largest size counted (40 is outside)
    EXPECT_EQ(h[29], 2);
    EXPECT_EQ(h[30], 5);
    EXPECT_EQ(h[31], 4);
    EXPECT_EQ(h[32], 1);
    EXPECT_EQ(level, 5);
    ocr_mem_free(h, OCR_MEM_HERE);
    // Widths of every line: 39, 25, 21, 30, 35 once each; 20 and 40 are outside.
    ASSERT_EQ(tools_node_size_histogram_smoothed(c.first(), 0, 4, 2, 30, &h, &top, &level), 0);
    // Widths are not spread over neighbouring bins, so top is the largest width itself and not one
    // past it.
    EXPECT_EQ(top, 39);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(h[20], 0);
    EXPECT_EQ(h[21] + h[25] + h[30] + h[35] + h[39], 5);
    ocr_mem_free(h, OCR_MEM_HERE);
    // Skipping past the chain's end counts nothing.
    ASSERT_EQ(tools_node_size_histogram_smoothed(c.first(), 9, 4, 1, 30, &h, &top, &level), 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(level, 0);
    ocr_mem_free(h, OCR_MEM_HERE);
    layout_double::allow_allocations = 0;
    EXPECT_EQ(tools_node_size_histogram_smoothed(c.first(), 0, 4, 1, 30, &h, &top, &level), 1);
    layout_double::allow_allocations = -1;
    EXPECT_EQ(h, nullptr);
}

TEST(Histograms, DominantSize) {
    int low = 0, high = 0, status = -1;
    // Sizes 3..8 only: B = T.
    uint16_t small[9] = {0, 0, 0, 2, 5, 7, 3, 1, 4};
    EXPECT_EQ(tools_find_histogram_peaks(small, 8, 7, &low, &high, &status), 8);
    EXPECT_EQ(status, 0);
    // A peak at 30 with a shoulder: the steady run starts at 32, the low bound walks to 30.
    uint16_t h[33] = {};
    h[28] = 2, h[29] = 5, h[30] = 9, h[31] = 4, h[32] = 1;
    EXPECT_EQ(tools_find_histogram_peaks(h, 32, 9, &low, &high, &status), 30);
    EXPECT_EQ(high, 32);
    EXPECT_EQ(low, 30);
    // Level 1: both bounds and the result are the top index.
    EXPECT_EQ(tools_find_histogram_peaks(h, 32, 1, &low, &high, &status), 32);
    EXPECT_EQ(low, 32);
    layout_double::allow_allocations = 0;
    // The 0 returned on failure is no size; status, 1 here and 0 after a normal search, is what
    // tells a caller to discard it.
    EXPECT_EQ(tools_find_histogram_peaks(h, 32, 9, &low, &high, &status), 0);
    layout_double::allow_allocations = -1;
    EXPECT_EQ(status, 1);
}

TEST(Histograms, MergeOfOverlappingComponents) {
    // A overlaps B, the union of A and B overlaps C (C overlaps neither alone); D stands apart.
    const auto c = rects_from_boxes({{0, 0, 10, 10}, {8, 8, 20, 12}, {15, 0, 30, 6}, {50, 50, 60, 60}});
    std::vector<ocr_cc_rect> out(4);
    int n = 0;
    // A and B give {0, 0, 20, 12}, which shares columns 15..20 and rows 0..6 with C. The joined
    // box carries label 1 and the lone one label 4, so labels do not follow the output position.
    // out needs room for as many boxes as went in, since possibly none merge.
    ASSERT_EQ(tools_merge_overlapping_components(c.data(), 4, out.data(), &n), 0);
    ASSERT_EQ(n, 2);
    EXPECT_TRUE(box_of(out[0]) == (box{0, 0, 30, 12}));
    EXPECT_EQ(out[0].label, 1);
    EXPECT_EQ(out[1].label, 4);
    EXPECT_TRUE(box_of(out[1]) == (box{50, 50, 60, 60}));
    layout_double::allow_allocations = 0;
    EXPECT_EQ(tools_merge_overlapping_components(c.data(), 4, out.data(), &n), 1);
    layout_double::allow_allocations = -1;
}
