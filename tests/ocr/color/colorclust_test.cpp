// Colour clustering, nearness merging, reserved-colour snapping and the document-wide colour
// changes, on small hand-made trees.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <vector>

#include "colorchange.h"
#include "colorchange_document.h"
#include "color_alloc.h"
#include "colorclust.h"
#include "doc_trees.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"

namespace {

using colortest::box;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};
Rgb of(const ocr_color_slot& s) { return s.color ? Rgb{s.color->red, s.color->green, s.color->blue} : Rgb{-1, -1, -1}; }
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }

struct Doc : ::testing::Test {
    ocr_doc_area* page = colortest::make_area(box(0, 0, 999, 999));
    ocr_palette p{};
    void SetUp() override { ASSERT_EQ(palette_init(&p, 0, 0, nullptr), 1); }
    void TearDown() override {
        palette_free(&p);
        recognizedocument_free_area_tree(page, nullptr);
    }
    void measured(ocr_color_slot* s, Rgb c) {
        ASSERT_EQ(palette_add_rgb(&p, s, c.r, c.g, c.b), 1);
        s->valid = 1;
    }
    // A text block with one line of characters of these colours, each w x w pixels.
    ocr_doc_block* text(std::vector<Rgb> colours, int w = 10, int y = 0) {
        // The block covers 100 rows from y, and characters start 50 pixels apart. Box ends are
        // inclusive, so 0 to w - 1 makes w pixels, and a w over 50 would overlap the next
        // character.
        ocr_doc_block* b = colortest::add_block(page, 0, box(0, y, 999, y + 99));
        std::vector<int> idx;
        for (size_t i = 0; i < colours.size(); ++i) {
            ocr_doc_char* c = colortest::add_char(b, 'a', box(int(i) * 50, y, int(i) * 50 + w - 1, y + w - 1));
            measured(&c->color, colours[i]);
            idx.push_back(int(i));
        }
        // The helper takes an initializer_list, whose length is fixed in the source, so the line
        // is made empty and the characters are attached by hand, linked both ways: line to
        // character and character to line.
        colortest::add_line(b, std::initializer_list<int>{});
        ocr_doc_line* line = b->lines[0];
        line->chars = static_cast<ocr_doc_char**>(ocr_mem_calloc(b->char_count + 1, sizeof(ocr_doc_char*), OCR_MEM_HERE));
        for (uint32_t i = 0; i < b->char_count; ++i) line->chars[i] = b->chars[i], b->chars[i]->line = line;
        line->char_count = b->char_count;
        return b;
    }
    int32_t slots() {
        int32_t n = 0;
        palette_count_color_objects(page, &n);
        return n;
    }
};

TEST(ColorClust, DistanceGoesTheShortWayRound) {
    const float a[3] = {359, 0.3f, 0.5f}, b[3] = {1, 0.3f, 0.5f};
    // Hue weighs 5.55 a degree: from 359 to 1 there are 2 degrees, 11.1, answered as 11. The long
    // way of 358 degrees would come to about 1987.
    EXPECT_EQ(colorclust_distance(a, b), 11);
    const float c[3] = {10, 0.1f, 0.2f}, d[3] = {20, 0.15f, 0.25f};
    EXPECT_EQ(colorclust_distance(c, d), 155);  // 55.5 + 50 + 50
    const float wrapped[3] = {-1, 0.3f, 0.5f};  // an unwrapped mean
    EXPECT_EQ(colorclust_distance(wrapped, b), 11);
}

TEST(ColorClust, AgglomerationByThresholdAndByCount) {
    // Three tight pairs far apart; the circular mean of 358 and 4 is 1, not 181.
    const float v[] = {358, 0.5f, 0.5f, 100, 0.5f, 0.5f, 4, 0.5f, 0.5f, 102, 0.5f, 0.5f, 200, 0.1f, 0.1f, 201, 0.1f, 0.1f};
    ocr_clust_info* cl = nullptr;
    // The members of a pair are at most 6 degrees apart, about 33 by the hue weight, while
    // different pairs are more than 500 apart, so a threshold of 200 leaves three clusters. They
    // come out ordered by their first member.
    const int k = colorclust_agglomerate(v, 6, 200, &cl);
    ASSERT_EQ(k, 3);
    EXPECT_EQ(cl[0].size, 2);
    EXPECT_EQ(cl[0].members[0], 0);
    EXPECT_EQ(cl[0].members[1], 2);
    EXPECT_FLOAT_EQ(cl[0].mean[0], 361.0f);  // 358 + mean offset 3, not wrapped
    EXPECT_EQ(cl[1].members[0], 1);
    EXPECT_EQ(cl[2].members[0], 4);
    clust_free_table(cl, k);
    ASSERT_EQ(colorclust_agglomerate_to_count(v, 6, 2, &cl), 2);
    EXPECT_EQ(cl[0].size + cl[1].size, 6);
    clust_free_table(cl, 2);
    ASSERT_EQ(colorclust_agglomerate(v, 6, 0, &cl), 6);  // nothing is below 0
    clust_free_table(cl, 6);
    ASSERT_EQ(colorclust_agglomerate(v, 1, 1000, &cl), 1);
    clust_free_table(cl, 1);
}

// The plain form: all pair distances sorted after every merge, the first pair merged.
std::vector<std::vector<int>> plain_clustering(const std::vector<float>& v, bool by_count, int limit) {
    // A cluster goes by the index of its lowest item, which also indexes mean and active. A
    // cluster merged into another keeps its place in both and is only marked inactive.
    const int n = int(v.size() / 3);
    std::vector<int> cluster(static_cast<size_t>(n));
    std::vector<std::vector<float>> mean(static_cast<size_t>(n));
    std::vector<bool> active(size_t(n), true);
    for (int i = 0; i < n; ++i) cluster[size_t(i)] = i, mean[size_t(i)] = {v[3 * i], v[3 * i + 1], v[3 * i + 2]};
    for (int clusters = n;;) {
        if (by_count && clusters <= limit) break;
        std::vector<ocr_clust_pair> pairs;
        // Pairs with an inactive cluster stay in the list at INT32_MAX, so they sort behind the
        // live ones; finding one in front means that no live pair is left.
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b)
                pairs.push_back({active[size_t(a)] && active[size_t(b)]
                                     ? colorclust_distance(mean[size_t(a)].data(), mean[size_t(b)].data())
                                     : INT32_MAX,
                                 a, b});
        if (pairs.empty()) break;
        // Uses the library's own comparison so that equal distances are ordered in the same way;
        // with another order the ties in the test data could merge differently.
        std::sort(pairs.begin(), pairs.end(), [](const ocr_clust_pair& x, const ocr_clust_pair& y) {
            return clust_compare_pairs(&x, &y) < 0;
        });
        const ocr_clust_pair best = pairs[0];
        // The threshold is strict: a pair at exactly the limit is not merged, which is why a limit
        // of 0 merges nothing, not even equal colours.
        if (best.distance == INT32_MAX || (!by_count && best.distance >= limit)) break;
        // In each pair a is below b, so the surviving cluster has the lower index and its name
        // stays that of its lowest item.
        for (int& c : cluster)
            if (c == best.second) c = best.first;
        active[size_t(best.second)] = false;
        --clusters;
        // The mean is taken afresh from the input values of all members, not from the two old
        // means, so no weights are needed. Hues enter as offsets from the first item: for 358 and
        // 4 the offset -354 becomes 6, the mean offset is 3 and the result 361.
        double off = 0, c = 0, l = 0;
        int m = 0;
        const float first = v[3 * best.first];
        for (int i = 0; i < n; ++i) {
            if (cluster[size_t(i)] != best.first) continue;
            float o = v[3 * i] - first;
            if (o > 180) o -= 360;
            if (o < -180) o += 360;
            off += o, c += v[3 * i + 1], l += v[3 * i + 2], ++m;
        }
        mean[size_t(best.first)] = {float(first + off / m), float(c / m), float(l / m)};
    }
    std::vector<std::vector<int>> out;
    for (int a = 0; a < n; ++a) {
        if (!active[size_t(a)]) continue;
        out.emplace_back();
        for (int i = 0; i < n; ++i)
            if (cluster[size_t(i)] == a) out.back().push_back(i);
    }
    return out;
}

TEST(ColorClust, SameMergesAsSortingEveryPairAfterEachMerge) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> hue(0, 360), unit(0, 0.6f);
    std::vector<float> v;
    for (int i = 0; i < 60; ++i) v.insert(v.end(), {hue(rng), unit(rng), unit(rng)});
    // Repeats the first six colours, which gives pairs at distance 0. The braces copy the floats
    // before the vector grows, so a reallocation cannot invalidate what is being inserted.
    for (int i = 0; i < 6; ++i) v.insert(v.end(), {v[size_t(3 * i)], v[size_t(3 * i + 1)], v[size_t(3 * i + 2)]});  // ties
    for (bool by_count : {false, true})
        for (int limit : {1, 5, 150, 400}) {
            // The limit is a threshold in one mode and a cluster count in the other; as counts,
            // 150 and 400 exceed the 66 colours and are passed over.
            if (by_count && limit > 60) continue;
            ocr_clust_info* cl = nullptr;
            const int n = int(v.size() / 3);
            const int k = by_count ? colorclust_agglomerate_to_count(v.data(), n, limit, &cl)
                                   : colorclust_agglomerate(v.data(), n, limit, &cl);
            ASSERT_GT(k, 0);
            std::vector<std::vector<int>> got;
            for (int c = 0; c < k; ++c) got.emplace_back(cl[c].members, cl[c].members + cl[c].size);
            clust_free_table(cl, k);
            EXPECT_EQ(got, plain_clustering(v, by_count, limit)) << by_count << " " << limit;
        }
}

TEST_F(Doc, NearRedsAreNotMergedByNearnessButClusteredByAreaWeight) {
    ocr_doc_block* b = text({{250, 0, 0}, {240, 10, 10}}, 10);
    // The second character is three times as large.
    b->chars[1]->rect = box(50, 0, 50 + 9, 29);
    float d = 0;
    const auto y1 = [] {
        float h, c, y;
        colorchange_rgb_to_yhs(250 / 255.f, 0, 0, &h, &c, &y);
        return std::vector<float>{h, c, y};
    }();
    float h2, c2, l2;
    colorchange_rgb_to_yhs(240 / 255.f, 10 / 255.f, 10 / 255.f, &h2, &c2, &l2);
    EXPECT_EQ(colorchange_is_near(250, 0, 0, y1[0], y1[1], y1[2], 133, 240, 10, 10, h2, c2, l2, 133, 133, &d), 0);
    EXPECT_NEAR(d, 0.069, 0.001);
    const float a[3] = {y1[0], y1[1], y1[2]}, bb[3] = {h2, c2, l2};
    EXPECT_EQ(colorclust_distance(a, bb), 82);
    // Has to run before the clustering, which gives both characters one colour and would leave
    // nothing to tell apart. At 0.069 the pair is not near in mode 133, so both keep their colours
    // here.
    ASSERT_EQ(colorclustisnear_merge_near(page, slots(), 10, -1, -1, &p), 0);
    EXPECT_EQ(of(b->chars[0]->color), (Rgb{250, 0, 0}));
    ASSERT_EQ(colorclust_cluster_category(page, slots(), 3, -1, -1, &p), 0);
    // (250 x 100 + 240 x 300) / 400 = 242.5 -> 243; (0 + 10 x 300) / 400 = 7.5 -> 8.
    EXPECT_EQ(of(b->chars[0]->color), (Rgb{243, 8, 8}));
    EXPECT_EQ(of(b->chars[1]->color), (Rgb{243, 8, 8}));
}

TEST_F(Doc, NearnessMergingJoinsConnectedColoursWithTheirWeightedMean) {
    ocr_doc_block* b = text({{100, 100, 100}, {101, 100, 100}, {102, 100, 100}, {0, 0, 255}});
    ASSERT_EQ(colorclustisnear_merge_near(page, slots(), 10, -1, -1, &p), 0);
    // The three characters have equal areas, so the weighted mean is the plain one: (100 + 101 +
    // 102) / 3 = 101 in red, and 100 in green and blue.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(of(b->chars[i]->color), (Rgb{101, 100, 100})) << i;
    EXPECT_EQ(of(b->chars[3]->color), (Rgb{0, 0, 255}));
}

TEST_F(Doc, SingleColourOrSingleSlotIsLeftAlone) {
    ocr_doc_block* b = text({{10, 20, 30}, {10, 20, 30}});
    const uint32_t entries = p.count;
    ASSERT_EQ(colorclust_cluster_category(page, slots(), 3, -1, -1, &p), 0);
    ASSERT_EQ(colorclust_cluster_category(page, 1, 3, -1, -1, &p), 0);
    EXPECT_EQ(p.count, entries);
    EXPECT_EQ(of(b->chars[0]->color), (Rgb{10, 20, 30}));
}

// Adds a rule piece with the id to the cell's list of lines.
ocr_doc_rule* piece(ocr_doc_block* table, ocr_doc_cell* cell, uint32_t id) {
    // All pieces get the same position, so only id and colour tell them apart. The cell's array is
    // replaced by one that is a place longer, and the old array is freed once its pointers are
    // copied; the rules themselves stay where they are.
    ocr_doc_rule* r = colortest::add_rule(table, 0, 0, 9, 0, 1, 1);
    r->id = id;
    ocr_doc_rule** grown =
        static_cast<ocr_doc_rule**>(ocr_mem_calloc(cell->rule_count + 1, sizeof(ocr_doc_rule*), OCR_MEM_HERE));
    for (uint32_t i = 0; i < cell->rule_count; ++i) grown[i] = cell->rules[i];
    grown[cell->rule_count++] = r;
    ocr_mem_free(cell->rules, OCR_MEM_HERE);
    cell->rules = grown;
    return r;
}

TEST_F(Doc, UnificationGivesEachLineOneColourAndLeavesCallersFilesAlone) {
    colortest::table_parts t = colortest::add_table(page, 0, 0, 2, 1, 100, 100);
    for (ocr_doc_rule* r : t.horizontal) r->id = 1, measured(&r->color, {30, 30, 30});
    for (ocr_doc_rule* r : t.vertical) r->id = 2, measured(&r->color, {30, 30, 30});
    // Ids 3 to 7 (4 and 6 listed by no cell): pieces of line 3 and of line 7 near each other.
    ocr_doc_rule* a3 = piece(t.block, t.cells[0], 3);
    ocr_doc_rule* b3 = piece(t.block, t.cells[1], 3);
    ocr_doc_rule* a5 = piece(t.block, t.cells[0], 5);
    ocr_doc_rule* a7 = piece(t.block, t.cells[1], 7);
    ocr_doc_rule* b7 = piece(t.block, t.cells[1], 7);
    measured(&a3->color, {200, 0, 0}), measured(&b3->color, {205, 5, 0});
    measured(&a5->color, {0, 0, 200});
    measured(&a7->color, {0, 200, 0}), measured(&b7->color, {0, 204, 8});
    for (ocr_doc_area* a : t.cell_areas) measured(&a->background, {255, 255, 255});
    measured(&page->background, {255, 255, 255});
    ASSERT_EQ(colorclustisnear_merge_near(page, slots(), 4, 3, 0, &p), 0);
    EXPECT_EQ(of(a3->color), of(b3->color));
    EXPECT_NE(of(a7->color), of(b7->color));  // only id 3 in this pass
    // Stands for a file of the caller's in the working directory. It has to be there after the
    // unification, and the test removes it afterwards so that it leaves nothing behind.
    FILE* f = fopen("clustdist0.txt", "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    ASSERT_EQ(colorclustisnear_unify_document(page, slots(), &p), 0);
    EXPECT_EQ(access("clustdist0.txt", F_OK), 0);
    remove("clustdist0.txt");
    EXPECT_EQ(of(a7->color), of(b7->color));
    EXPECT_NE(of(a7->color), of(a3->color));
    EXPECT_EQ(of(page->background), (Rgb{255, 255, 255}));
    EXPECT_EQ(of(t.horizontal[0]->color), (Rgb{0, 0, 0}));  // dark grey snapped to black
}

// Gives the sixteen standard colours as reserved ones, with only the RGB bytes set. The shuffled
// form swaps entries 0 and 2, which puts blue at 0: the same set of colours, but no longer in the
// standard order.
std::vector<ocr_palette_color> standard(bool shuffled) {
    std::vector<ocr_palette_color> v(16);
    for (int k = 0; k < 16; ++k) {
        v[size_t(k)].red = colorchange_standard_colors[k][0];
        v[size_t(k)].green = colorchange_standard_colors[k][1];
        v[size_t(k)].blue = colorchange_standard_colors[k][2];
    }
    if (shuffled) std::swap(v[0], v[2]);
    return v;
}

struct Reserved : Doc {
    // SetUp has already made a palette, so that one is freed first. Call this before any slot is
    // coloured, because a slot coloured earlier would point into the freed palette.
    void reserve(const std::vector<ocr_palette_color>& r, int max) {
        palette_free(&p);
        ASSERT_EQ(palette_init(&p, max, uint32_t(r.size()), r.data()), 1);
    }
    // The snap is given the number of entries in use and not p.count, as an entry stays in the
    // palette after its last slot has moved on.
    int32_t used() {
        int32_t u = 0;
        for (uint32_t i = 0; i < p.count; ++i) u += palette_entry_in_use(p.entries[i]);
        return u;
    }
};

TEST_F(Reserved, StandardClassesNearestAndNearReservedColours) {
    reserve(standard(false), 16);
    ocr_doc_block* b = text({{0, 0, 100}, {0, 0, 255}, {250, 250, 250}, {250, 10, 10}});
    ASSERT_EQ(colorclustreservedcolor_snap(page, used(), 1, 0, &p), 0);
    EXPECT_EQ(b->chars[0]->color.index, 11);
    EXPECT_EQ(b->chars[1]->color.index, 2);
    EXPECT_EQ(b->chars[2]->color.index, 6);
    EXPECT_EQ(b->chars[3]->color.index, 0);
    EXPECT_EQ(of(b->chars[0]->color), (Rgb{0, 0, 128}));
}

TEST_F(Reserved, NearSnappingLeavesFarColoursAlone) {
    std::vector<ocr_palette_color> r(2);
    r[0].red = 200;  // (200, 0, 0)
    r[1].green = 200;
    reserve(r, 8);
    ocr_doc_block* b = text({{205, 0, 0}, {120, 120, 120}});
    // Type 3 moves only near colours: 205 goes to 200 and the grey stays. It runs before type 2,
    // which moves the grey and would leave nothing to check.
    ASSERT_EQ(colorclustreservedcolor_snap(page, used(), 3, 0, &p), 0);
    EXPECT_EQ(of(b->chars[0]->color), (Rgb{200, 0, 0}));
    EXPECT_EQ(of(b->chars[1]->color), (Rgb{120, 120, 120}));
    // Type 2 takes the nearest whatever the distance.
    ASSERT_EQ(colorclustreservedcolor_snap(page, used(), 2, 0, &p), 0);
    EXPECT_EQ(b->chars[1]->color.index, 0);
}

TEST_F(Reserved, ColourCountLimitClustersOrSnaps) {
    std::vector<ocr_palette_color> r(3);
    r[0].red = 255, r[1].green = 255, r[2].blue = 255;
    std::vector<Rgb> nine;
    for (int i = 0; i < 9; ++i) nine.push_back({i * 28 + 5, 250 - i * 20, (i * 77 + 3) % 256});
    // A maximum of 8 leaves 8 - 3 = 5 places beside the reserved colours, so the nine are
    // clustered to five. A maximum of 3 leaves none, and each colour must go to a reserved one.
    for (int max : {8, 3}) {
        SCOPED_TRACE(max);
        recognizedocument_free_area_tree(page, nullptr);
        page = colortest::make_area(box(0, 0, 999, 999));
        reserve(r, max);
        ocr_doc_block* b = text(nine);
        ASSERT_EQ(colorchange_limit_colors(page, 0, &p), 0);
        std::vector<Rgb> distinct;
        for (uint32_t i = 0; i < b->char_count; ++i)
            if (std::find(distinct.begin(), distinct.end(), of(b->chars[i]->color)) == distinct.end())
                distinct.push_back(of(b->chars[i]->color));
        if (max == 8) {
            EXPECT_EQ(distinct.size(), 5u);
        } else {
            for (uint32_t i = 0; i < b->char_count; ++i) EXPECT_LT(b->chars[i]->color.index, 3);
        }
    }
    // Sixteen standard reserved colours: by classes; shuffled: by nearest.
    for (bool shuffled : {false, true}) {
        recognizedocument_free_area_tree(page, nullptr);
        page = colortest::make_area(box(0, 0, 999, 999));
        reserve(standard(shuffled), 16);
        ocr_doc_block* b = text({{0, 0, 100}, {0, 0, 200}});
        ASSERT_EQ(colorchange_limit_colors(page, 0, &p), 0);
        // Navy keeps its place; blue sits at 2 in the standard order and at 0 when shuffled.
        EXPECT_EQ(b->chars[0]->color.index, 11);
        EXPECT_EQ(b->chars[1]->color.index, shuffled ? 0 : 2);
        EXPECT_EQ(of(b->chars[1]->color), (Rgb{0, 0, 255}));
    }
}

// Uses no fixture, because the tree and the palette have to be built and freed anew in each round
// of the sweep, which the lambdas do on these two variables.
TEST(ColorClustMemory, UnificationAnswersOneAndLeaksNothing) {
    ocr_doc_area* page = nullptr;
    ocr_palette p{};
    auto measured = [&](ocr_color_slot* s, Rgb c) {
        palette_add_rgb(&p, s, c.r, c.g, c.b);
        s->valid = 1;
    };
    auto setup = [&] {
        page = colortest::make_area(box(0, 0, 999, 999));
        palette_init(&p, 0, 0, nullptr);
        ocr_doc_block* b = colortest::add_block(page, 4, box(0, 0, 99, 99));
        measured(&b->color, {250, 0, 0});
        b = colortest::add_block(page, 5, box(0, 100, 99, 199));
        measured(&b->color, {240, 10, 10});
        colortest::table_parts t = colortest::add_table(page, 0, 200, 2, 1, 100, 100);
        for (ocr_doc_rule* r : t.horizontal) r->id = 1, measured(&r->color, {30, 30, 30});
        for (ocr_doc_rule* r : t.vertical) r->id = 2, measured(&r->color, {32, 30, 30});
        for (ocr_doc_area* a : t.cell_areas) measured(&a->background, {200, 230, 250});
        measured(&page->background, {250, 250, 250});
    };
    auto cleanup = [&] {
        palette_free(&p);
        recognizedocument_free_area_tree(page, nullptr);
    };
    long leak = -1;
    const long refused = colortest::memory_sweep(setup, [&] {
        int32_t n = 0;
        palette_count_color_objects(page, &n);
        // Refused memory may show only as the answer 1; a round in which the refusal does not
        // matter answers 0. The slot count comes from the tree that the setup has just built.
        const int rc = colorclustisnear_unify_document(page, n, &p);
        EXPECT_TRUE(rc == 0 || rc == 1) << rc;
    }, cleanup, &leak);
    EXPECT_GT(refused, 0) << "leak at " << leak;
}

// ---- Document colour changes.
TEST_F(Doc, SnappingByRole) {
    ocr_doc_block* b = text({{250, 250, 250}, {40, 40, 40}});
    colortest::table_parts t = colortest::add_table(page, 0, 200, 1, 1, 100, 100);
    measured(&t.horizontal[0]->color, {40, 40, 40});
    measured(&t.cell_areas[0]->background, {40, 40, 40});
    // The same grey turns black in text and rules but not as a cell background. Its luma is 40 /
    // 255 = 0.157, over the limit of 1.25 x 0.02 = 0.025 that holds for whole lumas, while a third
    // of it is only 0.052.
    ASSERT_EQ(colorchange_snap_document(page, &p), 0);
    EXPECT_EQ(of(b->chars[0]->color), (Rgb{255, 255, 255}));
    EXPECT_EQ(of(b->chars[1]->color), (Rgb{0, 0, 0}));
    EXPECT_EQ(of(t.horizontal[0]->color), (Rgb{0, 0, 0}));            // role 2: lumas / 3
    EXPECT_EQ(of(t.cell_areas[0]->background), (Rgb{40, 40, 40}));   // role 131: whole lumas
}

TEST_F(Doc, TextColourIsTheMostFrequentAndBackgroundsComeDown) {
    ocr_doc_block* b = text({{255, 0, 0}, {0, 0, 255}, {255, 0, 0}});
    // A block without characters has no colours to count, yet it takes the background. Its text
    // colour becomes black with valid at 0, so valid tells this default from a colour that was
    // found.
    ocr_doc_block* empty = colortest::add_block(page, 0, box(0, 500, 99, 599));
    measured(&page->background, {250, 250, 240});
    ASSERT_EQ(colorchange_propagate_background(page, &p), 0);
    EXPECT_EQ(of(b->color), (Rgb{255, 0, 0}));
    EXPECT_EQ(b->color.valid, 1);
    EXPECT_EQ(of(b->color2), (Rgb{250, 250, 240}));
    EXPECT_EQ(of(b->chars[1]->color2), (Rgb{250, 250, 240}));
    EXPECT_EQ(b->lines[0]->color.color, nullptr);
    EXPECT_EQ(of(empty->color), (Rgb{0, 0, 0}));
    EXPECT_EQ(empty->color.valid, 0);
    EXPECT_EQ(of(empty->color2), (Rgb{250, 250, 240}));
}

TEST_F(Doc, MonochromePageIsBlackOnWhite) {
    ocr_doc_block* b = text({{1, 2, 3}});
    ocr_doc_block* empty = colortest::add_block(page, 0, box(0, 500, 99, 599));
    // No nearness is asked here: (1, 2, 3) becomes pure black and the page white, though the page
    // had no background before. The block without characters ends with neither colour valid.
    ASSERT_EQ(colorchange_monochrome(page, &p), 0);
    EXPECT_EQ(of(page->background), (Rgb{255, 255, 255}));
    EXPECT_EQ(of(b->chars[0]->color), (Rgb{0, 0, 0}));
    EXPECT_EQ(of(b->chars[0]->color2), (Rgb{255, 255, 255}));
    EXPECT_EQ(b->color.valid, 1);
    EXPECT_EQ(empty->color.valid + empty->color2.valid, 0);
}

}  // namespace
