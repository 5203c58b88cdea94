// The label map: labelling both colours of a 1-bit image, and the pixel-level operations
// the candidate stages build maps with.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "O9iptablecore.h"
#include "eklabeling.h"
#include "form_render.h"
#include "tablesettings.h"

namespace {

using formtest::BitImage;

struct Map {
    LABELMAP map{};
    ~Map() { LabelMapFree(&map); }
    LABELMAP* operator->() { return &map; }
    LABELMAP* get() { return &map; }
    int32_t at(int x, int y) const { return map.labels[y * map.width + x]; }
    int32_t* pixel(int x, int y) { return &map.labels[y * map.width + x]; }
    int colour_count(int flags) const {
        int n = 0;
        for (int i = 0; i < map.count; ++i) n += map.items[i].flags == flags;
        return n;
    }
};

int label(Map& m, const BitImage& im, bool four, bool drop = false) {
    return LabelImage(m.get(), im.width, im.height, im.data.data(), im.rowBytes, 0, 0, im.width - 1, im.height - 1,
                      nullptr, 0, 0, four, drop);
}

bool zeroed(const LABELMAP& m) {
    const LABELMAP zero{};
    return memcmp(&zero, &m, sizeof m) == 0;
}

TEST(LabelMap, InitMarksThePixelsOutsideTheArea) {
    Map m;
    ASSERT_EQ(0, LabelMapInit(m.get(), 6, 5, 1, 2, 3, 3));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ((x >= 1 && x <= 3 && y >= 2 && y <= 3) ? 0 : -1, m.at(x, y));
    EXPECT_EQ(labelmap_point(1, 2), m->areaTopLeft);
    EXPECT_EQ(labelmap_point(3, 3), m->areaBottomRight);
    EXPECT_EQ(0, m->count);
    // A second init frees the first map.
    ASSERT_EQ(0, LabelMapInit(m.get(), 3, 3, 0, 0, 9, 9));
    EXPECT_EQ(labelmap_point(2, 2), m->areaBottomRight);
}

TEST(LabelMap, InitRefusesSizesNoLabelImageHolds) {
    Map m;
    EXPECT_EQ(2, LabelMapInit(nullptr, 4, 4, 0, 0, 3, 3));
    EXPECT_EQ(2, LabelMapInit(m.get(), 0, 4, 0, 0, 3, 3));
    EXPECT_EQ(2, LabelMapInit(m.get(), 4, -1, 0, 0, 3, 3));
    EXPECT_EQ(2, LabelMapInit(m.get(), 65536, 65536, 0, 0, 3, 3));
    EXPECT_EQ(2, LabelMapInit(m.get(), 40000, 20000, 0, 0, 3, 3));  // 3.2 GB of labels
    EXPECT_EQ(2, LabelMapInit(m.get(), 100000, 2, 0, 0, 3, 3));
    EXPECT_TRUE(zeroed(m.map));
}

TEST(LabelImage, AreasUnderThreePixelsLabelNothing) {
    const BitImage narrow = BitImage::art({"###", "#.#", "###", "#.#"});
    Map m;
    EXPECT_EQ(0, label(m, narrow, true));  // the frame leaves one column
    EXPECT_TRUE(zeroed(m.map));
    const BitImage wide = BitImage::art({"######", "#.#..#", "#.##.#", "######", "######"});
    EXPECT_EQ(0, LabelImage(m.get(), 6, 5, wide.data.data(), wide.rowBytes, 2, 1, 2, 3, nullptr, 0, 0, 1, 0));
    EXPECT_EQ(0, LabelImage(m.get(), 6, 5, wide.data.data(), wide.rowBytes, 0, 0, 1, 4, nullptr, 0, 0, 1, 0));
    EXPECT_TRUE(zeroed(m.map));
    EXPECT_EQ(2, LabelImage(m.get(), 6, 5, nullptr, 1, 0, 0, 5, 4, nullptr, 0, 0, 1, 0));
    EXPECT_EQ(2, LabelImage(nullptr, 6, 5, wide.data.data(), 1, 0, 0, 5, 4, nullptr, 0, 0, 1, 0));
}

TEST(LabelImage, DiagonalStrokesAreOneComponentEightConnectedAndTwoFourConnected) {
    const BitImage im = BitImage::art({
        "..........",
        ".##.......",
        ".##.......",
        "...##.....",
        "...##.....",
        ".....##...",
        "..........",
    });
    Map eight, four;
    ASSERT_EQ(0, label(eight, im, false));
    ASSERT_EQ(0, label(four, im, true));
    EXPECT_EQ(1, eight.colour_count(1));
    EXPECT_EQ(3, four.colour_count(1));
    EXPECT_EQ(2, four.colour_count(0));  // the paper on either side of the chain
    EXPECT_EQ(1, eight.colour_count(0));
    // Components in raster order of their first pixel, each a root with an exact box and count.
    const LABELITEM& stroke = eight->items[eight.at(1, 1) - 1];
    EXPECT_EQ(1, stroke.flags);
    EXPECT_EQ(1, stroke.x1);
    EXPECT_EQ(1, stroke.y1);
    EXPECT_EQ(6, stroke.x2);
    EXPECT_EQ(5, stroke.y2);
    EXPECT_EQ(10, stroke.pixels);
    int total = 0;
    for (int i = 0; i < four->count; ++i) {
        EXPECT_EQ(i + 1, four->items[i].label);
        total += four->items[i].pixels;
    }
    EXPECT_EQ(8 * 5, total);  // every pixel of the area
    EXPECT_EQ(-1, four.at(0, 0));
    EXPECT_EQ(-1, four.at(9, 6));
}

TEST(LabelImage, AShapeJoinedLateStaysOneComponent) {
    // Label 3 (top right) is joined to label 4 and then 4 to label 1: all three stay one.
    const BitImage im = BitImage::art({
        ".......",
        ".#...#.",
        ".#.###.",
        ".#.#...",
        ".###...",
        ".......",
    });
    Map m;
    ASSERT_EQ(0, label(m, im, true));
    EXPECT_EQ(1, m.colour_count(1));
    EXPECT_EQ(m.at(1, 1), m.at(5, 1));
    EXPECT_EQ(11, m->items[m.at(1, 1) - 1].pixels);
    EXPECT_EQ(2, m.colour_count(0));  // the open paper and the pocket it encloses
}

TEST(LabelImage, DropIsolatedRemovesLonePixelsOfEitherColour) {
    const BitImage im = BitImage::art({
        "..........",
        "..#.......",
        "......###.",
        "......#.#.",
        "......###.",
        "..........",
    });
    Map m;
    ASSERT_EQ(0, label(m, im, true, true));
    EXPECT_EQ(-1, m.at(2, 1));  // a lone ink pixel
    EXPECT_EQ(-1, m.at(7, 3));  // a paper pixel inside ink
    EXPECT_EQ(1, m.colour_count(1));
    EXPECT_EQ(1, m.colour_count(0));
    Map kept;
    ASSERT_EQ(0, label(kept, im, true, false));
    EXPECT_EQ(2, kept.colour_count(1));
    EXPECT_EQ(2, kept.colour_count(0));
}

TEST(LabelImage, IsolatedPixelsAcrossByteEdgesAndAreaStarts) {
    // Random ink: exactly the pixels unlike all four neighbours are dropped, also where the
    // neighbours lie in the next byte or the area starts inside a byte.
    BitImage im(45, 9);
    uint32_t seed = 99;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            if (((seed = seed * 1664525u + 1013904223u) >> 29) < 3) im.set(x, y);
    for (const int x1 : {1, 3, 8, 9}) {
        Map m;
        ASSERT_EQ(0, LabelImage(m.get(), im.width, im.height, im.data.data(), im.rowBytes, x1, 1, im.width - 2,
                                im.height - 2, nullptr, 0, 0, 1, 1));
        for (int y = 1; y <= im.height - 2; ++y)
            for (int x = x1; x <= im.width - 2; ++x) {
                const bool v = im.at(x, y);
                const bool alone = v != im.at(x - 1, y) && v != im.at(x + 1, y) && v != im.at(x, y - 1) &&
                                   v != im.at(x, y + 1);
                const int32_t l = m.at(x, y);
                if (alone) {
                    EXPECT_EQ(-1, l) << x << "," << y;
                } else {
                    ASSERT_GT(l, 0) << x << "," << y;
                    EXPECT_EQ(v ? 1 : 0, m->items[l - 1].flags) << x << "," << y;
                }
            }
    }
}

TEST(LabelImage, MaskExcludesByIncludeAndKeepBits) {
    const BitImage im = BitImage::art({"......", ".####.", ".####.", "......"});
    std::vector<uint8_t> mask(8 * 4, 0);
    mask[1 * 8 + 1] = 0x01;  // excluded by the default include bits 0x11
    mask[1 * 8 + 2] = 0x11;  // kept by the keep bit
    mask[1 * 8 + 3] = 0x02;  // not an include bit
    Map m;
    ASSERT_EQ(0, LabelImage(m.get(), 6, 4, im.data.data(), im.rowBytes, 0, 0, 5, 3, mask.data(), 0, 0x10, 1, 0));
    EXPECT_EQ(-1, m.at(1, 1));
    EXPECT_GT(m.at(2, 1), 0);
    EXPECT_GT(m.at(3, 1), 0);
    mask[1 * 8 + 3] = 0x02;
    ASSERT_EQ(0, LabelImage(m.get(), 6, 4, im.data.data(), im.rowBytes, 0, 0, 5, 3, mask.data(), 0x02, 0, 1, 0));
    EXPECT_GT(m.at(1, 1), 0);
    EXPECT_EQ(-1, m.at(3, 1));
}

// Dots three pixels apart: each one a label, after the paper's.
BitImage dots(int count) {
    BitImage im(62, 77);
    int n = 0;
    for (int y = 2; y < 77 - 2 && n < count; y += 3)
        for (int x = 2; x < 62 - 2 && n < count; x += 3, ++n) im.set(x, y);
    return im;
}

TEST(LabelImage, TheLabelLimitCapsTheGrownCapacity) {
    Map m;
    SetTableMaxLabel(600);
    ASSERT_EQ(0, label(m, dots(499), true));  // 500 labels fit the first 500 items
    EXPECT_EQ(500, m->count);
    EXPECT_EQ(500, m->capacity);
    EXPECT_EQ(8, label(m, dots(500), true));  // label 501 would grow them to 1000
    EXPECT_TRUE(zeroed(m.map));
    SetTableMaxLabel(400);
    EXPECT_EQ(8, label(m, dots(1), true));  // the first label already
    EXPECT_TRUE(zeroed(m.map));
    SetTableMaxLabel(0);
    ASSERT_EQ(0, label(m, dots(500), true));
    EXPECT_EQ(501, m->count);
    EXPECT_EQ(1000, m->capacity);
}

TEST(LabelImage, AFormPageLabelsEveryPixelOfTheArea) {
    formtest::FormCanvas page = formtest::a4_form(100);
    const std::vector<uint8_t> bits = page.bits1();
    Map m;
    ASSERT_EQ(0, LabelImage(m.get(), page.width(), page.height(), bits.data(), (page.width() + 7) / 8, 0, 0,
                            page.width() - 1, page.height() - 1, nullptr, 0, 0, 1, 0));
    // Boxes and counts are exact: the recount finds the same.
    std::vector<LABELITEM> before(m->items, m->items + m->count);
    int64_t total = 0;
    for (const LABELITEM& it : before) total += it.pixels;
    EXPECT_EQ(static_cast<int64_t>(page.width() - 2) * (page.height() - 2), total);
    ASSERT_EQ(0, LabelMapRecountAll(m.get()));
    for (int i = 0; i < m->count; ++i) {
        ASSERT_EQ(before[i].pixels, m->items[i].pixels) << i;
        ASSERT_EQ(before[i].x1, m->items[i].x1) << i;
        ASSERT_EQ(before[i].y2, m->items[i].y2) << i;
    }
}

// Components of both colours by a flood fill, numbered in the order of their first pixel;
// excluded pixels (mask, or unlike all four neighbours when dropped) -1, outside the area -1.
std::vector<int32_t> flood_labels(const BitImage& im, int x1, int y1, int x2, int y2, const std::vector<uint8_t>& mask,
                                  bool four, bool drop) {
    const int W = im.width, H = im.height, maskStride = (W + 3) / 4 * 4;
    std::vector<int32_t> out(static_cast<size_t>(W) * H, -1);
    std::vector<int> cls(static_cast<size_t>(W) * H, 2);
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            const bool v = im.at(x, y);
            bool excluded = !mask.empty() && (mask[static_cast<size_t>(y) * maskStride + x] & 0x11);
            if (drop && v != im.at(x - 1, y) && v != im.at(x + 1, y) && v != im.at(x, y - 1) && v != im.at(x, y + 1))
                excluded = true;
            cls[static_cast<size_t>(y) * W + x] = excluded ? 2 : v;
        }
    int32_t next = 0;
    std::vector<int> stack;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            const size_t i = static_cast<size_t>(y) * W + x;
            if (cls[i] == 2 || out[i] != -1) continue;
            out[i] = ++next;
            stack.assign(1, static_cast<int>(i));
            while (!stack.empty()) {
                const int p = stack.back();
                stack.pop_back();
                const int px = p % W, py = p / W;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if ((dx == 0 && dy == 0) || (four && dx != 0 && dy != 0)) continue;
                        const int qx = px + dx, qy = py + dy;
                        if (qx < x1 || qx > x2 || qy < y1 || qy > y2) continue;
                        const size_t q = static_cast<size_t>(qy) * W + qx;
                        if (cls[q] != cls[i] || out[q] != -1) continue;
                        out[q] = next;
                        stack.push_back(static_cast<int>(q));
                    }
            }
        }
    return out;
}

TEST(LabelImage, AgreesWithAFloodFillOnNoisyRuledPages) {
    std::mt19937 rng(1140);
    for (int page = 0; page < 6; ++page) {
        const int W = 60 + static_cast<int>(rng() % 70), H = 40 + static_cast<int>(rng() % 50);
        BitImage im(W, H);
        // Rulings, a dotted rule, then noise of a page-dependent density.
        for (int r = 0; r < 4; ++r) {
            const int y = static_cast<int>(rng() % H), x = static_cast<int>(rng() % W);
            for (int t = 0; t < W; ++t) im.set(t, y);
            for (int t = 0; t < H; ++t) im.set(x, t);
        }
        const int dy = static_cast<int>(rng() % H);
        for (int t = 0; t < W; t += 3) im.set(t, dy);
        const unsigned density = 4 + page * 9;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (rng() % 100 < density) im.set(x, y, !im.at(x, y));
        std::vector<uint8_t> mask;
        if (page % 2) {
            mask.assign(static_cast<size_t>((W + 3) / 4 * 4) * H, 0);
            for (uint8_t& m : mask) m = rng() % 7 == 0 ? 0x10 : 0;
        }
        for (int mode = 0; mode < 4; ++mode) {
            const bool four = mode & 1, drop = mode & 2;
            const int x1 = 1 + static_cast<int>(rng() % 9), y1 = 1 + static_cast<int>(rng() % 5);
            const int x2 = W - 2 - static_cast<int>(rng() % 9), y2 = H - 2 - static_cast<int>(rng() % 5);
            Map m;
            ASSERT_EQ(0, LabelImage(m.get(), W, H, im.data.data(), im.rowBytes, x1, y1, x2, y2,
                                    mask.empty() ? nullptr : mask.data(), 0, 0, four, drop));
            const std::vector<int32_t> want = flood_labels(im, x1, y1, x2, y2, mask, four, drop);
            std::vector<int64_t> pixels(static_cast<size_t>(m->count) + 1, 0);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    ASSERT_EQ(want[static_cast<size_t>(y) * W + x], m.at(x, y))
                        << "page " << page << " mode " << mode << " at " << x << "," << y;
                    if (m.at(x, y) > 0) ++pixels[m.at(x, y)];
                }
            for (int l = 1; l <= m->count; ++l) {
                ASSERT_EQ(l, m->items[l - 1].label);
                ASSERT_EQ(pixels[l], m->items[l - 1].pixels) << l;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Pixel-level operations.

TEST(LabelMapPixels, SetMergeResolveCompact) {
    Map m;
    ASSERT_EQ(0, LabelMapInit(m.get(), 8, 4, 0, 0, 7, 3));
    EXPECT_EQ(0, LabelMapSetPixel(m.get(), m.pixel(1, 1), 1, 1, 1, 4, 0));
    EXPECT_EQ(0, LabelMapSetPixel(m.get(), m.pixel(2, 1), 2, 1, 1, 4, 0));
    EXPECT_EQ(0, LabelMapSetPixel(m.get(), m.pixel(5, 1), 5, 1, 2, 4, 0));
    EXPECT_EQ(2, m->count);
    EXPECT_EQ(500, m->capacity);
    int flags = -1;
    EXPECT_EQ(1, LabelMapMergeNeighbours(m.get(), m.pixel(3, 1), 4, 0, &flags, 1, 0));
    EXPECT_EQ(0, flags);
    EXPECT_EQ(0, LabelMapSetPixel(m.get(), m.pixel(3, 1), 3, 1, 1, 4, 0));
    // Between labels 1 and 2: they join, the larger pointing at the smaller.
    EXPECT_EQ(1, LabelMapMergeNeighbours(m.get(), m.pixel(4, 1), 4, 0, &flags, 1, 0));
    EXPECT_EQ(1, flags);
    EXPECT_EQ(1, m->items[1].label);
    EXPECT_EQ(1, LabelMapFindRoot(m.get(), 2));
    EXPECT_EQ(0, LabelMapSetPixel(m.get(), m.pixel(4, 1), 4, 1, 1, 4, 0));
    // Neighbours of another value do not count.
    EXPECT_EQ(0, LabelMapMergeNeighbours(m.get(), m.pixel(3, 2), 9, 0, &flags, 0, 0));

    ASSERT_EQ(0, LabelMapResolve(m.get()));
    EXPECT_EQ(1, m.at(5, 1));
    EXPECT_EQ(5, m->items[0].pixels);
    EXPECT_EQ(1, m->items[0].x1);
    EXPECT_EQ(5, m->items[0].x2);
    EXPECT_EQ(0, m->items[1].label);  // dead until the compaction
    ASSERT_EQ(0, LabelMapCompact(m.get()));
    EXPECT_EQ(1, m->count);
    EXPECT_EQ(1, m->items[0].label);

    // Moving a pixel away with a recount shrinks the old box; the last pixel zero-fills it.
    EXPECT_EQ(0, LabelMapSetPixel(m.get(), m.pixel(5, 1), 5, 1, 2, 7, 1));
    EXPECT_EQ(4, m->items[0].x2);
    EXPECT_EQ(4, m->items[0].pixels);
    EXPECT_EQ(7, m->items[1].flags);
    EXPECT_EQ(0, LabelMapSetPixel(m.get(), m.pixel(5, 1), 5, 1, 0, 0, 1));
    EXPECT_EQ(0, m->items[1].pixels);
    EXPECT_EQ(0, m->items[1].label);
}

TEST(LabelMapPixels, RecolourMergesAndRecolourNeighbours) {
    Map m;
    ASSERT_EQ(0, LabelMapInit(m.get(), 5, 3, 0, 0, 4, 2));
    LabelMapSetPixel(m.get(), m.pixel(1, 0), 1, 0, 1, 4, 0);
    LabelMapSetPixel(m.get(), m.pixel(3, 0), 3, 0, 2, 8, 0);
    int flags = 0;
    // Label 2 carries the key: it is counted, recoloured and (being smaller? no) left unlinked.
    EXPECT_EQ(1, LabelMapMergeNeighbours(m.get(), m.pixel(2, 1), 4, 8, &flags, 0, 0));
    EXPECT_EQ(2, flags);
    EXPECT_EQ(4, m->items[1].flags);
    EXPECT_EQ(2, m->items[1].label);  // a recoloured larger label is not linked
    LabelMapRecolourNeighbours(m.get(), m.pixel(2, 1), 6, 4);
    EXPECT_EQ(6, m->items[0].flags);
    EXPECT_EQ(6, m->items[1].flags);
    // At the image's corner only the neighbours inside it are looked at.
    EXPECT_EQ(1, LabelMapMergeNeighbours(m.get(), m.pixel(0, 0), 6, 0, &flags, 0, 0));
    EXPECT_EQ(0, LabelMapMergeNeighbours(m.get(), m.pixel(4, 2), 6, 0, &flags, 0, 1));
}

TEST(LabelMapPixels, FlattenKeepsTheRootsOwnBoxesAndSortRenumbers) {
    Map m;
    ASSERT_EQ(0, LabelMapInit(m.get(), 10, 3, 0, 0, 9, 2));
    for (int l = 1; l <= 4; ++l) LabelMapSetPixel(m.get(), m.pixel(2 * l, 1), 2 * l, 1, l, l, 0);
    m->items[2].label = 1;   // label 3 merged into 1
    m->items[3].label = -1;  // label 4 deleted
    ASSERT_EQ(0, LabelMapFlatten(m.get()));
    EXPECT_EQ(2, m->count);
    EXPECT_EQ(1, m.at(6, 1));
    EXPECT_EQ(0, m.at(8, 1));
    EXPECT_EQ(2, m->items[0].x2);  // its own box, not united
    EXPECT_EQ(1, m->items[0].pixels);
    EXPECT_EQ(2, m.at(4, 1));

    // Sort by x1 descending: label 2 (x 4) comes first.
    ASSERT_EQ(0, LabelMapSort(m.get(), [](const void* a, const void* b) {
        return static_cast<const LABELITEM*>(b)->x1 - static_cast<const LABELITEM*>(a)->x1;
    }));
    EXPECT_EQ(2, m->count);
    EXPECT_EQ(4, m->items[0].x1);
    EXPECT_EQ(1, m->items[0].label);
    EXPECT_EQ(1, m.at(4, 1));
    EXPECT_EQ(2, m.at(2, 1));
    EXPECT_EQ(2, m.at(6, 1));
}


// A random map of merged, deleted and rejected labels, as the candidate stages leave one.
void random_map(Map& m, std::mt19937& rng) {
    ASSERT_EQ(0, LabelMapInit(m.get(), 40, 30, 2, 1, 36, 27));
    const int labels = 30 + static_cast<int>(rng() % 40);
    for (int i = 0; i < 600; ++i) {
        const int x = 2 + static_cast<int>(rng() % 35), y = 1 + static_cast<int>(rng() % 27);
        const int l = 1 + static_cast<int>(rng() % labels);
        ASSERT_EQ(0, LabelMapSetPixel(m.get(), m.pixel(x, y), x, y, l, static_cast<int32_t>(rng() % 5), 0));
    }
    for (int l = 2; l <= m->count; ++l) {
        const unsigned r = rng() % 8;
        if (r == 0) m->items[l - 1].label = -1;
        else if (r == 1) m->items[l - 1].label = -2;
        else if (r < 4) m->items[l - 1].label = 1 + static_cast<int32_t>(rng() % (l - 1));  // a link down
    }
}

int by_box(const void* a, const void* b) {
    const LABELITEM* p = static_cast<const LABELITEM*>(a);
    const LABELITEM* q = static_cast<const LABELITEM*>(b);
    if (p->y1 != q->y1) return p->y1 < q->y1 ? -1 : 1;
    return p->flags - q->flags;
}

TEST(LabelMapPixels, CombinedRenumberingsEqualTheSeparateOnesAndFlattenNumbersTheRoots) {
    std::mt19937 rng(114);
    for (int round = 0; round < 40; ++round) {
        Map a, b;
        const std::mt19937 start = rng;
        random_map(a, rng);
        rng = start;
        random_map(b, rng);
        ASSERT_EQ(0, LabelMapCompact(a.get()));
        ASSERT_EQ(0, LabelMapSort(a.get(), by_box));
        ASSERT_EQ(0, LabelMapCompactSort(b.get(), by_box));
        ASSERT_EQ(a->count, b->count);
        for (int i = 0; i < 40 * 30; ++i) ASSERT_EQ(a->labels[i], b->labels[i]) << round << " " << i;
        for (int i = 0; i < a->count; ++i) ASSERT_EQ(0, memcmp(&a->items[i], &b->items[i], sizeof(LABELITEM)));

        // The resolution, a step on the items, compaction and sort, apart and in one.
        Map c, e;
        const std::mt19937 again = rng;
        random_map(c, rng);
        rng = again;
        random_map(e, rng);
        const auto dropSmall = [](LABELMAP* m, void*) {
            for (int i = 0; i < m->count; ++i)
                if (m->items[i].label > 0 && m->items[i].pixels < 12) m->items[i].label = -1;
        };
        ASSERT_EQ(0, LabelMapResolve(c.get()));
        dropSmall(c.get(), nullptr);
        ASSERT_EQ(0, LabelMapCompact(c.get()));
        ASSERT_EQ(0, LabelMapSort(c.get(), by_box));
        ASSERT_EQ(0, LabelMapResolveCompactSort(e.get(), dropSmall, nullptr, by_box));
        ASSERT_EQ(c->count, e->count);
        for (int i = 0; i < 40 * 30; ++i) ASSERT_EQ(c->labels[i], e->labels[i]) << round << " " << i;
        for (int i = 0; i < c->count; ++i) ASSERT_EQ(0, memcmp(&c->items[i], &e->items[i], sizeof(LABELITEM)));

        // Flatten: a pixel takes its live root's place among the roots that stay; pixels of
        // dead items and of chains ending at a dead item become 0.
        Map f;
        random_map(f, rng);
        const int count = f->count;
        std::vector<int32_t> newNumber(static_cast<size_t>(count) + 1, 0), target(static_cast<size_t>(count) + 1, 0);
        std::vector<bool> stays(static_cast<size_t>(count) + 1, false);
        for (int l = 1; l <= count; ++l) {
            const LABELITEM& it = f->items[l - 1];
            if (it.label <= 0) continue;
            if (it.label == l) {
                stays[l] = true;
                target[l] = l;
            } else {
                const int32_t r = LabelMapFindRoot(f.get(), l);
                target[l] = r > 0 ? r : 0;
            }
        }
        for (int l = 1, n = 0; l <= count; ++l)
            if (stays[l]) newNumber[l] = ++n;
        std::vector<int32_t> before(f->labels, f->labels + 40 * 30);
        ASSERT_EQ(0, LabelMapFlatten(f.get()));
        for (int i = 0; i < 40 * 30; ++i) {
            const int32_t v = before[i];
            const int32_t want = v <= 0 ? v : (target[v] > 0 ? newNumber[target[v]] : 0);
            ASSERT_EQ(want, f->labels[i]) << round << " " << i;
        }
    }
}

}  // namespace

TEST(LabelMapPixels, AKeptImageComesBackAsAFreshMapHas) {
    // Kept maps of one size and area, changed through the operations and freed: the next one
    // gets the same image, cleared to what a fresh map holds, whatever the last one changed.
    const int W = 70, H = 40;
    const int32_t* previous = nullptr;
    for (int round = 0; round < 3; ++round) {
        Map kept, fresh;
        ASSERT_EQ(0, LabelMapInitKept(kept.get(), W, H, 3, 2, 60, 35));
        ASSERT_EQ(0, LabelMapInit(fresh.get(), W, H, 3, 2, 60, 35));
        if (previous) {
            EXPECT_EQ(previous, kept->labels) << round;
        }
        previous = kept->labels;
        for (int i = 0; i < W * H; ++i) ASSERT_EQ(fresh->labels[i], kept->labels[i]) << round << " " << i;
        LabelMapExcludeOutside(kept.get(), 5 + round, 4, 58, 33 - round);
        for (int x = 10; x < 50; ++x) ASSERT_EQ(0, LabelMapSetPixelAt(kept.get(), x, 10 + 5 * round, 1 + x / 20, 4));
        ASSERT_EQ(0, LabelMapSetPixel(kept.get(), kept.pixel(12, 10 + 5 * round), 12, 10 + 5 * round, 0, 0, 0));
        ASSERT_EQ(0, LabelMapFlatten(kept.get()));
    }
}

TEST(LabelMapPixels, AKeptImageIsClearedOfLinesAcrossTheRows) {
    // Lines down the rows mark one block a row: lone blocks inside the area, on its edges and
    // outside it, and the narrow last block; the next kept map still starts as a fresh one.
    const int W = 140, H = 30;
    const int columns[][3] = {{40, 110, 2}, {5, 64, 96}, {31, 32, 135}, {63, 127, 128}};
    for (int round = 0; round <= 4; ++round) {
        Map kept, fresh;
        ASSERT_EQ(0, LabelMapInitKept(kept.get(), W, H, 3, 2, 130, 27));
        ASSERT_EQ(0, LabelMapInit(fresh.get(), W, H, 3, 2, 130, 27));
        for (int i = 0; i < W * H; ++i) ASSERT_EQ(fresh->labels[i], kept->labels[i]) << round << " " << i;
        if (round == 4) break;
        if (round % 2) LabelMapExcludeOutside(kept.get(), 4, 3, 129, 26);
        for (int k = 0; k < 3; ++k)
            for (int y = 1; y < H - 1; ++y)
                ASSERT_EQ(0, LabelMapSetPixelAt(kept.get(), columns[round][k], y, k + 1, 4));
    }
}

TEST(LabelMapPixels, KeptImagesFollowThePagesOfTheMoment) {
    // Two maps of one size fill the store; pages of another size and slightly different areas
    // come after: their image is kept in place of the old ones and comes back for each area
    // (an empty one too) as a fresh map holds it.
    LabelMapReleaseKept();
    {
        Map a, b;
        ASSERT_EQ(0, LabelMapInitKept(a.get(), 70, 40, 3, 2, 60, 35));
        ASSERT_EQ(0, LabelMapInitKept(b.get(), 70, 40, 3, 2, 60, 35));
    }
    const int W = 90, H = 31;
    const int areas[][4] = {{5, 4, 80, 25}, {5, 4, 81, 24}, {2, 6, 79, 27}, {40, 1, 30, 20},
                            {0, 0, 89, 30}, {7, 20, 60, 9}, {5, 4, 80, 25}};
    const int32_t* previous = nullptr;
    for (size_t round = 0; round < sizeof areas / sizeof areas[0]; ++round) {
        const int* r = areas[round];
        Map kept, fresh;
        ASSERT_EQ(0, LabelMapInitKept(kept.get(), W, H, r[0], r[1], r[2], r[3]));
        ASSERT_EQ(0, LabelMapInit(fresh.get(), W, H, r[0], r[1], r[2], r[3]));
        if (previous) {
            EXPECT_EQ(previous, kept->labels) << round;
        }
        previous = kept->labels;
        for (int i = 0; i < W * H; ++i) ASSERT_EQ(fresh->labels[i], kept->labels[i]) << round << " " << i;
        EXPECT_EQ(fresh->areaTopLeft, kept->areaTopLeft) << round;
        EXPECT_EQ(fresh->areaBottomRight, kept->areaBottomRight) << round;
        for (int x = 10; x < 50; ++x) ASSERT_EQ(0, LabelMapSetPixelAt(kept.get(), x, 10, 1 + x / 20, 4));
    }
    LabelMapReleaseKept();
}

TEST(LabelMapPixels, KeptImagesServeSeveralCallsAtOnce) {
    // Tables found on threads of their own hold two maps each at once: all of them come back
    // to the next calls, still as fresh maps.
    LabelMapReleaseKept();
    const int W = 64, H = 20, calls = 4;
    std::vector<const int32_t*> first;
    for (int round = 0; round < 2; ++round) {
        std::vector<Map> maps(2 * calls);
        std::vector<const int32_t*> images;
        for (Map& m : maps) {
            ASSERT_EQ(0, LabelMapInitKept(m.get(), W, H, 2, 3, 60, 17));
            images.push_back(m->labels);
        }
        Map fresh;
        ASSERT_EQ(0, LabelMapInit(fresh.get(), W, H, 2, 3, 60, 17));
        for (Map& m : maps) {
            for (int i = 0; i < W * H; ++i) ASSERT_EQ(fresh->labels[i], m->labels[i]) << round << " " << i;
            ASSERT_EQ(0, LabelMapSetPixelAt(m.get(), 5, 5, 1, 4));
        }
        std::sort(images.begin(), images.end());
        if (round == 1) {
            EXPECT_EQ(first, images);
        }
        first = images;
    }
    LabelMapReleaseKept();
}
