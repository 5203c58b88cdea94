/*
 * Checks the geometry behind slant correction: telling rules from glyphs, cutting long neighbour
 * links, fitting an angle to a line, and joining line fragments along that angle. Inputs are
 * written as inclusive corner boxes and turned into components or lines by the shared helpers. The
 * split and regroup calls may replace the caller's array through its pointer, so tests compare
 * pointers and the count of live blocks as well as contents. Limits on allocation and rule height
 * are global and must be put back after use.
 */
#include <gtest/gtest.h>

#include <math.h>

#include "layout_doubles.h"
#include "memcorewrapper.h"
#include "ocr_regions.h"
#include "recognition_doubles.h"
#include "slant.h"
#include "tools.h"

using namespace ocrtest;

namespace {
// The split releases the array it is given and hands back another, so the input must come from the
// engine's own allocator, not from a vector.
ocr_cc_rect* engine_copy(const std::vector<ocr_cc_rect>& c) {
    auto* p = static_cast<ocr_cc_rect*>(ocr_mem_malloc(c.size() * sizeof(ocr_cc_rect), OCR_MEM_HERE));
    memcpy(p, c.data(), c.size() * sizeof(ocr_cc_rect));
    return p;
}

// Sets the global height limit for one scope. The destructor returns it to 0, so a case cannot
// leak its limit into the next.
struct keisen_limit {
    explicit keisen_limit(int32_t v) { recognition_double::keisen_height_max = v; }
    ~keisen_limit() { recognition_double::keisen_height_max = 0; }
};

std::vector<int> labels(const ocr_cc_rect* c, int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(c[i].label);
    return out;
}
}  // namespace

TEST(RuleLike, LongThinAndBelowTheHeightLimit) {
    struct Case {
        int width, height, limit;
        bool rule;
    };
    // With a character size of 20, a rule must be wider than 60. Height over width passes at 0.03
    // and fails at 0.0328. A limit of zero or less is ignored; a positive one must exceed the
    // height, so height 6 fails at 6 and passes at 7.
    const Case cases[] = {
        {60, 1, 0, false},  // exactly 3 x cs
        {61, 1, 0, true},   {61, 2, 0, false},  // 2 / 61 = 0.0328
        {100, 3, 0, true},  {100, 4, 0, false}, // 0.03, 0.04
        {61, 1, -5, true},  {61, 1, 1, false},  {61, 1, 2, true},
        {200, 6, 6, false}, {200, 6, 7, true},
    };
    for (const Case& k : cases) {
        keisen_limit limit(k.limit);
        const auto c = rects_from_boxes({{5, 5, 5 + k.width - 1, 5 + k.height - 1}});
        EXPECT_EQ(slant_is_rule_like(c[0], 20), k.rule) << k.width << "x" << k.height << " limit " << k.limit;
    }
}

TEST(RuleLike, SplitKeepsOrderAndRewritesTheBandTable) {
    // Bands: two glyphs, one rule alone, a glyph and a rule, two glyphs.
    const auto c = rects_from_boxes({{0, 0, 9, 9}, {20, 0, 29, 9}, {0, 20, 99, 20}, {0, 30, 9, 39},
                                     {20, 35, 99, 35}, {0, 50, 9, 59}, {20, 50, 29, 59}});
    ocr_cc_rect* comps = engine_copy(c);
    uint16_t count = 7, rule_count = 0;
    ocr_cc_rect* rules = nullptr;
    // Band i covers components bands[i] up to, but not including, bands[i + 1], so four bands take
    // five entries.
    int32_t bands[] = {0, 2, 3, 5, 7};
    int32_t band_count = 4;
    const long before = layout_double::live_blocks();
    ASSERT_EQ(slant_split_thin_components_grouped(&comps, &count, 10, &rules, &rule_count, &band_count, bands), 0);
    // One block was released and two were allocated, the remaining glyphs and the rules, which
    // leaves one more than before.
    EXPECT_EQ(layout_double::live_blocks(), before + 1);
    EXPECT_EQ(labels(comps, count), (std::vector<int>{1, 2, 4, 6, 7}));
    EXPECT_EQ(labels(rules, rule_count), (std::vector<int>{3, 5}));
    // The band holding just the rule disappears. The others keep 2, 1 and 2 glyphs, giving the
    // offsets 0, 2, 3, 5.
    EXPECT_EQ(band_count, 3);
    EXPECT_EQ(std::vector<int32_t>(bands, bands + 4), (std::vector<int32_t>{0, 2, 3, 5}));
    ocr_mem_free(rules, OCR_MEM_HERE);

    // The plain split; nothing rule-like hands over no array. Memory failure changes nothing.
    ASSERT_EQ(slant_split_thin_components(&comps, &count, 10, &rules, &rule_count), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(rules, nullptr);
    EXPECT_EQ(rule_count, 0);
    ocr_mem_free(comps, OCR_MEM_HERE);
    comps = engine_copy(c);
    count = 7;
    ocr_cc_rect* was = comps;
    // Lets the first allocation fail, then the second. In both cases the caller must keep its
    // original array and count.
    for (long allow = 0; allow < 2; ++allow) {
        layout_double::allow_allocations = allow;
        EXPECT_EQ(slant_split_thin_components(&comps, &count, 10, &rules, &rule_count), 1);
        layout_double::allow_allocations = -1;
        EXPECT_EQ(comps, was);
        EXPECT_EQ(count, 7);
    }
    ocr_mem_free(comps, OCR_MEM_HERE);
    // The starting count included the first copy of the components, which is gone by now, hence
    // one less.
    EXPECT_EQ(layout_double::live_blocks(), before - 1);
}

TEST(RuleLike, LinksLongerThanThreeCharactersArePrunedOnBothSides) {
    struct Case {
        int gap;
        bool kept;
    };
    // The limit is 3 x 10 = 30 and is inclusive. A gap is the difference of the facing edges: 39 -
    // 9 = 30 is kept, 31 is cut.
    for (const Case k : {Case{30, true}, Case{31, false}}) {
        // Right of 0 at the gap; below 0 at the gap.
        const auto c = rects_from_boxes({{0, 0, 9, 9}, {9 + k.gap, 0, 18 + k.gap, 9}, {0, 9 + k.gap, 9, 18 + k.gap}});
        std::vector<ocr_cc_neighbour> t(3);
        tools_build_neighbour_table(c.data(), 3, t.data());
        ASSERT_EQ(t[0].right, 1);
        ASSERT_EQ(t[0].right_gap, k.gap);
        slant_prune_neighbour_links(t.data(), c.data(), 3, 10);
        // A link is stored at both ends and in two pairs of fields, so a cut has to clear each of
        // them or the table contradicts itself.
        const uint16_t right = k.kept ? 1 : OCR_NONE16, below = k.kept ? 2 : OCR_NONE16,
                       zero = k.kept ? 0 : OCR_NONE16;
        EXPECT_EQ(t[0].right, right) << k.gap;
        EXPECT_EQ(t[1].left_of, zero);
        EXPECT_EQ(t[1].left, zero);
        EXPECT_EQ(t[0].right_of, right);
        EXPECT_EQ(t[0].below, below);
        EXPECT_EQ(t[2].above_of, zero);
        EXPECT_EQ(t[2].above, zero);
        EXPECT_EQ(t[0].below_of, below);
    }
    // A component wider than 3 x cs keeps no link above or below; its side links stay.
    const auto c = rects_from_boxes({{0, 0, 40, 9}, {0, 15, 9, 24}, {50, 0, 59, 9}});
    std::vector<ocr_cc_neighbour> t(3);
    tools_build_neighbour_table(c.data(), 3, t.data());
    // Must run before pruning: below_backup still names component 1 after below has been cleared.
    tools_backup_neighbour_links(t.data(), 3);
    slant_prune_neighbour_links(t.data(), c.data(), 3, 10);
    EXPECT_EQ(t[0].below, OCR_NONE16);
    EXPECT_EQ(t[1].above, OCR_NONE16);
    EXPECT_EQ(t[0].right, 2);
    EXPECT_EQ(t[0].below_backup, 1);
}

TEST(Slant, FitOfPoints) {
    struct Case {
        std::vector<slant_point> points;
        int direction;
        double angle;
    };
    // Direction 1 measures from the horizontal and falls back to 0; direction 2 gives an angle
    // around a quarter turn and falls back to that. In the first case the mean squared x deviation
    // is 12500 and the covariance 1250, so the slope is 0.1.
    const Case cases[] = {
        {{{0, 0}, {100, 10}, {200, 20}, {300, 30}}, 1, atan(0.1)},
        {{{0, 30}, {100, 20}, {200, 10}, {300, 0}}, 1, -atan(0.1)},
        {{{0, 30}, {100, 20}, {200, 10}, {300, 0}}, 2, 3.1415927 - atan(0.1)},
        {{{0, 0}, {10, 100}, {20, 200}, {30, 300}}, 2, 1.57079632675 - atan(0.1)},
        {{{30, 0}, {20, 100}, {10, 200}, {0, 300}}, 2, 1.57079632675 + atan(0.1)},
        {{{0, 0}, {10, 1}, {20, 2}, {30, 3}}, 1, 0.0},               // spread below 1000
        {{{0, 0}, {10, 100}, {20, 200}}, 1, 0.0},                      // |var| < |cov| = 666 < 1000
        {{{5, 5}, {5, 5}}, 2, 1.5707964},                              // no spread
        {{}, 2, 1.5707964},
    };
    for (const Case& k : cases) {
        // Start values no case expects, so an output left unwritten shows up.
        float a = -9;
        int32_t spare = 7;
        slant_fit_angle(k.points.data(), int(k.points.size()), &a, &spare, k.direction);
        EXPECT_EQ(spare, 0);
        EXPECT_NEAR(a, k.angle, 1e-6) << (&k - cases);
    }
}

TEST(Slant, EstimateIsTheMeanOverLinesWithTwoLargeNodes) {
    line_list l;
    // Line 0 rises 1 in 10; line 1 has too little spread (its default counts); line 2 has a
    // single node of at least cs / 2 = 5 and is skipped.
    lines_from_boxes(l, {{{0, 0, 9, 9}, {100, 10, 109, 19}, {200, 20, 209, 29}, {300, 30, 309, 39}},
                         {{0, 100, 9, 109}, {12, 100, 21, 109}},
                         {{0, 200, 9, 209}, {20, 300, 23, 309}}});
    int32_t error = 5;
    EXPECT_NEAR(slant_estimate_angle(l.lines, 3, 10, 1, &error), atan(0.1) / 2, 1e-6);
    EXPECT_EQ(error, 0);
    // With no usable line the result is the default of the direction, and that is not an error.
    EXPECT_FLOAT_EQ(slant_estimate_angle(l.lines + 2, 1, 10, 1, &error), 0.0f);
    EXPECT_FLOAT_EQ(slant_estimate_angle(l.lines + 2, 1, 10, 2, &error), 1.5707964f);
    layout_double::allow_allocations = 0;
    // Failure returns 0 even for direction 2, whose default is a quarter turn, so callers have to
    // look at the error value.
    EXPECT_FLOAT_EQ(slant_estimate_angle(l.lines, 3, 10, 2, &error), 0.0f);
    layout_double::allow_allocations = -1;
    EXPECT_EQ(error, 1);
}

TEST(Slant, RegroupAlongTheAngleUpToAQuarterTurn) {
    // The second fragment continues the first 12 columns on and 12 rows down (45 degrees).
    auto fragments = [](line_list& l) {
        lines_from_boxes(l, {{{0, 0, 19, 19}, {30, 0, 49, 19}}, {{60, 12, 79, 31}, {90, 12, 109, 31}}});
    };
    const float quarter = 0.7853981852531433f;
    struct Case {
        float angle;
        int lines;
    };
    // The limit is inclusive: the float for an eighth of a full circle still joins, and the next
    // larger float does not. The negative angle points away from the second fragment.
    for (const Case k : {Case{quarter, 1}, Case{nextafterf(quarter, 1.0f), 2}, Case{0.0f, 2},
                         Case{-quarter, 2}, Case{0.5f, 1}}) {
        line_list l;
        fragments(l);
        ocr_line_record* was = l.lines;
        ASSERT_EQ(slant_regroup_lines_by_angle(&l.lines, &l.count, k.angle, 20, 1), 0);
        ASSERT_EQ(l.count, k.lines) << k.angle;
        if (k.lines == 2) {
            EXPECT_EQ(l.lines, was);  // nothing merged: the same array
            EXPECT_EQ(l[1].line_id, 1);
            continue;
        }
        EXPECT_NE(l.lines, was);
        EXPECT_EQ(l[0].next, nullptr);
        EXPECT_EQ(l[0].count, 4);
        EXPECT_TRUE(line_box(l[0]) == (box{0, 0, 109, 31}));
        const auto n = node_boxes(l[0]);
        ASSERT_EQ(n.size(), 4u);
        EXPECT_TRUE(n[2] == (box{60, 12, 79, 31}));
        // The merged nodes sit in one new array, so their prev and next links must be rebuilt to
        // point inside it.
        EXPECT_EQ(l[0].nodes[0].prev, nullptr);
        EXPECT_EQ(l[0].nodes[3].prev, &l[0].nodes[2]);
        EXPECT_EQ(l[0].nodes[3].next, nullptr);
    }
    // Vertical: a fragment below, shifted by the deviation from vertical.
    line_list v;
    lines_from_boxes(v, {{{0, 0, 19, 19}, {0, 30, 19, 49}}, {{12, 60, 31, 79}}}, 2);
    ASSERT_EQ(slant_regroup_lines_by_angle(&v.lines, &v.count, 1.5707964f, 20, 2), 0);
    EXPECT_EQ(v.count, 2);
    ASSERT_EQ(slant_regroup_lines_by_angle(&v.lines, &v.count, 0.5f, 20, 2), 0);
    EXPECT_EQ(v.count, 2);  // below a quarter turn: vertical lines are left alone
    // Deviates from vertical by 0.5, enough to carry the first fragment's direction over to the
    // shifted one.
    ASSERT_EQ(slant_regroup_lines_by_angle(&v.lines, &v.count, float(1.57079632675 - 0.5), 20, 2), 0);
    EXPECT_EQ(v.count, 1);
    EXPECT_EQ(v[0].count, 3);
    // A huge slope (angle 0 of vertical text) tests without overflow.
    lines_from_boxes(v, {{{0, 0, 19, 19}}, {{12, 60, 31, 79}}}, 2);
    EXPECT_EQ(slant_regroup_lines_by_angle(&v.lines, &v.count, 0.0f, 20, 2), 0);
    EXPECT_EQ(v.count, 2);
}

TEST(Slant, NearlyLevelRegroupJoinsOnlyVeryDifferentHeights) {
    struct Case {
        int small_height;
        double angle;
        int direction;
        int lines;
    };
    // Against a height of 40, a line of 11 (0.275) joins and one of 12 (0.3) does not. Vertical
    // text and angles of 0.02 either way are refused whatever the heights.
    for (const Case k : {Case{10, 0.0, 1, 1}, Case{11, 0.005, 1, 1}, Case{12, 0.0, 1, 2}, Case{13, 0.0, 1, 2},
                         Case{10, 0.0, 2, 2}, Case{10, 0.02, 1, 2}, Case{10, -0.02, 1, 2}}) {
        line_list l;
        // A tall line over rows 0..39 and a short one on rows 30 .. 30 + h - 1 that meets it.
        lines_from_boxes(l, {{{0, 0, 49, 39}}, {{40, 30, 79, 30 + k.small_height - 1}}, {{0, 300, 9, 309}}},
                         k.direction);
        ASSERT_EQ(slant_regroup_lines_small_angle(&l.lines, &l.count, k.angle, 20, k.direction), 0);
        // The far line at row 300 never joins, which adds one to the expected count.
        EXPECT_EQ(l.count, k.lines + 1) << k.small_height << " " << k.angle << " " << k.direction;
        if (k.lines == 1) {
            EXPECT_TRUE(line_box(l[0]) == (box{0, 0, 79, std::max(39, 30 + k.small_height - 1)}));
        }
    }
}

TEST(Slant, RegroupRunningOutOfMemoryKeepsAConsistentList) {
    for (long allow = 0; allow < 4; ++allow) {
        line_list l;
        lines_from_boxes(l, {{{0, 0, 49, 39}}, {{40, 30, 79, 39}}, {{0, 35, 9, 37}}});
        layout_double::allow_allocations = allow;
        const int r = slant_regroup_lines_small_angle(&l.lines, &l.count, 0.0, 20, 1);
        // Lifted before anything else runs, since the limit would also hit allocations outside the
        // call.
        layout_double::allow_allocations = -1;
        EXPECT_EQ(r, allow < 3 ? 1 : 0) << allow;  // two merges, then the compaction
        int live = 0;
        // Lines merged into another are marked with id 0xFFFF and may remain in the array when the
        // compaction could not allocate.
        for (int i = 0; i < l.count; ++i) live += l[i].line_id != 0xFFFF;
        EXPECT_GE(live, 1);
        // The list releases cleanly whatever was merged (the test's release frees every array).
    }
}
