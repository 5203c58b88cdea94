/*
 * Draws small grey, colour and 1-bit pages in memory and checks what the tint and copy-guard
 * filters make of them. Whole-page tests send a page through TintCleanRun and read pixels or
 * labelled components of the 1-bit result; the detector tests call the line, dilate, erode,
 * labelling and dot steps directly on tiny inputs with known answers. Result blocks are allocated
 * by the callee and released here with std::free, and a refused TintCleanRun has to leave its
 * output record as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CopyGuard.h"
#include "filter_pages.h"
#include "support/test_root.h"
#include "win32/paths.h"

namespace {

using namespace filterpages;

// An 8-bit page over a vector, filled with one value.
struct Grey {
    std::vector<unsigned char> px;
    ImageRecord rec{};
    Grey(int w, int h, unsigned char v = 200) : px(size_t(w) * h, v) {
        // rec points into px, so a copied Grey would still describe the first one's pixels. Rows
        // are unpadded, and the page rectangle has inclusive ends: a 600 x 400 page ends at 599,
        // 399.
        rec = {px.data(), 8, 0, w, h, w, w * h, 300, 300, 0, 0, w - 1, h - 1};
    }
    unsigned char& at(int x, int y) { return px[size_t(y) * rec.width + x]; }
    void fill(int x0, int y0, int x1, int y1, unsigned char v) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) at(x, y) = v;
    }
};

// Owns the block a filter puts in rec. It starts null, which std::free accepts, so a refused run
// needs no special care.
struct Bits {
    ImageRecord rec{};
    ~Bits() { std::free(rec.data); }
    // The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 5.
    bool black(int x, int y) const { return rec.data[size_t(y) * rec.bytesPerLine + x / 8] >> (7 - x % 8) & 1; }
};

// Soft one-pixel lines (150, 60, 150 across) every 6 rows in rows y0..y1, columns x0..x1.
void soft_lines(Grey& g, int x0, int y0, int x1, int y1, int pitch) {
    // A line is three rows thick and is drawn only when all three fit. GuardPage's rows 3..199 at
    // pitch 6 give 33 lines, the last on rows 195..197.
    for (int y = y0; y + 2 <= y1; y += pitch) {
        g.fill(x0, y, x1, y, 150);
        g.fill(x0, y + 1, x1, y + 1, 60);
        g.fill(x0, y + 2, x1, y + 2, 150);
    }
}

// A grey page: a dense copy-guard region (soft lines at the top, 2 x 2 dots below), thick
// text to the right.
struct GuardPage {
    Grey g{600, 400};
    GuardPage() {
        soft_lines(g, 0, 3, 299, 199, 6);
        for (int y = 210; y < 395; y += 6)
            for (int x = 0; x < 300; x += 6) g.fill(x, y, x + 1, y + 1, 60);
        // Four bars, at x = 360, 420, 480 and 540; the test below expects exactly these as the
        // surviving components.
        for (int x = 360; x < 580; x += 60) g.fill(x, 60, x + 30, 340, 0);
    }
};

TEST(BackgroundPattern, GuardPageLosesThePatternAndKeepsTheText) {
    GuardPage page;
    Bits out;
    ASSERT_EQ(TintCleanRun(&page.g.rec, &out.rec, "", nullptr), 0);
    ASSERT_EQ(out.rec.bpp, 1);
    ASSERT_EQ(out.rec.bytesPerLine, 75);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 300; ++x) ASSERT_FALSE(out.black(x, y)) << x << "," << y;
    for (int x = 360; x < 580; x += 60)
        for (int y = 60; y <= 340; ++y) ASSERT_TRUE(out.black(x + 15, y));
    // No component of 3 x 3 or less anywhere.
    std::list<CopyComponent> list;
    ImageRecord labels{};
    ASSERT_EQ(LabelingRunlen_01u(&out.rec, &labels, &list), 0);
    std::free(labels.data);
    EXPECT_EQ(list.size(), 4u);
    for (const CopyComponent& c : list) EXPECT_TRUE(c.right - c.left >= 3 || c.bottom - c.top >= 3);
}

TEST(BackgroundPattern, SmallPagesColourAndThresholds) {
    Grey narrow(30, 100, 0);
    ImageRecord dst{};
    dst.width = 77;
    EXPECT_EQ(TintCleanRun(&narrow.rec, &dst, "", nullptr), FILTER_PRIMITIVE);
    EXPECT_EQ(dst.width, 77);
    EXPECT_EQ(dst.data, nullptr);
    Grey low(100, 30, 0);
    EXPECT_EQ(TintCleanRun(&low.rec, &dst, "", nullptr), FILTER_PRIMITIVE);
    // The same 30-pixel-wide page now gives the argument error, so the depth is judged before the
    // size.
    ImageRecord odd = narrow.rec;
    odd.bpp = 16;
    EXPECT_EQ(TintCleanRun(&odd, &dst, "", nullptr), FILTER_BAD_ARG);
    EXPECT_EQ(TintCleanRun(nullptr, &dst, "", nullptr), FILTER_BAD_ARG);
    EXPECT_EQ(dst.width, 77);

    // Pure red text on a white 24-bit page is light: nothing set. Black text is kept.
    ColourPage colour(200, 120);
    colour.fill(20, 20, 80, 100, {255, 0, 0});
    colour.fill(120, 20, 180, 100, {0, 0, 0});
    Bits bw;
    ASSERT_EQ(TintCleanRun(&colour.rec, &bw.rec, "", nullptr), 0);
    EXPECT_FALSE(bw.black(50, 60));
    EXPECT_TRUE(bw.black(150, 60));
}

class TintSettingsTest : public testsupport::RootedTest {};

TEST_F(TintSettingsTest, ZeroDarknessThresholdMakesNothingDark) {
    testsupport::write_file(plat::map_path("C:\\Filters\\tintclean.ini"), "[THRESHOLD]\nL=0\n");
    Grey g(120, 120, 255);
    g.fill(20, 20, 100, 100, 0);
    Bits out;
    ASSERT_EQ(TintCleanRun(&g.rec, &out.rec, "C:\\Filters\\tintclean.ini", nullptr), 0);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x) ASSERT_FALSE(out.black(x, y));
    // The same page with its square kept shows that the empty result above comes from the ini
    // file, not from the page.
    Bits dflt;
    ASSERT_EQ(TintCleanRun(&g.rec, &dflt.rec, "", nullptr), 0);
    EXPECT_TRUE(dflt.black(60, 60));
}

TEST(BackgroundPattern, SparsePatternStaysInThePage) {
    Grey g(300, 300);
    soft_lines(g, 0, 0, 299, 299, 40);  // lines 40 rows apart: no 3 x 3 block of pattern
    Bits out;
    ASSERT_EQ(TintCleanRun(&g.rec, &out.rec, "", nullptr), 0);
    EXPECT_TRUE(out.black(150, 1));
    EXPECT_TRUE(out.black(150, 41));
}

// Columns of a 1 x 9 or 9 x 1 profile through the detector; answers the marked positions.
std::vector<int> marked(const std::vector<unsigned char>& profile, bool horizontal) {
    const int n = int(profile.size());
    Grey g(horizontal ? 8 : n, horizontal ? n : 8);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 8; ++j) (horizontal ? g.at(j, i) : g.at(i, j)) = profile[size_t(i)];
    Grey t(g.rec.width, g.rec.height, 0);
    horizontal ? V7kThinLineH(&g.rec, &t.rec, 144) : V7kThinLineV(&g.rec, &t.rec, 144);
    std::vector<int> at;
    // t started at 0 and everything but 255 counts as marked, so a position the detector leaves
    // unwritten shows up as a false mark. Index 3 across the eight equal pixels is away from the
    // border.
    for (int i = 0; i < n; ++i) {
        const unsigned char v = horizontal ? t.at(3, i) : t.at(i, 3);
        if (v != 255) at.push_back(i);
    }
    return at;
}

TEST(CopyGuardDetectors, ThinLineRules) {
    for (bool horizontal : {true, false}) {
        SCOPED_TRACE(horizontal);
        EXPECT_TRUE(marked({200, 200, 200, 60, 200, 200, 200}, horizontal).empty());  // uniform one-pixel line
        EXPECT_TRUE(marked({200, 200, 200, 60, 60, 200, 200, 200}, horizontal).empty());  // equal pair
        // Of an unequal pair only the darker pixel is marked, index 3 here and index 4 in the
        // mirrored profile. The 150, 60, 150 case below is the profile soft_lines draws.
        EXPECT_EQ(marked({200, 200, 200, 60, 80, 200, 200, 200}, horizontal), std::vector<int>{3});
        EXPECT_EQ(marked({200, 200, 200, 80, 60, 200, 200, 200}, horizontal), std::vector<int>{4});
        EXPECT_TRUE(marked({200, 200, 200, 60, 50, 40, 30, 200, 200, 200}, horizontal).empty());  // four pixels
        EXPECT_EQ(marked({200, 200, 200, 150, 60, 150, 200, 200, 200}, horizontal), std::vector<int>{4});
    }
}

TEST(CopyGuardDetectors, DilateMatchesTheBruteForceMaximum) {
    Grey src(23, 17);
    // Steps of 138 modulo 251 (0, 138, 25, ...) scatter the values without a random source, so
    // neighbours differ.
    for (size_t i = 0; i < src.px.size(); ++i) src.px[i] = static_cast<unsigned char>((i * 7919u) % 251u);
    Grey dil(23, 17, 0), ero(23, 17, 0);
    ASSERT_EQ(Dilate_08u(&src.rec, &dil.rec, 1), 0);
    ASSERT_EQ(Erode_08u(&src.rec, &ero.rec, 3), 0);
    for (int y = 1; y < 16; ++y)
        for (int x = 1; x < 22; ++x) {
            unsigned char m = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) m = std::max(m, src.at(x + dx, y + dy));
            ASSERT_EQ(dil.at(x, y), m) << x << "," << y;
        }
    for (int x = 0; x < 23; ++x) EXPECT_EQ(dil.at(x, 0), dil.at(x, 1));
    for (int y = 0; y < 17; ++y) EXPECT_EQ(dil.at(0, y), dil.at(1, y));
    unsigned char m = 255;
    // Radius 3 is a 7 x 7 window, and row 3 is the first where it fits: rows 0..6 and columns
    // 5..11 around (8, 3).
    for (int y = 0; y <= 6; ++y)
        for (int x = 5; x <= 11; ++x) m = std::min(m, src.at(x, y));
    EXPECT_EQ(ero.at(8, 3), m);
    EXPECT_EQ(ero.at(8, 0), ero.at(8, 3));
    Grey small(2, 9);
    EXPECT_EQ(Dilate_08u(&small.rec, &dil.rec, 1), FILTER_BAD_ARG);  // sizes differ
    Grey small2(2, 9);
    // The sizes agree now, but two columns cannot hold a 3 x 3 window, which is a different error
    // from mismatched records.
    EXPECT_EQ(Dilate_08u(&small.rec, &small2.rec, 1), FILTER_PRIMITIVE);
    ImageRecord colour = src.rec;
    colour.bpp = 24;
    EXPECT_EQ(Erode_08u(&colour, &ero.rec, 1), FILTER_BAD_ARG);
}

TEST(CopyGuardDetectors, BandLabellingAndSmallDotErasure) {
    // Unpadded 1-bit rows (re-padded for the labelling), rows 2..6 of 10.
    BitPage bits(20, 10);
    for (int x = 3; x <= 6; ++x) bits.set(x, 4, true);
    bits.set(10, 1, true);  // outside the band
    bits.set(15, 6, true);
    bits.rec.top = 2, bits.rec.bottom = 6;
    std::list<CopyComponent> list;
    ImageRecord labels{};
    ASSERT_EQ(LabelingRunlen_01u(&bits.rec, &labels, &list), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().left, 3);
    EXPECT_EQ(list.front().top, 4);
    EXPECT_EQ(list.back().top, 6);
    EXPECT_EQ(labels.height, 5);
    const uint16_t* l = reinterpret_cast<const uint16_t*>(labels.data);
    // Labels cover only the band, while component boxes keep page rows: page row 4 is label row 2,
    // and page row 6 is label row 4.
    EXPECT_EQ(l[2 * 20 + 5], list.front().label);
    EXPECT_EQ(l[4 * 20 + 15], list.back().label);
    EXPECT_EQ(l[0], 0);
    std::free(labels.data);

    Grey g(20, 20, 255);
    g.fill(2, 2, 4, 4, 0);    // 3 x 3: erased at size 3
    g.fill(10, 2, 13, 4, 0);  // 4 wide: kept
    ASSERT_EQ(EraseCopyDot_08u(&g.rec, 3), 0);
    EXPECT_EQ(g.at(3, 3), 255);
    EXPECT_EQ(g.at(11, 3), 0);
}

}  // namespace
