/*
 * Checks the connected-component labeller for 1-bit regions against hand-written tables, a flood
 * fill and its own size limits. Most tests go through label(), which runs
 * clabel_label_components_ex, copies the results into vectors and frees the blocks it was given.
 * Components are 8-connected and numbered in raster order of their first pixel, and white rows
 * split them into bands. The codes seen here are 0 for success, 1 for exhausted memory and 8 when
 * there is no component to report or the capacity is too small. Tests that call the sibling entry
 * points directly free the outputs themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "clabel.h"
#include "layout_doubles.h"
#include "memcorewrapper.h"
#include "ocr_regions.h"

using namespace ocrtest;

namespace {

// Owned copy of one labelling result, which stays usable after the labeller's blocks are freed.
// Entries i and i + 1 of bands delimit the components of band i: {0, 2, 6} puts components 0 and 1
// in the first band and 2 to 5 in the second.
struct labelled {
    int rc = -1;
    int count = 0;
    std::vector<box> boxes;
    std::vector<int> labels;
    std::vector<int32_t> bands;  // band count + 1 entries
    std::vector<uint16_t> map;
};

// Runs the labeller once. With keep = 0 single-pixel components are dropped, with keep = 1 they
// are reported. The map is requested only through with_map; otherwise a null pointer goes in and
// the map vector stays empty.
labelled label(const region& r, int keep, const ocr_rect* clip = nullptr, bool with_map = false) {
    labelled out;
    ocr_cc_rect* c = nullptr;
    int band_count = -1;
    int32_t* bands = nullptr;
    uint16_t* map = nullptr;
    out.rc = clabel_label_components_ex(&c, &out.count, r.data(), r.width, r.height, r.stride, &band_count, &bands,
                                        clip, with_map ? &map : nullptr, keep);
    for (int i = 0; i < out.count; ++i) {
        out.boxes.push_back(box_of(c[i]));
        out.labels.push_back(c[i].label);
    }
    // Without a band array the vector stays empty, which the table of shapes writes as {}.
    if (bands) out.bands.assign(bands, bands + band_count + 1);
    // The map holds one entry per pixel and its rows follow each other at the region's width, not
    // at its stride in bytes.
    if (map) out.map.assign(map, map + size_t(r.width) * r.height);
    ocr_mem_free(c, OCR_MEM_HERE);
    ocr_mem_free(bands, OCR_MEM_HERE);
    ocr_mem_free(map, OCR_MEM_HERE);
    return out;
}

// 8-connected flood fill in raster order: the components as the labeller must find them.
struct flood {
    std::vector<box> boxes;
    std::vector<int> size;
    std::vector<int> cell;  // 1-based component per pixel
};
// Serves as the independent reference. The raster scan starts a component at the first black pixel
// not yet in cell, so ids follow the same order as the labeller's; an explicit stack then spreads
// over the eight neighbours while the box and the pixel count grow.
flood flood_fill(const region& r) {
    flood f;
    f.cell.assign(size_t(r.width) * r.height, 0);
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            if (!r.black(x, y) || f.cell[size_t(y) * r.width + x]) continue;
            const int id = int(f.boxes.size()) + 1;
            box b{x, y, x, y};
            int n = 0;
            stack.push_back({x, y});
            // A pixel is marked when it is pushed, not when it is popped, so it enters the stack
            // once and n counts it once.
            f.cell[size_t(y) * r.width + x] = id;
            while (!stack.empty()) {
                auto [px, py] = stack.back();
                stack.pop_back();
                ++n;
                b = {std::min(b.x1, px), std::min(b.y1, py), std::max(b.x2, px), std::max(b.y2, py)};
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int qx = px + dx, qy = py + dy;
                        // The bounds are tested before black(), which therefore sees coordinates
                        // inside the region only.
                        if (qx < 0 || qy < 0 || qx >= r.width || qy >= r.height || !r.black(qx, qy)) continue;
                        int& c = f.cell[size_t(qy) * r.width + qx];
                        if (!c) {
                            c = id;
                            stack.push_back({qx, qy});
                        }
                    }
            }
            f.boxes.push_back(b);
            f.size.push_back(n);
        }
    return f;
}

// One row of the table: the region as text, the keep flag, and the expected code, boxes in label
// order and band offsets.
struct label_case {
    const char* name;
    std::vector<std::string> rows;
    int keep;
    int rc;
    std::vector<box> boxes;
    std::vector<int32_t> bands;
};

}  // namespace

TEST(Labelling, TableOfShapes) {
    // Rows 10 to 19 stay white and separate the bands. The first band has two bars two pixels
    // wide, the second four bars one pixel wide, which gives the offsets {0, 2, 6}.
    std::vector<std::string> two_bands(30, std::string(12, '.'));
    for (int y = 0; y < 10; ++y) two_bands[y] = "##..##......";
    for (int y = 20; y < 30; ++y) two_bands[y] = "#.#.#.#.....";
    // In the U case the arms at columns 0 and 7 start as separate runs and meet only in the last
    // row. The merged shape must keep label 1, ahead of the bar at columns 3 and 4. In the
    // raster-order case the right bar starts in row 0 and so comes before the left one, which
    // starts in row 1.
    const std::vector<label_case> cases = {
        {"isolated pixel, single pixels dropped", {"....", ".#..", "...."}, 0, 8, {}, {}},
        {"isolated pixel, single pixels kept", {"....", ".#..", "...."}, 1, 0, {{1, 1, 1, 1}}, {0, 1}},
        {"diagonal pair is one component", {"......", "..#...", "...#.."}, 0, 0, {{2, 1, 3, 2}}, {0, 1}},
        {"anti-diagonal pair is one component", {"...#..", "..#..."}, 0, 0, {{2, 0, 3, 1}}, {0, 1}},
        {"U with a bar between its arms: the U keeps the left arm's label",
         {"#..##..#", "#......#", "########"}, 0, 0, {{0, 0, 7, 2}, {3, 0, 4, 0}}, {0, 2}},
        {"raster order of first pixels", {".......#", "##.....#", ".......#"}, 0, 0, {{7, 0, 7, 2}, {0, 1, 1, 1}},
         {0, 2}},
        {"two bands", two_bands, 0, 0, {{0, 0, 1, 9}, {4, 0, 5, 9}, {0, 20, 0, 29}, {2, 20, 2, 29}, {4, 20, 4, 29},
                                        {6, 20, 6, 29}}, {0, 2, 6}},
        {"white region", {"........", "........"}, 1, 8, {}, {}},
    };
    for (const label_case& c : cases) {
        SCOPED_TRACE(c.name);
        const labelled got = label(region_from_rows(c.rows), c.keep);
        EXPECT_EQ(got.rc, c.rc);
        ASSERT_EQ(got.boxes.size(), c.boxes.size());
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_TRUE(got.boxes[i] == c.boxes[i]) << "component " << i;
            // Labels start at 1 and have no gaps, since 0 stands for white in the map.
            EXPECT_EQ(got.labels[i], int(i) + 1);
        }
        EXPECT_EQ(got.bands, c.bands);
    }
}

TEST(Labelling, SinglePixelBesideABandStaysOutOfItsBand) {
    // Bands: rows 0-1 (a lone pixel) and rows 3-4 (a bar): the first band has no component.
    const region r = region_from_rows({"..#...", "......", "......", "####..", "......"});
    const labelled got = label(r, 0);
    ASSERT_EQ(got.rc, 0);
    ASSERT_EQ(got.count, 1);
    // The band of the dropped pixel leaves no entry here: one band, {0, 1}. The fixed labeller
    // below reports such a band as an empty range instead.
    EXPECT_EQ(got.bands, (std::vector<int32_t>{0, 1}));
}

TEST(Labelling, ClipWhitensTheBitsBeforeItsLeftColumn) {
    const region r = region_from_rows({"################", "###.............", "################"});
    // The clip is inclusive and its left column 3 falls inside the first byte. Row 1 has black
    // only in columns 0 to 2, so it is white within the clip and parts the two bars. If those bits
    // survived, row 1 would join the bars into one component.
    const ocr_rect clip{3, 0, 15, 2};
    const labelled got = label(r, 1, &clip);
    ASSERT_EQ(got.rc, 0);
    ASSERT_EQ(got.count, 2);
    EXPECT_TRUE(got.boxes[0] == (box{3, 0, 15, 0}));
    EXPECT_TRUE(got.boxes[1] == (box{3, 2, 15, 2}));
    // Right column 9: bits 10 to 15 of the last byte are whitened too.
    const ocr_rect right{3, 0, 9, 2};
    const labelled cut = label(r, 1, &right);
    ASSERT_EQ(cut.count, 2);
    EXPECT_TRUE(cut.boxes[0] == (box{3, 0, 9, 0}));
}

TEST(Labelling, BitsBeyondTheWidthAreNotPartOfTheRegion) {
    region r = region_from_rows({"..........", ".........."});
    r.bytes[1] = 0x3F;  // columns 10-15 of row 0: padding
    // keep = 1 would report even one stray pixel, so code 8 shows that all six padding bits were
    // ignored.
    EXPECT_EQ(label(r, 1, nullptr, true).rc, 8);
}

TEST(Labelling, NestedComponentKeepsItsOwnLabelInTheMap) {
    const region r = region_from_rows({
        "########.", "#......#.", "#.##...#.", "#.##...#.", "#......#.", "########.",  // band 0: frame, block
        ".........",                                                                     //
        "######...", "#....#...", "#.#..#...", "#.#..#...", "#....#...", "######...",  // band 1: frame, bar
    });
    // Both map-producing entry points must give the same cells. The block lies wholly inside the
    // box of its frame, so painting by boxes must not let the frame's label cover the block's.
    for (int painted = 0; painted < 2; ++painted) {
        SCOPED_TRACE(painted ? "box-painted map" : "label map");
        ocr_cc_rect* c = nullptr;
        int count = 0, band_count = 0;
        int32_t* bands = nullptr;
        uint16_t* map = nullptr;
        const int rc = painted ? clabel_label_components_with_map(&c, &count, r.data(), r.width, r.height, r.stride,
                                                                  &band_count, &bands, nullptr, &map, 0)
                               : clabel_label_components_ex(&c, &count, r.data(), r.width, r.height, r.stride,
                                                            &band_count, &bands, nullptr, &map, 0);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(count, 4);
        EXPECT_EQ(band_count, 2);
        auto at = [&](int x, int y) { return map[size_t(y) * r.width + x]; };
        EXPECT_EQ(at(0, 0), 1);
        EXPECT_EQ(at(2, 2), 2);
        EXPECT_EQ(at(3, 3), 2);
        // The white ring between frame and block stays 0, although it lies in the frame's box.
        EXPECT_EQ(at(1, 1), 0);
        // Labels run on across bands: the second band begins with 3, not with 1 again.
        EXPECT_EQ(at(0, 7), 3);
        EXPECT_EQ(at(2, 9), 4);
        EXPECT_EQ(at(2, 10), 4);
        EXPECT_EQ(at(8, 0), 0);
        ocr_mem_free(c, OCR_MEM_HERE);
        ocr_mem_free(bands, OCR_MEM_HERE);
        ocr_mem_free(map, OCR_MEM_HERE);
    }
}

// Compares boxes, labels and map with the flood fill on regions of up to 70 x 40 pixels at 10 to
// 59 percent black. The seed is fixed, so a failing round can be repeated.
TEST(Labelling, RandomRegionsMatchAFloodFill) {
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        const int w = 1 + int(rng() % 70), h = 1 + int(rng() % 40);
        const int density = 10 + int(rng() % 50);
        // Up to two spare bytes per row make the stride differ from the packed width, which
        // exposes code that confuses the two.
        region r = blank_region(w, h, (w + 7) / 8 + int(rng() % 3));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (int(rng() % 100) < density) r.set(x, y);
        const flood f = flood_fill(r);
        for (int keep = 0; keep < 2; ++keep) {
            SCOPED_TRACE(testing::Message() << "round " << round << " keep " << keep);
            const labelled got = label(r, keep, nullptr, true);
            std::vector<box> want;
            // Turns flood ids into expected labels once single pixels are dropped. If the second
            // of three components is a single pixel, relabel is {0, 1, 0, 2}: its map cells must
            // read 0 and the third component becomes 2. Index 0 is white and stays 0.
            std::vector<int> relabel(f.boxes.size() + 1, 0);
            for (size_t i = 0; i < f.boxes.size(); ++i)
                if (keep || f.size[i] > 1) {
                    want.push_back(f.boxes[i]);
                    relabel[i + 1] = int(want.size());
                }
            EXPECT_EQ(got.rc, want.empty() ? 8 : 0);
            ASSERT_EQ(got.boxes.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(got.boxes[i] == want[i]) << i;
            if (got.rc) continue;
            for (size_t i = 0; i < got.map.size(); ++i) ASSERT_EQ(got.map[i], relabel[f.cell[i]]) << i;
            // The fixed-capacity labeller finds the same components.
            std::vector<ocr_cc_rect> simple(size_t(w) * h);
            int n = int(simple.size()), band_count = 0;
            int32_t* bands = nullptr;
            // This entry point takes no keep flag and drops single pixels, so it is comparable
            // with the keep = 0 result only.
            if (!keep) {
                ASSERT_EQ(clabel_label_components_simple(r.data(), r.width, r.height, r.stride, &n, simple.data(),
                                                         &band_count, &bands, nullptr),
                          0);
                ASSERT_EQ(n, int(want.size()));
                for (int i = 0; i < n; ++i) EXPECT_TRUE(box_of(simple[i]) == want[i]);
                ocr_mem_free(bands, OCR_MEM_HERE);
            }
        }
    }
}

// Mostly black regions (an inverted page): long runs of whole black bytes and words, with
// white holes and gaps, as wide as several machine words.
TEST(Labelling, DenseRegionsMatchAFloodFill) {
    std::mt19937 rng(11);
    for (int round = 0; round < 30; ++round) {
        const int w = 1 + int(rng() % 300), h = 1 + int(rng() % 30);
        const int density = 85 + int(rng() % 16);
        region r = blank_region(w, h, (w + 7) / 8 + int(rng() % 9));
        for (int y = 0; y < h; ++y) {
            const int gap = int(rng() % (w + 1));  // a white stretch across part of some rows
            // Every third round cuts a white stretch of up to 79 pixels into each row, from a
            // random column; the other rounds have scattered holes only.
            const int gapLength = round % 3 ? 0 : int(rng() % 80);
            for (int x = 0; x < w; ++x)
                if (int(rng() % 100) < density && (x < gap || x >= gap + gapLength)) r.set(x, y);
        }
        const flood f = flood_fill(r);
        SCOPED_TRACE(testing::Message() << "round " << round);
        // With keep = 1 nothing is dropped, so flood ids and labels are equal and need no
        // renumbering.
        const labelled got = label(r, 1, nullptr, true);
        ASSERT_EQ(got.boxes.size(), f.boxes.size());
        for (size_t i = 0; i < f.boxes.size(); ++i) EXPECT_TRUE(got.boxes[i] == f.boxes[i]) << i;
        if (got.rc) continue;
        for (size_t i = 0; i < got.map.size(); ++i) ASSERT_EQ(got.map[i], f.cell[i]) << i;
    }
}

// With single pixels dropped, at most 32767 components are returned. The region holds 32768, so
// exactly one must go, and that is the 2-pixel one because it is the smallest.
TEST(Labelling, CapKeepsTheLargestAndRenumbers) {
    // Band 0: one 2-pixel component; band 1: 32767 blocks of 2 x 2, staggered so that no
    // row of the band is white.
    const int per_row = 1000, rows_of_blocks = 33;
    region r = blank_region(per_row * 3, 2 + rows_of_blocks * 3 + 3);
    r.set(0, 0);
    r.set(1, 0);
    int made = 0;
    // 33 x 1000 slots are available and the loops stop at 32767 blocks.
    for (int j = 0; j < rows_of_blocks && made < 32767; ++j)
        for (int i = 0; i < per_row && made < 32767; ++i, ++made) {
            // Blocks are 2 wide at a pitch of 3, so a white column separates neighbours even
            // diagonally. The offset i % 3 shifts them down by 0, 1 or 2 rows; together they cover
            // rows 3j + 2 to 3j + 5 and leave no white row that would split the band.
            const int x = 3 * i, y = 2 + 3 * j + i % 3;
            r.set(x, y), r.set(x + 1, y), r.set(x, y + 1), r.set(x + 1, y + 1);
        }
    const labelled got = label(r, 0, nullptr, true);
    ASSERT_EQ(got.rc, 0);
    ASSERT_EQ(got.count, 32767);
    // The first band loses its only component and disappears, so the offsets describe a single
    // band.
    EXPECT_EQ(got.bands, (std::vector<int32_t>{0, 32767}));
    EXPECT_EQ(got.labels.front(), 1);
    EXPECT_EQ(got.labels.back(), 32767);
    EXPECT_TRUE(got.boxes[0] == (box{0, 2, 1, 3}));
    EXPECT_EQ(got.map[0], 0);  // the dropped component's pixels
    // The first block takes label 1, which the dropped component would have had: labels are given
    // out after the cut.
    EXPECT_EQ(got.map[size_t(2) * r.width], 1);
    // Keeping single pixels raises the cap: all 32768 stay.
    EXPECT_EQ(label(r, 1).count, 32768);
}

TEST(Labelling, CapKeepsTheLargestByAreaThenLabelAmongManyTies) {
    // 40000 components of four sizes (three areas, many ties) on a grid of 4 x 5 cells.
    const int per_row = 250, rows = 160;
    region r = blank_region(per_row * 4, rows * 5);
    std::mt19937 g(7);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < per_row; ++i) {
            // Shapes are at most 2 x 3 in cells of 4 x 5, so at least two white columns and two
            // white rows keep them apart.
            const int w = 1 + int(g() % 2), h = 2 + int(g() % 2), x = 4 * i, y = 5 * j;
            for (int dy = 0; dy < h; ++dy)
                for (int dx = 0; dx < w; ++dx) r.set(x + dx, y + dy);
        }
    const labelled all = label(r, 1);  // no single pixels here: keeping them only lifts the cap
    ASSERT_EQ(all.count, per_row * rows);
    std::vector<int> order(size_t(all.count));
    for (int i = 0; i < all.count; ++i) order[size_t(i)] = i;
    auto area = [&](int i) {
        const box& b = all.boxes[size_t(i)];
        return (b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1);
    };
    // Builds the expected selection. The stable sort puts larger box areas first and leaves equal
    // areas in label order, so cutting at 32767 removes 7233 of the 40000, the smallest first and,
    // among equals, those with the highest labels. Sorting the surviving indices again restores
    // raster order, in which the capped result must be numbered.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return area(a) > area(b); });
    order.resize(32767);
    std::sort(order.begin(), order.end());
    const labelled capped = label(r, 0);
    ASSERT_EQ(capped.count, 32767);
    for (int i = 0; i < capped.count; ++i) {
        ASSERT_TRUE(capped.boxes[size_t(i)] == all.boxes[size_t(order[size_t(i)])]) << "component " << i;
        ASSERT_EQ(capped.labels[size_t(i)], i + 1);
    }
}

TEST(Labelling, FixedLabellerKeepsBandsOfDroppedPixelsAndStopsAtItsCapacity) {
    const region r = region_from_rows({"..#...", "......", "##..##", "......"});
    ocr_cc_rect* c = nullptr;
    int count = 0, band_count = 0;
    int32_t* bands = nullptr;
    ASSERT_EQ(clabel_label_components_fixed(&c, &count, r.data(), r.width, r.height, r.stride, &band_count, &bands,
                                            nullptr),
              0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(band_count, 2);
    // The lone pixel in row 0 is dropped but its band stays as the empty range 0 to 0, and the two
    // blocks form the range 0 to 2.
    EXPECT_EQ(std::vector<int32_t>(bands, bands + 3), (std::vector<int32_t>{0, 0, 2}));
    EXPECT_EQ(c[1].label, 2);
    ocr_mem_free(c, OCR_MEM_HERE);
    ocr_mem_free(bands, OCR_MEM_HERE);

    ocr_cc_rect one[1];
    int capacity = 1;
    // Two components do not fit a capacity of 1. bands still holds the pointer freed above, so
    // finding it null shows that the call itself cleared it.
    EXPECT_EQ(clabel_label_components_simple(r.data(), r.width, r.height, r.stride, &capacity, one, &band_count,
                                             &bands, nullptr),
              8);
    EXPECT_EQ(bands, nullptr);
    const region white = region_from_rows({"....", "...."});
    capacity = 1;
    // An all-white region is a success with count 0 for this entry point, while the fixed one
    // below answers 8 and clears both pointers.
    EXPECT_EQ(clabel_label_components_simple(white.data(), white.width, white.height, white.stride, &capacity, one,
                                             &band_count, &bands, nullptr),
              0);
    EXPECT_EQ(capacity, 0);
    ocr_mem_free(bands, OCR_MEM_HERE);
    EXPECT_EQ(clabel_label_components_fixed(&c, &count, white.data(), white.width, white.height, white.stride,
                                            &band_count, &bands, nullptr),
              8);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(bands, nullptr);
}

// Lets each of three entry points run with an allowance of 0 to 29 allocations, so that the
// failure falls on a different allocation each time. The result must be complete, or code 1 with
// null outputs and no block left behind.
TEST(Labelling, ExhaustedMemoryReturnsOneAndLeavesNothing) {
    const region r = region_from_rows({"##..#.#", "...#...", "#.....#", "#..##.."});
    const long before = layout_double::live_blocks();
    for (int entry = 0; entry < 3; ++entry)
        for (long allow = 0; allow < 30; ++allow) {
            SCOPED_TRACE(testing::Message() << "entry " << entry << " allow " << allow);
            layout_double::allow_allocations = allow;
            ocr_cc_rect* c = nullptr;
            int count = 0, band_count = 0;
            int32_t* bands = nullptr;
            uint16_t* map = nullptr;
            int rc;
            if (entry == 0)
                rc = clabel_label_components_ex(&c, &count, r.data(), r.width, r.height, r.stride, &band_count,
                                                &bands, nullptr, &map, 0);
            else if (entry == 1)
                rc = clabel_label_components_with_map(&c, &count, r.data(), r.width, r.height, r.stride, &band_count,
                                                      &bands, nullptr, &map, 1);
            else
                rc = clabel_label_components_fixed(&c, &count, r.data(), r.width, r.height, r.stride, &band_count,
                                                   &bands, nullptr);
            // The limit is lifted before the checks, so it applies to the labeller's call alone.
            layout_double::allow_allocations = -1;
            ASSERT_TRUE(rc == 0 || rc == 1) << rc;
            if (rc == 1) {
                EXPECT_EQ(c, nullptr);
                EXPECT_EQ(bands, nullptr);
                EXPECT_EQ(map, nullptr);
            } else {
                EXPECT_GT(count, 0);
            }
            ocr_mem_free(c, OCR_MEM_HERE);
            ocr_mem_free(bands, OCR_MEM_HERE);
            ocr_mem_free(map, OCR_MEM_HERE);
            // Counted after the caller's frees: a difference is a working block that the labeller
            // did not release on its way out.
            EXPECT_EQ(layout_double::live_blocks(), before);
        }
}

TEST(Labelling, ByteRunTable) {
    // Bit positions count from the high bit, like pixels in a row. 1011 0011 has runs 0 to 0, 2 to
    // 3 and 6 to 7, and touches both ends, so it may continue a run from the byte before or into
    // the byte after.
    const clabel_byte_run_entry& e = clabel_byte_runs[0xB3];  // 1011 0011
    EXPECT_EQ(e.count, 3);
    EXPECT_TRUE(e.starts_set);
    EXPECT_TRUE(e.ends_set);
    EXPECT_EQ(e.first[1], 2);
    EXPECT_EQ(e.last[1], 3);
    EXPECT_EQ(e.first[2], 6);
    EXPECT_EQ(e.last[2], 7);
    // 0101 0101 has four separate runs, the most a byte can hold.
    EXPECT_EQ(clabel_byte_runs[0x55].count, 4);
    EXPECT_EQ(clabel_byte_runs[0].count, 0);
}
