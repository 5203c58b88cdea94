// The two labellers of the first engine against a naive 8-connected flood fill, the border
// helpers and in-place labelling, the provisional-label limit and the exported form.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "O9iptablecore.h"
#include "srccmn/labelling.h"
#include "srccmn/labelscan.h"
#include "test_root.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace {

// One bit per pixel, rows padded to whole bytes, the leftmost pixel in the top bit and 1 meaning
// black. Pixel x = 10 sits in byte 1 under mask 0x20. Neither accessor checks its coordinates, so
// callers keep x and y inside the bitmap. A width of 37 gives 5 bytes per row with three unused
// bits at the end.
struct Bitmap {
    int w, h, bpr;
    std::vector<uint8_t> bits;
    Bitmap(int w_, int h_) : w(w_), h(h_), bpr((w_ + 7) / 8), bits(static_cast<size_t>(bpr) * h_, 0) {}
    bool at(int x, int y) const { return (bits[static_cast<size_t>(y) * bpr + x / 8] >> (7 - x % 8)) & 1; }
    void set(int x, int y) { bits[static_cast<size_t>(y) * bpr + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); }
};

// Takes the width from the first row, so at least one row is needed and the others must be no
// shorter. Any character but '#' stays white.
Bitmap draw(const std::vector<std::string>& rows) {
    Bitmap b(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x)
            if (rows[y][x] == '#') b.set(x, y);
    return b;
}

// Both corners are inclusive, so a single pixel has x1 == x2 and y1 == y2. The equality operator
// lets whole vectors of boxes be compared in one expectation.
struct Box {
    int x1, y1, x2, y2;
    bool operator==(const Box& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
};

// The oracle: flood fill from each unlabelled black pixel in raster order.
struct Labelling {
    std::vector<Box> boxes;   // index k - 1
    std::vector<int32_t> map; // rectangle rows
};
// Boxes come back in image coordinates, while the map is indexed from the rectangle's own corner.
// Pixels outside the rectangle count as white, so two parts that join only out there get separate
// labels. Labels follow the raster order of each component's first pixel, and the tests demand
// that same numbering from the labellers, not just the same shapes.
Labelling flood(const Bitmap& b, int x1, int y1, int x2, int y2) {
    const int w = x2 - x1 + 1, h = y2 - y1 + 1;
    Labelling out;
    out.map.assign(static_cast<size_t>(w) * h, 0);
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The map doubles as the visited mark: zero means white or not yet reached.
            if (!b.at(x + x1, y + y1) || out.map[y * w + x]) continue;
            const int k = static_cast<int>(out.boxes.size()) + 1;
            Box box{x + x1, y + y1, x + x1, y + y1};
            out.map[y * w + x] = k;
            stack.push_back({x, y});
            while (!stack.empty()) {
                auto [cx, cy] = stack.back();
                stack.pop_back();
                box = {std::min(box.x1, cx + x1), std::min(box.y1, cy + y1), std::max(box.x2, cx + x1),
                       std::max(box.y2, cy + y1)};
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = cx + dx, ny = cy + dy;
                        // The bounds tests must come first, since the bitmap and map lookups after
                        // them do no checking. The centre pixel (dx = dy = 0) is already labelled
                        // and drops out here too.
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h || !b.at(nx + x1, ny + y1) || out.map[ny * w + nx])
                            continue;
                        // Labelled when pushed rather than when popped, so a pixel enters the
                        // stack once however many neighbours see it.
                        out.map[ny * w + nx] = k;
                        stack.push_back({nx, ny});
                    }
            }
            out.boxes.push_back(box);
        }
    return out;
}

// Buffers shared by successive labeller calls. The work area is left uninitialised, and the
// records start with values no result would have (label -5), so a test can tell written records
// from untouched ones. The labellers take the address of a record pointer, hence the separate rec
// member, which must be declared after records.
struct Work {
    std::unique_ptr<uint8_t[]> area{new uint8_t[0x3000000]};
    std::vector<XYLABEL> records = std::vector<XYLABEL>(0x80000, XYLABEL{-5, 9, 9, 9, 9, 7});
    XYLABEL* rec = records.data();
};

// Results start at record 1, so record k ends up at index k - 1, matching the oracle's boxes.
std::vector<Box> boxes_of(const std::vector<XYLABEL>& r, int count) {
    std::vector<Box> out;
    for (int i = 1; i <= count; ++i) out.push_back({r[i].x1, r[i].y1, r[i].x2, r[i].y2});
    return out;
}

struct Case {
    const char* name;
    Bitmap image;
    int x1, y1, x2, y2;
};

Bitmap random_bitmap(int w, int h, double density, unsigned seed) {
    Bitmap b(w, h);
    std::mt19937 rng(seed);
    std::bernoulli_distribution black(density);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (black(rng)) b.set(x, y);
    return b;
}

std::vector<Case> cases() {
    std::vector<Case> c;
    for (int s = 0; s < 6; ++s) {
        // Density climbs from 0.08 to 0.68 and the size from 37x23 to 182x78, covering scattered
        // dots through to large merged blobs. Fixed seeds keep every run identical.
        const double d = 0.08 + 0.12 * s;
        const int w = 37 + 29 * s, h = 23 + 11 * s;
        c.push_back({"random", random_bitmap(w, h, d, static_cast<unsigned>(s)), 0, 0, w - 1, h - 1});
        // The inset moves x1 from 3 to 8 and x2 inward as s grows, so the rectangle's edges fall
        // at varying bit positions and cut through components.
        c.push_back({"random inner", random_bitmap(w, h, d, 100u + s), 3 + s, 2, w - 2 - s, h - 3});
    }
    // The two pixels touch only diagonally, so 8-connectivity must yield one label; 4-connectivity
    // would give two.
    c.push_back({"corner pair", draw({"........", "..#.....", "...#....", "........"}), 0, 0, 7, 3});
    c.push_back({"U shape", draw({"#......#", "#..##..#", "#......#", "########"}), 0, 0, 7, 3});
    // Five separate arms in the first two rows become one component on the last row, so five early
    // labels have to collapse into label 1 with box 0,0,8,2.
    c.push_back({"arms met late", draw({"#.#.#.#.#", "#.#.#.#.#", "#########"}), 0, 0, 8, 2});
    c.push_back({"x1 mod 8 = 5, x2 last of byte",
                 draw({"#####.##..#.#...", "#..#.##.#..##..#", "..#.....##....##", "##..#.#..#.#.###"}), 5, 0, 15, 3});
    // Columns 0 and 19 are black but lie outside the rectangle. The first run is therefore clipped
    // to column 1, and six components remain.
    c.push_back({"one row", draw({"##.#..###.#.##..##.#"}), 1, 0, 18, 0});
    c.push_back({"first and last row, last column",
                 draw({"#.#.####.##", "...#......#", "..........#", "##.##.#...#"}), 0, 0, 10, 3});
    // The ring is label 1 with box 0,0,6,4 and the bar is label 2 with box 2,2,4,2: overlapping
    // boxes must not merge components.
    c.push_back({"inside another's box", draw({"#######", "#.....#", "#.###.#", "#.....#", "#######"}), 0, 0, 6, 4});
    c.push_back({"blank", Bitmap(40, 9), 3, 1, 35, 7});
    return c;
}

TEST(Labellers, AgreeWithAFloodFillOverTheTable) {
    Work work;
    for (Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Labelling want = flood(c.image, c.x1, c.y1, c.x2, c.y2);
        const int n = static_cast<int>(want.boxes.size());

        int32_t count = -9;
        // Restores the sentinels that the previous case overwrote; the checks on record 0 and on
        // aux depend on them.
        std::fill(work.records.begin(), work.records.begin() + 64, XYLABEL{-5, 9, 9, 9, 9, 7});
        ASSERT_EQ(n, lbefs_xy2(c.image.bits.data(), nullptr, work.area.get(), c.image.w, c.x1, c.y1, c.x2, c.y2,
                               &count, &work.rec));
        EXPECT_EQ(n, count);
        EXPECT_EQ(want.boxes, boxes_of(work.records, n));
        for (int i = 0; i <= n; ++i) EXPECT_EQ(i, work.records[i].label);
        EXPECT_EQ(9, work.records[0].x1);  // record 0's box is left alone
        EXPECT_EQ(7, work.records[1].aux);

        // Filled with -1 so that the comparison also proves white pixels are written as 0 rather
        // than skipped.
        std::vector<int32_t> map(want.map.size(), -1);
        count = -9;
        std::fill(work.records.begin(), work.records.begin() + 64, XYLABEL{-5, 9, 9, 9, 9, 7});
        ASSERT_EQ(n, newlb3_xy2(c.image.bits.data(), map.data(), work.area.get(), c.image.w, c.x1, c.y1, c.x2, c.y2,
                                &count, &work.rec));
        EXPECT_EQ(n, count);
        EXPECT_EQ(want.boxes, boxes_of(work.records, n));
        EXPECT_EQ(0, work.records[0].label);
        EXPECT_EQ(want.map, map);
        const int w = c.x2 - c.x1 + 1;
        for (size_t i = 0; i < map.size(); ++i)
            if (map[i] > 0) {
                const Box& b = want.boxes[map[i] - 1];
                const int x = static_cast<int>(i) % w + c.x1, y = static_cast<int>(i) / w + c.y1;
                EXPECT_TRUE(x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2);
            }
    }
}

TEST(Labellers, TheStepTableCodesFrequentNibblePatternsWhole) {
    // The index is the upper row's nibble times 16 plus the lower row's nibble, and a second block
    // of 256 entries follows the first. The fourteen listed pairs get codes 16 to 29, above
    // anything four bits can hold.
    const int32_t* codes = labelscan::step_codes();
    const int whole[14][2] = {{0x0, 0x0}, {0xF, 0xF}, {0x7, 0xF}, {0x3, 0xF}, {0x1, 0xF}, {0x0, 0xF}, {0x0, 0x7},
                              {0xF, 0x0}, {0x8, 0x8}, {0xC, 0xC}, {0xE, 0xE}, {0x1, 0x1}, {0x3, 0x3}, {0x7, 0x7}};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(16 + i, codes[(whole[i][0] << 4) | whole[i][1]]);
    // upper 1010, lower 0110: first columns (up 1, low 0) and (up 0, low 1); last (1, 1), (0, 0)
    EXPECT_EQ(0b0110, codes[0xA6]);
    // Entry 0xA6 of the first block describes the left two columns, and the same entry 256 further
    // on the right two. The earlier column takes the higher bit pair, and within a pair the lower
    // row's pixel is the higher bit: (up 1, low 0), (up 0, low 1) gives 01 10, and (1, 1), (0, 0)
    // gives 11 00.
    EXPECT_EQ(0b1100, codes[256 + 0xA6]);
}

// Single pixels two apart each way: one provisional label each, far past the limit.
Bitmap dot_page() {
    Bitmap b(2480, 3508);
    for (int y = 0; y < b.h; y += 2)
        for (int x = 0; x < b.bpr; ++x) b.bits[static_cast<size_t>(y) * b.bpr + x] = 0xAA;
    return b;
}

TEST(Labellers, TooManyProvisionalLabelsGiveMinusOneAndLeaveTheCount) {
    Work work;
    Bitmap page = dot_page();
    int32_t count = 1234;
    EXPECT_EQ(-1, lbefs_xy2(page.bits.data(), nullptr, work.area.get(), page.w, 0, 0, page.w - 1, page.h - 1, &count,
                            &work.rec));
    EXPECT_EQ(1234, count);
    std::vector<int32_t> map(static_cast<size_t>(page.w) * page.h, 77);
    EXPECT_EQ(-1, newlb3_xy2(page.bits.data(), map.data(), work.area.get(), page.w, 0, 0, page.w - 1, page.h - 1,
                             &count, &work.rec));
    EXPECT_EQ(1234, count);
    // Pixel (0, 0) is black, so a finished map would hold 1 here; 77 shows the failed call had not
    // written it.
    EXPECT_EQ(77, map[0]);
    EXPECT_EQ(-5, work.records[1].label);
}

class Export : public testsupport::RootedTest {};

TEST_F(Export, NewlbXy2ApiByNameGivesWhatTheLabellerGivesAndRejectsBadRectangles) {
    HMODULE module = LoadLibraryA(plat::unmap_path(testsupport::program_folder() + "/libO9iptablecore.so").c_str());
    ASSERT_NE(nullptr, module);
    auto api = plat::proc_cast<newlb_xy2_apiFn>(GetProcAddress(module, "newlb_xy2_api"));
    ASSERT_NE(nullptr, api);
    Work work;
    Bitmap b = random_bitmap(70, 40, 0.3, 7);
    // The inclusive rectangle 5..65 by 1..38 is 61 columns by 38 rows.
    std::vector<int32_t> map1(61 * 38), map2(61 * 38);
    int32_t c1 = 0, c2 = 0;
    const int n = newlb3_xy2(b.bits.data(), map1.data(), work.area.get(), 70, 5, 1, 65, 38, &c1, &work.rec);
    // Guards against a comparison that would pass trivially on a nearly empty result.
    ASSERT_GT(n, 10);
    // Copied out because the second call writes into the same records, which are then cleared so
    // that stale values cannot pass for its output.
    const std::vector<Box> first = boxes_of(work.records, n);
    std::fill(work.records.begin(), work.records.begin() + n + 1, XYLABEL{});
    EXPECT_EQ(n, api(b.bits.data(), map2.data(), work.area.get(), 70, 5, 1, 65, 38, &c2, &work.rec));
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(map1, map2);
    EXPECT_EQ(first, boxes_of(work.records, n));
    EXPECT_EQ(n, work.records[n].label);

    // Wide enough that x2 = 32768 lies inside the image, leaving the size of the coordinate as the
    // sole reason for refusal.
    Bitmap wide(40000, 2);
    struct Bad {
        uint8_t* image;
        int32_t* map;
        void* work;
        int width, x1, y1, x2, y2;
        bool nullCount, nullLabels;
    };
    uint8_t* img = b.bits.data();
    int32_t* m = map2.data();
    void* a = work.area.get();
    // The rows cover null pointers, reversed corners, x2 equal to the width (the last valid column
    // is 69), negative corners, and coordinates one past 32767. The function receives no image
    // height, so the y2 = 32768 row has to be refused on the coordinate alone.
    const Bad bad[] = {
        {nullptr, m, a, 70, 0, 0, 9, 9, false, false}, {img, nullptr, a, 70, 0, 0, 9, 9, false, false},
        {img, m, nullptr, 70, 0, 0, 9, 9, false, false}, {img, m, a, 70, 0, 0, 9, 9, true, false},
        {img, m, a, 70, 0, 0, 9, 9, false, true},       {img, m, a, 70, 9, 0, 8, 9, false, false},
        {img, m, a, 70, 0, 9, 9, 8, false, false},       {img, m, a, 70, 0, 0, 70, 9, false, false},
        {img, m, a, 70, -1, 0, 9, 9, false, false},      {img, m, a, 70, 0, -1, 9, 9, false, false},
        {wide.bits.data(), m, a, 40000, 32760, 0, 32768, 1, false, false},
        {img, m, a, 70, 0, 32766, 9, 32768, false, false},
    };
    for (const Bad& c : bad) {
        std::fill(map2.begin(), map2.end(), 5);
        int32_t count = 99;
        XYLABEL* none = nullptr;
        EXPECT_EQ(-1, api(c.image, c.map, c.work, c.width, c.x1, c.y1, c.x2, c.y2, c.nullCount ? nullptr : &count,
                          c.nullLabels ? &none : &work.rec));
        EXPECT_EQ(99, count);
        EXPECT_EQ(5, map2[0]);
    }
    FreeLibrary(module);
}

// A page buffer as the label table keeps it: rows of width / 8 bytes with white margins.
TEST(InPlace, LabellingABoxLeavesThePageBitIdentical) {
    Work work;
    Bitmap page = random_bitmap(64, 30, 0.45, 3);
    const std::vector<uint8_t> before = page.bits;
    std::vector<uint8_t> save(1024);
    std::vector<int32_t> lines(2 * 64);
    // The boxes start and end in mid-byte, stay within one byte (17 to 22), fill exactly one byte
    // column (8 to 15), or cover a single pixel.
    const Box boxes[] = {{9, 2, 50, 27}, {17, 5, 22, 20}, {8, 1, 15, 28}, {3, 3, 3, 3}};  // 17 and 23 share a byte
    for (const Box& b : boxes) {
        // Copying just the box's pixels makes the oracle treat its surroundings as white while
        // keeping page coordinates, which are what the labeller reports.
        Bitmap inside(64, 30);
        for (int y = b.y1; y <= b.y2; ++y)
            for (int x = b.x1; x <= b.x2; ++x)
                if (page.at(x, y)) inside.set(x, y);
        const Labelling want = flood(inside, 0, 0, 63, 29);
        int32_t count = 0;
        EXPECT_EQ(static_cast<int>(want.boxes.size()),
                  lbl_label_in_box(page.bits.data(), 64, save.data(), lines.data(), work.area.get(), &count, &work.rec,
                                   b.x1, b.y1, b.x2, b.y2));
        EXPECT_EQ(want.boxes, boxes_of(work.records, count));
        EXPECT_EQ(before, page.bits);

        std::vector<int32_t> map(8 * 10 * 32, -1);
        count = 0;
        lbl_map_in_box(page.bits.data(), 64, save.data(), map.data(), work.area.get(), &count, &work.rec, b.x1, b.y1,
                       b.x2, b.y2);
        EXPECT_EQ(before, page.bits);
        ASSERT_EQ(static_cast<int>(want.boxes.size()), count);
        // The oracle's map has a stride of 64, the other is packed to the box width. For box
        // 9,2,50,27, pixel (10, 3) is entry 202 in the first and 43 in the second.
        for (int y = b.y1; y <= b.y2; ++y)
            for (int x = b.x1; x <= b.x2; ++x)
                ASSERT_EQ(want.map[y * 64 + x], map[(y - b.y1) * (b.x2 - b.x1 + 1) + (x - b.x1)]);
    }
}

TEST(InPlace, AFailureInsideLeavesTheCountZero) {
    Work work;
    // Dots on 1024 rows by 1024 columns give 1,048,576 components.
    Bitmap page(2064, 2052);  // a dot every second pixel inside the margins
    for (int y = 2; y < 2050; y += 2)
        for (int x = 1; x < 257; ++x) page.bits[static_cast<size_t>(y) * page.bpr + x] = 0xAA;
    const std::vector<uint8_t> before = page.bits;
    std::vector<uint8_t> save(2 * 260 + 2 * 2060);
    std::vector<int32_t> lines(2 * 2064);
    int32_t count = 0;
    EXPECT_EQ(-1, lbl_label_in_box(page.bits.data(), 2064, save.data(), lines.data(), work.area.get(), &count,
                                   &work.rec, 8, 1, 2055, 2050));
    EXPECT_EQ(0, count);
    // The page must be restored on the failing path as well as on success.
    EXPECT_EQ(before, page.bits);
}

}  // namespace
