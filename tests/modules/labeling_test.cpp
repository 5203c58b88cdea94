/*
 * Checks connected-component labelling on 1-bit and 8-bit images, the dot removal and area filling
 * based on component boxes, and the CABitmap container. Pictures are drawn as text rows and turned
 * into padded bit rows or bordered grey pixels, so expected labels and boxes can be read off the
 * drawing. Labels start at 1 in raster order of first appearance, with 0 as background, and pixels
 * touching at a corner count as connected. Box edges are inclusive, so a size test on right - left
 * sees one less than the number of columns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FilterImage.h"
#include "Labeling.h"

namespace {

// A 1-bit picture drawn from text rows ('#' black), rows padded to 4 bytes.
struct Bits {
    // Owns the pixels. desc() and record() hand out pointers into this buffer, so library edits
    // show through at(), and the object must outlive whatever was attached to it.
    std::vector<unsigned char> px;
    // Members are initialised in this order, and the text constructor computes line from w, so w
    // has to come first. A width of 26 gives (26 + 31) / 32 * 4 = 4 bytes.
    int w, h, line;
    // The first row sets the width; the others are indexed up to it and must not be shorter.
    explicit Bits(const std::vector<std::string>& rows)
        : w(int(rows[0].size())), h(int(rows.size())), line((w + 31) / 32 * 4) {
        px.assign(size_t(line) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (rows[y][x] == '#') px[size_t(y) * line + x / 8] |= 0x80 >> (x % 8);
    }
    Bits(int width, int height) : w(width), h(height), line((width + 31) / 32 * 4) { px.assign(size_t(line) * h, 0); }
    // The leftmost pixel is the top bit of its byte. There is no bounds check, so callers keep x
    // and y inside the picture.
    bool at(int x, int y) const { return px[size_t(y) * line + x / 8] & (0x80 >> (x % 8)); }
    void set(int x, int y) { px[size_t(y) * line + x / 8] |= 0x80 >> (x % 8); }
    CABitmap bitmap() { return {}; }
    BitmapDesc desc() { return {px.data(), line * h, 1, w, h, line}; }
    ImageRecord record() { return {px.data(), 1, 0, w, h, line, line * h, 300, 300, 0, 0, w - 1, h - 1}; }
};

// The same picture as an 8-bit image: '#' 0, else 255; one empty column and row around it,
// which LabelingScan8 makes background.
std::vector<unsigned char> grey_of(const std::vector<std::string>& rows, int& w, int& h) {
    w = int(rows[0].size()) + 2;
    h = int(rows.size()) + 2;
    std::vector<unsigned char> px(size_t(w) * h, 255);
    // Drawing position (x, y) ends up at (x + 1, y + 1), an offset the scan test takes back in its
    // lookup.
    for (int y = 0; y < h - 2; ++y)
        for (int x = 0; x < w - 2; ++x)
            if (rows[y][x] == '#') px[size_t(y + 1) * w + x + 1] = 0;
    return px;
}

// Labels are 16-bit values in rows measured in bytes; memcpy reads one without assuming alignment.
uint16_t map_at(const CABitmap& m, int x, int y) {
    uint16_t v;
    std::memcpy(&v, m.bits + size_t(y) * m.bytesPerLine + 2 * x, 2);
    return v;
}

// A U whose first pixel comes first in raster order and which reaches lowest; a dot inside
// it starts earlier than the U's right arm; a pair touching only at a corner.
const std::vector<std::string> kPicture = {
    "#.......#.....",
    "#...#...#.....",
    "#.......#.....",
    "#.......#...#.",
    "#.......#..#..",
    "#########.....",
};

TEST(Labeling, OneBitLabellerRasterOrderCornersAndBoxes) {
    Bits b(kPicture);
    CABitmap src, map;
    src.Attach(b.desc());
    LabelInfo info{};
    RECT all{0, 0, b.w - 1, b.h - 1};
    const std::vector<unsigned char> before = b.px;
    ASSERT_EQ(LabelingImage_01u(&src, &map, &all, &info), 0);
    // The labeller must leave the source pixels as it found them.
    EXPECT_EQ(b.px, before);
    ASSERT_EQ(info.count, 3);
    EXPECT_EQ(map_at(map, 0, 0), 1);  // the U
    EXPECT_EQ(map_at(map, 8, 0), 1);
    EXPECT_EQ(map_at(map, 4, 1), 2);  // the dot
    EXPECT_EQ(map_at(map, 12, 3), 3);  // the corner pair is one component
    EXPECT_EQ(map_at(map, 11, 4), 3);
    EXPECT_EQ(map_at(map, 1, 0), 0);
    const LabelRect& u = info.rects[1];
    EXPECT_EQ(u.left, 0);
    EXPECT_EQ(u.top, 0);
    EXPECT_EQ(u.right, 8);
    EXPECT_EQ(u.bottom, 5);
    EXPECT_EQ(u.label, 1);
    EXPECT_EQ(info.rects[3].left, 11);
    EXPECT_EQ(info.rects[3].bottom, 4);
    EXPECT_EQ(info.rects[0].label, 0);
    // The widest box here is the U: 9 columns need (8 + 8) / 8 = 2 bytes a row, times 6 rows makes
    // 12.
    EXPECT_EQ(info.maxBoxBytes, (8 + 8) / 8 * 6);
    EXPECT_EQ(map.width, b.w);
    EXPECT_EQ(map.bpp, 16);
    FreeLabelInfo(&info);
    EXPECT_EQ(info.rects, nullptr);
}

TEST(Labeling, OneBitRegionInsideOneByteLeavesTheOtherBitsAlone) {
    Bits b({"########", "########"});
    CABitmap src, map;
    src.Attach(b.desc());
    LabelInfo info{};
    // Columns 3 to 5 lie inside a single byte, with ink on both sides that must neither be
    // labelled nor altered. The label map is indexed from the region's corner, while the boxes
    // stay in image coordinates.
    RECT r{3, 0, 5, 1};
    ASSERT_EQ(LabelingImage_01u(&src, &map, &r, &info), 0);
    EXPECT_EQ(b.px[0], 0xFF);
    EXPECT_EQ(info.count, 1);
    EXPECT_EQ(info.rects[1].left, 3);
    EXPECT_EQ(info.rects[1].right, 5);
    EXPECT_EQ(map.width, 3);
    EXPECT_EQ(map.height, 2);
    EXPECT_EQ(map_at(map, 0, 0), 1);
    EXPECT_EQ(map_at(map, 2, 1), 1);
    EXPECT_EQ(info.left, 3);
    EXPECT_EQ(info.right, 5);
    // The same structure is filled again below, so its rectangles are released first.
    FreeLabelInfo(&info);
    // A region right of the image is empty.
    RECT outside{9, 0, 12, 1};
    ASSERT_EQ(LabelingImage_01u(&src, &map, &outside, &info), 0);
    EXPECT_EQ(info.count, 0);
    EXPECT_EQ(info.right, 0);
    FreeLabelInfo(&info);
}

TEST(Labeling, OneBitStopsWhenProvisionalLabelsRunShortAndStillSucceeds) {
    // 300 x 300 isolated dots: more components than the 64000 labels.
    Bits b(600, 600);
    // Dots on even coordinates never touch, which gives 300 components in every second row and
    // 90000 in all.
    for (int y = 0; y < 600; y += 2)
        for (int x = 0; x < 600; x += 2) b.set(x, y);
    CABitmap src, map;
    src.Attach(b.desc());
    LabelInfo info{};
    RECT all{0, 0, 599, 599};
    ASSERT_EQ(LabelingImage_01u(&src, &map, &all, &info), 0);
    EXPECT_GT(info.count, 63000);
    EXPECT_LE(info.count, 64000);
    const int lastRow = info.rects[info.count].bottom;
    EXPECT_LT(lastRow, 598);
    EXPECT_EQ(map_at(map, 0, lastRow + 2), 0);  // rows after the stop stay unlabelled
    // The last labelled row holds labels count - 299 to count, so it was finished completely
    // before the scan stopped.
    EXPECT_EQ(map_at(map, 0, lastRow), uint16_t(info.count - 299));
    FreeLabelInfo(&info);
}

TEST(Labeling, ScanOfGreyZeroPixelsAndItsBoxes) {
    int w, h;
    std::vector<unsigned char> px = grey_of(kPicture, w, h);
    std::vector<int32_t> labels(size_t(w) * h), counts(size_t(w) * h);
    ASSERT_EQ(LabelingScan8(w, h, px.data(), labels.data(), counts.data()), 3);
    auto at = [&](int x, int y) { return labels[size_t(y + 1) * w + x + 1]; };
    EXPECT_EQ(at(0, 0), 1);
    EXPECT_EQ(at(8, 0), 1);
    EXPECT_EQ(at(4, 1), 2);
    EXPECT_EQ(at(12, 3), 3);
    EXPECT_EQ(at(11, 4), 3);
    // Left arm 6, right arm 6 and the 7 bottom pixels between them, 19 in total.
    EXPECT_EQ(counts[1], 6 + 6 + 7);
    EXPECT_EQ(counts[2], 1);
    EXPECT_EQ(counts[3], 2);
    // Indexed by label, so three components need four entries, the first standing for background.
    std::vector<LabelBox> boxes(4);
    LabelBoxes8(w, h, labels.data(), 3, boxes.data());
    EXPECT_EQ(boxes[1].left, 1);
    EXPECT_EQ(boxes[1].top, 1);
    EXPECT_EQ(boxes[1].right, 9);
    EXPECT_EQ(boxes[1].bottom, 6);
    EXPECT_EQ(boxes[3].left, 12);
    // The outermost rows and columns are background, whatever they held.
    std::vector<unsigned char> full(25, 0);
    std::vector<int32_t> l5(25), c5(25);
    EXPECT_EQ(LabelingScan8(5, 5, full.data(), l5.data(), c5.data()), 1);
    // The scan overwrites the border in the input itself, which leaves 3 x 3 = 9 of the 25 black
    // pixels.
    EXPECT_EQ(full[0], 255);
    EXPECT_EQ(c5[1], 9);
}

TEST(Labeling, EraseMinDotClearsSmallBoxesWholeAndKeepsStrokes) {
    Bits b({
        "..........................",
        ".####.......#.............",
        ".#..#........#............",
        ".#..#...........#####.....",
        ".####.....................",
        "..........................",
    });
    ImageRecord r = b.record();
    // The ring is 4 x 4, so right - left = 3 is under the limit of 4 and its whole box goes.
    ASSERT_EQ(EraseMinDot_01u(&r, 4), 0);
    for (int y = 1; y <= 4; ++y)
        for (int x = 1; x <= 4; ++x) EXPECT_FALSE(b.at(x, y));
    EXPECT_FALSE(b.at(12, 1));  // the diagonal pair: one component, 2 x 2
    EXPECT_FALSE(b.at(13, 2));
    for (int x = 16; x <= 20; ++x) EXPECT_TRUE(b.at(x, 3));  // 5 long: right - left = 4
}

TEST(Labeling, EraseMinDotBoxClearingTakesOtherPixelsInTheBox) {
    // The diagonal's box (columns 0-2, rows 0-3) holds the top of a 7-pixel stroke.
    Bits b({"#.#....", ".#.....", "..#....", "#.#....", "#......", "#......", "#......", "#......", "#......",
            "#......"});
    ImageRecord r = b.record();
    ASSERT_EQ(EraseMinDot_01u(&r, 4), 0);
    for (int y = 0; y <= 3; ++y)
        for (int x = 0; x <= 2; ++x) EXPECT_FALSE(b.at(x, y)) << x << "," << y;
    // The stroke spans rows 3 to 9, so bottom - top = 6 keeps it although it is one column wide.
    // It loses only row 3, which falls in the diagonal's box.
    for (int y = 4; y <= 9; ++y) EXPECT_TRUE(b.at(0, y));
}

TEST(Labeling, LibraryFailuresBecomeMinusOne) {
    Bits b({"##..", "...."});
    ImageRecord r = b.record();
    r.bytesPerLine = 3;  // not a multiple of 4: the image object refuses it
    EXPECT_EQ(EraseMinDot_01u(&r, 4), -1);
    r = b.record();
    r.xres = 0;
    EXPECT_EQ(EraseMinDot_01u(&r, 4), -1);
    std::vector<unsigned char> g(16, 0);
    // Zero horizontal resolution again, this time through the grey entry point.
    ImageRecord grey{g.data(), 8, 0, 4, 4, 4, 16, 0, 300, 0, 0, 3, 3};
    EXPECT_EQ(SearchAmiArea_08u(&grey, 1), -1);
    EXPECT_EQ(g[0], 0);  // untouched
}

TEST(Labeling, SearchAmiAreaFillsLargeBoxesGrownInside) {
    const int w = 20, h = 8;
    std::vector<unsigned char> g(size_t(w) * h, 255);
    // Ink is 40 rather than 0, so dark pixels other than pure black have to be recognised too.
    auto put = [&](int x, int y) { g[size_t(y) * w + x] = 40; };
    for (int x = 2; x <= 6; ++x) put(x, 2);    // 5 columns: right - left = 4, not filled
    for (int x = 10; x <= 15; ++x) put(x, 4);  // 6 columns: filled, grown by one
    put(16, 5);                                 // corner neighbour joins it
    ImageRecord map{g.data(), 8, 0, w, h, w, w * h, 300, 300, 0, 0, w - 1, h - 1};
    ASSERT_EQ(SearchAmiArea_08u(&map, 5), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The joined component covers columns 10 to 16 and rows 4 to 5; growing by one gives 9
            // to 17 and 3 to 6. Outside it everything must be 255, including the short stroke that
            // was too small, so the result is a mask and not the old picture.
            const bool inBox = x >= 9 && x <= 17 && y >= 3 && y <= 6;
            ASSERT_EQ(g[size_t(y) * w + x], inBox ? 16 : 255) << x << "," << y;
        }
    // A box on the image border is not grown.
    std::vector<unsigned char> e(size_t(w) * h, 255);
    for (int x = 0; x <= 6; ++x) e[x] = 0;
    ImageRecord edge{e.data(), 8, 0, w, h, w, w * h, 300, 300, 0, 0, w - 1, h - 1};
    ASSERT_EQ(SearchAmiArea_08u(&edge, 5), 0);
    EXPECT_EQ(e[6], 16);
    EXPECT_EQ(e[7], 255);
    EXPECT_EQ(e[w], 255);
}

TEST(CABitmapTest, CreateOwnsAGlobalBlockAndPixelsOfEveryDepth) {
    CABitmap bm;
    EXPECT_EQ(bm.Create(10, 3, 2), -1);
    EXPECT_EQ(bm.bits, nullptr);
    for (int bpp : {1, 4, 8, 16, 24}) {
        SCOPED_TRACE(bpp);
        // The same object is created again at each depth, replacing its previous bitmap.
        ASSERT_EQ(bm.Create(10, 3, bpp), 0);
        EXPECT_EQ(bm.bytesPerLine, (bpp * 10 + 31) / 32 * 4);
        EXPECT_EQ(bm.owned, 1);
        EXPECT_NE(bm.memory, nullptr);
        // The largest value the depth can hold, or for 24 bits three different bytes so that their
        // order can be checked.
        const uint32_t v = bpp == 24 ? 0x123456u : (1u << bpp) - 1;
        bm.SetPixel(9, 2, v);
        bm.SetPixel(10, 2, v);  // outside: ignored
        uint32_t got = 0;
        ASSERT_EQ(bm.GetPixel(9, 2, &got), 0);
        EXPECT_EQ(got, v);
        // At 1 and 4 bits pixel 8 shares a byte with pixel 9, so this catches a write that spills
        // into its neighbour.
        ASSERT_EQ(bm.GetPixel(8, 2, &got), 0);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(bm.GetPixel(-1, 0, &got), -1);
    }
    // The loop ends at 24 bits, where pixel 9 starts at byte 27; the high byte of 0x123456 is
    // stored first.
    EXPECT_EQ(bm.bits[2 * bm.bytesPerLine + 27], 0x12);
    EXPECT_EQ(bm.Release(), 0);
    EXPECT_EQ(bm.owned, 0);
    EXPECT_EQ(bm.width, 0);
}

}  // namespace
