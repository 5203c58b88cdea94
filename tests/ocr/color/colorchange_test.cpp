// Colour comparison, the palette of a colour document and grouping by a bit relation.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "color_alloc.h"
#include "colorchange.h"
#include "colorpalette.h"
#include "makegroup.h"
#include "memcorewrapper.h"

namespace {

struct Yhs {
    float h, c, y;
};
Yhs yhs(int r, int g, int b) {
    Yhs v{};
    EXPECT_EQ(colorchange_rgb_to_yhs(r / 255.0f, g / 255.0f, b / 255.0f, &v.h, &v.c, &v.y), 0);
    return v;
}
// Near test of two (hue, chroma, luma) colours with their classes.
int near(Yhs a, int ka, Yhs b, int kb, int mode, float* d) {
    return colorchange_is_near(0, 0, 0, a.h, a.c, a.y, ka, 0, 0, 0, b.h, b.c, b.y, kb, mode, d);
}

TEST(ColorChange, ConversionOfWhiteBlackAndRed) {
    const Yhs w = yhs(255, 255, 255), k = yhs(0, 0, 0), r = yhs(255, 0, 0);
    EXPECT_EQ(w.y, 1.0f);
    EXPECT_EQ(w.c, 0.0f);
    EXPECT_EQ(w.h, 0.0f);
    EXPECT_EQ(k.y, 0.0f);
    EXPECT_EQ(k.c, 0.0f);
    EXPECT_EQ(k.h, 0.0f);
    EXPECT_FLOAT_EQ(r.y, 0.299f);
    EXPECT_NEAR(r.c, 0.8531, 1e-4);
    EXPECT_NEAR(r.h, 156.90, 0.01);
}

TEST(ColorChange, SelectorsThresholdsAndStrictLimit) {
    const Yhs red = yhs(255, 0, 0), green = yhs(0, 255, 0), grey = yhs(230, 230, 230), w = yhs(255, 255, 255);
    // Starts at a value no distance can have, so a call that left d unwritten would fail the first
    // check.
    float d = -1;
    // Mode 128: never near, the distance still written.
    EXPECT_EQ(near(red, 1, red, 1, 128, &d), 0);
    EXPECT_EQ(d, 0.0f);
    EXPECT_EQ(near(red, 1, green, 1, 128, &d), 0);
    EXPECT_GT(d, 0.5f);
    // Class 3 against white in mode 131: selector 129 (0.1, lumas / 3); class 2: 131 (0.02).
    EXPECT_EQ(colorchange_selector(3, 129, 131), 129);
    EXPECT_EQ(colorchange_selector(2, 129, 131), 131);
    // 230 / 255 is 0.902, so dl is 0.098. A third of it, 0.033, lies under 1.25 x 0.1 = 0.125 and
    // is near; the whole of it lies over 1.25 x 0.02 = 0.025 and is not.
    const float dl = 1.0f - grey.y;  // about 0.098: near with thirds, not with whole lumas
    EXPECT_EQ(near(grey, 3, w, 129, 131, &d), 1);
    EXPECT_NEAR(d, dl / 3, 1e-6);
    EXPECT_EQ(near(grey, 2, w, 129, 131, &d), 0);
    EXPECT_NEAR(d, dl, 1e-6);
    // Two classes, a mode and the selector expected for them. Modes 1 and 7 give the same answers
    // here: 5 for (2, 3), 4 for (4, 4) and 7 for (4, 6).
    struct Rule {
        int k1, k2, mode, g;
    } rules[] = {{3, 130, 131, 130}, {3, 5, 131, 131}, {2, 130, 131, 130}, {7, 129, 131, 131}, {1, 9, 128, 128},
                 {2, 3, 7, 5},       {4, 4, 7, 4},      {4, 6, 7, 7},       {4, 4, 1, 4},      {2, 3, 1, 5},
                 {4, 6, 1, 7}};
    for (const Rule& r : rules) EXPECT_EQ(colorchange_selector(r.k1, r.k2, r.mode), r.g) << r.k1 << " " << r.k2;
    // A distance of exactly 1.25 x threshold is not near (class 4: 0.3).
    bool thirds = true;
    const float limit = 1.25f * colorchange_threshold(4, &thirds);
    EXPECT_FALSE(thirds);
    const Yhs a{0, 0, limit}, b{0, 0, 0};
    // Must hold exactly: the next check can tell a strict limit from an inclusive one only when
    // the distance is the limit itself, with no rounding.
    ASSERT_EQ(colorchange_distance(a.h, a.c, a.y, b.h, b.c, b.y), limit);
    EXPECT_EQ(near(a, 4, b, 4, 4, &d), 0);
    const Yhs a2{0, 0, nextafterf(limit, 0.0f)};
    EXPECT_EQ(near(a2, 4, b, 4, 4, &d), 1);
}

TEST(ColorChange, ChromaNormalisationOnlyForUnlikeClassOneColours) {
    const float c = 0.2f, y = 0.5f;
    const float n = colorchange_normalize_chroma(0, c, y);
    auto plain = [](float h1, float c1, float h2, float c2) { return colorchange_distance(h1, c1, 0.5f, h2, c2, 0.5f); };
    // The switch lies between hue differences of 40 and 46 degrees: 10 to 50 keeps its chroma, 10
    // to 56 is normalised. 350 to 10 counts as 20 degrees, not 340, and so stays plain.
    struct Case {
        float h1, h2;
        bool normalised;
    } cases[] = {{10, 80, true}, {10, 50, false}, {350, 10, false}, {10, 56, true}};
    for (const Case& k : cases) {
        float d = 0;
        near({k.h1, c, y}, 1, {k.h2, c, y}, 1, 1, &d);
        EXPECT_EQ(d, k.normalised ? plain(k.h1, n, k.h2, n) : plain(k.h1, c, k.h2, c)) << k.h1 << " " << k.h2;
        // Mode 13 switches the normalisation off.
        near({k.h1, c, y}, 1, {k.h2, c, y}, 1, 13, &d);
        EXPECT_EQ(d, plain(k.h1, c, k.h2, c));
    }
    EXPECT_EQ(colorchange_hue_difference(350, 10), 20.0f);
    EXPECT_EQ(colorchange_normalize_chroma(0, 0.0f, 0.5f), 0.0f);
    EXPECT_NEAR(colorchange_normalize_chroma(0, 0.01f, 0.5f), 0.4999, 1e-4);
    EXPECT_NEAR(colorchange_normalize_chroma(0, 1.0f, 0.5f), 1.0, 1e-3);
    EXPECT_NEAR(colorchange_normalize_chroma(0, 0.25f - 1.5625f * 0.1f, 0.1f), 0.4999, 1e-4);
}

TEST(ColorChange, SnappingToWhiteOrBlack) {
    // The answer is 1 when the colour snaps, with value 255 or 0, and 0 when it does not, with
    // value left at -1. Grey 235 snaps in role 3 but not in role 1.
    struct Case {
        uint8_t v;
        int role, answer, value;
    } cases[] = {{250, 3, 1, 255}, {250, 1, 1, 255}, {235, 3, 1, 255}, {235, 1, 0, -1},
                 {8, 2, 1, 0},     {40, 2, 1, 0},    {120, 2, 0, -1}, {128, 3, 0, -1}};
    for (const Case& k : cases) {
        ocr_palette_color c{};
        c.red = c.green = c.blue = k.v;
        int value = -1;
        EXPECT_EQ(colorchange_snap_black_white(&c, k.role, &value), k.answer) << int(k.v) << " " << k.role;
        EXPECT_EQ(value, k.value);
        EXPECT_FLOAT_EQ(c.luma, k.v / 255.0f);
    }
    // (0, 204, 68) is exactly as far from black as from white: tested against black (too far).
    ocr_palette_color tie{};
    // With the usual weights of 0.587 for green and 0.114 for blue the luma is (119.748 + 7.752) /
    // 255 = 0.5, halfway between black and white.
    tie.green = 204;
    tie.blue = 68;
    int value = -1;
    EXPECT_EQ(colorchange_snap_black_white(&tie, 1, &value), 0);
    EXPECT_EQ(value, -1);
    float wh, wc, wl, bh, bc, bl;
    colorchange_rgb_to_yhs(1, 1, 1, &wh, &wc, &wl);
    colorchange_rgb_to_yhs(0, 0, 0, &bh, &bc, &bl);
    // Proves that the tie is a true one. It reads the hue, chroma and luma of the entry, so it has
    // to follow the snap call that filled them in.
    EXPECT_EQ(colorchange_selector_distance(131, tie.hue, tie.chroma, tie.luma, wh, wc, wl),
              colorchange_selector_distance(131, tie.hue, tie.chroma, tie.luma, bh, bc, bl));
}

// ---- Palette.
struct Palette : ::testing::Test {
    ocr_palette p{};
    void TearDown() override { palette_free(&p); }
};

// The extra field is an integer that can carry the bits of a float; memcpy reads them without
// breaking the aliasing rules.
float extra_float(const ocr_palette_color* c) {
    float f;
    memcpy(&f, &c->extra, sizeof f);
    return f;
}

TEST_F(Palette, OneEntryPerColourAndStaleReferrers) {
    ASSERT_EQ(palette_init(&p, 0, 0, nullptr), 1);
    EXPECT_EQ(p.entries, nullptr);
    ocr_color_slot s1{}, s2{}, s3{};
    ASSERT_EQ(palette_add_rgb(&p, &s1, 10, 20, 30), 1);
    ASSERT_EQ(palette_add_rgb(&p, &s2, 10 + 256, 20, 30), 1);  // bytes taken modulo 256
    EXPECT_EQ(p.count, 1u);
    EXPECT_EQ(p.entries[0]->ref_count, 2u);
    EXPECT_EQ(s1.index, s2.index);
    EXPECT_EQ(s1.color, s2.color);
    EXPECT_EQ(extra_float(s1.color), 1.0f);
    EXPECT_EQ(s1.color->hue, 0.0f);
    // s1 moves to B: A keeps s2 live; once s2 moves too, A is not in use.
    ASSERT_EQ(palette_add_rgb(&p, &s1, 1, 2, 3), 1);
    EXPECT_EQ(palette_entry_in_use(p.entries[0]), 1);
    ASSERT_EQ(palette_add_rgb(&p, &s2, 1, 2, 3), 1);
    EXPECT_EQ(palette_entry_in_use(p.entries[0]), 0);
    // ref_count is still 2 after both slots have moved on, so it cannot tell whether a colour is
    // used; palette_entry_in_use does that.
    EXPECT_EQ(p.entries[0]->ref_count, 2u);
    ASSERT_EQ(palette_add_rgb(&p, &s3, 7, 7, 7), 1);
    palette_forget_slot(&p, &s3);
    s3.index = 99;
    ocr_palette_color** table = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(palette_build_table(&p, &table, &n), 1);
    ASSERT_EQ(n, 1u);  // A dropped, the forgotten slot's colour not in use
    EXPECT_EQ(table[0]->red, 1);
    EXPECT_EQ(s1.index, 0);
    EXPECT_EQ(s2.index, 0);
    EXPECT_EQ(s1.valid, 1);
    EXPECT_EQ(s3.index, 99);
    EXPECT_EQ(s3.valid, 0);
    // The caller owns the table and each colour in it. The palette still frees its own entries in
    // TearDown, so the table must hold copies.
    for (uint32_t i = 0; i < n; ++i) ocr_mem_free(table[i], OCR_MEM_HERE);
    ocr_mem_free(table, OCR_MEM_HERE);
}

TEST_F(Palette, ReservedColoursStayFirstInTheTable) {
    ocr_palette_color reserved[3]{};
    for (int i = 0; i < 3; ++i) {
        reserved[i].red = uint8_t(100 + i);
        reserved[i].hue = 1.5f * i;
        reserved[i].extra = 0x1234u + unsigned(i);
    }
    ASSERT_EQ(palette_init(&p, 8, 3, reserved), 1);
    EXPECT_EQ(p.max_colors, 8);
    EXPECT_EQ(p.reserved_count, 3u);
    EXPECT_EQ(memcmp(p.entries[2]->color, &reserved[2], sizeof reserved[2]), 0);
    ocr_color_slot a{}, b{}, c{};
    ASSERT_EQ(palette_add_rgb(&p, &a, 1, 1, 1), 1);
    ASSERT_EQ(palette_add_rgb(&p, &b, 2, 2, 2), 1);
    // The source colour lives in the palette itself, at entry 4 after three reserved colours and
    // that of a. It equals b's colour, so no entry is added and the count stays at 5.
    ASSERT_EQ(palette_add_color(&p, &c, p.entries[4]->color), 1);
    EXPECT_EQ(p.count, 5u);
    ocr_palette_color** table = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(palette_build_table(&p, &table, &n), 1);
    // No slot refers to the reserved colours, yet they are kept, so n is 3 + 2.
    ASSERT_EQ(n, 5u);
    EXPECT_EQ(table[0]->red, 100);
    EXPECT_EQ(a.index, 3);
    EXPECT_EQ(b.index, 4);
    EXPECT_EQ(c.index, 4);
    EXPECT_EQ(a.valid + b.valid + c.valid, 3);
    for (uint32_t i = 0; i < n; ++i) ocr_mem_free(table[i], OCR_MEM_HERE);
    ocr_mem_free(table, OCR_MEM_HERE);
}

TEST_F(Palette, MemoryFailuresLeaveItConsistent) {
    ocr_color_slot s{};
    long refused = colortest::memory_sweep(
        [&] { ASSERT_EQ(palette_init(&p, 0, 0, nullptr), 1); },
        [&] {
            if (palette_add_rgb(&p, &s, 5, 6, 7) == 0) {
                EXPECT_EQ(s.color, nullptr);
            }
        },
        [&] {
            palette_free(&p);
            // The slot outlives a round, so it is reset with the palette to keep no pointer to a
            // freed colour.
            s = {};
        });
    EXPECT_GT(refused, 0);
    ocr_palette_color reserved[2]{};
    // Here palette_init itself meets the refusals; its result is ignored, and palette_free has to
    // cope with a palette built halfway.
    refused = colortest::memory_sweep([] {}, [&] { palette_init(&p, 0, 2, reserved); }, [&] { palette_free(&p); });
    EXPECT_GT(refused, 0);
}

// ---- Grouping.
struct Relation {
    // A relation is n rows of (n + 7) / 8 bytes, where bit j of row i relates item i to item j,
    // lowest bit first. With 20 items a row has 3 bytes, and item 17 is bit 1 of byte 2.
    int n;
    std::vector<uint8_t> bits;
    std::vector<uint8_t*> rows;
    explicit Relation(int items, bool reflexive = true) : n(items), bits(size_t(items) * ((items + 7) / 8)) {
        for (int i = 0; i < n; ++i) rows.push_back(bits.data() + size_t(i) * ((n + 7) / 8));
        if (reflexive)
            for (int i = 0; i < n; ++i) set(i, i);
    }
    void set(int i, int j) { rows[size_t(i)][j / 8] |= uint8_t(1u << (j % 8)); }
    void link(int i, int j) { set(i, j), set(j, i); }
    // Copies the members out before the groups are freed. The count starts at -1, so the loop does
    // not run if the call fails without setting it.
    std::vector<std::vector<int>> groups() {
        makegroup_group* g = nullptr;
        int count = -1;
        EXPECT_EQ(makegroup_make_groups(rows.data(), n, &g, &count), 0);
        std::vector<std::vector<int>> out;
        for (int k = 0; k < count; ++k) out.emplace_back(g[k].members, g[k].members + g[k].count);
        makegroup_free_groups(g, count);
        return out;
    }
};
using Groups = std::vector<std::vector<int>>;

TEST(MakeGroup, ConnectedItemsShareAGroup) {
    Relation pair(3);
    pair.link(0, 1);
    EXPECT_EQ(pair.groups(), (Groups{{0, 1}, {2}}));
    Relation chain(4);
    chain.link(0, 1), chain.link(1, 2), chain.link(2, 3);
    EXPECT_EQ(chain.groups(), (Groups{{0, 1, 2, 3}}));
    Relation wide(20);
    wide.link(2, 17), wide.link(17, 9), wide.link(5, 19);
    EXPECT_EQ(wide.groups().size(), 17u);
    // The group stands third because groups follow their lowest member, after {0} and {1}; 9 is
    // reached through 17 and still listed in ascending order.
    EXPECT_EQ(wide.groups()[2], (std::vector<int>{2, 9, 17}));
    EXPECT_EQ(Relation(1).groups(), (Groups{{0}}));
}

TEST(MakeGroup, RowsWithoutTheirOwnBitEnd) {
    Relation empty(3, false);
    EXPECT_EQ(empty.groups(), (Groups{{0}, {1}, {2}}));
    Relation some(3, false);
    // Item 0 has a bit for 2 but none for itself, and 2 has no bit back; they still share a group,
    // and item 1 with its empty row gets one of its own.
    some.set(0, 2), some.set(2, 2);
    EXPECT_EQ(some.groups(), (Groups{{0, 2}, {1}}));
}

TEST(MakeGroup, MemoryFailureKeepsNothing) {
    Relation r(9);
    r.link(0, 4), r.link(6, 7);
    makegroup_group* g = nullptr;
    int count = 0;
    // Setup and cleanup are empty because r lasts through the whole sweep and a successful call
    // frees its groups on the spot. A failed call must leave g null, as nothing here would free
    // it.
    long refused = colortest::memory_sweep([] {}, [&] {
        if (makegroup_make_groups(r.rows.data(), r.n, &g, &count) != 0) {
            EXPECT_EQ(g, nullptr);
        } else {
            makegroup_free_groups(g, count);
        }
    }, [] {});
    EXPECT_GT(refused, 0);
}

}  // namespace
