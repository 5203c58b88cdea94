// Ruled lines found in grey regions: the local binarization tests, the band pieces and
// their chaining, the line ends, the grouping into tables, and whole extractions.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "colortbl_region.h"

using colortbl::Region;

namespace {

// Weight of the standard deviation in the thresholds these tests expect. With mean 112 and
// variance 156, 112 - 0.3 * 12.49 = 108.25, which the first threshold holds as 108.
constexpr float kK = -0.3f;

// A 5 x 5 region whose values are given row by row; the window is all of it.
Region window_of(const std::vector<int>& values) {
    // The width is 5, so value i lands at column i % 5 and row i / 5, and index 12 is the centre
    // pixel that both tests below judge. The list must hold at least 25 values.
    Region r(5, 5);
    for (int i = 0; i < 25; ++i) r.grey[i] = static_cast<uint8_t>(values[i]);
    return r;
}

int pixel_test(Region& r) { return binarize_pixel_test(r.grey.data(), 5, 5, SEGWINDOW{0, 0, 4, 4}, kK, 2, 2); }

// The box variant reports through the bit image instead of a return value. The bits are cleared
// first so that a black centre can come from this call alone.
int box_test(Region& r) {
    std::fill(r.bits.begin(), r.bits.end(), 0);
    binarize_box(r.grey.data(), 5, 5, 5, 5, 2, 2, 2, 2, kK, r.bits.data());
    return r.bit(2, 2);
}

// Pieces of a line, following the links.
std::vector<int> pieces_of(const std::vector<SEGPIECE>& pieces, const SEGCHAIN& line) {
    // Links are piece numbers counted from 1, and 0 ends the line, hence the - 1 on each lookup.
    // With first = 1, pieces[0].link = 2 and pieces[1].link = 0 the result is {1, 2}. The numbers
    // returned are also counted from 1, and a circular link would never end the loop.
    std::vector<int> out;
    for (int i = line.first; i > 0; i = pieces[i - 1].link) out.push_back(i);
    return out;
}

}  // namespace

TEST(ColourBinarization, WindowsOfOneValue) {
    // The two variants differ for a flat window of value 0: the tracing test calls it black, the
    // box test does not. Other flat windows are white in both.
    struct Case {
        int value, tracing, box;
    } cases[] = {{128, 0, 0}, {0, 1, 0}, {255, 0, 0}, {37, 0, 0}};
    for (const Case& c : cases) {
        Region r = window_of(std::vector<int>(25, c.value));
        EXPECT_EQ(c.tracing, pixel_test(r)) << c.value;
        EXPECT_EQ(c.box, box_test(r)) << c.value;
    }
}

TEST(ColourBinarization, TwoLevelWindowHasThresholdsAndContrastRule) {
    for (int centre : {100, 125}) {
        std::vector<int> v(25, 125);
        // The window holds thirteen values of 100 and twelve of 125 whichever value the centre
        // has, because a centre of 100 is counted first. The statistics therefore stay the same in
        // both rounds, and just the judged pixel changes.
        int hundreds = 0;
        if (centre == 100) {
            v[12] = 100;
            ++hundreds;
        }
        for (int i = 0; i < 25 && hundreds < 13; ++i)
            if (i != 12) {
                v[i] = 100;
                ++hundreds;
            }
        Region r = window_of(v);
        const SEGWINSTATS st = colortbl_window_stats(r.grey.data(), 5, SEGWINDOW{0, 0, 4, 4}, kK);
        // (13 * 100 + 12 * 125) / 25 = 112, and the variance is (13 * 144 + 12 * 169) / 25 = 156,
        // divided by the full 25 values.
        EXPECT_EQ(112.0f, st.mean);
        EXPECT_EQ(156.0f, st.variance);
        EXPECT_EQ(108, st.t1);
        EXPECT_EQ(12, st.bright);
        // The twelve bright pixels are all 125, so their deviation is zero and the second
        // threshold equals their mean.
        EXPECT_EQ(125, st.t2);
        EXPECT_EQ(centre == 100 ? 1 : 0, box_test(r)) << centre;
        EXPECT_EQ(centre == 100 ? 1 : 0, pixel_test(r)) << centre;
    }
}

TEST(ColourBinarization, BoxContrastAboveThirtyPercentKeepsTheSecondThreshold) {
    // 13 x 60, 6 x 150 (the centre among them), 6 x 200: T1 = 97, T2 = 167, bright 175 / dark 60
    std::vector<int> v(25, 200);
    for (int i = 0; i < 13; ++i) v[i] = 60;
    // Index 12, the centre, takes the first 150 and indices 14 to 18 the other five. Index 13 is
    // skipped here and gets the displaced 60 on the next line.
    for (int i = 13; i < 19; ++i) v[i == 13 ? 12 : i] = 150;
    v[13] = 60;  // the 13th value 60, as the centre took the place of one
    Region r = window_of(v);
    const SEGWINSTATS st = colortbl_window_stats(r.grey.data(), 5, SEGWINDOW{0, 0, 4, 4}, kK);
    EXPECT_EQ(97, st.t1);
    // The twelve values above 97 have mean 175 and deviation 25, and 175 - 7.5 = 167.5 is cut to
    // 167.
    EXPECT_EQ(167, st.t2);
    // The centre is 150, above the first threshold of 97 but below the second of 167, so a black
    // result shows that the second one decided.
    EXPECT_EQ(1, box_test(r));
    EXPECT_EQ(1, pixel_test(r));
}

TEST(ColourBinarization, NarrowBlockSeedsOnlyItsColumnsAndRunsNoForwardTrace) {
    Region r(58, 30);
    r.fill(0, 10, 57, 12, 40);
    std::vector<int32_t> reach(30, 0);
    // The block covers columns 50 to 57 and rows 0 to 29, with both end bounds exclusive. The
    // reach array has one entry per row of the region.
    colortbl_block_rows(r.grey.data(), 58, 30, 5, kK, r.bits.data(), reach.data(), 0, 30, 50, 58);
    for (int y = 10; y <= 12; ++y) {
        // 60 already lies beyond the last column, 57, so a forward trace has nothing left to
        // visit.
        EXPECT_EQ(60, reach[y]) << y;  // the forward trace's starting value, never moved
        for (int x = 50; x < 58; ++x) EXPECT_TRUE(r.bit(x, y)) << x << "," << y;
    }
    EXPECT_EQ(50, reach[0]);  // paper rows give up at their seed
}

TEST(ColourBinarization, RegionUnderFiveColumnsHasNoColumnSeeds) {
    // Both widths have the same dark last column from top to bottom. At width 4 no pixel of it
    // turns black, while at width 5 the whole column does, which pins the smallest width that gets
    // column seeds.
    for (int W : {4, 5}) {
        Region r(W, 30);
        r.fill(W - 1, 0, W - 1, 29, 40);
        // For the column direction the reach array is indexed by column, so it needs W entries,
        // not one per row.
        std::vector<int32_t> reach(W, 0);
        colortbl_block_columns(r.grey.data(), W, 30, 5, kK, r.bits.data(), reach.data(), 0, 30, 0, W);
        int black = 0;
        for (int y = 0; y < 30; ++y) black += r.bit(W - 1, y);
        if (W == 4)
            EXPECT_EQ(0, black);
        else
            EXPECT_EQ(30, black);
    }
}

TEST(ColourBinarization, TracesAHorizontalLineAcrossBlocks) {
    Region r(160, 60);
    r.fill(0, 20, 159, 21, 40);
    ASSERT_EQ(1, colortbl_binarize(r.grey.data(), 160, 60, 5, kK, r.bits.data()));
    // Each column is checked because a trace that broke off between two blocks would leave a gap
    // here.
    for (int x = 0; x < 160; ++x) {
        EXPECT_TRUE(r.bit(x, 20)) << x;
        EXPECT_TRUE(r.bit(x, 21)) << x;
    }
    int paperBlack = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 160; ++x) paperBlack += (y < 20 || y > 21) && r.bit(x, y);
    EXPECT_EQ(0, paperBlack);
}

TEST(DarkPixel, VarianceDecidesInTheMiddleBand) {
    const int t = 100;
    Region flat(5, 5, t + 31);
    // The pixel is 31 above the threshold and the window is flat, so it is not dark. With the
    // threshold at 132 the same pixel is below it and counts as dark without any variance.
    EXPECT_EQ(0, is_dark_pixel(flat.grey.data(), 5, 5, 2, 2, 2, 2, t));
    EXPECT_EQ(1, is_dark_pixel(flat.grey.data(), 5, 5, 2, 2, 2, 2, t + 32));
    // variance exactly 100: five values 106 among 131s
    Region hundred(5, 5, t + 31);
    // The mean is (5 * 106 + 20 * 131) / 25 = 126 and the variance (5 * 400 + 20 * 25) / 25 = 100,
    // which is not yet enough: the limit must be exceeded.
    for (int i : {0, 1, 3, 4, 20}) hundred.grey[i] = 106;
    EXPECT_EQ(0, is_dark_pixel(hundred.grey.data(), 5, 5, 2, 2, 2, 2, t));
    // variance 100.5 over a window of 4 x 5 (the pixel at column 1): 2 x 122, 3 x 157, 15 x 131
    Region r(4, 5, t + 31);
    // The window would start at column -1 and is clipped to columns 0 to 3, giving 20 pixels.
    // Their mean is 134 and the variance (2 * 144 + 3 * 529 + 15 * 9) / 20 = 100.5, just over the
    // limit.
    r.at(0, 0) = r.at(3, 0) = 122;
    r.at(0, 4) = r.at(2, 4) = r.at(3, 4) = 157;
    EXPECT_EQ(1, is_dark_pixel(r.grey.data(), 4, 5, 2, 2, 1, 2, t));
    EXPECT_EQ(1, is_dark_pixel(r.grey.data(), 4, 5, 2, 2, 1, 2, t + 32));
    // The threshold is now 99, so the pixel of 131 lies 32 above it. That is outside the middle
    // band, and the variance no longer helps.
    EXPECT_EQ(0, is_dark_pixel(r.grey.data(), 4, 5, 2, 2, 1, 2, t + 31 - 32));
}

TEST(PieceVerification, MoreThanNinetyPercentCoveredIsKept) {
    // The piece spans columns 4 to 55, 52 pixels. 46 of them are 88.5 percent and get it rejected;
    // 47 are 90.4 percent and keep it.
    for (int covered : {46, 47}) {
        Region r(60, 9);
        r.rule(4, 4, 4 + covered - 1, 4);
        std::vector<SEGPIECE> p = {{0, 0, 4, 4, 55, 4}};
        verify_hpieces(r.grey.data(), r.bits.data(), 60, 9, p.data(), 1);
        EXPECT_EQ(covered == 46 ? kSegPieceRejected : 0, p[0].flags) << covered;
    }
    // Vertical pieces are 25 rows long here: 22 black rows are 88 percent, 23 are 92 percent.
    for (int covered : {22, 23}) {
        Region r(9, 30);
        r.rule(4, 2, 4, 2 + covered - 1);
        std::vector<SEGPIECE> p = {{0, 0, 4, 2, 4, 26}};
        verify_vpieces(r.grey.data(), r.bits.data(), 9, 30, p.data(), 1);
        EXPECT_EQ(covered == 22 ? kSegPieceRejected : 0, p[0].flags) << covered;
    }
}

TEST(BandPieces, CountBitsInRange) {
    const uint8_t row[4] = {0xFF, 0x0F, 0xF0, 0x81};
    EXPECT_EQ(8, count_bits_in_range(row, 0, 7));
    EXPECT_EQ(5, count_bits_in_range(row, 3, 7));
    // Bit 0 is the top bit of the first byte and both ends are included. Bits 3 to 7 give 5, the
    // second byte gives 4, and bit 16, the top bit of 0xF0, gives 1.
    EXPECT_EQ(5 + 4 + 1, count_bits_in_range(row, 3, 16));
    EXPECT_EQ(4 + 4 + 2, count_bits_in_range(row, 8, 31));
    EXPECT_EQ(1, count_bits_in_range(row, 31, 31));
    // An end before the start is an empty range and counts as zero.
    EXPECT_EQ(0, count_bits_in_range(row, 5, 4));
}

TEST(BandPieces, ThickLineGivesOnePiecePerBandAndOneLine) {
    Region r(260, 20);
    r.rule(30, 8, 229, 10);
    // The scan is told the size of this array and fails when it is too small, as a later test
    // shows with room for three.
    std::vector<SEGPIECE> p(260 * 20 / 16);
    int32_t n = 0;
    ASSERT_EQ(1, rinsetsu_hpieces(r.grey.data(), r.bits.data(), 260, 20, p.data(), static_cast<int32_t>(p.size()), &n));
    std::set<int> inside;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(51, p[i].x2 - p[i].x1);
        if (p[i].x1 < 30 || p[i].x2 > 229) continue;  // bands over an end see 47 to 49 bits
        EXPECT_EQ(8, p[i].y1);
        EXPECT_EQ(10, p[i].y2);
        EXPECT_TRUE(inside.insert(p[i].x1).second);  // one piece per band
    }
    // Bands start at columns 2, 10, 18 and so on. Those wholly inside the rule start from 34 to
    // 178, which makes (178 - 34) / 8 + 1 = 19, the same as the formula's 148 / 8 + 1 in integers.
    EXPECT_EQ(static_cast<size_t>((229 - 51 - 30) / 8 + 1), inside.size());
    // The chaining call takes no size for this array, so it must have room for the full capacity.
    std::vector<SEGCHAIN> lines(kSegChainCapacity);
    int32_t nl = 0;
    ASSERT_EQ(1, segmtougou_h(n, p.data(), &nl, lines.data(), 1));
    ASSERT_EQ(1, nl);
    EXPECT_LE(lines[0].x1, 34);
    EXPECT_GE(lines[0].x2, 225);
    EXPECT_EQ(8, lines[0].y1);
    EXPECT_EQ(10, lines[0].y2);
}

TEST(BandPieces, MiddleRowShortOfFullGivesTwoOneRowPiecesThatDoNotJoin) {
    Region r(260, 20);
    r.rule(30, 8, 229, 10);
    // Opens a gap of three columns in the middle row of the rule. The rows above and below stay
    // whole, so the band loses its middle row but keeps both outer ones.
    r.mark(100, 9, 102, 9, false);
    std::vector<SEGPIECE> p(260 * 20 / 16);
    int32_t n = 0;
    ASSERT_EQ(1, rinsetsu_hpieces(r.grey.data(), r.bits.data(), 260, 20, p.data(), static_cast<int32_t>(p.size()), &n));
    // band at columns 58..109 holds all three cleared columns: 49 bits in row 9
    std::vector<int> band;
    for (int i = 0; i < n; ++i)
        if (p[i].x1 == 58) band.push_back(i);
    ASSERT_EQ(2u, band.size());
    EXPECT_EQ(8, p[band[0]].y1);
    EXPECT_EQ(8, p[band[0]].y2);
    EXPECT_EQ(10, p[band[1]].y1);
    EXPECT_EQ(10, p[band[1]].y2);
    std::vector<SEGCHAIN> lines(kSegChainCapacity);
    int32_t nl = 0;
    // The last argument is 0 here, which leaves short lines in the result; with 1 they would be
    // dropped and could hide a wrong join.
    ASSERT_EQ(1, segmtougou_h(n, p.data(), &nl, lines.data(), 0));
    for (int l = 0; l < nl; ++l) {
        const std::vector<int> members = pieces_of(p, lines[l]);
        // Indices in band count from 0 but pieces_of returns numbers from 1, hence the + 1.
        const bool a = std::count(members.begin(), members.end(), band[0] + 1) > 0;
        const bool b = std::count(members.begin(), members.end(), band[1] + 1) > 0;
        EXPECT_FALSE(a && b);
    }
}

TEST(BandPieces, BorderRowPassesTheStrictTest) {
    Region r(60, 12);
    r.fill(0, 0, 59, 5, 120);
    r.mark(2, 5, 48, 5);  // 47 black bits in the first band
    // Row 5 is the last grey row: it has 120 above it and paper of 250 below, so just one of its
    // sides is light.
    EXPECT_EQ(1, check_line_contrast(r.grey.data(), 60, 12, SEGWINDOW{2, 5, 53, 5}, 1));
    std::vector<SEGPIECE> p(60 * 12 / 16);
    int32_t n = 0;
    ASSERT_EQ(1, rinsetsu_hpieces(r.grey.data(), r.bits.data(), 60, 12, p.data(), static_cast<int32_t>(p.size()), &n));
    // A second band would cover columns 10 to 61 and does not fit in 60 columns, so one piece is
    // the most this row can give.
    ASSERT_EQ(1, n);
    EXPECT_EQ(2, p[0].x1);
    EXPECT_EQ(5, p[0].y1);
    EXPECT_EQ(5, p[0].y2);
}

TEST(BandPieces, AlternatingRowIsNotFlat) {
    Region r(60, 12);
    for (int x = 0; x < 60; ++x) r.at(x, 5) = (x % 4) < 2 ? 40 : 140;
    r.mark(0, 5, 59, 5);
    // The band of 52 columns holds 26 pixels of 40 and 26 of 140. Their mean is 90 and each lies
    // 50 away from it.
    EXPECT_EQ(50, box_flatness(r.grey.data(), 60, 12, SEGWINDOW{2, 5, 53, 5}));
    std::vector<SEGPIECE> p(60 * 12 / 16);
    int32_t n = 0;
    ASSERT_EQ(1, rinsetsu_hpieces(r.grey.data(), r.bits.data(), 60, 12, p.data(), static_cast<int32_t>(p.size()), &n));
    // The whole row is black in the bit image, so too few black bits cannot be the reason that no
    // piece is found.
    EXPECT_EQ(0, n);
}

TEST(BandPieces, NarrowRegionHasOneBandWithScaledThresholds) {
    // 40 columns: band 2..37, full 35, near 33. Row 6 of a line needs the full count (its
    // sides are both paper); a border row (sides 120 and 250) passes the strict test at 33.
    struct Case {
        bool border;
        int bits;
        int pieces;
    } cases[] = {{false, 35, 1}, {false, 34, 0}, {true, 33, 1}, {true, 32, 0}};
    for (const Case& c : cases) {
        Region r(40, 14);
        if (c.border)
            r.fill(0, 0, 39, 6, 120);
        else
            r.fill(0, 5, 39, 7, 40);
        // The marks start at the band's first column, so c.bits is exactly the number of black
        // pixels the band sees.
        r.mark(2, 6, 2 + c.bits - 1, 6);
        std::vector<SEGPIECE> p(40 * 14 / 16);
        int32_t n = 0;
        ASSERT_EQ(1, rinsetsu_hpieces(r.grey.data(), r.bits.data(), 40, 14, p.data(), static_cast<int32_t>(p.size()), &n));
        ASSERT_EQ(c.pieces, n) << c.bits;
        if (n) {
            EXPECT_EQ(2, p[0].x1);
            EXPECT_EQ(37, p[0].x2);
        }
    }
}

TEST(BandPieces, VerticalLineGivesOnePiecePerBand) {
    Region r(20, 200);
    r.rule(8, 20, 10, 179);
    std::vector<SEGPIECE> p(20 * 200 / 8);
    int32_t n = 0;
    ASSERT_EQ(1, rinsetsu_vpieces(r.grey.data(), r.bits.data(), 20, 200, p.data(), static_cast<int32_t>(p.size()), &n));
    int inside = 0;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(24, p[i].y2 - p[i].y1);
        // Bands that hang over an end of the rule are left out, since their extent across the rule
        // is not certain.
        if (p[i].y1 < 20 || p[i].y2 > 179) continue;
        EXPECT_EQ(8, p[i].x1);
        EXPECT_EQ(10, p[i].x2);
        ++inside;
    }
    // Vertical bands are 25 rows long and start 4 rows apart. Those inside the rule start from row
    // 22 to row 154, so there are 132 / 4 + 1 = 34.
    EXPECT_EQ((179 - 24 - 22) / 4 + 1, inside);
    std::vector<SEGCHAIN> lines(kSegChainCapacity);
    int32_t nl = 0;
    ASSERT_EQ(1, segmtougou_v(n, p.data(), &nl, lines.data(), 1));
    EXPECT_EQ(1, nl);
}

TEST(BandPieces, FullPieceArrayFailsTheScan) {
    Region r(260, 20);
    r.rule(30, 8, 229, 10);
    std::vector<SEGPIECE> p(3);
    int32_t n = 0;
    // This rule needs at least 19 pieces, as the thick line test counts, so an array of three
    // overflows and the scan returns 0 instead of a shortened list.
    EXPECT_EQ(0, rinsetsu_hpieces(r.grey.data(), r.bits.data(), 260, 20, p.data(), 3, &n));
}

TEST(Chaining, PiecesOneRowApartDoNotJoinTouchingOnesDo) {
    for (int gap : {2, 1}) {
        // The two pieces overlap in columns 10 to 53. With a gap of 2 they lie in rows 5 and 7 and
        // row 6 keeps them apart; with 1 they lie in neighbouring rows and join.
        std::vector<SEGPIECE> p = {{0, 0, 2, 5, 53, 5}, {0, 0, 10, 5 + gap, 61, 5 + gap}};
        std::vector<SEGCHAIN> lines(kSegChainCapacity);
        int32_t nl = 0;
        ASSERT_EQ(1, segmtougou_h(2, p.data(), &nl, lines.data(), 0));
        EXPECT_EQ(gap == 2 ? 2 : 1, nl);
    }
}

TEST(Chaining, LengthLimitDropsShortLines) {
    struct Case {
        bool horizontal;
        int end;
        int lines;
    } cases[] = {{true, 73, 0}, {true, 74, 1}, {false, 36, 0}, {false, 37, 1}};
    for (const Case& c : cases) {
        std::vector<SEGPIECE> p;
        if (c.horizontal)
            p = {{0, 0, 0, 5, 51, 5}, {0, 0, c.end - 51, 5, c.end, 5}};
        else
            p = {{0, 0, 5, 0, 5, 24}, {0, 0, 5, c.end - 24, 5, c.end}};
        std::vector<SEGCHAIN> lines(kSegChainCapacity);
        int32_t nl = 0;
        ASSERT_EQ(1, (c.horizontal ? segmtougou_h : segmtougou_v)(2, p.data(), &nl, lines.data(), 1));
        EXPECT_EQ(c.lines, nl) << c.end;
        // Dropping a line also marks its pieces as rejected, so later steps can tell them from the
        // pieces of kept lines.
        for (const SEGPIECE& q : p) EXPECT_EQ(c.lines ? 0 : kSegPieceRejected, q.flags & kSegPieceRejected) << c.end;
    }
}

TEST(Chaining, StopsAtTwoThousandLines) {
    std::vector<SEGPIECE> p;
    // The pieces lie three rows apart, too far to join, so each would become a line of its own.
    for (int i = 0; i < 2100; ++i) p.push_back({0, 0, 0, 3 * i, 51, 3 * i});
    std::vector<SEGCHAIN> lines(kSegChainCapacity);
    int32_t nl = 0;
    ASSERT_EQ(1, segmtougou_h(2100, p.data(), &nl, lines.data(), 0));
    EXPECT_EQ(kSegChainCapacity, nl);
    // Reaching the capacity is not an error: the call returns 1, and a piece beyond the limit is
    // neither used nor rejected.
    EXPECT_EQ(0, p[2050].flags);
}

namespace {

// One horizontal line of a single piece at columns 60..111, rows 5..7; the drawn rule runs
// from column 60 to `end`.
SEGCHAIN extend_one(int end, std::vector<SEGPIECE>* pieces) {
    Region r(200, 14);
    r.rule(60, 5, end, 7);
    *pieces = {{0, 0, 60, 5, 111, 7}};
    std::vector<SEGCHAIN> lines = {{1, 0, 60, 5, 111, 7}};
    // The call rewrites the end of the line and of its piece together, which is why the pieces go
    // back to the caller as well.
    extend_colour_hline_ends(r.grey.data(), r.bits.data(), 200, 14, pieces->data(), lines.data(), 1);
    return lines[0];
}

}  // namespace

TEST(LineEnds, RightEndMovesToTheDrawnEndWithinReach) {
    struct Case {
        int drawnEnd, x2;
    } cases[] = {{116, 116}, {150, 119}, {95, 95}};
    for (const Case& c : cases) {
        std::vector<SEGPIECE> p;
        const SEGCHAIN l = extend_one(c.drawnEnd, &p);
        EXPECT_EQ(c.x2, l.x2) << c.drawnEnd;
        EXPECT_EQ(c.x2, p[0].x2) << c.drawnEnd;
        // The rule begins at column 60, so the left end has nothing to follow and must stay.
        EXPECT_EQ(60, l.x1) << c.drawnEnd;
        EXPECT_EQ(60, p[0].x1) << c.drawnEnd;
    }
}

TEST(LineEnds, RegionEdgeBoundsTheReach) {
    Region r(115, 14);
    r.rule(0, 5, 114, 7);
    std::vector<SEGPIECE> p = {{0, 0, 60, 5, 111, 7}};
    std::vector<SEGCHAIN> lines = {{1, 0, 60, 5, 111, 7}};
    extend_colour_hline_ends(r.grey.data(), r.bits.data(), 115, 14, p.data(), lines.data(), 1);
    // The last column is 114, so the right end moves 3 columns instead of 8, while the left end
    // has room for its full 8, from 60 to 52.
    EXPECT_EQ(114, lines[0].x2);
    EXPECT_EQ(52, lines[0].x1);
}

TEST(LineEnds, VerticalEndsReachFourRows) {
    Region r(14, 200);
    r.rule(5, 60, 7, 150);
    // The first piece links to piece 2, so the line's lower end belongs to p[1]. That piece moves
    // along with the line, from 104 to 108, although the rule runs on to 150.
    std::vector<SEGPIECE> p = {{2, 0, 5, 60, 7, 84}, {0, 0, 5, 80, 7, 104}};
    std::vector<SEGCHAIN> lines = {{1, 0, 5, 60, 7, 104}};
    extend_colour_vline_ends(r.grey.data(), r.bits.data(), 14, 200, p.data(), lines.data(), 1);
    EXPECT_EQ(108, lines[0].y2);
    EXPECT_EQ(108, p[1].y2);
    EXPECT_EQ(60, lines[0].y1);
}

namespace {

// Adds the four sides as lines three pixels thick. They hold no pieces (first is 0) and carry
// table -1, so a line that the grouping forgets is caught by the check for numbers below zero.
void rectangle(std::vector<SEGCHAIN>* h, std::vector<SEGCHAIN>* v, int x1, int y1, int x2, int y2) {
    h->push_back({0, -1, x1, y1, x2, y1 + 2});
    h->push_back({0, -1, x1, y2 - 2, x2, y2});
    v->push_back({0, -1, x1, y1, x1 + 2, y2});
    v->push_back({0, -1, x2 - 2, y1, x2, y2});
}

// Tables numbered from 0, each a consecutive run in both arrays.
int tables_of(std::vector<SEGCHAIN>& h, std::vector<SEGCHAIN>& v) {
    group_lines(static_cast<int32_t>(h.size()), h.data(), static_cast<int32_t>(v.size()), v.data());
    int top = -1;
    // Grouping may reorder the arrays, so tests find lines by their coordinates. Numbers must not
    // fall from one entry to the next, which makes each table one unbroken run.
    for (auto* set : {&h, &v})
        for (size_t i = 0; i < set->size(); ++i) {
            EXPECT_GE((*set)[i].table, 0);
            if (i) {
                EXPECT_GE((*set)[i].table, (*set)[i - 1].table);
            }
            top = std::max(top, (*set)[i].table);
        }
    // With no lines at all top stays -1 and the result is 0 tables.
    return top + 1;
}

}  // namespace

TEST(Grouping, RectanglesTwentyApartAreOneTableTwentyOneApartTwo) {
    for (int gap : {21, 20}) {
        std::vector<SEGCHAIN> h, v;
        rectangle(&h, &v, 10, 10, 100, 100);
        // The first rectangle ends at column 100 and the second starts at 100 + gap, so a distance
        // of 20 still joins and 21 does not.
        rectangle(&h, &v, 100 + gap, 10, 200 + gap, 100);
        EXPECT_EQ(gap == 21 ? 2 : 1, tables_of(h, v)) << gap;
    }
}

TEST(Grouping, VerticalLinesOnlyUseTheVerticalSeeds) {
    for (int gap : {21, 20}) {
        std::vector<SEGCHAIN> h, v;
        // Lines are three columns wide, so the second ends at 30 and the third starts exactly gap
        // columns later. Within each pair the distance is 16, which always joins.
        for (int x : {10, 28, 30 + gap, 48 + gap}) v.push_back({0, -1, x, 10, x + 2, 200});
        EXPECT_EQ(gap == 21 ? 2 : 1, tables_of(h, v)) << gap;
    }
    std::vector<SEGCHAIN> h, v;
    EXPECT_EQ(0, tables_of(h, v));
}

TEST(Grouping, TablesAreNumberedInTheOrderCompleted) {
    std::vector<SEGCHAIN> h, v;
    rectangle(&h, &v, 500, 10, 600, 100);
    rectangle(&h, &v, 10, 10, 100, 100);
    rectangle(&h, &v, 10, 300, 100, 400);
    ASSERT_EQ(3, tables_of(h, v));
    // the top-left seed's table is completed first, then the rest's top-left, and so on
    for (const SEGCHAIN& l : h) EXPECT_EQ(l.x1 == 500 ? 2 : l.y1 >= 300 ? 1 : 0, l.table) << l.x1 << "," << l.y1;
    // The right side of the far rectangle starts at 598, so vertical lines need >= 500 where the
    // horizontal ones can test for 500 itself.
    for (const SEGCHAIN& l : v) EXPECT_EQ(l.x1 >= 500 ? 2 : l.y1 >= 300 ? 1 : 0, l.table) << l.x1 << "," << l.y1;
}

TEST(Grouping, PartGatheredOnlyFromTheBottomRightSeedIsSplitOffFirst) {
    // whole from the top-left, top-right and bottom-left seeds (the bounding box grows over
    // the short line), but its own bottom-right seed reaches nothing else
    std::vector<SEGCHAIN> h = {{0, -1, 0, 0, 1000, 2}, {0, -1, 0, 998, 500, 1000}, {0, -1, 980, 998, 1000, 1000}};
    std::vector<SEGCHAIN> v = {{0, -1, 0, 0, 2, 1000}};
    ASSERT_EQ(2, tables_of(h, v));
    // The short line at 980 lies 480 columns from the other bottom line and far below the top one.
    // It becomes table 0 because it is split off first, and the other three lines form table 1.
    for (const SEGCHAIN& l : h) EXPECT_EQ(l.x1 == 980 ? 0 : 1, l.table) << l.x1 << "," << l.y1;
    EXPECT_EQ(1, v[0].table);
}

TEST(Result, SethyouCopiesPiecesPerTableAndFreeEmpties) {
    std::vector<SEGPIECE> hp = {{2, 1, 0, 0, 51, 2}, {0, 1, 44, 0, 95, 2}, {0, 1, 0, 50, 51, 52}};
    std::vector<SEGPIECE> vp = {{0, 1, 0, 0, 2, 24}};
    std::vector<SEGCHAIN> hl = {{1, 0, 0, 0, 95, 2}, {3, 1, 0, 50, 51, 52}};
    std::vector<SEGCHAIN> vl = {{1, 1, 0, 0, 2, 24}};
    SEGHYOUALL all{};
    ASSERT_EQ(1, sethyou(2, hl.data(), 1, vl.data(), hp.data(), vp.data(), &all));
    ASSERT_EQ(2, all.count);
    EXPECT_EQ(2, all.tables[0].hcount);
    EXPECT_EQ(44, all.tables[0].hsegs[1].x1);
    EXPECT_EQ(95, all.tables[0].hsegs[1].x2);
    EXPECT_EQ(0, all.tables[0].vcount);
    // A table without vertical pieces gets a null pointer along with its zero count, so the count
    // must be looked at before the array.
    EXPECT_EQ(nullptr, all.tables[0].vsegs);
    EXPECT_EQ(1, all.tables[1].hcount);
    EXPECT_EQ(50, all.tables[1].hsegs[0].y1);
    EXPECT_EQ(1, all.tables[1].vcount);
    EXPECT_EQ(24, all.tables[1].vsegs[0].y2);
    free_seghyouall(&all);
    EXPECT_EQ(nullptr, all.tables);
    EXPECT_EQ(0, all.count);
    // Freeing a result that is already empty must be harmless, because callers free without
    // checking.
    free_seghyouall(&all);
}

TEST(Extraction, RegionWithoutLinesGivesNoTable) {
    Region r(300, 200);
    // Noise between 240 and 250, so the paper is not perfectly flat but has nothing dark in it.
    for (size_t i = 0; i < r.grey.size(); ++i) r.grey[i] = static_cast<uint8_t>(240 + (i * 7919 % 11));
    SEGHYOUALL all{};
    // A stale count shows that the call resets the result itself; finding no table still returns
    // 1.
    all.count = 5;
    EXPECT_EQ(1, senbunfbmain(r.grey.data(), 300, 200, 5, 5, kK, &all));
    EXPECT_EQ(0, all.count);
    EXPECT_EQ(nullptr, all.tables);
    free_seghyouall(&all);
    EXPECT_EQ(0, all.count);
}

TEST(Extraction, GridOfGreyRulesGivesOneTableOnTheRules) {
    Region r(420, 260);
    for (int y : {20, 120, 230}) r.fill(20, y, 400, y + 2, 60);
    for (int x : {20, 200, 398}) r.fill(x, 20, x + 2, 232, 60);
    SEGHYOUALL all{};
    ASSERT_EQ(1, senbunfbmain(r.grey.data(), 420, 260, 5, 5, kK, &all));
    ASSERT_EQ(1, all.count);
    const SEGHYOU& t = all.tables[0];
    ASSERT_GT(t.hcount, 0);
    ASSERT_GT(t.vcount, 0);
    std::set<int> hrows, vcols;
    int minX = 1 << 30, maxX = -1;
    for (int i = 0; i < t.hcount; ++i) {
        const SEGRECT& s = t.hsegs[i];
        hrows.insert(s.y1);
        EXPECT_TRUE(s.y1 == 20 || s.y1 == 120 || s.y1 == 230) << s.y1;
        EXPECT_LE(s.y2, s.y1 + 2);
        minX = std::min(minX, s.x1);
        maxX = std::max(maxX, s.x2);
    }
    EXPECT_EQ(3u, hrows.size());
    EXPECT_LE(std::abs(minX - 20), 2);
    EXPECT_LE(std::abs(maxX - 400), 2);
    for (int i = 0; i < t.vcount; ++i) {
        // near a crossing a piece may keep only part of the rule's width
        const SEGRECT& s = t.vsegs[i];
        // Assigns the piece to the nearest of the three rules by its left column, so that its
        // position can be checked against that rule alone.
        const int rule = s.x1 < 100 ? 20 : s.x1 < 300 ? 200 : 398;
        vcols.insert(rule);
        EXPECT_GE(s.x1, rule);
        EXPECT_LE(s.x2, rule + 2);
    }
    EXPECT_EQ(3u, vcols.size());
    free_seghyouall(&all);
}

TEST(Extraction, PaleRulesOnTintedPaperAndRampsAreFound) {
    // pale rules (grey 200) on a tinted paper (230) with a ramp across it
    Region r(300, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) r.at(x, y) = static_cast<uint8_t>(225 + x * 10 / 300);
    // The paper rises from 225 at the left to 234 at the right, so the rules at 195 are just 30 to
    // 39 levels darker than their surroundings.
    for (int y : {30, 160}) r.fill(20, y, 280, y + 1, 195);
    for (int x : {20, 279}) r.fill(x, 30, x + 1, 161, 195);
    SEGHYOUALL all{};
    ASSERT_EQ(1, senbunfbmain(r.grey.data(), 300, 200, 5, 5, kK, &all));
    ASSERT_EQ(1, all.count);
    EXPECT_GT(all.tables[0].hcount, 0);
    EXPECT_GT(all.tables[0].vcount, 0);
    free_seghyouall(&all);
}

TEST(Extraction, TextureGivesNoTable) {
    Region r(300, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) r.at(x, y) = static_cast<uint8_t>(((x / 2 + y / 2) % 2) ? 60 : 230);
    SEGHYOUALL all{};
    EXPECT_EQ(1, senbunfbmain(r.grey.data(), 300, 200, 5, 5, kK, &all));
    EXPECT_EQ(0, all.count);
    free_seghyouall(&all);
}

TEST(Extraction, TinyRegionsRunClean) {
    for (int a = 1; a <= 6; ++a)
        for (int b : {1, 2, 3, 4, 5, 6, 40, 120}) {
            // The swap tries each size both as width by height and the other way round, since rows
            // and columns go through separate code.
            for (int swap = 0; swap < 2; ++swap) {
                const int W = swap ? b : a, H = swap ? a : b;
                Region r(W, H);
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) r.at(x, y) = static_cast<uint8_t>((x == W / 2 || y == H / 2) ? 30 : 250);
                SEGHYOUALL all{};
                const int rc = senbunfbmain(r.grey.data(), W, H, 5, 5, kK, &all);
                // Either code is accepted at these sizes. What must hold is that a failure leaves
                // no tables and that the result can be freed afterwards in both cases.
                EXPECT_TRUE(rc == 0 || rc == 1);
                if (rc == 0) {
                    EXPECT_EQ(0, all.count);
                }
                free_seghyouall(&all);
                EXPECT_EQ(nullptr, all.tables);
            }
        }
}

TEST(Extraction, BadArgumentsGiveAnEmptyResult) {
    // Starts with a count of 3 to show that even a refused call empties the result.
    SEGHYOUALL all{3, nullptr};
    EXPECT_EQ(0, senbunfbmain(nullptr, 10, 10, 5, 5, kK, &all));
    EXPECT_EQ(0, all.count);
    uint8_t g[4] = {0, 0, 0, 0};
    EXPECT_EQ(0, senbunfbmain(g, 0, 4, 5, 5, kK, &all));
    EXPECT_EQ(0, senbunfbmain(g, 2, -2, 5, 5, kK, &all));
    // The four bytes fit a 2 x 2 region, so the missing result pointer is the one thing wrong in
    // this call.
    EXPECT_EQ(0, senbunfbmain(g, 2, 2, 5, 5, kK, nullptr));
}
